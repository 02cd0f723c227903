/*
 * Checks two parts of the driver verdict code: turning a driver date text into the time of local
 * midnight, and judging, from an installed device record and the server's version list, whether to
 * upload the installed driver and whether to offer an upgrade. Expected times come from mktime on
 * the host, so the date cases hold in any time zone. Each verdict case builds a Device whose
 * record points into its own strings, then files server data under the same key the entry carries.
 */
#include "kernel/driver_verdicts.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using velmor::DeviceEntry;
using velmor::DeviceInfo;
using velmor::DriverDateToLocalTime;
using velmor::VersionInfo;

// Setting tm_isdst to -1 lets mktime decide whether daylight saving applies that day; mktime also
// carries out-of-range fields, so Midnight(2008, 13, 1) equals Midnight(2009, 1, 1), and it
// returns -1 when the time cannot be represented.
int64_t Midnight(int year, int month, int day) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

TEST(DriverDateTest, LocalMidnightOfThreeNumbers) {
  struct Case {
    const char16_t* text;
    int64_t expected;
  } cases[] = {
      {u"2008-07-01", Midnight(2008, 7, 1)},
      {u"2008-7-1", Midnight(2008, 7, 1)},
      {u" 2008- 7-01", Midnight(2008, 7, 1)},       // blanks before each number, as "%d" reads them
      {u"2008-07-01 and more", Midnight(2008, 7, 1)},  // only the three numbers count
      {u"2008-13-01", Midnight(2009, 1, 1)},        // carried over like the conversion does
      {u"2008-03-30", Midnight(2008, 3, 30)},       // around a daylight-saving change where there is one
      {u"2008/07/01", -1},
      {u"2008-07", -1},
      {u"-07-01", -1},
      {u"", -1},
      {u"soon", -1},
      {u"1969-12-31", -1},  // before the epoch: not representable
      {u"99999999999-01-01", -1},
      {u"2008-99999999999-01", -1},
  };
  for (const auto& c : cases) {
    std::u16string text(c.text);
    // The narrowing copy keeps each char16_t's low byte, which prints the ASCII test texts as
    // written.
    EXPECT_EQ(DriverDateToLocalTime(text), c.expected) << std::string(text.begin(), text.end());
  }
}

// A device record with an optional installed driver, for one verdict case.
struct Device {
  // The driver record points into these strings' buffers, so a Device must stay where it was built
  // while its entry is used, and a string that is reassigned needs its pointer set again.
  std::u16string version = u"5.1.0.1", date = u"2008-07-01", provider = u"Acme", manufacturer = u"Acme Corp";
  _DRV_DRIVER driver{};
  _DRV_DEVICE record{};
  DeviceEntry entry;

  Device(uint32_t status, bool withDriver) {
    driver = {version.data(), date.data(), provider.data(), manufacturer.data()};
    record.Status = status;
    record.Driver = withDriver ? &driver : nullptr;
    entry.record = &record;
    entry.key = u"KEY";
  }
};

// Provider and manufacturer default to the Device's own values, so only the cases that pass others
// test a mismatch.
VersionInfo Version(int32_t id, std::u16string name, std::u16string date, int uploaded,
                    std::u16string provider = u"Acme", std::u16string manufacturer = u"Acme Corp") {
  VersionInfo v;
  v.id = id;
  v.name = std::move(name);
  v.date = std::move(date);
  v.uploaded = uploaded;
  v.provider = std::move(provider);
  v.manufacturer = std::move(manufacturer);
  return v;
}

