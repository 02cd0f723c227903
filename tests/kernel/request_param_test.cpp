// The request parameter document and the answers' error code.
#include "kernel/request_param.h"

#include <gtest/gtest.h>

#include "kernel/server_answers.h"

namespace {

// Attribute names are matched in any case (FORCE, Path, PATH), while attribute values and DeviceId
// texts keep their case. Elements other than DeviceId are ignored, and an empty DeviceId still
// becomes an empty item.
TEST(RequestParamTest, NamesMatchInAnyCaseValuesAndItemsKeepTheirCase) {
  auto param = velmor::ParseRequestParam(
      u"<Root><param FORCE=\"True\" Path=\"/home/ann/Documents/vantroclient/Upload\"><DeviceId>abcDEF</DeviceId>"
      u"<Other>x</Other><DeviceId>2</DeviceId><DeviceId/></param></Root>");
  ASSERT_TRUE(param);
  EXPECT_TRUE(param->Force());
  // A folder on a case-sensitive file system is only found under its own name.
  EXPECT_EQ(param->Path(), u"/home/ann/Documents/vantroclient/Upload");
  // Get with any case finds the same attribute that Path() reads.
  EXPECT_EQ(param->Get(u"PATH"), param->Path());
  EXPECT_EQ(param->items, (std::vector<std::u16string>{u"abcDEF", u"2", u""}));
}

// The parameter arrives as UTF-16 text: whatever its declaration claims, its
// characters are the ones script passed.
TEST(RequestParamTest, DeclaredEncodingDoesNotChangeTheText) {
  // The path carries non-ASCII characters, which a wrong decoding of the declared encoding would
  // alter.
  const std::u16string path = u"/home/ann/Dokumente/Übertragung/驱动 Ç";
  const char16_t* declarations[] = {
      u"",
      u"<?xml version=\"1.0\"?>",
      u"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
      u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
      u"<?xml version=\"1.0\" encoding=\"latin1\"?>",
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
      u"\uFEFF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
  };
  // Every variant, including no declaration and a byte order mark before a Latin-1 declaration,
  // must give back exactly the path and the one item.
  for (const char16_t* declaration : declarations) {
    std::u16string text = std::u16string(declaration) + u"<a><param path=\"" + path +
                          u"\"><DeviceId>K</DeviceId></param></a>";
    auto param = velmor::ParseRequestParam(text);
    ASSERT_TRUE(param) << &declaration - declarations;
    EXPECT_EQ(param->Path(), path) << &declaration - declarations;
    EXPECT_EQ(param->items, std::vector<std::u16string>{u"K"});
  }
}

TEST(RequestParamTest, ForceAndUnusableParameters) {
  struct Case {
    const char16_t* text;
    bool usable;
    bool force;
  } cases[] = {
      {u"<a><param force=\"1\"/></a>", true, true},
      {u"<a><param force=\"TRUE\"/></a>", true, true},
      {u"<a><param Force=\"tRuE\"/></a>", true, true},
      {u"<a><param force=\"yes\"/></a>", true, false},
      {u"<a><param force=\"0\"/></a>", true, false},
      {u"<a><param/></a>", true, false},
      {u"<param force=\"1\"/>", false, false},  // "param" must be below the root
      {u"<a><b><param/></b></a>", false, false},
      {u"<a><param>", false, false},
      {u"", false, false},
  };
  // force counts as true only for "1" or "true" in any case; a missing force is false. The param
  // element must be a direct child of the root, and text that does not parse gives no value.
  for (const auto& c : cases) {
    auto param = velmor::ParseRequestParam(c.text);
    // c is a reference into the array, so &c - cases is the index of the failing case.
    ASSERT_EQ(param.has_value(), c.usable) << &c - cases;
    if (param) {
      EXPECT_EQ(param->Force(), c.force);
    }
  }
}

TEST(ServerAnswerTest, OnlyAWholeIntegerCounts) {
  struct Case {
    const char* xml;
    int code;
  } cases[] = {
      {"<a><ErrorCode>0</ErrorCode></a>", 0},
      {"<a><ErrorCode>\n 0 </ErrorCode></a>", 0},
      {"<a><ErrorCode>3</ErrorCode></a>", 3},
      {"<a><ErrorCode>-2</ErrorCode></a>", -2},
      {"<a></a>", -1},
      {"<a><ErrorCode/></a>", -1},
      {"<a><ErrorCode>ok</ErrorCode></a>", -1},
      {"<a><ErrorCode>0 and more</ErrorCode></a>", -1},
      {"<a><ErrorCode>99999999999</ErrorCode></a>", -1},
      {"<a><b><ErrorCode>0</ErrorCode></b></a>", -1},
  };
  // ErrorCode must be a direct child of the root and hold a whole integer, with surrounding
  // whitespace allowed. An absent element, an empty one, trailing text or a value too large for an
  // int all give -1.
  for (const auto& c : cases) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(c.xml));
    EXPECT_EQ(velmor::AnswerErrorCode(document), c.code) << c.xml;
  }
}

}  // namespace
