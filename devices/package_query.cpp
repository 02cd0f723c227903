/*
 * Finds the INF driver node a device was installed from and stores it as the C-allocated package
 * of a device record. QueryInstalledPackage reads the driver key strings and matches them against
 * the node list built from the key's INF, producing a C++ value. FillPackage converts that value
 * into malloc'd texts and a string list, releasing any package already there through
 * ReleasePackage. QueryDevicePackage runs this path through the device enumeration for the
 * record's single instance.
 */
#include "devices/package_query.h"

#include <cstdlib>

#include "devices/device_list.h"
#include "devices/device_values.h"
#include "devices/string_list.h"

namespace tessal {

std::optional<InstalledPackage> QueryInstalledPackage(const platform::DeviceNode& device) {
  auto infPath = DriverKeyString(device, u"InfPath");
  auto provider = DriverKeyString(device, u"ProviderName");
  auto section = DriverKeyString(device, u"InfSection");
  auto description = DriverKeyString(device, u"DriverDesc");
  if (!infPath || !provider || !section || !description) return std::nullopt;
  auto manufacturer = StringProperty(device, platform::DeviceProperty::Mfg);
  // A manufacturer of kValueChars characters or more fails the whole query.
  if (!manufacturer || manufacturer->size() >= kValueChars) return std::nullopt;

  auto list = platform::BuildDeviceDriverList(device, *infPath);
  if (!list) return std::nullopt;
  // Only the first node matching all four strings is used.
  for (const auto& node : list->nodes) {
    if (node.manufacturer != *manufacturer || node.provider != *provider || node.installSection != *section ||
        node.description != *description)
      continue;
    InstalledPackage package;
    package.rank = node.rank;
    package.infPath = list->infPath;
    package.infSection = node.installSection;
    // Only each copy's target path is kept.
    for (auto& copy : platform::QueueDeviceInstallFiles(*list, node)) package.files.push_back(std::move(copy.targetPath));
    return package;
  }
  return std::nullopt;
}

void ReleasePackage(_DRV_PACKAGE& package) {
  // Fields are freed and then zeroed, so no pointer dangles and releasing a second time only frees
  // nulls.
  std::free(package.InfPath);
  std::free(package.InfSection);
  std::free(package.CatalogPath);
  FreeStringList(package.Files);
  package = _DRV_PACKAGE{};
}

void FillPackage(const platform::DeviceNode& device, _DRV_DEVICE& record) {
  auto found = QueryInstalledPackage(device);
  // A failed query leaves the record's package exactly as it was.
  if (!found) return;
  if (record.Package) {
    ReleasePackage(*record.Package);
  } else {
    // calloc zeroes the new record, so the pointers that are not set below stay null.
    record.Package = static_cast<_DRV_PACKAGE*>(std::calloc(1, sizeof(_DRV_PACKAGE)));
    if (!record.Package) return;
  }
  _DRV_PACKAGE& package = *record.Package;
  package.Rank = found->rank;
  // The two texts are set only together; when either is empty, both stay null.
  if (!found->infPath.empty() && !found->infSection.empty()) {
    package.InfPath = DuplicateText(found->infPath);
    package.InfSection = DuplicateText(found->infSection);
  }
  // This generation knows no catalogs: CatalogPath stays null.
  std::u16string files;
  for (const auto& path : found->files) {
    // An empty string would end the list early in MakeStringList, so { "a", "", "b" } is packed as
    // "a\0b\0".
    if (path.empty()) continue;
    files += path;
    files += u'\0';
  }
  package.Files = MakeStringList(files);
}

void QueryDevicePackage(_DRV_DEVICE& record) {
  // The set is made before the record is written, so the ID may be read from it.
  std::u16string instanceId(record.DeviceId, std::char_traits<char16_t>::length(record.DeviceId));
  EnumerationContext context{1, 0, true, &record};
  EnumerateDevices(platform::DeviceInfoSet::ForInstance(instanceId), context);
}

}  // namespace tessal
