/*
 * Converts text between UTF-8, UTF-16 and numbered code pages, and changes letter case for a fixed
 * set of scripts. UTF-8 and UTF-16 are converted by hand, and malformed input becomes U+FFFD.
 * Other code pages go through iconv, with descriptors opened on first use and kept per thread,
 * code page and direction. The ANSI code page comes from the registry's ACP value and is cached
 * until the registry file's size or modification time changes. A missing or bad value falls back
 * to 936, and so does a code page that iconv can't open.
 */
#include "platform/text.h"

#include <iconv.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "platform/machine_root.h"
#include "platform/registry.h"

namespace platform {

namespace {

// Used when ACP is missing or not a plain number, and when iconv can't open the requested code
// page.
constexpr unsigned kDefaultCodePage = 936;
// This code page skips iconv and uses the UTF-8 routines in this file.
constexpr unsigned kUtf8CodePage = 65001;
constexpr char16_t kReplacement = 0xFFFD;

// ---- UTF-8 <-> UTF-16, by hand: it is hot (paths, logs) and simple. ----

void AppendUtf8(std::string& out, char32_t c) {
  // Writes 1 to 4 bytes by range, e.g. U+00E9 gives C3 A9; callers pass at most 0x10FFFF.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// ---- Code pages through iconv, one descriptor pair per thread and code page. ----

std::string IconvName(unsigned codePage) {
  // Any other number is tried as "CP<number>", e.g. 1252 becomes "CP1252"; if iconv doesn't know
  // that name, the open fails.
  switch (codePage) {
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 54936: return "GB18030";
    case 936: return "GBK";
    default: return "CP" + std::to_string(codePage);
  }
}

class Converters {
 public:
  // Closes every descriptor that opened; failed opens are stored as (iconv_t)-1 and skipped.
  ~Converters() {
    for (auto& [key, cd] : open_)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  // toUtf16: code page -> UTF-16LE; otherwise UTF-16LE -> code page.
  iconv_t Get(unsigned codePage, bool toUtf16) {
    auto key = std::make_pair(codePage, toUtf16);
    auto it = open_.find(key);
    if (it != open_.end()) return it->second;
    std::string name = IconvName(codePage);
    iconv_t cd = toUtf16 ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
    // A failed open is cached too, so later calls return -1 at once and the caller falls back to
    // 936.
    open_.emplace(key, cd);
    return cd;
  }

 private:
  std::map<std::pair<unsigned, bool>, iconv_t> open_;
};

iconv_t Converter(unsigned codePage, bool toUtf16) {
  // Per thread, because iconv descriptors carry conversion state; threads never share one.
  thread_local Converters converters;
  return converters.Get(codePage, toUtf16);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Remembers which registry file was last read, by path, size and modification time, and the code
// page found in it; lock guards every field.
struct CodePageCache {
  std::mutex lock;
  std::string root;
  struct timespec mtime {};
  // -1 stands for a missing file, so a file that appears later is read again.
  off_t size = -1;
  unsigned codePage = kDefaultCodePage;
};

}  // namespace

// Any bad lead byte, or a truncated, overlong, surrogate or out-of-range sequence, gives one
// U+FFFD and decoding resumes at the next byte. The continuation bytes of a bad sequence then each
// give their own U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  while (i < text.size()) {
    unsigned char b = s[i];
    char32_t c;
    size_t need;
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, need = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, need = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, need = 3;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // i + need is the index of the sequence's last byte, so it must be below the size.
    if (i + need >= text.size()) {  // cut short by the end of the text
      out += kReplacement;
      ++i;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k <= need; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    // The smallest value each length may encode: C0 80 decodes to 0 with need 1 and is rejected as
    // overlong.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMin[need] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += kReplacement;
      ++i;
      continue;
    }
    i += need + 1;
    // U+1F600 becomes 0xF600 after the subtraction, then the pair D83D DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// A high surrogate followed by a low one forms one code point; any surrogate alone becomes U+FFFD,
// written as EF BF BD.
std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUtf8(out, kReplacement);  // a lone surrogate has no UTF-8 form
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

// The ACP value counts only if it is 1 to 5 decimal digits and not zero, e.g. "1252" gives 1252;
// anything else gives 936.
unsigned AnsiCodePage() {
  // The registry is a file: re-read the value only when that file changed.
  static CodePageCache cache;
  std::filesystem::path hive = MachinePath("registry.reg");
  struct stat st {};
  // stat runs before the lock is taken. For a missing file st stays zeroed, so its mtime compares
  // as 0.
  bool exists = ::stat(hive.c_str(), &st) == 0;
  std::lock_guard<std::mutex> guard(cache.lock);
  off_t size = exists ? st.st_size : -1;
  if (cache.root == hive.native() && cache.size == size && cache.mtime.tv_sec == st.st_mtim.tv_sec &&
      cache.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return cache.codePage;
  unsigned codePage = kDefaultCodePage;
  // The registry is read while the lock is held, so concurrent callers wait for this one read.
  if (auto text = RegQueryString(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", u"ACP")) {
    unsigned value = 0;
    bool digits = !text->empty() && text->size() <= 5;
    for (char16_t c : *text) {
      if (c < u'0' || c > u'9') digits = false;
      else value = value * 10 + (c - u'0');
    }
    if (digits && value != 0) codePage = value;
  }
  cache.root = hive.native();
  cache.size = size;
  cache.mtime = st.st_mtim;
  cache.codePage = codePage;
  return codePage;
}

// Converts in 4096-byte chunks. E2BIG only means the chunk is full, so the loop appends it and
// goes on.
std::string Utf16ToCodePage(std::u16string_view text, unsigned codePage) {
  if (codePage == kUtf8CodePage) return Utf16ToUtf8(text);
  std::string out;
  if (text.empty()) return out;
  iconv_t cd = Converter(codePage, false);
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = Converter(kDefaultCodePage, false);
  // Clears any conversion state left on this thread's descriptor by an earlier call.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  auto* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
  size_t inLeft = text.size() * sizeof(char16_t);
  char buffer[4096];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A character the code page can't hold, or a lone surrogate: one '?' for it.
    out += '?';
    size_t skip = sizeof(char16_t);
    auto* unit = reinterpret_cast<const char16_t*>(in);
    // A surrogate pair the code page can't hold is skipped whole and gives one '?'; inLeft >= 4
    // makes sure both units are there.
    if (inLeft >= 4 && IsHighSurrogate(unit[0]) && IsLowSurrogate(unit[1])) skip = 2 * sizeof(char16_t);
    if (skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state.
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  // Null input makes iconv write the closing shift sequence of a stateful encoding.
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, static_cast<size_t>(outPtr - buffer));
  return out;
}

// Unreadable input becomes U+FFFD: on EILSEQ one byte is skipped and conversion goes on; on
// EINVAL, a sequence cut off by the end of the text, it stops after the replacement.
std::u16string CodePageToUtf16(std::string_view text, unsigned codePage) {
  if (codePage == kUtf8CodePage) return Utf8ToUtf16(text);
  std::u16string out;
  if (text.empty()) return out;
  iconv_t cd = Converter(codePage, true);
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = Converter(kDefaultCodePage, true);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char16_t buffer[2048];
  while (inLeft > 0) {
    char* outPtr = reinterpret_cast<char*>(buffer);
    size_t outLeft = sizeof buffer;
    size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // iconv counts output in bytes, which are divided into UTF-16 units here.
    out.append(buffer, static_cast<size_t>(outPtr - reinterpret_cast<char*>(buffer)) / sizeof(char16_t));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    out += kReplacement;  // an invalid or truncated byte sequence
    if (errno == EINVAL) break;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

std::string Utf16ToAnsi(std::u16string_view text) { return Utf16ToCodePage(text, AnsiCodePage()); }

std::u16string AnsiToUtf16(std::string_view text) { return CodePageToUtf16(text, AnsiCodePage()); }

// Changes one UTF-16 unit of ASCII, Latin-1, Latin Extended-A, Greek alpha to omega, basic
// Cyrillic or fullwidth Latin; every other unit is returned unchanged.
char16_t ToUpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  // Latin-1 small letters sit 0x20 above their capitals; 0xF7 is the division sign, and 0xFF maps
  // up to 0x178.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs: upper case even below 0x138 and from 0x14A to
    // 0x177, odd in 0x139..0x148 and 0x179..0x17E.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // These are not paired with a neighbour and are returned unchanged.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (oddUpper) return (c & 1) ? c : static_cast<char16_t>(c - 1);
    return (c & 1) ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  // Final sigma upper-cases to the same capital as sigma.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  // 0x450..0x45F map down by 0x50 to 0x400..0x40F.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
  return c;
}

// Reverses ToUpperChar over the same ranges; 0x130 is left unchanged here, just as 0x131 is in
// ToUpperChar.
char16_t ToLowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
    return (c & 1) ? c : static_cast<char16_t>(c + 1);
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20);
  return c;
}

// Compares upper-cased UTF-16 units, so order follows unit values; when one string is a prefix of
// the other, the shorter sorts first.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t x = ToUpperChar(a[i]), y = ToUpperChar(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Checking the sizes first skips the scan when the lengths differ; case changes here never change
// a string's length.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

std::u16string ToUpper(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = ToUpperChar(c);
  return out;
}

std::u16string ToLower(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = ToLowerChar(c);
  return out;
}

// Returns a view into text, so the result must not outlive the string it came from.
std::u16string_view TrimBlanks(std::u16string_view text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace platform
