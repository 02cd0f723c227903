// INF files: the setup services' reader of driver-package description files
// (open, find sections and lines, read fields).
// State: none; an INF is read whole from the named file. ANSI files are read in
// the system code page, files with a UTF-16LE byte-order mark as UTF-16.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// Error numbers of the setup services, as their calls report them.
inline constexpr uint32_t kErrorFileNotFound = 2;                  // ERROR_FILE_NOT_FOUND
inline constexpr uint32_t kErrorNotEnoughMemory = 8;               // ERROR_NOT_ENOUGH_MEMORY
inline constexpr uint32_t kErrorExpectedSectionName = 0xE0000000;  // ERROR_EXPECTED_SECTION_NAME
inline constexpr uint32_t kErrorBadSectionNameLine = 0xE0000001;   // ERROR_BAD_SECTION_NAME_LINE
inline constexpr uint32_t kErrorSectionNameTooLong = 0xE0000002;   // ERROR_SECTION_NAME_TOO_LONG
inline constexpr uint32_t kErrorGeneralSyntax = 0xE0000003;        // ERROR_GENERAL_SYNTAX
inline constexpr uint32_t kErrorWrongInfStyle = 0xE0000100;        // ERROR_WRONG_INF_STYLE
inline constexpr uint32_t kErrorSectionNotFound = 0xE0000101;      // ERROR_SECTION_NOT_FOUND
inline constexpr uint32_t kErrorLineNotFound = 0xE0000102;         // ERROR_LINE_NOT_FOUND

// One line of a section: the text before an unquoted '=' as its key (none
// when the line has no '='), then its comma-separated fields. Keys and fields
// are read as the setup services hand them out: %strkey% replaced from
// [Strings], %% turned into %, quotes removed ("" inside quotes is one "),
// blanks outside quotes trimmed.
struct InfLine {
  std::optional<std::u16string> key;
  std::vector<std::u16string> fields;
  uint32_t lineNumber = 0;  // of the line's first physical line, from 1

  // Field `index` or empty text when the line has fewer fields.
  std::u16string_view Field(size_t index) const {
    return index < fields.size() ? std::u16string_view(fields[index]) : std::u16string_view();
  }
};

struct InfSection {
  std::u16string name;  // as first written
  std::vector<InfLine> lines;
};

class InfFile {
 public:
  // Largest file read; a bigger one is refused as not enough memory.
  static constexpr size_t kMaxFileBytes = 16u << 20;
  // Longest section name the services accept.
  static constexpr size_t kMaxSectionNameChars = 255;

  // Reads and parses a file. Nothing on failure, with the setup error number in
  // `error` when it is given (kErrorFileNotFound for a file that can't be read).
  static std::optional<InfFile> Open(const std::filesystem::path& path, uint32_t* error = nullptr);

  // Parses INF bytes: UTF-16LE with its byte-order mark, UTF-8 with its mark,
  // otherwise text in the system ANSI code page. A driver-package INF needs a
  // [Version] section whose Signature is "$Windows NT$", "$Chicago$" or
  // "$Windows 95$" (kErrorWrongInfStyle otherwise); a line outside any section
  // (kErrorExpectedSectionName), a section header without its ']'
  // (kErrorBadSectionNameLine) or with a name over 255 characters
  // (kErrorSectionNameTooLong) makes the file malformed.
  static std::optional<InfFile> Parse(std::string_view bytes, uint32_t* error = nullptr);

  // The section of that name (without regard to case); sections written more
  // than once are one section with their lines in file order. Null when absent.
  const InfSection* Section(std::u16string_view name) const;

  // The first line of a section with this key (without regard to case); null
  // when the section or the line is missing.
  const InfLine* FindLine(std::u16string_view section, std::u16string_view key) const;

  // Every line of a section with this key, in file order.
  std::vector<const InfLine*> FindLines(std::u16string_view section, std::u16string_view key) const;

  // Field `index` of the first line with `key`; nothing when there is no such
  // line or field.
  std::optional<std::u16string> Value(std::u16string_view section, std::u16string_view key, size_t index = 0) const;

  const std::vector<InfSection>& sections() const { return sections_; }

 private:
  std::vector<InfSection> sections_;
  std::unordered_map<std::u16string, size_t> byUpperName_;  // upper-cased name -> index in sections_
};

// The text of INF bytes as UTF-16, decoded as Parse decodes it.
std::u16string DecodeInfText(std::string_view bytes);

// A DriverVer entry ("mm/dd/yyyy[,w.x.y.z]"): the date and version texts as
// the driver key stores them ("m-d-yyyy", "w.x.y.z").
struct DriverVer {
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t year = 0;
  std::u16string version;  // empty when the entry names none

  std::u16string DateText() const;  // "m-d-yyyy"
};
// The DriverVer of an install section, else of [Version]; nothing when there
// is none or its date is not a real month/day/year.
std::optional<DriverVer> ParseDriverVer(const InfFile& inf, std::u16string_view installSection = {});

}  // namespace platform
