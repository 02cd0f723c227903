// The report records that long operations hand back: a finish record and a
// progress record, written by the HTTP agent and by kernel commands as framed
// messages into the kernel's notification pipe, and handed to the control as
// a record address. Their layout is fixed (little-endian, no padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Record kinds.
inline constexpr int32_t kDrvKindFinishedByAgent = 0;
inline constexpr int32_t kDrvKindProgress = 1;
inline constexpr int32_t kDrvKindFinishedByKernel = 2;

inline constexpr size_t kDrvReportTextBytes = 260;

#pragma pack(push, 1)
// Finish record, 272 bytes.
struct _DRV_RESULT {
  int32_t requestId;
  int32_t kind;       // 0: finished, reported by the agent; 2: by the kernel
  uint32_t result;    // 0 = success
  char text[kDrvReportTextBytes];  // NUL-terminated ANSI text: a file path, or empty
};

// Progress record, 276 bytes.
struct _DRV_PROGRESS {
  int32_t requestId;
  int32_t kind;       // always 1
  uint32_t total;
  uint32_t done;
  char text[kDrvReportTextBytes];  // NUL-terminated ANSI text, cut to 259 bytes
};
#pragma pack(pop)

static_assert(sizeof(_DRV_RESULT) == 272);
static_assert(offsetof(_DRV_RESULT, kind) == 4);
static_assert(offsetof(_DRV_RESULT, result) == 8);
static_assert(offsetof(_DRV_RESULT, text) == 12);
static_assert(sizeof(_DRV_PROGRESS) == 276);
static_assert(offsetof(_DRV_PROGRESS, total) == 8);
static_assert(offsetof(_DRV_PROGRESS, done) == 12);
static_assert(offsetof(_DRV_PROGRESS, text) == 16);

// Copies ANSI text into a record's text field, cut to 259 bytes and always
// NUL-terminated; the rest of the field is zeroed.
inline void SetDrvReportText(char (&field)[kDrvReportTextBytes], std::string_view text) {
  std::memset(field, 0, sizeof field);
  size_t n = text.size() < sizeof field - 1 ? text.size() : sizeof field - 1;
  if (n) std::memcpy(field, text.data(), n);
}
