// The update client's cancel event: unnamed, auto-reset, not signalled at
// first. The dialog signals it on a cancel; the worker's network wait and
// the backup wait wake on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace halcor {

class CancelEvent {
 public:
  void Set() {
    {
      std::lock_guard lock(lock_);
      signalled_ = true;
    }
    changed_.notify_all();
  }
  // True when the event was signalled within `timeout` (and resets it).
  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    if (!changed_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
    signalled_ = false;
    return true;
  }
  void Reset() {
    std::lock_guard lock(lock_);
    signalled_ = false;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace halcor
