// The device store and the computer inventory that all proxies of a process
// share. The first proxy to initialise creates them; each initialised proxy
// counts as one user, and the last one to uninitialise destroys them, so no
// proxy loses them while it still uses them.
#pragma once

#include <filesystem>
#include <mutex>

#include "kernel/computer_info.h"
#include "kernel/device_store.h"

namespace velmor {

class KernelShared {
 public:
  static KernelShared& Get();

  // Adds a user, creating the store (library bound, snapshot taken) and the
  // inventory when there are none. False when the store can't be built: the
  // failed store is dropped, so a later call tries again.
  bool Acquire(const std::filesystem::path& programFolder);
  // Drops a user; the last one releases the lists, unloads the library and
  // deletes the inventory.
  void Release();

  // Valid while the caller holds a use.
  CDeviceStore* store() const;
  CComputerInfo* computer() const;
  int users() const;

 private:
  mutable std::mutex lock_;
  std::unique_ptr<CDeviceStore> store_;
  std::unique_ptr<CComputerInfo> computer_;
  int users_ = 0;
};

}  // namespace velmor
