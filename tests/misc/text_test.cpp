/*
 * Tests the text helpers in misc/text.h: conversion between UTF-8 and UTF-16, the decimal reader
 * StrToInt, the ASCII case-insensitive suffix check and CopyTruncated. Each test feeds fixed
 * inputs and compares against the exact expected output.
 */
#include <gtest/gtest.h>

#include "misc/text.h"

namespace {

using kt::WString;

TEST(Utf, RoundTripsEveryPlane) {
  // Each sample must come back byte for byte after going to UTF-16 and back; the empty string is
  // included.
  const std::string samples[] = {"plain", "中文(繁體)", "ボタン設定：", "emoji \xF0\x9F\x96\xB1 mouse", ""};
  for (const auto& s : samples) EXPECT_EQ(kt::Utf16ToUtf8(kt::Utf8ToUtf16(s)), s);
  const WString mouse = kt::Utf8ToUtf16("\xF0\x9F\x96\xB1");
  // A character outside the basic plane needs two UTF-16 units, and the next two checks pin their
  // exact values.
  ASSERT_EQ(mouse.size(), 2u);  // one surrogate pair
  EXPECT_EQ(static_cast<char16_t>(mouse[0]), 0xD83D);
  EXPECT_EQ(static_cast<char16_t>(mouse[1]), 0xDDB1);
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
  // A truncated sequence, a stray continuation byte, an overlong form and an encoded surrogate.
  const WString out = kt::Utf8ToUtf16("a\xE4\xB8" "b\x80" "c\xC0\xAF" "d\xED\xA0\x80");
  // Each of the four bad sequences becomes exactly one U+FFFD, and the ASCII letters between them
  // survive.
  const WString expected = KT_TEXT("a\uFFFDb\uFFFDc\uFFFDd\uFFFD");
  EXPECT_EQ(out, expected);
  // A high surrogate with no low surrogate after it becomes the three-byte UTF-8 form of U+FFFD.
  const KT_WCHAR lone[] = {u'x', static_cast<KT_WCHAR>(0xD800), u'y', 0};
  EXPECT_EQ(kt::Utf16ToUtf8(lone), "x\xEF\xBF\xBDy");
}

TEST(StrToInt, ReadsLikeTheSystemDecimalReader) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {{"0", 0}, {"42", 42}, {"-7", -7}, {"0,", 0}, {"12abc", 12}, {"x1", 0},
               {"", 0},  {"-", 0},   {"+5", 0}, {"4294967297", 1}};
  // A leading '+' gives 0, and "4294967297" wraps in 32 bits to 1.
  for (const auto& c : cases) EXPECT_EQ(kt::StrToInt(kt::Widen(c.text)), c.expected) << c.text;
}

TEST(EndsWith, IgnoresAsciiCaseOnly) {
  EXPECT_TRUE(kt::EndsWithIgnoringAsciiCase("skin korvel/skin.json", "SKIN.JSON"));
  EXPECT_TRUE(kt::EndsWithIgnoringAsciiCase("x.png", "x.png"));
  // A text shorter than the suffix never matches.
  EXPECT_FALSE(kt::EndsWithIgnoringAsciiCase("png", "x.png"));
  EXPECT_FALSE(kt::EndsWithIgnoringAsciiCase("a/skin.jsonx", "skin.json"));
}

TEST(CopyTruncated, NeverOverflowsAndAlwaysTerminates) {
  // With four units of room, at most three characters are copied and the fourth slot holds the
  // terminator.
  KT_WCHAR out[4];
  kt::CopyTruncated(out, KT_TEXT("abcdef"));
  EXPECT_EQ(WString(out), WString(KT_TEXT("abc")));
  kt::CopyTruncated(out, KT_TEXT("ab"));
  EXPECT_EQ(WString(out), WString(KT_TEXT("ab")));
}

}  // namespace
