// The commands that move driver packages rather than ask the server a
// question:
// - backup and upload: backs up the drivers of the listed devices into a
//   temporary folder and uploads each archive to the driver server;
// - download: fetches archives by "KEY DRIVERID" items and describes the
//   fetched packages in "drvinfo.ini";
// - local backup: backs up the drivers of the listed devices into a folder
//   and describes them in "drvinfo.ini";
// - install: writes "install.ini" for the listed devices and starts the
//   driver installer program on it.
// The first three run on a command thread (or the caller's thread) and end
// with a kind-2 finish record: 104 in it when cancelled, else 0.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>

#include "common/drv_device.h"
#include "http/http_base.h"
#include "http/http_upload_file.h"
#include "kernel/request_codes.h"
#include "kernel/worker_command.h"

namespace velmor {

// A worker command that runs one HTTP transfer at a time and stops it when
// cancelled.
class CTransferCommand : public CWorkerCommand {
 public:
  using CWorkerCommand::CWorkerCommand;
  void Cancel() override;

 protected:
  // A "path" that names no usable place refuses the request.
  bool ParameterUsable() const override;
  // Runs `agent` synchronously as the command's running transfer, with the
  // command's report channel; the agent's own result.
  uint32_t RunTransfer(CHttpBase& agent, int requestId, std::u16string_view method, int responseKind,
                       std::u16string_view url);

 private:
  std::mutex runningLock_;
  CHttpBase* running_ = nullptr;  // the transfer under way, null between transfers
};

class CBackupAndUploadCommand : public CTransferCommand {
 public:
  CBackupAndUploadCommand() : CTransferCommand(kRequestBackupAndUpload) {}
  // Finish records of uploads (kind 0) carry the server's answer: 1 when its
  // "ErrorCode" is 0. Every other record, and an upload whose answer is no
  // longer kept, is accepted.
  int Accept(int kind) override;

 protected:
  uint32_t Run() override;

 private:
  uint32_t Upload(const std::u16string& archive, const _DRV_DEVICE& device, const std::u16string& key);

  // Uploads whose finish record may still be waiting in the pipe: the
  // notification thread checks their answers in order after the command
  // thread has let go of them.
  std::mutex answersLock_;
  std::deque<std::shared_ptr<CHttpUploadFile>> answers_;
};

class CDownloadDriversCommand : public CTransferCommand {
 public:
  CDownloadDriversCommand() : CTransferCommand(kRequestDownloadDrivers) {}

 protected:
  uint32_t Run() override;
};

class CBackupDriversCommand : public CWorkerCommand {
 public:
  CBackupDriversCommand() : CWorkerCommand(kRequestBackupDrivers) {}

 protected:
  bool ParameterUsable() const override;
  uint32_t Run() override;
};

class CInstallDriversCommand : public CCommandFrame {
 public:
  CInstallDriversCommand() : CCommandFrame(kRequestInstallDrivers) {}
  // Writes the install list and starts the installer: 0, 202 for an unusable
  // parameter, 207 without the device snapshot, 208 when the installer
  // program is missing or can't be started (the list stays written).
  unsigned long Start(int pipeFd, int messageType, int async, const char16_t* param) override;
  int Accept(int) override { return 1; }
  int IsFinal(int) override { return 0; }
  void Cancel() override {}
  void End() override {}
  int HasFinished() override { return 1; }
};

// The installer program's parameter text for an install list: " -f" and the
// path, with the leading blank.
std::u16string InstallerParameters(const std::filesystem::path& installList);

// A device key used as a file name ("KEY.zip") must stay one name in the
// folder: no separators, no drive colon, not "." or "..".
bool UsableAsFileName(std::u16string_view key);

// Writes the device's section of a package description file ("drvinfo.ini",
// "upload.ini"): "desc" and the installed driver's "version", "date",
// "manufactory" and "provider", in that order.
void WriteInstalledDriverSection(const std::filesystem::path& file, std::u16string_view key, const _DRV_DEVICE& device);

// Creates a folder with every missing folder above it; false when it can't
// be made (or a file is in the way).
bool CreateFolderTree(const std::filesystem::path& folder);

}  // namespace velmor
