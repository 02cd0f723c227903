// Named mutexes used only to keep one instance of a program running
// (CreateMutexW with a name, not initially owned, then GetLastError ==
// ERROR_ALREADY_EXISTS). State: <root>/run/<name>.lock, a lock file held with
// an exclusive advisory lock for as long as the object lives; the system
// drops the lock when the process ends however it ends, so a crashed
// instance never blocks the next one. The file itself stays.
#pragma once

#include <string_view>

namespace platform {

class NamedInstanceLock {
 public:
  enum class State { Held, HeldElsewhere, Failed };

  // Takes the lock named `name` (letters, digits, '_' and '-' only; any
  // other name fails).
  explicit NamedInstanceLock(std::string_view name);
  ~NamedInstanceLock();
  NamedInstanceLock(const NamedInstanceLock&) = delete;
  NamedInstanceLock& operator=(const NamedInstanceLock&) = delete;

  State state() const { return state_; }

 private:
  int fd_ = -1;
  State state_ = State::Failed;
};

}  // namespace platform
