// The installed driver of a device record: which driver keys give one, and how
// the registry's date and version texts read.
#include <gtest/gtest.h>

#include <string>

#include "tests/devices/tessal_library.h"

namespace {

using namespace tessal_testing;
using testing_support::TempMachineRoot;

// Each case gives one device record and the driver it should read. A null version means the
// record's Driver must be null, and date is then not checked.
struct DriverCase {
  const char* name;
  std::string deviceBody;  // the device's elements
  const char* version;     // null: no driver expected
  const char* date;
};

// Builds a driver key holding the description, provider, date and version as texts; `extra` is
// appended inside the key after them.
std::string Key(const std::string& date, const std::string& version, const std::string& extra = "") {
  return "<DriverKey><Value name=\"DriverDesc\">Desc</Value><Value name=\"ProviderName\">Provider</Value>"
         "<Value name=\"DriverDate\">" + date + "</Value><Value name=\"DriverVersion\">" + version + "</Value>" +
         extra + "</DriverKey>";
}

// Every case with a driver starts from this manufacturer. The "no manufacturer" case shows that a
// valid key alone gives no driver.
const std::string kMfg = "<Mfg>Maker</Mfg>";

TEST(DeviceDriver, DateAndVersionTextsAndMissingValues) {
  const DriverCase cases[] = {
      {"zero-padded date", kMfg + Key("07-01-2008", "5.1.2600.5512"), "5.1.2600.5512", "2008-07-01"},
      {"date without padding", kMfg + Key("7-1-2001", "5.1.2600.0"), "5.1.2600.0", "2001-07-01"},
      {"a version part reads at most four digits", kMfg + Key("06-14-2006", "6.0.6000.16386"), "6.0.6000.1638",
       "2006-06-14"},
      {"a five-digit part ends the read", kMfg + Key("12-06-2019", "10.0.19041.1"), "10.0.1904.0", "2019-12-06"},
      {"leading zeros in a part", kMfg + Key("08-25-2009", "5.728.0825.2009"), "5.728.825.2009", "2009-08-25"},
      {"short version", kMfg + Key("01-01-2005", "1.2"), "1.2.0.0", "2005-01-01"},
      {"version that isn't one", kMfg + Key("01-01-2005", "beta"), "0.0.0.0", "2005-01-01"},
      {"leap day", kMfg + Key("02-29-2008", "1.0.0.0"), "1.0.0.0", "2008-02-29"},
      {"month 13", kMfg + Key("13-01-2008", "1.0.0.0"), nullptr, nullptr},
      {"no leap day in 2007", kMfg + Key("02-29-2007", "1.0.0.0"), nullptr, nullptr},
      {"day 0", kMfg + Key("07-00-2008", "1.0.0.0"), nullptr, nullptr},
      {"year before the calendar's range", kMfg + Key("07-01-1600", "1.0.0.0"), nullptr, nullptr},
      {"year-first date", kMfg + Key("2008-07-01", "1.0.0.0"), nullptr, nullptr},
      {"slashes", kMfg + Key("07/01/2008", "1.0.0.0"), nullptr, nullptr},
      {"empty date", kMfg + Key("", "1.0.0.0"), nullptr, nullptr},
      {"no manufacturer", Key("07-01-2008", "1.0.0.0"), nullptr, nullptr},
      {"manufacturer of 256 characters", "<Mfg>" + std::string(256, 'm') + "</Mfg>" + Key("07-01-2008", "1.0.0.0"),
       nullptr, nullptr},
      {"no driver key", kMfg, nullptr, nullptr},
      {"driver key without the date",
       kMfg + "<DriverKey><Value name=\"DriverDesc\">D</Value><Value name=\"ProviderName\">P</Value>"
              "<Value name=\"DriverVersion\">1.0.0.0</Value></DriverKey>",
       nullptr, nullptr},
      {"driver key without the description",
       kMfg + "<DriverKey><Value name=\"ProviderName\">P</Value><Value name=\"DriverDate\">07-01-2008</Value>"
              "<Value name=\"DriverVersion\">1.0.0.0</Value></DriverKey>",
       nullptr, nullptr},
      {"version stored as a number",
       kMfg + "<DriverKey><Value name=\"DriverDesc\">D</Value><Value name=\"ProviderName\">P</Value>"
              "<Value name=\"DriverDate\">07-01-2008</Value><Value name=\"DriverVersion\" type=\"REG_DWORD\">1</Value>"
              "</DriverKey>",
       nullptr, nullptr},
      {"provider of 256 characters",
       kMfg + "<DriverKey><Value name=\"DriverDesc\">D</Value><Value name=\"ProviderName\">" + std::string(256, 'p') +
           "</Value><Value name=\"DriverDate\">07-01-2008</Value><Value name=\"DriverVersion\">1.0.0.0</Value>"
           "</DriverKey>",
       nullptr, nullptr},
  };

  TempMachineRoot root;
  std::string body;
  // Each case becomes device ROOT\CASE\i in array order, and devices[i] is checked against
  // cases[i], so the test expects the list to keep database order.
  for (size_t i = 0; i < std::size(cases); ++i)
    body += "<Device id=\"ROOT\\CASE\\" + std::to_string(i) + "\">" + cases[i].deviceBody + "</Device>\n";
  WriteDatabase(root, body);
  TessalLibrary library;
  ASSERT_TRUE(library.loaded()) << library.error();
  DeviceList devices(library);
  ASSERT_EQ(devices.count(), std::size(cases));

  for (size_t i = 0; i < std::size(cases); ++i) {
    // All cases run in one test, so each failure is tagged with its case's name.
    SCOPED_TRACE(cases[i].name);
    const _DRV_DRIVER* driver = devices[i].Driver;
    if (!cases[i].version) {
      EXPECT_EQ(driver, nullptr);
      continue;
    }
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(Text(driver->Version), cases[i].version);
    EXPECT_EQ(Text(driver->Date), cases[i].date);
    // Every case that has a driver builds it from Key and kMfg, so provider and manufacturer are
    // the same for all of them.
    EXPECT_EQ(Text(driver->Provider), "Provider");
    EXPECT_EQ(Text(driver->Manufactory), "Maker");
  }
}

}  // namespace
