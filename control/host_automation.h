// The automation seam of the programs that show the suite's pages (tests,
// demonstrations). Pages talk to the host through the script message handler
// "lunetHost":
//   postMessage("screenshot:NAME")  a PNG named NAME.png in $VANTRO_AUTOMATION_SCREENSHOTS,
//                                   then the event "lunet-host-screenshot" (detail NAME) in the page
//   postMessage("quit:N")           ends the program with exit code N
//   any other text                  appended as a line to $VANTRO_AUTOMATION_MESSAGES
// $VANTRO_AUTOMATION_SCRIPT names a script run in the top frame of every page
// when its document has loaded; $VANTRO_AUTOMATION_TIMEOUT_MS ends the program
// with exit code 124 after that long. Without these variables nothing changes.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace lunet {

class HostAutomation {
 public:
  // What a screenshot shows: the page view alone, or the whole window as
  // drawn (taken once it has settled).
  enum class Area { View, Window };

  // Reads the variables; `program` prefixes the host's own notes on standard error.
  HostAutomation(const char* program, Area area);
  HostAutomation(const HostAutomation&) = delete;
  HostAutomation& operator=(const HostAutomation&) = delete;

  // Wires the seam to `view` shown in `window`; call before the first page
  // loads. Ending the program destroys `window`.
  void Attach(WebKitWebView* view, GtkWidget* window);

  // A line for $VANTRO_AUTOMATION_MESSAGES (nothing without it).
  void Note(const std::string& line) const;
  // Where the host's own pictures go; empty without automation.
  const std::filesystem::path& screenshotFolder() const { return screenshotFolder_; }
  bool messagesOn() const { return !messagesFile_.empty(); }
  int exitCode() const { return exitCode_; }

  // A message a page posted; ending the program with `code`.
  void HandleMessage(const std::string& message);
  void End(int code);
  // The window is gone.
  void Forget();
  // Tells the page its screenshot NAME is done.
  void AnnounceScreenshot(const std::string& name);

 private:
  void TakeScreenshot(const std::string& name);

  const char* program_;
  Area area_;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::string messagesFile_;
  std::filesystem::path screenshotFolder_;
  std::string scriptFile_;
  unsigned timeoutMs_ = 0;
  int exitCode_ = 0;
};

}  // namespace lunet
