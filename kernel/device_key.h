// The device key: the MD5 digest of a device's hardware IDs, each followed by
// CR LF, in the ANSI code page, as 32 upper-case hexadecimal digits. It names
// a device in every document and server request.
#pragma once

#include <optional>
#include <string>

namespace velmor {

// Nothing when the list is missing or holds no text.
std::optional<std::u16string> MakeDeviceKey(const char16_t* const* hardwareIds);

}  // namespace velmor
