// The control's registration entries and the page rule.
#include "control/registration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "control/page_access.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace lunet {
namespace {

// The class key that the registration tests build their subkey paths from, by appending to it.
constexpr std::u16string_view kClass = u"HKEY_CLASSES_ROOT\\CLSID\\{301DA1AA-4455-44D5-9D5F-3F5DB3ADA58B}";

// Reads a key's string value, or its default value when name is empty. An absent value reads as
// "<missing>", so a failed comparison prints a readable placeholder.
std::u16string Value(std::u16string_view key, std::u16string_view name = u"") {
  return platform::RegQueryString(key, name, 4096).value_or(u"<missing>");
}

TEST(Registration, WritesTheClassProgIdsAndTypeLibrary) {
  testing_support::TempMachineRoot root;
  // The library path given here is written both as the in-process server and as the type library's
  // win32 path, as the table checks.
  ASSERT_TRUE(RegisterControl(u"/opt/vantro/liblunet.so"));
  const std::u16string clsid(kClass);
  // Each pair is a key and its expected default value. CurVer links the version-independent ProgID
  // to the versioned one.
  const std::pair<std::u16string, std::u16string> expected[] = {
      {u"HKEY_CLASSES_ROOT\\Lunet.DrvInterface.1", u"DrvInterface Class"},
      {u"HKEY_CLASSES_ROOT\\Lunet.DrvInterface.1\\CLSID", u"{301DA1AA-4455-44D5-9D5F-3F5DB3ADA58B}"},
      {u"HKEY_CLASSES_ROOT\\Lunet.DrvInterface", u"DrvInterface Class"},
      {u"HKEY_CLASSES_ROOT\\Lunet.DrvInterface\\CLSID", u"{301DA1AA-4455-44D5-9D5F-3F5DB3ADA58B}"},
      {u"HKEY_CLASSES_ROOT\\Lunet.DrvInterface\\CurVer", u"Lunet.DrvInterface.1"},
      {clsid, u"DrvInterface Class"},
      {clsid + u"\\ProgID", u"Lunet.DrvInterface.1"},
      {clsid + u"\\VersionIndependentProgID", u"Lunet.DrvInterface"},
      {clsid + u"\\InprocServer32", u"/opt/vantro/liblunet.so"},
      {clsid + u"\\ToolboxBitmap32", u"/opt/vantro/liblunet.so, 101"},
      {clsid + u"\\MiscStatus", u"0"},
      {clsid + u"\\MiscStatus\\1", u"131473"},
      {clsid + u"\\TypeLib", u"{C027A82F-54FC-4A4F-A364-EF515120E76D}"},
      {clsid + u"\\Version", u"1.0"},
      {u"HKEY_CLASSES_ROOT\\TypeLib\\{C027A82F-54FC-4A4F-A364-EF515120E76D}\\1.0", u"Lunet 1.0 Type Library"},
      {u"HKEY_CLASSES_ROOT\\TypeLib\\{C027A82F-54FC-4A4F-A364-EF515120E76D}\\1.0\\0\\win32", u"/opt/vantro/liblunet.so"},
      {u"HKEY_CLASSES_ROOT\\Interface\\{904FFB4D-10F4-49AF-8365-DE7738081FB7}", u"IDrvInterface"},
      {u"HKEY_CLASSES_ROOT\\Interface\\{CEAF23BB-5FD7-4D35-A89B-841D490427A4}", u"_IDrvInterfaceEvents"},
  };
  // The key is converted to UTF-8 only for the failure message.
  for (const auto& [key, data] : expected) EXPECT_EQ(Value(key), data) << platform::Utf16ToUtf8(key);
  // ThreadingModel is a named value beside the default value of InprocServer32.
  EXPECT_EQ(Value(clsid + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
  // These three subkeys only need to exist; no value under them is checked.
  for (auto keyOnly : {u"\\Programmable", u"\\Control", u"\\Insertable"})
    EXPECT_TRUE(platform::RegKeyExists(clsid + keyOnly));
}

TEST(Registration, ReplacesTheClassKeyWholeAndUnregistersWhatItWrote) {
  testing_support::TempMachineRoot root;
  const std::u16string clsid(kClass);
  const std::u16string other = u"HKEY_CLASSES_ROOT\\CLSID\\{00000000-1111-2222-3333-444444444444}";
  // Seeds a stale subkey under the class and an unrelated class. This lets the test see that
  // registration removes the whole class key first, while unregistration spares other classes.
  ASSERT_TRUE(platform::RegSetValue(clsid + u"\\Stale", u"", platform::RegValue::FromString(u"old")));
  ASSERT_TRUE(platform::RegSetValue(other, u"", platform::RegValue::FromString(u"another class")));

  ASSERT_TRUE(RegisterControl(u"/opt/vantro/liblunet.so"));
  EXPECT_FALSE(platform::RegKeyExists(clsid + u"\\Stale"));
  // A second registration with another path overwrites the first.
  ASSERT_TRUE(RegisterControl(u"/usr/lib/vantro/liblunet.so"));
  EXPECT_EQ(Value(clsid + u"\\InprocServer32"), u"/usr/lib/vantro/liblunet.so");

  // Removes the class key, both ProgID keys and the type library key.
  ASSERT_TRUE(UnregisterControl());
  for (auto key : {clsid, std::u16string(u"HKEY_CLASSES_ROOT\\Lunet.DrvInterface"),
                   std::u16string(u"HKEY_CLASSES_ROOT\\Lunet.DrvInterface.1"),
                   std::u16string(u"HKEY_CLASSES_ROOT\\TypeLib\\{C027A82F-54FC-4A4F-A364-EF515120E76D}")})
    EXPECT_FALSE(platform::RegKeyExists(key)) << platform::Utf16ToUtf8(key);
  EXPECT_EQ(Value(other), u"another class");  // "CLSID" and other classes stay
  // Unregistering when the keys are already gone still reports success.
  EXPECT_TRUE(UnregisterControl());           // nothing left to remove is no failure
}

TEST(PageAccess, OnlyTheWebFolderAndTrustedOriginsGetTheControl) {
  testing_support::TempMachineRoot root;
  const auto program = root.path() / "program";
  std::filesystem::create_directories(program / "web" / "pages");
  std::filesystem::create_directories(root.path() / "elsewhere");
  // The symlink sits inside the web folder but leads outside it. A path that names the folder in
  // its text but resolves elsewhere through the link must be refused.
  std::filesystem::create_symlink(root.path() / "elsewhere", program / "web" / "escape");
  const std::string web = "file://" + (program / "web").string();
  const std::string other = "file://" + (root.path() / "elsewhere").string();
  // A trusted origin is either scheme, host and port, or a file URL prefix ending in a slash.
  const std::vector<std::string> trusted = {"http://127.0.0.1:8080", "https://pages.example", other + "/trusted/"};
  struct Case {
    std::string uri;
    bool allowed;
  };
  const Case cases[] = {
      {web + "/index.html", true},
      {web + "/pages/devices.html?x=1#top", true},
      {web + "/../outside.html", false},
      {web + "/escape/page.html", false},  // a link out of the folder
      {web + "x/index.html", false},       // a sibling folder sharing the name's start
      {other + "/page.html", false},
      {other + "/trusted/page.html", true},
      {"http://127.0.0.1:8080/index.html", true},
      {"http://127.0.0.1:8081/index.html", false},
      {"http://localhost:8080/index.html", false},
      {"https://pages.example/a", true},
      {"https://pages.example:443/b", true},
      {"http://pages.example/a", false},
      {"about:blank", false},
      {"data:text/html,<p>", false},
      {"", false},
  };
  // The web folder is passed as a filesystem path, while trusted origins stay strings compared
  // against the URI.
  for (const auto& c : cases) EXPECT_EQ(IsPageAllowed(c.uri, program / "web", trusted), c.allowed) << c.uri;
}

TEST(PageAccess, TrustedOriginsComeFromTheRegistry) {
  testing_support::TempMachineRoot root;
  // With no registry value the list is empty, so only the web folder passes.
  EXPECT_TRUE(TrustedOrigins().empty());  // none by default
  // The value is one string, split at semicolons with the spaces around each entry trimmed.
  root.WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vantroclient\\Lunet]\r\n"
      "\"TrustedOrigins\"=\"http://127.0.0.1:8080; file:///opt/pages/\"\r\n");
  EXPECT_EQ(TrustedOrigins(), (std::vector<std::string>{"http://127.0.0.1:8080", "file:///opt/pages/"}));
}

}  // namespace
}  // namespace lunet
