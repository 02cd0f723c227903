// The two page dialogs: CMessageDlg shows a server message that is a page,
// CUpdateMsgDlg an update offer that is a page, asking whether to install
// it and offering "近期内不要再提示". Both host the page with the suite's page
// host (no context menu, no scroll bars, the external object), centred and
// brought to the front, modal.
#pragma once

#include <string>

#include "updater/update_config.h"

namespace halcor {

inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

class CMessageDlg {
 public:
  // Caption "来自<title>的消息"; the page at `address`, taken as given.
  CMessageDlg(const std::u16string& title, const std::u16string& address) : title_(title), address_(address) {}
  // kDialogOk ("关闭") or kDialogCancel (close box, Escape).
  int DoModal();

 private:
  std::u16string title_;
  std::u16string address_;
};

class CUpdateMsgDlg {
 public:
  // Caption "来自<title>的升级消息"; ticking the check box switches prompts
  // off in `config` and saves it at once.
  CUpdateMsgDlg(CUpdateConfig& config, const std::u16string& address) : config_(config), address_(address) {}
  // kDialogOk ("确定") or kDialogCancel ("取消", close box, Escape).
  int DoModal();

  // What a tick of the check box does: prompts off, now as the last info
  // time, the local configuration saved.
  static void SwitchPromptsOff(CUpdateConfig& config);

 private:
  CUpdateConfig& config_;
  std::u16string address_;
};

}  // namespace halcor
