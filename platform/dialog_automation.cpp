/*
 * Reads the automation settings from the environment once per DialogAutomation, then records
 * window states as PNG screenshots, as lines appended to a text file, or both. It also hands out
 * scripted answers in their listed order. CaptureWhenSettled defers RecordNow until
 * WhenWindowSettled reports the window drawn and stable, then continues the caller's flow.
 * AutomationNumber reads a bounded integer setting with a fallback.
 */
#include "platform/dialog_automation.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/window_capture.h"

namespace platform {

DialogAutomation::DialogAutomation(std::string program) : program_(std::move(program)) {
  if (const char* v = std::getenv("VANTRO_AUTOMATION_SCREENSHOTS")) screenshots_ = v;
  if (const char* v = std::getenv("VANTRO_AUTOMATION_TEXTS")) texts_ = v;
  if (const char* v = std::getenv("VANTRO_AUTOMATION_ANSWERS")) {
    // Each comma-separated item becomes one answer. "a,,b" yields an empty middle answer, which
    // NextAnswer returns just as it does for an exhausted list.
    std::stringstream list(v);
    std::string answer;
    while (std::getline(list, answer, ',')) answers_.push_back(answer);
  }
}

std::string DialogAutomation::NextAnswer() {
  if (answers_.empty()) return {};
  std::string answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void DialogAutomation::RecordNow(GtkWidget* window, const std::string& state, cairo_surface_t* overlay, int x,
                                 int y) {
  if (!screenshots_.empty()) {
    // For example, program "fenwy" and state "start" give "<folder>/fenwy-start.png".
    const auto file = std::filesystem::path(screenshots_) / (program_ + "-" + state + ".png");
    SaveWindowScreenshot(window, file);
    if (overlay) {
      // The screenshot is read back from disk, painted over and rewritten. If the read fails, the
      // plain screenshot stays as saved.
      cairo_surface_t* shot = cairo_image_surface_create_from_png(file.c_str());
      if (cairo_surface_status(shot) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(shot);
        cairo_set_source_surface(cr, overlay, x, y);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(shot, file.c_str());
      }
      cairo_surface_destroy(shot);
    }
  }
  if (!texts_.empty()) {
    std::string all = "== " + state + "\n";
    const char* title = gtk_window_get_title(GTK_WINDOW(window));
    all += title ? title : "";
    all += '\n';
    all += CollectWindowTexts(window);
    // The file is opened per call in append mode, so every state accumulates in one file. Binary
    // mode keeps the "\n" endings untranslated.
    std::ofstream(texts_, std::ios::binary | std::ios::app) << all;
  }
}

void DialogAutomation::CaptureWhenSettled(GtkWidget* window, const std::string& state, std::function<void()> then) {
  // Without recording, `then` runs synchronously, before this returns.
  if (!recording()) {
    if (then) then();
    return;
  }
  // The callback captures `this` and `window`, so both must still exist when the window settles.
  WhenWindowSettled(window, [this, window, state, then = std::move(then)] {
    RecordNow(window, state);
    if (then) then();
  });
}

int AutomationNumber(const char* name, long low, long high, int fallback) {
  const char* v = std::getenv(name);
  if (!v) return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  // strtol accepts leading spaces and a sign, but the rest must be digits. For example, "250"
  // within [0, 60000] gives 250, while "250ms", "" or "70000" give the fallback. `high` must fit
  // an int for the cast to hold.
  if (end == v || *end != '\0' || n < low || n > high) return fallback;
  return static_cast<int>(n);
}

}  // namespace platform
