// One driver archive sent to the driver server: the multipart form the
// kernel's backup-and-upload request and the install engine's upload share,
// and the answer check.
#pragma once

#include <string>
#include <string_view>

#include "common/drv_device.h"
#include "http/http_upload_file.h"

namespace velmor {

// Gives `agent` the archive and the form: "UserId", "ComputerId", "DeviceId",
// "Version", "Date", "Provider", "Manufactory" (the installed driver's),
// "SystemVersion" and "VerifyCode". The device must have a driver.
void AddDriverUploadForm(CHttpUploadFile& agent, const std::u16string& archive, const _DRV_DEVICE& device,
                         std::u16string_view deviceKey, std::u16string_view systemVersion);

// The driver server's upload address: server address + driver upload path.
std::u16string DriverUploadUrl();

// 1 when an upload's answer is XML whose root has the child "ErrorCode" = 0.
int DriverUploadAccepted(std::u16string_view answer);

}  // namespace velmor
