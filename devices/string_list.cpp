#include "devices/string_list.h"

#include <cstdlib>
#include <cstring>

namespace tessal {

char16_t* DuplicateText(std::u16string_view text) {
  auto* copy = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
  if (!copy) return nullptr;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
  copy[text.size()] = u'\0';
  return copy;
}

DRV_STRING_LIST MakeStringList(std::u16string_view multiString) {
  // The strings up to the first empty one, and the buffer that holds them.
  size_t used = 0;
  size_t count = 0;
  while (used < multiString.size() && multiString[used] != u'\0') {
    size_t end = multiString.find(u'\0', used);
    if (end == std::u16string_view::npos) end = multiString.size();
    used = end + 1;
    ++count;
  }
  if (used > multiString.size()) used = multiString.size();  // the last string lacked its terminator

  // Two terminators after the strings, as multi-string data ends.
  auto* buffer = static_cast<char16_t*>(std::calloc(used + 2, sizeof(char16_t)));
  if (!buffer) return nullptr;
  if (used) std::memcpy(buffer, multiString.data(), used * sizeof(char16_t));

  // The hidden slot, the strings, the null terminator.
  auto** block = static_cast<void**>(std::calloc(count + 2, sizeof(void*)));
  if (!block) {
    std::free(buffer);
    return nullptr;
  }
  block[0] = buffer;
  auto** list = reinterpret_cast<char16_t**>(block + 1);
  char16_t* at = buffer;
  for (size_t i = 0; i < count; ++i) {
    list[i] = at;
    at += std::char_traits<char16_t>::length(at) + 1;
  }
  list[count] = nullptr;
  return list;
}

void FreeStringList(DRV_STRING_LIST list) {
  if (!list) return;
  void** block = reinterpret_cast<void**>(list) - 1;
  std::free(block[0]);
  std::free(block);
}

}  // namespace tessal
