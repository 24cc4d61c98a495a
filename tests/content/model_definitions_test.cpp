/*
 * Tests ModelItem, which parses model.json texts into MODEL_DEF records, loads them from a zip
 * package, builds device filters, and marks which records match attached devices. The ModelParse
 * tests give JSON built by ModelJson straight to ParseModelJson along with a package path that
 * does not exist, so no picture is loaded. The ModelMatching tests register fake devices through
 * quillon::test seams, call RefreshConnectedModels, and inspect both the connected flags and the
 * window calls recorded by RecordingWindow. Matching does nothing until SetSettingsLoaded has been
 * called, and the device library is reset around each matching test so that devices registered by
 * one test are not seen by another.
 */
#include "content/model_definitions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "content/zip_fixture.h"
#include "platform/image_decoder.h"
#include "settings_doubles.h"
#include "support/test_seams.h"

namespace quillon {
namespace {

using quillon::test::DeviceIds;
using quillon::test::RecordingWindow;

std::string Name(const MODEL_DEF& m) { return kt::Utf16ToUtf8(m.model_name); }
std::string HidName(const MODEL_DEF& m, int j) { return kt::Utf16ToUtf8(kt::WStringView(m.hid_name[j])); }

// A model.json text with the given define members and extra top-level members.
std::string ModelJson(const std::string& name, const std::string& define, const std::string& extra = "") {
  // Example: ModelJson("M", "\"type\":1") gives
  // {"model_name":"M","model_image":"none.png","model_define":{"type":1}}. Any extra members
  // follow after a comma before the closing brace.
  return R"({"model_name":")" + name + R"(","model_image":"none.png","model_define":{)" + define + "}" +
         (extra.empty() ? "" : "," + extra) + "}";
}

class ModelParse : public ::testing::Test {
 protected:
  kt::test::TempDir dir_;
  kt::test::RecordedMessages messages_;
  ModelItem models_;
  // This path never exists, so image stays null in every record parsed by these tests.
  std::filesystem::path package_ = dir_.path() / "absent.zip";
};

// Values may be hex text, decimal text with spaces, or plain numbers. button 0x1d is stored as
// 0x1c because bit 0 is cleared. A fresh record is unconnected, has no HID buttons, and every HID
// function keeps KT_FUNC_DEFAULT.
TEST_F(ModelParse, DefineValuesInEveryNotationAndTheLeftButtonCleared) {
  models_.ParseModelJson(package_,
                         ModelJson("M", R"("model_id":"0x21","button":"0x1d","usb_vid":"0x3c20","usb_pid":4101,)"
                                        R"("vid":"7","pid":" 0x8 ","type":254,"swap45":1)"),
                         1033);
  ASSERT_EQ(models_.Count(), 1);
  const MODEL_DEF m = models_.GetModel(0);
  EXPECT_EQ(Name(m), "M");
  EXPECT_EQ(m.button, 0x1c);
  EXPECT_EQ(m.model_id, 0x21);
  EXPECT_EQ(m.usb_vid, 0x3c20);
  EXPECT_EQ(m.usb_pid, 4101);
  EXPECT_EQ(m.vid, 7);
  EXPECT_EQ(m.pid, 8);
  EXPECT_EQ(m.type, 254);
  EXPECT_EQ(m.swap45, 1);
  EXPECT_EQ(m.connected, 0);
  EXPECT_EQ(m.image, nullptr);  // the package does not exist
  EXPECT_EQ(m.hid_count, 0);
  for (const auto& f : m.hid_function) EXPECT_EQ(f.type, KT_FUNC_DEFAULT);
  EXPECT_TRUE(messages_.texts.empty());
}

// A type 2 model whose usb_vid or usb_pid is nonzero gets a second record right after it, with
// both USB ids zeroed and everything else copied, so a device that reports no USB ids can still
// match it. Type 1, type 254, and type 2 with both ids zero each get a single record.
TEST_F(ModelParse, FamilyTwoWithUsbIdsIsStoredTwiceTheSecondTimeWithoutThem) {
  const struct {
    const char* define;
    int records;
  } cases[] = {
      {R"("type":2,"usb_vid":"0x3c20","usb_pid":"0x1001","model_id":5,"vid":3)", 2},
      {R"("type":2,"usb_vid":0,"usb_pid":"0x1001","model_id":5,"vid":3)", 2},
      {R"("type":2,"usb_vid":0,"usb_pid":0,"model_id":5,"vid":3)", 1},
      {R"("type":1,"usb_vid":"0x3c20","usb_pid":"0x1001","model_id":5,"vid":3)", 1},
      {R"("type":254,"usb_vid":"0x3c20","usb_pid":"0x1001")", 1},
  };
  for (const auto& c : cases) {
    ModelItem models;
    models.ParseModelJson(package_, ModelJson("M", c.define), 1033);
    ASSERT_EQ(models.Count(), c.records) << c.define;
    if (c.records == 2) {
      const MODEL_DEF first = models.GetModel(0);
      const MODEL_DEF second = models.GetModel(1);
      EXPECT_EQ(second.usb_vid, 0);
      EXPECT_EQ(second.usb_pid, 0);
      EXPECT_EQ(second.model_id, first.model_id);
      EXPECT_EQ(second.vid, first.vid);
      EXPECT_EQ(Name(second), Name(first));
      // The first record is the one that kept its USB ids.
      EXPECT_NE(first.usb_vid + first.usb_pid, 0);
    }
  }
}

// Syntax errors and nlohmann type errors (a boolean where a number is read, arrays or objects
// where text or numbers are read) log one "model load error". A non-text or missing model_name, a
// missing model_define, or a top-level array are skipped silently. In every case no record is
// added.
TEST_F(ModelParse, RejectedModelsAddNothing) {
  const struct {
    std::string text;
    bool message;
  } cases[] = {
      {R"({"model_name":"M","model_image":"a.png","model_define":{"type":1)", true},          // syntax
      {R"({"model_name":"M","model_define":{"type":true}})", true},                          // type error
      {R"({"model_name":"M","model_define":{"type":1},"button_pos":[{"x":[1]}]})", true},    // type error
      {R"({"model_name":"M","model_define":{"type":1},"hid_num":[{"down":{}}]})", true},     // type error
      {R"({"model_name":"M","model_define":{"type":1},"hid_num":[{"function_define":{"type":6,"press":[1]}}]})",
       true},  // press element that is no text
      {R"({"model_name":5,"model_define":{"type":1}})", false},
      {R"({"model_image":"a.png","model_define":{"type":1}})", false},
      {R"({"model_name":"M","model_image":"a.png"})", false},
      {R"(["model_name"])", false},
  };
  for (const auto& c : cases) {
    kt::test::RecordedMessages messages;
    ModelItem models;
    models.ParseModelJson(package_, c.text, 1033);
    EXPECT_EQ(models.Count(), 0) << c.text;
    // The message is expected exactly once per rejected text, or not at all.
    EXPECT_EQ(messages.texts, c.message ? std::vector<std::string>{"model load error"} : std::vector<std::string>{})
        << c.text;
  }
}

TEST_F(ModelParse, ButtonPositionsAndHidButtons) {
  std::string positions = R"("button_pos":[)";
  // x is written as a number and y as numeric text, so both notations reach the position reader.
  for (int n = 0; n < 14; ++n) positions += std::string(n ? "," : "") + R"({"x":)" + std::to_string(n) + R"(,"y":")" +
                                              std::to_string(100 + n) + R"("})";
  positions += "]";
  const std::string long_name(70, 'n');
  const std::string hid =
      R"("hid_num":[)"
      R"({"x":1,"y":2,"down":250,"up":"0xfc","function_name":{"1033":"Left","1028":"Zuo"},)"
      R"("function_define":{"type":"6","press":["0","0xff"],"release":["0"]}},)"
      R"({"x":3,"y":4,"down":252,"up":252},)"
      R"({"x":5,"y":6,"down":7,"up":8,"function_name":{"1033":"English only"},"function_define":{"type":2,"press":["1","65"]}},)"
      R"({"x":7,"y":8,"down":9,"up":10,"function_name":{"1033":")" +
      long_name + R"("},"function_define":{"type":0}},)"
      R"({"x":9,"y":9,"down":11,"up":12,"function_define":{"type":2}}])";
  // Language 1028 is passed, so HID names come from the 1028 entry where one exists and from 1033
  // otherwise.
  models_.ParseModelJson(package_, ModelJson("M", R"("type":1)", positions + "," + hid), 1028);
  ASSERT_EQ(models_.Count(), 1);
  // Fourteen positions and five HID entries go in. Only twelve positions are kept, and hid_count
  // stops at 4. A function type of "6" is read as KT_FUNC_TILT.
  const MODEL_DEF m = models_.GetModel(0);
  // Twelve marker positions; the 13th and 14th have nowhere to go.
  for (int n = 0; n < 12; ++n) {
    EXPECT_EQ(m.button_pos[n].x, n);
    EXPECT_EQ(m.button_pos[n].y, 100 + n);
  }
  // Four HID buttons at most.
  ASSERT_EQ(m.hid_count, 4);
  EXPECT_EQ(m.hid_pos[0].x, 1);
  EXPECT_EQ(m.hid_pos[3].y, 8);
  EXPECT_EQ(m.hid_down[0], 250);
  EXPECT_EQ(m.hid_up[0], 252);
  EXPECT_EQ(HidName(m, 0), "Zuo");
  EXPECT_EQ(m.hid_function[0].type, KT_FUNC_TILT);
  EXPECT_EQ(m.hid_function[0].press[1], 0xFF);
  // No function: the default type and no name.
  EXPECT_EQ(m.hid_function[1].type, KT_FUNC_DEFAULT);
  EXPECT_EQ(HidName(m, 1), "");
  EXPECT_EQ(HidName(m, 2), "English only");
  EXPECT_EQ(m.hid_function[2].press[1], 65);
  // The 70-character name is cut to 63 characters.
  EXPECT_EQ(HidName(m, 3), std::string(63, 'n'));
  EXPECT_EQ(m.hid_function[3].type, 0);
  // The fifth HID entry is dropped, so its slot stays zero and its function keeps the default
  // type.
  EXPECT_EQ(m.hid_down[4], 0);
  EXPECT_EQ(m.hid_function[4].type, KT_FUNC_DEFAULT);
}

