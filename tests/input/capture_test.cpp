// Input capture: the hooks' rules, raw mouse processing and the library's start and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/library_state.h"
#include "device/registry.h"
#include "device/sim/sim_backend.h"
#include "device/sim/sim_firmware.h"
#include "input/hook_rules.h"
#include "input/hscroll.h"
#include "input/input_doubles.h"
#include "input/lifecycle.h"
#include "input/modes.h"
#include "input/raw_mouse.h"
#include "input/trigger_table.h"
#include "kt.h"

namespace kt::test {
namespace {

using input::MouseMessage;
using input::MouseVerdict;

// --- What the application's callback saw ---------------------------------------------------------

struct Seen {
  // One recorded callback event: kind is always set, and only the member that matches the kind is
  // filled. A mouse-hook block and a key-hook block are copied whole, and value holds the data
  // pointer itself for kinds with no block. Other members stay zero-initialised.
  int kind = 0;
  KT_MOUSE_HOOK_EVENT_DEF mouse{};
  KT_KEY_HOOK_EVENT_DEF key{};
  uintptr_t value = 0;
};

// Guards g_seen. Callback appends under it and SeenOf copies under it, so a test never reads the
// vector while an event is being added.
std::mutex g_seen_lock;
std::vector<Seen> g_seen;
int32_t g_mouse_result = 0;  // what the application answers to event 11
int32_t g_default_result = 0;  // and to event 12

// Records every event the library raises and, for the two kinds that take an answer, writes the
// test's chosen answer into the block. The mouse block is copied before result is overwritten, so
// the recorded copy keeps the result the library passed in.
void Callback(KT_CALLBACK_EVENT ev) {
  Seen s;
  s.kind = ev.kind;
  if (ev.kind == KT_EVENT_MOUSE_HOOK) {
    auto* block = static_cast<KT_MOUSE_HOOK_EVENT_DEF*>(ev.data);
    s.mouse = *block;
    block->result = g_mouse_result;
  } else if (ev.kind == KT_EVENT_KEY_HOOK) {
    s.key = *static_cast<KT_KEY_HOOK_EVENT_DEF*>(ev.data);
  } else if (ev.kind == KT_EVENT_TRIGGER_DEFAULT) {
    // Only the answer is written here; the recorded Seen keeps just the kind, which is all the
    // default-binding test counts.
    static_cast<KT_TRIGGER_EVENT_DEF*>(ev.data)->result = g_default_result;
  } else {
    // Kinds without a block carry their payload in the pointer value itself. For
    // KT_EVENT_ACTIVE_DEVICE this is the device uid that the active-notify test compares.
    s.value = reinterpret_cast<uintptr_t>(ev.data);
  }
  std::lock_guard lock(g_seen_lock);
  g_seen.push_back(s);
}

// Returns a copy of the events of one kind in arrival order, so tests can index it by position
// without holding the lock.
std::vector<Seen> SeenOf(int kind) {
  std::lock_guard lock(g_seen_lock);
  std::vector<Seen> out;
  for (const Seen& s : g_seen)
    if (s.kind == kind) out.push_back(s);
  return out;
}

// Puts every piece of global state these tests touch back to its starting point: library state,
// device registry, trigger table, modifier and lifecycle state, every mode flag, and the
// horizontal-scroll queue. It runs both before and after each fixture test, so a binding or mode
// left set by one test cannot change the next.
void ResetAll() {
  lib::ResetLibraryStateForTesting();
  device::ResetRegistryForTesting();
  // A settle time of 0 lets RegisterDevice in RawMouseTest complete without a delay.
  device::SetRegistrationSettleMs(0);
  input::ResetTriggerTableForTesting();
  input::ResetModifierStateForTesting();
  input::ResetLifecycleForTesting();
  input::g_modes.wheel_mode.store(0);
  input::g_modes.wheel_used.store(0);
  input::g_modes.motion_mode.store(0);
  input::g_modes.slowdown_active.store(0);
  // Called only to drain the queued horizontal steps; the returned count is discarded.
  input::TakeHScrollSteps();
  // Restores the slow-down hot key to modifier 0 with divisor 8, undoing KT_SetSlowdoenModifier
  // calls such as the keyboard test's (1, 5).
  KT_SetSlowdoenModifier(0, 8);
  std::lock_guard lock(g_seen_lock);
  g_seen.clear();
  g_mouse_result = 0;
  g_default_result = 0;
}

// Fixture for tests that go through the library: SetUp resets the state first and then installs
// Callback, so every event of the test lands in g_seen.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    lib::SetEventCallback(&Callback);
  }
  void TearDown() override { ResetAll(); }
};

