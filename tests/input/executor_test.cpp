// What KT_ExecuteAction sends, launches, toggles and switches, byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "input/executor.h"
#include "input/hscroll.h"
#include "input/modes.h"
#include "input_doubles.h"
#include "kt.h"

namespace kt::test {
namespace {

using input::InputEvent;

// A 256-byte function block whose first bytes are given.
std::array<unsigned char, 256> Bytes(std::initializer_list<int> first) {
  // Zero-filled 256-byte block; the given values fill it from index 0, and the zeros after them
  // end any key list.
  std::array<unsigned char, 256> b{};
  std::size_t i = 0;
  for (int v : first) b[i++] = static_cast<unsigned char>(v);
  return b;
}

// Runs one function type over a full 256-byte block and returns KT_ExecuteAction's answer: 1 in
// every handled case here, and 256 for types without an action.
int Act(int type, std::initializer_list<int> bytes, bool pressed) {
  const auto b = Bytes(bytes);
  return KT_ExecuteAction(static_cast<unsigned char>(type), b.data(), 256, pressed ? 1 : 0);
}

struct Key {
  uint16_t vk;
  bool down;
  bool operator==(const Key&) const = default;
};

// Checks that every injected record is a plain keyboard event: scan code 0, time 0, the extra
// value every injected record carries, and flags 0 for down or 2 for key-up. It then reduces each
// record to its vk and direction.
std::vector<Key> Keys(const std::vector<InputEvent>& events) {
  std::vector<Key> keys;
  for (const auto& e : events) {
    EXPECT_EQ(e.kind, InputEvent::Kind::Keyboard);
    EXPECT_EQ(e.scan, 0);
    EXPECT_EQ(e.time, 0u);
    EXPECT_EQ(e.extra, 0xB9DB51u);
    EXPECT_TRUE(e.flags == 0 || e.flags == 2) << e.flags;
    keys.push_back({e.vk, e.flags == 0});
  }
  return keys;
}

// Lets gtest print Key vectors in failure messages as the vk followed by v for down or ^ for up.
void PrintTo(const Key& k, std::ostream* os) { *os << k.vk << (k.down ? "v" : "^"); }

class ExecutorTest : public ::testing::Test {
 protected:
  // The modes and the horizontal queue are globals, so they are reset here, and each test starts
  // with no mode held and no steps queued.
  void SetUp() override {
    input::g_modes.wheel_mode = 0;
    input::g_modes.wheel_used = 0;
    input::g_modes.motion_mode = 0;
    input::g_modes.motion_direction = 0;
    input::g_modes.slowdown_active = 0;
    input::TakeHScrollSteps();
  }
  // Waits for the threads that actions start, such as double-click's, so that none still sends
  // after the recorders are destroyed.
  void TearDown() override { EXPECT_TRUE(input::WaitForActionThreads(std::chrono::seconds(5))); }

