/*
 * Feeds the parts into one MD5 in order, as a single concatenation, so {"AB", "C"} and {"A", "BC"}
 * give the same code.
 */
#include "server/verify_code.h"

#include "common/md5.h"
#include "server/text_util.h"

namespace driver_server {

std::string VerifyCodeOf(std::initializer_list<std::string_view> parts) {
  common::Md5 digest;
  for (std::string_view part : parts) digest.Update(part);
  return common::Md5ToUpperHexAscii(digest.Final());
}

bool VerifyCodeMatches(std::string_view received, std::initializer_list<std::string_view> parts) {
  return EqualsIgnoreCase(received, VerifyCodeOf(parts));
}

}  // namespace driver_server
