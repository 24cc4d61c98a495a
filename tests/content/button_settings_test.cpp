/*
 * Tests ButtonSettings, which keeps an array of button settings, mirrors each record into the
 * library's trigger table and blocked-button mask, and saves and loads both as a JSON file.
 * Fixture tests start from a reset library and an empty temporary folder, with a recording window
 * and slow-down hook attached. The cases cover store, replace and remove rules, exact file bytes
 * and round trip, lenient number reading, errors that keep what was loaded before them, model
 * defaults without a file, cutting long input, a refused file swap, and locking across threads and
 * by name.
 */
#include "content/button_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "content/package.h"
#include "input/slowdown.h"
#include "input/trigger_table.h"
#include "settings_doubles.h"
#include "support/test_seams.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace quillon {
namespace {

using quillon::test::RecordingWindow;
using quillon::test::SlowdownCalls;

std::string ReadText(const std::filesystem::path& file) {
  const auto bytes = kt::test::ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

// Binary and truncating, so the file holds exactly these bytes with no newline translation.
void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string NameOf(const BUTTON_SETTING_DEF& s) { return kt::Utf16ToUtf8(kt::WStringView(s.function_name)); }

// Every record shares one model, id 33 with pid 1, vid 4 and fixed USB ids, so records differ only
// in the buttons, type and byte lists passed; unused press and release bytes stay zero from the
// value-initialised record.
BUTTON_SETTING_DEF Setting(const std::string& name, uint32_t hidButton, uint32_t mouseButton, uint8_t type,
                           std::vector<uint8_t> press = {}, std::vector<uint8_t> release = {}) {
  BUTTON_SETTING_DEF s{};
  SetSettingName(s, kt::Utf8ToUtf16(name));
  s.trigger.hid_button = hidButton;
  s.trigger.mouse_button = mouseButton;
  s.trigger.model_id = 33;
  s.trigger.pid = 1;
  s.trigger.vid = 4;
  s.trigger.usb_vid = 0x3c20;
  s.trigger.usb_pid = 0x2001;
  s.trigger.type = type;
  std::copy(press.begin(), press.end(), s.trigger.press);
  std::copy(release.begin(), release.end(), s.trigger.release);
  return s;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillon::test::ResetLibraryForTest();
    SlowdownCalls::Get().clear();
    settings_.SetWindowEffects(&window_);
    settings_.SetSlowdownModifierFn(&SlowdownCalls::Record);
  }
  void TearDown() override { quillon::test::ResetLibraryForTest(); }

  std::filesystem::path File() const { return dir_.path() / "buttonSetting.json"; }

  kt::test::TempDir dir_;
  kt::test::RecordedMessages messages_;
  RecordingWindow window_;
  ModelItem models_;
  ButtonSettings settings_{models_, dir_.path()};
};

TEST_F(SettingsTest, StoreKeepsTheArrayAndTheTriggerTableInStep) {
  const auto copy = Setting("Copy", 4, 0, KT_FUNC_KEYS, {1, 162, 67}, {0, 67, 162});
  settings_.StoreButtonSetting(copy);
  // Same key, new function: replaced in place, name included.
  settings_.StoreButtonSetting(Setting("Double", 4, 0, KT_FUNC_DOUBLE_CLICK));
  // Another standard button of the same model: a second record.
  settings_.StoreButtonSetting(Setting("Forward", 0, 16, KT_FUNC_MOUSE_BUTTON, {1, 16}, {0, 16}));
  auto array = settings_.Snapshot();
  ASSERT_EQ(array.size(), 2u);
  EXPECT_EQ(NameOf(array[0]), "Double");
  EXPECT_EQ(array[0].trigger.type, KT_FUNC_DOUBLE_CLICK);
  EXPECT_EQ(NameOf(array[1]), "Forward");
  auto table = kt::input::TriggerTableSnapshot();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].type, KT_FUNC_DOUBLE_CLICK);
  // Only the record keyed by mouse_button sets a blocked bit, here 16; the record keyed by
  // hid_button 4 adds none.
  EXPECT_EQ(kt::input::BlockedButtonMask(), 16u);

  // Default on a button with a record: record and trigger go.
  settings_.StoreButtonSetting(Setting("Default", 4, 0, KT_FUNC_DEFAULT));
  array = settings_.Snapshot();
  ASSERT_EQ(array.size(), 1u);
  EXPECT_EQ(NameOf(array[0]), "Forward");
  table = kt::input::TriggerTableSnapshot();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].mouse_button, 16u);

  // Default on a button without a record changes nothing.
  settings_.StoreButtonSetting(Setting("Default", 8, 0, KT_FUNC_DEFAULT));
  EXPECT_EQ(settings_.Snapshot().size(), 1u);
  EXPECT_EQ(kt::input::TriggerTableSnapshot().size(), 1u);

  // Any of the key fields makes a different setting.
  auto other = Setting("Other", 0, 16, KT_FUNC_DISABLE);
  // Same buttons and type, but a different pid makes it a new record instead of a replacement.
  other.trigger.pid = 2;
  settings_.StoreButtonSetting(other);
  EXPECT_EQ(settings_.Snapshot().size(), 2u);
}

