// The upload list for the outside upload program, and its start: the
// program backs up and uploads the listed drivers on its own.
#include "kernel/drv_proxy.h"
#include "kernel/driver_verdicts.h"
#include "kernel/kernel_config.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_shared.h"
#include "kernel/request_codes.h"
#include "kernel/transfer_commands.h"
#include "platform/folders.h"
#include "platform/shell_execute.h"

using velmor::KernelLog;

namespace {

constexpr char16_t kUploadProgram[] = u"sendrix";

}  // namespace

// The proxy must be initialised before the store is read; without a store the request fails with
// the installer-failed code and nothing is written.
unsigned long CDrvProxy::UploadUseExternProcess() {
  velmor::CDeviceStore* store = initialised_ ? velmor::KernelShared::Get().store() : nullptr;
  if (!store) return velmor::kRequestInstallerFailed;
  const auto& config = velmor::CKernelConfig::Get();
  auto folder = config.workingFolder / "uptemp";
  // The folder tree is created first so that the list file can be written inside it.
  velmor::CreateFolderTree(folder);
  auto list = folder / "upload.ini";
  // Sections of earlier runs stay unless rewritten.
  {
    // The object that ReadServerData returns lives to the end of this block, so it spans the whole
    // scan of devices and server data.
    auto lock = store->ReadServerData();
    for (const auto& [key, entry] : store->devices()) {
      // Only devices whose upload verdict is exactly 1 get a section.
      if (velmor::UploadVerdict(entry, nullptr, store->serverData()) == 1)
        velmor::WriteInstalledDriverSection(list, key, *entry.record);
    }
  }
  auto program = config.programFolder / platform::PathFromUtf16(kUploadProgram);
  std::error_code ec;
  if (!std::filesystem::exists(program, ec)) {
    KernelLog().Write(u"upload program %s not found", platform::PathToUtf16(program));
    return velmor::kRequestInstallerFailed;
  }
  // The list path follows the flag with no space between them, as in "-f" then the full path as
  // one argument.
  long started = platform::ShellExecute(u"open", program, u"-f" + platform::PathToUtf16(list));
  // A result of 32 or less counts as a failure and is logged.
  if (started <= 32) {
    KernelLog().Write(u"ShellExecute(%s) failure, return %d", platform::PathToUtf16(program), static_cast<int>(started));
    return velmor::kRequestInstallerFailed;
  }
  // 0 means only that the program was started; this method does not wait for the upload.
  return 0;
}