  // The executor's calls land in these recorders, which the tests then read directly.
  RecordingInjector injector;
  RecordingShell shell;
  RecordingScreenTools tools;
  FixedButtonSwap swap{false};
};

TEST_F(ExecutorTest, KeyFunctionPressesInOrderAndReleasesAsListed) {
  // Byte 0 set to 1 presses the keys that follow, in the order listed.
  EXPECT_EQ(Act(KT_FUNC_KEYS, {1, 162, 67}, true), 1);
  EXPECT_EQ(Keys(injector.events()), (std::vector<Key>{{162, true}, {67, true}}));
  injector.clear();
  // Byte 0 set to 0 releases in the order listed, not reversed, so the release list is written
  // reversed itself.
  EXPECT_EQ(Act(KT_FUNC_KEYS, {0, 67, 162}, false), 1);
  EXPECT_EQ(Keys(injector.events()), (std::vector<Key>{{67, false}, {162, false}}));
}

TEST_F(ExecutorTest, KeyFunctionStopsAtFirstZeroAndAtLength) {
  // The list ends at the first zero after byte 0, so 65 is never pressed.
  EXPECT_EQ(Act(KT_FUNC_KEYS, {1, 0, 65}, true), 1);
  EXPECT_TRUE(injector.events().empty());

  // Only `len` bytes are read: a 3-byte buffer names two keys, whatever follows it.
  const unsigned char three[4] = {1, 17, 65, 66};
  EXPECT_EQ(KT_ExecuteAction(KT_FUNC_KEYS, three, 3, 1), 1);
  EXPECT_EQ(Keys(injector.events()), (std::vector<Key>{{17, true}, {65, true}}));
  injector.clear();
  // A null block sends nothing and still answers 1.
  EXPECT_EQ(KT_ExecuteAction(KT_FUNC_KEYS, nullptr, 256, 1), 1);
  EXPECT_TRUE(injector.events().empty());
}

// Byte 0 picks down or up, and byte 1 is a button mask: 1 left, 2 right, 4 middle, 8 back, 16
// forward. All the buttons in a mask go into one mouse record. Back and forward set mouse_data to
// 1, 2 or 3. For example, mask 9 on press gives left down 0x2 OR XDOWN 0x80 with data 1.
TEST_F(ExecutorTest, MouseButtonFunctionSendsOneRecordPerMask) {
  struct Case {
    std::initializer_list<int> bytes;
    uint32_t flags;
    uint32_t data;
  };
  const Case cases[] = {
      {{1, 1}, 0x0002, 0},           // left down
      {{0, 1}, 0x0004, 0},           // left up
      {{1, 2}, 0x0008, 0},           // right down
      {{0, 4}, 0x0040, 0},           // middle up
      {{1, 8}, 0x0080, 1},           // back: XDOWN, XBUTTON1
      {{0, 16}, 0x0100, 2},          // forward: XUP, XBUTTON2
      {{1, 24}, 0x0080, 3},          // both extended buttons in one record
      {{0, 7}, 0x0004 | 0x0010 | 0x0040, 0},
      {{1, 9}, 0x0002 | 0x0080, 1},
  };
  for (const Case& c : cases) {
    injector.clear();
    EXPECT_EQ(Act(KT_FUNC_MOUSE_BUTTON, c.bytes, true), 1);
    const auto events = injector.events();
    ASSERT_EQ(events.size(), 1u) << "mask " << *(c.bytes.begin() + 1);
    EXPECT_EQ(events[0].kind, InputEvent::Kind::Mouse);
    EXPECT_EQ(events[0].flags, c.flags);
    EXPECT_EQ(events[0].mouse_data, c.data);
    EXPECT_EQ(events[0].dx, 0);
    EXPECT_EQ(events[0].dy, 0);
    EXPECT_EQ(events[0].extra, 0xB9DB51u);
  }
  injector.clear();
  // An empty mask sends no record but still answers 1.
  EXPECT_EQ(Act(KT_FUNC_MOUSE_BUTTON, {1, 0}, true), 1);
  EXPECT_TRUE(injector.events().empty());
}

// Byte 0 is a signed count of vertical notches, sent as one wheel record of 120 each, and byte 1
// is a signed number of horizontal steps added to the queue. 255 reads as -1, so {255, 3} sends
// -120 and queues 3. A 0 in byte 0 sends no wheel record.
TEST_F(ExecutorTest, TiltQueuesHorizontalStepsAndSendsWheelTimes120) {
  EXPECT_EQ(Act(KT_FUNC_TILT, {0, 255}, true), 1);
  EXPECT_TRUE(injector.events().empty());
  EXPECT_EQ(input::TakeHScrollSteps(), -1);

  EXPECT_EQ(Act(KT_FUNC_TILT, {2, 0}, true), 1);
  EXPECT_EQ(input::TakeHScrollSteps(), 0);
  auto events = injector.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].flags, 0x0800u);
  EXPECT_EQ(events[0].mouse_data, 240u);

  injector.clear();
  EXPECT_EQ(Act(KT_FUNC_TILT, {255, 3}, false), 1);  // release bytes act too
  EXPECT_EQ(input::TakeHScrollSteps(), 3);
  events = injector.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(static_cast<int32_t>(events[0].mouse_data), -120);
}

