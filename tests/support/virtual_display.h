// A private X server for tests that open windows: Debian's Xvfb, started by
// the test process itself on a free display number, so that such tests run
// the same on a desktop, over SSH and on a machine without any display, and
// never put a window on a person's screen.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

class VirtualDisplay {
 public:
  // Starts Xvfb and points DISPLAY at it (WAYLAND_DISPLAY is cleared, the
  // accessibility bridge is turned off: there is no session bus). On
  // failure ok() is false and error() says why.
  VirtualDisplay();
  // Stops the server and puts DISPLAY back.
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ok() const { return pid_ > 0 && !name_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string error_;
  std::string previousDisplay_;
  bool hadDisplay_ = false;
};

}  // namespace testing_support
