#include "updater/dialog_automation.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/window_capture.h"

namespace halcor {

DialogAutomation& DialogAutomation::Get() {
  static DialogAutomation automation;
  return automation;
}

DialogAutomation::DialogAutomation() {
  if (const char* v = std::getenv("VANTRO_AUTOMATION_SCREENSHOTS")) screenshots_ = v;
  if (const char* v = std::getenv("VANTRO_AUTOMATION_TEXTS")) texts_ = v;
  if (const char* v = std::getenv("VANTRO_AUTOMATION_ANSWERS")) {
    std::stringstream list(v);
    std::string answer;
    while (std::getline(list, answer, ',')) answers_.push_back(answer);
  }
  if (const char* v = std::getenv("VANTRO_AUTOMATION_CANCEL_AT_PERCENT")) {
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (end != v && *end == '\0' && n >= 0 && n <= 100) cancelAtPercent_ = static_cast<int>(n);
  }
}

std::string DialogAutomation::NextAnswer() {
  if (answers_.empty()) return {};
  std::string answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void DialogAutomation::RecordNow(GtkWidget* window, const std::string& state) {
  if (!screenshots_.empty())
    platform::SaveWindowScreenshot(window, std::filesystem::path(screenshots_) / ("halcor-" + state + ".png"));
  if (!texts_.empty()) {
    std::string all = "== " + state + "\n";
    const char* title = gtk_window_get_title(GTK_WINDOW(window));
    all += title ? title : "";
    all += '\n';
    all += platform::CollectWindowTexts(window);
    std::ofstream(texts_, std::ios::binary | std::ios::app) << all;
  }
}

void DialogAutomation::CaptureWhenSettled(GtkWidget* window, const std::string& state, std::function<void()> then) {
  if (!recording()) {
    if (then) then();
    return;
  }
  platform::WhenWindowSettled(window, [this, window, state, then = std::move(then)] {
    RecordNow(window, state);
    if (then) then();
  });
}

int SplitTicks(std::string& answer) {
  int ticks = 0;
  while (answer.rfind("tick:", 0) == 0) {
    answer.erase(0, 5);
    ++ticks;
  }
  return ticks;
}

}  // namespace halcor
