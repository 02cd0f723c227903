// Reading the repository folder, reading it again after an operator's edit,
// and the stable package ids.
#include <gtest/gtest.h>

#include <thread>

#include "server/driver_database.h"
#include "server/repository.h"
#include "tests/server/server_fixture.h"

namespace {

using namespace driver_server;
using namespace server_testing;
namespace fs = std::filesystem;

// Builds driver.xml text with the given version, a fixed date and one hardware ID; extra goes just
// before the closing tag, so callers can add category, size or archive elements.
std::string Package(const std::string& version, const std::string& extra = "") {
  return "<driver><version>" + version + "</version><date>2009-01-02</date>" +
         "<hardware-id>PCI\\VEN_1</hardware-id>" + extra + "</driver>";
}

TEST(RepositoryTest, ReadsTheSampleRepository) {
  DriverDatabase database(":memory:");
  // Ids come from the database's PackageId for whatever string the loader passes, not from the
  // order packages are read.
  Repository repository = LoadRepository(SampleRepository(), [&](const std::string& f) { return database.PackageId(f); });
  EXPECT_TRUE(repository.warnings.empty());
  EXPECT_EQ(repository.packages.size(), 8u);
  EXPECT_EQ(repository.CategoryForClass("display"), 1);
  EXPECT_EQ(repository.CategoryForClass("Image"), 9);
  EXPECT_EQ(repository.CategoryForClass("NoSuchClass"), 99);  // the fallback
  // A set drops duplicates, so its size equalling the package count means no two packages share an
  // id.
  std::set<int64_t> ids;
  for (const DriverPackage& package : repository.packages) ids.insert(package.id);
  EXPECT_EQ(ids.size(), repository.packages.size());
}

// The ID index finds exactly the packages a test of every package finds.
TEST(RepositoryTest, IndexedMatchingAgreesWithTestingEveryPackage) {
  DriverDatabase database(":memory:");
  Repository repository = LoadRepository(SampleRepository(), [&](const std::string& f) { return database.PackageId(f); });
  // Pairs of hardware ID and compatible ID, including a lowercase ID, IDs cut short or ending in
  // '&', lone separators and empty strings; the index must treat each of these exactly as the full
  // scan does.
  std::vector<std::pair<std::string, std::string>> ids = {
      {"pci\\ven_10de&dev_0322&subsys_00000000&rev_a1", ""},
      {"PCI\\VEN_8086&DEV_24C6&SUBSYS_18261043&REV_02", "PCI\\VEN_8086&DEV_24C5&REV_02"},
      {"PCI\\VEN_8086&DEV_24C5&", ""},
      {"PCI\\VEN_8086", "PCI\\VEN_8086&DEV_2560"},
      {"&", "&&"},
      {"", ""},
  };
  // Every device of the sample machine is checked as well, each with no compatible ID.
  for (const SampleDevice& device : XpDesktop().devices) ids.emplace_back(device.hardwareId, "");
  for (const auto& [hardwareId, compatibleId] : ids) {
    // Expected holds pointers in repository order, so MatchingPackages must return the same
    // packages in the same order.
    std::vector<const DriverPackage*> expected;
    for (const DriverPackage& package : repository.packages)
      if (PackageMatchesDevice(package, hardwareId, compatibleId)) expected.push_back(&package);
    EXPECT_EQ(repository.MatchingPackages(hardwareId, compatibleId), expected) << hardwareId << " / " << compatibleId;
  }
}

TEST(RepositoryTest, LeavesOutBrokenPackagesAndUnknownCategories) {
  TempFolder folder;
  // Only category 3 exists, so the stray package's category 42 is unknown.
  folder.Write("repo/categories.xml", "<categories><category id='3' name='Net'/></categories>");
  folder.Write("repo/packages/good/driver.xml", Package("1.0"));
  // The driver element is never closed, so this metadata cannot be parsed.
  folder.Write("repo/packages/broken/driver.xml", "<driver><version>1.0</version>");
  // A folder with no driver.xml at all.
  folder.Write("repo/packages/empty/readme.txt", "no metadata here");
  folder.Write("repo/packages/stray/driver.xml", Package("2.0", "<category>42</category>"));
  DriverDatabase database(":memory:");
  Repository repository =
      LoadRepository(folder.path() / "repo", [&](const std::string& f) { return database.PackageId(f); });
  // Only good and stray are kept: the broken and empty folders are dropped.
  ASSERT_EQ(repository.packages.size(), 2u);
  EXPECT_TRUE(FindPackage(repository, "good"));
  ASSERT_TRUE(FindPackage(repository, "stray"));
  // An unknown category becomes 0 instead of dropping the package.
  EXPECT_EQ(FindPackage(repository, "stray")->category, 0);
  // One warning per fault above: the broken metadata, the folder without metadata and the unknown
  // category.
  EXPECT_EQ(repository.warnings.size(), 3u);
  // This table names no fallback, so the fallback is 0 and any class maps to 0.
  EXPECT_EQ(repository.fallbackCategory, 0);
  EXPECT_EQ(repository.CategoryForClass("Anything"), 0);
}

TEST(RepositoryTest, MissingFolderOrBrokenCategoryTableIsAnError) {
  TempFolder folder;
  // Every id is 1; ids play no part in these errors.
  auto ids = [](const std::string&) { return int64_t{1}; };
  EXPECT_THROW(LoadRepository(folder.path() / "none", ids), RepositoryError);
  // Unclosed XML, a category id of 0 and id 2 given twice; each table must make loading throw.
  for (const char* table : {"<categories><category id='1'", "<categories><category id='0'/></categories>",
                            "<categories><category id='2'/><category id='2'/></categories>"}) {
    // Each write replaces the previous table in the same folder.
    folder.Write("repo/categories.xml", table);
    EXPECT_THROW(LoadRepository(folder.path() / "repo", ids), RepositoryError) << table;
  }
}

TEST(RepositoryTest, AnArchiveBesideTheMetadataMarksThePackageHeld) {
  TempFolder folder;
  folder.Write("repo/packages/a/driver.xml", Package("1.0"));
  // A 1234-byte archive beside metadata that names no size.
  folder.Write("repo/packages/a/driver.zip", std::string(1234, 'x'));
  // Metadata claims size 99 and names b.cab as the archive; b.cab really holds 3 bytes.
  folder.Write("repo/packages/b/driver.xml", Package("1.0", "<size>99</size><archive>b.cab</archive>"));
  folder.Write("repo/packages/b/b.cab", "cab");
  folder.Write("repo/packages/c/driver.xml", Package("1.0"));
  Repository repository = LoadRepository(folder.path() / "repo", [](const std::string&) { return int64_t{1}; });
  ASSERT_EQ(repository.packages.size(), 3u);
  EXPECT_TRUE(FindPackage(repository, "a")->held);
  EXPECT_EQ(FindPackage(repository, "a")->size, 1234);  // the archive's size when the metadata names none
  EXPECT_TRUE(FindPackage(repository, "b")->held);
  EXPECT_EQ(FindPackage(repository, "b")->size, 3);  // the archive served, whatever the metadata says
  EXPECT_FALSE(FindPackage(repository, "c")->held);
  EXPECT_EQ(FindPackage(repository, "c")->size, 0);
}

TEST(RepositoryTest, EditsTakeEffectAndABrokenEditKeepsThePreviousSnapshot) {
  TempFolder folder;
  folder.Write("repo/categories.xml", "<categories><category id='1' name='A'/></categories>");
  folder.Write("repo/packages/p/driver.xml", Package("1.0"));
  DriverDatabase database(":memory:");
  std::vector<std::string> log;
  RepositoryWatcher watcher(
      folder.path() / "repo", [&](const std::string& f) { return database.PackageId(f); },
      [&](const std::string& line) { log.push_back(line); });
  auto first = watcher.Current();
  EXPECT_EQ(first->packages.at(0).version, "1.0");
  // Current reads again only after a change, so an unchanged folder returns the very same snapshot
  // pointer.
  EXPECT_EQ(watcher.Current(), first);  // nothing changed: the same snapshot

  folder.Write("repo/packages/p/driver.xml", Package("1.0.1"));
  folder.Write("repo/packages/q/driver.xml", Package("7.0"));
  auto second = watcher.Current();
  ASSERT_EQ(second->packages.size(), 2u);
  EXPECT_EQ(FindPackage(*second, "p")->version, "1.0.1");
  // The id is kept across the edit because PackageId returns the same id for the same package.
  EXPECT_EQ(FindPackage(*second, "p")->id, FindPackage(*first, "p")->id);
  EXPECT_EQ(first->packages.at(0).version, "1.0");  // a snapshot in use never changes

  // An unclosed category table makes the next read fail.
  folder.Write("repo/categories.xml", "<categories><category id='1'");
  auto third = watcher.Current();
  // The failed read leaves the second snapshot current and logs that it is kept.
  EXPECT_EQ(third, second);
  EXPECT_NE(log.back().find("keeping the previous"), std::string::npos) << log.back();
}

TEST(RepositoryTest, PackageIdsSurviveRestarts) {
  TempFolder folder;
  const std::string path = (folder.path() / "server.db").string();
  int64_t a = 0, b = 0;
  {
    DriverDatabase database(path);
    a = database.PackageId("a");
    b = database.PackageId("b");
    EXPECT_NE(a, b);
    // Asking again for a known name returns its existing id, not a new one.
    EXPECT_EQ(database.PackageId("a"), a);
  }
  // The database file is opened afresh, so these ids must come from what was stored on disk.
  DriverDatabase reopened(path);
  EXPECT_EQ(reopened.PackageId("b"), b);
  EXPECT_EQ(reopened.PackageId("a"), a);
  // A name never seen before gets an id greater than any given so far.
  EXPECT_GT(reopened.PackageId("c"), b);
}

}  // namespace