// Builds one trigger binding for a button on a device given by model and USB ids. The press and
// release lists are copied from index 0 into zeroed arrays, so the bytes after a list stay 0. Each
// list must fit its array. Throughout these tests the first byte is 1 in press lists and 0 in
// release lists.
KT_TRIGGER_DEF Binding(uint32_t mouse_button, int16_t model, uint32_t usb_vid, uint32_t usb_pid, uint8_t type,
                       std::initializer_list<uint8_t> press, std::initializer_list<uint8_t> release) {
  KT_TRIGGER_DEF t{};
  t.mouse_button = mouse_button;
  t.model_id = model;
  t.usb_vid = usb_vid;
  t.usb_pid = usb_pid;
  t.type = type;
  std::copy(press.begin(), press.end(), t.press);
  std::copy(release.begin(), release.end(), t.release);
  return t;
}

// Turns an injected event into text so that vector comparisons print readable diffs. Keyboard
// events show the vk and direction, and any other event shows its mouse flags and data as numbers;
// a move's dx and dy are not shown.
std::string Describe(const input::InputEvent& e) {
  if (e.kind == input::InputEvent::Kind::Keyboard)
    return "key " + std::to_string(e.vk) + ((e.flags & input::kKeyUp) ? " up" : " down");
  return "mouse flags " + std::to_string(e.flags) + " data " + std::to_string(e.mouse_data);
}
std::vector<std::string> Describe(const std::vector<input::InputEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(Describe(e));
  return out;
}

// --- Mouse hook rules ----------------------------------------------------------------------------

struct MouseCase {
  // One row of the decision table: the message, its high data word (the X-button index for X
  // messages, the wheel delta for wheels), the extra value, and the hook state. It is followed by
  // the expected verdict, reported sub-kind, signed wheel delta and queued horizontal steps.
  const char* name;
  MouseMessage message;
  uint16_t data_high;
  uintptr_t extra;
  input::MouseHookState state;
  MouseVerdict verdict;
  uint32_t sub_kind;
  int32_t wheel;
  int hsteps;
};

// DecideMouseHook is a pure function of one message and a plain state snapshot, so every rule is
// checked here without the library or its globals.
TEST(MouseHookRules, DecidesEveryMessageFromPlainState) {
  // MouseHookState is the blocked-button mask followed by four flags: motion mode, slow-down,
  // wheel mode and spotlight. Mask 8 blocks the back button and 3 blocks left and right, matching
  // the button bits 1, 2, 4, 8 and 16 used elsewhere.
  const input::MouseHookState none{};
  const input::MouseHookState back_blocked{8, false, false, false, false};
  const input::MouseHookState left_right_blocked{3, false, false, false, false};
  const input::MouseHookState motion{0, true, false, false, false};
  const input::MouseHookState slow{0, false, true, false, false};
  const input::MouseHookState wheel_mode{0, false, false, true, false};
  const input::MouseHookState spotlight{0, false, false, false, true};
  // -120 becomes 0xFF88 as a 16-bit word; the wheel rows show that the decider reads the word back
  // as signed -120.
  const uint16_t minus120 = static_cast<uint16_t>(-120);
  // The table's rules: the injection marker in extra passes any message. Blocked buttons are
  // swallowed on both edges, and unblocked ones are reported. Each horizontal wheel is swallowed
  // and becomes one step of its sign, whatever its size: 240 gives +1, not +2, and 0 gives none.
  // Wheel and motion are swallowed only while a matching mode is on.
  const MouseCase cases[] = {
      {"marked back button passes though blocked", MouseMessage::XDown, 1, input::kInjectionMarker, back_blocked,
       MouseVerdict::Pass, 0, 0, 0},
      {"marked horizontal wheel passes", MouseMessage::HWheel, 120, input::kInjectionMarker, none, MouseVerdict::Pass, 0,
       0, 0},
      {"blocked back button down swallowed", MouseMessage::XDown, 1, 0, back_blocked, MouseVerdict::Swallow, 0, 0, 0},
      {"blocked back button up swallowed", MouseMessage::XUp, 1, 0, back_blocked, MouseVerdict::Swallow, 0, 0, 0},
      {"forward reported while back is blocked", MouseMessage::XDown, 2, 0, back_blocked, MouseVerdict::Report,
       KT_MOUSE_FORWARD_DOWN, 0, 0},
      {"forward up", MouseMessage::XUp, 2, 0, none, MouseVerdict::Report, KT_MOUSE_FORWARD_UP, 0, 0},
      {"back up", MouseMessage::XUp, 1, 0, none, MouseVerdict::Report, KT_MOUSE_BACK_UP, 0, 0},
      {"X message naming neither button passes", MouseMessage::XDown, 0, 0, back_blocked, MouseVerdict::Pass, 0, 0, 0},
      {"left down reported", MouseMessage::LeftDown, 0, 0, none, MouseVerdict::Report, KT_MOUSE_LEFT_DOWN, 0, 0},
      {"left blocked", MouseMessage::LeftUp, 0, 0, left_right_blocked, MouseVerdict::Swallow, 0, 0, 0},
      {"right blocked", MouseMessage::RightDown, 0, 0, left_right_blocked, MouseVerdict::Swallow, 0, 0, 0},
      {"right up reported", MouseMessage::RightUp, 0, 0, none, MouseVerdict::Report, KT_MOUSE_RIGHT_UP, 0, 0},
      {"middle down reported", MouseMessage::MiddleDown, 0, 0, left_right_blocked, MouseVerdict::Report,
       KT_MOUSE_MIDDLE_DOWN, 0, 0},
      {"middle up reported", MouseMessage::MiddleUp, 0, 0, none, MouseVerdict::Report, KT_MOUSE_MIDDLE_UP, 0, 0},
      {"wheel reported with signed delta", MouseMessage::Wheel, minus120, 0, none, MouseVerdict::Report,
       KT_MOUSE_WHEEL, -120, 0},
      {"wheel swallowed in a wheel mode", MouseMessage::Wheel, 120, 0, wheel_mode, MouseVerdict::Swallow, 0, 0, 0},
      {"wheel swallowed under the spotlight", MouseMessage::Wheel, 120, 0, spotlight, MouseVerdict::Swallow, 0, 0, 0},
      {"horizontal wheel right: one step", MouseMessage::HWheel, 240, 0, none, MouseVerdict::Swallow, 0, 0, 1},
      {"horizontal wheel left: one step", MouseMessage::HWheel, minus120, 0, none, MouseVerdict::Swallow, 0, 0, -1},
      {"horizontal wheel of 0: swallowed, no step", MouseMessage::HWheel, 0, 0, none, MouseVerdict::Swallow, 0, 0, 0},
      {"motion passes unreported", MouseMessage::Move, 0, 0, back_blocked, MouseVerdict::Pass, 0, 0, 0},
      {"motion swallowed in motion mode", MouseMessage::Move, 0, 0, motion, MouseVerdict::Swallow, 0, 0, 0},
      {"motion swallowed while slowed down", MouseMessage::Move, 0, 0, slow, MouseVerdict::Swallow, 0, 0, 0},
      {"marked motion passes while slowed down", MouseMessage::Move, 0, input::kInjectionMarker, slow,
       MouseVerdict::Pass, 0, 0, 0},
      {"other messages pass", MouseMessage::Other, 0, 0, spotlight, MouseVerdict::Pass, 0, 0, 0},
  };
  for (const MouseCase& c : cases) {
    // Names the failing row in any failure message, since every row runs in the same loop.
    SCOPED_TRACE(c.name);
    input::MouseHookInput in;
    in.message = c.message;
    in.data_high = c.data_high;
    in.extra = c.extra;
    // Only message, data_high and extra are set; every other input field keeps its default.
    const input::MouseHookDecision d = input::DecideMouseHook(in, c.state);
    EXPECT_EQ(d.verdict, c.verdict);
    EXPECT_EQ(d.sub_kind, c.sub_kind);
    EXPECT_EQ(d.wheel_delta, c.wheel);
    EXPECT_EQ(d.hscroll_steps, c.hsteps);
  }
}

