// The hive file, in the text format of .reg files.
//
// Our own files are UTF-8 (without a byte-order mark). A file that starts with a
// UTF-16LE byte-order mark, as the platform's own export writes it, is read too;
// writing always produces UTF-8.
#include "platform/reg_file.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/text.h"

namespace platform {
namespace {

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kLineEnd = u"\r\n";
// Hex lists wrap before this column, continuing on a line indented by two blanks.
constexpr size_t kHexWrapColumn = 77;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Lone surrogates can't be written as UTF-8; reading replaces them so that
// everything parsed can be written back unchanged.
void ReplaceLoneSurrogates(std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      text[i] = u'\uFFFD';
    }
  }
}

bool IsWellFormed(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      return false;
    }
  }
  return true;
}

void AppendUtf16Le(std::vector<uint8_t>& out, std::u16string_view text) {
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
}

// UTF-16LE code units; an odd last byte is ignored.
std::u16string DecodeUtf16Le(const uint8_t* data, size_t size) {
  std::u16string text;
  text.reserve(size / 2);
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  return text;
}

std::u16string DecodeFileText(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  std::u16string text;
  if (bytes.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    text = DecodeUtf16Le(data + 2, bytes.size() - 2);
  } else {
    if (bytes.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) bytes.remove_prefix(3);
    text = Utf8ToUtf16(bytes);
  }
  ReplaceLoneSurrogates(text);
  return text;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// 1 to `maxDigits` hex digits and nothing else.
std::optional<uint32_t> ParseHexNumber(std::u16string_view digits, size_t maxDigits) {
  if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
  uint32_t value = 0;
  for (char16_t c : digits) {
    int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return value;
}

bool StartsWithAsciiNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// "01,ab, 2" -> bytes; an empty list is no bytes. Each item is one or two hex digits.
std::optional<std::vector<uint8_t>> ParseHexList(std::u16string_view list) {
  std::vector<uint8_t> bytes;
  if (TrimBlanks(list).empty()) return bytes;
  bytes.reserve(list.size() / 3 + 1);
  size_t start = 0;
  while (true) {
    size_t comma = list.find(u',', start);
    auto item = TrimBlanks(list.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos
                                                                                 : comma - start));
    auto byte = ParseHexNumber(item, 2);
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(*byte));
    if (comma == std::u16string_view::npos) return bytes;
    start = comma + 1;
  }
}

// A quoted name or text starting at text[pos] == '"'. Inside the quotes "\\" is a
// backslash and "\"" a quote; any other backslash stands for itself. On success
// `pos` is just past the closing quote.
std::optional<std::u16string> ParseQuoted(std::u16string_view text, size_t& pos) {
  std::u16string out;
  for (size_t i = pos + 1; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'"') {
      pos = i + 1;
      return out;
    }
    if (c == u'\\' && i + 1 < text.size() && (text[i + 1] == u'\\' || text[i + 1] == u'"')) ++i;
    out.push_back(text[i]);
  }
  return std::nullopt;  // unterminated
}

// The part after '=': "text", dword:, hex:, hex(N):. Anything else (including the
// deletion mark "-") is not a value.
std::optional<RegValue> ParseData(std::u16string_view data) {
  if (!data.empty() && data[0] == u'"') {
    size_t pos = 0;
    auto text = ParseQuoted(data, pos);
    if (!text || pos != data.size()) return std::nullopt;
    return RegValue::FromString(*text);
  }
  if (StartsWithAsciiNoCase(data, u"dword:")) {
    auto number = ParseHexNumber(data.substr(6), 8);
    if (!number) return std::nullopt;
    return RegValue::FromDword(*number);
  }
  if (!StartsWithAsciiNoCase(data, u"hex")) return std::nullopt;
  data.remove_prefix(3);
  RegType type = RegType::Binary;
  if (!data.empty() && data[0] == u'(') {
    size_t close = data.find(u')');
    if (close == std::u16string_view::npos) return std::nullopt;
    auto number = ParseHexNumber(data.substr(1, close - 1), 8);
    if (!number) return std::nullopt;
    type = static_cast<RegType>(*number);
    data.remove_prefix(close + 1);
  }
  if (data.empty() || data[0] != u':') return std::nullopt;
  auto bytes = ParseHexList(data.substr(1));
  if (!bytes) return std::nullopt;
  return RegValue::FromRaw(type, std::move(*bytes));
}