// The name is chosen once, at parse time, for the language passed in. A language with no entry
// (2052) falls back to the 1033 name.
TEST_F(ModelParse, HidNamesKeepTheStartUpLanguage) {
  const std::string text = ModelJson(
      "M", R"("type":1)",
      R"("hid_num":[{"down":250,"up":250,"function_name":{"1033":"Tilt left","1041":"JA"},"function_define":{"type":6}}])");
  for (const auto& [language, expected] : std::vector<std::pair<int, std::string>>{
           {1041, "JA"}, {1033, "Tilt left"}, {2052, "Tilt left"}}) {
    ModelItem models;
    // A new ModelItem is needed for each language because the name is fixed when the record is
    // parsed.
    models.ParseModelJson(package_, text, language);
    EXPECT_EQ(HidName(models.GetModel(0), 0), expected) << language;
  }
}

// Any index outside 0..Count()-1, negative or too large, returns the first record instead of
// failing.
TEST_F(ModelParse, GetModelReplacesAnIndexPastTheEndByTheFirst) {
  models_.ParseModelJson(package_, ModelJson("First", R"("type":1)"), 1033);
  models_.ParseModelJson(package_, ModelJson("Second", R"("type":1)"), 1033);
  EXPECT_EQ(Name(models_.GetModel(1)), "Second");
  EXPECT_EQ(Name(models_.GetModel(2)), "First");
  EXPECT_EQ(Name(models_.GetModel(-1)), "First");
}

