/*
 * Walks the format once, copying plain characters. At each '%' it reads flags, width, precision
 * and a size prefix into a Conversion, then takes the next argument in order and renders it.
 * Numbers are built as digits plus a sign or 0x prefix, and Pad applies the width so that zero
 * fill lands after the prefix. Missing arguments read as 0 or "(null)", and the output is cut to
 * maxChars at the end.
 */
#include "platform/wide_format.h"

#include "platform/text.h"

namespace platform {

namespace {

struct Conversion {
  bool left = false;
  bool zero = false;
  bool alternate = false;
  size_t width = 0;
  bool hasPrecision = false;
  size_t precision = 0;
  int size = 32;  // bits of the integer argument: 16 (h), 32 (none, l), 64 (I64, ll)
};

// Collects digits least significant first, then reverses them; 24 slots hold the 20 decimal digits
// of the largest 64-bit value. The do-while makes 0 print as "0".
std::u16string Digits(uint64_t value, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char16_t buffer[24];
  size_t n = 0;
  do {
    buffer[n++] = static_cast<char16_t>(digits[value % base]);
    value /= base;
  } while (value);
  std::u16string out;
  while (n) out += buffer[--n];
  return out;
}

uint64_t Truncate(uint64_t v, int bits) { return bits >= 64 ? v : (v & ((uint64_t{1} << bits) - 1)); }

// XOR then subtract moves the field's top bit into the sign: for 16 bits, 0xFFFF becomes 0x7FFF -
// 0x8000 = -1, so "%hd" with 65535 prints -1.
int64_t SignExtend(uint64_t v, int bits) {
  if (bits >= 64) return static_cast<int64_t>(v);
  uint64_t sign = uint64_t{1} << (bits - 1);
  v = Truncate(v, bits);
  return static_cast<int64_t>((v ^ sign) - sign);
}

// Zero fill goes after the first prefixLength characters: "%#06x" with 255 gives body "0xff", and
// two zeros inserted at 2 make "0x00ff". A '-' flag wins over '0'.
void Pad(std::u16string& out, std::u16string body, const Conversion& conv, size_t prefixLength) {
  if (body.size() < conv.width) {
    size_t fill = conv.width - body.size();
    if (conv.left)
      body.append(fill, u' ');
    else if (conv.zero)
      body.insert(prefixLength, fill, u'0');
    else
      body.insert(0, fill, u' ');
  }
  out += body;
}

}  // namespace

std::u16string FormatWideArgs(std::u16string_view format, std::initializer_list<FormatArg> args,
                              size_t maxChars) {
  std::u16string out;
  const FormatArg* next = args.begin();
  auto take = [&]() -> const FormatArg* { return next != args.end() ? next++ : nullptr; };

  size_t i = 0;
  // The limit is checked only between steps, so one wide conversion can run past maxChars; the
  // final resize cuts it.
  while (i < format.size() && out.size() < maxChars) {
    char16_t c = format[i++];
    if (c != u'%') {
      out += c;
      continue;
    }
    // A lone '%' at the end ends the output.
    if (i >= format.size()) break;
    Conversion conv;
    for (; i < format.size(); ++i) {
      if (format[i] == u'-') conv.left = true;
      else if (format[i] == u'0') conv.zero = true;
      else if (format[i] == u'#') conv.alternate = true;
      else break;
    }
    while (i < format.size() && format[i] >= u'0' && format[i] <= u'9' && conv.width < 100000)
      conv.width = conv.width * 10 + (format[i++] - u'0');
    if (i < format.size() && format[i] == u'.') {
      ++i;
      conv.hasPrecision = true;
      while (i < format.size() && format[i] >= u'0' && format[i] <= u'9' && conv.precision < 100000)
        conv.precision = conv.precision * 10 + (format[i++] - u'0');
    }
    if (format.substr(i, 3) == u"I64") {
      conv.size = 64;
      i += 3;
    } else if (format.substr(i, 2) == u"ll") {
      conv.size = 64;
      i += 2;
    } else if (i < format.size() && format[i] == u'l') {
      ++i;
    } else if (i < format.size() && format[i] == u'h') {
      conv.size = 16;
      ++i;
    }
    if (i >= format.size()) break;
    char16_t type = format[i++];
    switch (type) {
      case u'%':
        out += u'%';
        break;
      case u'c':
      case u'C': {
        const FormatArg* a = take();
        char16_t ch = a ? static_cast<char16_t>(a->as_unsigned()) : 0;
        // A zero character, which a missing argument also gives, prints nothing, not even padding.
        if (ch) Pad(out, std::u16string(1, ch), conv, 0);
        break;
      }
      case u's':
      case u'S': {
        const FormatArg* a = take();
        std::u16string text;
        // Numeric arguments to %s leave text empty. A null narrow pointer prints "(null)", as a
        // null wide pointer does through FormatArg.
        if (!a) text = u"(null)";
        else if (a->kind() == FormatArg::Kind::Wide) text = a->wide();
        else if (a->kind() == FormatArg::Kind::Narrow) text = a->is_null() ? u"(null)" : AnsiToUtf16(a->narrow());
        if (conv.hasPrecision && text.size() > conv.precision) text.resize(conv.precision);
        conv.zero = false;
        Pad(out, std::move(text), conv, 0);
        break;
      }
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X': {
        const FormatArg* a = take();
        uint64_t raw = a ? a->as_unsigned() : 0;
        // Text arguments to a number conversion print as 0 rather than as their pointer.
        if (a && (a->kind() == FormatArg::Kind::Wide || a->kind() == FormatArg::Kind::Narrow)) raw = 0;
        std::u16string prefix;
        std::u16string digits;
        if (type == u'd' || type == u'i') {
          int64_t v = SignExtend(raw, conv.size);
          if (v < 0) prefix = u"-";
          uint64_t magnitude = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
          digits = Digits(magnitude, 10, false);
        } else if (type == u'u') {
          digits = Digits(Truncate(raw, conv.size), 10, false);
        } else {
          uint64_t v = Truncate(raw, conv.size);
          digits = Digits(v, 16, type == u'X');
          if (conv.alternate && v) prefix = type == u'X' ? u"0X" : u"0x";
        }
        if (conv.hasPrecision && digits.size() < conv.precision)
          digits.insert(0, conv.precision - digits.size(), u'0');
        // With a precision the zeros come from the precision alone, so the width pads with spaces:
        // "%6.3d" with 5 gives "   005".
        if (conv.hasPrecision) conv.zero = false;
        Pad(out, prefix + digits, conv, prefix.size());
        break;
      }
      default:
        out += type;  // unknown conversions print their letter, as the platform does
        break;
    }
  }
  if (out.size() > maxChars) out.resize(maxChars);
  return out;
}

}  // namespace platform
