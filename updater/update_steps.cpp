/*
 * Runs the message step and the update step on the dialog's thread, using the fields the config
 * reader and the worker filled in CUpdateConfig. The update step first waits for the backup event
 * or the cancel event. It then walks the ready updates, installing the forced ones and, when
 * prompts are on, offering each one through a page dialog or a yes/no box. An install launches the
 * downloaded installer from the update folder. When the item says to wait, it reads the result the
 * installer recorded, which decides whether the item's reboot flag counts.
 */
#include "updater/update_steps.h"

#include <cerrno>

#include "hooks/pavix.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/named_event.h"
#include "platform/shell_execute.h"
#include "platform/text.h"
#include "updater/message_box.h"
#include "updater/page_dialogs.h"
#include "updater/update_log.h"
#include "updater/update_worker.h"

namespace halcor {

namespace {

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// The backup wait: the cancel event (0) or the named event (1), whichever
// comes first; -1 when the wait itself failed.
int WaitForBackup(CUpdateConfig& config, const platform::NamedEvent& backup) {
  // Polls instead of blocking, so that a cancel is seen within one poll interval even while the
  // backup is still running.
  for (;;) {
    if (config.cancelEvent.Wait(platform::kNamedEventPoll)) return 0;
    if (backup.IsSignalled()) return 1;
    // The named event is backed by a file path; once that file is gone, no signal can come, so the
    // wait ends with ENOENT as its error.
    if (!std::filesystem::exists(backup.path())) {
      platform::SetLastError(ENOENT);
      return -1;
    }
  }
}

void InstallAndCount(CUpdateConfig& config, const UpdateItem& item) {
  InstallOutcome outcome = InstallItem(config, item);
  // An item started without waiting has no read result, so its reboot flag never counts.
  if (outcome.started && outcome.success && item.wait) config.rebootNeeded |= item.reboot;
}

bool Offer(CUpdateConfig& config, const UpdateItem& item) {
  // A page offer counts as accepted only on OK. A text box counts any answer but No as acceptance,
  // so a box closed another way still installs.
  if (item.infoIsPage) return CUpdateMsgDlg(config, item.info).DoModal() == kDialogOk;
  return ShowMessageBox(Utf8(item.info), "来自" + Utf8(config.Title()) + "的升级消息", BoxIcon::Question,
                        BoxButtons::YesNo) != BoxAnswer::No;
}

}  // namespace

void RunMessageStep(CUpdateConfig& config) {
  // The ids are compared exactly, so the same message is never shown twice across runs.
  if (config.messageId == config.lastMessageId) {
    UpdateLog().Write(u"读取到一个旧消息，忽略");
    return;
  }
  if (config.messageText.empty()) {
    UpdateLog().Write(u"消息内容为空，说明没设置消息");
    return;
  }
  // Saved before showing, so a crash or a kill while the message is open does not show it again on
  // the next run.
  config.lastMessageId = config.messageId;
  config.SaveLocalConfig();
  if (config.messageIsPage) {
    CMessageDlg(config.Title(), config.messageText).DoModal();
  } else {
    ShowMessageBox(Utf8(config.messageText), "来自" + Utf8(config.Title()) + "的消息", BoxIcon::Information,
                   BoxButtons::Ok);
  }
}

int RunUpdateStep(CUpdateConfig& config) {
  // Without the event, no backup is in progress and the updates follow at once. Any non-zero wait
  // result, including -1, also goes on to the updates.
  if (auto backup = platform::NamedEvent::Open(kBackupEventName)) {
    int result = WaitForBackup(config, *backup);
    UpdateLog().Write(u"wait return %d, error = %d", result, static_cast<int>(platform::GetLastError()));
    if (result == 0) {
      UpdateLog().Write(u"user cancel update");
      return 0;
    }
    UpdateLog().Write(u"系统备份完成，现在可以提示升级了");
  } else {
    UpdateLog().Write(u"OpenEvent {0C138AFA-9506-49c4-95F7-DAA6C9C342D2} failure");
  }

  // Reset so that only this run's installs set the flag.
  config.rebootNeeded = 0;
  for (const UpdateItem& item : config.updates) {
    if (!item.ready) continue;
    if (item.force) InstallAndCount(config, item);
    if (config.infoUser && Offer(config, item)) InstallAndCount(config, item);
  }
  return 1;
}

InstallOutcome InstallItem(CUpdateConfig& config, const UpdateItem& item) {
  InstallOutcome outcome;
  const auto file = InstallerPathOf(config, item);
  ClearInstallResult();
  platform::ShellProcess process;
  // Only a return above 32 counts as a started process.
  outcome.started = platform::ShellExecuteEx(file, u"", process) > 32;
  if (outcome.started && item.wait) process.Wait();
  // Without a wait, the installer has not written its result yet, so nothing is read and success
  // stays 0.
  if (!outcome.started || !item.wait) return outcome;

  char16_t id[kPavixTextChars] = {};
  char16_t version[kPavixTextChars] = {};
  int32_t enabled = 0, success = 0;
  // The result is trusted only when the read returns 1 and reports success.
  if (GetInstallResult(id, version, &enabled, &success) == 1 && success) {
    UpdateLog().Write(u"安装%s,版本%s,Enabled= %d,成功 = %d", std::u16string(id), std::u16string(version), enabled,
                      success);
    outcome.success = success;
  } else {
    UpdateLog().Write(u"安装%s没有成功", platform::PathToUtf16(file));
  }
  return outcome;
}

}  // namespace halcor