// Entries whose names end in model.json, ignoring case and even with extra characters in front as
// in xmodel.json, are parsed in archive order. c/model.json.txt does not end that way and is
// skipped. The broken entry costs one message but does not stop the others.
TEST_F(ModelParse, LoadModelsReadsEveryModelEntryInArchiveOrder) {
  const auto package = dir_.path() / "model.zip";
  ASSERT_TRUE(quillon::test::WriteZip(
      package, {
                   {"b/model.json", quillon::test::Bytes(ModelJson("B", R"("type":1)"))},
                   {"a/Model.JSON", quillon::test::Bytes(ModelJson("A", R"("type":1)"))},
                   {"bad/model.json", quillon::test::Bytes("{")},
                   {"model.json", quillon::test::Bytes(ModelJson("Root", R"("type":1)"))},
                   {"c/model.json.txt", quillon::test::Bytes(ModelJson("C", R"("type":1)"))},
                   {"d/xmodel.json", quillon::test::Bytes(ModelJson("D", R"("type":1)"))},
               }));
  models_.LoadModels(package, 1033);
  ASSERT_EQ(models_.Count(), 4);
  EXPECT_EQ(Name(models_.GetModel(0)), "B");
  EXPECT_EQ(Name(models_.GetModel(1)), "A");
  EXPECT_EQ(Name(models_.GetModel(2)), "Root");
  EXPECT_EQ(Name(models_.GetModel(3)), "D");
  EXPECT_EQ(messages_.texts, std::vector<std::string>{"model load error"});

  // A reload starts from an empty table; a missing package leaves it empty.
  models_.LoadModels(dir_.path() / "missing.zip", 1033);
  EXPECT_EQ(models_.Count(), 0);
}

