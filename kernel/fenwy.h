// The install engine: a self-contained alternative to the proxy for programs
// that install driver packages without the web interface. It takes its own
// snapshot through its own binding of the device library, finds the device a
// package belongs to by the package's file name (device key + ".zip"),
// installs packages through the library's restore function and writes the
// install list ("install.ini") that the driver installer works through.
//
// Calling order: construct -> Init -> any number of lookups, CreateInstallList,
// Fenwy, IsNeedReboot -> Uninit -> destroy (or Init again). Records returned by
// the lookups stay valid until Uninit. One object is used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>

#include "common/drv_device.h"
#include "kernel/computer_info.h"
#include "kernel/device_library.h"
#include "kernel/velmor_export.h"

class CHttpUploadFile;

// The package list a folder of packages is installed from, and the
// description of the packages stored in it; both are profile files with one
// section per device key.
inline constexpr char16_t kInstallListFileName[] = u"install.ini";
inline constexpr char16_t kPackageInfoFileName[] = u"drvinfo.ini";
// A device whose status is exactly this is never put on an install list.
inline constexpr uint32_t kInstallListSkippedStatus = 0x1000;

class VELMOR_API CFenwy {
 public:
  CFenwy();
  // A copy shares the arrays and the library binding of its source; the
  // binding goes when the last object holding it goes. Only one of them
  // calls Uninit.
  CFenwy(const CFenwy& other);
  CFenwy& operator=(const CFenwy& other);
  // Does not free the arrays: that is Uninit's job.
  virtual ~CFenwy();

  // Binds the device library (once per object) and takes both lists; with a
  // non-zero argument the computer inventory is collected first. 1 when both
  // lists were made, 0 when the library can't be used or a list is empty.
  // Not again before Uninit.
  int Init(int collectComputerInfo);
  // Hands both lists back and clears the counts and the reboot flag. The
  // library stays bound. Always 1.
  int Uninit();

  // Writes the install list in `folder` for every "*.zip" there named after
  // a present device. 1 when the folder holds a ".zip" file (also when none
  // names a device), 0 when it holds none (and nothing is written).
  int CreateInstallList(const char16_t* folder);
  // The first record of the whole list whose device key equals `key`,
  // ignoring case; null when none does.
  _DRV_DEVICE* GetDrvObject(const char16_t* key);
  // The class record of a device's setup class, or null.
  _DRV_CLASS* GetClassObject(_DRV_DEVICE* device);
  // Installs folder + key + ".zip" through the library's restore function and
  // returns its result unchanged (0 installed). Sets the reboot flag.
  uint32_t Fenwy(_DRV_DEVICE* device, const char16_t* key, const char16_t* folder);
  // Non-zero exactly when the last Fenwy call reported that a restart is
  // needed; 0 before any and after Uninit.
  int IsNeedReboot();

  // Backs the device's driver up into `folder` (created when missing) as
  // key + ".zip" and uploads that archive to the driver server, blocking
  // until done: 0 uploaded, 205 cancelled before the upload, the backup's
  // code, or the HTTP agent's result.
  uint32_t Sendrix(_DRV_DEVICE* device, const char16_t* key, const char16_t* folder);
  // Cancels a running Sendrix from another thread; every later Sendrix of
  // this object stops with 205 after its backup.
  void EndSendrix();

 private:
  // Creates the folder in `folder` (in: folder, out: archive path, 260
  // characters) and backs the device's driver up as key + ".zip" there.
  uint32_t BackupDriver(_DRV_DEVICE* device, const char16_t* key, char16_t* folder);
  // The upload's verify code (33 characters with the terminator) for `key`.
  char16_t* CreateHttpKey(char16_t* buffer, const char16_t* key);

  // Writes the device's key (32 digits and the terminator) into `buffer`;
  // null, with the buffer untouched, when either is null or the device has
  // no hardware IDs.
  char16_t* MakeDeviceIDString(char16_t* buffer, _DRV_DEVICE* device);

  _DRV_DEVICE* devices_;
  _DRV_CLASS* classes_;
  int32_t deviceCount_;
  int32_t classCount_;
  int32_t needReboot_;
  std::atomic<int32_t> uploadCancelled_;    // set by the upload's cancel, never cleared
  CHttpUploadFile* currentUpload_;          // non-null only while an upload runs
  std::mutex uploadLock_;                   // guards currentUpload_ against a cancel from another thread
  std::shared_ptr<velmor::DeviceLibrary> library_;
  velmor::CComputerInfo computer_;          // filled by Init on request
};
