/*
 * Joins the hardware IDs, each ended by CR LF, turns the text into ANSI and returns its MD5 as
 * upper-case hex.
 */
#include "kernel/device_key.h"

#include "common/md5.h"
#include "platform/text.h"

namespace velmor {

std::optional<std::u16string> MakeDeviceKey(const char16_t* const* hardwareIds) {
  if (!hardwareIds) return std::nullopt;
  std::u16string joined;
  for (size_t i = 0; hardwareIds[i]; ++i) {
    joined += hardwareIds[i];
    joined += u"\r\n";
  }
  // Empty only when the first entry is already null.
  if (joined.empty()) return std::nullopt;
  return common::Md5ToUpperHex(common::Md5Of(platform::Utf16ToAnsi(joined)));
}

}  // namespace velmor