// Cursor lookup handed to HandleMouseHook. The fixed handles let the test check that the reported
// block carries the window and root window it returns.
void CursorAt(uint32_t* window, uint32_t* root) {
  *window = 0x1234;
  *root = 0x99;
}

// HandleMouseHook returns nonzero for a swallowed message and raises no event for it. For a
// reported message it raises KT_EVENT_MOUSE_HOOK and returns whatever result the application wrote
// into the block.
TEST_F(CaptureTest, MouseHookSwallowsBoundButtonsAndHandsTheApplicationsAnswerBack) {
  // Binding mouse button 8 blocks the back button in the hook. The test's back message names no
  // device, so the hook decides from the bound button alone.
  KT_SetTriggerEvent(Binding(8, 0, 0x845E, 1, KT_FUNC_KEYS, {1, 65}, {0, 65}));
  // Aggregate order is message, data high word, extra.
  input::MouseHookInput back{MouseMessage::XDown, 1, 0};
  EXPECT_NE(input::HandleMouseHook(back, &CursorAt), 0);
  EXPECT_TRUE(SeenOf(KT_EVENT_MOUSE_HOOK).empty()) << "a swallowed button is not reported";

  input::MouseHookInput forward{MouseMessage::XDown, 2, 0};
  EXPECT_EQ(input::HandleMouseHook(forward, &CursorAt), 0) << "the application left result 0";
  // Set only after the forward press, so the forward call still sees the application answer 0 and
  // only the wheel returns 7.
  g_mouse_result = 7;
  input::MouseHookInput wheel{MouseMessage::Wheel, 120, 0};
  EXPECT_EQ(input::HandleMouseHook(wheel, &CursorAt), 7) << "the hook returns the application's result";

  const std::vector<Seen> seen = SeenOf(KT_EVENT_MOUSE_HOOK);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].mouse.subKind, static_cast<uint32_t>(KT_MOUSE_FORWARD_DOWN));
  EXPECT_EQ(seen[0].mouse.window, 0x1234u);
  EXPECT_EQ(seen[0].mouse.rootWindow, 0x99u);
  EXPECT_EQ(seen[1].mouse.subKind, static_cast<uint32_t>(KT_MOUSE_WHEEL));
  EXPECT_EQ(seen[1].mouse.wheelDelta, 120);

  // After the bindings are cleared the hook lets the same button through to the application.
  KT_ClearAllTriggerEvent();
  g_mouse_result = 0;
  // With no bindings left, the same back press is reported as KT_MOUSE_BACK_DOWN and returns the
  // application's answer, 0.
  EXPECT_EQ(input::HandleMouseHook(back, &CursorAt), 0);
  EXPECT_EQ(SeenOf(KT_EVENT_MOUSE_HOOK).back().mouse.subKind, static_cast<uint32_t>(KT_MOUSE_BACK_DOWN));
}