// A hand-written file: no spaces, keys ascending, every value a text in its notation.
const char kExpectedFile[] =
    R"({"language id":"1028","setting_ver":"2","slowdown enable":"1","slowdown modifier":"3","trigger_setting":[)"
    R"({"event":{"hid_button":"0x08","hid_num_down":"0","hid_num_up":"0","model_id":"33","mouse_button":"0x00",)"
    R"("pid":"1","swap45":"1","usb_pid":"0x2001","usb_vid":"0x3c20","vid":"4"},)"
    R"("function_define":{"press":["0x01","0xa2","0x43"],"release":["0x00","0x43","0xa2"],"type":"2"},)"
    R"("function_name":"Copy \"C\""},)"
    R"({"event":{"hid_button":"0x00","hid_num_down":"250","hid_num_up":"252","model_id":"-2","mouse_button":"0x00",)"
    R"("pid":"9","swap45":"0","usb_pid":"0x1001","usb_vid":"0x3c20","vid":"2"},)"
    R"("function_define":{"press":["0x00","0xff"],"release":["0x00"],"type":"6"},)"
    "\"function_name\":\"Tilt \xE5\xB7\xA6\"},"
    R"({"event":{"hid_button":"0x00","hid_num_down":"0","hid_num_up":"0","model_id":"0","mouse_button":"0x10",)"
    R"("pid":"0","swap45":"0","usb_pid":"0xabcde","usb_vid":"0x0001","vid":"0"},)"
    R"("function_define":{"press":["0x00"],"release":["0x00","0x00","0x07"],"type":"0"},)"
    R"("function_name":""}]})";

// Three records that exercise the writer: a name with quotes, a UTF-8 name, a negative model id,
// HID codes without buttons, a USB pid above 16 bits and a release byte after zeros. Their
// button_index values 0, 1 and 2 equal the positions a load gives, so each trigger can be compared
// byte for byte after reading back.
std::vector<BUTTON_SETTING_DEF> RoundTripRecords() {
  auto copy = Setting("Copy \"C\"", 8, 0, KT_FUNC_KEYS, {1, 162, 67}, {0, 67, 162});
  copy.trigger.swap45 = 1;
  BUTTON_SETTING_DEF tilt{};
  SetSettingName(tilt, kt::Utf8ToUtf16("Tilt \xE5\xB7\xA6"));
  tilt.trigger.hid_num_down = 250;
  tilt.trigger.hid_num_up = 252;
  tilt.trigger.model_id = -2;
  tilt.trigger.pid = 9;
  tilt.trigger.vid = 2;
  tilt.trigger.usb_vid = 0x3c20;
  tilt.trigger.usb_pid = 0x1001;
  tilt.trigger.type = KT_FUNC_TILT;
  tilt.trigger.press[1] = 0xFF;
  tilt.trigger.button_index = 1;
  BUTTON_SETTING_DEF disabled{};
  disabled.trigger.mouse_button = 16;
  disabled.trigger.usb_vid = 1;
  disabled.trigger.usb_pid = 0xabcde;
  disabled.trigger.release[2] = 7;
  disabled.trigger.button_index = 2;
  return {copy, tilt, disabled};
}

