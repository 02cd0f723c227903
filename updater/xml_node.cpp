/*
 * Wraps pugixml nodes and documents for the update client's XML files. Loading turns any input
 * into UTF-8 before parsing: UTF-16 and UTF-32 input goes to pugixml's own detection; other input
 * uses a UTF-8 mark, else the declared encoding, else UTF-8. Bytes invalid in the chosen encoding
 * reject the whole document. Node lookups use XPath and return an empty wrapper on a missing node
 * or a bad expression. Every accessor on an empty wrapper gives the empty or default value.
 * Attribute and text values cross between UTF-16 and UTF-8 at this boundary.
 */
#include "updater/xml_node.h"

#include <cstring>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/text.h"
#include "updater/config_values.h"

namespace halcor {

namespace {

std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }
std::u16string U16(const char* text) { return platform::Utf8ToUtf16(text ? text : ""); }

bool IsValidUtf8(std::string_view text) {
  // Accepts only well-formed UTF-8 and checks it byte by byte; ASCII bytes pass one at a time.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    char32_t c;
    if ((b & 0xE0) == 0xC0) need = 1, c = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) need = 2, c = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) need = 3, c = b & 0x07;
    else return false;
    if (i + need >= n) return false;  // cut short by the end
    for (size_t k = 1; k <= need; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values above U+10FFFF and surrogates. For example, C0 80 decodes to
    // 0, which is below kMin[1] = 0x80.
    if (c < kMin[need] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += need + 1;
  }
  return true;
}

// The encoding named by an XML declaration at the very start; empty when
// there is no declaration or it names none.
std::string DeclaredEncoding(std::string_view bytes) {
  // Only a declaration at byte 0 counts; a leading space or a mark means none was found.
  if (bytes.substr(0, 5) != "<?xml") return {};
  size_t end = bytes.find("?>");
  if (end == std::string_view::npos) return {};
  std::string_view decl = bytes.substr(0, end);
  size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  size_t i = at + 8;
  while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
  if (i >= decl.size() || decl[i] != '=') return {};
  ++i;
  while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
  char quote = decl[i++];
  size_t close = decl.find(quote, i);
  if (close == std::string_view::npos) return {};
  std::string name(decl.substr(i, close - i));
  // Lower-cased so that "GBK" and "gbk" both match the table.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// The code page of a legacy encoding name; 0 for UTF-8, -1 when unknown.
int CodePageOf(const std::string& name) {
  struct Entry {
    const char* name;
    int codePage;
  };
  static constexpr Entry kNames[] = {
      {"utf-8", 0},          {"utf8", 0},          {"gb2312", 936},       {"gbk", 936},
      {"x-gbk", 936},        {"cp936", 936},       {"gb18030", 54936},    {"big5", 950},
      {"shift_jis", 932},    {"shift-jis", 932},   {"sjis", 932},         {"euc-kr", 949},
      {"ks_c_5601-1987", 949}, {"iso-8859-1", 28591}, {"latin1", 28591},  {"us-ascii", 20127},
      {"ascii", 20127},
  };
  for (const auto& e : kNames)
    if (name == e.name) return e.codePage;
  // Only "windows-" with four digits from 1250 to 1258 is taken. For example "windows-1252" gives
  // 1252, while "windows-874" is too short and gives -1.
  if (name.rfind("windows-", 0) == 0 && name.size() == 12) {
    int n = 0;
    for (size_t i = 8; i < 12; ++i) {
      if (name[i] < '0' || name[i] > '9') return -1;
      n = n * 10 + (name[i] - '0');
    }
    if (n >= 1250 && n <= 1258) return n;
  }
  return -1;
}

bool LooksWide(std::string_view bytes) {
  if (bytes.size() >= 2) {
    auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) return true;  // UTF-16 (or 32) marks
    // A '<' with a zero beside it is the first character of UTF-16 without a mark, in either byte
    // order.
    if ((b0 == '<' && b1 == 0) || (b0 == 0 && b1 == '<')) return true;          // UTF-16 without a mark
    if (b0 == 0 && b1 == 0) return true;                                        // UTF-32 big-endian
  }
  return false;
}

}  // namespace

CXmlNodeWrapper CXmlNodeWrapper::FindNode(const char* path) const {
  if (!node_) return {};
  try {
    // select_node throws on an invalid XPath expression, and the catch turns that into an empty
    // wrapper.
    return CXmlNodeWrapper(node_.select_node(path).node());
  } catch (const std::exception&) {
    return {};
  }
}

CXmlNodeListWrapper CXmlNodeWrapper::FindNodes(const char* path) const {
  if (!node_) return {};
  try {
    auto nodes = node_.select_nodes(path);
    // Sorting puts the results in document order, whatever order the XPath evaluation returned
    // them in.
    nodes.sort();  // document order
    return CXmlNodeListWrapper(std::move(nodes));
  } catch (const std::exception&) {
    return {};
  }
}

