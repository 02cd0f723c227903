// Kernel notifications to script events: every row of the bridge table,
// percentages, texts in the ANSI code page.
#include "control/notification_bridge.h"

#include <gtest/gtest.h>

#include <string>

#include "common/drv_report.h"
#include "control/control_identity.h"
#include "tests/support/temp_root.h"

namespace lunet {
namespace {

// Builds a finish record the way the kernel reports one. The record is zero-filled first, then id,
// kind, result code and text are set, so every field the bridge doesn't read stays zero.
_DRV_RESULT Finish(int id, int kind, uint32_t code, std::string_view text) {
  _DRV_RESULT record{};
  record.requestId = id;
  record.kind = kind;
  record.result = code;
  SetDrvReportText(record.text, text);
  return record;
}

// Builds a progress record with kind fixed at 1. That is the value each SendFile event below
// carries as its second argument.
_DRV_PROGRESS Progress(int id, uint32_t done, uint32_t total, std::string_view text) {
  _DRV_PROGRESS record{};
  record.requestId = id;
  record.kind = 1;
  record.total = total;
  record.done = done;
  SetDrvReportText(record.text, text);
  return record;
}

// Turns a braced list into a vector so it compares directly with event->args. EXPECT_EQ cannot
// deduce a type from a bare initializer list.
std::vector<ScriptArg> Args(std::initializer_list<ScriptArg> args) { return args; }

TEST(NotificationBridge, FinishRecordsFireTheTabledResultEvents) {
  struct Case {
    int id;
    int kind;
    std::u16string expectedText;
  };
  // Requests 2, 3 and 8 carry their fixed text whatever the record holds.
  const Case cases[] = {
      {2, 0, u"Upload Device List to server"},
      {3, 0, u"get device list from server"},
      {3, 2, u"get device list from server"},
      {8, 0, u"get device item info from server"},
      {4, 0, u"C:\\temp\\KEY.zip"},
      {4, 2, u"Upload driver finished"},
      {5, 0, u"C:\\temp\\KEY.zip"},
      {5, 2, u"download driver finished"},
      {6, 2, u"C:\\temp\\KEY.zip"},
  };
  // Each record carries result 101 and the same path text. The expected text shows which rows pass
  // the record's text through (4 and 5 with kind 0, 6 with kind 2) and which put a fixed phrase in
  // its place.
  for (const auto& c : cases) {
    // Folds id and kind into one traced number, e.g. request 4 with kind 2 shows as 42.
    SCOPED_TRACE(c.id * 10 + c.kind);
    auto record = Finish(c.id, c.kind, 101, "C:\\temp\\KEY.zip");
    auto event = TranslateNotification(c.id, &record);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->dispid, kHttpReqResult);
    // The four event arguments are request id, kind, text and the record's result code, in that
    // order.
    EXPECT_EQ(event->args, Args({c.id, c.kind, c.expectedText, 101}));
  }
}

TEST(NotificationBridge, CombinationsOutsideTheTableFireNothing) {
  // These sit next to table rows: request 6 reports only kind 2, requests 4 and 5 stop at kind 2,
  // and ids 1, 7, 9 and -1 have no row at all.
  const std::pair<int, int> silent[] = {{6, 0}, {6, 3}, {4, 3}, {5, 7}, {1, 0}, {7, 2}, {9, 0}, {-1, 0}};
  for (auto [id, kind] : silent) {
    SCOPED_TRACE(id * 10 + kind);
    auto record = Finish(id, kind, 0, "x");
    EXPECT_FALSE(TranslateNotification(id, &record));
  }
  // A null record gives no event.
  EXPECT_FALSE(TranslateNotification(3, nullptr));
}

TEST(NotificationBridge, ProgressRecordsFireSendFileWithTruncatedPercentages) {
  struct Case {
    int id;
    uint32_t done, total;
    int32_t percent;
  };
  // Percent is done*100/total, truncated: 512 of 2048 gives 25, 1 of 3 gives 33, 2 of 3 gives 66.
  // A zero total gives 0 rather than a division by zero.
  const Case cases[] = {
      {5, 512, 2048, 25}, {5, 100, 0, 0}, {4, 1, 3, 33}, {6, 2, 3, 66}, {6, 3, 3, 100}, {5, 0, 0, 0},
      // A done count far past its total stays within 32 bits.
      {5, 4000000000u, 1, 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.done);
    auto record = Progress(c.id, c.done, c.total, "file.zip");
    auto event = TranslateNotification(c.id, &record);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->dispid, kHttpReqSendFile);
    // Done and total go out as signed 32-bit values. For 4000000000 of 1 the percent would be
    // 400000000000, so it is capped at 2147483647.
    EXPECT_EQ(event->args, Args({c.id, 1, c.percent, static_cast<int32_t>(c.done), static_cast<int32_t>(c.total),
                                 std::u16string(u"file.zip")}));
  }
}