TEST_F(SettingsTest, SavedFileIsExactAndReadsBackToTheSameArray) {
  const auto records = RoundTripRecords();
  for (const auto& r : records) settings_.StoreButtonSetting(r);
  settings_.SetLanguageId(1028);
  settings_.SetSlowdownEnabled(true);
  settings_.SetSlowdownModifier(3);
  settings_.SaveButtonSettings();
  // The writer's output must match the hand-written text exactly, so any change in key order,
  // spacing or number notation fails here.
  EXPECT_EQ(ReadText(File()), kExpectedFile);
  EXPECT_TRUE(messages_.texts.empty());

  quillon::test::ResetLibraryForTest();
  ModelItem models;
  ButtonSettings loaded(models, dir_.path());
  loaded.SetSlowdownModifierFn(&SlowdownCalls::Record);
  loaded.LoadButtonSettings();
  EXPECT_TRUE(messages_.texts.empty());
  EXPECT_TRUE(loaded.Loaded());
  EXPECT_TRUE(loaded.SlowdownEnabled());
  EXPECT_EQ(loaded.SlowdownModifier(), 3);
  // The load passes the stored modifier to the hook once, with 8 as the second value.
  EXPECT_EQ(SlowdownCalls::Get(), (std::vector<std::pair<int, int>>{{3, 8}}));
  const auto array = loaded.Snapshot();
  ASSERT_EQ(array.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(NameOf(array[i]), NameOf(records[i])) << i;
    EXPECT_EQ(array[i].trigger.button_index, i);
    // memcmp covers the whole trigger, so every field, button_index included, must survive the
    // round trip.
    EXPECT_EQ(std::memcmp(&array[i].trigger, &records[i].trigger, sizeof(KT_TRIGGER_DEF)), 0) << i;
  }
  // Every record is a trigger: the swapped device button, the codes, the standard button.
  const auto table = kt::input::TriggerTableSnapshot();
  ASSERT_EQ(table.size(), 3u);
  // The Copy record stores hid_button 8 with swap45 1 and reaches the table as 16.
  EXPECT_EQ(table[0].hid_button, 16u);
  EXPECT_EQ(table[1].hid_num_down, 250);
  EXPECT_EQ(kt::input::BlockedButtonMask(), 16u);

  // The language is read back on its own; writing again gives the same bytes.
  EXPECT_EQ(ReadLanguageId(File(), 1041), 1028);
  loaded.SetLanguageId(1028);
  loaded.SaveButtonSettings();
  EXPECT_EQ(ReadText(File()), kExpectedFile);
}

TEST_F(SettingsTest, AnEmptyArrayLeavesTheTriggerListOut) {
  // With no records the trigger_setting key is left out entirely; language 1033 and modifier 1 are
  // what a fresh object writes.
  settings_.SaveButtonSettings();
  EXPECT_EQ(ReadText(File()),
            R"({"language id":"1033","setting_ver":"2","slowdown enable":"0","slowdown modifier":"1"})");
}

