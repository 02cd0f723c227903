/*
 * Checks how CUpdateConfig reads the client's local XML configuration, falls back to defaults or
 * skips odd values, writes it back, and where it places its folders. Each test makes a
 * TempMachineRoot, writes a file through WriteLocalConfig, then builds a CUpdateConfig and calls
 * LoadLocalConfig, which returns 1 on success and 0 on failure. Saves follow a load, and round
 * trips load the saved file into a second object to compare it with the first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/folders.h"
#include "platform/text.h"
#include "tests/updater/updater_fixture.h"
#include "updater/config_values.h"
#include "updater/update_config.h"

namespace {

using halcor::CUpdateConfig;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;
using namespace updater_testing;

// Converts UTF-16 fields to UTF-8 so comparisons and failure messages show readable text.
std::string U8(const std::u16string& s) { return platform::Utf16ToUtf8(s); }

TEST(LocalConfigTest, ReadingTable) {
  struct Case {
    const char* name;
    std::string file;
    // What the reading gives.
    int infoUser;
    int timeSpan;
    const char16_t* lastInfoTime;
    const char* products;  // "id=version/enable;..." in map order
  } cases[] = {
      {"root with another name", LocalConfig("<common/>", "<item id=\"p\"/>", "CONFIG"), 1, 30,
       u"2000-01-01  00:00:00", "p=1.00/1;"},
      {"date-time with short fields", LocalConfig("<common lastinfotime=\"2009-6-1 8:5:0\"/>"), 1, 30,
       u"2009-06-01  08:05:00", ""},
      {"date-time abc", LocalConfig("<common lastinfotime=\"abc\"/>"), 1, 30, u"2000-01-01  00:00:00", ""},
      {"date-time empty", LocalConfig("<common lastinfotime=\"\"/>"), 1, 30, u"2000-01-01  00:00:00", ""},
      {"date-time month 13", LocalConfig("<common lastinfotime=\"2009-13-1 0:0:0\"/>"), 1, 30,
       u"2000-01-01  00:00:00", ""},
      {"timespan x", LocalConfig("<common timespan=\"x\"/>"), 1, 0, u"2000-01-01  00:00:00", ""},
      {"timespan absent", LocalConfig("<common/>"), 1, 30, u"2000-01-01  00:00:00", ""},
      {"no common at all", LocalConfig(""), 1, 30, u"2000-01-01  00:00:00", ""},
      {"infouser TRUE", LocalConfig("<common infouser=\"TRUE\"/>"), 1, 30, u"2000-01-01  00:00:00", ""},
      {"infouser 1", LocalConfig("<common infouser=\"1\"/>"), 1, 30, u"2000-01-01  00:00:00", ""},
      {"infouser yes", LocalConfig("<common infouser=\"yes\"/>"), 0, 30, u"2000-01-01  00:00:00", ""},
      {"infouser absent", LocalConfig("<common timespan=\"7\"/>"), 1, 7, u"2000-01-01  00:00:00", ""},
      {"duplicate ids: the first wins",
       LocalConfig("<common/>", "<item id=\"a\" version=\"1.0\"/><item id=\"a\" version=\"2.0\" enable=\"0\"/>"), 1,
       30, u"2000-01-01  00:00:00", "a=1.0/1;"},
      {"code unit order, empty and missing ids skipped, defaults",
       LocalConfig("<common/>", "<item id=\"a\" enable=\"no\"/><item id=\"\"/><item/><item id=\"B\" version=\"3\"/>"),
       1, 30, u"2000-01-01  00:00:00", "B=3/1;a=1.00/0;"},
      {"items of every product list",
       LocalConfig("<productlist><item id=\"y\"/></productlist>", "<item id=\"x\"/>"), 1, 30,
       u"2000-01-01  00:00:00", "x=1.00/1;y=1.00/1;"},
  };
  // The cases change only the common part, the product list and the root name, so the base fields
  // are checked against the same values every time. The table shows the fallbacks: infouser keeps
  // 1 for "1", "TRUE" or no attribute and gives 0 for "yes"; a missing timespan gives 30, an
  // unreadable one 0; a bad or empty date gives 2000-01-01.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineRoot root;
    WriteLocalConfig(root, c.file);
    CUpdateConfig config;
    ASSERT_EQ(config.LoadLocalConfig(), 1);
    EXPECT_EQ(U8(config.code), "c1");
    EXPECT_EQ(U8(config.oem), "oem1");
    EXPECT_EQ(U8(config.title), "Title");
    EXPECT_EQ(U8(config.url), "http://127.0.0.1/u/");
    EXPECT_EQ(U8(config.lastMessageId), "7");
    EXPECT_EQ(config.infoUser, c.infoUser);
    EXPECT_EQ(config.timeSpan, c.timeSpan);
    // Compared through FormatDateTime, which pads every field and puts two spaces between date and
    // time, so "2009-6-1 8:5:0" reads back as "2009-06-01  08:05:00".
    EXPECT_EQ(halcor::FormatDateTime(config.lastInfoTime), c.lastInfoTime);
    std::string products;
    // Products are walked in map order by id, which is UTF-16 code unit order: "B" (0x42) comes
    // before "a" (0x61). An item without a version gets "1.00" and one without enable gets 1.
    for (const auto& [id, p] : config.products)
      products += U8(p.id) + "=" + U8(p.version) + "/" + std::to_string(p.enable) + ";";
    EXPECT_EQ(products, c.products);
  }
}

// Whatever was read, the saved file has one fixed layout: the root becomes MERIDOX, the unknown
// extra element and the other attribute are dropped, infouser "yes" and timespan "x" are saved as
// 0, the date is padded, the second item with id "a" and the item with an empty id are left out,
// and B gets version 1.00.
TEST(LocalConfigTest, SaveWritesTheTemplateInOrder) {
  TempMachineRoot root;
  WriteLocalConfig(root, LocalConfig("<common infouser=\"yes\" lastinfotime=\"2009-6-1 8:5:0\" timespan=\"x\"/>"
                                     "<extra keep=\"no\"/>",
                                     "<item id=\"a\" version=\"1.0\" other=\"z\"/><item id=\"a\" version=\"2.0\"/>"
                                     "<item id=\"B\" enable=\"0\"/><item id=\"\" version=\"9\"/>",
                                     "OLDROOT"));
  CUpdateConfig config;
  ASSERT_EQ(config.LoadLocalConfig(), 1);
  ASSERT_EQ(config.SaveLocalConfig(), 1);
  EXPECT_EQ(ReadFile(LocalConfigPath(root)),
            "<?xml version=\"1.0\"?><MERIDOX>"
            "<base code=\"c1\" oem=\"oem1\" title=\"Title\" url=\"http://127.0.0.1/u/\"/>"
            "<common infouser=\"0\" lastinfotime=\"2009-06-01  08:05:00\" timespan=\"0\"/>"
            "<message lastmsgid=\"7\"/>"
            "<productlist><item id=\"B\" version=\"1.00\" enable=\"0\"/><item id=\"a\" version=\"1.0\" enable=\"1\"/>"
            "</productlist></MERIDOX>");
  // What was saved reads back the same.
  CUpdateConfig again;
  ASSERT_EQ(again.LoadLocalConfig(), 1);
  // Reloading the saved text gives the same time value and the same two products, so the
  // normalised form is stable.
  EXPECT_EQ(again.lastInfoTime, config.lastInfoTime);
  EXPECT_EQ(again.products.size(), 2u);
}

// Spaces around values are kept and entities are decoded on load (&quot; gives ", &lt; gives <);
// the save must escape them again, or the second load would not see the same title, oem and url.
TEST(LocalConfigTest, TextIsKeptAsWrittenAndEscapedOnSave) {
  TempMachineRoot root;
  WriteLocalConfig(root,
                   "<?xml version=\"1.0\"?><MERIDOX><base code=\" c1 \" oem=\"o&amp;1\" title=\"标题 &quot;x&quot; &lt;\" "
                   "url=\"http://h/?a=1&amp;b=2\"/></MERIDOX>");
  CUpdateConfig config;
  ASSERT_EQ(config.LoadLocalConfig(), 1);
  EXPECT_EQ(U8(config.code), " c1 ");
  EXPECT_EQ(U8(config.title), "标题 \"x\" <");
  ASSERT_EQ(config.SaveLocalConfig(), 1);
  CUpdateConfig again;
  ASSERT_EQ(again.LoadLocalConfig(), 1);
  EXPECT_EQ(again.title, config.title);
  EXPECT_EQ(again.oem, u"o&1");
  EXPECT_EQ(again.url, u"http://h/?a=1&b=2");
}

// A UTF-8 file with a byte-order mark loads, and a declared GB2312 file is read through code page
// 936. The same GBK bytes without a declaration are taken as UTF-8 and fail, and so does an
// unknown encoding; a title is compared only when the load succeeds.
TEST(LocalConfigTest, EncodingsOfFilesWrittenByOthers) {
  const std::string title = "驱动管家";
  struct Case {
    const char* name;
    std::string bytes;
    bool loads;
  } cases[] = {
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF<MERIDOX><base code=\"c\" oem=\"o\" url=\"u\" title=\"" + title + "\"/></MERIDOX>", true},
      {"GB2312 as declared",
       "<?xml version=\"1.0\" encoding=\"GB2312\"?><MERIDOX><base code=\"c\" oem=\"o\" url=\"u\" title=\"" +
           platform::Utf16ToCodePage(platform::Utf8ToUtf16(title), 936) + "\"/></MERIDOX>",
       true},
      {"GBK bytes without a declaration are not UTF-8",
       "<MERIDOX><base code=\"c\" oem=\"o\" url=\"u\" title=\"" +
           platform::Utf16ToCodePage(platform::Utf8ToUtf16(title), 936) + "\"/></MERIDOX>",
       false},
      {"an encoding we can't read", "<?xml version=\"1.0\" encoding=\"x-unknown\"?><MERIDOX/>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineRoot root;
    WriteLocalConfig(root, c.bytes);
    CUpdateConfig config;
    EXPECT_EQ(config.LoadLocalConfig(), c.loads ? 1 : 0);
    if (c.loads) {
      EXPECT_EQ(U8(config.title), title);
    }
  }
  // UTF-16 with a byte-order mark, as other writers save it.
  TempMachineRoot root;
  std::u16string wide = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><MERIDOX><base code=\"c\" oem=\"o\" url=\"u\" title=\"" +
                        platform::Utf8ToUtf16(title) + u"\"/></MERIDOX>";
  // The UTF-16 text is written as its raw two-byte units in the machine's byte order, led by
  // U+FEFF so the reader can tell the order.
  WriteLocalConfig(root, std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
  CUpdateConfig config;
  ASSERT_EQ(config.LoadLocalConfig(), 1);
  EXPECT_EQ(U8(config.title), title);
}

// A load fails on a missing, empty, cut-short or non-XML file, and on a base without code, oem or
// url, or with an empty url.
TEST(LocalConfigTest, UnusableFilesFailTheLoad) {
  struct Case {
    const char* name;
    const char* file;  // null: no file
  } cases[] = {
      {"missing", nullptr},
      {"not XML", "not xml at all"},
      {"cut short", "<MERIDOX><base code=\"c\" oem=\"o\" url=\"u\"/>"},
      {"empty", ""},
      {"no code", "<MERIDOX><base oem=\"o\" url=\"u\"/></MERIDOX>"},
      {"no oem", "<MERIDOX><base code=\"c\" url=\"u\"/></MERIDOX>"},
      {"no url", "<MERIDOX><base code=\"c\" oem=\"o\" title=\"t\"/></MERIDOX>"},
      {"empty url", "<MERIDOX><base code=\"c\" oem=\"o\" url=\"\"/></MERIDOX>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineRoot root;
    // A null file means nothing is written, which tests a missing file.
    if (c.file) WriteLocalConfig(root, c.file);
    CUpdateConfig config;
    EXPECT_EQ(config.LoadLocalConfig(), 0);
  }
  // Without a title the load still succeeds.
  TempMachineRoot root;
  WriteLocalConfig(root, "<MERIDOX><base code=\"c\" oem=\"o\" url=\"u\"/></MERIDOX>");
  CUpdateConfig config;
  EXPECT_EQ(config.LoadLocalConfig(), 1);
  EXPECT_TRUE(config.Title().empty());
}

TEST(LocalConfigTest, FailedSaveKeepsTheFormerFile) {
  TempMachineRoot root;
  const std::string original = LocalConfig("<common/>", "<item id=\"a\"/>");
  WriteLocalConfig(root, original);
  CUpdateConfig config;
  ASSERT_EQ(config.LoadLocalConfig(), 1);
  config.title = u"changed";
  // The client folder can't take new files: the save fails and the file stays whole.
  auto folder = root.path() / kClientFolder;
  // Only read and execute stay on the folder, so the existing file can still be read but no new
  // file can be made beside it.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  bool writable = static_cast<bool>(std::ofstream(folder / "probe"));  // an administrator ignores permissions
  // The first check runs only where the probe file could not be made.
  if (!writable) {
    EXPECT_EQ(config.SaveLocalConfig(), 0);
    EXPECT_EQ(ReadFile(LocalConfigPath(root)), original);
  }
  // Full permissions come back before the second half and so the temporary root can be removed.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  // A folder in the file's place can't be replaced either.
  std::filesystem::remove(LocalConfigPath(root));
  // With a directory where the file should be, the save returns 0 and leaves the directory in
  // place.
  std::filesystem::create_directory(LocalConfigPath(root));
  EXPECT_EQ(config.SaveLocalConfig(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(LocalConfigPath(root)));
}

TEST(LocalConfigTest, ClientFolderIsMadeBelowTheSharedDocuments) {
  TempMachineRoot root;
  CUpdateConfig config;
  // Building a CUpdateConfig is enough to make the client folder below the root's Documents
  // folder; it also sets updateFolder and starts with kResultNotStarted.
  EXPECT_EQ(config.clientFolder, root.path() / "Documents" / "vantroclient");
  EXPECT_TRUE(std::filesystem::is_directory(config.clientFolder));
  EXPECT_EQ(config.updateFolder, config.clientFolder / "update");
  EXPECT_EQ(config.resultCode, halcor::kResultNotStarted);

  // A machine without a usable root has no shared documents: the program's folder serves.
  root.WriteFile("not-a-folder", "x");
  // Pointing VANTRO_ROOT at a plain file leaves no usable shared documents; the last argument 1
  // overwrites the value, and the later call puts this root's path back for the tests that follow.
  setenv("VANTRO_ROOT", (root.path() / "not-a-folder").c_str(), 1);
  CUpdateConfig withoutDocuments;
  EXPECT_EQ(withoutDocuments.clientFolder, platform::ExecutableFolder());
  setenv("VANTRO_ROOT", root.path().c_str(), 1);
}

}  // namespace
