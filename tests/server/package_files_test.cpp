// Packages kept as source files: the server packs them into cabinets, packs
// again what changed, refuses folders it can't pack, and the sample
// repository's newer packages really install onto the sample machine.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <fstream>
#include <thread>

#include "platform/cabinet_reader.h"
#include "server/driver_database.h"
#include "server/driver_service.h"
#include "server/repository.h"
#include "tests/server/server_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_root.h"

namespace {

using namespace driver_server;
using namespace server_testing;
namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& archive) {
  std::vector<platform::CabinetEntry> entries;
  std::vector<std::string> names;
  if (!platform::ListCabinet(archive, entries)) return names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

constexpr char kPackage[] =
    "<driver><version>1.0</version><date>2009-01-02</date><hardware-id>PCI\\VEN_1</hardware-id></driver>";

TEST(PackageFilesTest, PacksSourceFilesAndPacksAgainWhatChanged) {
  TempFolder folder;
  folder.Write("repo/packages/a/driver.xml", kPackage);
  folder.Write("repo/packages/a/files/a.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
  folder.Write("repo/packages/a/files/a.sys", "driver");
  folder.Write("repo/packages/noinf/driver.xml", kPackage);
  folder.Write("repo/packages/noinf/files/a.sys", "driver");
  folder.Write("repo/packages/nested/driver.xml", kPackage);
  folder.Write("repo/packages/nested/files/a.inf", "x");
  folder.Write("repo/packages/nested/files/sub/a.sys", "x");
  // An archive made elsewhere wins over source files.
  folder.Write("repo/packages/both/driver.xml", kPackage);
  folder.Write("repo/packages/both/driver.zip", "made elsewhere");
  folder.Write("repo/packages/both/files/a.inf", "x");
  fs::path packs = folder.path() / "packs";
  fs::create_directories(packs);
  std::vector<std::string> log;
  DriverDatabase database(":memory:");
  RepositoryWatcher watcher(
      folder.path() / "repo", [&](const std::string& f) { return database.PackageId(f); },
      [&](const std::string& line) { log.push_back(line); }, packs);

  auto repository = watcher.Current();
  const DriverPackage* a = FindPackage(*repository, "a");
  ASSERT_TRUE(a && a->held);
  EXPECT_EQ(a->archivePath.parent_path(), packs);
  EXPECT_EQ(Names(a->archivePath), (std::vector<std::string>{"a.inf", "a.sys"}));
  EXPECT_EQ(a->size, static_cast<int64_t>(fs::file_size(a->archivePath)));
  EXPECT_FALSE(FindPackage(*repository, "noinf")->held);
  EXPECT_FALSE(FindPackage(*repository, "nested")->held);
  EXPECT_EQ(FindPackage(*repository, "both")->archivePath, folder.path() / "repo/packages/both/driver.zip");
  size_t refusals = 0;
  for (const std::string& line : log) refusals += line.find("its files are not packed") != std::string::npos;
  EXPECT_EQ(refusals, 2u);
  EXPECT_FALSE(fs::exists(folder.path() / "repo/packages/a/driver.zip"));  // nothing written into the repository

  // Reading again without a change packs nothing again.
  fs::path first = a->archivePath;
  folder.Write("repo/packages/b/driver.xml", kPackage);
  repository = watcher.Current();
  EXPECT_EQ(FindPackage(*repository, "a")->archivePath, first);

  // A changed source file is packed again; the previous archive goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  folder.Write("repo/packages/a/files/a2.dll", "more");
  repository = watcher.Current();
  a = FindPackage(*repository, "a");
  EXPECT_NE(a->archivePath, first);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(Names(a->archivePath), (std::vector<std::string>{"a.inf", "a.sys", "a2.dll"}));
}

// The installed driver of the sample machine's device with this first
// hardware ID: version and date as its driver key holds them.
std::pair<std::string, std::string> InstalledDriver(const fs::path& machine, const std::string& hardwareId) {
  pugi::xml_document document;
  document.load_file((machine / "devices/devices.xml").c_str());
  for (pugi::xml_node device : document.document_element().children("Device")) {
    if (hardwareId != device.child("HardwareID").child("String").text().as_string()) continue;
    pugi::xml_node key = device.child("DriverKey");
    return {key.find_child_by_attribute("Value", "name", "DriverVersion").text().as_string(),
            key.find_child_by_attribute("Value", "name", "DriverDate").text().as_string()};
  }
  return {};
}

// Each newer package of the sample repository, packed by the server,
// installs through the suite's installer onto a copy of the sample machine
// and gives its devices the package's version.
TEST(PackageFilesTest, SamplePackagesInstallOntoTheSampleMachine) {
  TempFolder folder;
  fs::path machine = folder.path() / "machine";
  fs::copy(fs::path(VANTRO_SOURCE_DIR) / "samples/machines/xp-desktop", machine, fs::copy_options::recursive);
  DriverService service(SampleRepository(), ":memory:", kProductCode, nullptr);

  struct Case {
    const char* package;
    int64_t id;  // ids in folder-name order on a fresh database
    std::vector<const char*> hardwareIds;
    const char* version;
    const char* date;
  };
  const Case cases[] = {
      {"nvidia-geforce-fx-182.50", 4, {"PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1"}, "6.14.11.8250", "3-12-2009"},
      {"realtek-ac97-6.305", 6, {"PCI\\VEN_8086&DEV_24C5&SUBSYS_80F31043&REV_02"}, "5.10.0.6305", "3-2-2010"},
      {"intel-chipset-9.1.1.1025",
       1,
       {"PCI\\VEN_8086&DEV_2560&SUBSYS_80A61043&REV_03", "PCI\\VEN_8086&DEV_2561&SUBSYS_00000000&REV_03",
        "PCI\\VEN_8086&DEV_24C0&SUBSYS_00000000&REV_02", "PCI\\VEN_8086&DEV_24C3&SUBSYS_80A61043&REV_02"},
       "9.1.1.1025",
       "7-27-2009"},
      {"sonix-pc-camera-5.8.36", 8, {"USB\\VID_0C45&PID_613C&REV_0100"}, "5.8.36.0", "11-20-2008"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    ArchiveLookup lookup = service.FindArchive(std::to_string(c.id));
    ASSERT_EQ(lookup.result, ArchiveLookup::kFound);
    ASSERT_NE(lookup.note.find(c.package), std::string::npos);
    for (const char* id : c.hardwareIds) EXPECT_NE(InstalledDriver(machine, id).first, c.version) << id;
    auto result = testing_support::RunCommand("VANTRO_ROOT=" + testing_support::ShellQuoted(machine) + " " +
                                              testing_support::ShellQuoted(fs::path(VANTRO_PROGRAM_DIR) /
                                                                           "vantro-driver-package") +
                                              " restore " + testing_support::ShellQuoted(lookup.path));
    EXPECT_EQ(result.status, 0) << result.output;
    for (const char* id : c.hardwareIds) {
      auto [version, date] = InstalledDriver(machine, id);
      EXPECT_EQ(version, c.version) << id;
      EXPECT_EQ(date, c.date) << id;
    }
  }
}

}  // namespace
