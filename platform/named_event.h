// Named events shared by the processes of the machine (CreateEventW with a
// name, manual reset; OpenEventW; SetEvent, ResetEvent; waiting on it).
// State: <root>/run/<name>.event, the name without its "Global\" or "Local\"
// prefix, holding one byte: '1' signalled, '0' not. The file exists while
// the event exists (a creator's event outlives the creator here: removing
// the event is an explicit step). A waiter polls the file, a few times a
// second, so a signal is seen within 50 ms.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class NamedEvent {
 public:
  // Creates the event (not signalled) or opens the one that exists; nothing
  // when the name can't be a file name or the file can't be made.
  static std::optional<NamedEvent> Create(std::string_view name);
  // Opens an existing event; nothing when none has that name.
  static std::optional<NamedEvent> Open(std::string_view name);
  // Removes the event.
  static bool Remove(std::string_view name);

  bool Set();
  bool Reset();
  bool IsSignalled() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit NamedEvent(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// How often a wait on a named event looks at it.
inline constexpr std::chrono::milliseconds kNamedEventPoll{50};

}  // namespace platform
