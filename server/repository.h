// The driver repository: a folder with the category table "categories.xml"
// and one folder per driver package below "packages/". The server reads it
// whole into an immutable snapshot and reads it again when any file in it
// changes, so an operator's edits take effect on the next request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/driver_package.h"

namespace driver_server {

class RepositoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Category {
  int32_t id = 0;
  std::string name;
  std::string pic;
  std::vector<std::string> classes;  // setup class names it covers
};

struct Repository {
  std::vector<Category> categories;  // file order
  int32_t fallbackCategory = 0;      // for devices no class names; 0: none
  std::vector<DriverPackage> packages;
  std::vector<std::string> warnings;  // packages left out, and why

  // Upper-cased package hardware ID -> indexes into `packages`.
  std::unordered_map<std::string, std::vector<size_t>> byHardwareId;

  const Category* FindCategory(int32_t id) const;
  // The packages serving a device with these IDs (HardwareIdMatches), each
  // once, in repository order. Looks up each less specific form of the IDs
  // instead of testing every package.
  std::vector<const DriverPackage*> MatchingPackages(std::string_view hardwareId, std::string_view compatibleId) const;
  // The category covering the setup class (ignoring case), else the fallback.
  int32_t CategoryForClass(std::string_view className) const;
};

// Gives each package folder its stable database id.
using PackageIdSource = std::function<int64_t(const std::string& folder)>;

// Reads the repository. Throws RepositoryError when the folder or its
// category table can't be read; a package whose metadata is unusable is
// left out with a warning.
Repository LoadRepository(const std::filesystem::path& folder, const PackageIdSource& ids);

class RepositoryWatcher {
 public:
  using Logger = std::function<void(const std::string&)>;
  // Loads the repository now; throws RepositoryError as LoadRepository does.
  // Packages kept as source files are packed into `packFolder` (none: they
  // stay without an archive).
  RepositoryWatcher(std::filesystem::path folder, PackageIdSource ids, Logger log,
                    std::filesystem::path packFolder = {});

  // The current snapshot, read again first when a file changed. A reload that
  // fails keeps the previous snapshot (and logs why).
  std::shared_ptr<const Repository> Current();

 private:
  // Names, sizes and modification times of everything the snapshot came from.
  std::string Fingerprint() const;
  void Adopt(Repository repository);
  // Gives every package kept as source files its packed archive, packing
  // again only what changed.
  void PackSourceFiles(Repository& repository);

  struct Packed {
    std::string fingerprint;
    std::filesystem::path archive;
  };

  const std::filesystem::path folder_;
  const PackageIdSource ids_;
  const Logger log_;
  std::mutex lock_;
  std::string fingerprint_;
  std::shared_ptr<const Repository> current_;
  const std::filesystem::path packFolder_;
  std::map<std::string, Packed> packed_;  // by package folder
  uint64_t packings_ = 0;
};

}  // namespace driver_server
