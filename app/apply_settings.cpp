/*
 * Builds stored button settings from the current model and a chosen catalogue row, then saves them
 * and relabels the window. AssignFunction maps the edited button number to a button bit (0-9) or
 * to a HID down/up code pair (10 onward). It copies the model key and the chosen function's press
 * and release lists into the setting, and for a tilt function it also stores the paired tilt
 * button. ResetModel removes the model's triggers, then stores default settings for ten button
 * bits and the model's own HID functions. Left-hand mode goes through a process-wide swapper
 * pointer that falls back to DefaultMouseButtonSwapper.
 */
#include "apply_settings.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace quillon {

namespace {

// Editing numbers below this are bit buttons; from here on, n = 10 + j is HID slot j.
constexpr int kHidButtonBase = 10;
// button_index = model index * 16 + n; e.g. model 2, button 11 gives 43.
constexpr int kButtonsPerModel = 16;
// These two hid_num_down codes mark a tilt pair: code A's partner is button n + 1 with code B, and
// code B's partner is n - 1 with code A.
constexpr uint8_t kTiltCodeA = 250;
constexpr uint8_t kTiltCodeB = 252;
constexpr auto kTiltPairDelay = std::chrono::milliseconds(20);

#if !defined(_WIN32)
// Keeps only an in-process flag; nothing outside the process changes.
class ProcessSwapper final : public MouseButtonSwapper {
 public:
  void Swap(bool leftHanded) override { swapped_ = leftHanded; }
  bool IsSwapped() override { return swapped_; }

 private:
  // Atomic, so Swap and IsSwapped may run on different threads without a data race.
  std::atomic<bool> swapped_{false};
};
#endif

// Null means DefaultMouseButtonSwapper is used.
std::atomic<MouseButtonSwapper*> g_swapper{nullptr};

// Copies the type and the whole fixed-size press and release arrays, leaving the model key fields
// alone.
void CopyFunction(KT_TRIGGER_DEF& trigger, const KT_FUNCTION_DEF& function) {
  trigger.type = function.type;
  std::memcpy(trigger.press, function.press, sizeof(trigger.press));
  std::memcpy(trigger.release, function.release, sizeof(trigger.release));
}

// Narrows the model's identifiers to the trigger's field widths; values outside those ranges are
// truncated by the casts.
void CopyModelKey(KT_TRIGGER_DEF& trigger, const MODEL_DEF& model) {
  trigger.model_id = static_cast<int16_t>(model.model_id);
  trigger.pid = static_cast<int16_t>(model.pid);
  trigger.vid = static_cast<int16_t>(model.vid);
  trigger.usb_vid = static_cast<uint32_t>(model.usb_vid);
  trigger.usb_pid = static_cast<uint32_t>(model.usb_pid);
  trigger.swap45 = static_cast<uint8_t>(model.swap45);
}

// Length stops at the first zero or at the array's end, so the text need not be terminated.
kt::WStringView RowName(const _PelixItemListDB& row) {
  std::size_t length = 0;
  while (length < sizeof(row.text) / sizeof(row.text[0]) && row.text[length] != 0) ++length;
  return kt::WStringView(row.text, length);
}

// The partner of a tilt button: the tilt-left row, or tilt-right when tilt-left was the choice.
// Without tilt rows the first row of the HID-button list stands in.
const _PelixItemListDB* PartnerRow(const FunctionCatalogue& catalogue, const _PelixItemListDB& chosen) {
  const auto& rows = catalogue.HidButtonList();
  if (rows.empty()) return nullptr;
  const int left = catalogue.TiltLeftRow();
  const int right = catalogue.TiltRightRow();
  // Returns null for any index outside the list, including a negative one.
  auto at = [&](int index) -> const _PelixItemListDB* {
    return index >= 0 && static_cast<std::size_t>(index) < rows.size() ? &rows[static_cast<std::size_t>(index)]
                                                                         : nullptr;
  };
  const _PelixItemListDB* left_row = at(left);
  if (!left_row) return &rows.front();
  // Rows are compared by data, their function index, not by address.
  if (left_row->data == chosen.data) {
    const _PelixItemListDB* right_row = at(right);
    return right_row ? right_row : &rows.front();
  }
  return left_row;
}

}  // namespace

// Declared here so every platform can call it; the non-Windows definition follows, and
// app/win/mouse_swap_win.cpp defines the Windows one.
MouseButtonSwapper& DefaultMouseButtonSwapper();
#if !defined(_WIN32)
MouseButtonSwapper& DefaultMouseButtonSwapper() {
  static ProcessSwapper swapper;
  return swapper;
}
#endif