// Physical lines joined into logical ones: a value line ending in '\' continues
// on the next line, whose leading blanks are dropped. Each line comes back
// trimmed of blanks. Comment and key lines never continue.
std::vector<std::u16string> LogicalLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::u16string pending;
  bool continuing = false;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(u'\n', pos);
    if (end == std::u16string_view::npos) end = text.size();
    auto piece = TrimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    bool continuable = continuing || piece.empty() || (piece[0] != u';' && piece[0] != u'[');
    pending += piece;
    if (continuable && !pending.empty() && pending.back() == u'\\') {
      pending.pop_back();
      continuing = true;
      continue;
    }
    continuing = false;
    lines.push_back(std::move(pending));
    pending.clear();
  }
  if (continuing) lines.push_back(std::move(pending));
  return lines;
}

class Parser {
 public:
  void Line(std::u16string_view line) {
    if (line.empty() || line[0] == u';') return;
    if (line[0] == u'[') {
      Section(line);
    } else if (current_) {
      Value(line);
    }
  }

  RegFile Take() { return std::move(file_); }

 private:
  void Section(std::u16string_view line) {
    current_.reset();
    // "[]" names nothing; "[-KEY]" asks for a deletion, which a hive never holds.
    if (line.size() < 3 || line.back() != u']' || line[1] == u'-') return;
    auto path = line.substr(1, line.size() - 2);
    auto [it, added] = keyIndex_.try_emplace(ToUpper(path), file_.keys.size());
    if (added) {
      file_.keys.push_back(RegFileKey{std::u16string(path), {}});
      valueIndex_.emplace_back();
    }
    current_ = it->second;
  }

  void Value(std::u16string_view line) {
    std::u16string name;
    size_t pos = 0;
    if (line[0] == u'@') {
      pos = 1;
    } else if (line[0] == u'"') {
      auto quoted = ParseQuoted(line, pos);
      if (!quoted) return;
      name = std::move(*quoted);
    } else {
      return;
    }
    auto rest = TrimBlanks(line.substr(pos));
    if (rest.empty() || rest[0] != u'=') return;
    auto value = ParseData(TrimBlanks(rest.substr(1)));
    if (!value) return;

    auto& key = file_.keys[*current_];
    auto [it, added] = valueIndex_[*current_].try_emplace(ToUpper(name), key.values.size());
    if (added) {
      key.values.push_back(RegFileValue{std::move(name), std::move(*value)});
    } else {
      key.values[it->second].value = std::move(*value);  // the later line wins
    }
  }

  RegFile file_;
  std::optional<size_t> current_;
  // Upper-cased names to positions, so that large files parse in linear time.
  std::unordered_map<std::u16string, size_t> keyIndex_;
  std::vector<std::unordered_map<std::u16string, size_t>> valueIndex_;
};

void AppendEscaped(std::u16string& out, std::u16string_view text) {
  out.push_back(u'"');
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') out.push_back(u'\\');
    out.push_back(c);
  }
  out.push_back(u'"');
}

// Whether a String value reads back the same from its quoted text.
bool CanQuote(const RegValue& value) {
  if (value.text.find(u'\n') != std::u16string::npos || !IsWellFormed(value.text)) return false;
  std::vector<uint8_t> expected;
  expected.reserve(value.text.size() * 2 + 2);
  AppendUtf16Le(expected, value.text);
  expected.insert(expected.end(), {0, 0});
  return expected == value.bytes;
}

std::u16string HexNumber(uint32_t value, int minDigits) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  while (value != 0 || static_cast<int>(out.size()) < minDigits) {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  }
  return out;
}

