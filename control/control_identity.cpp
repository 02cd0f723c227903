/*
 * Holds the control's script interface as constant tables and answers lookups on them. Each
 * MethodInfo and EventInfo points at a static array of parameters, so the spans and pointers
 * handed out stay valid for the life of the program. The finders search these tables in order, by
 * DISPID or by exact name, and return null when nothing matches. The two identity checks compare
 * ProgIDs and object-element classid attributes the way the registry and a page write them.
 */
#include "control/control_identity.h"

#include "platform/text.h"

namespace lunet {
namespace {

// A one-entry array that exists only so kNone has a pointer to start from; kNone's length is 0, so
// this entry is never read as a parameter.
constexpr ScriptParam kNoParams[] = {{"", ScriptType::Void}};
constexpr ScriptParam kIdParam[] = {{"bstrId", ScriptType::String}};
constexpr ScriptParam kHttpRequestParams[] = {
    {"reqId", ScriptType::Long}, {"AysnMode", ScriptType::Long}, {"bstr", ScriptType::String}};
constexpr ScriptParam kCancelParams[] = {{"lReqId", ScriptType::Long}};
constexpr ScriptParam kDeviceIdParam[] = {{"bstrDeviceId", ScriptType::String}};
constexpr ScriptParam kTitleParam[] = {{"bstrTitle", ScriptType::String}};

constexpr std::span<const ScriptParam> kNone(kNoParams, 0);

// Kept in DISPID order 1 to 14 so that Methods() can return it as the DISPID-ordered list; each
// parameter span gives the order in which the arguments arrive.
constexpr MethodInfo kMethods[] = {
    {kInitVelmor, "InitVelmor", kNone, ScriptType::Long, "method InitVelmor"},
    {kUnintVelmor, "UnintVelmor", kNone, ScriptType::Void, "method UnintVelmor"},
    {kGetPCID, "GetPCID", kNone, ScriptType::String, "method GetPCID"},
    {kGetDeviceDetail, "GetDeviceDetail", kNone, ScriptType::String, "method GetDeviceDetail"},
    {kGetUpgradeDetail, "GetUpgradeDetail", kIdParam, ScriptType::String, "method GetUpgradeDetail"},
    {kGetComputerInfo, "GetComputerInfo", kNone, ScriptType::String, "method GetComputerInfo"},
    {kHttpRequest, "HttpRequest", kHttpRequestParams, ScriptType::Long, "method HttpRequest"},
    {kCancelRequest, "CancelRequest", kCancelParams, ScriptType::Void, "method CancelRequest"},
    {kDisplayDevicePropertiesPage, "DisplayDevicePropertiesPage", kDeviceIdParam, ScriptType::Long,
     "method DisplayDevicePropertiesPage"},
    {kUploadUseExternProcess, "UploadUseExternProcess", kNone, ScriptType::Long, "method UploadUseExternProcess"},
    {kGetVersionDetail, "GetVersionDetail", kIdParam, ScriptType::String, "method GetVersionDetail"},
    {kSeletePath, "SeletePath", kTitleParam, ScriptType::String, "method SeletePath"},
    {kIEIsProtectedMode, "IEIsProtectedMode", kNone, ScriptType::Long, "method IEIsProtectedMode"},
    {kUACEnabled, "UACEnabled", kNone, ScriptType::Long, "method UACEnabled"},
};

constexpr ScriptParam kResultParams[] = {{"lReqId", ScriptType::Long},
                                         {"lReqStatus", ScriptType::Long},
                                         {"bstrFileName", ScriptType::String},
                                         {"lReqResult", ScriptType::Long}};
constexpr ScriptParam kSendFileParams[] = {{"lReqId", ScriptType::Long},   {"lReqStatus", ScriptType::Long},
                                           {"lProcess", ScriptType::Long}, {"lByteSend", ScriptType::Long},
                                           {"lFileSize", ScriptType::Long}, {"bstrFileName", ScriptType::String}};

constexpr EventInfo kEvents[] = {
    {kHttpReqResult, "HttpReqResult", kResultParams},
    {kHttpReqSendFile, "HttpReqSendFile", kSendFileParams},
};

// Blanks, braces and case don't matter in a class identifier's text.
std::u16string NormalisedGuid(std::u16string_view text) {
  // For example, " {301da1aa-4455-44d5-9d5f-3f5db3ada58b} " becomes
  // "301DA1AA-4455-44D5-9D5F-3F5DB3ADA58B". Braces are removed only as a matching pair at both
  // ends.
  text = platform::TrimBlanks(text);
  if (text.size() >= 2 && text.front() == u'{' && text.back() == u'}') text = text.substr(1, text.size() - 2);
  return platform::ToUpper(text);
}

}  // namespace

std::span<const MethodInfo> Methods() { return kMethods; }
std::span<const EventInfo> Events() { return kEvents; }

// A linear scan over fourteen entries; if two entries shared a DISPID, the first would win.
const MethodInfo* FindMethod(int dispid) {
  for (const auto& method : kMethods)
    if (method.dispid == dispid) return &method;
  return nullptr;
}

// Names compare exactly, case included, unlike the ProgID check below.
const MethodInfo* FindMethod(std::string_view name) {
  for (const auto& method : kMethods)
    if (method.name == name) return &method;
  return nullptr;
}

const EventInfo* FindEvent(int dispid) {
  for (const auto& event : kEvents)
    if (event.dispid == dispid) return &event;
  return nullptr;
}

const EventInfo* FindEvent(std::string_view name) {
  for (const auto& event : kEvents)
    if (event.name == name) return &event;
  return nullptr;
}

bool IsControlProgId(std::u16string_view progId) {
  return platform::EqualsNoCase(progId, kProgId) || platform::EqualsNoCase(progId, kVersionIndependentProgId);
}

bool IsControlClassIdAttribute(std::u16string_view classid) {
  classid = platform::TrimBlanks(classid);
  constexpr std::u16string_view kPrefix = u"clsid:";
  // The prefix is tested without regard to case, so "CLSID:" also passes. Blanks between the
  // prefix and the identifier are trimmed by NormalisedGuid.
  if (classid.size() < kPrefix.size() || !platform::EqualsNoCase(classid.substr(0, kPrefix.size()), kPrefix))
    return false;
  // Both sides go through the same normalising, so the braces and upper case in kClassId don't
  // decide the match.
  return NormalisedGuid(classid.substr(kPrefix.size())) == NormalisedGuid(kClassId);
}

}  // namespace lunet