// With no usable model the filter list is one all-zero entry. A type 0 model adds no filter of its
// own, so the list stays that single zero entry.
TEST_F(ModelParse, DeviceFilters) {
  // No model: one all-zero filter.
  auto filters = models_.BuildDeviceFilters();
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].type, 0);
  EXPECT_EQ(filters[0].usb_vid, 0u);

  models_.ParseModelJson(package_, ModelJson("Zero", R"("type":0,"model_id":9)"), 1033);
  filters = models_.BuildDeviceFilters();
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].model_id, 0);

  models_.ParseModelJson(
      package_, ModelJson("Two", R"("type":2,"model_id":"0x31","pid":4,"vid":"0x12","usb_vid":"0x3c20","usb_pid":"0x1002")"),
      1033);
  filters = models_.BuildDeviceFilters();
  ASSERT_EQ(filters.size(), 2u);
  // Compared byte by byte with memcmp. The second filter comes from the copied record, so its USB
  // ids are zero.
  const KT_FILTER_DEF expected[] = {{2, 0, 0x31, 4, 0x12, {0, 0, 0, 0}, 0x3c20, 0x1002},
                                    {2, 0, 0x31, 4, 0x12, {0, 0, 0, 0}, 0, 0}};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(std::memcmp(&filters[static_cast<std::size_t>(i)], &expected[i], sizeof(KT_FILTER_DEF)), 0) << i;
  }

  // The library takes 200 at most: the first 200 in table order.
  ModelItem many;
  // 205 records go in. The filters stop at 200, and the last one belongs to record 199.
  for (int i = 0; i < 205; ++i)
    many.ParseModelJson(package_, ModelJson("M", R"("type":1,"model_id":)" + std::to_string(i)), 1033);
  filters = many.BuildDeviceFilters();
  ASSERT_EQ(filters.size(), 200u);
  EXPECT_EQ(filters[199].model_id, 199);
}

// Loads the package produced by the build. 29 distinct names give 41 records because 12 type 2
// models carry USB ids and get a copy, and every record gets a filter. Each record must have bit 0
// of button clear, a type of 1, 2, 6 or 254, and a picture that the current decoder can size.
TEST(ShippedModels, TwentyNineModelsGiveFortyOneFiltersAndEveryPictureDecodes) {
  kt::test::RecordedMessages messages;
  ModelItem models;
  models.LoadModels(kt::test::BuiltPackage("model"), 1033);
  EXPECT_TRUE(messages.texts.empty());
  ASSERT_EQ(models.Count(), 41);
  EXPECT_EQ(models.BuildDeviceFilters().size(), 41u);

  int copies = 0;
  std::set<std::string> names;
  for (int i = 0; i < models.Count(); ++i) {
    const MODEL_DEF m = models.GetModel(i);
    names.insert(Name(m));
    EXPECT_EQ(m.button & 1, 0) << Name(m);
    EXPECT_TRUE(m.type == 1 || m.type == 2 || m.type == 6 || m.type == 254) << Name(m);
    ASSERT_NE(m.image, nullptr) << Name(m);
    int width = 0;
    int height = 0;
    EXPECT_TRUE(kt::CurrentImageDecoder().Size(m.image, width, height)) << Name(m);
    // A copy is recognised as a type 2 record without USB ids whose preceding record has the same
    // name and nonzero USB ids, since copies are stored right after their source.
    if (i > 0 && m.type == 2 && m.usb_vid == 0 && m.usb_pid == 0) {
      const MODEL_DEF previous = models.GetModel(i - 1);
      if (Name(previous) == Name(m) && (previous.usb_vid || previous.usb_pid)) ++copies;
    }
  }
  EXPECT_EQ(names.size(), 29u);
  EXPECT_EQ(copies, 12);
}

// --- Matching attached devices to models --------------------------------------------------------