// kt_queue_hscroll adds steps and pulses HScrollWake. A pulse that arrives before the worker waits
// is lost, but the steps stay queued. Nothing drains the queue during the loop, so the final count
// equals the number of calls.
TEST_F(ExecutorTest, QueuedStepsWakeAWaitingWorker) {
  input::HScrollWake().Reset();
  std::atomic<bool> woke{false};
  std::thread worker([&] {
    if (input::HScrollWake().Wait(std::chrono::seconds(10))) woke = true;
  });
  // The worker may not be waiting yet when a pulse comes; pulses missed that way are what the
  // counter is for, so keep queueing until it wakes.
  int queued = 0;
  while (!woke && queued < 2000) {
    kt_queue_hscroll(1);
    ++queued;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  worker.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(input::TakeHScrollSteps(), queued);
}

TEST(InputEventTest, HorizontalWheelAndMoveRecordsForTheScrollAndSlowDownModes) {
  // MOUSEEVENTF_HWHEEL (0x1000) with -120 stored as its 32-bit two's complement 0xFFFFFF88, and
  // MOUSEEVENTF_MOVE (0x0001) with the signed deltas. Both records carry the same extra value as
  // every other injected record.
  const InputEvent left = input::HorizontalWheelEvent(-120);
  EXPECT_EQ(left.kind, InputEvent::Kind::Mouse);
  EXPECT_EQ(left.flags, 0x1000u);
  EXPECT_EQ(left.mouse_data, 0xFFFFFF88u);
  EXPECT_EQ(left.extra, 0xB9DB51u);
  const InputEvent move = input::RelativeMoveEvent(-2, 3);
  EXPECT_EQ(move.flags, 0x0001u);
  EXPECT_EQ(move.dx, -2);
  EXPECT_EQ(move.dy, 3);
  EXPECT_EQ(move.mouse_data, 0u);
  EXPECT_EQ(move.extra, 0xB9DB51u);
}

TEST(WakeEventTest, PulseWithoutWaiterLeavesItResetAndSetStays) {
  // Constructed set. A set event satisfies waits without being consumed, while a pulse with no
  // waiter leaves a reset event reset.
  input::WakeEvent e(true);
  EXPECT_TRUE(e.Wait(std::chrono::milliseconds(0)));
  e.Reset();
  e.Pulse();
  EXPECT_FALSE(e.Wait(std::chrono::milliseconds(0)));
  e.Set();
  EXPECT_TRUE(e.Wait(std::chrono::milliseconds(0)));
  EXPECT_TRUE(e.Wait(std::chrono::milliseconds(0)));
}

TEST_F(ExecutorTest, SlideShowChordGoesDownInOrderAndUpReversedOnPressOnly) {
  // Every key from byte 1 goes down in order and then up in reverse, all on the press; the release
  // does nothing.
  EXPECT_EQ(Act(KT_FUNC_SLIDE_SHOW, {1, 116}, true), 1);
  EXPECT_EQ(Keys(injector.events()), (std::vector<Key>{{116, true}, {116, false}}));
  injector.clear();
  EXPECT_EQ(Act(KT_FUNC_SLIDE_SHOW, {1, 116}, false), 1);
  EXPECT_TRUE(injector.events().empty());
  // Byte 0 is not read: a zero there still presses the chord.
  EXPECT_EQ(Act(KT_FUNC_SLIDE_SHOW, {0, 17, 16, 65}, true), 1);
  EXPECT_EQ(Keys(injector.events()),
            (std::vector<Key>{{17, true}, {16, true}, {65, true}, {65, false}, {16, false}, {17, false}}));
}

// Runs the double-click test once with the buttons unswapped and once swapped.
class DoubleClickTest : public ExecutorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DoubleClickTest, ClicksThePrimaryButtonTwiceOnItsOwnThread) {
  // The primary button is left (flags 2 and 4) unless the buttons are swapped, in which case it is
  // right (8 and 16).
  FixedButtonSwap swapped(GetParam());
  const uint32_t down = GetParam() ? 0x0008 : 0x0002;  // right when swapped
  const uint32_t up = GetParam() ? 0x0010 : 0x0004;
  // Forwards every record to the recorder and notes the sending thread, so the test can prove the
  // clicks come from a thread other than the test's.
  struct Caller : input::Injector {
    std::thread::id id;
    std::vector<std::thread::id> senders;
    std::mutex m;
    RecordingInjector* next;
    void Send(const InputEvent& e) override {
      {
        std::lock_guard l(m);
        senders.push_back(std::this_thread::get_id());
      }
      next->Send(e);
    }
  } spy;
  spy.next = &injector;
  // The previous injector is restored only after the worker has finished, since spy leaves scope
  // when the test ends.
  input::Injector* previous = input::SetInjector(&spy);

