// The one class through which the scriptable control uses the driver kernel.
// The control creates a proxy, calls InitProxy, registers its window with
// SetCallback, forwards script calls, and finally calls UnintProxy before
// deleting the proxy.
//
// Notifications: results of long operations arrive as records in the proxy's
// notification pipe; its reader thread copies each into the proxy's last
// result or last progress and posts the registered message to the registered
// window (wParam = request id, lParam = the record's address) and calls the
// registered IDRVCallBack with the same values. A receiver must copy what it
// keeps: the next notification of the same kind overwrites the record.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "common/drv_report.h"
#include "kernel/drv_callback.h"
#include "kernel/velmor_export.h"
#include "platform/window_messages.h"

namespace velmor {
class CNotifyPipe;
class CRequestTable;
}  // namespace velmor

class VELMOR_API CDrvProxy {
 public:
  CDrvProxy();
  // A copy gets the same receivers (window, message, callback) and records,
  // but no pipe, no requests and no use of the shared device data: it is an
  // uninitialised proxy of its own, so uninitialising both never frees
  // anything twice.
  CDrvProxy(const CDrvProxy& other);
  CDrvProxy& operator=(const CDrvProxy& other);

 private:
  // Completion handling for one report record, on the notification thread.
  virtual void OnHTTPCallback(const char* record, int length);

 public:
  // The owner calls UnintProxy first; when it did not, the destructor does,
  // so no notification thread or request outlives the proxy.
  virtual ~CDrvProxy();

  // 1 when the device snapshot is available (taken now by the first proxy of
  // the process), 0 when the device library can't be used or the kernel's
  // settings can't be (VelmorSettingsProblem says why).
  int InitProxy();
  // Ends running requests, stops the notification thread and gives up this
  // proxy's use of the shared device data. Always 1.
  int UnintProxy();

  void SetCallback(unsigned int message, platform::WindowHandle window);
  void SetCallback(IDRVCallBack* callback);

  // Copies the computer's PCID into a buffer of at least 64 characters.
  void GetPCID(char16_t* buffer);
  // The computer description document; 1 done, 0 failed (`document` unchanged).
  int GetComputerInfo(std::u16string& document);

  // Reports on the device snapshot and the server's data (kernel/proxy_reports.cpp).
  // Each returns 1 with the document's UTF-16 text in `document`, or 0 and
  // leaves `document` unchanged: proxy not initialised, device key unknown or
  // without server data, or the document can't be built.
  // The devices by setup class with their drivers and verdicts.
  int GetDeviceDetail(std::u16string& document);
  // The server's versions dated later than the device's installed driver.
  int GetUpgradeDetail(const char16_t* deviceKey, std::u16string& document);
  // One device (or the computer, by its computer device ID) as the server knows it.
  int GetVersionDetail(const char16_t* deviceKey, std::u16string& document);
  // The upload request's parameter document: every device whose driver the
  // server wants, into `folder` (the working folder's "upload" when empty).
  int GetUploadDriverList(std::u16string& document, const char16_t* folder);

  // Host queries (kernel/host_queries.cpp).
  // 1 when User Account Control is on (systems of major version 6 or later).
  int UACEnabled();
  // 1 when the hosting browser runs in protected mode (same systems).
  int IEIsProtectedMode();
  // Lets the person pick a folder; its path goes into `folder` (260
  // characters). 0 chosen (and writable on newer systems), 300 cancelled,
  // 301 no file-system path, 302 not writable.
  unsigned long SelectDrvPath(const char16_t* title, char16_t* folder);
  // Shows the device's property dialog until it is closed: 0, or 202 when no
  // device has that key.
  unsigned long DisplayDevicePropertiesPage(const char16_t* deviceKey);

  // Writes "uptemp/upload.ini" for every device the server wants uploaded
  // and starts the outside upload program with it (kernel/upload_list.cpp):
  // 0 started, 208 not started.
  unsigned long UploadUseExternProcess();

  // Server requests (kernel/proxy_requests.cpp). `param` is the request's
  // parameter document (UTF-16 XML, may be null). Asynchronous: 0 when the
  // request started (its final finish record is then posted), else the code
  // it failed with; synchronous: the request's final code. 207 when not
  // initialised, 206 for an unknown id, 209 while a request of that id runs.
  unsigned long HttpRequest(int requestId, int async, const void* param);
  // Asks a running request to stop early; returns at once.
  void CancelRequest(int requestId);
  // Waits for a request's work to stop and forgets it.
  void EndRequest(int requestId);

  int initialised() const { return initialised_; }

 private:
  friend class CDrvProxyTestAccess;

  void PostVelmorMessage(unsigned int requestId, long record);
  void ProcessFinishResult(int requestId, const char* record);
  void ProcessProgressResult(int requestId, const char* record);
  void EndCommand(int requestId);
  // True when `requestId` is being started on the owner's thread right now:
  // its final record then leaves the ending to HttpRequest, which still uses
  // the command (kernel/proxy_requests.cpp).
  bool DeferEndWhileStarting(int requestId);
  int LoadLocalDeviceDetail();

  velmor::CNotifyPipe* pipe_ = nullptr;
  velmor::CRequestTable* requests_ = nullptr;
  int initialised_ = 0;
  _DRV_RESULT lastResult_{};
  _DRV_PROGRESS lastProgress_{};
  IDRVCallBack* callback_ = nullptr;
  uint32_t message_ = 0;
  platform::WindowHandle window_ = platform::kNoWindow;
  // The receivers are set on the owner's thread and read on the notification thread.
  mutable std::mutex receiversLock_;
  // The request HttpRequest is starting, and whether its final record came meanwhile.
  std::mutex startingLock_;
  int startingId_ = -1;
  bool startingEnded_ = false;
};

// Why the kernel can't start on this machine for its settings: the working
// folder or the configuration file can't be used. In words for a person;
// empty when the settings are usable.
VELMOR_API std::u16string VelmorSettingsProblem();
