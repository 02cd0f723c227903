// The class list: names, descriptions and their fallback, classes left out,
// and the icons the list owns.
#include <gtest/gtest.h>

#include <string>

#include "platform/guid.h"
#include "platform/text.h"
#include "tests/devices/tessal_library.h"

namespace {

using namespace tessal_testing;
using testing_support::TempMachineRoot;

// The copied sample machine gives 22 classes. The loop checks that NetClient is never among them
// and keeps pointers to Display and Volume for the field checks that follow.
TEST(ClassList, SampleMachineClassesAndIcons) {
  TempMachineRoot root;
  CopySampleMachine(root);
  TessalLibrary library;
  ASSERT_TRUE(library.loaded()) << library.error();
  // ClassList calls MakeClassList on construction and FreeClassList on destruction, so the records
  // and icons stay valid until the test ends.
  ClassList classes(library);
  ASSERT_EQ(classes.count(), 22u);

  const _DRV_CLASS* display = nullptr;
  const _DRV_CLASS* volume = nullptr;
  for (uint32_t i = 0; i < classes.count(); ++i) {
    EXPECT_NE(Text(classes[i].ClassName), "NetClient");
    if (Text(classes[i].ClassName) == "Display") display = &classes[i];
    if (Text(classes[i].ClassName) == "Volume") volume = &classes[i];
  }
  ASSERT_TRUE(display && volume);
  EXPECT_EQ(platform::FormatGuid(display->ClassGuid), u"{4D36E968-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(Text(display->ClassDesc), "显示卡");
  // The icon bytes are held in memory: at least 8 of them, starting with the PNG signature. Path
  // still names the file they came from.
  ASSERT_NE(display->ClassIcon, nullptr);
  ASSERT_GE(display->ClassIcon->ImageSize, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(display->ClassIcon->Image), 4), "\x89PNG");
  EXPECT_NE(Text(display->ClassIcon->Path).find("icons/display.png"), std::string::npos);
  // Volume has no icon, so its pointer is null rather than an empty image.
  EXPECT_EQ(volume->ClassIcon, nullptr);
}

TEST(ClassList, FallbacksAndSkippedClasses) {
  TempMachineRoot root;
  root.WriteFile("devices/icons/a.png", "\x89PNG-a");
  root.WriteFile("devices/icons/b.png", "\x89PNG-b");
  std::string name31(31, 'N');
  // Of the ten entries, five are kept, in order: NoDescription, Reuses, the 31-N name, Escapes and
  // MissingIcon. The others are dropped: the nameless class, Hidden (noUse), the 32-L name, the
  // malformed GUID and the second class with GUID 00000001.
  WriteDatabase(root, R"(
  <Class guid="{00000001-0000-0000-0000-000000000000}" name="NoDescription"/>
  <Class guid="{00000002-0000-0000-0000-000000000000}" description="no name" icon="icons/a.png"/>
  <Class guid="{00000003-0000-0000-0000-000000000000}" name="Reuses" description="the freed slot" icon="icons/b.png"/>
  <Class guid="{00000004-0000-0000-0000-000000000000}" name="Hidden" noUse="1"/>
  <Class guid="{00000005-0000-0000-0000-000000000000}" name=")" + std::string(32, 'L') + R"(" description="name too long"/>
  <Class guid="{00000006-0000-0000-0000-000000000000}" name=")" + name31 + R"(" description=")" +
                          std::string(256, 'd') + R"("/>
  <Class guid="{00000007-0000-0000-0000-000000000000}" name="Escapes" icon="../registry.reg"/>
  <Class guid="{00000008-0000-0000-0000-000000000000}" name="MissingIcon" icon="icons/none.png"/>
  <Class guid="not a guid" name="Malformed"/>
  <Class guid="{00000001-0000-0000-0000-000000000000}" name="SecondOfTheSameGuid"/>
  )");
  root.WriteRegistry("");
  TessalLibrary library;
  ASSERT_TRUE(library.loaded()) << library.error();
  ClassList classes(library);
  // The five kept classes fill slots 0 to 4 in database order.
  ASSERT_EQ(classes.count(), 5u);

  EXPECT_EQ(Text(classes[0].ClassName), "NoDescription");
  // A class without a description takes its name as its description.
  EXPECT_EQ(Text(classes[0].ClassDesc), "NoDescription");
  EXPECT_EQ(classes[0].ClassIcon, nullptr);

  // The class without a name gives its slot to the next class, icon and all.
  EXPECT_EQ(platform::FormatGuid(classes[1].ClassGuid), u"{00000003-0000-0000-0000-000000000000}");
  EXPECT_EQ(Text(classes[1].ClassName), "Reuses");
  EXPECT_EQ(Text(classes[1].ClassDesc), "the freed slot");
  ASSERT_NE(classes[1].ClassIcon, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(classes[1].ClassIcon->Image), classes[1].ClassIcon->ImageSize),
            "\x89PNG-b");

  // A name that doesn't fit its 32 characters can't be read; 31 do. A
  // description that doesn't fit gives the name.
  EXPECT_EQ(Text(classes[2].ClassName), name31);
  EXPECT_EQ(Text(classes[2].ClassDesc), name31);

  // Icon paths stay inside the database's folder.
  EXPECT_EQ(Text(classes[3].ClassName), "Escapes");
  EXPECT_EQ(classes[3].ClassIcon, nullptr);
  // classes[4] is MissingIcon: a path to a file that doesn't exist leaves the icon null but still
  // keeps the class.
  EXPECT_EQ(classes[4].ClassIcon, nullptr);
  // Slots 5 up to kDrvListCapacity must hold only zero bytes, so the dropped classes, including
  // the nameless one's loaded icon, leave nothing behind.
  EXPECT_TRUE(SlotsAreZero(classes.records(), sizeof(_DRV_CLASS), classes.count()));
}

// When no class can be read, the count is 0 and the out pointer stays null: no array is handed out
// at all.
TEST(ClassList, NoReadableClassGivesZeroAndNoArray) {
  TempMachineRoot root;
  root.WriteFile("devices/icons/a.png", "\x89PNG-a");
  WriteDatabase(root, R"(<Class guid="{00000002-0000-0000-0000-000000000000}" icon="icons/a.png"/>)");
  TessalLibrary library;
  ASSERT_TRUE(library.loaded()) << library.error();
  _DRV_CLASS* classes = nullptr;
  EXPECT_EQ(library.MakeClassList(&classes), 0u);  // and the icon loaded for the slot is not leaked
  EXPECT_EQ(classes, nullptr);
}

}  // namespace
