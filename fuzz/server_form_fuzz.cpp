// The server's input paths with arbitrary bytes: the first byte picks a form
// body for one of the three requests (with a correct verify code added, so
// the input reaches the device list parser and the database), or a package
// metadata file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/md5.h"
#include "server/driver_package.h"
#include "server/driver_service.h"
#include "server/form_body.h"

namespace {

using namespace driver_server;

std::string Md5Hex(const std::string& text) { return common::Md5ToUpperHexAscii(common::Md5Of(text)); }

std::string Field(const FormFields& form, const char* name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

DriverService& Service() {
  static DriverService service(VANTRO_SOURCE_DIR "/samples/repository", ":memory:", kDefaultProductCode,
                               [](const std::string&) {});
  return service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string code = kDefaultProductCode;
  switch (data[0] % 4) {
    case 0: {  // the input is the device list of an upload, then the answer
      FormFields form{{"ComputerId", "PC"}, {"ComputerName", "H"}, {"UserId", "0"},
                      {"VerifyCode", Md5Hex("PCH0" + code)}, {"DeviceData", std::string(input)}};
      Service().UploadDeviceList(form);
      Service().GetDeviceList({{"ComputerId", "PC"}, {"UserId", "0"}, {"OSVersion", "170393861"},
                               {"VerifyCode", Md5Hex("PC0170393861" + code)}});
      break;
    }
    case 1: {  // a form body for request 3 or 8
      FormFields form = DecodeFormBody(input);
      form.erase("VerifyCode");
      form.emplace("VerifyCode", Md5Hex(Field(form, "ComputerId") + Field(form, "UserId") + Field(form, "OSVersion") + code));
      Service().GetDeviceList(form);
      form.erase("VerifyCode");
      form.emplace("VerifyCode", Md5Hex(Field(form, "DeviceId") + code));
      Service().QueryDevice(form);
      break;
    }
    case 2: {  // a whole upload body
      FormFields form = DecodeFormBody(input);
      form.erase("VerifyCode");
      form.emplace("VerifyCode",
                   Md5Hex(Field(form, "ComputerId") + Field(form, "ComputerName") + Field(form, "UserId") + code));
      Service().UploadDeviceList(form);
      break;
    }
    default: {
      std::string error;
      ParsePackageMetadata(input, error);
      break;
    }
  }
  return 0;
}
