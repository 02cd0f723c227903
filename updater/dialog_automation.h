// The update client's automation seam, for tests and unattended runs. It
// changes nothing a person sees: the same windows open in the same order;
// the seam records them and gives the answers a person would give.
//   VANTRO_AUTOMATION_SCREENSHOTS=folder   a PNG of each window worth keeping:
//       "halcor-progress.png" when the worker's final status arrives,
//       "halcor-box-N.png" for the N-th message box, "halcor-message-N.png"
//       and "halcor-update-N.png" for the N-th page dialog of each kind (once
//       its page has loaded)
//   VANTRO_AUTOMATION_TEXTS=file.txt       the same moments as text: a line
//       "== <state>", the window title, then every visible text, UTF-8
//   VANTRO_AUTOMATION_ANSWERS=a,b,...      the answers to the boxes and page
//       dialogs, in order: "ok", "yes", "no", "cancel"; each "tick:" before
//       an answer clicks the check box "近期内不要再提示" once first. A
//       window beyond the list waits for the user
//   VANTRO_AUTOMATION_CANCEL_AT_PERCENT=n  clicks "取消" once a download
//       progress of n percent or more has been shown
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <string>

namespace halcor {

class DialogAutomation {
 public:
  static DialogAutomation& Get();

  bool recording() const { return !screenshots_.empty() || !texts_.empty(); }
  int cancelAtPercent() const { return cancelAtPercent_; }

  // Once `window` has settled: records it under `state`, then calls `then`.
  // Without recording, `then` runs at once.
  void CaptureWhenSettled(GtkWidget* window, const std::string& state, std::function<void()> then);
  // Records the window as it is now; `overlay`, when given, is drawn over
  // the screenshot at x, y (a part of the window drawn by another process).
  void RecordNow(GtkWidget* window, const std::string& state, cairo_surface_t* overlay = nullptr, int x = 0,
                 int y = 0);

  // The next answer, or empty when the list is used up.
  std::string NextAnswer();

 private:
  DialogAutomation();

  std::string screenshots_;
  std::string texts_;
  std::deque<std::string> answers_;
  int cancelAtPercent_ = -1;
};

// Splits "tick:tick:ok" into the number of check box clicks and the answer.
int SplitTicks(std::string& answer);

}  // namespace halcor
