/*
 * Builds the multipart form for one driver archive upload from the kernel configuration and the
 * device's installed driver. It also gives the upload address and reads the server's XML answer.
 */
#include "kernel/driver_upload.h"

#include <pugixml.hpp>

#include "kernel/kernel_config.h"
#include "kernel/server_answers.h"
#include "kernel/verify_code.h"
#include "platform/text.h"

namespace velmor {

namespace {

// A null driver text becomes an empty field, so every form parameter is still sent.
std::u16string_view OrEmpty(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

}  // namespace

void AddDriverUploadForm(CHttpUploadFile& agent, const std::u16string& archive, const _DRV_DEVICE& device,
                         std::u16string_view deviceKey, std::u16string_view systemVersion) {
  const auto& config = CKernelConfig::Get();
  // This is dereferenced unchecked: the caller must pass a device whose Driver is set.
  const _DRV_DRIVER& driver = *device.Driver;
  agent.HTTPAddFileName(archive);
  agent.HTTPAddParam(u"UserId", config.userId);
  agent.HTTPAddParam(u"ComputerId", config.pcid);
  agent.HTTPAddParam(u"DeviceId", deviceKey);
  agent.HTTPAddParam(u"Version", OrEmpty(driver.Version));
  agent.HTTPAddParam(u"Date", OrEmpty(driver.Date));
  agent.HTTPAddParam(u"Provider", OrEmpty(driver.Provider));
  agent.HTTPAddParam(u"Manufactory", OrEmpty(driver.Manufactory));
  agent.HTTPAddParam(u"SystemVersion", systemVersion);
  // The verify code covers the same user id, computer id and device key sent in the form, plus the
  // product code.
  agent.HTTPAddParam(u"VerifyCode", UploadDriverVerifyCode(config.userId, config.pcid, deviceKey, config.productCode));
}

std::u16string DriverUploadUrl() {
  const auto& config = CKernelConfig::Get();
  return config.serverUrl + config.driverUploadPath;
}

int DriverUploadAccepted(std::u16string_view answer) {
  // The answer is converted to UTF-8 before parsing. Text that isn't XML gives 0, as does any
  // nonzero error code.
  std::string bytes = platform::Utf16ToUtf8(answer);
  pugi::xml_document document;
  if (!document.load_buffer(bytes.data(), bytes.size())) return 0;
  return AnswerErrorCode(document) == 0 ? 1 : 0;
}

}  // namespace velmor
