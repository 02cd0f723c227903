// The update worker: waits until the machine is online, fetches the server
// update document, reads it, keeps the installers already in the update
// folder whose digest matches, downloads the others and posts its final
// status. Runs on its own thread; everything it shares with the dialog's
// thread is in CUpdateConfig.
#pragma once

#include <chrono>
#include <string>

#include "updater/update_config.h"

namespace halcor {

// Seconds between two looks at the network while the machine is offline.
inline constexpr std::chrono::milliseconds kNetworkRetry{5000};

// The whole worker run, ending with the final status posted.
void RunUpdateWorker(CUpdateConfig& config);

// Waits until the machine is online; false when the cancel event ended the wait.
bool WaitUntilOnline(CUpdateConfig& config);

// The file an update's installer is kept in: the update folder + the part of
// its address after the last "/" (the whole address when it has none).
std::filesystem::path InstallerPathOf(const CUpdateConfig& config, const UpdateItem& item);

// Whether a file's MD5 digest equals the hash text read the way the reuse
// check reads it: its first 32 characters in pairs of lower-case hexadecimal
// digits (an upper-case digit never matches).
bool DigestMatchesLowerHex(const std::filesystem::path& file, const std::u16string& hash);

// Whether the hash text is a digest at all: exactly 32 hexadecimal digits.
bool IsHexDigest(const std::u16string& hash);

// Whether a file's digest equals a 32-digit hash in any letter case.
bool DigestMatchesAnyCase(const std::filesystem::path& file, const std::u16string& hash);

}  // namespace halcor
