// Readers of values in the content and settings JSON. Numbers may be JSON numbers, decimal texts
// ("12") or hexadecimal texts ("0x1c"), so hand-written files can use either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "misc/text.h"

namespace quillon {

// Longest text JsonGetText takes, in UTF-8 bytes; longer texts are cut at a character boundary.
inline constexpr std::size_t kMaxJsonTextBytes = 8191;
// Press and release data hold 256 bytes; array elements beyond them are ignored.
inline constexpr std::size_t kByteArraySize = 256;

// A number text as the readers take it: spaces (U+0020) around it are ignored; "0x"/"0X" in front
// means hexadecimal, otherwise decimal up to the first non-digit ("0," is 0).
int ParseNumberText(std::string_view utf8);

// `object[key]` as int: absent or null is 0, texts as ParseNumberText, fractions truncate towards 0
// (saturating outside the int range). true/false, objects and arrays throw nlohmann's type_error
// ("type must be number, but is ...").
int JsonGetInt(const nlohmann::json& object, std::string_view key);

// `object[key]` as up to 256 bytes of number texts. Absent: answers 0, `out` untouched. Otherwise
// `out` is zeroed first; a value that is no array answers 0; an element that is no text throws
// nlohmann's type_error ("type must be string, but is ..."). Each element keeps its low 8 bits.
int JsonGetByteArray(const nlohmann::json& object, std::string_view key, uint8_t (&out)[kByteArraySize]);

// `object[key]` as UTF-16; empty when absent or not a text.
kt::WString JsonGetText(const nlohmann::json& object, std::string_view key);

}  // namespace quillon
