// XML access for the update configuration and the server update document:
// a document, and wrappers over one node and over a node list. A wrapper over
// a missing node is usable and empty: its reads give the defaults, its writes
// do nothing. Wrappers refer into their document and must not outlive it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace halcor {

class CXmlNodeListWrapper;

class CXmlNodeWrapper {
 public:
  CXmlNodeWrapper() = default;
  explicit CXmlNodeWrapper(pugi::xml_node node) : node_(node) {}

  // Whether a node is behind the wrapper.
  bool Exists() const { return static_cast<bool>(node_); }

  // The first node (in document order) that the relative path names, such as
  // "base" or "productlist/item".
  CXmlNodeWrapper FindNode(const char* path) const;
  CXmlNodeListWrapper FindNodes(const char* path) const;

  // An attribute as text; `present` (when given) tells whether it was there.
  std::u16string GetAttribute(const char* name, std::u16string_view defaultValue, bool* present = nullptr) const;
  // As a boolean (1 or 0) and as an unsigned decimal; absent gives the default.
  int GetBoolAttribute(const char* name, int defaultValue) const;
  int32_t GetUnsignedAttribute(const char* name, int32_t defaultValue) const;
  void SetAttribute(const char* name, std::u16string_view value);

  // The element's text: all its text and character data, in order; empty
  // when the node is missing.
  std::u16string GetText() const;

  // Creates an element named `name` and appends it as the last child.
  CXmlNodeWrapper AppendElement(const char* name);

 private:
  pugi::xml_node node_;
};

class CXmlNodeListWrapper {
 public:
  CXmlNodeListWrapper() = default;
  explicit CXmlNodeListWrapper(pugi::xpath_node_set nodes) : nodes_(std::move(nodes)) {}

  size_t Count() const { return nodes_.size(); }
  CXmlNodeWrapper Item(size_t i) const {
    return i < nodes_.size() ? CXmlNodeWrapper(nodes_[i].node()) : CXmlNodeWrapper();
  }

 private:
  pugi::xpath_node_set nodes_;
};

// Documents larger than this are refused (real ones are a few kilobytes).
inline constexpr uintmax_t kMaxDocumentBytes = 64u << 20;

class CXmlDocument {
 public:
  // Loads a file; false unless the parser accepts the whole document. Text is
  // taken as the document declares it: a byte-order mark or UTF-16 bytes,
  // else UTF-8, or the legacy encoding its declaration names (GB2312, GBK,
  // GB18030, Big5, Shift_JIS, windows-125x, ISO-8859-1...); an encoding we
  // can't read, or bytes that are not valid in theirs, fail the load. Only a
  // regular file of at most kMaxDocumentBytes is read.
  bool LoadFile(const std::filesystem::path& path);
  bool LoadBytes(std::string_view bytes);
  // Loads a fixed template text (UTF-8).
  bool LoadTemplate(std::string_view text);
  // Saves the document as UTF-8 without indentation, written whole: a new
  // file renamed over the old one, so a failed save leaves the old file.
  bool SaveFile(const std::filesystem::path& path) const;
  // The document as it would be saved.
  std::string SaveToString() const;

  CXmlNodeWrapper DocumentElement() const { return CXmlNodeWrapper(doc_.document_element()); }

 private:
  pugi::xml_document doc_;
};

}  // namespace halcor
