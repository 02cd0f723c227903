// The control's identity as data, in one place: class, interfaces, type
// library, ProgIDs, help strings, the notification message, and the script
// interface's methods and events with their DISPIDs and parameter orders.
// The registration, the script binding and the event bridge all read these
// tables, so the binding stays true to the dispatch interface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace lunet {

inline constexpr std::u16string_view kClassId = u"{301DA1AA-4455-44D5-9D5F-3F5DB3ADA58B}";
inline constexpr std::u16string_view kClassName = u"DrvInterface";
inline constexpr std::u16string_view kClassHelp = u"DrvInterface Class";
inline constexpr std::u16string_view kInterfaceId = u"{904FFB4D-10F4-49AF-8365-DE7738081FB7}";
inline constexpr std::u16string_view kInterfaceName = u"IDrvInterface";
inline constexpr std::u16string_view kInterfaceHelp = u"IDrvInterface Interface";
inline constexpr std::u16string_view kEventInterfaceId = u"{CEAF23BB-5FD7-4D35-A89B-841D490427A4}";
inline constexpr std::u16string_view kEventInterfaceName = u"_IDrvInterfaceEvents";
inline constexpr std::u16string_view kEventInterfaceHelp = u"_IDrvInterfaceEvents Interface";
inline constexpr std::u16string_view kTypeLibName = u"LUNETLib";
inline constexpr std::u16string_view kTypeLibId = u"{C027A82F-54FC-4A4F-A364-EF515120E76D}";
inline constexpr std::u16string_view kTypeLibVersion = u"1.0";
inline constexpr std::u16string_view kTypeLibHelp = u"Lunet 1.0 Type Library";
inline constexpr std::u16string_view kProgId = u"Lunet.DrvInterface.1";
inline constexpr std::u16string_view kVersionIndependentProgId = u"Lunet.DrvInterface";
// The window message the kernel posts its notifications with.
inline constexpr uint32_t kNotifyMessage = 0x80C8;

// Types as the dispatch interface carries them.
enum class ScriptType { Void, Long, String };

struct ScriptParam {
  std::string_view name;  // the type library's name
  ScriptType type;
};

struct MethodInfo {
  int dispid;
  std::string_view name;
  std::span<const ScriptParam> params;  // the [in] parameters, in order
  ScriptType result;                    // the [out, retval] value, Void for none
  std::string_view help;                // "method " and the name
};

struct EventInfo {
  int dispid;
  std::string_view name;
  std::span<const ScriptParam> params;
};

// DISPIDs of the methods.
enum MethodId : int {
  kInitVelmor = 1,
  kUnintVelmor = 2,
  kGetPCID = 3,
  kGetDeviceDetail = 4,
  kGetUpgradeDetail = 5,
  kGetComputerInfo = 6,
  kHttpRequest = 7,
  kCancelRequest = 8,
  kDisplayDevicePropertiesPage = 9,
  kUploadUseExternProcess = 10,
  kGetVersionDetail = 11,
  kSeletePath = 12,
  kIEIsProtectedMode = 13,
  kUACEnabled = 14,
};

// DISPIDs of the events.
enum EventId : int {
  kHttpReqResult = 1,
  kHttpReqSendFile = 2,
};

// The fourteen methods, in DISPID order.
std::span<const MethodInfo> Methods();
// The two events, in DISPID order.
std::span<const EventInfo> Events();

const MethodInfo* FindMethod(int dispid);
const MethodInfo* FindMethod(std::string_view name);
const EventInfo* FindEvent(int dispid);
const EventInfo* FindEvent(std::string_view name);

// True for either ProgID, compared without regard to case as the registry does.
bool IsControlProgId(std::u16string_view progId);
// True for "clsid:" followed by the class identifier, with or without braces,
// in any case: the classid attribute of an object element.
bool IsControlClassIdAttribute(std::u16string_view classid);

}  // namespace lunet
