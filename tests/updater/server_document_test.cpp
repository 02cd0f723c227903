/*
 * Checks how CUpdateConfig::ReadServerDocument turns the server's XML document into a message and
 * a list of offered updates after LoadLocalConfig has read the local file. ServerDocument and
 * Update assemble a HALCOR document from pieces, and Load writes the version registry, the local
 * configuration and the server document into a TempMachineRoot, then loads and reads, keeping the
 * result in Loaded::read. The tests check message fields, update defaults, the rules that drop
 * updates by system bit, installed version and enable, and the result code on failure.
 */
#include <gtest/gtest.h>

#include "platform/text.h"
#include "platform/version.h"
#include "tests/updater/updater_fixture.h"
#include "updater/os_bit.h"
#include "updater/update_config.h"

namespace {

using halcor::CUpdateConfig;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;
using namespace updater_testing;

std::string U8(const std::u16string& s) { return platform::Utf16ToUtf8(s); }

// The default base carries code c1 and oem oem1, the values the local configuration tests expect
// from LocalConfig, so the document matches unless a test passes another base.
std::string ServerDocument(std::string_view updates, std::string_view msg = "<msg id=\"m1\">http://h/m.html</msg>",
                           std::string_view base = "<base code=\"c1\" oem=\"oem1\" infospan=\"30\"/>") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><HALCOR>" + std::string(base) + std::string(msg) +
         "<updatelist>" + std::string(updates) + "</updatelist></HALCOR>";
}

// One update element with the attributes given and the usual children.
std::string Update(std::string_view attributes, std::string_view children = "<url>http://h/setup.exe</url>") {
  return "<update " + std::string(attributes) + ">" + std::string(children) + "</update>";
}

// The root is kept with the config so the temporary machine outlives it; read stays -1 when an
// ASSERT in Load returns early before ReadServerDocument runs.
struct Loaded {
  TempMachineRoot root;
  std::unique_ptr<CUpdateConfig> config;
  int read = -1;
};

// A machine with the local configuration and server document given, on the system version given.
void Load(Loaded& l, const std::string& server, const std::string& local = LocalConfig("<common timespan=\"30\"/>"),
          std::string_view version = "5.1") {
  l.root.WriteRegistry(VersionRegistry(version));
  WriteLocalConfig(l.root, local);
  WriteServerDocument(l.root, server);
  // The config is built only after the registry is written, because the constructor already sets
  // osBit from the system version.
  l.config = std::make_unique<CUpdateConfig>();
  ASSERT_EQ(l.config->LoadLocalConfig(), 1);
  l.read = l.config->ReadServerDocument();
}