TEST(NotificationBridge, RecordTextsAreReadInTheAnsiCodePage) {
  testing_support::TempMachineRoot root;  // code page 936 (GBK) by default
  auto record = Progress(6, 1, 2, "\xCD\xF8\xBF\xA8");  // "网卡" in GBK
  auto event = TranslateNotification(6, &record);
  ASSERT_TRUE(event);
  // For a SendFile event, argument 5 is the file name (bstrFileName in the event table).
  EXPECT_EQ(std::get<std::u16string>(event->args[5]), u"网卡");
  // A text field without its terminator is read up to the field's end only.
  auto full = Finish(5, 0, 0, "");
  // Overwrites the whole text field, including the terminator SetDrvReportText wrote, so only the
  // field's size bounds the read.
  std::memset(full.text, 'a', sizeof full.text);
  event = TranslateNotification(5, &full);
  ASSERT_TRUE(event);
  // For a finish event the text is argument 2. A length of exactly kDrvReportTextBytes means one
  // UTF-16 unit per byte and nothing read past the field.
  EXPECT_EQ(std::get<std::u16string>(event->args[2]).size(), kDrvReportTextBytes);
}

TEST(ControlIdentity, MethodsAndEventsKeepTheirDispids) {
  const char* names[] = {"InitVelmor", "UnintVelmor", "GetPCID", "GetDeviceDetail", "GetUpgradeDetail",
                         "GetComputerInfo", "HttpRequest", "CancelRequest", "DisplayDevicePropertiesPage",
                         "UploadUseExternProcess", "GetVersionDetail", "SeletePath", "IEIsProtectedMode",
                         "UACEnabled"};
  // Table order is dispid order: index i has dispid i+1, so InitVelmor is 1 and UACEnabled is 14.
  // Each help string is "method " followed by the name.
  ASSERT_EQ(Methods().size(), 14u);
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(Methods()[i].dispid, i + 1);
    EXPECT_EQ(Methods()[i].name, names[i]);
    EXPECT_EQ(Methods()[i].help, std::string("method ") + names[i]);
  }
  ASSERT_EQ(FindMethod("HttpRequest")->params.size(), 3u);
  // Parameter names are compared letter for letter, so any rename here changes what scripts see.
  EXPECT_EQ(FindMethod("HttpRequest")->params[1].name, "AysnMode");
  // Events can be found by dispid or by name. HttpReqSendFile is event 2, and its sixth parameter
  // is the file name.
  EXPECT_EQ(FindEvent(2)->name, "HttpReqSendFile");
  EXPECT_EQ(FindEvent("HttpReqResult")->params.size(), 4u);
  EXPECT_EQ(FindEvent("HttpReqSendFile")->params[5].name, "bstrFileName");
}

TEST(ControlIdentity, ProgIdsAndClassIdAttributes) {
  // ProgID matching ignores case and accepts the version-independent name and version 1, but no
  // other version.
  EXPECT_TRUE(IsControlProgId(u"Lunet.DrvInterface"));
  EXPECT_TRUE(IsControlProgId(u"lunet.drvinterface.1"));
  EXPECT_FALSE(IsControlProgId(u"Lunet.DrvInterface.2"));
  EXPECT_FALSE(IsControlProgId(u"Shell.Application"));
  // A class ID attribute needs the "clsid:" prefix. It may have braces and surrounding spaces, and
  // the GUID compares without regard to case. The prefix alone is required, and a single differing
  // digit fails.
  EXPECT_TRUE(IsControlClassIdAttribute(u"clsid:301DA1AA-4455-44D5-9D5F-3F5DB3ADA58B"));
  EXPECT_TRUE(IsControlClassIdAttribute(u" CLSID:{301da1aa-4455-44d5-9d5f-3f5db3ada58b} "));
  EXPECT_FALSE(IsControlClassIdAttribute(u"301DA1AA-4455-44D5-9D5F-3F5DB3ADA58B"));
  EXPECT_FALSE(IsControlClassIdAttribute(u"clsid:301DA1AA-4455-44D5-9D5F-3F5DB3ADA58C"));
}

}  // namespace
}  // namespace lunet
