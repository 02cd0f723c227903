// Hive text from arbitrary bytes: parsing must never crash, every value parsed
// must be consistent (its text and number are views of its data), and writing
// the result and parsing it again must give exactly the same keys and values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/reg_file.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "reg_file_fuzz: %s\n", what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::RegFile parsed =
      platform::ParseRegFile(std::string_view(reinterpret_cast<const char*>(data), size));

  for (const auto& key : parsed.keys) {
    if (key.path.empty()) Fail("key with an empty path");
    for (const auto& value : key.values) {
      if (platform::RegValue::FromRaw(value.value.type, value.value.bytes) != value.value)
        Fail("value whose fields disagree with its data");
    }
  }

  const std::string text = platform::FormatRegFile(parsed);
  if (platform::ParseRegFile(text) != parsed) Fail("round trip changed the hive");
  return 0;
}
