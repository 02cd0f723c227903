// A device record as a caller holds one: only its instance ID set, released
// with the library's own release when the test ends.
#pragma once

#include <cstring>
#include <string_view>

#include "common/drv_device.h"
#include "devices/device_list.h"

namespace tessal_testing {

class CallerRecord {
 public:
  explicit CallerRecord(std::u16string_view instanceId) {
    std::memset(&record_, 0, sizeof record_);
    std::memcpy(record_.DeviceId, instanceId.data(), instanceId.size() * sizeof(char16_t));
  }
  ~CallerRecord() { tessal::ReleaseDeviceRecord(record_); }
  CallerRecord(const CallerRecord&) = delete;
  CallerRecord& operator=(const CallerRecord&) = delete;
  _DRV_DEVICE& operator*() { return record_; }
  _DRV_DEVICE* operator->() { return &record_; }
  _DRV_DEVICE* get() { return &record_; }

 private:
  _DRV_DEVICE record_;
};

}  // namespace tessal_testing