TEST_F(SettingsTest, EveryNumberNotationIsRead) {
  WriteText(File(), R"({ "slowdown enable": 1, "slowdown modifier": "0", "language id": 2052,
    "trigger_setting": [
      {"event": {"hid_button": 4, "mouse_button": "0X1", "model_id": " 0x21 ", "pid": "1,", "vid": 4.9,
                 "usb_vid": "15392", "usb_pid": 8193, "swap45": "0x0", "hid_num_down": "0xfa", "hid_num_up": 252},
       "function_define": {"type": "0x02", "press": ["1", "0xA2", " 67 "], "release": ["0", "0x43", "162"]},
       "function_name": "Both"},
      {"event": {"mouse_button": 2}, "function_name": "no function"},
      {"function_define": {"type": 5}},
      {"event": {"hid_num_down": 7, "hid_num_up": 0}, "function_define": {"type": 5}}
    ]})");
  // The file mixes notations: JSON numbers, quoted decimals, 0x and 0X hex, surrounding spaces, a
  // trailing comma and a fraction; each reads as the integer the test expects, 4.9 giving 4 and
  // "15392" giving 0x3c20.
  settings_.LoadButtonSettings();
  EXPECT_TRUE(messages_.texts.empty());
  // A modifier of 0 becomes 1.
  EXPECT_EQ(settings_.SlowdownModifier(), 1);
  EXPECT_EQ(SlowdownCalls::Get(), (std::vector<std::pair<int, int>>{{1, 8}}));
  // The load reports the slow-down state to the window and then asks for a repaint.
  EXPECT_EQ(window_.Calls(), (std::vector<std::string>{"slowdown 1 1", "repaint"}));

  // Both masks and both codes: one record with the masks, one with the codes.
  const auto array = settings_.Snapshot();
  // The three later elements of the list store nothing.
  ASSERT_EQ(array.size(), 2u);
  for (const auto& s : array) {
    EXPECT_EQ(NameOf(s), "Both");
    EXPECT_EQ(s.trigger.model_id, 0x21);
    EXPECT_EQ(s.trigger.pid, 1);
    EXPECT_EQ(s.trigger.vid, 4);
    EXPECT_EQ(s.trigger.usb_vid, 0x3c20u);
    EXPECT_EQ(s.trigger.usb_pid, 0x2001u);
    EXPECT_EQ(s.trigger.type, KT_FUNC_KEYS);
    EXPECT_EQ(std::vector<uint8_t>(s.trigger.press, s.trigger.press + 4), (std::vector<uint8_t>{1, 162, 67, 0}));
    EXPECT_EQ(std::vector<uint8_t>(s.trigger.release, s.trigger.release + 4),
              (std::vector<uint8_t>{0, 67, 162, 0}));
    EXPECT_EQ(s.trigger.button_index, 0);
  }
  EXPECT_EQ(array[0].trigger.hid_button, 4u);
  EXPECT_EQ(array[0].trigger.mouse_button, 1u);
  EXPECT_EQ(array[0].trigger.hid_num_down, 0);
  EXPECT_EQ(array[1].trigger.hid_button, 0u);
  EXPECT_EQ(array[1].trigger.mouse_button, 0u);
  EXPECT_EQ(array[1].trigger.hid_num_down, 250);
  EXPECT_EQ(array[1].trigger.hid_num_up, 252);
  EXPECT_EQ(ReadLanguageId(File(), 1033), 2052);
}

