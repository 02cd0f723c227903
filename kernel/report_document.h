// The XML documents the kernel hands to script and to the server: built from
// the empty "ORLN" template, values written as element texts or attributes,
// numbers in signed decimal, absent (null) texts as empty texts.
//
// The text handed out is UTF-16, so its declaration names no encoding: the
// template's "utf-8" would be false for UTF-16 text, and a declaration
// without an encoding stays true whether a caller keeps the text in UTF-16
// or converts it to UTF-8 (as the device list is sent to the server).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace velmor {

inline constexpr char kReportTemplate[] = "<?xml version='1.0' encoding='utf-8'?><ORLN></ORLN>";

class ReportDocument {
 public:
  // Loads the template; ok() is false when that failed.
  ReportDocument();
  ReportDocument(const ReportDocument&) = delete;
  ReportDocument& operator=(const ReportDocument&) = delete;

  bool ok() const { return static_cast<bool>(root_); }
  pugi::xml_node root() const { return root_; }

  // Appends a child element holding `text` (nothing inside when it is empty).
  pugi::xml_node AddText(pugi::xml_node parent, const char* name, std::u16string_view text);
  // A record's optional text: a null pointer writes an empty text.
  pugi::xml_node AddText(pugi::xml_node parent, const char* name, const char16_t* text);
  pugi::xml_node AddNumber(pugi::xml_node parent, const char* name, int64_t value);
  void AddAttribute(pugi::xml_node node, const char* name, std::u16string_view text);
  void AddAttribute(pugi::xml_node node, const char* name, int64_t value);

  // The whole document as UTF-16 text, without indentation.
  std::u16string Text() const;

 private:
  const char* Utf8(std::u16string_view text);

  pugi::xml_document document_;
  pugi::xml_node root_;
  std::string scratch_;  // reused for every UTF-8 conversion
};

// A record's fixed-size text field, up to its terminator (or the whole field
// when it has none).
template <size_t N>
std::u16string_view FixedText(const char16_t (&field)[N]) {
  size_t length = 0;
  while (length < N && field[length]) ++length;
  return std::u16string_view(field, length);
}

// A null record text read as an empty one.
inline std::u16string_view RecordText(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// Saves a report's text as `fileName` (UTF-8) in the working folder when the
// kernel's debug switch is on. A failed save is ignored: the copy is only for
// looking at.
void SaveDebugCopy(std::u16string_view text, const char* fileName);

}  // namespace velmor
