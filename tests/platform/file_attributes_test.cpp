/*
 * Checks how DOS-style attributes and timestamps map onto files under a temporary machine root.
 * Attribute bits are set and read back, and read-only is also checked against the write bits from
 * stat. DOS date and time words are converted to and from time_t under a pinned local zone, and
 * impossible words are refused. A LocalTimeZone must be alive around every conversion so that
 * results don't depend on the host's zone.
 */
#include "platform/file_attributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/temp_root.h"

namespace {

using platform::DosDateTime;
using testing_support::TempMachineRoot;

constexpr uint32_t R = platform::kFileAttributeReadOnly, H = platform::kFileAttributeHidden,
                   S = platform::kFileAttributeSystem, A = platform::kFileAttributeArchive;

// Local time is China's (UTC+8, no daylight saving) while a test runs, so that
// a conversion through UTC by mistake shows.
class LocalTimeZone {
 public:
  // Remembers whether TZ was set at all, because an unset TZ and an empty one select different
  // zones. tzset makes the C library reread it.
  explicit LocalTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Restores the old TZ or removes it, then calls tzset again so later tests see the host's zone.
  ~LocalTimeZone() {
    had_ ? setenv("TZ", previous_.c_str(), 1) : unsetenv("TZ");
    tzset();
  }

 private:
  std::string previous_;
  bool had_ = false;
};

// timegm reads the fields as UTC and ignores TZ. tm_year counts from 1900 and tm_mon from 0, so
// Utc(2007, 3, 9, ...) stores 107 and 2.
std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
  t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second;
  return timegm(&t);
}

TEST(FileAttributesTest, AttributesSurviveASetAndGet) {
  TempMachineRoot root;
  const auto file = root.path() / "driver.sys";
  root.WriteFile("driver.sys", "x");
  struct Case {
    uint32_t set;
    uint32_t expected;
  } cases[] = {
      {A, A}, {R | A, R | A}, {H, H}, {S | H | A, S | H | A}, {R | H | S, R | H | S},
      {0, platform::kFileAttributeNormal},
      {A | platform::kFileAttributeDirectory | 0x100, A},  // bits other than the four are not set
  };
  // All cases run in order on one file, so each set must also clear bits left by the case before
  // it. For example, the H case after R | A proves that read-only really goes away.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    ASSERT_TRUE(platform::SetFileAttributes(file, c.set));
    uint32_t got = 0;
    ASSERT_TRUE(platform::GetFileAttributes(file, got));
    EXPECT_EQ(got, c.expected);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Read-only is the write permission bits, and clearing it gives the owner write back.
    EXPECT_EQ((st.st_mode & 0222) == 0, (c.set & R) != 0);
  }
}

TEST(FileAttributesTest, FilesWithoutStoredBitsAreArchiveAndFoldersAreNot) {
  TempMachineRoot root;
  root.WriteFile("plain.txt", "x");
  uint32_t attributes = 0;
  ASSERT_TRUE(platform::GetFileAttributes(root.path() / "plain.txt", attributes));
  EXPECT_EQ(attributes, A);
  ASSERT_TRUE(platform::GetFileAttributes(root.path(), attributes));
  EXPECT_EQ(attributes, platform::kFileAttributeDirectory);
  EXPECT_FALSE(platform::GetFileAttributes(root.path() / "missing", attributes));
}

TEST(FileAttributesTest, DosDateTimeIsLocalTime) {
  // In POSIX TZ notation the sign is inverted: CST-8 is eight hours ahead of UTC.
  LocalTimeZone china("CST-8");
  struct Case {
    std::time_t time;
    DosDateTime dos;
  } cases[] = {
      // 1980-01-01 00:00:00 local is 1979-12-31 16:00 UTC.
      {Utc(1979, 12, 31, 16, 0, 0), platform::kDosEpoch},
      // 2026-12-12 08:30:15 local: the odd second rounds down.
      {Utc(2026, 12, 12, 0, 30, 15), {(46 << 9) | (12 << 5) | 12, (8 << 11) | (30 << 5) | 7}},
      // Before 1980 there is no DOS date: the earliest is used.
      {Utc(1975, 6, 1, 0, 0, 0), platform::kDosEpoch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(platform::DosDateTimeFromTime(c.time), c.dos);
  }
  // Seconds are stored in two-second steps. Here 15 was stored as 7, which reads back as 14, one
  // second before the input.
  std::time_t back = 0;
  ASSERT_TRUE(platform::TimeFromDosDateTime(cases[1].dos, back));
  EXPECT_EQ(back, cases[1].time - 1);
}

TEST(FileAttributesTest, ImpossibleDosDatesAreRefused) {
  // The date word packs year-since-1980 << 9 | month << 5 | day, and the time word packs hour <<
  // 11 | minute << 5 | seconds/2. So a time word of 30 means 60 seconds.
  const DosDateTime bad[] = {
      {(20 << 9) | (0 << 5) | 1, 0},   // month 0
      {(20 << 9) | (13 << 5) | 1, 0},  // month 13
      {(20 << 9) | (1 << 5) | 0, 0},   // day 0
      {platform::kDosEpoch.date, 24 << 11},  // hour 24
      {platform::kDosEpoch.date, 60 << 5},   // minute 60
      {platform::kDosEpoch.date, 30},        // second 60
  };
  for (DosDateTime dos : bad) {
    // Putting the date in the high 16 bits and the time in the low 16 gives one number that names
    // the failing case.
    SCOPED_TRACE(dos.date * 65536 + dos.time);
    std::time_t time = 0;
    EXPECT_FALSE(platform::TimeFromDosDateTime(dos, time));
  }
}

TEST(FileAttributesTest, LastWriteTimeRoundTripsThroughAFile) {
  LocalTimeZone china("CST-8");
  TempMachineRoot root;
  root.WriteFile("a.inf", "x");
  const auto file = root.path() / "a.inf";
  const DosDateTime when{(27 << 9) | (3 << 5) | 9, (23 << 11) | (59 << 5) | 29};  // 2007-03-09 23:59:58
  ASSERT_TRUE(platform::SetFileLastWriteDosTime(file, when));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // 23:59:58 in UTC+8 is 15:59:58 UTC on the same day, so the mtime shows that the DOS time was
  // taken as local time.
  EXPECT_EQ(st.st_mtim.tv_sec, Utc(2007, 3, 9, 15, 59, 58));
  DosDateTime got;
  ASSERT_TRUE(platform::GetFileLastWriteDosTime(file, got));
  EXPECT_EQ(got, when);
  // A zero date word has month 0 and day 0, so it is refused rather than written.
  EXPECT_FALSE(platform::SetFileLastWriteDosTime(file, {0, 0}));
}

}  // namespace