  EXPECT_EQ(Act(KT_FUNC_DOUBLE_CLICK, {}, true), 1);
  // Both waits are needed: the first for all four records, and the second for the worker thread to
  // end before spy is read and uninstalled.
  ASSERT_TRUE(injector.WaitFor(4, std::chrono::seconds(5)));
  ASSERT_TRUE(input::WaitForActionThreads(std::chrono::seconds(5)));
  input::SetInjector(previous);

  const auto events = injector.events();
  ASSERT_EQ(events.size(), 4u);
  const uint32_t expected[] = {down, up, down, up};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].flags, expected[i]) << i;
    EXPECT_EQ(events[i].extra, 0xB9DB51u);
    EXPECT_NE(spy.senders[i], std::this_thread::get_id()) << "sent on the caller's thread";
  }
  // The release starts nothing, so the count stays at 4.
  EXPECT_EQ(Act(KT_FUNC_DOUBLE_CLICK, {}, false), 1);
  EXPECT_TRUE(input::WaitForActionThreads(std::chrono::seconds(5)));
  EXPECT_EQ(injector.events().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Swap, DoubleClickTest, ::testing::Bool());

// Each call is bracketed by "com+" and "com-". The target is opened only on the press, and the
// release makes just the bracket.
TEST_F(ExecutorTest, LaunchersOpenTheirTargetsOnPressInsideCom) {
  struct Case {
    int type;
    const char* call;
  };
  const Case cases[] = {
      {KT_FUNC_MY_COMPUTER, "launch ::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"},
      {KT_FUNC_CALCULATOR, "launch calc.exe"},
      {KT_FUNC_SHOW_DESKTOP, "desktop"},
      {KT_FUNC_WEB_BROWSER, "launch http://"},
  };
  for (const Case& c : cases) {
    shell.calls.clear();
    EXPECT_EQ(Act(c.type, {1}, true), 1);
    EXPECT_EQ(Act(c.type, {0}, false), 1);
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"com+", c.call, "com-", "com+", "com-"})) << c.type;
  }
  EXPECT_TRUE(injector.events().empty());
}

TEST_F(ExecutorTest, TypesWithoutActionAnswer256AndDoNothing) {
  // Any type without an action answers 256 on both edges and sends, draws and queues nothing; the
  // shell may still see a bare "com+"/"com-" bracket.
  for (int type : {0, 3, 4, 7, 8, 9, 22, 100, 253, 254, 255}) {
    EXPECT_EQ(Act(type, {1, 65, 66}, true), 256) << type;
    EXPECT_EQ(Act(type, {0, 65, 66}, false), 256) << type;
  }
  EXPECT_TRUE(injector.events().empty());
  EXPECT_TRUE(tools.calls.empty());
  EXPECT_EQ(input::TakeHScrollSteps(), 0);
  for (const auto& call : shell.calls) EXPECT_TRUE(call == "com+" || call == "com-") << call;
}