// Unlike the pure table, HandleMouseHook reads the modes live at each call: the spotlight state
// from the screen-tools recorder and the wheel, motion and slow-down flags from g_modes.
TEST_F(CaptureTest, MouseHookReadsTheLiveModesAndQueuesHorizontalSteps) {
  RecordingScreenTools tools;
  input::MouseHookInput wheel{MouseMessage::Wheel, 120, 0};
  tools.spotlight_on = true;
  EXPECT_NE(input::HandleMouseHook(wheel, &CursorAt), 0);
  tools.spotlight_on = false;
  // Any nonzero wheel mode swallows the wheel; 2 is used here only to show that mode 1 is not
  // special.
  input::g_modes.wheel_mode.store(2);
  EXPECT_NE(input::HandleMouseHook(wheel, &CursorAt), 0);
  input::g_modes.wheel_mode.store(0);
  EXPECT_EQ(input::HandleMouseHook(wheel, &CursorAt), 0);

  input::MouseHookInput move{MouseMessage::Move, 0, 0};
  EXPECT_EQ(input::HandleMouseHook(move, &CursorAt), 0);
  input::g_modes.motion_mode.store(1);
  EXPECT_NE(input::HandleMouseHook(move, &CursorAt), 0);
  input::g_modes.motion_mode.store(0);
  input::g_modes.slowdown_active.store(1);
  EXPECT_NE(input::HandleMouseHook(move, &CursorAt), 0);

  const uint16_t left = static_cast<uint16_t>(-120);
  // Each horizontal message adds one step of its sign to a queue that keeps growing until
  // TakeHScrollSteps drains it. 120 gives +1, 360 also gives only +1, and -120 gives -1, so the
  // total is 1.
  for (uint16_t delta : {uint16_t{120}, uint16_t{360}, left}) {
    input::MouseHookInput h{MouseMessage::HWheel, delta, 0};
    EXPECT_NE(input::HandleMouseHook(h, &CursorAt), 0);
  }
  EXPECT_EQ(input::TakeHScrollSteps(), 1) << "+1 +1 -1";
  // The spotlight and wheel-mode wheels, both moves and every horizontal wheel were swallowed or
  // passed without a report; only the third plain wheel raised an event.
  EXPECT_EQ(SeenOf(KT_EVENT_MOUSE_HOOK).size(), 1u) << "only the wheel outside every mode is reported";
}

// --- Keyboard hook -------------------------------------------------------------------------------

TEST(KeyboardHookRules, ModifierBitsFollowTheSidedKeysOnly) {
  struct Case {
    uint32_t state;
    uint32_t vk;
    bool down;
    uint32_t expected;
  };
  // Bit layout: left Ctrl, Shift, Alt and Win (0xA2, 0xA0, 0xA4, 0x5B) are bits 1, 2, 4 and 8, and
  // the right-hand ones (0xA3, 0xA1, 0xA5, 0x5C) are 16, 32, 64 and 128. A key-up clears its bit,
  // so 0xFF less left Ctrl is 0xFE, and clearing a bit that is not set leaves the state at 0. Any
  // other vk returns the state unchanged.
  const Case cases[] = {
      {0, 0xA2, true, 1},      {0, 0xA0, true, 2},       {0, 0xA4, true, 4},     {0, 0x5B, true, 8},
      {0, 0xA3, true, 16},     {0, 0xA1, true, 32},      {0, 0xA5, true, 64},    {0, 0x5C, true, 128},
      {0xFF, 0xA2, false, 0xFE}, {0xFF, 0x5C, false, 0x7F}, {0x11, 0xA3, false, 0x01},
      {0x05, 0x41, true, 0x05},  // a letter leaves the state
      {0x05, 0x11, true, 0x05},  // the unsided VK_CONTROL is not one of them
      {0x00, 0xA2, false, 0x00},
  };
  for (const Case& c : cases)
    EXPECT_EQ(input::UpdateModifiers(c.state, c.vk, c.down), c.expected)
        << "state " << c.state << " vk " << c.vk << " down " << c.down;
}

