/*
 * Checks how FunctionCatalogue turns a zipped "function.json" into a table of function records and
 * two row lists, one for mouse buttons and one for HID buttons. The shipped package is loaded to
 * check exact ids, names, icons, and language and OS rules. CatalogueFixture writes small packages
 * from JSON text built with Catalogue, Fn and Cat to probe parsing, skipping and error reporting.
 * Row ids are positions in the JSON array and a row's data indexes Functions(), so most tests
 * compare id lists and then follow data into the table. RecordedMessages collects reported texts,
 * which tests require to be empty or to hold a single "function load err".
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "content/function_catalogue.h"
#include "content/zip_fixture.h"
#include "platform/image_decoder.h"
#include "support/test_seams.h"

namespace {

using quillon::FunctionCatalogue;
using quillon::test::Bytes;
using quillon::test::WriteZip;

// Keeps list order, so comparing with an expected vector checks both membership and order.
std::vector<int> Ids(const std::vector<_PelixItemListDB>& rows) {
  std::vector<int> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

// Inclusive at both ends: Range(4, 9) gives 4, 5, 6, 7, 8, 9.
std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

// Flattens the parts in order, so a list with gaps can be written as runs and single ids.
std::vector<int> Concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Linear search by id. On a miss it records a non-fatal failure and returns a zeroed static row,
// so the calling test goes on and still reports its field mismatches.
const _PelixItemListDB& Row(const std::vector<_PelixItemListDB>& rows, int id) {
  for (const auto& r : rows)
    if (r.id == id) return r;
  static _PelixItemListDB none{};
  ADD_FAILURE() << "no row " << id;
  return none;
}

// Row text is UTF-16, and converting it to UTF-8 lets tests compare it with narrow literals,
// including the Japanese and Chinese names.
std::string Text(const _PelixItemListDB& row) { return kt::Utf16ToUtf8(row.text); }

// Counts decodes; every picture decodes to a distinct non-null handle.
class CountingDecoder final : public kt::ImageDecoder {
 public:
  // Installs itself as the process-wide decoder and keeps the one it replaced, which the
  // destructor puts back. It must therefore outlive every catalogue that decodes through it.
  CountingDecoder() : previous_(kt::SetImageDecoder(this)) {}
  ~CountingDecoder() override { kt::SetImageDecoder(previous_); }
  KT_BITMAP Decode(const uint8_t*, std::size_t size) override {
    ++decodes;
    // Each handle is a fresh int holding the running count, so handles differ and Release can free
    // them; empty input yields null.
    return size > 0 ? new int(decodes) : nullptr;
  }
  void Release(KT_BITMAP bitmap) override {
    ++releases;
    delete static_cast<int*>(bitmap);
  }
  // Reports no size for any handle.
  bool Size(KT_BITMAP, int&, int&) override { return false; }
  // Read by tests: pictures decoded and handles released so far.
  int decodes = 0;
  int releases = 0;

 private:
  kt::ImageDecoder* previous_;
};

TEST(ShippedCatalogue, BuildsTheFunctionTableAndBothLists) {
  kt::test::RecordedMessages messages;
  FunctionCatalogue catalogue;
  // English with OS 10; the shipped file must load without any message.
  catalogue.Load(kt::test::BuiltPackage("function"), 1033, 10);
  EXPECT_TRUE(messages.texts.empty());

  ASSERT_EQ(catalogue.Functions().size(), 42u);
  // The lists share most ids but differ: 10 and 11 appear only in the HID list, while 12, 35 to 44
  // and 49 appear only in the mouse list.
  const auto mouse = Concat({Range(4, 9), {12}, Range(13, 17), Range(19, 23), Range(25, 32), {34}, Range(35, 40),
                             Range(42, 44), Range(46, 55), Range(57, 59)});
  EXPECT_EQ(Ids(catalogue.MouseButtonList()), mouse);
  const auto hid = Concat({Range(4, 11), Range(13, 17), Range(19, 23), Range(25, 32), {34}, Range(46, 48),
                           Range(50, 55), Range(57, 59)});
  EXPECT_EQ(Ids(catalogue.HidButtonList()), hid);

  // Tilt left (entry 10) and right (entry 11) sit at positions 6 and 7 of the HID list.
  EXPECT_EQ(catalogue.TiltLeftRow(), 6);
  EXPECT_EQ(catalogue.TiltRightRow(), 7);
  EXPECT_EQ(catalogue.HidButtonList()[6].id, 10);
  EXPECT_EQ(catalogue.HidButtonList()[7].id, 11);

  const auto& rows = catalogue.MouseButtonList();
  // Type 0 is a function, 1 a folder and 2 a separator; parent is the enclosing folder's id, or 0
  // at top level, as the fixture tests also show.
  const struct {
    int id;
    int parent;
    int type;
    const char* text;
  } expected_rows[] = {
      {4, 0, 0, "Default"},     {6, 0, 2, ""},         {13, 0, 1, "Application"}, {14, 13, 0, "Show desktop"},
      {20, 19, 0, "Mute"},      {26, 25, 0, "Copy"},   {34, 0, 0, "Custom key"},  {36, 35, 0, "Horizontal scroll"},
      {44, 42, 0, "Gesture volume"}, {49, 46, 0, "Magnifier"}, {57, 0, 1, "Video call"},
      {59, 57, 0, "Mute/unmute microphone (Alt+A)"},
  };
  for (const auto& e : expected_rows) {
    const auto& r = Row(rows, e.id);
    EXPECT_EQ(r.parent, e.parent) << e.id;
    EXPECT_EQ(r.type, e.type) << e.id;
    EXPECT_EQ(Text(r), e.text) << e.id;
    // Value is zero on each checked row.
    EXPECT_EQ(r.value, 0) << e.id;
  }

  // Copy: the 17th function of the file.
  const auto& copy = Row(rows, 26);
  ASSERT_EQ(copy.data, 16);
  const KT_FUNCTION_DEF& f = catalogue.Functions()[16];
  EXPECT_EQ(f.type, KT_FUNC_KEYS);
  // Only the first four bytes of press and release are compared; every byte of reserved must be
  // zero.
  EXPECT_EQ(std::vector<uint8_t>(f.press, f.press + 4), (std::vector<uint8_t>{1, 162, 67, 0}));
  EXPECT_EQ(std::vector<uint8_t>(f.release, f.release + 4), (std::vector<uint8_t>{0, 67, 162, 0}));
  for (uint8_t b : f.reserved) EXPECT_EQ(b, 0);
  // Follows HID row 6 through its data into the table; the left tilt carries 0xFF in press[1], as
  // in the fixture tilt test.
  const auto& tilt_left = catalogue.Functions()[static_cast<std::size_t>(catalogue.HidButtonList()[6].data)];
  EXPECT_EQ(tilt_left.type, KT_FUNC_TILT);
  EXPECT_EQ(tilt_left.press[1], 0xFF);
  // Separators and folders stand for no function.
  EXPECT_EQ(Row(rows, 6).data, 0);
  EXPECT_EQ(Row(rows, 13).data, 0);
  // Every function row names a distinct function.
  std::set<int> data;
  // Only rows of type 0 are checked, so separators and folders, whose data is 0, cannot clash with
  // the function at index 0.
  for (const auto& r : rows)
    if (r.type == 0) {
      EXPECT_TRUE(data.insert(r.data).second) << r.id;
    }
}

TEST(ShippedCatalogue, IconsAreDecodedOnceAndKeptAcrossReloads) {
  // Built before the inner scope so that the catalogue is destroyed first and its releases are
  // counted here.
  CountingDecoder decoder;
  {
    FunctionCatalogue catalogue;
    catalogue.Load(kt::test::BuiltPackage("function"), 1033, 10);
    const int first = decoder.decodes;
    // One decode per picture in the package, and the shipped package has at least 50.
    EXPECT_EQ(static_cast<std::size_t>(first), catalogue.PictureCount());
    EXPECT_GE(first, 50);
    EXPECT_NE(catalogue.Picture("quit.png"), nullptr);
    EXPECT_NE(catalogue.Picture("setting.png"), nullptr);
    EXPECT_EQ(Row(catalogue.MouseButtonList(), 26).icon, catalogue.Picture("f_copy.png"));
    // A separator row has no icon.
    EXPECT_EQ(Row(catalogue.MouseButtonList(), 6).icon, nullptr);

    // Reloading in another language reuses the decoded pictures: no new decodes and no releases.
    catalogue.Load(kt::test::BuiltPackage("function"), 1041, 10);
    EXPECT_EQ(decoder.decodes, first);
    EXPECT_EQ(Row(catalogue.MouseButtonList(), 26).icon, catalogue.Picture("f_copy.png"));
    EXPECT_EQ(decoder.releases, 0);
  }
  // Destroying the catalogue releases each handle it decoded exactly once.
  EXPECT_EQ(decoder.releases, decoder.decodes);
}

TEST(ShippedCatalogue, TheMagnifierNeedsWindows10AndNeverServesKeyCodeButtons) {
  // OS values on both sides of 10.
  for (const int os : {6, 9, 10, 11}) {
    FunctionCatalogue catalogue;
    catalogue.Load(kt::test::BuiltPackage("function"), 1033, os);
    const auto mouse = Ids(catalogue.MouseButtonList());
    const auto hid = Ids(catalogue.HidButtonList());
    // Entry 49 is listed for mouse buttons only when os is 10 or more, and never for HID buttons.
    EXPECT_EQ(std::count(mouse.begin(), mouse.end(), 49), os >= 10 ? 1 : 0) << os;
    EXPECT_EQ(std::count(hid.begin(), hid.end(), 49), 0) << os;
    // Its function record is still there, so later indices do not move.
    EXPECT_EQ(catalogue.Functions().size(), 42u) << os;
    // Entry 50 still points at record 34 on every OS, so hiding 49 shifts no data index.
    EXPECT_EQ(Row(catalogue.MouseButtonList(), 50).data, 34) << os;
  }
}

TEST(ShippedCatalogue, NamesFollowTheLanguageWithEnglishAsFallBack) {
  FunctionCatalogue catalogue;
  // 1031 has no names for these entries, so it gets the same English text as 1033.
  const struct {
    int language;
    const char* copy;
    const char* folder;
  } cases[] = {{1041, "コピー", "アプリケーション"}, {1028, "複製", "應用程式"}, {2052, "复制", "应用程序"},
               {1031, "Copy", "Application"}, {1033, "Copy", "Application"}};
  // One catalogue is reloaded for every case, so each load must replace the names of the one
  // before.
  for (const auto& c : cases) {
    catalogue.Load(kt::test::BuiltPackage("function"), c.language, 10);
    EXPECT_EQ(Text(Row(catalogue.MouseButtonList(), 26)), c.copy) << c.language;
    EXPECT_EQ(Text(Row(catalogue.HidButtonList(), 13)), c.folder) << c.language;
  }
}

TEST(ShippedCatalogue, SwitchingLanguageTwiceKeepsEveryIndex) {
  FunctionCatalogue catalogue;
  // Captures id, parent, type and data of every row of both lists in order; text and icon are left
  // out because they follow the language.
  auto snapshot = [&] {
    std::vector<std::vector<int>> s;
    for (const auto* list : {&catalogue.MouseButtonList(), &catalogue.HidButtonList()})
      for (const auto& r : *list) s.push_back({r.id, r.parent, r.type, r.data});
    return s;
  };
  catalogue.Load(kt::test::BuiltPackage("function"), 1033, 10);
  const auto before = snapshot();
  // auto drops the reference, so this copy survives the later loads.
  const auto functions = catalogue.Functions();
  catalogue.Load(kt::test::BuiltPackage("function"), 1041, 10);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(Text(Row(catalogue.MouseButtonList(), 26)), "コピー");
  catalogue.Load(kt::test::BuiltPackage("function"), 2052, 10);
  EXPECT_EQ(snapshot(), before);
  ASSERT_EQ(catalogue.Functions().size(), functions.size());
  for (std::size_t i = 0; i < functions.size(); ++i)
    EXPECT_EQ(std::memcmp(&catalogue.Functions()[i], &functions[i], sizeof(KT_FUNCTION_DEF)), 0) << i;
}

// A catalogue package with the given "function.json" text.
class CatalogueFixture : public ::testing::Test {
 protected:
  // Each call writes a new numbered zip (0.zip, 1.zip, ...) holding the single entry
  // cat/function.json, then loads it into the shared catalogue_ with the given language and OS.
  // The result stays in catalogue_ until the next load.
  const FunctionCatalogue& LoadText(const std::string& text, int language = 1033, int os = 10) {
    std::string file_name = std::to_string(counter_++);
    file_name.append(".zip");
    const auto zip = dir_.path() / file_name;
    EXPECT_TRUE(WriteZip(zip, {{"cat/function.json", Bytes(text)}}));
    catalogue_.Load(zip, language, os);
    return catalogue_;
  }
  kt::test::TempDir dir_;
  // Collects messages across every load in a test, so checks see the running total.
  kt::test::RecordedMessages messages_;
  FunctionCatalogue catalogue_;
  int counter_ = 0;
};

// Joins with append: long chains of operator+ upset GCC 12's -Wrestrict at -O3.
std::string Cat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) out.append(p);
  return out;
}

// A catalogue text: a picture entry (index 0, so that no folder takes index 0), then `entries`.
std::string Catalogue(std::initializer_list<std::string> entries) {
  // Index 0 is a picture entry, so the first entry passed here gets id 1. Because parent 0 means
  // top level, no folder may sit at index 0.
  std::string out = R"([{"image":1})";
  for (const auto& e : entries) {
    out.append(",");
    out.append(e);
  }
  out.append("]");
  return out;
}
// Builds one entry with an English (1033) name and the given function_define; extra is pasted
// inside the object, so it must begin with a comma.
std::string Fn(const std::string& name, const std::string& define, const std::string& extra = "") {
  return Cat({R"({"function_name":{"1033":")", name, R"("},"function_define":)", define, extra, "}"});
}

TEST_F(CatalogueFixture, TakesTheFirstEntryWhoseBaseNameIsFunctionJson) {
  const auto zip = dir_.path() / "names.zip";
  const std::string right = Catalogue({Fn("Right", R"({"type":5})")});
  const std::string wrong = Catalogue({Fn("Wrong", R"({"type":5})")});
  // Matching is on the whole base name and ignores case, so myfunction.json does not count. The
  // first match in archive order, b/FUNCTION.Json, wins over c/function.json.
  ASSERT_TRUE(WriteZip(zip, {{"a/myfunction.json", Bytes(wrong)},
                             {"/function.json", Bytes(wrong)},  // a leading '/' keeps the whole name
                             {"b/FUNCTION.Json", Bytes(right)},
                             {"c/function.json", Bytes(wrong)}}));
  catalogue_.Load(zip, 1033, 10);
  ASSERT_EQ(catalogue_.MouseButtonList().size(), 1u);
  EXPECT_EQ(Text(catalogue_.MouseButtonList()[0]), "Right");
}

TEST_F(CatalogueFixture, MissingPackagesAndSyntaxErrors) {
  LoadText(Catalogue({Fn("A", R"({"type":5})")}));
  ASSERT_EQ(catalogue_.Functions().size(), 1u);

  // A missing file clears the previous content without any message.
  catalogue_.Load(dir_.path() / "missing.zip", 1033, 10);
  EXPECT_TRUE(catalogue_.Functions().empty());
  EXPECT_TRUE(catalogue_.MouseButtonList().empty());
  EXPECT_TRUE(messages_.texts.empty());

  // Valid JSON that is not an array also clears silently.
  LoadText(R"({"not":"an array"})");
  EXPECT_TRUE(catalogue_.MouseButtonList().empty());
  EXPECT_TRUE(messages_.texts.empty());

  // Text that fails to parse clears everything and reports once.
  LoadText(Cat({R"([{"image":1},)", Fn("A", R"({"type":5})")}));  // unterminated
  EXPECT_TRUE(catalogue_.Functions().empty());
  EXPECT_TRUE(catalogue_.HidButtonList().empty());
  EXPECT_EQ(messages_.texts, std::vector<std::string>{"function load err"});
}

TEST_F(CatalogueFixture, AFaultyEntryIsSkippedAndReportedOnce) {
  // Ids run from 1 to 10. Entries 2 to 9 are each faulty in a different way: a boolean type, a
  // bare number, a numeric image_file, a numeric press item, an array hid_no, an object folder, a
  // string function_name and a numeric function_define.
  const std::string text = Catalogue({
      Fn("A", R"({"type":"0x2","press":["1","65"],"release":["0","65"]})"),
      Fn("BadType", R"({"type":true})"),
                           "5",
      R"({"image_file":3,"function_name":{"1033":"BadIcon"},"function_define":{"type":5}})",
      Fn("BadPress", R"({"type":2,"press":["1",66],"release":[]})"),
      Fn("BadFlag", R"({"type":5})", R"(,"hid_no":[1])"),
      R"({"folder":{},"function_name":{"1033":"BadFolder"}})",
      R"({"function_name":"BadNames","function_define":{"type":5}})",
      Fn("BadDefine", "7"),
      Fn("C", R"({"type":19,"press":["8"],"release":["0"]})")});
  const auto& c = LoadText(text);
  // Eight faults give one message.
  EXPECT_EQ(messages_.texts, std::vector<std::string>{"function load err"});
  ASSERT_EQ(c.Functions().size(), 2u);
  EXPECT_EQ(c.Functions()[0].type, 2);
  EXPECT_EQ(c.Functions()[0].press[1], 65);
  EXPECT_EQ(c.Functions()[1].type, 19);
  // Skipped entries still use up their ids, so C keeps id 10 while its data is 1, the second
  // record.
  EXPECT_EQ(Ids(c.MouseButtonList()), (std::vector<int>{1, 10}));
  EXPECT_EQ(c.MouseButtonList()[1].data, 1);
  EXPECT_EQ(Ids(c.HidButtonList()), (std::vector<int>{1, 10}));
}

TEST_F(CatalogueFixture, EntryKindsAndFolders) {
  // Trace: 1 opens Outer at top level and 2 opens Inner inside it, so 3 lands in Inner. Entry 4
  // closes Inner, so 5 lands in Outer. Entry 6 closes Outer, so 8 is top level again. Entry 7
  // closes nothing and is ignored without a message.
  const std::string text = Catalogue({
      R"({"folder":1,"function_name":{"1033":"Outer"}})",           // 1
      R"({"folder":"1","function_name":{"1033":"Inner"},"hid_no":1})",  // 2
      Fn("x", R"({"type":5})"),                                       // 3
      R"({"level_return":1})",                                        // 4
      Fn("y", R"({"type":5})"),                                       // 5
      R"({"level_return":"0x1"})",                                    // 6
      R"({"level_return":1})",                                        // 7: none open
      Fn("z", R"({"type":5})"),                                       // 8
      R"({"line":1,"function_name":{"1033":"Line"},"hid_no":1})",      // 9
      R"({"image":1,"function_name":{"1033":"Pic"},"function_define":{"type":5}})",  // 10
      R"({"function_name":{"1033":"NoDefine"}})",                     // 11
      R"({"function_define":{"type":5}})",                            // 12: no name
      Fn("hid only", R"({"type":2})", R"(,"hid_only":1)"),            // 13
      Fn("hid no", R"({"type":2})", R"(,"hid_no":"1","mid_no":1)")});   // 14
  const auto& c = LoadText(text);
  EXPECT_TRUE(messages_.texts.empty());
  // Five records: x, y, z, hid only and hid no. The picture entry 10 and the incomplete entries 11
  // and 12 give neither a record nor a row.
  EXPECT_EQ(c.Functions().size(), 5u);
  // hid_no drops Inner from the HID list but neither its child 3 nor separator 9; mid_no leaves 14
  // in the mouse list; hid_only keeps 13 out of it.
  EXPECT_EQ(Ids(c.MouseButtonList()), (std::vector<int>{1, 2, 3, 5, 8, 9, 14}));
  EXPECT_EQ(Ids(c.HidButtonList()), (std::vector<int>{1, 3, 5, 8, 9, 13}));
  const auto& rows = c.MouseButtonList();
  EXPECT_EQ(Row(rows, 1).parent, 0);
  EXPECT_EQ(Row(rows, 2).parent, 1);
  EXPECT_EQ(Row(rows, 3).parent, 2);
  EXPECT_EQ(Row(rows, 5).parent, 1);
  EXPECT_EQ(Row(rows, 8).parent, 0);
  EXPECT_EQ(Row(rows, 9).type, 2);
  EXPECT_EQ(Text(Row(rows, 9)), "");  // a separator has no label
  EXPECT_EQ(Row(rows, 2).type, 1);
  // Data counts records, not entries: 13 is the fourth record, index 3.
  EXPECT_EQ(Row(c.HidButtonList(), 13).data, 3);
  EXPECT_EQ(Row(rows, 14).data, 4);
}

TEST_F(CatalogueFixture, NamesFallBackToEnglishAndAreCutAt127Units) {
  const std::string long_name(200, 'n');
  const std::string text = Catalogue({
      R"({"function_name":{"1033":"Eng","1041":""},"function_define":{"type":5}})",
      R"({"function_name":{"1028":"Only"},"function_define":{"type":5}})",
      Cat({R"({"function_name":{"1041":")", long_name, R"("},"function_define":{"type":5}})"}),
      // 126 units, then a character outside the basic plane (two units).
      Cat({R"({"function_name":{"1041":")", std::string(126, 'k'), "\xF0\x9F\x96\xB1",
          R"("},"function_define":{"type":5}})"})});
  // Asks for Japanese (1041).
  const auto& c = LoadText(text, 1041);
  ASSERT_EQ(c.MouseButtonList().size(), 4u);
  // An empty Japanese name falls back to English; with neither name present, the text is empty.
  EXPECT_EQ(Text(c.MouseButtonList()[0]), "Eng");
  EXPECT_EQ(Text(c.MouseButtonList()[1]), "");
  // The name is cut at 127 UTF-16 units, and text[127] holds the terminator.
  EXPECT_EQ(Text(c.MouseButtonList()[2]), std::string(127, 'n'));
  EXPECT_EQ(c.MouseButtonList()[2].text[127], 0);
  // Half a surrogate pair is not kept.
  EXPECT_EQ(Text(c.MouseButtonList()[3]), std::string(126, 'k'));
}

TEST_F(CatalogueFixture, NumberNotationsGiveTheSameRecord) {
  // Notations that must give equal records: "0," and " 0x8 " still parse, hex digits may be either
  // case, and type may be a number, a decimal string or "0x13" (19). A missing release, an empty
  // one and ["0"] all give zero bytes.
  const std::string text = Catalogue({
      Fn("a", R"({"type":19,"press":["0,","0xff"," 0x8 "],"release":["0"]})"),
      Fn("b", R"({"type":"19","press":["0","255","8"],"release":[]})"),
      Fn("c", R"({"type":"0x13","press":["0x0","0xFF","8"]})")});
  const auto& c = LoadText(text);
  ASSERT_EQ(c.Functions().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(c.Functions()[i].type, 19) << i;
    // Whole 256-byte arrays are compared, so bytes not listed must be zero in each record.
    EXPECT_EQ(std::memcmp(c.Functions()[i].press, c.Functions()[0].press, 256), 0) << i;
    EXPECT_EQ(std::memcmp(c.Functions()[i].release, c.Functions()[0].release, 256), 0) << i;
  }
  EXPECT_EQ(std::vector<uint8_t>(c.Functions()[0].press, c.Functions()[0].press + 4),
            (std::vector<uint8_t>{0, 255, 8, 0}));
}

TEST_F(CatalogueFixture, TiltRowsAreKeptUntilTiltRowsAreMetAgain) {
  catalogue_.Load(kt::test::BuiltPackage("function"), 1033, 10);
  ASSERT_EQ(catalogue_.TiltRightRow(), 7);

  // A package with no tilt rows leaves the previous values in place.
  LoadText(Catalogue({Fn("A", R"({"type":5})")}));
  EXPECT_EQ(catalogue_.TiltRightRow(), 7);
  EXPECT_EQ(catalogue_.TiltLeftRow(), 6);

  // Tilts without "hid_only" are no tilt rows; with it they are, wherever they fall.
  LoadText(Catalogue({Fn("plain", R"({"type":6,"press":["0","1"]})"),
           Fn("R", R"({"type":6,"press":["0","1"]})", R"(,"hid_only":1)"),
           Fn("L", R"({"type":"6","press":["0","0xFF"]})", R"(,"hid_only":"1")")}));
  // plain sits at HID row 0 but lacks hid_only. R, with press[1] 1, becomes the right row at 1; L,
  // whose press[1] is 0xFF, becomes the left row at 2.
  EXPECT_EQ(Ids(catalogue_.HidButtonList()), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(catalogue_.TiltRightRow(), 1);
  EXPECT_EQ(catalogue_.TiltLeftRow(), 2);
}

TEST(LoadFunctionCatalogue, ReadsTheBuiltInPackageOrTheOverride) {
  kt::test::TempDir app, work;
  // The app folder, then the work folder twice.
  quillon::ContentFolders folders{app.path(), work.path(), work.path()};
  kt::test::FakeResources resources;
  // Resource BINARY 135 serves the built package as built-in content.
  resources.AddFile("BINARY", 135, kt::test::BuiltPackage("function"));

  FunctionCatalogue catalogue;
  // With no override, the built-in package is loaded and a copy is written as function.zip in the
  // work folder.
  quillon::LoadFunctionCatalogue(catalogue, folders, 1033);
  EXPECT_EQ(catalogue.Functions().size(), 42u);
  EXPECT_TRUE(std::filesystem::exists(work.path() / "function.zip"));

  // A function.pkg in the app folder takes the place of the built-in package on the next load.
  ASSERT_TRUE(WriteZip(app.path() / "function.pkg",
                       {{"x/function.json", Bytes(Catalogue({Fn("Mine", R"({"type":5})")}))}}));
  quillon::LoadFunctionCatalogue(catalogue, folders, 1033);
  ASSERT_EQ(catalogue.Functions().size(), 1u);
  EXPECT_EQ(Text(catalogue.MouseButtonList()[0]), "Mine");
}

}  // namespace
