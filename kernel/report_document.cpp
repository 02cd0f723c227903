#include "kernel/report_document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "kernel/kernel_config.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace velmor {

namespace {

// Collects what pugixml writes straight into UTF-16 text; the document is
// saved in the host's UTF-16, so the bytes are whole code units once the save
// is done.
struct Utf16Writer : pugi::xml_writer {
  std::u16string text;
  size_t bytes = 0;
  void write(const void* data, size_t size) override {
    if (bytes + size > text.size() * sizeof(char16_t)) text.resize(std::max(text.size() * 2, (bytes + size + 1) / 2));
    std::memcpy(reinterpret_cast<char*>(text.data()) + bytes, data, size);
    bytes += size;
  }
};

// A number in signed decimal, terminated.
std::array<char, 24> Decimal(int64_t value) {
  std::array<char, 24> digits{};
  std::to_chars(digits.data(), digits.data() + digits.size() - 1, value);
  return digits;
}

}  // namespace

ReportDocument::ReportDocument() {
  // The template's declaration is not kept: Text() writes one without an encoding.
  if (document_.load_string(kReportTemplate)) root_ = document_.document_element();
}

const char* ReportDocument::Utf8(std::u16string_view text) {
  // Most texts are ASCII (keys, IDs, versions, numbers): copied without a
  // conversion or an allocation.
  scratch_.resize(text.size());
  char* out = scratch_.data();
  for (char16_t c : text) {
    if (c >= 0x80) {
      scratch_ = platform::Utf16ToUtf8(text);
      return scratch_.c_str();
    }
    *out++ = static_cast<char>(c);
  }
  return scratch_.c_str();
}

pugi::xml_node ReportDocument::AddText(pugi::xml_node parent, const char* name, std::u16string_view text) {
  pugi::xml_node node = parent.append_child(name);
  if (!text.empty()) node.text().set(Utf8(text));
  return node;
}

pugi::xml_node ReportDocument::AddText(pugi::xml_node parent, const char* name, const char16_t* text) {
  return AddText(parent, name, RecordText(text));
}

pugi::xml_node ReportDocument::AddNumber(pugi::xml_node parent, const char* name, int64_t value) {
  pugi::xml_node node = parent.append_child(name);
  node.text().set(Decimal(value).data());
  return node;
}

void ReportDocument::AddAttribute(pugi::xml_node node, const char* name, std::u16string_view text) {
  node.append_attribute(name).set_value(Utf8(text));
}

void ReportDocument::AddAttribute(pugi::xml_node node, const char* name, int64_t value) {
  node.append_attribute(name).set_value(Decimal(value).data());
}

std::u16string ReportDocument::Text() const {
  Utf16Writer writer;
  document_.save(writer, "", pugi::format_raw, pugi::encoding_utf16);
  writer.text.resize(writer.bytes / sizeof(char16_t));
  return std::move(writer.text);
}

void SaveDebugCopy(std::u16string_view text, const char* fileName) {
  const auto& config = CKernelConfig::Get();
  if (!config.debug || config.workingFolder.empty()) return;
  platform::WriteFileWhole(config.workingFolder / fileName, platform::Utf16ToUtf8(text));
}

}  // namespace velmor