class ModelMatching : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets the test device library so that only devices registered by this test are seen.
    quillon::test::ResetLibraryForTest();
    const auto none = dir_.path() / "absent.zip";
    // 0: family 1, 1-2: family 2 with and without USB ids, 3: generic mouse.
    models_.ParseModelJson(none, ModelJson("Air", R"("type":1,"model_id":17,"vid":2,"pid":9,"usb_vid":"0x3c20","usb_pid":"0x1001")"), 1033);
    models_.ParseModelJson(none, ModelJson("Dart", R"("type":2,"model_id":33,"vid":4,"pid":1,"usb_vid":"0x3c20","usb_pid":"0x2001")"), 1033);
    models_.ParseModelJson(none, ModelJson("Generic", R"("type":254,"usb_vid":"0x3c20","usb_pid":"0x3001")"), 1033);
    // The recorded window collects "list", "picture" and "timer" calls whenever the connected
    // state changes.
    models_.SetWindowEffects(&window_);
  }
  void TearDown() override { quillon::test::ResetLibraryForTest(); }

  // Marks the settings as loaded, which matching waits for, and then forgets the window calls made
  // so far.
  void Loaded() {
    models_.SetSettingsLoaded();
    window_.Clear();
  }
  // Indices of every record whose connected flag is set, in table order.
  std::vector<int> Connected() {
    std::vector<int> out;
    for (int i = 0; i < models_.Count(); ++i)
      if (models_.GetModel(i).connected) out.push_back(i);
    return out;
  }

  kt::test::TempDir dir_;
  ModelItem models_;
  RecordingWindow window_;
};

// Fields in the order the cases below name them: family, model id, small vendor id, USB vendor id,
// USB product id.
const DeviceIds kAir{1, 17, 2, 0x3c20, 0x1001};
const DeviceIds kDart{2, 33, 4, 0x3c20, 0x2001};
const DeviceIds kDartNoUsb{2, 33, 4, 0, 0};
const DeviceIds kGeneric{254, 0, 0, 0x3c20, 0x3001};

// Before SetSettingsLoaded, a refresh marks nothing and calls no window method. Afterwards the
// first match becomes current, and the window is told to rebuild the list, then the picture, then
// the timer.
TEST_F(ModelMatching, NothingHappensBeforeTheSettingsAreLoaded) {
  ASSERT_NE(quillon::test::RegisterTestDevice("air", kAir), 0u);
  models_.RefreshConnectedModels();
  EXPECT_EQ(Connected(), std::vector<int>{});
  EXPECT_EQ(models_.CurrentModel(), -1);
  EXPECT_TRUE(window_.Calls().empty());
  Loaded();
  models_.RefreshConnectedModels();
  EXPECT_EQ(Connected(), std::vector<int>{0});
  EXPECT_EQ(models_.CurrentModel(), 0);
  EXPECT_EQ(window_.Calls(), (std::vector<std::string>{"list", "picture", "timer"}));
}

// With records 0 and 3 both connected, the lower index becomes current. The list rows offer only
// the other connected records, and each row's id and data hold that record's index.
TEST_F(ModelMatching, TwoModelsTheLowerIsShownTheListOffersTheOther) {
  Loaded();
  ASSERT_NE(quillon::test::RegisterTestDevice("generic", kGeneric), 0u);
  ASSERT_NE(quillon::test::RegisterTestDevice("air", kAir), 0u);
  models_.RefreshConnectedModels();
  EXPECT_EQ(Connected(), (std::vector<int>{0, 3}));
  EXPECT_EQ(models_.CurrentModel(), 0);
  EXPECT_TRUE(models_.MoreThanOneConnected());
  auto rows = models_.ModelListRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, 3);
  EXPECT_EQ(rows[0].data, 3);
  EXPECT_EQ(kt::Utf16ToUtf8(kt::WStringView(rows[0].text)), "Generic");

  // Choosing the other makes it current and redraws.
  window_.Clear();
  // Selecting a record issues the redraw calls in the reverse order: timer, picture, list.
  models_.SelectModel(rows[0].id);
  EXPECT_EQ(models_.CurrentModel(), 3);
  EXPECT_EQ(window_.Calls(), (std::vector<std::string>{"timer", "picture", "list"}));
  rows = models_.ModelListRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, 0);

  // Out of range, not connected, or already current: ignored.
  window_.Clear();
  for (int index : {-1, 4, 99, 1, 3}) models_.SelectModel(index);
  EXPECT_EQ(models_.CurrentModel(), 3);
  EXPECT_TRUE(window_.Calls().empty());
}

