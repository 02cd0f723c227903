// "VerifyCode": the MD5 digest, as 32 upper-case hexadecimal digits, of a
// request's fields concatenated with the product code. The fields are taken
// byte for byte as the form carried them (the client's code page).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace driver_server {

std::string VerifyCodeOf(std::initializer_list<std::string_view> parts);
// Compares without regard to the case of the hexadecimal digits.
bool VerifyCodeMatches(std::string_view received, std::initializer_list<std::string_view> parts);

}  // namespace driver_server
