/*
 * Turns JSON values into ints, 256-byte arrays and UTF-16 texts. Numeric texts from both
 * JsonGetInt and JsonGetByteArray go through ParseNumberText, which trims spaces and then chooses
 * hexadecimal or decimal reading from the first two characters. JSON numbers are converted
 * directly, and JsonGetText limits how much text it converts.
 */
#include "json_values.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace quillon {

namespace {

// Only U+0020 is trimmed; an empty or all-space text comes back empty.
kt::WString TrimSpaces(kt::WString text) {
  const std::size_t first = text.find_first_not_of(KT_WCHAR(u' '));
  if (first == kt::WString::npos) return {};
  const std::size_t last = text.find_last_not_of(KT_WCHAR(u' '));
  return text.substr(first, last - first + 1);
}

// Every "0x" goes, wherever it is, in one left-to-right pass.
kt::WString RemoveHexPrefixes(const kt::WString& text) {
  kt::WString out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a lowercase x counts: "0x1c" becomes "1c", and "0x0x1c" also becomes "1c".
    if (text[i] == u'0' && i + 1 < text.size() && text[i + 1] == u'x') {
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// Truncates towards zero and clamps, so -2.7 gives -2, 3e10 or infinity gives INT_MAX, and NaN
// gives 0.
int TruncateToInt(double value) {
  const double t = std::trunc(value);
  if (std::isnan(t)) return 0;
  if (t <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (t >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(t);
}

}  // namespace

int ParseNumberText(std::string_view utf8) {
  const kt::WString text = TrimSpaces(kt::Utf8ToUtf16(utf8));
  if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    const kt::WString digits = RemoveHexPrefixes(text);
    return KT_MISC_Hex2Dec(digits.c_str());
  }
  return kt::StrToInt(text);
}

int JsonGetInt(const nlohmann::json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return 0;
  const nlohmann::json& value = *it;
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return ParseNumberText(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::number_integer:
      // Integers keep their low 32 bits read as signed: 4294967295 becomes -1.
      return static_cast<int>(static_cast<uint32_t>(value.get<int64_t>()));
    case nlohmann::json::value_t::number_unsigned:
      return static_cast<int>(static_cast<uint32_t>(value.get<uint64_t>()));
    case nlohmann::json::value_t::number_float:
      return TruncateToInt(value.get<double>());
    default:
      // nlohmann would quietly turn true into 1; a flag is no number here.
      throw nlohmann::json::type_error::create(302, "type must be number, but is " + std::string(value.type_name()),
                                               &value);
  }
}

int JsonGetByteArray(const nlohmann::json& object, std::string_view key, uint8_t (&out)[kByteArraySize]) {
  const auto it = object.find(key);
  if (it == object.end()) return 0;
  // Zeroing happens only once the key exists, so an absent key leaves the caller's earlier bytes
  // in place.
  std::memset(out, 0, sizeof(out));
  if (!it->is_array()) return 0;
  std::size_t i = 0;
  for (const nlohmann::json& element : *it) {
    if (i == kByteArraySize) break;
    // get<std::string> raises "type must be string, but is <type>" for anything but a text.
    const int value = element.is_string() ? ParseNumberText(element.get_ref<const std::string&>())
                                          : ParseNumberText(element.get<std::string>());
    // Only the low byte is kept, so "0x1ff" (511) stores 0xFF.
    out[i++] = static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu);
  }
  // Answers 1 even when the array was empty or had more than 256 elements.
  return 1;
}

kt::WString JsonGetText(const nlohmann::json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  std::string_view text = it->get_ref<const std::string&>();
  if (text.size() > kMaxJsonTextBytes) {
    std::size_t cut = kMaxJsonTextBytes;
    // Back up to the first byte of the character that would be split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  return kt::Utf8ToUtf16(text);
}

}  // namespace quillon
