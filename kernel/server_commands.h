// The three driver-server queries:
// - device list upload: the computer's description and its device list
//   document; the answer gives database ids;
// - device list query: the answer is the server's device detail document,
//   kept as "DeviceDetail.xml" and loaded as the server data;
// - single-device query (the parameter's first "DeviceId"): the answer
//   replaces that one device's server data.
// Started without the kernel's shared data (device store and inventory, which
// an initialised proxy holds), each refuses with "not initialised".
#pragma once

#include "kernel/http_command.h"
#include "kernel/request_codes.h"

namespace velmor {

class CUploadDeviceListCommand : public CHttpCommand {
 public:
  CUploadDeviceListCommand() : CHttpCommand(kRequestUploadDeviceList) {}
  unsigned long Start(int pipeFd, int messageType, int async, const char16_t* param) override;

 protected:
  int AcceptAnswer(const pugi::xml_document& answer) override;
};

class CGetDeviceListCommand : public CHttpCommand {
 public:
  CGetDeviceListCommand() : CHttpCommand(kRequestGetDeviceList) {}
  unsigned long Start(int pipeFd, int messageType, int async, const char16_t* param) override;

 protected:
  int AcceptAnswer(const pugi::xml_document& answer) override;
};

class CQueryDeviceCommand : public CHttpCommand {
 public:
  CQueryDeviceCommand() : CHttpCommand(kRequestQueryDevice) {}
  unsigned long Start(int pipeFd, int messageType, int async, const char16_t* param) override;

 protected:
  int AcceptAnswer(const pugi::xml_document& answer) override;
};

}  // namespace velmor
