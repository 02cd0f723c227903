#include "kernel/driver_verdicts.h"

#include <ctime>
#include <limits>
#include <optional>

#include "kernel/report_document.h"
#include "platform/text.h"

namespace velmor {

namespace {

// One "%d" field: blanks, an optional sign, at least one digit. Nothing when
// there are no digits or the number does not fit an int.
std::optional<int> ScanNumber(std::u16string_view text, size_t& pos) {
  while (pos < text.size() && (text[pos] == u' ' || (text[pos] >= u'\t' && text[pos] <= u'\r'))) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+')) negative = text[pos++] == u'-';
  size_t start = pos;
  int64_t value = 0;
  for (; pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9'; ++pos) {
    value = value * 10 + (text[pos] - u'0');
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
  }
  if (pos == start) return std::nullopt;
  return static_cast<int>(negative ? -value : value);
}

bool SameText(const char16_t* installed, const std::u16string& known) {
  return platform::EqualsNoCase(RecordText(installed), known);
}

}  // namespace

int64_t DriverDateToLocalTime(std::u16string_view date) {
  size_t pos = 0;
  auto year = ScanNumber(date, pos);
  if (!year || pos >= date.size() || date[pos++] != u'-') return -1;
  auto month = ScanNumber(date, pos);
  if (!month || pos >= date.size() || date[pos++] != u'-') return -1;
  auto day = ScanNumber(date, pos);
  if (!day) return -1;
  // Out-of-range months and days are carried over as the conversion does
  // (month 13 is January of the next year); years far outside the calendar
  // the conversion handles are refused before they reach it.
  if (*year < 1900 || *year > 9999) return -1;
  std::tm local{};
  local.tm_year = *year - 1900;
  local.tm_mon = *month - 1;
  local.tm_mday = *day;
  local.tm_isdst = -1;
  std::time_t time = std::mktime(&local);
  // Times before the epoch are not representable by the conversion the
  // reports were designed on; they read as "no date".
  if (time < 0) return -1;
  return static_cast<int64_t>(time);
}

int64_t DriverDateConverter::operator()(std::u16string_view date) {
  auto found = known_.find(date);
  if (found != known_.end()) return found->second;
  int64_t time = DriverDateToLocalTime(date);
  known_.emplace(std::u16string(date), time);
  return time;
}

int64_t InstalledDriverTime(const _DRV_DEVICE& device, DriverDateConverter& dates) {
  if (!device.Driver) return -1;
  return dates(RecordText(device.Driver->Date));
}

int UploadVerdict(const DeviceEntry& entry, const DeviceInfo* info, const DeviceDetailData& server) {
  const _DRV_DEVICE* device = entry.record;
  if (!device || device->Status == kDrvStatusHasProblem || !device->Driver) return 0;
  if (!info) {
    auto found = server.devices.find(entry.key);
    if (found == server.devices.end()) return 0;
    info = &found->second;
  }
  const _DRV_DRIVER& driver = *device->Driver;
  for (const auto& [id, version] : info->versions) {
    if (version.uploaded) continue;
    if (SameText(driver.Date, version.date) && SameText(driver.Version, version.name) &&
        SameText(driver.Manufactory, version.manufacturer) && SameText(driver.Provider, version.provider))
      return 1;
  }
  return 0;
}

int UpgradeVerdict(const DeviceEntry& entry, const DeviceInfo* info, DriverDateConverter& dates) {
  if (!info || !entry.record) return 0;
  int64_t installed = InstalledDriverTime(*entry.record, dates);
  for (const auto& [id, version] : info->versions)
    if (dates(version.date) > installed) return 1;
  return 0;
}

int UpgradeVerdict(const DeviceEntry& entry, const DeviceInfo* info) {
  DriverDateConverter dates;
  return UpgradeVerdict(entry, info, dates);
}

}  // namespace velmor