std::u16string CXmlNodeWrapper::GetAttribute(const char* name, std::u16string_view defaultValue, bool* present) const {
  pugi::xml_attribute attribute = node_.attribute(name);
  // Lets callers tell a missing attribute apart from an empty one.
  if (present) *present = static_cast<bool>(attribute);
  if (!attribute) return std::u16string(defaultValue);
  return U16(attribute.value());
}

int CXmlNodeWrapper::GetBoolAttribute(const char* name, int defaultValue) const {
  bool present = false;
  std::u16string value = GetAttribute(name, u"", &present);
  // A missing attribute gives the default; a present one is parsed, so an unrecognised text gives
  // whatever ParseBoolean returns for it.
  if (!present) return defaultValue;
  return ParseBoolean(value) ? 1 : 0;
}

int32_t CXmlNodeWrapper::GetUnsignedAttribute(const char* name, int32_t defaultValue) const {
  bool present = false;
  std::u16string value = GetAttribute(name, u"", &present);
  return present ? ParseUnsignedDecimal(value) : defaultValue;
}

void CXmlNodeWrapper::SetAttribute(const char* name, std::u16string_view value) {
  if (!node_) return;
  pugi::xml_attribute attribute = node_.attribute(name);
  // A missing attribute is appended after the existing ones, so a new attribute goes last.
  if (!attribute) attribute = node_.append_attribute(name);
  attribute.set_value(U8(value).c_str());
}

std::u16string CXmlNodeWrapper::GetText() const {
  if (!node_) return {};
  std::string text;
  // Text and character data of the whole subtree, in document order.
  struct Collector : pugi::xml_tree_walker {
    std::string* out;
    bool for_each(pugi::xml_node& n) override {
      // The walker visits the node's descendants, so text nested in child elements is joined too.
      // For example, <a>x<b>y</b></a> gives "xy".
      if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) *out += n.value();
      return true;
    }
  } collector;
  collector.out = &text;
  pugi::xml_node node = node_;
  node.traverse(collector);
  return platform::Utf8ToUtf16(text);
}

CXmlNodeWrapper CXmlNodeWrapper::AppendElement(const char* name) {
  if (!node_) return {};
  return CXmlNodeWrapper(node_.append_child(name));
}

bool CXmlDocument::LoadFile(const std::filesystem::path& path) {
  std::string bytes;
  // Only a regular file of a sane size: a FIFO or a device in the file's
  // place would block the read or never end.
  std::error_code ec;
  const bool regular = std::filesystem::is_regular_file(path, ec);
  const auto size = regular ? std::filesystem::file_size(path, ec) : 0;
  // The size is checked both before and after the read, so a file that grows in between is still
  // refused.
  if (!regular || ec || size > kMaxDocumentBytes || !platform::ReadFileWhole(path, bytes) ||
      bytes.size() > kMaxDocumentBytes) {
    // A failed load leaves an empty document, never the previous one.
    doc_.reset();
    return false;
  }
  return LoadBytes(bytes);
}

bool CXmlDocument::LoadBytes(std::string_view bytes) {
  doc_.reset();
  pugi::xml_parse_result result;
  if (LooksWide(bytes)) {
    result = doc_.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  } else {
    std::string_view body = bytes;
    // A UTF-8 byte order mark settles the encoding, and the declaration is then ignored.
    bool marked = body.substr(0, 3) == "\xEF\xBB\xBF";
    if (marked) body.remove_prefix(3);
    int codePage = marked ? 0 : CodePageOf(DeclaredEncoding(body).empty() ? "utf-8" : DeclaredEncoding(body));
    // An encoding missing from the table rejects the document instead of being guessed.
    if (codePage < 0) return false;
    std::string utf8;
    if (codePage == 0) {
      if (!IsValidUtf8(body)) return false;
      utf8.assign(body);
    } else {
      std::u16string wide = platform::CodePageToUtf16(body, static_cast<unsigned>(codePage));
      // A single undecodable byte rejects the whole document.
      if (wide.find(u'\xFFFD') != std::u16string::npos) return false;  // bytes not valid in the declared code page
      utf8 = platform::Utf16ToUtf8(wide);
    }
    result = doc_.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  }
  // A document that parses but has no root element is also rejected.
  if (!result || !doc_.document_element()) {
    doc_.reset();
    return false;
  }
  return true;
}

bool CXmlDocument::LoadTemplate(std::string_view text) {
  doc_.reset();
  // Unlike LoadBytes, this keeps the XML declaration as a node, so a template written back out
  // keeps it.
  auto result = doc_.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration,
                                 pugi::encoding_utf8);
  return result && doc_.document_element();
}

std::string CXmlDocument::SaveToString() const {
  std::ostringstream out;
  // Written raw, without indentation, and always encoded as UTF-8.
  doc_.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

bool CXmlDocument::SaveFile(const std::filesystem::path& path) const {
  // The whole text is handed to WriteFileWhole in a single call.
  return platform::WriteFileWhole(path, SaveToString());
}

}  // namespace halcor
