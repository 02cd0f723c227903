// The device manager's property sheet of one device: a GTK 3 dialog titled
// with the device's description that shows its type, manufacturer, location,
// instance ID, status and problem, its driver (provider, date, version, INF
// file and section) and its hardware and compatible IDs. The texts come from
// the device database (platform/device_properties_page.h). The dialog is modal
// and the call returns when it is closed.
//
// Owner window: a platform::WindowHandle is one of our message windows, not a
// GTK window, so the dialog has no transient parent; it is centred on the
// screen instead.
//
// Threads: GTK is single-threaded. Calls are serialised by a process-wide
// lock; a process that runs its own GTK main loop must call from that loop's
// thread (the dialog then runs a nested loop).
//
// Automation (for tests and demonstrations; what a person sees is unchanged):
//   VANTRO_AUTOMATION_SCREENSHOT=file.png  a PNG of the dialog once it is first drawn
//   VANTRO_AUTOMATION_TEXTS=file.txt       its title and every text it shows, one per line,
//                                          written at the same moment
//   VANTRO_AUTOMATION_CLOSE_AFTER_MS=n     presses the Close button n ms after the first
//                                          drawing (after the screenshot)
#pragma once

#include <string>
#include <string_view>

#include "platform/window_messages.h"

namespace platform {

enum class DialogResult {
  Closed,        // shown, and closed by the user (or the automation)
  NoDisplay,     // no display to show it on: returned at once
  NoSuchDevice,  // the database has no device with that instance ID
};

struct DialogOutcome {
  DialogResult result = DialogResult::Closed;
  std::u16string reason;  // why nothing was shown; empty when Closed
};

// Shows the property sheet of the device with this instance ID (looked up in a
// fresh read of the device database) and returns when it is closed.
DialogOutcome RunDevicePropertiesDialog(WindowHandle owner, std::u16string_view instanceId);

}  // namespace platform