// A msg with no type or type "URL" is a page; "text" or an empty type is text, with tags dropped
// and CDATA kept as written. Without a msg element the id and text are empty and isPage is 1.
TEST(ServerDocumentTest, MessageFields) {
  struct Case {
    const char* msg;
    const char* id;
    int isPage;
    const char* text;
  } cases[] = {
      {"<msg id=\"m1\">http://h/m.html</msg>", "m1", 1, "http://h/m.html"},
      {"<msg id=\"m2\" type=\"URL\">http://h/m.html</msg>", "m2", 1, "http://h/m.html"},
      {"<msg id=\"m3\" type=\"text\">Hello <b>big</b> world</msg>", "m3", 0, "Hello big world"},
      {"<msg id=\"m4\" type=\"\"><![CDATA[a < b]]></msg>", "m4", 0, "a < b"},
      {"", "", 1, ""},
      {"<msg id=\"m5\"/>", "m5", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    Loaded l;
    Load(l, ServerDocument("", c.msg));
    EXPECT_EQ(l.read, 1);
    EXPECT_EQ(U8(l.config->messageId), c.id);
    EXPECT_EQ(l.config->messageIsPage, c.isPage);
    EXPECT_EQ(U8(l.config->messageText), c.text);
  }
}

// Of eight updates only three are kept: those without an id, with an empty id, without a version,
// without a url or with an empty url are dropped. The flags case shows reboot "TRUE" and force "1"
// giving 1 and wait "no" giving 0, and info type "TeXt" is treated as text, so the check ignores
// case.
TEST(ServerDocumentTest, UpdateItemsDefaultsAndSkipRules) {
  Loaded l;
  Load(l, ServerDocument(
              Update("id=\"plain\" version=\"1.0\"") +
              Update("id=\"flags\" version=\"2\" reboot=\"TRUE\" force=\"1\" wait=\"no\" os=\"0\"",
                     "<info type=\"html\">http://h/info.html</info><url>http://h/f.exe</url>"
                     "<hash>0123456789abcdef0123456789abcdef</hash>") +
              Update("id=\"text\" version=\"3\"", "<info type=\"TeXt\">Install now?</info><url>u3</url>") +
              Update("version=\"1\"") + Update("id=\"\" version=\"1\"") + Update("id=\"noversion\"") +
              Update("id=\"nourl\" version=\"1\"", "<info>x</info>") +
              Update("id=\"emptyurl\" version=\"1\"", "<url></url>")));
  EXPECT_EQ(l.read, 1);
  // ASSERT stops the test before indexing past a shorter list.
  ASSERT_EQ(l.config->updates.size(), 3u);
  const auto& plain = l.config->updates[0];
  EXPECT_EQ(U8(plain.id), "plain");
  EXPECT_EQ(U8(plain.version), "1.0");
  EXPECT_EQ(plain.reboot, 0);
  EXPECT_EQ(plain.force, 0);
  EXPECT_EQ(plain.wait, 1);
  EXPECT_EQ(plain.os, 0);
  EXPECT_EQ(plain.infoIsPage, 0);  // no info: plain text, empty
  EXPECT_TRUE(plain.info.empty());
  EXPECT_EQ(U8(plain.url), "http://h/setup.exe");
  EXPECT_TRUE(plain.hash.empty());
  EXPECT_EQ(plain.needDownload, 1);
  EXPECT_EQ(plain.ready, 0);
  const auto& flags = l.config->updates[1];
  EXPECT_EQ(flags.reboot, 1);
  EXPECT_EQ(flags.force, 1);
  EXPECT_EQ(flags.wait, 0);
  EXPECT_EQ(flags.infoIsPage, 1);
  EXPECT_EQ(U8(flags.info), "http://h/info.html");
  EXPECT_EQ(U8(flags.hash), "0123456789abcdef0123456789abcdef");
  const auto& text = l.config->updates[2];
  EXPECT_EQ(text.infoIsPage, 0);
  EXPECT_EQ(U8(text.info), "Install now?");
}

TEST(ServerDocumentTest, OsBitsOfTheRunningSystem) {
  struct Case {
    const char* version;
    int bit;
  } cases[] = {{"5.0", 1}, {"5.1", 2}, {"5.2", 2}, {"6.0", 4}, {"6.1", 8}, {"6.3", 8},
               {"4.0", 2}, {"7.0", 2}, {"7.1", 8}, {"10.0", 2}, {"5.3", 2}};
  for (const auto& c : cases) {
    TempMachineRoot root;
    root.WriteRegistry(VersionRegistry(c.version));
    // The table gives 5.0 bit 1, 6.0 bit 4, and 6.1, 6.3 and 7.1 bit 8; every other version, 7.0
    // and 10.0 included, falls to 2.
    EXPECT_EQ(CUpdateConfig().osBit, c.bit) << c.version;
  }
  // A failed version query and a platform other than NT.
  TempMachineRoot root;
  // The FailVersionQuery value makes the version query fail, which also gives 2.
  root.WriteRegistry("[HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn]\r\n\"FailVersionQuery\"=dword:00000001\r\n");
  EXPECT_EQ(CUpdateConfig().osBit, 2);
  EXPECT_EQ(halcor::OsBitOf(platform::OsVersion{4, 10, 2222, 1, {}}), 2);
}

// os works as a bit mask: "6" holds bits 2 and 4, so it is offered on 5.1 (bit 2) and 6.0 (bit 4)
// but not on 5.0 (bit 1); "4" is offered only on 6.0, while "0" and the unreadable "x" are offered
// everywhere.
TEST(ServerDocumentTest, OfferedOnlyToMatchingSystems) {
  const std::string server = ServerDocument(Update("id=\"six\" version=\"1\" os=\"6\"") +
                                            Update("id=\"vista\" version=\"1\" os=\"4\"") +
                                            Update("id=\"all\" version=\"1\" os=\"0\"") +
                                            Update("id=\"junk\" version=\"1\" os=\"x\""));
  struct Case {
    const char* version;
    const char* offered;
  } cases[] = {{"5.1", "six all junk "}, {"5.0", "all junk "}, {"6.0", "six vista all junk "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Loaded l;
    Load(l, server, LocalConfig("<common/>"), c.version);
    std::string offered;
    for (const auto& u : l.config->updates) offered += U8(u.id) + " ";
    EXPECT_EQ(offered, c.offered);
  }
}

// A product whose local item has enable 0 is not offered even for version 9; a product missing
// locally is offered whatever its version, and "NEWER" counts as missing because ids differ in
// case.
TEST(ServerDocumentTest, OfferRuleAgainstInstalledProducts) {
  Loaded l;
  Load(l,
       ServerDocument(Update("id=\"older\" version=\"1.10\"") + Update("id=\"newer\" version=\"2.0\"") +
                      Update("id=\"same\" version=\"1.0.5\"") + Update("id=\"disabled\" version=\"9\"") +
                      Update("id=\"absent\" version=\"0.1\"") + Update("id=\"NEWER\" version=\"0.1\"")),
       LocalConfig("<common/>", "<item id=\"older\" version=\"1.9\"/><item id=\"newer\" version=\"1.9\"/>"
                                "<item id=\"same\" version=\"1.0\"/><item id=\"disabled\" version=\"1\" enable=\"0\"/>"));
  std::string offered;
  for (const auto& u : l.config->updates) offered += U8(u.id) + " ";
  // 1.9 >= 1.10 (read as 1.1); 1.0 >= 1.0.5 (read as 1.0); ids match exactly.
  EXPECT_EQ(offered, "newer absent NEWER ");
}

// A code or oem differing from the local one makes the read return 0, yet the message and updates
// are still filled and the result code is untouched; "C1" and "OEM1" still return 1, so the
// comparison ignores case.
TEST(ServerDocumentTest, DifferingCodesStillFillTheFields) {
  struct Case {
    const char* base;
    int read;
  } cases[] = {
      {"<base code=\"other\" oem=\"oem1\"/>", 0},
      {"<base code=\"c1\" oem=\"other\"/>", 0},
      {"<base/>", 0},
      {"<base code=\"C1\" oem=\"OEM1\"/>", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    Loaded l;
    Load(l, ServerDocument(Update("id=\"p\" version=\"1\""), "<msg id=\"m\">text</msg>", c.base));
    EXPECT_EQ(l.read, c.read);
    EXPECT_EQ(U8(l.config->messageId), "m");
    EXPECT_EQ(l.config->updates.size(), 1u);
    EXPECT_EQ(l.config->resultCode, halcor::kResultNotStarted);
  }
}

// The server's infospan, or 30 when it is absent, replaces the local time span and is saved at
// once.
TEST(ServerDocumentTest, InfoSpanReplacesTheLocalTimeSpan) {
  {
    Loaded l;
    Load(l, ServerDocument("", "", "<base code=\"c1\" oem=\"oem1\" infospan=\"15\"/>"));
    EXPECT_EQ(l.config->timeSpan, 15);
    EXPECT_NE(ReadFile(LocalConfigPath(l.root)).find("timespan=\"15\""), std::string::npos);
  }
  {
    // The server's default of 30 against a local 7.
    Loaded l;
    Load(l, ServerDocument("", "", "<base code=\"c1\" oem=\"oem1\"/>"), LocalConfig("<common timespan=\"7\"/>"));
    EXPECT_EQ(l.config->timeSpan, 30);
    EXPECT_NE(ReadFile(LocalConfigPath(l.root)).find("timespan=\"30\""), std::string::npos);
  }
  {
    // Equal spans leave the file as it was, even with a mismatching code.
    Loaded l;
    const std::string local = LocalConfig("<common timespan=\"30\"/>");
    Load(l, ServerDocument("", "", "<base code=\"zz\" oem=\"oem1\" infospan=\"30\"/>"), local);
    // An exact byte match shows that nothing was saved when the spans are equal.
    EXPECT_EQ(ReadFile(LocalConfigPath(l.root)), local);
  }
}

TEST(ServerDocumentTest, UnloadableDocumentSetsResultCode3) {
  // The cast gives the list one element type: string literals decay to const char*, but a bare
  // nullptr would deduce std::nullptr_t. An empty, cut-short, non-XML or missing document returns
  // 0 and sets kResultServerDocumentBad.
  for (const char* text : {"", "<HALCOR><base code=\"c1\"", "plain text", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(text ? text : "(no file)");
    TempMachineRoot root;
    WriteLocalConfig(root, LocalConfig("<common/>"));
    if (text) WriteServerDocument(root, text);
    CUpdateConfig config;
    ASSERT_EQ(config.LoadLocalConfig(), 1);
    EXPECT_EQ(config.ReadServerDocument(), 0);
    EXPECT_EQ(config.resultCode, halcor::kResultServerDocumentBad);
  }
}

TEST(ServerDocumentTest, ReadingAgainReplacesTheUpdates) {
  Loaded l;
  Load(l, ServerDocument(Update("id=\"p\" version=\"1\"")));
  ASSERT_EQ(l.config->updates.size(), 1u);
  // A second read of the same document still gives one update, so the list is replaced, not
  // appended to.
  EXPECT_EQ(l.config->ReadServerDocument(), 1);
  EXPECT_EQ(l.config->updates.size(), 1u);
}

}  // namespace