MouseButtonSwapper& CurrentMouseButtonSwapper() {
  MouseButtonSwapper* swapper = g_swapper.load();
  return swapper ? *swapper : DefaultMouseButtonSwapper();
}

// Stores the pointer without deleting the old one and returns it so a caller can restore it;
// passing null brings back the default.
MouseButtonSwapper* SetMouseButtonSwapper(MouseButtonSwapper* swapper) { return g_swapper.exchange(swapper); }

// Press starts with 1 and release with 0; modifiers come in the table's order around the key. E.g.
// Ctrl+Shift and key 65 give press {1,17,16,65} and release {0,65,17,16}; the unused entries stay
// zero.
KT_FUNCTION_DEF CustomKeyFunction(uint32_t modifiers, uint8_t key) {
  static constexpr struct {
    uint32_t mask;
    uint8_t vk;
  } kModifierKeys[] = {{kModCtrl, 17}, {kModShift, 16}, {kModAlt, 18}, {kModWin, 91}};
  KT_FUNCTION_DEF function{};
  function.type = KT_FUNC_KEYS;
  std::size_t p = 0;
  std::size_t r = 0;
  function.press[p++] = 1;
  function.release[r++] = 0;
  // Each mask holds both the left and right bit, so either side adds the key once.
  for (const auto& modifier : kModifierKeys)
    if (modifiers & modifier.mask) function.press[p++] = modifier.vk;
  if (key) {
    function.press[p++] = key;
    function.release[r++] = key;
  }
  for (const auto& modifier : kModifierKeys)
    if (modifiers & modifier.mask) function.release[r++] = modifier.vk;
  return function;
}

// Stores nothing if the catalogue has no mouse buttons, there is no current model, or the model is
// not connected. The same holds when row.data is outside the function list, the capture is
// cancelled or empty, or the edited button is out of range.
void AssignFunction(ApplyContext& context, _PelixItemListDB row) {
  if (context.catalogue.MouseButtonList().empty()) return;
  const int index = context.models.CurrentModel();
  if (index < 0) return;
  const MODEL_DEF model = context.models.GetModel(index);
  if (!model.connected) return;
  const auto& functions = context.catalogue.Functions();
  if (row.data < 0 || static_cast<std::size_t>(row.data) >= functions.size()) return;
  KT_FUNCTION_DEF function = functions[static_cast<std::size_t>(row.data)];

  BUTTON_SETTING_DEF setting{};
  SetSettingName(setting, RowName(row));

  if (function.type == KT_FUNC_CUSTOM_KEY) {
    CapturedKey captured;
    // Without a dialog, a custom key cannot be assigned.
    if (!context.keyCapture || !context.keyCapture->Run(row.icon, captured)) return;
    if (captured.key == 0 && captured.modifiers == 0) return;
    SetSettingName(setting, captured.text);
    function = CustomKeyFunction(captured.modifiers, captured.key);
  }

  // Read once so the whole setting uses one button number even if the picker changes it meanwhile.
  const int n = context.editingButton.load();
  KT_TRIGGER_DEF& t = setting.trigger;
  // E.g. n = 3 gives bit 8, put in mouse_button for a generic mouse and in hid_button otherwise;
  // the other field stays 0.
  if (n >= 0 && n < kHidButtonBase) {
    const uint32_t bit = 1u << n;
    t.hid_button = model.type != KT_TYPE_GENERIC_MOUSE ? bit : 0;
    t.mouse_button = model.type == KT_TYPE_GENERIC_MOUSE ? bit : 0;
  } else if (n >= kHidButtonBase && n < kHidButtonBase + model.hid_count && n < kHidButtonBase + kModelHidSlots) {
    const int j = n - kHidButtonBase;
    t.hid_num_down = static_cast<uint8_t>(model.hid_down[j]);
    t.hid_num_up = static_cast<uint8_t>(model.hid_up[j]);
  } else {
    return;
  }
  CopyModelKey(t, model);
  t.button_index = static_cast<uint16_t>(index * kButtonsPerModel + n);
  CopyFunction(t, function);

  // The chosen button is labelled and stored before any partner, so the partner's copy starts from
  // the finished setting.
  context.window.SetFunctionLabel(n, kt::WStringView(setting.function_name));
  context.settings.StoreButtonSetting(setting);

  if ((t.hid_num_down == kTiltCodeA || t.hid_num_down == kTiltCodeB) && t.type == KT_FUNC_TILT) {
    BUTTON_SETTING_DEF partner = setting;
    std::this_thread::sleep_for(kTiltPairDelay);
    // E.g. code A on button 12: the partner is button 13 with down and up code B, at index * 16 +
    // 13.
    const bool first = t.hid_num_down == kTiltCodeA;
    const int partner_button = first ? n + 1 : n - 1;
    partner.trigger.hid_num_down = first ? kTiltCodeB : kTiltCodeA;
    partner.trigger.hid_num_up = first ? kTiltCodeB : kTiltCodeA;
    partner.trigger.button_index = static_cast<uint16_t>(index * kButtonsPerModel + partner_button);
    const _PelixItemListDB* partner_row = PartnerRow(context.catalogue, row);
    // If the partner row is missing or its function is out of range, only the chosen button's
    // setting is saved.
    if (partner_row && partner_row->data >= 0 && static_cast<std::size_t>(partner_row->data) < functions.size()) {
      SetSettingName(partner, RowName(*partner_row));
      CopyFunction(partner.trigger, functions[static_cast<std::size_t>(partner_row->data)]);
      context.window.SetFunctionLabel(partner_button, RowName(*partner_row));
      context.settings.StoreButtonSetting(partner);
    }
  }

  // One save covers one or two stored settings.
  context.settings.SaveButtonSettings();
  context.window.RefreshButtonList();
}

