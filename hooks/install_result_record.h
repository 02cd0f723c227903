// The install result record shared by every process of the machine: the last
// outcome an installer reported, read by the update client after the
// installer has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/shared_section.h"

namespace pavix {

inline constexpr size_t kRecordTextChars = 100;

// The layout, little-endian, 408 bytes.
struct InstallResultRecord {
  int32_t success;                   // 1 after a reporting AfterInstall, 0 after clearing
  char16_t id[kRecordTextChars];       // product id, NUL-terminated
  char16_t version[kRecordTextChars];  // installed version, NUL-terminated
  int32_t enabled;                   // as the installer passed it, not reduced to 0 or 1
};
static_assert(sizeof(InstallResultRecord) == 408);
static_assert(offsetof(InstallResultRecord, id) == 4);
static_assert(offsetof(InstallResultRecord, version) == 204);
static_assert(offsetof(InstallResultRecord, enabled) == 404);

inline constexpr char kInstallResultSectionName[] = "Global\\{CA17FA7E-A007-4685-B920-A48341C926FB}";

// The process's view of the record.
class SharedInstallResult {
 public:
  // Opens the section, creating it zeroed when it does not exist yet. Once per
  // process; later calls answer at once.
  bool SetUp();
  // Closes the section.
  void TearDown();
  bool mapped() const;

  // Each false when the record is not mapped.
  bool Clear();
  // The texts must fit the record (at most 99 characters). Writes the texts
  // and enabled first and success last.
  bool Report(std::u16string_view id, std::u16string_view version, int32_t enabled);
  // Copies out id and version (each buffer kRecordTextChars units, always
  // terminated), enabled and success.
  bool Read(char16_t* idOut, char16_t* versionOut, int32_t* enabledOut, int32_t* successOut);

 private:
  InstallResultRecord* record() const;
  mutable std::mutex lock_;  // threads of this process take turns; other processes are not locked out
  bool setUp_ = false;
  std::unique_ptr<platform::SharedSection> section_;
};

}  // namespace pavix