TEST_F(SettingsTest, ErrorsShowErrrAndKeepWhatWasStoredBefore) {
  const struct {
    const char* name;
    std::string text;
    std::size_t records;  // the model default plus what the file stored before the error
    bool enabled;         // slow-down values afterwards (before: off, modifier 5)
    int modifier;
  } cases[] = {
      {"syntax", "{\"slowdown enable\":\"1\"", 1, false, 5},
      {"modifier type", R"({"slowdown enable":"1","slowdown modifier":[1]})", 1, false, 5},
      {"enable type", R"({"slowdown enable":true,"slowdown modifier":"4"})", 1, false, 5},
      {"second element",
       R"({"slowdown enable":"1","slowdown modifier":"4","trigger_setting":[)"
       R"({"event":{"hid_button":"0x02"},"function_define":{"type":"1"}},)"
       R"({"event":{"hid_button":true},"function_define":{"type":"1"}},)"
       R"({"event":{"hid_button":"0x08"},"function_define":{"type":"1"}}]})",
       2, true, 4},
      {"press element", R"({"trigger_setting":[{"event":{"hid_button":"0x02"},"function_define":{"press":[1]}}]})", 1,
       false, 5},
  };
  // Each case gets its own library, folder and model, whose one tilt default makes the record
  // count start at 1. Errors in the slow-down keys keep the preset off and 5; in the
  // second-element case the slow-down values and the first record are kept, and the element after
  // the bad one is not stored.
  for (const auto& c : cases) {
    quillon::test::ResetLibraryForTest();
    kt::test::RecordedMessages messages;
    kt::test::TempDir dir;
    ModelItem models;
    models.ParseModelJson("absent.zip",
                          R"({"model_name":"M","model_define":{"type":2,"model_id":5},"hid_num":[)"
                          R"({"down":250,"up":250,"function_name":{"1033":"Tilt"},"function_define":{"type":6,"press":["0","1"]}}]})",
                          1033);
    ButtonSettings settings(models, dir.path());
    settings.SetSlowdownEnabled(false);
    settings.SetSlowdownModifier(5);
    WriteText(dir.path() / "buttonSetting.json", c.text);
    settings.LoadButtonSettings();
    // Each failed load shows exactly one message, yet Loaded still turns true.
    EXPECT_EQ(messages.texts, std::vector<std::string>{"errr"}) << c.name;
    EXPECT_TRUE(settings.Loaded()) << c.name;
    EXPECT_EQ(settings.Snapshot().size(), c.records) << c.name;
    EXPECT_EQ(kt::input::TriggerTableSnapshot().size(), c.records) << c.name;
    EXPECT_EQ(settings.SlowdownModifier(), c.modifier) << c.name;
    EXPECT_EQ(settings.SlowdownEnabled(), c.enabled) << c.name;
  }
}

TEST_F(SettingsTest, MissingFileGivesModelDefaultsAndTheFirstModifier) {
  ModelItem models;
  models.ParseModelJson(
      "absent.zip",
      R"({"model_name":"A","model_define":{"type":2,"model_id":5,"usb_vid":1,"usb_pid":2,"swap45":1},"hid_num":[)"
      R"({"down":250,"up":250,"function_name":{"1033":"Tilt left"},"function_define":{"type":6,"press":["0","0xff"]}},)"
      R"({"down":252,"up":252,"function_name":{"1033":"Off"},"function_define":{"type":0}},)"
      R"({"down":0,"up":252,"function_define":{"type":6}},)"
      R"({"down":9,"up":9}]})",
      1033);
  ASSERT_EQ(models.Count(), 2);  // family 2 with USB ids: two records
  ButtonSettings settings(models, dir_.path());
  settings.SetSlowdownModifierFn(&SlowdownCalls::Record);
  settings.SetSlowdownEnabled(true);
  settings.SetSlowdownModifier(6);
  // Without a file the preset modifier 6 becomes 1.
  settings.LoadButtonSettings();
  EXPECT_TRUE(messages_.texts.empty());
  EXPECT_EQ(settings.SlowdownModifier(), 1);
  EXPECT_EQ(SlowdownCalls::Get(), (std::vector<std::pair<int, int>>{{1, 8}}));

  // Type 0 is a function here only when it is not 0: the disabled default is not stored, nor the
  // one without a down code; the one without a function has type 255 and is not stored either.
  const auto array = settings.Snapshot();
  ASSERT_EQ(array.size(), 2u);
  // The two defaults are the model's own record and its copy without USB ids, which get indexes
  // 3000 and 3010.
  EXPECT_EQ(array[0].trigger.button_index, 3000);
  EXPECT_EQ(array[1].trigger.button_index, 3010);
  EXPECT_EQ(array[1].trigger.usb_vid, 0u);
  for (const auto& s : array) {
    EXPECT_EQ(NameOf(s), "Tilt left");
    EXPECT_EQ(s.trigger.hid_num_down, 250);
    EXPECT_EQ(s.trigger.swap45, 1);
    EXPECT_EQ(s.trigger.model_id, 5);
    EXPECT_EQ(s.trigger.press[1], 0xFF);
  }

  // A saved record for the same button replaces the default in its place.
  WriteText(File(), R"({"trigger_setting":[{"event":{"model_id":"5","usb_vid":"0x0001","usb_pid":"0x0002",)"
                    R"("hid_num_down":"250","hid_num_up":"250"},"function_define":{"type":"2","press":["1","65"]},)"
                    R"("function_name":"A key"}]})");
  settings.LoadButtonSettings();
  const auto replaced = settings.Snapshot();
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_EQ(NameOf(replaced[0]), "A key");
  // The replacing record takes index 0 from its position in the file.
  EXPECT_EQ(replaced[0].trigger.button_index, 0);
  EXPECT_EQ(NameOf(replaced[1]), "Tilt left");
}

