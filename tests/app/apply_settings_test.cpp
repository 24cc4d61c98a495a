/*
 * Drives the apply layer that turns a chosen catalogue row into a stored button setting, using
 * real ModelItem, FunctionCatalogue and ButtonSettings objects with recording doubles for the
 * window, the key-capture dialog and the slow-down hook. Each test resets the library, registers
 * fake devices and runs the settings load so a current model is matched, then calls
 * AssignFunction, ResetModel or the slow-down setters. Results are read from the settings
 * snapshot, the library's trigger table and blocked-button mask, and the saved file. Settings,
 * models and context share one RecordingWindow, so their window calls land in one ordered list.
 */
#include "app/apply_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "content/settings_doubles.h"
#include "input/trigger_table.h"
#include "support/test_seams.h"

namespace quillon {
namespace {

using quillon::test::DeviceIds;
using quillon::test::RecordingWindow;
using quillon::test::SlowdownCalls;

std::string ReadText(const std::filesystem::path& file) {
  const auto bytes = kt::test::ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

std::string NameOf(const BUTTON_SETTING_DEF& s) { return kt::Utf16ToUtf8(kt::WStringView(s.function_name)); }
std::vector<uint8_t> Bytes(const uint8_t* data, std::size_t n) { return std::vector<uint8_t>(data, data + n); }

// Answers what it was told to, recording that it ran.
class ScriptedCapture final : public KeyCaptureDialog {
 public:
  // Copies answer into the out parameter even when ok is false, so the tests show that the caller
  // ignores a cancelled dialog's answer rather than never receiving one.
  bool Run(KT_BITMAP icon, CapturedKey& captured) override {
    ++runs;
    seen_icon = icon;
    captured = answer;
    return ok;
  }
  bool ok = true;
  CapturedKey answer;
  int runs = 0;
  KT_BITMAP seen_icon = nullptr;
};

// Generic mouse at 0; a family-2 mouse with the two tilt buttons at 1 (and its copy without USB ids at 2).
const char kGenericJson[] =
    R"({"model_name":"Generic","model_define":{"type":254,"button":30,"usb_vid":"0x3c20","usb_pid":"0x1005"}})";
// Code 250 has a tilt function with press bytes 0 and 0xff, while code 252 has none, so a load
// gives one default for 250 on this model and one on its copy without USB ids.
const char kTiltJson[] =
    R"({"model_name":"Ergo","model_define":{"type":2,"button":30,"model_id":4,"vid":1,"pid":3,"usb_vid":"0x3c1f",)"
    R"("usb_pid":"0x5104","swap45":1},"hid_num":[)"
    R"({"down":250,"up":250,"function_name":{"1033":"Tilt left"},"function_define":{"type":6,"press":["0","0xff"],"release":["0"]}},)"
    R"({"down":252,"up":252}]})";
// Each set matches one model above by type, model id, vid and USB ids, so registering it makes the
// load select that model.
const DeviceIds kGeneric{254, 0, 0, 0x3c20, 0x1005};
const DeviceIds kErgo{2, 4, 1, 0x3c1f, 0x5104};

class ApplyTest : public ::testing::Test {
 protected:
  // The library reset comes first so no trigger or device from an earlier test remains; the parse
  // order fixes the model indexes 0 and 1 that SelectModel and CurrentModel use.
  void SetUp() override {
    quillon::test::ResetLibraryForTest();
    SlowdownCalls::Get().clear();
    models_.ParseModelJson("absent.zip", kGenericJson, 1033);
    models_.ParseModelJson("absent.zip", kTiltJson, 1033);
    catalogue_.Load(kt::test::BuiltPackage("function"), 1033, 10);
    ASSERT_FALSE(catalogue_.MouseButtonList().empty());
    settings_.SetSlowdownModifierFn(&SlowdownCalls::Record);
    settings_.SetWindowEffects(&window_);
    models_.SetWindowEffects(&window_);
    context_.keyCapture = &capture_;
  }
  void TearDown() override { quillon::test::ResetLibraryForTest(); }

  // Loads the (empty) settings, plugs the devices in and matches them.
  void Connect(std::initializer_list<DeviceIds> devices) {
    int n = 0;
    // Device names are numbered so each registration is distinct; a zero result means the
    // registration failed.
    for (const auto& ids : devices) ASSERT_NE(quillon::test::RegisterTestDevice("dev" + std::to_string(n++), ids), 0u);
    RunSettingsLoad(context_);
    // Clearing after the load leaves only the window calls that the test's own actions make.
    window_.Clear();
  }

  // Returns the first row after recording a failure, so a missing name fails the test without
  // stopping it; this needs a non-empty list, which SetUp asserts for the mouse list.
  const _PelixItemListDB& Row(const std::vector<_PelixItemListDB>& rows, const std::string& name) {
    for (const auto& r : rows)
      if (kt::Utf16ToUtf8(kt::WStringView(r.text)) == name) return r;
    ADD_FAILURE() << "no row " << name;
    return rows.front();
  }
  const _PelixItemListDB& MouseRow(const std::string& name) { return Row(catalogue_.MouseButtonList(), name); }
  const _PelixItemListDB& HidRow(const std::string& name) { return Row(catalogue_.HidButtonList(), name); }

  void Assign(int button, const _PelixItemListDB& row) {
    context_.editingButton = button;
    AssignFunction(context_, row);
  }

  // The stored setting of `name` with these buttons or codes.
  const BUTTON_SETTING_DEF* Find(const std::vector<BUTTON_SETTING_DEF>& array, uint32_t hid, uint32_t mouse,
                                 uint8_t down = 0) {
    // With down left at 0, mouse-button lookups match only records without a HID code.
    for (const auto& s : array)
      if (s.trigger.hid_button == hid && s.trigger.mouse_button == mouse && s.trigger.hid_num_down == down) return &s;
    return nullptr;
  }

  kt::test::TempDir dir_;
  kt::test::RecordedMessages messages_;
  RecordingWindow window_;
  ModelItem models_;
  FunctionCatalogue catalogue_;
  // Declared after models_ and dir_ because it binds to them when constructed; members initialise
  // in declaration order, and context_ comes last for the same reason.
  ButtonSettings settings_{models_, dir_.path()};
  ScriptedCapture capture_;
  ApplyContext context_{models_, catalogue_, settings_, window_};
};

TEST_F(ApplyTest, AMouseButtonIsBoundByStandardBitOnGenericMiceAndByDeviceBitOtherwise) {
  Connect({kGeneric, kErgo});
  ASSERT_EQ(models_.CurrentModel(), 0);
  Assign(2, MouseRow("Backward"));
  models_.SelectModel(1);
  ASSERT_EQ(models_.CurrentModel(), 1);
  Assign(2, MouseRow("Backward"));

  const auto array = settings_.Snapshot();
  const auto* generic = Find(array, 0, 4);
  const auto* ergo = Find(array, 4, 0);
  ASSERT_NE(generic, nullptr);
  ASSERT_NE(ergo, nullptr);
  EXPECT_EQ(NameOf(*generic), "Backward");
  EXPECT_EQ(generic->trigger.button_index, 2);
  EXPECT_EQ(generic->trigger.usb_pid, 0x1005u);
  EXPECT_EQ(generic->trigger.type, KT_FUNC_MOUSE_BUTTON);
  EXPECT_EQ(Bytes(generic->trigger.press, 3), (std::vector<uint8_t>{1, 8, 0}));
  // After an assignment the index is the model index times 16 plus the button number: 1 * 16 + 2 =
  // 18 for the ergo, 0 * 16 + 2 = 2 for the generic mouse.
  EXPECT_EQ(ergo->trigger.button_index, 1 * 16 + 2);
  EXPECT_EQ(ergo->trigger.model_id, 4);
  EXPECT_EQ(ergo->trigger.pid, 3);
  EXPECT_EQ(ergo->trigger.vid, 1);
  EXPECT_EQ(ergo->trigger.swap45, 1);

  // Both reached the library: the generic mouse's middle button is swallowed by the hook.
  EXPECT_EQ(kt::input::BlockedButtonMask(), 4u);
  const auto table = kt::input::TriggerTableSnapshot();
  EXPECT_NE(std::find_if(table.begin(), table.end(),
                         [](const KT_TRIGGER_DEF& t) { return t.hid_button == 4 && t.model_id == 4; }),
            table.end());
  // Label, save, relabel.
  const auto calls = window_.Calls();
  // Each assignment labels button 2 once, so the label appears twice, and the list refresh comes
  // last.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "label 2 Backward"), 2);
  EXPECT_EQ(calls.back(), "list");
  EXPECT_NE(ReadText(settings_.SettingsFile()).find(R"("hid_button":"0x04")"), std::string::npos);
}

TEST_F(ApplyTest, NothingHappensWithoutAConnectedCurrentModel) {
  Connect({});
  // With no device connected no model is current, so neither this nor the reset stores, saves or
  // calls the window.
  Assign(2, MouseRow("Backward"));
  ResetModel(context_);
  EXPECT_EQ(settings_.Snapshot().size(), 2u);  // only the tilt model's own defaults (with and without USB ids)
  EXPECT_FALSE(std::filesystem::exists(settings_.SettingsFile()));
  EXPECT_TRUE(window_.Calls().empty());
}

TEST_F(ApplyTest, CustomKeysBecomeKeyFunctions) {
  Connect({kGeneric});
  // Press lists start with 1 and release lists with 0, then hold Windows virtual-key codes ending
  // in 0: modifiers then the key on press, the key then the modifiers on release. Ctrl + Shift + C
  // gives 1,17,16,67,0 and 0,67,17,16,0.
  const struct {
    uint32_t modifiers;
    uint8_t key;
    const char* text;
    std::vector<uint8_t> press;
    std::vector<uint8_t> release;
  } cases[] = {
      {0x03, 67, "Ctrl + Shift + C", {1, 17, 16, 67, 0}, {0, 67, 17, 16, 0}},
      {0x40, 0, "Alt", {1, 18, 0}, {0, 18, 0}},
      {0x88 | 0x04 | 0x10, 0x70, "Ctrl + Alt + Win + F1", {1, 17, 18, 91, 0x70, 0}, {0, 0x70, 17, 18, 91, 0}},
  };
  const auto& custom = MouseRow("Custom key");
  for (const auto& c : cases) {
    capture_.answer = CapturedKey{c.modifiers, c.key, kt::Utf8ToUtf16(c.text)};
    // Every case targets button 3, so each replaces the record of the one before.
    Assign(3, custom);
    EXPECT_EQ(capture_.seen_icon, custom.icon);
    const auto array = settings_.Snapshot();
    ASSERT_EQ(array.size(), 3u);  // with the tilt model's two defaults
    // On the generic mouse button n is stored as mouse_button 1 << n: button 2 as 4, button 3 as
    // 8, button 4 as 16.
    const auto* s = Find(array, 0, 8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(NameOf(*s), c.text);
    EXPECT_EQ(s->trigger.type, KT_FUNC_KEYS);
    EXPECT_EQ(Bytes(s->trigger.press, c.press.size()), c.press) << c.text;
    EXPECT_EQ(Bytes(s->trigger.release, c.release.size()), c.release) << c.text;
  }

  // Cancelled, or OK with nothing captured: nothing changes.
  const std::string before = ReadText(settings_.SettingsFile());
  window_.Clear();
  capture_.ok = false;
  capture_.answer = CapturedKey{0x01, 65, kt::Utf8ToUtf16("Ctrl + A")};
  Assign(4, custom);
  capture_.ok = true;
  capture_.answer = CapturedKey{0, 0, kt::Utf8ToUtf16("")};
  Assign(4, custom);
  // Three cases plus the cancelled and the empty capture make five runs; without a dialog below,
  // no run is added.
  EXPECT_EQ(capture_.runs, 5);
  EXPECT_EQ(settings_.Snapshot().size(), 3u);
  EXPECT_EQ(ReadText(settings_.SettingsFile()), before);
  EXPECT_TRUE(window_.Calls().empty());

  // Without a capture dialog a custom key cannot be recorded.
  context_.keyCapture = nullptr;
  Assign(4, custom);
  EXPECT_EQ(settings_.Snapshot().size(), 3u);
}

TEST_F(ApplyTest, TiltButtonsArePaired) {
  Connect({kErgo});
  ASSERT_EQ(models_.CurrentModel(), 1);
  const std::string left = "Tilt left";
  const std::string right = "Tilt right";
  const struct {
    int button;  // 10: code 250, 11: code 252
    std::string chosen;
    std::string partner;
  } cases[] = {
      {10, right, left},
      {10, left, right},
      {11, right, left},
      {11, left, right},
  };
  for (const auto& c : cases) {
    window_.Clear();
    Assign(c.button, HidRow(c.chosen));
    const auto array = settings_.Snapshot();
    // Button 10 carries code 250 and button 11 code 252, and each is the other's partner.
    const uint8_t own = c.button == 10 ? 250 : 252;
    const uint8_t other = c.button == 10 ? 252 : 250;
    const int partner_button = c.button == 10 ? 11 : 10;
    const auto* mine = Find(array, 0, 0, own);
    const auto* partner = Find(array, 0, 0, other);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(NameOf(*mine), c.chosen);
    EXPECT_EQ(NameOf(*partner), c.partner) << c.button << " " << c.chosen;
    EXPECT_EQ(partner->trigger.hid_num_up, other);
    EXPECT_EQ(partner->trigger.type, KT_FUNC_TILT);
    // The partner's second press byte gives its direction, 0xFF for left and 1 for right.
    EXPECT_EQ(partner->trigger.press[1], c.partner == left ? 0xFF : 1);
    EXPECT_EQ(mine->trigger.button_index, 16 + c.button);
    EXPECT_EQ(partner->trigger.button_index, 16 + partner_button);
    // The chosen button is labelled before its partner, then the list is refreshed once.
    EXPECT_EQ(window_.Calls(), (std::vector<std::string>{"label " + std::to_string(c.button) + " " + c.chosen,
                                                          "label " + std::to_string(partner_button) + " " + c.partner,
                                                          "list"}));
  }
  // Another function on a tilt button leaves its partner alone.
  Assign(10, HidRow("Double click"));
  const auto array = settings_.Snapshot();
  EXPECT_EQ(NameOf(*Find(array, 0, 0, 250)), "Double click");
  EXPECT_EQ(NameOf(*Find(array, 0, 0, 252)), left);

  // The model has two HID buttons; a third button number names nothing.
  Assign(12, HidRow("Copy"));
  EXPECT_EQ(settings_.Snapshot().size(), array.size());
  EXPECT_EQ(Find(settings_.Snapshot(), 0, 0, 0), nullptr);
}

TEST_F(ApplyTest, DefaultRemovesASettingAndOnAButtonWithoutOneChangesNothing) {
  Connect({kGeneric});
  Assign(3, MouseRow("Forward"));
  const std::string with_forward = ReadText(settings_.SettingsFile());
  // Default on button 4, which has no record, must leave the file's bytes unchanged.
  Assign(4, MouseRow("Default"));
  EXPECT_EQ(ReadText(settings_.SettingsFile()), with_forward);
  Assign(3, MouseRow("Default"));
  const auto array = settings_.Snapshot();
  ASSERT_EQ(array.size(), 2u);  // the tilt model's own defaults stay
  EXPECT_EQ(array[0].trigger.hid_num_down, 250);
  // Removing the Forward record on button 3 also frees its blocked bit.
  EXPECT_EQ(kt::input::BlockedButtonMask(), 0u);
  EXPECT_EQ(ReadText(settings_.SettingsFile()).find("Forward"), std::string::npos);
}

TEST_F(ApplyTest, ResetGivesTheModelItsOwnFunctionsBack) {
  Connect({kErgo});
  Assign(2, MouseRow("Backward"));
  Assign(4, MouseRow("Copy"));
  Assign(10, HidRow("Copy"));  // the 250 button, whose model default is Tilt left
  Assign(11, HidRow("Paste"));
  ASSERT_EQ(settings_.Snapshot().size(), 5u);  // four choices and the default of the copy without USB ids
  window_.Clear();

  ResetModel(context_);
  // The reset model has its default back; the copy without USB ids is another model and kept its own.
  const auto array = settings_.Snapshot();
  ASSERT_EQ(array.size(), 2u);
  EXPECT_EQ(array[1].trigger.usb_vid, 0u);
  EXPECT_EQ(array[1].trigger.button_index, 3020);
  const auto& reset = array[0];  // the HID button's record was overwritten in its place
  EXPECT_EQ(NameOf(reset), "Tilt left");
  EXPECT_EQ(reset.trigger.usb_vid, 0x3c1fu);
  EXPECT_EQ(reset.trigger.hid_num_down, 250);
  EXPECT_EQ(reset.trigger.type, KT_FUNC_TILT);
  EXPECT_EQ(reset.trigger.button_index, 0);
  // Reset relabels nothing; it only refreshes the list once.
  EXPECT_EQ(window_.Calls(), std::vector<std::string>{"list"});
  const auto table = kt::input::TriggerTableSnapshot();
  ASSERT_EQ(table.size(), 2u);
  for (const auto& t : table) EXPECT_EQ(t.hid_num_down, 250);
  const std::string file = ReadText(settings_.SettingsFile());
  EXPECT_EQ(file.find("Backward"), std::string::npos);
  EXPECT_NE(file.find("Tilt left"), std::string::npos);
}

TEST_F(ApplyTest, ResetOnAGenericMouseFreesItsStandardButtons) {
  Connect({kGeneric, kErgo});
  Assign(2, MouseRow("Backward"));
  Assign(4, MouseRow("Double click"));
  models_.SelectModel(1);
  Assign(3, MouseRow("Copy"));  // another model's setting survives the reset
  models_.SelectModel(0);
  // Buttons 2 and 4 on the generic mouse block bits 4 and 16; Copy on model 1 is stored by
  // hid_button 8, so it adds no bit.
  ASSERT_EQ(kt::input::BlockedButtonMask(), 4u | 16u);

  ResetModel(context_);
  const auto array = settings_.Snapshot();
  EXPECT_EQ(Find(array, 0, 4), nullptr);
  EXPECT_EQ(Find(array, 0, 16), nullptr);
  EXPECT_NE(Find(array, 8, 0), nullptr);
  EXPECT_EQ(array.size(), 3u);  // Copy and the tilt model's two defaults
  EXPECT_EQ(kt::input::BlockedButtonMask(), 0u);
}

TEST_F(ApplyTest, StartUpLoadRestoresTheFileAndMatchesTheModels) {
  Connect({kGeneric, kErgo});
  models_.SelectModel(1);
  Assign(3, MouseRow("Forward"));
  models_.SelectModel(0);
  Assign(3, MouseRow("Backward"));

  // A new run: fresh library, table and settings, same file.
  quillon::test::ResetLibraryForTest();
  ModelItem models;
  models.ParseModelJson("absent.zip", kGenericJson, 1033);
  models.ParseModelJson("absent.zip", kTiltJson, 1033);
  RecordingWindow window;
  models.SetWindowEffects(&window);
  ButtonSettings settings(models, dir_.path());
  settings.SetWindowEffects(&window);
  ApplyContext context{models, catalogue_, settings, window};
  // Only the ergo is plugged in this run, so the load must select model 1.
  ASSERT_NE(quillon::test::RegisterTestDevice("ergo", kErgo), 0u);
  RunSettingsLoad(context);

  EXPECT_EQ(models.CurrentModel(), 1);
  const auto array = settings.Snapshot();
  // The model's two tilt defaults first, replaced in place by the file's copies of them, then the
  // file's two choices.
  ASSERT_EQ(array.size(), 4u);
  EXPECT_EQ(NameOf(array[0]), "Tilt left");
  EXPECT_EQ(array[0].trigger.button_index, 0);
  EXPECT_EQ(array[1].trigger.button_index, 1);
  EXPECT_EQ(NameOf(array[2]), "Forward");
  EXPECT_EQ(array[2].trigger.button_index, 2);
  EXPECT_EQ(NameOf(array[3]), "Backward");
  // Backward on the generic mouse's button 3 is the only record stored by mouse_button, so the
  // restored mask is 8 even though that mouse is not plugged in.
  EXPECT_EQ(kt::input::BlockedButtonMask(), 8u);
  EXPECT_EQ(window.Calls(), (std::vector<std::string>{"slowdown 0 1", "repaint", "list", "picture", "timer", "list"}));
}

TEST_F(ApplyTest, SlowdownSwitchAndHotKey) {
  Connect({});
  SetSlowdownHotKey(context_, 0x12);  // right Ctrl, left Shift
  EXPECT_EQ(settings_.SlowdownModifier(), 3);
  SetSlowdownSwitch(context_, true);
  SetSlowdownHotKey(context_, 0x04);
  SetSlowdownSwitch(context_, false);
  // Each call records the modifier sent with 8: the hot key set while off sends 0, switching on
  // sends the stored 3, a new hot key while on sends 4, and switching off sends 0 again.
  EXPECT_EQ(SlowdownCalls::Get(), (std::vector<std::pair<int, int>>{{0, 8}, {3, 8}, {4, 8}, {0, 8}}));
  const std::string file = ReadText(settings_.SettingsFile());
  // Switching off keeps the last modifier in the saved file.
  EXPECT_NE(file.find(R"("slowdown enable":"0","slowdown modifier":"4")"), std::string::npos) << file;
}

class RecordingSwapper final : public MouseButtonSwapper {
 public:
  // Installs itself as the swapper and restores the previous one on destruction, so the double
  // lasts exactly as long as its scope; IsSwapped reports the last Swap it received.
  RecordingSwapper() : previous_(SetMouseButtonSwapper(this)) {}
  ~RecordingSwapper() override { SetMouseButtonSwapper(previous_); }
  void Swap(bool leftHanded) override { calls.push_back(leftHanded); }
  bool IsSwapped() override { return !calls.empty() && calls.back(); }
  std::vector<bool> calls;

 private:
  MouseButtonSwapper* previous_;
};

TEST(LeftHandMode, GoesToTheSystemSetting) {
  RecordingSwapper swapper;
  // The mode must reach the swapper, and LeftHandMode must read it back from there.
  SetLeftHandMode(true);
  EXPECT_TRUE(LeftHandMode());
  SetLeftHandMode(false);
  EXPECT_FALSE(LeftHandMode());
  EXPECT_EQ(swapper.calls, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace quillon
