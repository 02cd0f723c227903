#include "kernel/request_param.h"

#include <sstream>

#include <pugixml.hpp>

#include "platform/atomic_file.h"
#include "platform/text.h"

namespace velmor {

std::u16string RequestParam::Get(std::u16string_view name, std::u16string_view fallback) const {
  auto it = attributes.find(platform::ToLower(name));
  return it == attributes.end() ? std::u16string(fallback) : it->second;
}

bool RequestParam::Force() const {
  std::u16string value = Get(u"force");
  return platform::EqualsNoCase(value, u"true") || value == u"1";
}

std::optional<RequestParam> ParseRequestParam(std::u16string_view text, const std::filesystem::path* debugCopy) {
  // The text is UTF-16 and arrives here as UTF-8, whatever its declaration
  // claims: reading it in a declared legacy encoding would garble every
  // character outside ASCII.
  std::string utf8 = platform::Utf16ToUtf8(text);
  pugi::xml_document document;
  if (!document.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8)) return std::nullopt;
  pugi::xml_node param = document.document_element().child("param");
  if (!param) return std::nullopt;

  RequestParam parsed;
  // Names are matched in any case; values are kept as written (a folder on a
  // case-sensitive file system exists only under its own spelling).
  for (pugi::xml_attribute attribute : param.attributes()) {
    parsed.attributes.insert_or_assign(platform::ToLower(platform::Utf8ToUtf16(attribute.name())),
                                       platform::Utf8ToUtf16(attribute.value()));
  }
  for (pugi::xml_node item : param.children("DeviceId")) parsed.items.push_back(platform::Utf8ToUtf16(item.text().get()));

  if (debugCopy) {
    std::ostringstream saved;
    document.save(saved, "", pugi::format_raw);
    platform::WriteFileWhole(*debugCopy, saved.str());
  }
  return parsed;
}

}  // namespace velmor
