// UTF-16 text in the portable code: std::wstring on Windows, std::u16string natively.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kt.h"

namespace kt {

using WString = std::basic_string<KT_WCHAR>;
using WStringView = std::basic_string_view<KT_WCHAR>;

#if defined(_WIN32)
#define KT_TEXT(s) L##s
#else
#define KT_TEXT(s) u##s
#endif

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
WString Utf8ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(WStringView utf16);
// ASCII-only widening, for fixed texts of the program.
WString Widen(std::string_view ascii);

// Decimal text to int the way the system's StrToIntW reads it: optional leading minus sign, then
// decimal digits up to the first other character ("0," is 0, "x1" is 0). Wraps in 32 bits.
int StrToInt(WStringView text);

// ASCII-only case folding; other characters are left alone.
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline KT_WCHAR AsciiLower(KT_WCHAR c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<KT_WCHAR>(c - u'A' + u'a') : c;
}

// True when `text` ends with `suffix`, ignoring ASCII case.
bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix);

// Copies at most capacity-1 units of `text` into `out` and terminates it.
template <std::size_t N>
void CopyTruncated(KT_WCHAR (&out)[N], WStringView text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  text.copy(out, n);
  out[n] = 0;
}

}  // namespace kt