TEST_F(SettingsTest, LongNamesAndLongByteListsAreCut) {
  std::string press = "[";
  for (int i = 0; i < 300; ++i) press += std::string(i ? "," : "") + "\"" + std::to_string(i % 7 + 1) + "\"";
  press += "]";
  WriteText(File(), R"({"trigger_setting":[{"event":{"mouse_button":"0x04"},"function_define":{"type":"2","press":)" +
                        press + R"(},"function_name":")" + std::string(80, 'x') + R"("}]})");
  settings_.LoadButtonSettings();
  const auto array = settings_.Snapshot();
  ASSERT_EQ(array.size(), 1u);
  EXPECT_EQ(NameOf(array[0]), std::string(63, 'x'));
  // Byte 255 holds the file's value at that position, 255 % 7 + 1 = 3 + 1 = 4, and the
  // 80-character name keeps 63 characters.
  EXPECT_EQ(array[0].trigger.press[255], 255 % 7 + 1);
}

TEST(SlowdownHotKey, TheSavedSwitchReachesTheLibrary) {
  quillon::test::ResetLibraryForTest();
  kt::test::TempDir dir;
  ModelItem models;
  ButtonSettings settings(models, dir.path());
  // Clearing the library's hot key before and after means the 6 seen below comes from the load and
  // does not carry into later tests.
  KT_SetSlowdoenModifier(0, 8);
  WriteText(settings.SettingsFile(), R"({"slowdown enable":"1","slowdown modifier":"0x6"})");
  settings.LoadButtonSettings();
  EXPECT_EQ(kt::input::SlowdownHotKey(), 6u);
  EXPECT_EQ(kt::input::SlowdownHotKeyDivisor(), 8);
  KT_SetSlowdoenModifier(0, 8);
  quillon::test::ResetLibraryForTest();
}

TEST(LanguageId, FromTheFileOrTheSystem) {
  kt::test::TempDir dir;
  const auto file = dir.path() / "buttonSetting.json";
  // A missing file gives the fallback passed in.
  EXPECT_EQ(ReadLanguageId(file, 1041), 1041);
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {R"({"language id":"1028"})", 1028}, {R"({"language id":2052})", 2052}, {R"({"language id":"0x411"})", 1041},
      {R"({"setting_ver":"2"})", 1033},    {"{", 1033},                       {R"({"language id":true})", 1033},
      {"[1]", 1033},
  };
  kt::test::RecordedMessages messages;
  // Quoted decimals, plain numbers and hex all read; a missing key, broken JSON, a wrong type or a
  // non-object give the fallback 1033, and none shows a message.
  for (const auto& c : cases) {
    WriteText(file, c.text);
    EXPECT_EQ(ReadLanguageId(file, 1033), c.expected) << c.text;
  }
  EXPECT_TRUE(messages.texts.empty());
}

