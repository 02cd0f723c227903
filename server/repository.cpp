/*
 * Reads a repository folder into a Repository value: an optional categories.xml, then each
 * subfolder of packages/ in name order. Each package is parsed from its metadata file and given an
 * id, and the result gets an index from upper-cased hardware ID to package positions.
 * RepositoryWatcher keeps the current repository behind a mutex and reloads it in Current whenever
 * a fingerprint of the folder's names, sizes and times changes. Adopt packs source-file packages
 * before the result is shared. Problems with one package become logged warnings, while a missing
 * folder or a bad category table throws.
 */
#include "server/repository.h"

#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "server/package_packer.h"
#include "server/text_util.h"

namespace driver_server {

namespace fs = std::filesystem;

namespace {

constexpr char kCategoryFile[] = "categories.xml";
constexpr char kPackageFolder[] = "packages";
// Metadata files over 1 MiB are treated as unreadable.
constexpr uintmax_t kMaxMetadataBytes = 1 << 20;

bool ReadSmallFile(const fs::path& path, std::string& bytes) {
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  // file_size fails on a missing path or a directory, so those are refused here as well.
  if (ec || size > kMaxMetadataBytes) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  bytes = text.str();
  return true;
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  // Splits on whitespace, so "Net  Display" gives two class names.
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

void LoadCategories(const fs::path& path, Repository& repository) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return;  // no table: devices carry no category
  std::string bytes;
  if (!ReadSmallFile(path, bytes)) throw RepositoryError("cannot read " + path.string());
  pugi::xml_document document;
  pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
  if (!parsed) throw RepositoryError(path.string() + ": " + parsed.description());

  std::set<int32_t> ids;
  for (pugi::xml_node node : document.document_element().children("category")) {
    Category category;
    category.id = node.attribute("id").as_int(0);
    // as_int(0) turns a missing or non-numeric id into 0, which fails the positive check just as a
    // repeated id does.
    if (category.id <= 0 || !ids.insert(category.id).second)
      throw RepositoryError(path.string() + ": every <category> needs its own positive id");
    category.name = node.attribute("name").as_string();
    category.pic = node.attribute("pic").as_string();
    category.classes = SplitWords(node.attribute("classes").as_string());
    // When several categories are marked fallback, the last one read wins.
    if (node.attribute("fallback").as_bool(false)) repository.fallbackCategory = category.id;
    repository.categories.push_back(std::move(category));
  }
}

void LoadPackage(const fs::path& folder, const PackageIdSource& ids, Repository& repository) {
  const std::string name = folder.filename().string();
  std::string bytes;
  if (!ReadSmallFile(folder / kPackageMetadataFile, bytes)) {
    repository.warnings.push_back("package " + name + ": no readable " + kPackageMetadataFile);
    return;
  }
  std::string error;
  std::optional<DriverPackage> package = ParsePackageMetadata(bytes, error);
  if (!package) {
    repository.warnings.push_back("package " + name + ": " + error);
    return;
  }
  // A category of 0 means none. A nonzero category missing from the table is reset to 0, so the
  // device's own class decides.
  if (package->category != 0 && !repository.FindCategory(package->category)) {
    repository.warnings.push_back("package " + name + ": category " + std::to_string(package->category) +
                                  " is not in " + kCategoryFile + "; the device's own category applies");
    package->category = 0;
  }
  package->folder = name;
  std::error_code ec;
  fs::path archive = folder / package->archive;
  // An archive already in the folder wins. Only without one is a files/ folder recorded as the
  // source to pack later, and a package with neither is not held.
  if (fs::is_regular_file(archive, ec)) {
    uintmax_t size = fs::file_size(archive, ec);
    // An archive larger than INT32_MAX bytes, that is 2 GiB or more, is listed but not held.
    if (ec || size > INT32_MAX) {
      repository.warnings.push_back("package " + name + ": its archive is not readable or is 2 GiB or more");
    } else {
      package->held = true;
      package->archivePath = archive;
      package->size = static_cast<int64_t>(size);
    }
  } else if (fs::is_directory(folder / kPackageFilesFolder, ec)) {
    package->filesFolder = folder / kPackageFilesFolder;
  }
  package->id = ids(name);
  repository.packages.push_back(std::move(*package));
}

std::vector<fs::path> PackageFolders(const fs::path& root) {
  std::vector<fs::path> folders;
  std::error_code ec;
  fs::path packages = root / kPackageFolder;
  // Without a packages/ folder the repository has categories but no packages.
  if (!fs::is_directory(packages, ec)) return folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(packages, ec))
    if (entry.is_directory(ec)) folders.push_back(entry.path());
  // Sorting makes package positions, and therefore the index, follow folder-name order.
  std::sort(folders.begin(), folders.end());
  return folders;
}

}  // namespace

const Category* Repository::FindCategory(int32_t id) const {
  for (const Category& category : categories)
    if (category.id == id) return &category;
  return nullptr;
}

int32_t Repository::CategoryForClass(std::string_view className) const {
  for (const Category& category : categories)
    for (const std::string& name : category.classes)
      if (EqualsIgnoreCase(name, className)) return category.id;
  return fallbackCategory;
}

std::vector<const DriverPackage*> Repository::MatchingPackages(std::string_view hardwareId,
                                                               std::string_view compatibleId) const {
  std::set<size_t> found;
  // Example: "X&Y&Z" is tried as "X", "X&Y" and "X&Y&Z", each upper-cased. Hits from the hardware
  // ID and the compatible ID merge into one set of positions.
  for (std::string_view id : {hardwareId, compatibleId}) {
    const std::string upper = ToUpperAscii(id);
    // The ID itself and every form of it cut before an '&'.
    for (size_t end = upper.find('&');; end = upper.find('&', end + 1)) {
      auto hit = byHardwareId.find(end == std::string::npos ? upper : upper.substr(0, end));
      if (hit != byHardwareId.end()) found.insert(hit->second.begin(), hit->second.end());
      if (end == std::string::npos) break;
    }
  }
  std::vector<const DriverPackage*> matches;
  // The set yields matches in package order without duplicates. The pointers refer into this
  // Repository's packages and stay valid only while it lives.
  for (size_t index : found) matches.push_back(&packages[index]);
  return matches;
}

