/*
 * Wraps dlopen, dlsym and dlclose so each LoadedLibrary owns at most one handle, released on Free,
 * reassignment or destruction.
 */
#include "platform/library.h"

#include <dlfcn.h>

namespace platform {

LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept {
  if (this != &other) {
    // Releases the handle held now so it isn't leaked when the other's is taken over.
    Free();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

bool LoadedLibrary::Load(const std::filesystem::path& path, std::string* error) {
  Free();
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_ && error) {
    const char* text = ::dlerror();
    *error = text ? text : "cannot load";
  }
  return handle_ != nullptr;
}

void* LoadedLibrary::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void LoadedLibrary::Free() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace platform
