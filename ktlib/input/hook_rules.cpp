/*
 * Turns hook and raw-input inputs into decisions on plain values. HandleMouseHook snapshots the
 * live mode state, lets DecideMouseHook choose pass, swallow or report, queues any horizontal
 * steps and raises the mouse event. HandleKeyboardHook keeps the modifier bits in one shared
 * atomic and raises the key event before the slow-down hot key sees the new state. The remaining
 * functions are standalone checks for the foreground hook and raw input.
 */
#include "input/hook_rules.h"

#include <atomic>

#include "core/library_state.h"
#include "input/inject.h"
#include "input/screen_tools.h"
#include "input/scroll_motion.h"
#include "input/slowdown.h"
#include "input/trigger_table.h"

void kt_queue_hscroll(int steps);

namespace kt::input {

namespace {
// Modifier bits as UpdateModifiers sets them; other threads read them through ModifierState.
std::atomic<uint32_t> g_modifiers{0};
}  // namespace

uint32_t ButtonBitOf(MouseMessage message, uint16_t data_high) {
  switch (message) {
    case MouseMessage::LeftDown:
    case MouseMessage::LeftUp: return 1;
    case MouseMessage::RightDown:
    case MouseMessage::RightUp: return 2;
    case MouseMessage::MiddleDown:
    case MouseMessage::MiddleUp: return 4;
    case MouseMessage::XDown:
    case MouseMessage::XUp:
      // When both extended bits are set, the first button wins and the bit is 8.
      if (data_high & kXButton1) return 8;
      if (data_high & kXButton2) return 16;
      return 0;
    default: return 0;
  }
}

namespace {

bool IsDown(MouseMessage m) {
  return m == MouseMessage::LeftDown || m == MouseMessage::RightDown || m == MouseMessage::MiddleDown ||
         m == MouseMessage::XDown;
}

// 1 left, 3 right, 5 middle, 7 back, 9 forward for a press; one more for the release.
uint32_t SubKindOf(uint32_t bit, bool down) {
  uint32_t base = 0;
  switch (bit) {
    case 1: base = KT_MOUSE_LEFT_DOWN; break;
    case 2: base = KT_MOUSE_RIGHT_DOWN; break;
    case 4: base = KT_MOUSE_MIDDLE_DOWN; break;
    case 8: base = KT_MOUSE_BACK_DOWN; break;
    // Any other bit, in practice 16, maps to the forward button.
    default: base = KT_MOUSE_FORWARD_DOWN; break;
  }
  return down ? base : base + 1;
}

}  // namespace

MouseHookDecision DecideMouseHook(const MouseHookInput& in, const MouseHookState& state) {
  MouseHookDecision d;
  // Events the library injected itself pass untouched, so its own clicks never retrigger bindings.
  if (in.extra == kInjectionMarker) return d;
  switch (in.message) {
    case MouseMessage::Move:
      // Moves are never reported, only swallowed while a motion gesture or slow-down owns the
      // cursor.
      if (state.motion_mode || state.slowdown) d.verdict = MouseVerdict::Swallow;
      return d;
    case MouseMessage::Wheel:
      if (state.spotlight || state.wheel_mode) {
        d.verdict = MouseVerdict::Swallow;
        return d;
      }
      d.verdict = MouseVerdict::Report;
      d.sub_kind = KT_MOUSE_WHEEL;
      // The high word is read as signed: 0xFF88 gives -120, a turn toward the user.
      d.wheel_delta = static_cast<int16_t>(in.data_high);
      return d;
    // Horizontal wheel events are always swallowed and re-sent through the step queue as one step
    // of the delta's sign, whatever its size: 240 gives +1.
    case MouseMessage::HWheel: {
      d.verdict = MouseVerdict::Swallow;
      const auto delta = static_cast<int16_t>(in.data_high);
      d.hscroll_steps = delta < 0 ? -1 : (delta > 0 ? 1 : 0);
      return d;
    }
    case MouseMessage::Other: return d;
    default: break;
  }
  const uint32_t bit = ButtonBitOf(in.message, in.data_high);
  if (bit == 0) return d;
  // A blocked button is swallowed without a report, on its press and its release alike.
  if (bit & state.blocked) {
    d.verdict = MouseVerdict::Swallow;
    return d;
  }
  d.verdict = MouseVerdict::Report;
  d.sub_kind = SubKindOf(bit, IsDown(in.message));
  return d;
}

MouseHookState CurrentMouseHookState() {
  MouseHookState s;
  s.blocked = BlockedButtonMask();
  s.motion_mode = MotionModeActive();
  s.slowdown = SlowdownActive();
  s.wheel_mode = WheelModeActive();
  s.spotlight = CurrentScreenTools().IsSpotLightOn();
  return s;
}

intptr_t HandleMouseHook(const MouseHookInput& in, CursorWindows where) {
  const MouseHookDecision d = DecideMouseHook(in, CurrentMouseHookState());
  // Queued before the verdict is acted on, so a swallowed horizontal event still scrolls.
  if (d.hscroll_steps != 0) kt_queue_hscroll(d.hscroll_steps);
  if (d.verdict == MouseVerdict::Pass) return 0;
  if (d.verdict == MouseVerdict::Swallow) return 1;
  KT_MOUSE_HOOK_EVENT_DEF block{};
  block.subKind = d.sub_kind;
  block.wheelDelta = d.wheel_delta;
  // Without a locator callback the window fields stay zero.
  if (where) where(&block.window, &block.rootWindow);
  lib::RaiseEvent(KT_EVENT_MOUSE_HOOK, &block);
  // The application's handler sets the result; 0 passes the click on, anything else swallows it.
  return block.result;
}

uint32_t UpdateModifiers(uint32_t state, uint32_t vk, bool down) {
  uint32_t bit = 0;
  switch (vk) {
    case 0xA2: bit = KT_MOD_LCTRL; break;   // VK_LCONTROL
    case 0xA0: bit = KT_MOD_LSHIFT; break;  // VK_LSHIFT
    case 0xA4: bit = KT_MOD_LALT; break;    // VK_LMENU
    case 0x5B: bit = KT_MOD_LWIN; break;    // VK_LWIN
    case 0xA3: bit = KT_MOD_RCTRL; break;   // VK_RCONTROL
    case 0xA1: bit = KT_MOD_RSHIFT; break;  // VK_RSHIFT
    case 0xA5: bit = KT_MOD_RALT; break;    // VK_RMENU
    case 0x5C: bit = KT_MOD_RWIN; break;    // VK_RWIN
    default: return state;
  }
  // Example: left shift down sets KT_MOD_LSHIFT; its release clears only that bit, so a held right
  // shift stays set.
  return down ? (state | bit) : (state & ~bit);
}

void HandleKeyboardHook(const KeyHookInput& in) {
  if (in.extra == kInjectionMarker) return;
  // Codes 0 and 255 are dropped before they touch the modifier state.
  if (in.vk < 1 || in.vk > 254) return;
  // Only the hook thread writes the state; others just read it.
  const uint32_t state = UpdateModifiers(g_modifiers.load(std::memory_order_relaxed), in.vk, in.down);
  g_modifiers.store(state, std::memory_order_relaxed);
  KT_KEY_HOOK_EVENT_DEF block{};
  // Only the low eight bits reach the event block.
  block.modifiers = state & 0xFF;
  block.vk = in.vk;
  block.scanCode = in.scan;
  block.down = in.down ? 1u : 0u;
  lib::RaiseEvent(KT_EVENT_KEY_HOOK, &block);
  // Runs after the event, with a state that already includes this key.
  EvaluateSlowdownHotKey(state);
}

uint32_t ModifierState() { return g_modifiers.load(std::memory_order_relaxed); }
void ResetModifierStateForTesting() { g_modifiers.store(0); }

uint32_t PickReportedProcess(uint32_t owner, std::span<const uint32_t> child_processes) {
  // Example: owner 5 with children 5, 7, 9, 5 gives 9; an empty list gives 5.
  uint32_t picked = owner;
  for (uint32_t pid : child_processes)
    if (pid != owner) picked = pid;
  return picked;
}

bool AcceptRawRecordSize(uint32_t queried, uint32_t read, uint32_t header_size) {
  // A short read is refused like an oversized one: queried 500, read 480 fails.
  return queried <= kMaxRawRecord && queried >= header_size && read == queried;
}

std::vector<UsagePair> RawInputRegistrations(int simple_mode) {
  static constexpr UsagePair kAll[] = {{0x01, 2},  {0xFF18, 1}, {0xFF29, 1}, {0xFF31, 1},
                                       {0xFF23, 1}, {0xFF9A, 1}, {0xFF28, 1}};
  // Without the all-vendor-pages bit only the first two pairs are registered.
  const std::size_t n = (simple_mode & lib::kSimpleModeAllVendorPages) ? std::size(kAll) : 2;
  return std::vector<UsagePair>(kAll, kAll + n);
}

bool HidReportsFit(uint32_t size, uint32_t count, std::size_t available) {
  // Multiplied in 64 bits so a large count cannot wrap past the check; a zero size is refused even
  // with a zero count.
  return size != 0 && static_cast<uint64_t>(size) * count <= available;
}

WString OpenableDeviceName(WStringView name) {
  WString out(name);
  if (out.size() >= 2) out[1] = KT_TEXT('\\');
  return out;
}

}  // namespace kt::input
