/*
 * Builds the verification codes of the driver-server requests. Each named function fixes which
 * fields go in and in what order. VerifyCode joins them, converts the text to ANSI, takes its MD5
 * digest and writes it as upper-case hexadecimal.
 */
#include "kernel/verify_code.h"

#include "common/md5.h"
#include "platform/text.h"

namespace velmor {

std::u16string VerifyCode(std::initializer_list<std::u16string_view> parts) {
  std::u16string joined;
  // Parts are joined with no separator, so ("ab", "c") and ("a", "bc") give the same code.
  for (auto part : parts) joined += part;
  return common::Md5ToUpperHex(common::Md5Of(platform::Utf16ToAnsi(joined)));
}

std::u16string UploadDeviceListVerifyCode(std::u16string_view pcid, std::u16string_view hostName,
                                          std::u16string_view userId, std::u16string_view productCode) {
  return VerifyCode({pcid, hostName, userId, productCode});
}

std::u16string GetDeviceListVerifyCode(std::u16string_view pcid, std::u16string_view userId,
                                       std::u16string_view osVersion, std::u16string_view productCode) {
  return VerifyCode({pcid, userId, osVersion, productCode});
}

// User id comes before pcid here, the reverse of the device-list codes; swapping them changes the
// digest.
std::u16string UploadDriverVerifyCode(std::u16string_view userId, std::u16string_view pcid,
                                      std::u16string_view deviceKey, std::u16string_view productCode) {
  return VerifyCode({userId, pcid, deviceKey, productCode});
}

std::u16string QueryDeviceVerifyCode(std::u16string_view deviceKey, std::u16string_view productCode) {
  return VerifyCode({deviceKey, productCode});
}

}  // namespace velmor
