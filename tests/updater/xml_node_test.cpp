/*
 * Exercises the XML wrapper in three ways. Nodes that don't exist return the defaults they are
 * given and silently ignore writes. Slash-separated paths return the first match in document
 * order, while node lists keep every match. Malformed or cut-off text, embedded NULs, folders and
 * endless devices all fail to load, and after a failed load there is no document element.
 */
#include "updater/xml_node.h"

#include <gtest/gtest.h>

namespace {

using halcor::CXmlDocument;
using halcor::CXmlNodeWrapper;

TEST(XmlNodeTest, MissingNodesReadDefaultsAndIgnoreWrites) {
  CXmlDocument document;
  ASSERT_TRUE(document.LoadBytes("<r><a x=\"1\"/></r>"));
  CXmlNodeWrapper missing = document.DocumentElement().FindNode("nothing/here");
  EXPECT_FALSE(missing.Exists());
  bool present = true;
  EXPECT_EQ(missing.GetAttribute("x", u"default", &present), u"default");
  EXPECT_FALSE(present);
  EXPECT_EQ(missing.GetBoolAttribute("x", 1), 1);
  EXPECT_EQ(missing.GetUnsignedAttribute("x", 30), 30);
  EXPECT_TRUE(missing.GetText().empty());
  missing.SetAttribute("x", u"2");
  EXPECT_FALSE(missing.AppendElement("item").Exists());
  EXPECT_EQ(missing.FindNodes("a").Count(), 0u);
  EXPECT_FALSE(missing.FindNodes("a").Item(3).Exists());
  // The saved text is unchanged, which shows the attribute write and the append on the missing
  // node touched nothing; saving adds the XML declaration.
  EXPECT_EQ(document.SaveToString(), "<?xml version=\"1.0\"?><r><a x=\"1\"/></r>");
}

TEST(XmlNodeTest, PathsFindTheFirstMatchInDocumentOrder) {
  CXmlDocument document;
  // The first <a> has no <b>, so FindNode returns the b with x 2. FindNodes gathers all three b
  // elements across both matching a elements, in order.
  ASSERT_TRUE(document.LoadBytes("<r><a/><a><b x=\"2\"/></a><a><b x=\"3\"/><b x=\"4\"/></a></r>"));
  CXmlNodeWrapper root = document.DocumentElement();
  EXPECT_EQ(root.FindNode("a/b").GetAttribute("x", u""), u"2");
  auto list = root.FindNodes("a/b");
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Item(2).GetAttribute("x", u""), u"4");
  // Names are case-sensitive; present but empty is not absent.
  EXPECT_FALSE(root.FindNode("A").Exists());
  bool present = false;
  CXmlDocument empty;
  ASSERT_TRUE(empty.LoadBytes("<r v=\"\"/>"));
  EXPECT_EQ(empty.DocumentElement().GetAttribute("v", u"d", &present), u"");
  EXPECT_TRUE(present);
}

TEST(XmlNodeTest, DocumentsThatDoNotLoad) {
  for (const char* text : {"", "<", "<r>", "<r></s>", "text", "<?xml version=\"1.0\"?>", "<r a=\"1\" a=\"2\"/>x<"}) {
    CXmlDocument document;
    EXPECT_FALSE(document.LoadBytes(text)) << text;
    // A failed load leaves no element behind, even from text that began well-formed.
    EXPECT_FALSE(document.DocumentElement().Exists());
  }
  CXmlDocument document;
  EXPECT_FALSE(document.LoadBytes(std::string("<r>x\0y</r>", 10)));
  EXPECT_FALSE(document.LoadBytes("<r>\xC3</r>"));  // cut UTF-8 sequence
  EXPECT_FALSE(document.LoadFile("/nonexistent/file.xml"));
  // Not regular files: a folder, and a device that never ends (read at once, without waiting).
  EXPECT_FALSE(document.LoadFile("/tmp"));
  // A device that never ends must be rejected at once instead of read until it runs out.
  EXPECT_FALSE(document.LoadFile("/dev/zero"));
}

}  // namespace
