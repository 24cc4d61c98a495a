/*
 * Converts between UTF-8 and UTF-16 by decoding one code point at a time and re-encoding it
 * through the two append helpers. Malformed input becomes U+FFFD, and decoding rejects overlong
 * forms, surrogate values and values above U+10FFFF. The rest is ASCII widening, StrToIntW-style
 * decimal parsing and case-blind suffix matching, none of which keeps state between calls.
 */
#include "misc/text.h"

namespace kt {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Values from 0x10000 up become a surrogate pair. For U+1F600: 0x1F600 - 0x10000 = 0xF600, the
// high unit is 0xD800 + 0x3D = 0xD83D, and the low unit is 0xDC00 + 0x200 = 0xDE00.
void AppendUtf16(WString& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<KT_WCHAR>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<KT_WCHAR>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<KT_WCHAR>(0xDC00 + (cp & 0x3FF)));
  }
}

// Example: U+00E9 is below 0x800, so it becomes 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
}  // namespace

WString Utf8ToUtf16(std::string_view utf8) {
  WString out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    int extra;
    char32_t cp;
    char32_t min;
    if (b0 < 0x80) { out.push_back(b0); ++i; continue; }
    // The lead byte sets how many continuation bytes follow and the smallest value that length may
    // encode. Because of `min`, an overlong form such as C0 80 (cp 0 < 0x80) is rejected.
    if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; min = 0x10000; }
    else { AppendUtf16(out, kReplacement); ++i; continue; }
    std::size_t j = 1;
    for (; j <= static_cast<std::size_t>(extra); ++j) {
      // The loop stops at the end of input or at the first non-continuation byte, leaving j as the
      // bytes consumed. So E2 82 41 gives one U+FFFD for E2 82, and 'A' is then decoded on its
      // own.
      if (i + j >= utf8.size()) break;
      const auto b = static_cast<unsigned char>(utf8[i + j]);
      if ((b & 0xC0) != 0x80) break;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (j <= static_cast<std::size_t>(extra) || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      AppendUtf16(out, kReplacement);
      i += j;  // skip the lead byte and the continuation bytes that belonged to it
      continue;
    }
    AppendUtf16(out, cp);
    i += j;
  }
  return out;
}

std::string Utf16ToUtf8(WStringView utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = static_cast<char16_t>(utf16[i]);
    // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size()) {
      const char32_t lo = static_cast<char16_t>(utf16[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      } else {
        // The high surrogate alone is replaced. The unit after it is not consumed and is read on
        // the next pass.
        cp = kReplacement;
      }
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

WString Widen(std::string_view ascii) {
  WString out;
  out.reserve(ascii.size());
  // Each byte maps to the code unit of equal value. Bytes above 0x7F therefore become U+0080 to
  // U+00FF and are not decoded as UTF-8.
  for (char c : ascii) out.push_back(static_cast<KT_WCHAR>(static_cast<unsigned char>(c)));
  return out;
}

// Leading whitespace and a plus sign are not accepted. Empty text or a lone "-" gives 0, and
// "4294967297" wraps to 1.
int StrToInt(WStringView text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == u'-') { negative = true; ++i; }
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(text[i] - u'0');
  }
  // Negating in unsigned arithmetic means "-2147483648" yields INT_MIN without signed overflow.
  return static_cast<int>(negative ? 0u - value : value);
}

bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
  // An empty suffix always matches.
  if (suffix.size() > text.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (AsciiLower(tail[i]) != AsciiLower(suffix[i])) return false;
  }
  return true;
}

}  // namespace kt