// Lets the temporary file be written, then refuses to swap it in, as a crash or a full disk would.
class RefusingReplacer final : public FileReplacer {
 public:
  // Installs itself and restores the previous replacer on destruction, so only saves inside its
  // scope are refused.
  RefusingReplacer() : previous_(SetFileReplacer(this)) {}
  ~RefusingReplacer() override { SetFileReplacer(previous_); }
  // Reads the temporary file before refusing, so the test can check that the new content was
  // written in full before the swap.
  bool Replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    seen_from = from;
    seen_to = to;
    temp_text = ReadText(from);
    return false;
  }
  std::filesystem::path seen_from, seen_to;
  std::string temp_text;

 private:
  FileReplacer* previous_;
};

TEST_F(SettingsTest, AnInterruptedWriteKeepsThePreviousFile) {
  settings_.StoreButtonSetting(Setting("Copy", 4, 0, KT_FUNC_KEYS, {1, 162, 67}, {0, 67, 162}));
  settings_.SaveButtonSettings();
  const std::string before = ReadText(File());
  ASSERT_NE(before.find("Copy"), std::string::npos);

  settings_.StoreButtonSetting(Setting("Paste", 8, 0, KT_FUNC_KEYS, {1, 162, 86}, {0, 86, 162}));
  {
    RefusingReplacer refusing;
    settings_.SaveButtonSettings();
    EXPECT_EQ(refusing.seen_to, File());
    // The temporary file is written beside the target, in the same folder.
    EXPECT_EQ(refusing.seen_from.parent_path(), File().parent_path());
    EXPECT_NE(refusing.temp_text.find("Paste"), std::string::npos);
  }
  EXPECT_EQ(ReadText(File()), before);
  // Nothing is left beside it.
  std::size_t files = 0;
  // Counting the folder's entries shows that the refused temporary file was removed.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
  EXPECT_TRUE(messages_.texts.empty());

  // The next write goes through and replaces it.
  settings_.SaveButtonSettings();
  EXPECT_NE(ReadText(File()).find("Paste"), std::string::npos);
}

TEST_F(SettingsTest, StoresFromTwoThreadsAreSerialised) {
  constexpr int kPerThread = 150;
  // Each thread uses its own hid_button and a new model_id on every store, so all 300 records are
  // distinct; a lost or doubled store would change the count in the array or the table. A save
  // every 50 stores mixes file writes into the race.
  auto worker = [this](uint32_t hidBase) {
    for (int i = 0; i < kPerThread; ++i) {
      auto s = Setting("T", 0, 0, KT_FUNC_DOUBLE_CLICK);
      s.trigger.hid_button = hidBase;
      s.trigger.model_id = static_cast<int16_t>(i);
      settings_.StoreButtonSetting(s);
      if (i % 50 == 0) settings_.SaveButtonSettings();
    }
  };
  std::thread a(worker, 2u);
  std::thread b(worker, 4u);
  a.join();
  b.join();
  EXPECT_EQ(settings_.Snapshot().size(), 2u * kPerThread);
  EXPECT_EQ(kt::input::TriggerTableSnapshot().size(), 2u * kPerThread);
}

