// Downloading one address to a file, as the update client does it: no cached
// copy is ever used (the request asks every cache on the way for a fresh
// answer), progress is reported as the bytes arrive, and the caller's
// answer to a progress report can stop the download.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace halcor {

// Called with the bytes received and the bytes expected (0 when the server
// did not say); false stops the download.
using DownloadProgress = std::function<bool(uint64_t done, uint64_t total)>;

enum class DownloadResult { Done, Failed, Stopped };

// Fetches `url` (http or https) into `target`, replacing it. Anything but a
// whole 2xx answer is a failure. A failed or stopped download may leave a
// partial file: the caller deletes it. Redirections are followed (up to 5).
DownloadResult DownloadUrlToFile(const std::u16string& url, const std::filesystem::path& target,
                                 const DownloadProgress& progress);

}  // namespace halcor
