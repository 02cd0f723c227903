/*
 * Keeps the shared store and inventory with a use count, and each method holds one mutex
 * throughout, so creating, counting, tearing down and reading the pointers never interleave.
 */
#include "kernel/kernel_shared.h"

namespace velmor {

KernelShared& KernelShared::Get() {
  // A function-local static is built once, on the first call, even when threads race for it.
  static KernelShared shared;
  return shared;
}

bool KernelShared::Acquire(const std::filesystem::path& programFolder) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!store_) {
    auto store = std::make_unique<CDeviceStore>();
    // The new store stays local until it binds: on failure store_ stays null and no user is
    // counted.
    if (!store->BindAndSnapshot(programFolder)) return false;
    store_ = std::move(store);
  }
  if (!computer_) {
    computer_ = std::make_unique<CComputerInfo>();
    // Acquire succeeds whatever this collection yields, since its outcome isn't looked at.
    computer_->CollectComputerInfo(programFolder / "computer.xml");
  }
  ++users_;
  return true;
}

void KernelShared::Release() {
  std::lock_guard<std::mutex> guard(lock_);
  // An unmatched Release is ignored, so the count never goes below zero.
  if (users_ == 0) return;
  if (--users_ > 0) return;
  if (store_) store_->ReleaseLists();
  store_.reset();
  computer_.reset();
}

CDeviceStore* KernelShared::store() const {
  std::lock_guard<std::mutex> guard(lock_);
  return store_.get();
}

CComputerInfo* KernelShared::computer() const {
  std::lock_guard<std::mutex> guard(lock_);
  return computer_.get();
}

int KernelShared::users() const {
  std::lock_guard<std::mutex> guard(lock_);
  return users_;
}

}  // namespace velmor
