// Loading a shared library by path and looking its exports up by name.
// State: the loader's own reference count; each LoadedLibrary holds one
// reference, so loading a library that is already loaded reuses it.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

class LoadedLibrary {
 public:
  LoadedLibrary() = default;
  ~LoadedLibrary() { Free(); }
  LoadedLibrary(LoadedLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  LoadedLibrary& operator=(LoadedLibrary&& other) noexcept;
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // Loads the library (resolving all its symbols now); false, with `error`
  // set, when it can't be loaded. A library already held is freed first.
  bool Load(const std::filesystem::path& path, std::string* error = nullptr);
  // The export's address, or null when the library lacks it.
  void* Symbol(const char* name) const;
  void Free();
  bool loaded() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace platform
