// What the low-level hooks and the raw-input window decide, on plain values: the Windows layer only
// translates its structures into these and carries the answer out, so every rule is testable here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kt.h"
#include "misc/text.h"

namespace kt::input {

// --- Mouse hook -----------------------------------------------------------------------------------

enum class MouseMessage : uint8_t {
  Move,
  LeftDown, LeftUp, RightDown, RightUp, MiddleDown, MiddleUp,
  XDown, XUp,  // which extended button is in the high word of the mouse data
  Wheel,
  HWheel,
  Other,
};

struct MouseHookInput {
  MouseMessage message = MouseMessage::Other;
  uint16_t data_high = 0;  // high word of the mouse data: wheel delta or X button bits
  uintptr_t extra = 0;
};

// The library state the mouse hook reads without locks.
struct MouseHookState {
  uint32_t blocked = 0;      // blocked-button mask
  bool motion_mode = false;  // a motion gesture is held
  bool slowdown = false;
  bool wheel_mode = false;   // a wheel mode is held
  bool spotlight = false;    // the spotlight is shown
};

enum class MouseVerdict : uint8_t { Pass, Swallow, Report };

struct MouseHookDecision {
  MouseVerdict verdict = MouseVerdict::Pass;
  uint32_t sub_kind = 0;     // event 11 sub-kind when reported
  int32_t wheel_delta = 0;   // event 11 wheel delta
  int hscroll_steps = 0;     // horizontal steps to queue (-1, 0, +1)
};

// Standard-button bit of a button message (1, 2, 4, 8 first and 16 second extended button), 0 for
// any other message or an extended-button message naming neither button.
uint32_t ButtonBitOf(MouseMessage message, uint16_t data_high);
MouseHookDecision DecideMouseHook(const MouseHookInput& in, const MouseHookState& state);

// Reads the live state (blocked mask, modes, spotlight).
MouseHookState CurrentMouseHookState();

// Where the cursor is: the window under it and that window's top-level ancestor.
using CursorWindows = void (*)(uint32_t* window, uint32_t* root);

// The whole hook for one event of code 0: decides, queues horizontal steps, raises event 11 when
// reporting. Answers 0 to pass the event on, else the value the hook returns (swallowed).
intptr_t HandleMouseHook(const MouseHookInput& in, CursorWindows where);

// --- Keyboard hook --------------------------------------------------------------------------------

struct KeyHookInput {
  uint32_t vk = 0;
  uint32_t scan = 0;
  bool down = false;
  uintptr_t extra = 0;
};

// The modifier state after `vk` went down or up (other keys leave it as it is).
uint32_t UpdateModifiers(uint32_t state, uint32_t vk, bool down);
// Marked events and codes outside 1..254 are left alone; the rest update the modifier state, raise
// event 13 and run the slow-down hot key. The hook passes every key on.
void HandleKeyboardHook(const KeyHookInput& in);
uint32_t ModifierState();
void ResetModifierStateForTesting();

// --- Foreground hook ------------------------------------------------------------------------------

// The process to report for a top-level window owned by `owner` whose child windows belong to
// `child_processes` (in enumeration order): the last one that is not the owner, so a frame process
// reports the application it hosts; the owner when every child is its own.
uint32_t PickReportedProcess(uint32_t owner, std::span<const uint32_t> child_processes);

// --- Raw input ------------------------------------------------------------------------------------

inline constexpr uint32_t kMaxRawRecord = 999;
// A record is read when its queried size is at most 999 bytes and holds its header, and the read
// returned exactly that size.
bool AcceptRawRecordSize(uint32_t queried, uint32_t read, uint32_t header_size);

struct UsagePair {
  uint16_t page;
  uint16_t usage;
  bool operator==(const UsagePair&) const = default;
};
// Mouse first, then the vendor pages: all six with simple-mode bit 1, else only the first.
std::vector<UsagePair> RawInputRegistrations(int simple_mode);

// A HID record carries `count` reports of `size` bytes each; they are handed on only when all of them
// lie inside the `available` bytes that were read (and a report is not empty).
bool HidReportsFit(uint32_t size, uint32_t count, std::size_t available);

// Raw-input device names start "\??\"; the openable form has a backslash as its second character.
WString OpenableDeviceName(WStringView name);

}  // namespace kt::input
