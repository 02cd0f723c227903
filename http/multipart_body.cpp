/*
 * Builds the texts around a file's bytes in a multipart form upload: a pseudo-random boundary, the
 * header line naming it, the prefix with every parameter part and the file part's header, and the
 * closing delimiter. All three must be built from the same boundary.
 */
#include "http/multipart_body.h"

#include <cstdint>
#include <cstdio>

#include "platform/text.h"

namespace orvex {

namespace {

uint32_t NextRandom() {
  // One sequence per thread, so threads never race on it; each thread starts from 1.
  thread_local uint32_t state = 1;
  state = state * 214013u + 2531011u;
  return (state >> 16) & 0x7FFF;
}

}  // namespace

std::string NextMultipartBoundary() {
  uint32_t first = NextRandom();
  uint32_t second = NextRandom();
  char text[64];
  // Each value is at most 0x7FFF, so %08X always gives 8 digits and the boundary is 27 + 16 = 43
  // characters.
  std::snprintf(text, sizeof text, "%s%08X%08X", "---------------------------", first, second);
  return text;
}

std::string MultipartHeaderLine(std::string_view boundary) {
  return "Content-Type: multipart/form-data; boundary=" + std::string(boundary) + "\r\n";
}

std::u16string FileNamePart(std::u16string_view path) {
  size_t slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::string MultipartRequestBody(std::string_view boundary, const std::map<std::u16string, std::u16string>& params,
                                 std::u16string_view filePath,
                                 void (*onParameter)(std::u16string_view name, std::u16string_view value)) {
  if (boundary.empty()) return {};
  std::string body;
  for (const auto& [name, value] : params) {
    if (onParameter) onParameter(name, value);
    body += "--";
    body += boundary;
    body += "\r\nContent-Disposition: form-data; name=\"";
    body += platform::Utf16ToUtf8(name);
    body += "\"\r\n\r\n";
    body += platform::Utf16ToUtf8(value);
    body += "\r\n";
  }
  std::string path = platform::Utf16ToUtf8(filePath);
  std::string name = platform::Utf16ToUtf8(FileNamePart(filePath));
  // Checked after the loop, so onParameter has already seen every parameter even when this returns
  // empty.
  if (path.empty() || name.empty()) return {};
  body += "--";
  body += boundary;
  body += "\r\nContent-Disposition: form-data; name=\"";
  body += name;
  body += "\"; filename=\"";
  body += path;
  body += "\"\r\nContent-Type: application/x-zip-compressed\r\n\r\n";
  return body;
}

std::string MultipartPostBody(std::string_view boundary) {
  if (boundary.empty()) return {};
  return "\r\n--" + std::string(boundary) + "--\r\n";
}

}  // namespace orvex
