#include "hooks/install_result_record.h"

#include <atomic>
#include <cstring>

namespace pavix {

namespace {

void CopyText(char16_t* to, std::u16string_view text) {
  size_t n = text.size() < kRecordTextChars - 1 ? text.size() : kRecordTextChars - 1;
  std::memcpy(to, text.data(), n * sizeof(char16_t));
  to[n] = 0;
}

// A field written by another process may lack its terminator: the copy has one.
void CopyField(char16_t* to, const char16_t* field) {
  size_t n = 0;
  while (n < kRecordTextChars - 1 && field[n] != 0) {
    to[n] = field[n];
    ++n;
  }
  to[n] = 0;
}

}  // namespace

bool SharedInstallResult::SetUp() {
  std::lock_guard<std::mutex> guard(lock_);
  if (setUp_) return section_ != nullptr;
  setUp_ = true;
  // Zeroed only when this process made it: a record another process left is
  // kept for whoever reads it next.
  section_ = platform::SharedSection::CreateOrOpen(kInstallResultSectionName, sizeof(InstallResultRecord));
  return section_ != nullptr;
}

void SharedInstallResult::TearDown() {
  std::lock_guard<std::mutex> guard(lock_);
  section_.reset();
}

bool SharedInstallResult::mapped() const {
  std::lock_guard<std::mutex> guard(lock_);
  return section_ != nullptr;
}

InstallResultRecord* SharedInstallResult::record() const {
  return section_ ? static_cast<InstallResultRecord*>(section_->data()) : nullptr;
}

bool SharedInstallResult::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  InstallResultRecord* r = record();
  if (!r) return false;
  std::memset(r, 0, sizeof *r);
  return true;
}

bool SharedInstallResult::Report(std::u16string_view id, std::u16string_view version, int32_t enabled) {
  std::lock_guard<std::mutex> guard(lock_);
  InstallResultRecord* r = record();
  if (!r) return false;
  CopyText(r->id, id);
  CopyText(r->version, version);
  r->enabled = enabled;
  // Success last, published after the fields it vouches for.
  std::atomic_ref<int32_t>(r->success).store(1, std::memory_order_release);
  return true;
}

bool SharedInstallResult::Read(char16_t* idOut, char16_t* versionOut, int32_t* enabledOut, int32_t* successOut) {
  std::lock_guard<std::mutex> guard(lock_);
  InstallResultRecord* r = record();
  if (!r) return false;
  *successOut = std::atomic_ref<int32_t>(r->success).load(std::memory_order_acquire);
  CopyField(idOut, r->id);
  CopyField(versionOut, r->version);
  *enabledOut = r->enabled;
  return true;
}

}  // namespace pavix