TEST_F(ExecutorTest, ScrollModeClickWithoutWheelTapsMute) {
  auto& m = input::g_modes;
  // The press stores byte 0 as the wheel mode and byte 1 as wheel_option, and clears wheel_used.
  // The release puts the mode back to 0. Only a mode-1 hold whose wheel_used is still 0 taps
  // VK_VOLUME_MUTE (0xAD).
  EXPECT_EQ(Act(KT_FUNC_SCROLL_MODE, {1, 0}, true), 1);
  EXPECT_EQ(m.wheel_mode, 1);
  EXPECT_TRUE(injector.events().empty());
  EXPECT_EQ(Act(KT_FUNC_SCROLL_MODE, {1, 0}, false), 1);
  EXPECT_EQ(Keys(injector.events()), (std::vector<Key>{{0xAD, true}, {0xAD, false}}));
  EXPECT_EQ(m.wheel_mode, 0);

  // One wheel notch during the hold marks the wheel as used: no mute.
  injector.clear();
  EXPECT_EQ(Act(KT_FUNC_SCROLL_MODE, {1, 0}, true), 1);
  m.wheel_used = 1;
  EXPECT_EQ(Act(KT_FUNC_SCROLL_MODE, {1, 0}, false), 1);
  EXPECT_TRUE(injector.events().empty());

  // The next press starts clean; other modes never mute.
  EXPECT_EQ(Act(KT_FUNC_SCROLL_MODE, {4, 1}, true), 1);
  EXPECT_EQ(m.wheel_used, 0);
  EXPECT_EQ(m.wheel_mode, 4);
  EXPECT_EQ(m.wheel_option, 1);
  EXPECT_EQ(Act(KT_FUNC_SCROLL_MODE, {4, 1}, false), 1);
  EXPECT_TRUE(injector.events().empty());
  EXPECT_EQ(m.wheel_mode, 0);
}

TEST_F(ExecutorTest, MotionModeClickWithoutGestureTapsMute) {
  auto& m = input::g_modes;
  m.motion_x = 55;
  m.motion_y = -7;
  m.motion_direction = 3;
  // The press stores byte 0 as the motion mode and zeroes the gesture's x, y and direction. The
  // release clears direction, and only a mode-1 hold whose direction is still 0 taps mute.
  EXPECT_EQ(Act(KT_FUNC_MOTION, {1}, true), 1);
  EXPECT_EQ(m.motion_mode, 1);
  EXPECT_EQ(m.motion_x, 0);
  EXPECT_EQ(m.motion_y, 0);
  EXPECT_EQ(m.motion_direction, 0);
  EXPECT_EQ(Act(KT_FUNC_MOTION, {1}, false), 1);
  EXPECT_EQ(Keys(injector.events()), (std::vector<Key>{{0xAD, true}, {0xAD, false}}));
  EXPECT_EQ(m.motion_mode, 0);

  injector.clear();
  EXPECT_EQ(Act(KT_FUNC_MOTION, {1}, true), 1);
  m.motion_direction = 4;  // the gesture started
  EXPECT_EQ(Act(KT_FUNC_MOTION, {1}, false), 1);
  EXPECT_TRUE(injector.events().empty());
  EXPECT_EQ(m.motion_direction, 0);

  // Mode 2 never taps mute, even with no gesture.
  EXPECT_EQ(Act(KT_FUNC_MOTION, {2}, true), 1);
  EXPECT_EQ(Act(KT_FUNC_MOTION, {2}, false), 1);
  EXPECT_TRUE(injector.events().empty());
}

TEST_F(ExecutorTest, SlowDownSetsDivisorFromByteZeroPlusOne) {
  auto& m = input::g_modes;
  m.slowdown_rem_x = 5;
  m.slowdown_rem_y = -3;
  // Divisor is byte 0 plus 1, so 8 gives 9. The press clears both remainders so no old fraction
  // carries over, and the release turns slow-down off but keeps the divisor.
  EXPECT_EQ(Act(KT_FUNC_SLOW_DOWN, {8}, true), 1);
  EXPECT_EQ(m.slowdown_active, 1);
  EXPECT_EQ(m.slowdown_divisor, 9);
  EXPECT_EQ(m.slowdown_rem_x, 0);
  EXPECT_EQ(m.slowdown_rem_y, 0);
  EXPECT_EQ(Act(KT_FUNC_SLOW_DOWN, {8}, false), 1);
  EXPECT_EQ(m.slowdown_active, 0);
  EXPECT_EQ(m.slowdown_divisor, 9);
  EXPECT_TRUE(injector.events().empty());
}