// HandleKeyboardHook keeps the modifier state, raises KT_EVENT_KEY_HOOK for each unmarked key in
// range, and switches slow-down on only while the held modifiers equal the hot key exactly.
TEST_F(CaptureTest, KeyboardHookReportsEveryUnmarkedKeyAndDrivesTheSlowDownHotKey) {
  // Right Ctrl (state bit 16) then activates it, so value 1 is matched by Ctrl of either side.
  KT_SetSlowdoenModifier(1, 5);  // Ctrl
  // Aggregate order is vk, scan code, down, extra.
  input::HandleKeyboardHook({0xA3, 0x1D, true, 0});  // right Ctrl down
  EXPECT_EQ(input::g_modes.slowdown_active.load(), 1);
  EXPECT_EQ(input::g_modes.slowdown_divisor.load(), 5);
  input::HandleKeyboardHook({0xA0, 0x2A, true, 0});  // Shift too: Ctrl+Shift is not the hot key
  EXPECT_EQ(input::g_modes.slowdown_active.load(), 0);
  // A marked key neither changes the state nor is reported, so Shift still counts as held below.
  input::HandleKeyboardHook({0xA0, 0x2A, false, input::kInjectionMarker});  // marked: ignored
  EXPECT_EQ(input::ModifierState(), 16u | 2u);
  input::HandleKeyboardHook({0xA0, 0x2A, false, 0});
  EXPECT_EQ(input::g_modes.slowdown_active.load(), 1) << "Ctrl alone again";
  // Neither this vk 255 press nor the vk 0 press that follows is reported, which is why exactly
  // three events are seen.
  input::HandleKeyboardHook({255, 0, true, 0});  // out of range: ignored
  input::HandleKeyboardHook({0, 0, true, 0});

  const std::vector<Seen> seen = SeenOf(KT_EVENT_KEY_HOOK);
  ASSERT_EQ(seen.size(), 3u);
  // Each report carries the state after its own key is applied: right Ctrl down gives 16, Shift
  // down gives 16 + 2 = 18, and the unmarked Shift up gives 16 again.
  EXPECT_EQ(seen[0].key.modifiers, 16u);
  EXPECT_EQ(seen[0].key.vk, 0xA3u);
  EXPECT_EQ(seen[0].key.scanCode, 0x1Du);
  EXPECT_EQ(seen[0].key.down, 1u);
  EXPECT_EQ(seen[1].key.modifiers, 18u);
  EXPECT_EQ(seen[2].key.modifiers, 16u);
  EXPECT_EQ(seen[2].key.down, 0u);
}

// --- Foreground and raw-input helpers ------------------------------------------------------------

TEST(ForegroundRules, AHostedApplicationIsReportedInsteadOfItsFrame) {
  // PickReportedProcess receives the frame's owning process and the processes of its child
  // windows. It returns the last child whose process differs from the owner, or the owner when
  // every child shares it: {22, 33, 10} gives 33.
  struct Case {
    uint32_t owner;
    std::vector<uint32_t> children;
    uint32_t expected;
  };
  const Case cases[] = {
      {10, {}, 10},
      {10, {10, 10}, 10},
      {10, {10, 22, 10}, 22},
      {10, {22, 33, 10}, 33},  // the last foreign child wins
  };
  for (const Case& c : cases) EXPECT_EQ(input::PickReportedProcess(c.owner, c.children), c.expected);
}

TEST(RawInputRules, RecordSizesRegistrationsAndNames) {
  // AcceptRawRecordSize takes the size the query reported, the size actually read and a header
  // size of 16. Judging by the rows, a record is accepted only when both sizes match, are at least
  // the header, and are below 1000: 999 passes and 1000 fails.
  struct SizeCase {
    uint32_t queried;
    uint32_t read;
    bool accepted;
  };
  const SizeCase sizes[] = {{40, 40, true}, {999, 999, true}, {1000, 1000, false}, {40, 39, false},
                            {10, 10, false},  // shorter than its header
                            {0, 0, false}};
  for (const SizeCase& c : sizes)
    EXPECT_EQ(input::AcceptRawRecordSize(c.queried, c.read, 16), c.accepted) << c.queried << "/" << c.read;

  using U = input::UsagePair;
  // Raw-input registrations as usage page and usage pairs. The first pair, page 1 usage 2, is the
  // HID generic-desktop mouse. Arguments 1 and 4 register only the mouse and one vendor page,
  // while 2 and 3 register all seven pairs in this order.
  const std::vector<U> two = {{0x01, 2}, {0xFF18, 1}};
  const std::vector<U> all = {{0x01, 2}, {0xFF18, 1}, {0xFF29, 1}, {0xFF31, 1}, {0xFF23, 1}, {0xFF9A, 1}, {0xFF28, 1}};
  EXPECT_EQ(input::RawInputRegistrations(1), two);
  EXPECT_EQ(input::RawInputRegistrations(3), all);
  EXPECT_EQ(input::RawInputRegistrations(2), all);
  EXPECT_EQ(input::RawInputRegistrations(4), two);

  struct HidCase {
    uint32_t size;
    uint32_t count;
    std::size_t available;
    bool fits;
  };
  // HidReportsFit accepts count reports of size bytes only when size is nonzero and size times
  // count is at most the bytes available. A count of 0 fits even in 0 bytes. In 32 bits, 0x10000
  // times 0x10000 would wrap to 0 and look as if it fit, so it must be rejected.
  const HidCase hid[] = {{8, 1, 8, true},    {8, 2, 16, true},  {8, 2, 15, false}, {0, 1, 8, false},
                         {8, 0, 0, true},    {65, 1, 64, false},
                         {0x10000, 0x10000, 999, false}};  // the product must not wrap round
  for (const HidCase& c : hid)
    EXPECT_EQ(input::HidReportsFit(c.size, c.count, c.available), c.fits) << c.size << "x" << c.count;

  // A raw-input name beginning with the NT prefix has it rewritten to the Win32 form with "\\" in
  // front. A name without the prefix comes back unchanged.
  EXPECT_EQ(input::OpenableDeviceName(KT_TEXT("\\??\\HID#VID_845E&PID_0001")), KT_TEXT("\\\\?\\HID#VID_845E&PID_0001"));
  EXPECT_EQ(input::OpenableDeviceName(KT_TEXT("x")), KT_TEXT("x"));
}

