// The texts of a multipart form upload: the boundary, the content-type header
// line, the text before the file's bytes (every parameter, then the file
// part's header) and the closing text after them.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace orvex {

// 27 '-' and two values of this thread's pseudo-random sequence as 8 upper-case
// hex digits each. The sequence is the C runtime's classic one (state * 214013
// + 2531011, bits 16-30), starting at 1 on every thread and never seeded, so
// the first boundary on a fresh thread is "---------------------------0000002900004823".
std::string NextMultipartBoundary();

// "Content-Type: multipart/form-data; boundary=<B>\r\n"
std::string MultipartHeaderLine(std::string_view boundary);

// The file name part of a path (after the last '\' or '/').
std::u16string FileNamePart(std::u16string_view path);

// Every parameter part, in the list's key order, then the file part's header.
// Empty when the boundary, the path or its file name part is empty.
// `onParameter` sees each name and stored value as it is added.
std::string MultipartRequestBody(std::string_view boundary, const std::map<std::u16string, std::u16string>& params,
                                 std::u16string_view filePath,
                                 void (*onParameter)(std::u16string_view name, std::u16string_view value) = nullptr);

// "\r\n--<B>--\r\n"; empty when the boundary is.
std::string MultipartPostBody(std::string_view boundary);

}  // namespace orvex
