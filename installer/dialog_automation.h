// The installer's automation seam, for tests and unattended runs. It changes
// nothing a person sees: the same windows open in the same order; the seam
// only records them and gives the answers a person would give.
//   VANTRO_AUTOMATION_SCREENSHOTS=folder   a PNG of each window state worth
//       keeping: "fenwy-item-N.png" while item N installs, "fenwy-message-N.png"
//       for the N-th message box of the run
//   VANTRO_AUTOMATION_TEXTS=file.txt       the same moments as text: a line
//       "== <state>", the window title, then every visible text, UTF-8
//   VANTRO_AUTOMATION_ANSWERS=a,b,...      the answers to the message boxes, in
//       order: "ok", "yes" or "no"; a box beyond the list waits for the user
//   VANTRO_AUTOMATION_CANCEL_AT_ITEM=n     clicks "取消" once item n (from 1)
//       has appeared in the list
// Every capture waits until the window has been drawn and has not redrawn
// for 150 ms, so that it shows the settled state.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <string>

namespace fenwy {

class DialogAutomation {
 public:
  static DialogAutomation& Get();

  bool recording() const { return !screenshots_.empty() || !texts_.empty(); }
  int cancelAtItem() const { return cancelAtItem_; }

  // Once `window` has settled: records it under `state` and then calls
  // `then`. Without recording, `then` runs at once.
  void CaptureWhenSettled(GtkWidget* window, const std::string& state, std::function<void()> then);

  // The next answer for a message box ("ok", "yes", "no"), or empty.
  std::string NextAnswer();

  // Records the window as it is now.
  void RecordNow(GtkWidget* window, const std::string& state);

 private:
  DialogAutomation();

  std::string screenshots_;
  std::string texts_;
  std::deque<std::string> answers_;
  int cancelAtItem_ = 0;
};

}  // namespace fenwy
