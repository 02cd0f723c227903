/*
 * Builds the answer a client gets for one stored device, and the list of manufacturers that a set
 * of such answers names. DescribeDevice asks the repository for the packages matching the device's
 * hardware and compatible IDs and sorts them newest first. It takes the category from the newest
 * package that names one, and keeps as versions only the packages that support the client's
 * system. The manufacturer name is turned into a database id, which may file a new name.
 * ManufacturersOf then reads those ids back out of finished answers.
 */
#include "server/driver_catalog.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace driver_server {

namespace {

// Dotted version numbers compare part by part as numbers ("10.1" > "9.9").
std::vector<unsigned long> VersionParts(std::string_view version) {
  // Each dot-separated part becomes one number, and a part with no leading digits counts as 0. So
  // "10.1" gives [10, 1] and "9.9" gives [9, 9], which vector comparison orders part by part. A
  // trailing dot adds no part, because the emptied view ends the loop.
  std::vector<unsigned long> parts;
  while (!version.empty()) {
    unsigned long part = 0;
    auto [end, ec] = std::from_chars(version.data(), version.data() + version.size(), part);
    parts.push_back(ec == std::errc() ? part : 0);
    size_t dot = version.find('.');
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
    (void)end;
  }
  return parts;
}

// A later date wins outright, and only equal dates fall back to the version. Two packages equal in
// both are not Newer either way.
bool Newer(const DriverPackage& a, const DriverPackage& b) {
  if (a.date != b.date) return a.date > b.date;
  return VersionParts(a.version) > VersionParts(b.version);
}

}  // namespace

DeviceAnswer DescribeDevice(const StoredDevice& device, const Repository& repository, const SystemVersion& system,
                            std::string_view systemText, DriverDatabase& database) {
  std::vector<const DriverPackage*> matches = repository.MatchingPackages(device.hardwareId, device.compatibleId);
  // Newest first. std::sort is not stable, so packages tied on date and version keep no defined
  // order among themselves.
  std::sort(matches.begin(), matches.end(), [](const DriverPackage* a, const DriverPackage* b) { return Newer(*a, *b); });

  DeviceAnswer answer;
  answer.key = device.key;
  answer.dbId = device.id;
  answer.name = device.description;

  // The setup-class category is only the fallback. The first package in newest-first order with a
  // non-zero category replaces it, whether or not that package supports the client's system.
  answer.categoryId = repository.CategoryForClass(device.className);
  for (const DriverPackage* package : matches) {
    if (package->category != 0) {
      answer.categoryId = package->category;
      break;
    }
  }
  // When the id names no known category, the category name and picture stay empty while the id is
  // still answered.
  if (const Category* category = repository.FindCategory(answer.categoryId)) {
    answer.categoryName = category->name;
    answer.categoryPic = category->pic;
  }

  // Only system-supporting packages become versions. Because the assignment repeats while the name
  // is still empty, the manufacturer ends up as the newest supporting package with a non-empty
  // manufacturer.
  for (const DriverPackage* package : matches) {
    if (!SupportsSystem(*package, system)) continue;
    if (answer.manufacturerName.empty()) answer.manufacturerName = package->manufacturer;
    VersionAnswer version;
    version.id = package->id;
    version.name = package->version;
    version.systemVersion = systemText;
    version.date = package->date;
    version.uploaded = package->held;
    version.size = package->size;
    version.provider = package->provider;
    version.manufacturer = package->manufacturer;
    answer.versions.push_back(std::move(version));
  }
  // Re-sorted by package id, so the versions the client sees are in id order, not newest first.
  std::sort(answer.versions.begin(), answer.versions.end(),
            [](const VersionAnswer& a, const VersionAnswer& b) { return a.id < b.id; });
  answer.used = !answer.versions.empty();
  if (answer.manufacturerName.empty()) answer.manufacturerName = device.company;
  // An empty name maps to id 0 without touching the database. A name seen for the first time is
  // given a new id here.
  answer.manufacturerId = database.ManufacturerId(answer.manufacturerName);
  return answer;
}

// The map drops duplicate ids and yields them in ascending order. emplace keeps the first name met
// for an id, and id 0 (no manufacturer) is skipped.
std::vector<ManufacturerEntry> ManufacturersOf(const std::vector<DeviceAnswer>& devices) {
  std::map<int64_t, std::string> byId;
  for (const DeviceAnswer& device : devices)
    if (device.manufacturerId != 0) byId.emplace(device.manufacturerId, device.manufacturerName);
  std::vector<ManufacturerEntry> out;
  for (auto& [id, name] : byId) out.push_back({id, name});
  return out;
}

}  // namespace driver_server
