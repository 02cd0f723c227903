// Decoding an "application/x-www-form-urlencoded" body into its fields, byte
// for byte: '+' is a space and %XX a byte; a '%' not followed by two
// hexadecimal digits stays as it is. The server reads bodies itself because
// a client's device list is far larger than HTTP libraries allow a form.
#pragma once

#include <string_view>

#include "server/driver_service.h"

namespace driver_server {

FormFields DecodeFormBody(std::string_view body);
// One name or value: '+' is a space, %XX a byte.
std::string DecodeFormValue(std::string_view text);

}  // namespace driver_server
