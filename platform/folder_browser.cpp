/*
 * Exports the shell library's C entry point: it clears the caller's buffers, runs the folder
 * dialog, and copies the outcome into fixed-size UTF-16 buffers. A path too long for the folder
 * buffer becomes NoPath with a reason, and any exception becomes NotShown.
 */
#include "platform/folder_browser.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/folder_browser_dialog.h"
#include "platform/text.h"

namespace {

// Copies as much as fits, always terminated.
void CopyOut(std::u16string_view text, char16_t* buffer, size_t chars) {
  if (!buffer || chars == 0) return;
  // One slot stays free for the terminator: with chars 4 and a 10-character text, 3 characters are
  // copied and buffer[3] is zero.
  size_t n = std::min(text.size(), chars - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = u'\0';
}

}  // namespace

int BrowseForFolderW(platform::WindowHandle owner, const char16_t* title, char16_t* folder, size_t folderChars,
                     char16_t* reason, size_t reasonChars) {
  using platform::FolderChoice;
  // Both buffers start out empty, so any return, the exception path included, leaves each given
  // buffer terminated.
  CopyOut(u"", folder, folderChars);
  CopyOut(u"", reason, reasonChars);
  try {
    auto outcome = platform::RunFolderBrowserDialog(owner, title ? std::u16string_view(title) : std::u16string_view());
    if (outcome.choice == FolderChoice::Chosen) {
      // A path cut to the buffer would name another folder: no path instead.
      if (!folder || outcome.folder.size() >= folderChars) {
        CopyOut(u"the chosen folder's path (" + platform::Utf8ToUtf16(std::to_string(outcome.folder.size())) +
                    u" characters) does not fit the caller's buffer",
                reason, reasonChars);
        return static_cast<int>(FolderChoice::NoPath);
      }
      CopyOut(outcome.folder, folder, folderChars);
    }
    CopyOut(outcome.reason, reason, reasonChars);
    return static_cast<int>(outcome.choice);
  } catch (...) {
    // nothing crosses the library's boundary
    CopyOut(u"the folder browser failed", reason, reasonChars);
    return static_cast<int>(FolderChoice::NotShown);
  }
}
