/*
 * Runs on its own thread and shares only CUpdateConfig with the dialog's thread. It waits for the
 * network, then fetches the server document for this code and OEM and reads it into the update
 * list. Installers already in the update folder whose MD5 matches the hash are kept; the others
 * are downloaded, with progress posted as they arrive. The cancel flag is checked after each
 * fetch, and a cancelled run removes its partial file. The final status is posted once, at the
 * end.
 */
#include "updater/update_worker.h"

#include <cstdint>
#include <system_error>

#include "common/md5.h"
#include "platform/file_attributes.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/network_state.h"
#include "platform/text.h"
#include "updater/update_log.h"
#include "updater/url_download.h"

namespace halcor {

namespace {

// The dialog may already be gone, leaving notify empty; posting is then skipped.
void Post(CUpdateConfig& config, int kind, int value) {
  if (config.notify) config.notify(kind, value);
}

// The progress percentage as the dialog shows it: truncated, 0 without a total.
int Percentage(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  // Truncated, for example 1 of 3 bytes gives 33, and 512 of 2048 gives 25.
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

void DeleteFile(const std::filesystem::path& file) {
  // Clears read-only and similar attributes first, since those could block the removal; a failed
  // removal is ignored.
  platform::SetFileAttributes(file, platform::kFileAttributeNormal);
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

int HexValue(char16_t c, bool lowerOnly) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (!lowerOnly && c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool DigestEquals(const std::filesystem::path& file, const std::u16string& hash, bool lowerOnly) {
  // Only the first 32 characters are read, two per byte; for example "0a" gives 10.
  if (hash.size() < 32) return false;
  common::Md5Digest digest{};
  if (!common::Md5OfFile(file, digest)) return false;
  for (size_t i = 0; i < 16; ++i) {
    int high = HexValue(hash[2 * i], lowerOnly), low = HexValue(hash[2 * i + 1], lowerOnly);
    if (high < 0 || low < 0 || digest[i] != static_cast<uint8_t>(high * 16 + low)) return false;
  }
  return true;
}

void DownloadInstallers(CUpdateConfig& config) {
  for (UpdateItem& item : config.updates) {
    if (!item.needDownload) continue;
    const auto target = InstallerPathOf(config, item);
    DownloadResult result = DownloadUrlToFile(item.url, target, [&config](uint64_t done, uint64_t total) {
      // Returning false makes the download stop as Stopped; the cancel check below then deletes
      // the partial file.
      if (config.cancelFlag.load() == 1) return false;
      Post(config, kStatusProgress, Percentage(done, total));
      return true;
    });
    // Cancelled means no further item is tried, and the current item's file is removed whatever
    // its result.
    if (config.cancelFlag.load()) {
      DeleteFile(target);
      break;
    }
    if (result != DownloadResult::Done) DeleteFile(target);
    std::error_code ec;
    // A failed download was deleted just above, so the item stays not ready.
    if (!std::filesystem::exists(target, ec)) continue;
    // A fresh download is run only when it is the file the server described:
    // the address may be plain HTTP, so a digest given is checked first.
    if (IsHexDigest(item.hash) && !DigestMatchesAnyCase(target, item.hash)) {
      UpdateLog().Write(u"%s 下载的文件校验失败，已删除", platform::PathToUtf16(target));
      DeleteFile(target);
      continue;
    }
    item.ready = 1;
  }
}

void Work(CUpdateConfig& config) {
  // Starts as done; only a failed fetch changes it here. ReadServerDocument sets its own code when
  // the document does not load.
  config.resultCode = kResultDone;
  if (!WaitUntilOnline(config)) return;

  platform::CreateFolder(config.updateFolder);
  const std::u16string address = config.url + config.oem + u"/" + config.code + u".xml";
  DownloadResult fetched = DownloadUrlToFile(address, config.ServerDocumentPath(), [&config](uint64_t, uint64_t) {
    return config.cancelFlag.load() != 1;
  });
  if (config.cancelFlag.load()) return;
  if (fetched != DownloadResult::Done) {
    config.resultCode = kResultDownloadFailed;
    return;
  }
  if (!config.ReadServerDocument()) return;

  for (UpdateItem& item : config.updates) {
    if (item.hash.empty()) continue;
    const auto file = InstallerPathOf(config, item);
    std::error_code ec;
    // The reuse check accepts only lower-case hex, so an upper-case hash makes the file be
    // downloaded again.
    if (std::filesystem::exists(file, ec) && DigestMatchesLowerHex(file, item.hash)) {
      item.needDownload = 0;
      item.ready = 1;
    }
  }
  DownloadInstallers(config);
}

}  // namespace

std::filesystem::path InstallerPathOf(const CUpdateConfig& config, const UpdateItem& item) {
  size_t slash = item.url.rfind(u'/');
  std::u16string name = slash == std::u16string::npos ? item.url : item.url.substr(slash + 1);
  return config.updateFolder / platform::PathFromUtf16(name);
}

bool DigestMatchesLowerHex(const std::filesystem::path& file, const std::u16string& hash) {
  return DigestEquals(file, hash, true);
}

bool IsHexDigest(const std::u16string& hash) {
  if (hash.size() != 32) return false;
  for (char16_t c : hash)
    if (HexValue(c, false) < 0) return false;
  return true;
}

bool DigestMatchesAnyCase(const std::filesystem::path& file, const std::u16string& hash) {
  return IsHexDigest(hash) && DigestEquals(file, hash, false);
}

bool WaitUntilOnline(CUpdateConfig& config) {
  for (;;) {
    uint32_t flags = 0;
    bool alive = platform::IsNetworkAlive(flags);
    // A WAN connection settles it at once. Otherwise the connected state is asked, but only when
    // the first check reported alive or left an error.
    if (alive && (flags & platform::kNetworkAliveWan)) return true;
    if ((alive || platform::GetLastError() != 0) && platform::InternetGetConnectedState()) return true;
    // Waits kNetworkRetry (5000 ms) between looks, and returns at once when the cancel event is
    // set.
    if (config.cancelEvent.Wait(kNetworkRetry)) return false;
  }
}

void RunUpdateWorker(CUpdateConfig& config) {
  Work(config);
  // A set cancel flag wins over any result code the run recorded.
  Post(config, kStatusFinished, config.cancelFlag.load() ? kResultCancelled : config.resultCode);
}

}  // namespace halcor
