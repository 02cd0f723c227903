// The cabinet ("MSCF") file layout shared by the cabinet writer and reader.
// Internal to platform/: callers use cabinet_writer.h and cabinet_reader.h.
//
// A cabinet is a header, a table of folders (independent compression units),
// a table of files (each a byte range of one folder's uncompressed stream),
// then each folder's data blocks. All numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::cabinet {

inline constexpr uint32_t kHeaderSize = 36;
inline constexpr uint32_t kFolderEntrySize = 8;
inline constexpr uint32_t kFileEntrySize = 16;
inline constexpr uint32_t kDataHeaderSize = 8;
inline constexpr uint8_t kVersionMajor = 1;
inline constexpr uint8_t kVersionMinor = 3;

// Header flags.
inline constexpr uint16_t kFlagPreviousCabinet = 0x0001;
inline constexpr uint16_t kFlagNextCabinet = 0x0002;
inline constexpr uint16_t kFlagReservePresent = 0x0004;

// Folder compression types (low four bits).
inline constexpr uint16_t kCompressionNone = 0;
inline constexpr uint16_t kCompressionMszip = 1;
inline constexpr uint16_t kCompressionQuantum = 2;
inline constexpr uint16_t kCompressionLzx = 3;

// File folder indexes that mean "continued from or into another cabinet".
inline constexpr uint16_t kFolderContinuedFromPrevious = 0xFFFD;
inline constexpr uint16_t kFolderContinuedToNext = 0xFFFE;
inline constexpr uint16_t kFolderContinuedBoth = 0xFFFF;

// Entry attribute: the name is UTF-8 rather than the system code page.
inline constexpr uint16_t kAttributeNameIsUtf8 = 0x80;

// Uncompressed bytes per data block (the last block of a folder may hold fewer).
inline constexpr uint32_t kBlockSize = 32768;
// A folder counts its blocks in 16 bits.
inline constexpr uint32_t kMaxBlocksPerFolder = 0xFFFF;
// Longest entry name, without its terminating zero.
inline constexpr size_t kMaxNameBytes = 255;

inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void WriteLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The format's data block checksum step: XOR of little-endian 32-bit words, the
// trailing one to three bytes taken high byte first.
uint32_t Checksum(const uint8_t* data, size_t size, uint32_t seed);

// The checksum stored in a data block: over the data, then over the block
// header's size fields and its reserved bytes (`headerTail`, after the checksum).
inline uint32_t DataBlockChecksum(const uint8_t* headerTail, size_t headerTailSize, const uint8_t* data,
                                  size_t size) {
  return Checksum(headerTail, headerTailSize, Checksum(data, size, 0));
}

// The entry name as a Linux file name (UTF-8): UTF-8 names are taken as they
// are, others are read in the system ANSI code page. Empty when the name is not
// a plain file name: empty, "." or "..", or holding "/", "\" or ":" (a path, a
// drive letter or a stream name), so an entry can never land outside the folder
// it is unpacked into.
std::string EntryFileName(std::string_view stored, bool utf8);

}  // namespace platform::cabinet
