// vantro-regsvr [/u] [/s] LIBRARY: registers (or with /u unregisters) an
// in-process server library by calling its own DllRegisterServer (or
// DllUnregisterServer), as the platform's registration tool does. /s prints
// nothing. Exit 0 done, 1 the library refused or failed, 2 bad command line,
// 3 the library or its entry point can't be loaded.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "control/server_exports.h"
#include "platform/library.h"

int main(int argc, char** argv) {
  bool unregister = false;
  bool silent = false;
  const char* library = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "/u") || !std::strcmp(argv[i], "-u")) {
      unregister = true;
    } else if (!std::strcmp(argv[i], "/s") || !std::strcmp(argv[i], "-s")) {
      silent = true;
    } else if (!library && argv[i][0] != '-') {
      library = argv[i];  // an absolute path starts with '/': only "/u" and "/s" are options
    } else {
      library = nullptr;
      break;
    }
  }
  if (!library) {
    std::fprintf(stderr, "usage: vantro-regsvr [/u] [/s] LIBRARY\n");
    return 2;
  }
  std::error_code ec;
  auto path = std::filesystem::absolute(library, ec);
  platform::LoadedLibrary module;
  std::string error;
  if (!module.Load(path, &error)) {
    std::fprintf(stderr, "vantro-regsvr: %s can't be loaded: %s\n", path.c_str(), error.c_str());
    return 3;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto call = reinterpret_cast<DllRegisterServerFn>(module.Symbol(entry));
  if (!call) {
    std::fprintf(stderr, "vantro-regsvr: %s has no entry point %s\n", path.c_str(), entry);
    return 3;
  }
  LunetResult result = call();
  if (result != kLunetOk) {
    std::fprintf(stderr, "vantro-regsvr: %s in %s failed with 0x%08X\n", entry, path.c_str(),
                 static_cast<unsigned>(result));
    return 1;
  }
  if (!silent) std::printf("%s in %s succeeded.\n", entry, path.c_str());
  return 0;
}
