/*
 * Installs each device named by a section of the install list, using the list's folder as the
 * source. It makes and initialises an engine when handed none, reports the count through SetUp and
 * then a start and a finish Item per device; both calls wait until the dialog has handled them.
 * The shared cancel flag is checked between devices, and every path ends with one Finished call.
 */
#include "installer/install_worker.h"

#include <iterator>
#include <system_error>
#include <vector>

#include "platform/file_attributes.h"
#include "platform/folders.h"
#include "platform/profile.h"

namespace fenwy {

namespace {

// Upper bound on the characters read for each text value.
constexpr size_t kValueChars = 260;

// Null-safe: Uninit runs before the engine is destroyed.
void Release(std::unique_ptr<CFenwy>& engine) {
  if (!engine) return;
  engine->Uninit();
  engine.reset();
}

}  // namespace

void DeleteInstallList(const std::filesystem::path& installList) {
  // The attributes are reset before the removal; a failed removal is ignored through `ec`.
  platform::SetFileAttributes(installList, platform::kFileAttributeNormal);
  std::error_code ec;
  std::filesystem::remove(installList, ec);
}

void RunInstallWorker(const std::filesystem::path& installList, std::unique_ptr<CFenwy> engine, DialogLink& link,
                      WorkerState& state) {
  std::vector<std::u16string> sections = platform::GetProfileSectionNames(installList);
  int count = static_cast<int>(sections.size());
  // An empty or unreadable list ends at once, with no SetUp call.
  if (count == 0) {
    Release(engine);
    link.Finished(Outcome::EmptyList);
    return;
  }
  if (!engine) {
    engine = std::make_unique<CFenwy>();
    if (!engine->Init(0)) {
      Release(engine);
      link.Finished(Outcome::EngineFailed);
      return;
    }
  }
  auto folder = installList.parent_path();
  auto folderText = platform::PathToUtf16(folder);
  auto packageInfo = folder / platform::PathFromUtf16(kPackageInfoFileName);
  link.SetUp(count);

  for (int i = 0; i < count; ++i) {
    const std::u16string& key = sections[i];
    // The package information file describes the package; what it lacks
    // comes from the install list, which holds the device's own values.
    ItemTexts texts;
    std::u16string* fields[] = {&texts.desc, &texts.version, &texts.date, &texts.manufactory, &texts.provider};
    const char16_t* names[] = {u"desc", u"version", u"date", u"manufactory", u"provider"};
    for (size_t f = 0; f < std::size(fields); ++f) {
      // The install list's value becomes the default for the package information read, so the
      // package file wins wherever it has the key.
      auto listed = platform::GetProfileString(installList, key, names[f], u"", kValueChars);
      *fields[f] = platform::GetProfileString(packageInfo, key, names[f], listed, kValueChars);
    }

    _DRV_DEVICE* device = engine->GetDrvObject(key.c_str());
    // Unknown devices are skipped without any Item call, so the progress index jumps past them.
    if (!device) continue;
    const _DRV_CLASS* deviceClass = engine->GetClassObject(device);
    link.Item({0, 1, i, count}, texts, deviceClass);
    uint32_t result = engine->Fenwy(device, key.c_str(), folderText.c_str());
    if (result == 0) state.needReboot |= engine->IsNeedReboot();
    link.Item({1, result == 0 ? 1 : 0, i, count}, texts, deviceClass);
    // Cancel is checked only after an item's finish report, so a running install always completes
    // first.
    if (state.cancel.load()) break;
  }

  Release(engine);
  DeleteInstallList(installList);
  link.Finished(state.cancel.load() ? Outcome::Cancelled : Outcome::Done);
}

}  // namespace fenwy
