// DrvInterface, the scriptable control: owns one kernel proxy, forwards each
// script method to it, and turns the kernel's posted notifications into
// script events. Independent of any script engine: a binding converts script
// values to ScriptArg and back and hands events to script.
//
// Threads: every call, and every event, on the thread that owns the GLib main
// context the control was created on (the page's main loop).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "control/main_context_window.h"
#include "control/notification_bridge.h"

class CDrvProxy;

namespace lunet {

class RecordLog;

enum class InvokeStatus {
  kOk,
  kUnknownMember,  // no method with that DISPID
  kBadArguments,   // too few arguments for the method
};

class CDrvInterface {
 public:
  using EventSink = std::function<void(const ControlEvent&)>;

  explicit CDrvInterface(EventSink sink);
  // Runs UnintVelmor, so a page that never called it still ends its proxy.
  ~CDrvInterface();
  CDrvInterface(const CDrvInterface&) = delete;
  CDrvInterface& operator=(const CDrvInterface&) = delete;

  // The methods of IDrvInterface. Results that the control leaves "not set"
  // (no proxy) are nothing.
  int32_t InitVelmor();
  void UnintVelmor();
  std::optional<std::u16string> GetPCID();
  std::optional<std::u16string> GetDeviceDetail();
  std::optional<std::u16string> GetUpgradeDetail(const std::u16string& id);
  std::optional<std::u16string> GetComputerInfo();
  int32_t HttpRequest(int32_t requestId, int32_t asyncMode, const std::u16string& param);
  void CancelRequest(int32_t requestId);
  std::optional<int32_t> DisplayDevicePropertiesPage(const std::u16string& deviceId);
  std::optional<int32_t> UploadUseExternProcess();
  std::optional<std::u16string> GetVersionDetail(const std::u16string& id);
  std::optional<std::u16string> SeletePath(const std::u16string& title);
  int32_t IEIsProtectedMode();
  int32_t UACEnabled();

  // A method by its DISPID with its [in] arguments in order (a string where
  // the method takes one, an integer otherwise; the binding converts). On kOk
  // `result` holds the method's answer, or nothing when it has none or left
  // it not set. Arguments beyond the method's are ignored.
  InvokeStatus Invoke(int dispid, std::span<const ScriptArg> args, std::optional<ScriptArg>& result);

  // A new control (the class object's CreateInstance); the caller owns it.
  static CDrvInterface* Create(EventSink sink);
  // Controls alive in the process now.
  static int LiveCount();

  bool HasProxy() const { return proxy_ != nullptr; }
  // The window the kernel posts to while a proxy is present.
  platform::WindowHandle window() const { return window_.handle(); }

 private:
  void OnMessage(const platform::WindowMessage& message);

  // Copies of the records as the kernel posted them, in order (declared
  // before the proxy: it outlives the proxy's notification thread).
  std::unique_ptr<RecordLog> records_;
  std::unique_ptr<CDrvProxy> proxy_;
  EventSink sink_;
  MainContextWindow window_;
};

}  // namespace lunet
