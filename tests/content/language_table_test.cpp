/*
 * Tests LanguageTable, which loads per-language texts from a JSON resource served through
 * kt::test::FakeResources and reports failures as recorded messages. Each test installs the
 * resource content with UseShippedTable or UseTable before calling Load. It then checks the
 * language list, lookups by key and the message log. Lookups take a UTF-16 key, and results are
 * converted back to UTF-8 for comparison.
 */
#include <gtest/gtest.h>

#include "content/language_table.h"
#include "support/test_seams.h"

namespace {

using quillon::LanguageTable;

std::string Lookup(LanguageTable& table, const char* key) {
  return kt::Utf16ToUtf8(table.LookupText(kt::Widen(key)));
}

class LanguageTableTest : public ::testing::Test {
 protected:
  void UseShippedTable() {
    // Serves the real language file from the source tree as the resource the table reads.
    resources_.AddFile("BINARY", 136, kt::test::SourceFile("resources/language/language.json"));
  }
  void UseTable(const std::string& json) { resources_.Add("BINARY", 136, {json.begin(), json.end()}); }
  kt::test::FakeResources resources_;
  kt::test::RecordedMessages messages_;
  LanguageTable table_;
};

// One list entry per language in the file, ordered by the id as text, which here agrees with
// numeric order. Each entry carries the language id in data and leaves id and type at zero.
TEST_F(LanguageTableTest, ListsTheLanguagesOrderedByIdText) {
  UseShippedTable();
  table_.Load(1033);
  const auto& list = table_.LanguageList();
  ASSERT_EQ(list.size(), 4u);
  const struct {
    int id;
    const char* name;
  } expected[] = {{1028, "中文(繁體)"}, {1033, "English"}, {1041, "日本語"}, {2052, "中文(简体)"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i].data, expected[i].id) << i;
    EXPECT_EQ(kt::Utf16ToUtf8(list[i].text), expected[i].name) << i;
    EXPECT_EQ(list[i].id, 0);
    EXPECT_EQ(list[i].type, 0);
  }
  EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(LanguageTableTest, JapaneseTexts) {
  UseShippedTable();
  table_.Load(1041);
  EXPECT_EQ(table_.CurrentLanguageId(), 1041);
  EXPECT_EQ(Lookup(table_, "reset"), "初期設定に戻る");
  EXPECT_EQ(Lookup(table_, "open setting"), "設定を開く");
  EXPECT_EQ(Lookup(table_, "exit"), "終了");
  EXPECT_EQ(Lookup(table_, "language name"), "日本語");
  EXPECT_TRUE(messages_.texts.empty());
}

// An id with no section in the file (1031) shows the 1033 texts, but CurrentLanguageId still
// reports the requested id.
TEST_F(LanguageTableTest, AnUnknownLanguageShowsEnglishAndKeepsItsId) {
  UseShippedTable();
  table_.Load(1031);
  EXPECT_EQ(table_.CurrentLanguageId(), 1031);
  EXPECT_EQ(Lookup(table_, "reset"), "Reset");
  EXPECT_EQ(Lookup(table_, "exit"), "Exit");
  EXPECT_TRUE(messages_.texts.empty());
}

// An unknown key gives empty text, and the same reference comes back on the next lookup. The table
// therefore stores an empty entry for it, which lives until the next Load.
TEST_F(LanguageTableTest, MissingKeysAreEmptyAndRemembered) {
  UseShippedTable();
  table_.Load(1033);
  EXPECT_EQ(Lookup(table_, "no such key"), "");
  const kt::WString& again = table_.LookupText(kt::Widen("no such key"));
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(&again, &table_.LookupText(kt::Widen("no such key")));
  // A reload forgets it with the rest.
  table_.Load(1041);
  EXPECT_EQ(Lookup(table_, "exit"), "終了");
}

// Each case builds its own resource set, message log and table. Broken JSON logs "err" before
// "err2", and every other failure logs only "err2". Afterwards lookups are empty while the
// requested id stays current. The 1028-only case shows that a file with neither 1041 nor 1033
// counts as a failure.
TEST_F(LanguageTableTest, FailuresAndTheirMessages) {
  const struct {
    const char* name;
    bool present;
    std::string json;
    std::vector<std::string> messages;
  } cases[] = {
      {"missing resource", false, "", {"err2"}},
      {"empty resource", true, "", {"err2"}},
      {"broken json", true, R"({"1033": {"exit": "Exit"})", {"err", "err2"}},
      {"neither language", true, R"({"1028": {"exit": "結束"}})", {"err2"}},
      {"not an object", true, R"(["1033"])", {"err2"}},
      {"language is no object", true, R"({"1033": "Exit"})", {"err2"}},
  };
  for (const auto& c : cases) {
    kt::test::FakeResources resources;
    if (c.present) resources.Add("BINARY", 136, {c.json.begin(), c.json.end()});
    kt::test::RecordedMessages messages;
    LanguageTable table;
    table.Load(1041);
    EXPECT_EQ(messages.texts, c.messages) << c.name;
    EXPECT_EQ(Lookup(table, "exit"), "") << c.name;
    EXPECT_EQ(table.CurrentLanguageId(), 1041) << c.name;
  }
}

// A null section for the requested language falls back to 1033 without logging. Keys whose values
// are numbers or arrays look up as empty text.
TEST_F(LanguageTableTest, ANullLanguageFallsBackAndNonTextValuesAreEmpty) {
  UseTable(R"({"1041": null, "1033": {"exit": "Exit", "ok": 5, "cancel": ["x"]}})");
  table_.Load(1041);
  EXPECT_TRUE(messages_.texts.empty());
  EXPECT_EQ(Lookup(table_, "exit"), "Exit");
  EXPECT_EQ(Lookup(table_, "ok"), "");
  EXPECT_EQ(Lookup(table_, "cancel"), "");
}

// The list comes from the first successful Load. A later load of a different file changes the
// texts but not the list, which still starts with 1028.
TEST_F(LanguageTableTest, TheLanguageListIsBuiltOnlyOnce) {
  UseShippedTable();
  table_.Load(1033);
  UseTable(R"({"9999": {"language name": "Other", "exit": "Out"}})");
  table_.Load(9999);
  EXPECT_EQ(Lookup(table_, "exit"), "Out");
  ASSERT_EQ(table_.LanguageList().size(), 4u);
  EXPECT_EQ(table_.LanguageList()[0].data, 1028);
}

// SelectLanguage with the id already current returns false without reading the resource, as shown
// by removing the resource first and still finding the old texts. A different id reloads the table
// and returns true.
TEST_F(LanguageTableTest, ChoosingTheCurrentLanguageDoesNothing) {
  UseShippedTable();
  table_.Load(1033);
  resources_.Remove("BINARY", 136);
  EXPECT_FALSE(table_.SelectLanguage(1033));
  EXPECT_EQ(Lookup(table_, "exit"), "Exit");
  EXPECT_TRUE(messages_.texts.empty());

  UseShippedTable();
  EXPECT_TRUE(table_.SelectLanguage(1041));
  EXPECT_EQ(table_.CurrentLanguageId(), 1041);
  EXPECT_EQ(Lookup(table_, "reset"), "初期設定に戻る");
}

}  // namespace