// --- Raw mouse -----------------------------------------------------------------------------------

TEST(RawButtons, TransitionsInTheirFixedOrder) {
  using namespace input;
  // TranslateRawButtons maps raw button flags to button bits: left 1, right 2, middle 4, fourth 8
  // and fifth 16. Left and right are exchanged when the buttons are swapped. It returns the bits
  // that went down, every bit that changed, and the bit and direction of the last change.
  struct Case {
    uint16_t flags;
    bool swapped;
    RawButtonTransitions expected;
  };
  const Case cases[] = {
      {kRawLeftDown, false, {1, 1, 1, true}},
      {kRawLeftDown, true, {2, 2, 2, true}},
      {kRawRightUp, true, {0, 1, 1, false}},
      {kRawMiddleDown, false, {4, 4, 4, true}},
      {kRawButton4Down, false, {8, 8, 8, true}},
      {kRawButton5Up, false, {0, 16, 16, false}},
      // several transitions: the last in the order left, right, middle, fifth, fourth
      {kRawLeftDown | kRawRightUp, false, {1, 3, 2, false}},
      {kRawButton4Up | kRawButton5Down, false, {16, 24, 8, false}},
      {kRawMiddleUp | kRawLeftDown, false, {1, 5, 4, false}},
      {kRawWheel, false, {0, 0, 0, false}},
  };
  for (const Case& c : cases) {
    const RawButtonTransitions t = TranslateRawButtons(c.flags, c.swapped);
    EXPECT_EQ(t.down, c.expected.down) << c.flags;
    EXPECT_EQ(t.changed, c.expected.changed) << c.flags;
    EXPECT_EQ(t.last_bit, c.expected.last_bit) << c.flags;
    EXPECT_EQ(t.last_down, c.expected.last_down) << c.flags;
  }
}

