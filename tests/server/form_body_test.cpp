// Form bodies as the HTTP agent encodes them.
#include <gtest/gtest.h>

#include "server/form_body.h"

namespace {

using driver_server::DecodeFormBody;
using driver_server::FormFields;

// Each body maps to the fields DecodeFormBody must return: '+' becomes a space, valid %XX escapes
// become raw bytes including NUL, malformed escapes stay literal, only the first '=' splits, and
// an empty pair is dropped.
TEST(FormBodyTest, DecodesFieldsByteForByte) {
  struct Case {
    const char* body;
    FormFields fields;
  } cases[] = {
      {"ComputerId=A1+B&UserId=0", {{"ComputerId", "A1 B"}, {"UserId", "0"}}},
      {"ComputerName=%B0%EC%B9%AB", {{"ComputerName", "\xB0\xEC\xB9\xAB"}}},  // code-page bytes stay bytes
      {"DeviceData=%3CORLN%3E%26amp%3B", {{"DeviceData", "<ORLN>&amp;"}}},
      {"a=%zz&b=%4&c=100%", {{"a", "%zz"}, {"b", "%4"}, {"c", "100%"}}},
      {"a=1=2&&flag&=x", {{"a", "1=2"}, {"flag", ""}, {"", "x"}}},
      {"a=%00b", {{"a", std::string("\0b", 2)}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeFormBody(c.body), c.fields) << c.body;
}

}  // namespace
