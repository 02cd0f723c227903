// pavix, the installer hooks: product installers ask for the installed
// version of a product and record the version they installed in the local
// configuration "mdconf.xml"; the last outcome is left in a record shared by
// every process of the machine, which the update client clears before it
// starts an installer and reads after the installer has ended.
// Texts are NUL-terminated UTF-16. Ids and versions hold at most 99
// characters: longer ones are refused.
#pragma once

#include <cstddef>
#include <cstdint>

#define PAVIX_EXPORT extern "C" __attribute__((visibility("default")))

// Characters of an id or version text, terminator included; also the size of
// every caller buffer the functions below fill.
inline constexpr size_t kPavixTextChars = 100;

// The installed version of product `id`, into `versionOut` (kPavixTextChars
// units), and whether its updates are enabled (1 or 0). 1 when the local
// configuration lists the product, else 0 (nothing written).
PAVIX_EXPORT int32_t BeforeInstall(const char16_t* id, char16_t* versionOut, int32_t* enabledOut);

// Records `version` of product `id` (enabled when `enabled` is non-zero) in
// the local configuration and, when `report` is non-zero, leaves id, version
// and `enabled` (unchanged) in the shared record with success 1. 1 when the
// local configuration was saved; 0 when it does not exist, can't be read or
// written, or an argument is missing or too long.
PAVIX_EXPORT int32_t AfterInstall(const char16_t* id, const char16_t* version, int32_t enabled, int32_t report);

// Zeroes the shared record; 1 when the record is available, else 0.
PAVIX_EXPORT int32_t ClearInstallResult();

// Copies the shared record out: id and version into buffers of
// kPavixTextChars units, enabled and success. 1 when the record is
// available, else 0.
PAVIX_EXPORT int32_t GetInstallResult(char16_t* idOut, char16_t* versionOut, int32_t* enabledOut,
                                      int32_t* successOut);