// kBoundMouse is the path RawMouseTest registers; kOtherMouse is never registered, so it can only
// be identified by opening it.
const KT_WCHAR kBoundMouse[] = KT_TEXT("\\\\?\\hid#vid_1234&pid_0007&mi_00#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
const KT_WCHAR kOtherMouse[] = KT_TEXT("\\\\?\\hid#vid_2222&pid_0002&mi_00#7&2b2b2b2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");

// A registered mouse of model 5 (USB 0x1234:0x0007), a left-button binding for it, and the recorders.
class RawMouseTest : public CaptureTest {
 protected:
  // Registers a type-2 device of model 5 with USB ids 0x1234:0x0007 under kBoundMouse, then binds
  // its left button (bit 1) to a key function. memcpy copies the terminator too, since sizeof
  // includes it.
  void SetUp() override {
    CaptureTest::SetUp();
    KT_ITEM_DEF r{};
    r.type = 2;
    r.modelId = 5;
    r.vendorId = 0x1234;
    r.productId = 0x0007;
    std::memcpy(r.path, kBoundMouse, sizeof kBoundMouse);
    uid_ = device::RegisterDevice(r);
    ASSERT_NE(uid_, 0u);
    // Ctrl+C on press, C then Ctrl up on release.
    KT_SetTriggerEvent(Binding(1, 5, 0x1234, 0x0007, KT_FUNC_KEYS, {1, 162, 67}, {0, 67, 162}));
  }
  // A pointer record with only the button flags set; its motion, wheel data and extra keep their
  // defaults.
  static input::RawPointerRecord Buttons(uint16_t flags) {
    input::RawPointerRecord r;
    r.button_flags = flags;
    return r;
  }
  unsigned int uid_ = 0;
  // Records every event that ProcessRawMouse injects, either a bound function's keys or a put-back
  // button.
  RecordingInjector injector_;
};

// Left down runs the press bytes (Ctrl down, then C down), and left up runs the release bytes (C
// up, then Ctrl up). Neither raw edge is re-injected as a mouse button.
TEST_F(RawMouseTest, BoundButtonOfTheRegisteredMouseRunsItsFunctionAndIsNotPutBack) {
  input::ProcessRawMouse(Buttons(input::kRawLeftDown), kBoundMouse);
  input::ProcessRawMouse(Buttons(input::kRawLeftUp), kBoundMouse);
  const std::vector<std::string> expected = {"key 162 down", "key 67 down", "key 67 up", "key 162 up"};
  EXPECT_EQ(Describe(injector_.events()), expected);
}

TEST_F(RawMouseTest, TheSameButtonOfAnotherMouseIsPutBack) {
  sim::SimBackend backend;  // the other mouse cannot be opened: identity 0
  // HID opens go to the empty simulated backend for this scope. kOtherMouse therefore gets no ids,
  // matches no binding, and its left down and up are put back as mouse flags 2 and 4.
  sim::ScopedHidBackend scoped(backend);
  input::ProcessRawMouse(Buttons(input::kRawLeftDown), kOtherMouse);
  input::ProcessRawMouse(Buttons(input::kRawLeftUp), kOtherMouse);
  const std::vector<std::string> expected = {"mouse flags 2 data 0", "mouse flags 4 data 0"};
  EXPECT_EQ(Describe(injector_.events()), expected);
}

TEST_F(RawMouseTest, OnlyTheLastOfSeveralUnclaimedTransitionsIsPutBack) {
  // Blocks the right button as well, for a device that is not present, so neither transition of
  // the combined record is claimed.
  KT_SetTriggerEvent(Binding(2, 9, 0x9999, 0x9999, KT_FUNC_KEYS, {1, 65}, {0, 65}));  // right blocked too
  sim::SimBackend backend;
  sim::ScopedHidBackend scoped(backend);
  input::ProcessRawMouse(Buttons(input::kRawLeftDown | input::kRawRightUp), kOtherMouse);
  // Of the two unclaimed transitions only the last in the fixed order is re-injected; right comes
  // after left, so flag 16 (right up) is the one sent.
  const std::vector<std::string> expected = {"mouse flags 16 data 0"};  // right up
  EXPECT_EQ(Describe(injector_.events()), expected);
}

TEST_F(RawMouseTest, AnUnblockedButtonIsNeitherMatchedNorPutBack) {
  // No binding uses bit 8, so the record is neither matched nor re-injected and the injector stays
  // empty.
  input::ProcessRawMouse(Buttons(input::kRawButton4Down), kBoundMouse);
  EXPECT_TRUE(injector_.events().empty());
}

// With the buttons swapped, the physical left press translates to bit 2. The new right-button
// binding fires and SetUp's bit-1 binding does not.
TEST_F(RawMouseTest, SwappedButtonsMatchThePhysicalLeftButtonAsBitTwo) {
  FixedButtonSwap swapped(true);
  KT_SetTriggerEvent(Binding(2, 5, 0x1234, 0x0007, KT_FUNC_KEYS, {1, 66}, {0, 66}));
  input::ProcessRawMouse(Buttons(input::kRawLeftDown), kBoundMouse);
  const std::vector<std::string> expected = {"key 66 down"};
  EXPECT_EQ(Describe(injector_.events()), expected);
}

TEST_F(RawMouseTest, AfterClearingTheBindingRunsWithItsReleaseBytesOnBothEdges) {
  KT_ClearAllTriggerEvent();
  input::ProcessRawMouse(Buttons(input::kRawLeftDown), kBoundMouse);
  input::ProcessRawMouse(Buttons(input::kRawLeftUp), kBoundMouse);
  const std::vector<std::string> expected = {"key 67 up", "key 162 up", "key 67 up", "key 162 up"};
  EXPECT_EQ(Describe(injector_.events()), expected) << "no down bits, and no put-back";
}

TEST_F(RawMouseTest, ADefaultBindingTheApplicationLeavesIsPutBackAndOneItClaimsIsNot) {
  // A default binding for the same button and device replaces the key binding from SetUp. Each
  // edge raises KT_EVENT_TRIGGER_DEFAULT and puts the raw button back only when the application
  // answers 0. Here the down edge gets 0 and is re-injected, and the up edge gets 1 and is
  // claimed.
  KT_SetTriggerEvent(Binding(1, 5, 0x1234, 0x0007, KT_FUNC_DEFAULT, {}, {}));
  input::ProcessRawMouse(Buttons(input::kRawLeftDown), kBoundMouse);
  g_default_result = 1;
  input::ProcessRawMouse(Buttons(input::kRawLeftUp), kBoundMouse);
  const std::vector<std::string> expected = {"mouse flags 2 data 0"};
  EXPECT_EQ(Describe(injector_.events()), expected);
  EXPECT_EQ(SeenOf(KT_EVENT_TRIGGER_DEFAULT).size(), 2u);
}

TEST_F(RawMouseTest, MarkedRecordsAreIgnored) {
  input::RawPointerRecord r = Buttons(input::kRawLeftDown);
  // A record marked as injected is skipped entirely, even though it comes from the bound mouse.
  r.extra = input::kInjectionMarker;
  input::ProcessRawMouse(r, kBoundMouse);
  EXPECT_TRUE(injector_.events().empty());
}

// A mouse absent from the registry is identified by the vendor and product ids its HID attributes
// report through the backend. The binding for the middle button (bit 4) names model 0 with those
// ids and still matches.
TEST_F(RawMouseTest, AnUnregisteredMouseIsIdentifiedByItsHidAttributes) {
  sim::SimBackend backend;
  sim::SimDeviceSpec spec;
  spec.path = KT_TEXT("\\\\?\\hid#vid_4444&pid_0008#attr");
  spec.caps.usagePage = 1;
  spec.caps.usage = 2;
  spec.attributes.vendorId = 0x4444;
  spec.attributes.productId = 0x0008;
  backend.Add(spec, std::make_unique<sim::PlainMouseFirmware>());
  sim::ScopedHidBackend scoped(backend);
  KT_SetTriggerEvent(Binding(4, 0, 0x4444, 0x0008, KT_FUNC_KEYS, {1, 68}, {0, 68}));
  // The raw-input name starts "\??\"; it is opened with a backslash as second character.
  input::ProcessRawMouse(Buttons(input::kRawMiddleDown), KT_TEXT("\\??\\hid#vid_4444&pid_0008#attr"));
  const std::vector<std::string> expected = {"key 68 down"};
  EXPECT_EQ(Describe(injector_.events()), expected);
}

// Device operations with only a pairing entry, which always returns 1. Active notify reports only
// devices that have one, as kBoundMouse, registered without it, shows.
KT_DEVICE_OPS PairingOps() {
  KT_DEVICE_OPS ops{};
  ops.opStartPairing = [](KT_HANDLE, uint8_t, int) { return 1; };
  return ops;
}

// With active notify on, a record from a device that can pair raises KT_EVENT_ACTIVE_DEVICE
// carrying its uid. Before the switch, and from a device without a pairing operation, no event is
// raised.
TEST_F(RawMouseTest, ActiveNotifyNamesTheSendingDeviceWhenItCanPair) {
  const KT_WCHAR pairing_path[] = KT_TEXT("\\\\?\\hid#vid_5555&pid_0001&mi_01#7&5c5c5c5c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  KT_ITEM_DEF r{};
  r.type = 3;
  r.modelId = 7;
  r.ops = PairingOps();
  std::memcpy(r.path, pairing_path, sizeof pairing_path);
  const unsigned int pairing_uid = device::RegisterDevice(r);
  ASSERT_NE(pairing_uid, 0u);

  // A plain relative move with dx 3 is enough to name the sending device.
  input::RawPointerRecord move;
  move.dx = 3;
  input::ProcessRawMouse(move, pairing_path);
  EXPECT_TRUE(SeenOf(KT_EVENT_ACTIVE_DEVICE).empty()) << "off by default";
  KT_SetActiveNotify(1);
  input::ProcessRawMouse(move, pairing_path);
  input::ProcessRawMouse(move, kBoundMouse);  // no pairing operation: no event
  const std::vector<Seen> seen = SeenOf(KT_EVENT_ACTIVE_DEVICE);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].value, pairing_uid);
}

