/*
 * Checks that KT_MISC_Hex2Dec reads only the hex digits of a wide string and skips every other
 * character, including any "0x", signs and spaces, accumulating into 32 bits.
 */
#include <gtest/gtest.h>

#include "kt.h"
#include "misc/text.h"

namespace {

struct HexCase {
  const char* text;
  int expected;
};

TEST(Hex2Dec, ReadsHexDigitsAndSkipsEverythingElse) {
  // The last three cases show the 32-bit wrap: eight F digits give -1, and a ninth leading digit
  // is shifted out, so 0x1FFFFFFFF also gives -1 and 0x100000000 gives 0.
  const HexCase cases[] = {
      {"0x1C", 28},          {"0x1c", 28},       {"1C", 28},     {"", 0},
      {"0xFF", 255},         {"ff", 255},        {"0x0x10", 16}, {"zz12", 0x12},
      {"0x-1", 1},           {" 0x 8 ", 8},      {"g1h2", 0x12}, {"0xFFFFFFFF", -1},
      {"0x1FFFFFFFF", -1},   {"0x100000000", 0},  // wraps in 32 bits
  };
  for (const auto& c : cases) {
    const kt::WString text = kt::Widen(c.text);
    EXPECT_EQ(KT_MISC_Hex2Dec(text.c_str()), c.expected) << '"' << c.text << '"';
  }
  // A null pointer reads as 0, the same as the empty string.
  EXPECT_EQ(KT_MISC_Hex2Dec(nullptr), 0);
}

}  // namespace
