// The host queries' pieces: the system generation, the UAC and protected-mode
// flags (read once, when the kernel's settings are made) and the folder write
// test of the folder picker.
#pragma once

#include <cstdint>

namespace velmor {

// Results of the folder picker: 0 a folder was chosen (and, on newer
// systems, a file can be created in it).
inline constexpr uint32_t kSelectPathCancelled = 300;
inline constexpr uint32_t kSelectPathNoPath = 301;  // the chosen item has no file-system path
inline constexpr uint32_t kSelectPathNotWritable = 302;
// Of the property dialog: the device key names no device of the snapshot.
inline constexpr uint32_t kUnknownDevice = 202;

// The probe file the folder picker creates and removes again.
inline constexpr char kWriteProbeFileName[] = "ttttttttttttttttttttt.txt";

// An NT system of major version 6 or later. A system whose version can't be
// queried at all counts as older.
bool IsNewerSystem();

// 1 when User Account Control is on: on newer systems, HKEY_LOCAL_MACHINE
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System" "EnableLUA" is 1.
int ReadUacFlag();

// 1 when the hosting browser reports protected mode (newer systems only);
// logs the answer.
int ReadProtectedModeFlag();

}  // namespace velmor
