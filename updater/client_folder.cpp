#include "updater/client_folder.h"

#include "platform/folders.h"

namespace halcor {

std::filesystem::path FindClientFolder() {
  auto documents = platform::CommonDocumentsFolder();
  if (!documents) return platform::ExecutableFolder();
  auto folder = *documents / "vantroclient";
  platform::CreateFolder(folder);  // a folder that can't be made shows up as a missing file
  return folder;
}

}  // namespace halcor
