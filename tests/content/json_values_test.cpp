/*
 * Checks the JSON field readers against parsed nlohmann::json objects. JsonGetInt turns numbers,
 * null and numeric text into a 32-bit int. JsonGetByteArray fills a 256-byte buffer from an array
 * of numeric texts. JsonGetText yields UTF-16 text cut to a length limit. Each table-driven test
 * puts one value under a single key, calls the reader, and compares either the result or the
 * caught json::type_error message, streaming the input so that a failing row can be named.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "content/json_values.h"

namespace {

using nlohmann::json;
using quillon::JsonGetByteArray;
using quillon::JsonGetInt;
using quillon::JsonGetText;

// Floating values are cut toward zero (3.9 gives 3, -3.9 gives -3), and floats beyond the int
// range clamp to INT_MIN or INT_MAX. Text is trimmed of spaces and read as decimal up to the first
// non-digit, so "-12abc" gives -12. Hex text drops every "0x" and skips non-hex characters, so
// "0xA0xB" reads as AB and "0x1g2" as 12.
TEST(JsonGetInt, ReadsEveryNumberNotation) {
  const struct {
    const char* value;  // JSON text of the value under "n"
    int expected;
  } cases[] = {
      {"12", 12},
      {"-7", -7},
      {"null", 0},
      {"3.9", 3},
      {"-3.9", -3},
      {"1e12", INT_MAX},
      {"-1e12", INT_MIN},
      {"4294967295", -1},       // wraps in 32 bits like the text forms
      {"\"19\"", 19},
      {"\"  19  \"", 19},
      {"\"-12abc\"", -12},
      {"\"0,\"", 0},
      {"\"\"", 0},
      {"\"x1\"", 0},
      {"\"\\t8\"", 0},          // only spaces are trimmed
      {"\"\\u00a08\"", 0},      // no-break space is no space
      {"\"0x1c\"", 28},
      {"\"0X1C\"", 28},
      {"\" 0x8 \"", 8},
      {"\"0x\"", 0},
      {"\"0xA0xB\"", 0xAB},     // every "0x" goes, not just the first
      {"\"0x1g2\"", 0x12},      // non-digits are skipped
      {"\"0xffffffff\"", -1},
      {"\"0x1ffffffff\"", -1},  // wraps
      {"\"1x10\"", 1},          // no prefix: decimal
  };
  for (const auto& c : cases) {
    // Builds {"n":<value>} from the raw JSON text, so each string case carries its own escaped
    // quotes.
    const json object = json::parse(std::string("{\"n\":") + c.value + "}");
    EXPECT_EQ(JsonGetInt(object, "n"), c.expected) << c.value;
  }
  // A missing key and a top-level array both read as 0 rather than throwing.
  EXPECT_EQ(JsonGetInt(json::parse("{\"m\":5}"), "n"), 0);
  EXPECT_EQ(JsonGetInt(json::parse("[1,2]"), "n"), 0);
}

// Booleans are not taken as numbers. The reader lets nlohmann's own type_error escape, and the
// test matches that error's message text.
TEST(JsonGetInt, FlagsObjectsAndArraysAreTypeErrors) {
  const struct {
    const char* value;
    const char* type;
  } cases[] = {{"true", "boolean"}, {"false", "boolean"}, {"{}", "object"}, {"[1]", "array"}};
  for (const auto& c : cases) {
    const json object = json::parse(std::string("{\"n\":") + c.value + "}");
    try {
      JsonGetInt(object, "n");
      // Reached only when no exception was thrown.
      ADD_FAILURE() << c.value << " was read as a number";
    } catch (const json::type_error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(std::string("type must be number, but is ") + c.type)) << c.value;
    }
  }
}

// Each element is read as numeric text and stored as its low 8 bits, so 256 gives 0 while -1 and
// 0x1ff give 255. Bytes after the last element are expected to be zero, and the return value 1
// marks an array that was found.
TEST(JsonGetByteArray, ReadsTextElementsAsBytes) {
  const struct {
    const char* value;
    std::vector<uint8_t> expected;  // rest zero
  } cases[] = {
      {"[\"0,\", \"0xff\"]", {0, 255}},
      {"[\" 0x8 \", \"0x10\"]", {8, 16}},
      {"[\"1\", \"162\", \"67\"]", {1, 162, 67}},
      {"[\"256\", \"-1\", \"0x1ff\"]", {0, 255, 255}},  // low 8 bits
      {"[]", {}},
  };
  for (const auto& c : cases) {
    uint8_t out[256];
    // 0xAA marks bytes the reader never touched, so any byte left unzeroed shows up.
    std::memset(out, 0xAA, sizeof(out));
    EXPECT_EQ(JsonGetByteArray(json::parse(std::string("{\"p\":") + c.value + "}"), "p", out), 1) << c.value;
    std::vector<uint8_t> expected = c.expected;
    // Pads the expectation to the full 256 bytes.
    expected.resize(256, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 256), expected) << c.value;
  }
}

// A missing key returns 0 and leaves the buffer as it was. A key holding anything but an array
// returns 0 and clears all 256 bytes.
TEST(JsonGetByteArray, AbsentLeavesTheOutputAndNonArraysZeroIt) {
  uint8_t out[256];
  std::memset(out, 0xAA, sizeof(out));
  EXPECT_EQ(JsonGetByteArray(json::parse("{\"q\":[\"1\"]}"), "p", out), 0);
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_EQ(out[255], 0xAA);

  for (const char* value : {"\"12\"", "5", "{}", "null"}) {
    std::memset(out, 0xAA, sizeof(out));
    EXPECT_EQ(JsonGetByteArray(json::parse(std::string("{\"p\":") + value + "}"), "p", out), 0) << value;
    EXPECT_EQ(std::count(out, out + 256, 0), 256) << value;
  }
}

// Array elements must be strings: a plain number such as 2 throws, even though numeric text is
// accepted.
TEST(JsonGetByteArray, ElementsThatAreNoTextAreTypeErrors) {
  const struct {
    const char* value;
    const char* type;
  } cases[] = {{"[\"1\", 2]", "number"}, {"[true]", "boolean"}, {"[null]", "null"}, {"[[\"1\"]]", "array"}};
  for (const auto& c : cases) {
    uint8_t out[256];
    try {
      JsonGetByteArray(json::parse(std::string("{\"p\":") + c.value + "}"), "p", out);
      ADD_FAILURE() << c.value << " was read";
    } catch (const json::type_error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(std::string("type must be string, but is ") + c.type)) << c.value;
    }
  }
}

// 300 elements, the first 256 holding 0..255 and the rest 7. Because out[i] must equal i, nothing
// past the 256th element may be written.
TEST(JsonGetByteArray, ElementsBeyond256AreIgnored) {
  json array = json::array();
  for (int i = 0; i < 300; ++i) array.push_back(std::to_string(i < 256 ? i : 7));
  uint8_t out[256];
  EXPECT_EQ(JsonGetByteArray(json{{"p", array}}, "p", out), 1);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], i);
}

// Converts the UTF-16 result back to UTF-8 so that it can be compared with literals.
std::string TextOf(const json& object, const char* key) { return kt::Utf16ToUtf8(JsonGetText(object, key)); }

TEST(JsonGetText, ConvertsTextsAndGivesEmptyForEverythingElse) {
  const json object = json::parse(R"j({"a":"中文(繁體)","b":"","c":12,"d":null,"e":["x"],"f":"ボタン設定："})j");
  EXPECT_EQ(TextOf(object, "a"), "中文(繁體)");
  // Six characters, each a single UTF-16 unit, even though the UTF-8 form is longer.
  EXPECT_EQ(JsonGetText(object, "a").size(), 6u);
  EXPECT_EQ(TextOf(object, "f"), "ボタン設定：");
  // Empty strings, numbers, null, arrays and absent keys all give empty text.
  for (const char* key : {"b", "c", "d", "e", "missing"}) EXPECT_EQ(TextOf(object, key), "") << key;
}

// The UTF-8 input is limited to 8191 bytes, and a multibyte character that would cross the limit
// is dropped whole. Example: 8188 'a' plus the three-byte 中 ends exactly at 8191, so only the
// trailing b is cut.
TEST(JsonGetText, LongTextsAreCutAtACharacterBoundary) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {std::string(8191, 'a'), std::string(8191, 'a')},
      {std::string(8192, 'a'), std::string(8191, 'a')},
      // The three bytes of 中 would straddle the limit: the whole character goes.
      {std::string(8190, 'a') + "中", std::string(8190, 'a')},
      {std::string(8188, 'a') + "中b", std::string(8188, 'a') + "中"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextOf(json{{"t", c.text}}, "t"), c.expected) << c.text.size();
  }
}

}  // namespace
