// Turning the user's choices into button settings: a picked function for a button (with the custom
// key capture and the pairing of the two tilt buttons), a model reset, the start-up load, and the
// slow-down and left-hand switches.
#pragma once

#include <atomic>
#include <cstdint>

#include "content/button_settings.h"
#include "content/function_catalogue.h"
#include "content/item_row.h"
#include "content/model_definitions.h"
#include "content/window_effects.h"
#include "misc/text.h"

namespace quillon {

// Modifier bits of a captured combination: low nibble left keys, high nibble right keys.
enum : uint32_t {
  kModCtrl = 0x11,
  kModShift = 0x22,
  kModAlt = 0x44,
  kModWin = 0x88,
};

struct CapturedKey {
  uint32_t modifiers = 0;  // kMod... bits
  uint8_t key = 0;         // virtual-key code, 0 when only modifiers were captured
  kt::WString text;        // the dialog's name for the combination
};

// The key capture dialog, run modally on the calling thread. True when it ended with OK.
class KeyCaptureDialog {
 public:
  virtual ~KeyCaptureDialog() = default;
  virtual bool Run(KT_BITMAP icon, CapturedKey& captured) = 0;
};

// Exchanges the system's primary and secondary mouse buttons (left-hand mode).
class MouseButtonSwapper {
 public:
  virtual ~MouseButtonSwapper() = default;
  virtual void Swap(bool leftHanded) = 0;
  virtual bool IsSwapped() = 0;
};
// Windows: SwapMouseButton / GetSystemMetrics(SM_SWAPBUTTON) (app/win/). Elsewhere a flag of this
// process, which is all a build without the system's setting can keep.
MouseButtonSwapper& CurrentMouseButtonSwapper();
MouseButtonSwapper* SetMouseButtonSwapper(MouseButtonSwapper* swapper);

// The key-capture function of a combination: type 2 with the press and release key lists.
KT_FUNCTION_DEF CustomKeyFunction(uint32_t modifiers, uint8_t key);

// Everything the handlers work on; owned by the main dialog.
struct ApplyContext {
  ModelItem& models;
  FunctionCatalogue& catalogue;
  ButtonSettings& settings;
  WindowEffects& window;
  KeyCaptureDialog* keyCapture = nullptr;  // none: custom keys cannot be recorded
  // Function button whose picker was opened last: 0-9 mouse buttons, 10 + j HID button j.
  std::atomic<int> editingButton{0};
};

// The picker's choice for the button being edited (runs on the picker's worker thread).
void AssignFunction(ApplyContext& context, _PelixItemListDB row);

// The reset button: the current model's buttons lose their settings and its HID buttons get the
// model's own functions back.
void ResetModel(ApplyContext& context);

// After each enumeration-finished event: reload the settings, match the models, relabel.
void RunSettingsLoad(ApplyContext& context);

// The slow-down check box and hot-key button; each change is saved.
void SetSlowdownSwitch(ApplyContext& context, bool on);
void SetSlowdownHotKey(ApplyContext& context, uint32_t modifierMask);

// The left-hand check box: the system's own setting, not saved in the settings file.
void SetLeftHandMode(bool on);
bool LeftHandMode();

}  // namespace quillon