void ResetModel(ApplyContext& context) {
  const int index = context.models.CurrentModel();
  if (index < 0) return;
  const MODEL_DEF model = context.models.GetModel(index);
  if (!model.connected) return;

  BUTTON_SETTING_DEF setting{};
  CopyModelKey(setting.trigger, model);
  // Old triggers are removed first; the stores below then put in the defaults.
  KT_RemoveModelTriggerEvent(setting.trigger);

  setting.trigger.type = KT_FUNC_DEFAULT;
  // Runs ten times (1, 2, 4, ... 512), storing KT_FUNC_DEFAULT for each bit.
  for (uint32_t bit = 1; bit <= 512; bit <<= 1) {
    if (model.type == KT_TYPE_GENERIC_MOUSE)
      setting.trigger.mouse_button = bit;
    else
      setting.trigger.hid_button = bit;
    context.settings.StoreButtonSetting(setting);
  }

  for (int j = 0; j < model.hid_count && j < kModelHidSlots; ++j) {
    // Slots with a zero down or up code are skipped.
    if (model.hid_down[j] == 0 || model.hid_up[j] == 0) continue;
    setting.trigger.hid_num_down = static_cast<uint8_t>(model.hid_down[j]);
    setting.trigger.hid_num_up = static_cast<uint8_t>(model.hid_up[j]);
    // The same setting is reused from the loop above, so the last button bit must be cleared.
    setting.trigger.hid_button = 0;
    setting.trigger.mouse_button = 0;
    CopyFunction(setting.trigger, model.hid_function[j]);
    SetSettingName(setting, kt::WStringView(model.hid_name[j]));
    context.settings.StoreButtonSetting(setting);
  }

  context.settings.SaveButtonSettings();
  context.window.RefreshButtonList();
}

// Settings are loaded before the models are matched, and the list is relabelled last.
void RunSettingsLoad(ApplyContext& context) {
  context.settings.LoadButtonSettings();
  context.models.RefreshConnectedModels();
  context.window.RefreshButtonList();
}

void SetSlowdownSwitch(ApplyContext& context, bool on) {
  context.settings.SetSlowdownEnabled(on);
  // Switching off applies 0 but keeps the stored modifier for the next switch-on.
  context.settings.ApplySlowdownModifier(on ? context.settings.SlowdownModifier() : 0);
  context.settings.SaveButtonSettings();
}

// Right-key bits fold onto the left ones: 0x20 gives (0x20 | 0x02) & 0xF = 0x2, the same as 0x02.
void SetSlowdownHotKey(ApplyContext& context, uint32_t modifierMask) {
  // Left and right keys of a kind count alike.
  const int modifier = static_cast<int>((modifierMask | (modifierMask >> 4)) & 0xFu);
  context.settings.SetSlowdownModifier(modifier);
  context.settings.ApplySlowdownModifier(context.settings.SlowdownEnabled() ? modifier : 0);
  context.settings.SaveButtonSettings();
}

// Not saved with the button settings.
void SetLeftHandMode(bool on) { CurrentMouseButtonSwapper().Swap(on); }
bool LeftHandMode() { return CurrentMouseButtonSwapper().IsSwapped(); }

}  // namespace quillon