// When the current model is unplugged, the remaining one becomes current with a full redraw. A
// refresh with no change makes only the timer call. With no device left, the current model is -1
// and the list is empty.
TEST_F(ModelMatching, TheCurrentModelUnpluggedGivesWayToTheOther) {
  Loaded();
  ASSERT_NE(quillon::test::RegisterTestDevice("air", kAir), 0u);
  ASSERT_NE(quillon::test::RegisterTestDevice("generic", kGeneric), 0u);
  models_.RefreshConnectedModels();
  models_.SelectModel(3);
  ASSERT_EQ(models_.CurrentModel(), 3);

  quillon::test::RemoveTestDevice("generic");
  window_.Clear();
  models_.RefreshConnectedModels();
  EXPECT_EQ(models_.CurrentModel(), 0);
  EXPECT_FALSE(models_.MoreThanOneConnected());
  EXPECT_EQ(window_.Calls(), (std::vector<std::string>{"list", "picture", "timer"}));

  // A refresh that changes nothing only repaints.
  window_.Clear();
  models_.RefreshConnectedModels();
  EXPECT_EQ(window_.Calls(), std::vector<std::string>{"timer"});

  quillon::test::RemoveTestDevice("air");
  models_.RefreshConnectedModels();
  EXPECT_EQ(models_.CurrentModel(), -1);
  EXPECT_TRUE(models_.ModelListRows().empty());
}

// A type 2 device reporting no USB ids matches the copy at index 2. The source at index 1 does not
// match because its USB ids are 0x3c20 and 0x2001.
TEST_F(ModelMatching, AFamilyTwoDeviceWithoutUsbIdsMatchesTheCopy) {
  Loaded();
  ASSERT_NE(quillon::test::RegisterTestDevice("dart", kDartNoUsb), 0u);
  models_.RefreshConnectedModels();
  EXPECT_EQ(Connected(), std::vector<int>{2});
  EXPECT_EQ(models_.CurrentModel(), 2);
}

// Each case changes one of the five values from kDart's. Any difference leaves record 1
// unconnected, and the library is reset per case so that only that case's device is present.
TEST_F(ModelMatching, EveryIdentificationValueButPidMustAgree) {
  Loaded();
  const struct {
    DeviceIds ids;
    bool matches;
  } cases[] = {
      {kDart, true},
      {{2, 33, 4, 0x3c20, 0x2001}, true},
      {{1, 33, 4, 0x3c20, 0x2001}, false},   // family
      {{2, 34, 4, 0x3c20, 0x2001}, false},   // model id
      {{2, 33, 5, 0x3c20, 0x2001}, false},   // small vendor id
      {{2, 33, 4, 0x3c21, 0x2001}, false},   // USB vendor
      {{2, 33, 4, 0x3c20, 0x2002}, false},   // USB product
  };
  for (const auto& c : cases) {
    quillon::test::ResetLibraryForTest();
    ASSERT_NE(quillon::test::RegisterTestDevice("dev", c.ids), 0u);
    models_.RefreshConnectedModels();
    EXPECT_EQ(models_.GetModel(1).connected, c.matches ? 1 : 0) << c.ids.modelId << " " << int(c.ids.subVendorId);
  }
}

// The same ids are registered twice, differing only in the last argument: with 0 nothing matches,
// with 1 record 0 connects.
TEST_F(ModelMatching, ATransmitterCountsOnlyWhileItsSlotIsConnected) {
  Loaded();
  ASSERT_NE(quillon::test::RegisterTestDevice("tx", kAir, 2, 0), 0u);
  models_.RefreshConnectedModels();
  EXPECT_EQ(Connected(), std::vector<int>{});
  quillon::test::ResetLibraryForTest();
  ASSERT_NE(quillon::test::RegisterTestDevice("tx", kAir, 2, 1), 0u);
  models_.RefreshConnectedModels();
  EXPECT_EQ(Connected(), std::vector<int>{0});
}

// A single connected model becomes current but yields no list rows, since the list only offers
// other connected records.
TEST(ModelList, NotOfferedWithFewerThanTwoModels) {
  quillon::test::ResetLibraryForTest();
  ModelItem models;
  models.ParseModelJson("absent.zip", ModelJson("Only", R"("type":254,"usb_vid":1,"usb_pid":2)"), 1033);
  models.SetSettingsLoaded();
  ASSERT_NE(quillon::test::RegisterTestDevice("only", {254, 0, 0, 1, 2}), 0u);
  models.RefreshConnectedModels();
  EXPECT_EQ(models.CurrentModel(), 0);
  EXPECT_TRUE(models.ModelListRows().empty());
  quillon::test::ResetLibraryForTest();
}

}  // namespace
}  // namespace quillon
