// The four entry points of an in-process server, as the control library
// exports them (plain names). Results are HRESULT values.
#pragma once

#include <cstdint>

using LunetResult = int32_t;
inline constexpr LunetResult kLunetOk = 0;                        // S_OK
inline constexpr LunetResult kLunetFalse = 1;                     // S_FALSE
inline constexpr LunetResult kLunetClassNotAvailable = static_cast<int32_t>(0x80040111);  // CLASS_E_CLASSNOTAVAILABLE
inline constexpr LunetResult kLunetNoInterface = static_cast<int32_t>(0x80004002);        // E_NOINTERFACE
inline constexpr LunetResult kLunetClassRegistrationFailed = static_cast<int32_t>(0x80040201);  // SELFREG_E_CLASS

// Class and interface identifiers are passed in their registry form ("{...}").
using DllGetClassObjectFn = LunetResult (*)(const char16_t* classId, const char16_t* interfaceId, void** object);
using DllCanUnloadNowFn = LunetResult (*)();
using DllRegisterServerFn = LunetResult (*)();
using DllUnregisterServerFn = LunetResult (*)();
