// What the programs' automation seams share (tests and unattended runs). The
// seam changes nothing a person sees: the same windows open in the same
// order; it only records them and gives the answers a person would give.
//   VANTRO_AUTOMATION_SCREENSHOTS=folder   a PNG "<program>-<state>.png" of
//       each window state worth keeping
//   VANTRO_AUTOMATION_TEXTS=file.txt       the same moments as text: a line
//       "== <state>", the window title, then every visible text, UTF-8
//   VANTRO_AUTOMATION_ANSWERS=a,b,...      the answers to the program's
//       dialogs, in order; a dialog beyond the list waits for the user
// Each program documents its states, answers and settings of its own.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <string>

namespace platform {

class DialogAutomation {
 public:
  // `program` prefixes the screenshots' file names ("fenwy", "halcor").
  explicit DialogAutomation(std::string program);

  bool recording() const { return !screenshots_.empty() || !texts_.empty(); }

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
  std::string program_;
  std::string screenshots_;
  std::string texts_;
  std::deque<std::string> answers_;
};

// The whole decimal number in the environment variable `name` when it lies
// within [low, high]; `fallback` when unset, malformed or out of range.
int AutomationNumber(const char* name, long low, long high, int fallback);

}  // namespace platform