// `lineStart` is where the current line began in `out`, for wrapping.
void AppendHexList(std::u16string& out, size_t lineStart, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && out.size() - lineStart + 3 > kHexWrapColumn) {
      out += u"\\";
      out += kLineEnd;
      lineStart = out.size();
      out += u"  ";
    }
    out += HexNumber(bytes[i], 2);
    if (i + 1 < bytes.size()) out.push_back(u',');
  }
}

void AppendValue(std::u16string& out, const RegFileValue& entry) {
  const size_t lineStart = out.size();
  if (entry.name.empty()) {
    out.push_back(u'@');
  } else {
    AppendEscaped(out, entry.name);
  }
  out.push_back(u'=');
  const RegValue& value = entry.value;
  if (value.type == RegType::String && CanQuote(value)) {
    AppendEscaped(out, value.text);
  } else if (value.type == RegType::Dword && value.bytes.size() == 4) {
    uint32_t number = value.bytes[0] | (value.bytes[1] << 8) | (value.bytes[2] << 16) |
                      (static_cast<uint32_t>(value.bytes[3]) << 24);
    out += u"dword:";
    out += HexNumber(number, 8);
  } else {
    out += u"hex";
    if (value.type != RegType::Binary) {
      out += u"(";
      out += HexNumber(static_cast<uint32_t>(value.type), 1);
      out += u")";
    }
    out += u":";
    AppendHexList(out, lineStart, value.bytes);
  }
  out += kLineEnd;
}

}  // namespace

RegValue RegValue::FromString(std::u16string_view text) {
  RegValue value;
  value.type = RegType::String;
  value.text = std::u16string(text);
  value.bytes.reserve(text.size() * 2 + 2);
  AppendUtf16Le(value.bytes, text);
  value.bytes.insert(value.bytes.end(), {0, 0});
  return value;
}

RegValue RegValue::FromDword(uint32_t number) {
  RegValue value;
  value.type = RegType::Dword;
  value.dword = number;
  for (int shift = 0; shift < 32; shift += 8) value.bytes.push_back(static_cast<uint8_t>(number >> shift));
  return value;
}

RegValue RegValue::FromBinary(std::vector<uint8_t> bytes) { return FromRaw(RegType::Binary, std::move(bytes)); }

RegValue RegValue::FromRaw(RegType type, std::vector<uint8_t> bytes) {
  RegValue value;
  value.type = type;
  value.bytes = std::move(bytes);
  switch (type) {
    case RegType::String:
    case RegType::ExpandString:
      value.text = DecodeUtf16Le(value.bytes.data(), value.bytes.size());
      if (!value.text.empty() && value.text.back() == u'\0') value.text.pop_back();
      break;
    case RegType::MultiString:
      value.text = DecodeUtf16Le(value.bytes.data(), value.bytes.size());
      while (!value.text.empty() && value.text.back() == u'\0') value.text.pop_back();
      break;
    case RegType::Dword:
      if (value.bytes.size() == 4) {
        value.dword = value.bytes[0] | (value.bytes[1] << 8) | (value.bytes[2] << 16) |
                      (static_cast<uint32_t>(value.bytes[3]) << 24);
      }
      break;
    default:
      break;
  }
  return value;
}

RegFileKey* RegFile::FindKey(std::u16string_view path) {
  for (auto& key : keys) {
    if (EqualsNoCase(key.path, path)) return &key;
  }
  return nullptr;
}

const RegFileKey* RegFile::FindKey(std::u16string_view path) const {
  return const_cast<RegFile*>(this)->FindKey(path);
}

RegFile ParseRegFile(std::string_view bytes) {
  Parser parser;
  for (const auto& line : LogicalLines(DecodeFileText(bytes))) parser.Line(line);
  return parser.Take();
}

std::string FormatRegFile(const RegFile& file) {
  std::u16string out(kHeader);
  out += kLineEnd;
  for (const auto& key : file.keys) {
    out += kLineEnd;
    out.push_back(u'[');
    out += key.path;
    out.push_back(u']');
    out += kLineEnd;
    for (const auto& value : key.values) AppendValue(out, value);
  }
  return Utf16ToUtf8(out);
}

}  // namespace platform