Repository LoadRepository(const fs::path& folder, const PackageIdSource& ids) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw RepositoryError("repository folder " + folder.string() + " not found");
  Repository repository;
  LoadCategories(folder / kCategoryFile, repository);
  for (const fs::path& package : PackageFolders(folder)) LoadPackage(package, ids, repository);
  for (size_t i = 0; i < repository.packages.size(); ++i) {
    for (const std::string& id : repository.packages[i].hardwareIds) {
      std::vector<size_t>& list = repository.byHardwareId[ToUpperAscii(id)];
      // Package i's entries are always the last in each list, so checking only the last one keeps
      // each package listed once per ID. This also holds when its metadata names an ID twice or in
      // two cases.
      if (list.empty() || list.back() != i) list.push_back(i);
    }
  }
  return repository;
}

RepositoryWatcher::RepositoryWatcher(fs::path folder, PackageIdSource ids, Logger log, fs::path packFolder)
    : folder_(std::move(folder)), ids_(std::move(ids)), log_(std::move(log)), packFolder_(std::move(packFolder)) {
  // The fingerprint is taken before loading, so changes made during the load show as a difference
  // on the next Current call.
  fingerprint_ = Fingerprint();
  Adopt(LoadRepository(folder_, ids_));
}

std::shared_ptr<const Repository> RepositoryWatcher::Current() {
  std::lock_guard<std::mutex> guard(lock_);
  std::string fingerprint = Fingerprint();
  // The new fingerprint is stored even when the reload throws. A broken repository is therefore
  // not read again on each call until the folder changes once more.
  if (fingerprint != fingerprint_) {
    fingerprint_ = std::move(fingerprint);
    try {
      Adopt(LoadRepository(folder_, ids_));
      log_("repository " + folder_.string() + " read again: " + std::to_string(current_->packages.size()) +
           " packages");
    } catch (const RepositoryError& e) {
      log_(std::string("repository not read again, keeping the previous one: ") + e.what());
    }
  }
  // Callers hold a shared_ptr, so a repository replaced later lives on for as long as they keep
  // it.
  return current_;
}

void RepositoryWatcher::Adopt(Repository repository) {
  // Without a pack folder, source-file packages stay not held.
  if (!packFolder_.empty()) PackSourceFiles(repository);
  for (const std::string& warning : repository.warnings) log_(warning);
  current_ = std::make_shared<const Repository>(std::move(repository));
}

void RepositoryWatcher::PackSourceFiles(Repository& repository) {
  for (DriverPackage& package : repository.packages) {
    // Packages with their own archive, and packages without a files/ folder, are left alone.
    if (package.held || package.filesFolder.empty()) continue;
    std::string fingerprint = FolderFingerprint(package.filesFolder);
    // packed_ is keyed by folder name and lives across reloads, so an unchanged folder reuses its
    // earlier archive instead of being packed again.
    Packed& packed = packed_[package.folder];
    std::error_code ec;
    if (packed.fingerprint != fingerprint || !fs::is_regular_file(packed.archive, ec)) {
      // A new name for every packing; downloads serve from an open file, so
      // the previous archive can go at once.
      if (!packed.archive.empty()) fs::remove(packed.archive, ec);
      packed.archive = packFolder_ / (package.folder + "." + std::to_string(++packings_) + ".cab");
      // The fingerprint is cleared before packing, so a failed packing is tried again on the next
      // adoption.
      packed.fingerprint.clear();
      std::string error;
      if (!PackPackageFiles(package.filesFolder, packed.archive, error)) {
        repository.warnings.push_back("package " + package.folder + ": its files are not packed: " + error);
        continue;
      }
      packed.fingerprint = fingerprint;
      log_("package " + package.folder + ": packed " + package.filesFolder.string());
    }
    uintmax_t size = fs::file_size(packed.archive, ec);
    // An archive that can't be sized, or is 2 GiB or more, leaves the package not held, with no
    // warning.
    if (ec || size > INT32_MAX) continue;
    package.held = true;
    package.archivePath = packed.archive;
    package.size = static_cast<int64_t>(size);
  }
}

std::string RepositoryWatcher::Fingerprint() const {
  std::ostringstream out;
  auto add = [&out](const fs::path& path) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    out << path.string() << '|';
    // A missing path is written as "-", so a path appearing or vanishing changes the text.
    if (ec || !fs::exists(status)) {
      out << "-\n";
      return;
    }
    auto time = fs::last_write_time(path, ec).time_since_epoch().count();
    uintmax_t size = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
    out << size << '|' << time << '\n';
  };
  add(folder_ / kCategoryFile);
  for (const fs::path& package : PackageFolders(folder_)) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(package, ec)) files.push_back(entry.path());
    // Directory iteration order is unspecified; sorting keeps the text the same for an unchanged
    // folder.
    std::sort(files.begin(), files.end());
    add(package);
    for (const fs::path& file : files) add(file);
    // The contents of files/ are added separately, because editing a file inside it need not
    // change the package folder's own entries.
    if (fs::is_directory(package / kPackageFilesFolder, ec)) out << FolderFingerprint(package / kPackageFilesFolder);
  }
  return out.str();
}

}  // namespace driver_server