TEST_F(RawMouseTest, WheelAndMotionGoToTheHeldModesAndSlowDown) {
  // Wheel mode 1 (volume): a notch away from the user turns the volume up.
  input::g_modes.wheel_mode.store(1);
  // In wheel mode 1 a +120 notch injects something instead of the wheel and sets wheel_used. The
  // scroll-mode release reads wheel_used to decide whether to tap mute.
  input::RawPointerRecord wheel;
  wheel.button_flags = input::kRawWheel;
  wheel.button_data = 120;
  input::ProcessRawMouse(wheel, kBoundMouse);
  input::g_modes.wheel_mode.store(0);
  EXPECT_EQ(input::g_modes.wheel_used.load(), 1);
  ASSERT_FALSE(injector_.events().empty());
  // Cleared so that the motion checks below count only the moves they cause.
  injector_.clear();

  // Slow-down with divisor 9: dx 20 moves the pointer by 2.
  input::g_modes.slowdown_divisor.store(9);
  // Both remainders are cleared first, so no fraction carried from earlier moves changes the
  // result.
  input::g_modes.slowdown_rem_x.store(0);
  input::g_modes.slowdown_rem_y.store(0);
  input::g_modes.slowdown_active.store(1);
  input::RawPointerRecord move;
  move.dx = 20;
  // 20 divided by 9 gives 2, injected as a relative move.
  input::ProcessRawMouse(move, kBoundMouse);
  move.flags = input::kRawMoveAbsolute;  // absolute records are not scaled
  input::ProcessRawMouse(move, kBoundMouse);
  const std::vector<input::InputEvent> events = injector_.events();
  // The absolute record added no injected move, so the scaled relative move is the only event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].flags, input::kMouseMove);
  EXPECT_EQ(events[0].dx, 2);
}

}  // namespace
}  // namespace kt::test
