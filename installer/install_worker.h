// The installer's worker: works through the install list with the install
// engine and tells the dialog about every step through a link whose set-up
// and item calls return only once the dialog has handled them.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "common/drv_device.h"
#include "kernel/fenwy.h"

namespace fenwy {

// How a run ended, as the finished message carries it.
enum class Outcome { Done = 0, EmptyList = 1, Cancelled = 2, EngineFailed = 3 };

struct ItemProgress {
  int phase = 0;    // 0 starting, 1 finished
  int success = 1;  // always 1 when starting
  int index = 0;    // from 0
  int count = 0;
};

struct ItemTexts {
  std::u16string desc, version, date, manufactory, provider;
};

class DialogLink {
 public:
  virtual ~DialogLink() = default;
  // Both return once the dialog has handled the message.
  virtual void SetUp(int count) = 0;
  virtual void Item(const ItemProgress& progress, const ItemTexts& texts, const _DRV_CLASS* deviceClass) = 0;
  // Returns at once; the dialog handles it later.
  virtual void Finished(Outcome outcome) = 0;
};

struct WorkerState {
  std::atomic<int> cancel{0};      // written by the dialog, read between items
  std::atomic<int> needReboot{0};  // OR of the reboot flags of successful installs
};

// Makes the install list a normal file and deletes it.
void DeleteInstallList(const std::filesystem::path& installList);

// The whole run; `engine` is an initialised engine or null (one is made).
void RunInstallWorker(const std::filesystem::path& installList, std::unique_ptr<CFenwy> engine, DialogLink& link,
                      WorkerState& state);

}  // namespace fenwy