TEST_F(ExecutorTest, ScreenToolCallsAndTheirEdges) {
  struct Case {
    int type;
    int byte0;
    bool pressed;
    std::vector<std::string> calls;
  };
  // Highlight and magnifier act only on press and snap only on release; snap takes byte 0 as its
  // first argument.
  const Case cases[] = {
      {KT_FUNC_HIGHLIGHT, 1, true, {"highlight(0,0)"}},
      {KT_FUNC_HIGHLIGHT, 1, false, {}},
      {KT_FUNC_SNAP, 1, true, {}},
      {KT_FUNC_SNAP, 1, false, {"snap(1,0)"}},
      {KT_FUNC_SNAP, 0, false, {"snap(0,0)"}},
      {KT_FUNC_MAGNIFIER, 0, true, {"mag(0)"}},
      {KT_FUNC_MAGNIFIER, 0, false, {}},
  };
  for (const Case& c : cases) {
    tools.calls.clear();
    EXPECT_EQ(Act(c.type, {c.byte0}, c.pressed), 1);
    EXPECT_EQ(tools.calls, c.calls) << c.type << " pressed " << c.pressed;
  }
}

TEST_F(ExecutorTest, SpotlightShortPressTogglesSpotlight) {
  // First use: the dot window does not exist yet, so there is no timer to stop.
  EXPECT_EQ(Act(KT_FUNC_SPOTLIGHT, {0}, true), 1);
  // Press with no dot window and no spotlight: show the spotlight, keep the laser hidden, and
  // start the 250 ms hold timer. The "kill" call appears only when the dot window exists.
  EXPECT_EQ(tools.calls, (std::vector<std::string>{"spot(0,1)", "laser(0,0,0)", "timer(250)"}));
  tools.calls.clear();
  EXPECT_EQ(Act(KT_FUNC_SPOTLIGHT, {1}, false), 1);  // the release byte picks the variant
  // A release before the timer stops it, hides the laser and shows the spotlight variant chosen by
  // the release's byte 0, here 1.
  EXPECT_EQ(tools.calls, (std::vector<std::string>{"kill", "laser(0,0,0)", "spot(1,0)"}));
}

TEST_F(ExecutorTest, SpotlightHeldPastTimerShowsLaserUntilRelease) {
  EXPECT_EQ(Act(KT_FUNC_SPOTLIGHT, {0}, true), 1);
  tools.calls.clear();
  // The timer firing stops itself and shows the laser; the release then hides the laser without
  // showing the spotlight.
  input::OnLaserHoldTimer();
  EXPECT_EQ(tools.calls, (std::vector<std::string>{"kill", "laser(0,1,1)"}));
  tools.laser_on = true;
  tools.calls.clear();
  EXPECT_EQ(Act(KT_FUNC_SPOTLIGHT, {1}, false), 1);
  EXPECT_EQ(tools.calls, (std::vector<std::string>{"kill", "laser(0,0,0)"}));
}

TEST_F(ExecutorTest, SpotlightAlreadyShownIsClosedByTheRelease) {
  tools.laser_window = true;
  tools.spotlight_on = true;
  // With the dot window up and the spotlight already shown, the press only stops the timer. The
  // release stops it again, hides the laser and turns the spotlight off.
  EXPECT_EQ(Act(KT_FUNC_SPOTLIGHT, {0}, true), 1);
  EXPECT_EQ(tools.calls, (std::vector<std::string>{"kill"}));
  tools.calls.clear();
  EXPECT_EQ(Act(KT_FUNC_SPOTLIGHT, {0}, false), 1);
  EXPECT_EQ(tools.calls, (std::vector<std::string>{"kill", "laser(0,0,0)", "spot(0,0)"}));
}

}  // namespace
}  // namespace kt::test
