// File attributes and last-write times in the platform's terms (GetFileAttributes,
// SetFileAttributes, FileTimeToDosDateTime and the local-time conversions).
// State: read-only is the file's write permission bits; hidden, system and archive
// live in the extended attribute "user.vantro.attributes" where the file system
// keeps extended attributes.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>

namespace platform {

inline constexpr uint32_t kFileAttributeReadOnly = 0x01;
inline constexpr uint32_t kFileAttributeHidden = 0x02;
inline constexpr uint32_t kFileAttributeSystem = 0x04;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeArchive = 0x20;
inline constexpr uint32_t kFileAttributeNormal = 0x80;  // only when no other bit is set
// The four attributes an archive entry keeps.
inline constexpr uint32_t kArchivedFileAttributes =
    kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem | kFileAttributeArchive;

// Reads the attributes of a file or folder (symbolic links followed).
// Read-only: none of the write permission bits is set. Hidden, system and archive:
// from the extended attribute; a file without it is "archive" (what the platform
// reports for any file written since its last backup), a folder has neither.
bool GetFileAttributes(const std::filesystem::path& path, uint32_t& attributes);
bool GetFileAttributesOf(int fd, uint32_t& attributes);

// Sets read-only, hidden, system and archive (other bits are ignored). Read-only
// clears every write permission bit; clearing it gives the owner write permission
// back. Hidden, system and archive are dropped silently where the file system
// keeps no extended attributes.
bool SetFileAttributes(const std::filesystem::path& path, uint32_t attributes);
bool SetFileAttributesOf(int fd, uint32_t attributes);

// A DOS date and time as archives store them: date = (year - 1980) << 9 |
// month << 5 | day, time = hour << 11 | minute << 5 | seconds / 2.
struct DosDateTime {
  uint16_t date = 0;
  uint16_t time = 0;
  bool operator==(const DosDateTime&) const = default;
};

// 1 January 1980, 00:00:00: the earliest DOS date and time.
inline constexpr DosDateTime kDosEpoch{0x21, 0};

// A time as local DOS date and time (seconds rounded down to even). Times before
// 1980 give kDosEpoch, times after 2107 the last representable second.
DosDateTime DosDateTimeFromTime(std::time_t time);

// A local DOS date and time as a time; false when a field is out of range
// (month 0 or 13, hour 24...).
bool TimeFromDosDateTime(DosDateTime dos, std::time_t& time);

// The last-write time of a file as local DOS date and time.
bool GetFileLastWriteDosTime(const std::filesystem::path& path, DosDateTime& dos);

// Sets the last-write (and last-access) time of a file from a local DOS date and
// time; false when the date is out of range or the time can't be set.
bool SetFileLastWriteDosTime(const std::filesystem::path& path, DosDateTime dos);
bool SetFileLastWriteDosTimeOf(int fd, DosDateTime dos);

}  // namespace platform