TEST(DriverVerdictTest, UploadAndUpgradeVerdicts) {
  struct Case {
    const char* what;
    uint32_t status;
    bool driver;
    bool info;
    std::vector<VersionInfo> versions;
    int upload, upgrade;
  } cases[] = {
      {"exact match not on the server", 0x0180200A, true, true, {Version(1, u"5.1.0.1", u"2008-07-01", 0)}, 1, 0},
      {"status exactly 0x400", 0x400, true, true, {Version(1, u"5.1.0.1", u"2008-07-01", 0)}, 0, 0},
      {"0x400 among other flags", 0x0180240A, true, true, {Version(1, u"5.1.0.1", u"2008-07-01", 0)}, 1, 0},
      {"no driver", 0x0180200A, false, true, {Version(1, u"5.1.0.1", u"2008-07-01", 0)}, 0, 1},
      {"no server data", 0x0180200A, true, false, {}, 0, 0},
      {"match already uploaded", 0x0180200A, true, true, {Version(1, u"5.1.0.1", u"2008-07-01", 1)}, 0, 0},
      {"uploaded copy, then one to send", 0x0180200A, true, true,
       {Version(1, u"5.1.0.1", u"2008-07-01", 1), Version(2, u"5.1.0.1", u"2008-07-01", 0)}, 1, 0},
      {"match ignoring case", 0x0180200A, true, true,
       {Version(1, u"5.1.0.1", u"2008-07-01", 0, u"ACME", u"acme corp")}, 1, 0},
      {"other provider", 0x0180200A, true, true, {Version(1, u"5.1.0.1", u"2008-07-01", 0, u"Other")}, 0, 0},
      {"same date written otherwise", 0x0180200A, true, true, {Version(1, u"5.1.0.1", u"2008-7-1", 0)}, 0, 0},
      {"a day later", 0x0180200A, true, true, {Version(1, u"5.2", u"2008-07-02", 0)}, 0, 1},
      {"a day earlier", 0x0180200A, true, true, {Version(1, u"5.0", u"2008-06-30", 0)}, 0, 0},
      {"later date that does not parse", 0x0180200A, true, true, {Version(1, u"5.2", u"2009-xx-01", 0)}, 0, 0},
      {"later one after an older one", 0x0180200A, true, true,
       {Version(1, u"5.0", u"2007-01-01", 0), Version(2, u"5.2", u"2010-01-01", 0)}, 0, 1},
  };
  for (const auto& c : cases) {
    Device device(c.status, c.driver);
    velmor::DeviceDetailData server;
    DeviceInfo info;
    info.key = u"KEY";
    // Versions are filed by id; each case uses distinct ids, so emplace drops none of them.
    for (const auto& v : c.versions) info.versions.emplace(v.id, v);
    if (c.info) server.devices.emplace(u"KEY", info);
    // given points into the server map rather than at the local info, so both upload calls below
    // see the same object.
    const DeviceInfo* given = c.info ? &server.devices.at(u"KEY") : nullptr;
    EXPECT_EQ(velmor::UploadVerdict(device.entry, given, server), c.upload) << c.what;
    // Without the info given, the upload verdict looks it up under the device key.
    EXPECT_EQ(velmor::UploadVerdict(device.entry, nullptr, server), c.upload) << c.what << " (looked up)";
    // The upgrade verdict takes no server data, so in the case without server data it receives
    // null.
    EXPECT_EQ(velmor::UpgradeVerdict(device.entry, given), c.upgrade) << c.what;
  }
}

TEST(DriverVerdictTest, InstalledDateThatDoesNotParseCountsAsNoDate) {
  Device device(0x0180200A, true);
  device.date = u"unknown";
  // Reassigning the string may move its buffer, so the driver's date pointer is taken again.
  device.driver.Date = device.date.data();
  DeviceInfo info;
  info.versions.emplace(1, Version(1, u"5.2", u"2001-01-01", 0));
  // Even a version dated 2001 counts as an upgrade when the installed date cannot be read, whether
  // the text does not parse or the pointer is null.
  EXPECT_EQ(velmor::UpgradeVerdict(device.entry, &info), 1);
  device.driver.Date = nullptr;  // a field the library could not read
  EXPECT_EQ(velmor::UpgradeVerdict(device.entry, &info), 1);
}

}  // namespace