TEST_F(SettingsTest, TheSettingsMutexExcludesOtherThreads) {
  std::atomic<bool> stored{false};
  // The test thread holds the settings mutex, so the store on the other thread must wait; the 100
  // ms sleep gives it time to finish if it did not.
  settings_.Mutex().lock();
  std::thread other([&] {
    settings_.StoreButtonSetting(Setting("Copy", 4, 0, KT_FUNC_KEYS));
    stored = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(stored.load());
  settings_.Mutex().unlock();
  other.join();
  EXPECT_TRUE(stored.load());
}

#if defined(_WIN32)
bool RunningUnderWine() {
  // Wine's ntdll exports wine_get_version, which Windows does not.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Wine refuses the "LOCAL\" name; the lock must still exclude (checked above), and here it must be
// the same lock for every user of the name in this process.
TEST(SettingsMutexOnWindows, TheFallbackIsSharedByName) {
  ModelItem models;
  kt::test::TempDir dir;
  ButtonSettings settings(models, dir.path());
  // Wine refuses the name, so there the in-process fallback is what is being tested.
  if (RunningUnderWine()) {
    EXPECT_FALSE(settings.Mutex().IsSystemWide());
  }
  // A second lock of the same name, created on its own, must block while the settings lock is
  // held, whether both are system mutexes or the in-process fallback.
  auto second = kt::CreateNamedLock(KT_TEXT("LOCAL\\bumutex_REVORA"));
  std::atomic<bool> got{false};
  settings.Mutex().lock();
  std::thread other([&] {
    second->lock();
    got = true;
    second->unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got.load());
  settings.Mutex().unlock();
  other.join();
  EXPECT_TRUE(got.load());
}

using WineUnixName = char*(__cdecl*)(const wchar_t*);

// Two paths name the same file or folder when the volume serial number and the file index agree,
// which holds through links. The handle is opened with no access only to query it, and backup
// semantics let a folder be opened; a path that cannot be opened counts as different.
bool SameObject(const std::wstring& a, const std::wstring& b) {
  auto info = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION& out) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &out) != 0;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  if (!info(a, x) || !info(b, y)) return false;
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// Under Wine the settings go to the prefix's own Documents folder, never into the machine's home.
TEST(SettingsFileOnWindows, RoundTripInTheDocumentsFolder) {
  const ContentFolders folders = ComputeContentFolders();
  const auto unix_name = reinterpret_cast<WineUnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  // The Wine-only export is found exactly when running under Wine, and only then do the prefix
  // checks run.
  ASSERT_EQ(unix_name != nullptr, RunningUnderWine());
  if (unix_name) {
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr);
    char* settings_unix = unix_name(folders.settings.c_str());
    ASSERT_NE(settings_unix, nullptr);
    // The returned string is copied before it is freed with HeapFree on the process heap.
    const std::string settings_path(settings_unix);
    HeapFree(GetProcessHeap(), 0, settings_unix);
    ASSERT_EQ(settings_path.rfind(prefix, 0), 0u) << settings_path << " is outside " << prefix;
    // The prefix's Documents must be a real folder, not the home's one behind a link.
    const char* home = std::getenv("HOME");
    if (home) {
      // Names the home's Documents folder through the Z: drive so it can be compared with the
      // prefix's.
      const std::wstring home_docs = L"Z:" + kt::Utf8ToUtf16(std::string(home) + "/Documents");
      // The folder two levels above the settings folder must not be that same folder.
      ASSERT_FALSE(SameObject(folders.settings.parent_path().parent_path().wstring(), home_docs))
          << "Documents of the prefix is the home's Documents";
    }
  }

  quillon::test::ResetLibraryForTest();
  kt::test::RecordedMessages messages;
  ModelItem models;
  ButtonSettings settings(models, folders.settings);
  const std::filesystem::path file = settings.SettingsFile();
  // The test writes in the real settings folder, so the previous content is kept and restored at
  // the end, or the file is removed if there was none.
  const std::string previous = std::filesystem::exists(file) ? ReadText(file) : std::string();
  for (const auto& r : RoundTripRecords()) settings.StoreButtonSetting(r);
  settings.SetLanguageId(1028);
  settings.SetSlowdownEnabled(true);
  settings.SetSlowdownModifier(3);
  settings.SaveButtonSettings();  // replaces an existing file through MoveFileExW
  // The second save replaces the file the first one wrote, and the bytes must still match exactly.
  settings.SaveButtonSettings();
  EXPECT_EQ(ReadText(file), kExpectedFile);
  EXPECT_EQ(ReadLanguageId(file, 1033), 1028);
  EXPECT_TRUE(messages.texts.empty());
  if (previous.empty())
    std::filesystem::remove(file);
  else
    WriteText(file, previous);
  quillon::test::ResetLibraryForTest();
}
#endif

}  // namespace
}  // namespace quillon
