// Result codes of kernel requests, beside the HTTP agent's 0 and 100-106,
// which pass through unchanged.
#pragma once

#include <cstdint>

namespace velmor {

// In a kernel finish record (kind 2): the command was cancelled.
inline constexpr uint32_t kRequestCancelled = 104;
// The transfer succeeded but the server's answer was refused.
inline constexpr uint32_t kRequestAnswerRejected = 105;
// The device list document could not be built.
inline constexpr uint32_t kRequestNoDeviceList = 201;
// The parameter is unusable or lacks a device item, or a device has no driver data.
inline constexpr uint32_t kRequestBadParameter = 202;
// The command thread could not be started.
inline constexpr uint32_t kRequestNoThread = 204;
// The command stopped because it was cancelled.
inline constexpr uint32_t kRequestStoppedByCancel = 205;
inline constexpr uint32_t kRequestUnknownId = 206;
inline constexpr uint32_t kRequestNotInitialised = 207;
// The driver installer program is missing or could not be started.
inline constexpr uint32_t kRequestInstallerFailed = 208;
// A request with this id is still running: the table holds one per id, so a
// second one is refused instead of filed (its completion could not be told
// apart from the first one's).
inline constexpr uint32_t kRequestIdBusy = 209;

// Request ids.
inline constexpr int kRequestUploadDeviceList = 2;
inline constexpr int kRequestGetDeviceList = 3;
inline constexpr int kRequestBackupAndUpload = 4;
inline constexpr int kRequestDownloadDrivers = 5;
inline constexpr int kRequestBackupDrivers = 6;
inline constexpr int kRequestInstallDrivers = 7;
inline constexpr int kRequestQueryDevice = 8;

// The message type of report records in the notification pipe.
inline constexpr int kReportMessageType = 1;

}  // namespace velmor
