// The "VerifyCode" of every driver-server request: the MD5 digest of the
// ANSI text of a fixed concatenation that ends with the product code,
// written as 32 upper-case hexadecimal digits. The product code itself is
// never sent.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace velmor {

// The digest of the concatenated parts.
std::u16string VerifyCode(std::initializer_list<std::u16string_view> parts);

// Device list upload: computer identifier, host name, user id, product code.
std::u16string UploadDeviceListVerifyCode(std::u16string_view pcid, std::u16string_view hostName,
                                          std::u16string_view userId, std::u16string_view productCode);
// Device list answer: computer identifier, user id, system version, product code.
std::u16string GetDeviceListVerifyCode(std::u16string_view pcid, std::u16string_view userId,
                                       std::u16string_view osVersion, std::u16string_view productCode);
// One driver archive upload: user id, computer identifier, device key, product code.
std::u16string UploadDriverVerifyCode(std::u16string_view userId, std::u16string_view pcid,
                                      std::u16string_view deviceKey, std::u16string_view productCode);
// One device's query: device key, product code.
std::u16string QueryDeviceVerifyCode(std::u16string_view deviceKey, std::u16string_view productCode);

}  // namespace velmor
