/*
 * Implements Start and AcceptAnswer for the three driver-server queries. Each Start checks the
 * kernel's shared data and then records the report channel and parameter through TakeArguments. It
 * fills a fresh agent with form fields, including a verify code computed from the values it sends,
 * and returns whatever Post returns for the server URL plus that command's path. When the answer
 * arrives, AcceptAnswer optionally saves a debug copy, re-reads the shared pointers (refusing with
 * 0 when one is null) and hands the document to the server_answers functions that apply it.
 */
#include "kernel/server_commands.h"

#include <cstring>

#include "kernel/device_list_document.h"
#include "kernel/kernel_config.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_shared.h"
#include "kernel/server_answers.h"
#include "kernel/verify_code.h"
#include "platform/text.h"

namespace velmor {

namespace {

// Debug copies of the server's answers go to the working folder.
void SaveDebugCopy(const pugi::xml_document& answer, const char* name) {
  const auto& config = CKernelConfig::Get();
  // Saving only happens in debug mode, and its result is ignored: a failed debug copy does not
  // affect the answer.
  if (config.debug) SaveAnswer(answer, config.workingFolder / name);
}

// A fixed-width ANSI field of the inventory, up to its terminator or its end.
template <size_t N>
std::string_view Field(const char (&field)[N]) {
  // strnlen stops at N, so a field filled to its full width without a terminator yields all N
  // characters instead of reading past it.
  return std::string_view(field, strnlen(field, N));
}

}  // namespace

unsigned long CUploadDeviceListCommand::Start(int pipeFd, int messageType, int async, const char16_t* param) {
  auto& shared = KernelShared::Get();
  CDeviceStore* store = shared.store();
  CComputerInfo* computer = shared.computer();
  // The shared data is checked before TakeArguments, so a refused request records nothing.
  if (!store || !computer) return kRequestNotInitialised;
  TakeArguments(pipeFd, messageType, async, param);  // this request needs no parameter
  std::u16string deviceList = BuildDeviceListDocument(*store, *computer);
  // An empty device list document refuses the request before any agent is created.
  if (deviceList.empty()) return kRequestNoDeviceList;

  const auto& config = CKernelConfig::Get();
  CHttpRequest& agent = NewAgent();
  agent.HTTPAddParam(u"ComputerId", config.pcid);
  agent.HTTPAddParam(u"ComputerName", computer->HostName);
  agent.HTTPAddParam(u"SystemVersion", computer->m_szOSVersion);
  agent.HTTPAddParam(u"OEMName", computer->MakerName);
  agent.HTTPAddParam(u"OEMSignature", std::string_view(computer->MakerKey));
  agent.HTTPAddParam(u"OEMManufactory", std::string_view(computer->MakerKey));
  agent.HTTPAddParam(u"OEMProduct", Field(computer->BoardProduct));
  agent.HTTPAddParam(u"OEMVersion", Field(computer->BoardVersion));
  agent.HTTPAddParam(u"BIOSProductVersion", Field(computer->BiosVersion));
  agent.HTTPAddParam(u"BIOSProductDate", Field(computer->BiosReleaseDate));
  agent.HTTPAddParam(u"ManuProductName", Field(computer->SystemManufacture));
  agent.HTTPAddParam(u"ManuProductVersion", Field(computer->SystemVersion));
  agent.HTTPAddParam(u"ManuProductSerailNO", Field(computer->SystemSerialNumber));
  agent.HTTPAddParam(u"ManuProductUUID", Field(computer->SystemUuid));
  agent.HTTPAddParam(u"ManuProductSKUNumber", Field(computer->SystemSkuNumber));
  agent.HTTPAddParam(u"ManuProductFamily", Field(computer->SystemFamily));
  agent.HTTPAddParam(u"UserId", config.userId);
  // The verify code is computed from the same computer id, host name and user id sent above, plus
  // the product code.
  agent.HTTPAddParam(u"VerifyCode",
                     UploadDeviceListVerifyCode(config.pcid, computer->HostName, config.userId, config.productCode));
  // The device data travels as UTF-8, byte for byte.
  agent.HTTPAddParam(u"DeviceData", std::string_view(platform::Utf16ToUtf8(deviceList)));
  // Post's result is returned unchanged as Start's result.
  return Post(config.serverUrl + config.uploadPath);
}

int CUploadDeviceListCommand::AcceptAnswer(const pugi::xml_document& answer) {
  SaveDebugCopy(answer, "UploadDeviceListResult.xml");
  auto& shared = KernelShared::Get();
  // Both store and computer are needed again here, since AcceptUploadAnswer writes into each.
  if (!shared.store() || !shared.computer()) return 0;
  return AcceptUploadAnswer(answer, *shared.store(), *shared.computer());
}

unsigned long CGetDeviceListCommand::Start(int pipeFd, int messageType, int async, const char16_t* param) {
  CComputerInfo* computer = KernelShared::Get().computer();
  if (!computer) return kRequestNotInitialised;
  TakeArguments(pipeFd, messageType, async, param);  // this request needs no parameter
  const auto& config = CKernelConfig::Get();
  CHttpRequest& agent = NewAgent();
  agent.HTTPAddParam(u"ComputerId", config.pcid);
  agent.HTTPAddParam(u"UserId", config.userId);
  agent.HTTPAddParam(u"OSVersion", computer->m_szOSVersion);
  agent.HTTPAddParam(u"VerifyCode",
                     GetDeviceListVerifyCode(config.pcid, config.userId, computer->m_szOSVersion, config.productCode));
  return Post(config.serverUrl + config.listPath);
}

int CGetDeviceListCommand::AcceptAnswer(const pugi::xml_document& answer) {
  CDeviceStore* store = KernelShared::Get().store();
  if (!store) return 0;
  // The answer is saved as "DeviceDetail.xml" in the working folder before it replaces the server
  // data, so the next start loads the same data.
  return AcceptDeviceListAnswer(answer, *store, CKernelConfig::Get().workingFolder / "DeviceDetail.xml");
}

unsigned long CQueryDeviceCommand::Start(int pipeFd, int messageType, int async, const char16_t* param) {
  CComputerInfo* computer = KernelShared::Get().computer();
  if (!computer) return kRequestNotInitialised;
  // Only the first item is used as the device key; any further items are ignored.
  if (!TakeArguments(pipeFd, messageType, async, param) || param_->items.empty()) return kRequestBadParameter;
  const auto& config = CKernelConfig::Get();
  const std::u16string& deviceKey = param_->items.front();
  CHttpRequest& agent = NewAgent();
  agent.HTTPAddParam(u"DeviceId", deviceKey);
  agent.HTTPAddParam(u"OSVersion", computer->m_szOSVersion);
  // This verify code covers only the device key and the product code, not the OS version that is
  // also sent.
  agent.HTTPAddParam(u"VerifyCode", QueryDeviceVerifyCode(deviceKey, config.productCode));
  return Post(config.serverUrl + config.driverQueryPath);
}

int CQueryDeviceCommand::AcceptAnswer(const pugi::xml_document& answer) {
  SaveDebugCopy(answer, "GetDeviceItemResult.xml");
  CDeviceStore* store = KernelShared::Get().store();
  return store ? AcceptDeviceQueryAnswer(answer, *store) : 0;
}

}  // namespace velmor
