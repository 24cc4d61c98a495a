// Wheel modes, motion gestures, slow-down and the horizontal-scroll worker's choice of window and
// message, over the recording injector and a fake desktop.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "input/hscroll.h"
#include "input/modes.h"
#include "input/scroll_motion.h"
#include "input/slowdown.h"
#include "input_doubles.h"
#include "kt.h"

namespace kt::input {
// Found by argument-dependent lookup when a comparison fails.
static void PrintTo(const PostedMessage& m, std::ostream* os) {
  *os << "{0x" << std::hex << m.window << " msg 0x" << m.message << " w 0x" << m.wparam << " l 0x" << m.lparam << std::dec << "}";
}
}  // namespace kt::input

namespace kt::test {
namespace {

using input::InputEvent;
using input::PostedMessage;
using input::WindowId;

// Value expected in the extra field of every injected record; Compact and the long slowdown test
// check it on each one.
constexpr uint32_t kMarker = 0xB9DB51;

// Injected records in a compact form: "k173v" / "k173^" for keys, "w240" for the wheel,
// "m2,-1" for a relative move. Every record must carry the marker.
// Built with a stream: gcc 12's -O3 warns falsely about chains of string concatenation.
std::vector<std::string> Compact(const std::vector<InputEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    EXPECT_EQ(e.extra, kMarker);
    EXPECT_EQ(e.time, 0u);
    std::ostringstream s;
    if (e.kind == InputEvent::Kind::Keyboard) {
      // Any nonzero key flag prints as a release.
      s << 'k' << e.vk << (e.flags == 0 ? 'v' : '^');
    } else if (e.flags == input::kMouseWheel) {
      // mouse_data is cast back to signed, so a turn stored as 0xFFFFFF88 prints as w-120.
      s << 'w' << static_cast<int32_t>(e.mouse_data);
    } else if (e.flags == input::kMouseMove) {
      EXPECT_EQ(e.mouse_data, 0u);
      s << 'm' << e.dx << ',' << e.dy;
    } else {
      // Any other flag value prints as '?' and the flags, so the mismatch shows up in the
      // comparison.
      s << '?' << e.flags;
    }
    out.push_back(s.str());
  }
  return out;
}

// The two records one key press produces, down then up.
std::vector<std::string> Tap(int vk) {
  std::ostringstream down, up;
  down << 'k' << vk << 'v';
  up << 'k' << vk << '^';
  return {down.str(), up.str()};
}

template <typename T>
std::vector<T> Concat(std::initializer_list<std::vector<T>> parts) {
  std::vector<T> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Zeroes every mode field, restores divisor 8 and no hot key, and drains queued horizontal steps.
// Each test and each table row then starts idle, whatever the one before left.
void ResetModes() {
  auto& m = input::g_modes;
  for (auto* v : {&m.wheel_mode, &m.wheel_option, &m.wheel_used, &m.motion_mode, &m.motion_x, &m.motion_y,
                  &m.motion_direction, &m.slowdown_active, &m.slowdown_rem_x, &m.slowdown_rem_y})
    input::Put(*v, 0);
  input::Put(m.slowdown_divisor, 8);
  KT_SetSlowdoenModifier(0, 8);
  input::TakeHScrollSteps();
}

// Calls KT_ExecuteAction with a zero-filled 256-byte buffer whose first bytes are the given
// values, so {4, 0} reaches the action as mode 4, option 0. The list must not exceed 256 values.
int Act(int type, std::initializer_list<int> bytes, bool pressed) {
  std::array<unsigned char, 256> b{};
  std::size_t i = 0;
  for (int v : bytes) b[i++] = static_cast<unsigned char>(v);
  return KT_ExecuteAction(static_cast<unsigned char>(type), b.data(), 256, pressed ? 1 : 0);
}

// The injector member is built before SetUp and destroyed after TearDown, so it captures
// everything each test injects.
class ModesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetModes(); }
  void TearDown() override { ResetModes(); }
  RecordingInjector injector;
};

// --- Wheel modes ------------------------------------------------------------------------------------

struct WheelCase {
  int mode, option, used, delta;
  std::vector<std::string> sent;
  int hscroll;
  int used_after;
};

// Each row sets mode, option and the used flag directly, turns the wheel once, and then checks
// four things: the taps sent, the net horizontal steps queued, the used flag afterward, and that
// the mode reports active exactly when it is nonzero. Only the sign of the turn matters: mode 2
// with -240 still sends one tap. Mode 3 queues -1 for a positive turn and +1 otherwise.
TEST_F(ModesTest, WheelStepTable) {
  const WheelCase cases[] = {
      {1, 0, 0, 120, Tap(0xAF), 0, 1},
      {1, 0, 1, -120, Tap(0xAE), 0, 1},
      {1, 0, 0, 0, {}, 0, 0},
      {2, 0, 0, 120, Tap(0x21), 0, 1},
      {2, 0, 0, -240, Tap(0x22), 0, 1},
      {3, 0, 0, 120, {}, -1, 1},
      {3, 0, 0, -120, {}, 1, 1},
      {3, 0, 0, 0, {}, 1, 0},  // no turn still scrolls right, but is no use of the wheel
      {4, 0, 0, 120, Tap(0xA7), 0, 1},
      {4, 0, 0, -120, Tap(0xA6), 0, 1},
      {4, 1, 0, 120, Tap(0xA6), 0, 1},
      {4, 1, 0, -120, Tap(0xA7), 0, 1},
      {4, 2, 0, 120, Tap(0xA7), 0, 1},
      {4, 0, 1, 120, {}, 0, 1},  // already used during this hold
      {4, 1, 1, -120, {}, 0, 1},
      {0, 0, 0, 120, {}, 0, 0},  // no mode: the wheel is left alone
      {7, 0, 0, 120, {}, 0, 1},  // unknown mode sends nothing but counts as used
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " option " << c.option << " used " << c.used << " delta "
                                    << c.delta);
    // Cleared per row so each row compares only what its own step sent; TakeHScrollSteps below
    // also empties the queue for the next row.
    injector.clear();
    input::Put(input::g_modes.wheel_mode, c.mode);
    input::Put(input::g_modes.wheel_option, c.option);
    input::Put(input::g_modes.wheel_used, c.used);
    input::WheelModeStep(c.delta);
    EXPECT_EQ(Compact(injector.events()), c.sent);
    EXPECT_EQ(input::TakeHScrollSteps(), c.hscroll);
    EXPECT_EQ(input::Get(input::g_modes.wheel_used), c.used_after);
    EXPECT_EQ(input::WheelModeActive(), c.mode != 0);
  }
}

// In mode 4, only the first turn of a hold acts. The second forward turn and the backward turn are
// swallowed because wheel_used is already set.
TEST_F(ModesTest, BackForwardOncePerHold) {
  Act(KT_FUNC_SCROLL_MODE, {4, 0}, true);
  input::WheelModeStep(120);
  input::WheelModeStep(120);
  input::WheelModeStep(-120);
  Act(KT_FUNC_SCROLL_MODE, {4, 0}, false);
  EXPECT_EQ(Compact(injector.events()), Tap(0xA7));
  // The next hold may go again.
  injector.clear();
  Act(KT_FUNC_SCROLL_MODE, {4, 0}, true);
  input::WheelModeStep(-120);
  Act(KT_FUNC_SCROLL_MODE, {4, 0}, false);
  EXPECT_EQ(Compact(injector.events()), Tap(0xA6));
  EXPECT_FALSE(input::WheelModeActive());
}

// A press and release with no turn between sends one extra tap on release. Once the wheel has
// turned during the hold, the release adds nothing, and each turn taps as in mode 1.
TEST_F(ModesTest, VolumeHoldMutesOnlyWithoutNotch) {
  Act(KT_FUNC_SCROLL_MODE, {1}, true);
  Act(KT_FUNC_SCROLL_MODE, {1}, false);
  EXPECT_EQ(Compact(injector.events()), Tap(0xAD));

  injector.clear();
  Act(KT_FUNC_SCROLL_MODE, {1}, true);
  input::WheelModeStep(120);
  input::WheelModeStep(120);
  input::WheelModeStep(-120);
  Act(KT_FUNC_SCROLL_MODE, {1}, false);
  EXPECT_EQ(Compact(injector.events()), Concat({Tap(0xAF), Tap(0xAF), Tap(0xAE)}));
}

// --- Motion gestures -------------------------------------------------------------------------------

struct MotionCase {
  const char* name;
  int mode;
  std::vector<std::pair<int, int>> moves;
  std::vector<std::string> sent;
  int hscroll;
  int x, y, direction;
};

// Each row presses the motion action with a mode, feeds the moves, and compares several results:
// records sent, summed queued steps, leftover counts and direction. The move that first crosses
// the threshold only fixes the direction, 1 or 2 for mostly right or left and 3 or 4 for positive
// or negative y; its counts carry on. For example, mode 2 starts on (25,0), then (5,-45) totals
// (30,-45). That queues one right step, sends two 120 notches as w240 and leaves (10,-5).
TEST_F(ModesTest, MotionSequences) {
  const MotionCase cases[] = {
      {"under the threshold nothing starts", 1, {{5, 5}, {10, -10}, {5, 20}}, {}, 0, 20, 15, 0},
      {"a tie between axes is judged vertically", 1, {{21, 21}}, {}, 0, 21, 21, 3},
      {"the starting step keeps its counts", 1, {{0, 21}, {0, 19}}, Concat({Tap(0xAE), Tap(0xAE)}), 0, 0, 0, 3},
      {"45 down gives two taps and leaves 5", 1, {{0, -25}, {0, 70}}, Concat({Tap(0xAE), Tap(0xAE)}), 0, 0, 5, 4},
      {"exactly +20 is not yet a step", 1, {{0, -21}, {0, 41}}, {}, 0, 0, 20, 4},
      {"exactly -20 is one step up", 1, {{0, -21}, {0, 1}}, Tap(0xAF), 0, 0, 0, 4},
      {"-59 is two steps up leaving -19", 1, {{-30, 0}, {30, -59}}, Concat({Tap(0xAF), Tap(0xAF)}), 0, 0, -19, 2},
      {"volume ignores horizontal motion", 1, {{30, 0}, {100, 3}}, {}, 0, 130, 3, 1},
      {"scroll to (30,-45)", 2, {{25, 0}, {5, -45}}, {"w240"}, 1, 10, -5, 1},
      {"scroll sends a wheel record on every step", 2, {{0, 25}, {3, 3}, {-45, 0}}, {"w-120", "w0"}, -2, -2, 8, 3},
      {"no mode sends nothing once started", 5, {{0, 25}, {0, 40}}, {}, 0, 0, 65, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetModes();
    injector.clear();
    // Only the press: the gesture stays held across the moves, and ResetModes at the next row
    // clears it.
    Act(KT_FUNC_MOTION, {c.mode}, true);
    int queued = 0;
    for (auto [dx, dy] : c.moves) {
      input::MotionStep(dx, dy);
      // Drained after every move and summed, so the row checks the net queue over the whole
      // gesture.
      queued += input::TakeHScrollSteps();
    }
    EXPECT_EQ(Compact(injector.events()), c.sent);
    EXPECT_EQ(queued, c.hscroll);
    EXPECT_EQ(input::Get(input::g_modes.motion_x), c.x);
    EXPECT_EQ(input::Get(input::g_modes.motion_y), c.y);
    EXPECT_EQ(input::Get(input::g_modes.motion_direction), c.direction);
  }
}

TEST_F(ModesTest, MotionOffDoesNothingAndReleaseEndsTheGesture) {
  // Without a held motion action, a move is ignored entirely; not even its counts are kept.
  input::MotionStep(100, 100);
  EXPECT_TRUE(injector.events().empty());
  EXPECT_EQ(input::Get(input::g_modes.motion_y), 0);
  EXPECT_FALSE(input::MotionModeActive());

  Act(KT_FUNC_MOTION, {1}, true);
  EXPECT_TRUE(input::MotionModeActive());
  input::MotionStep(0, 30);
  input::MotionStep(0, 30);
  Act(KT_FUNC_MOTION, {1}, false);  // started, so no mute
  // The first 30 starts the gesture. The second brings y to 60, which is three steps of 20.
  EXPECT_EQ(Compact(injector.events()), Concat({Tap(0xAE), Tap(0xAE), Tap(0xAE)}));
  EXPECT_FALSE(input::MotionModeActive());
}

// Whatever the first call leaves, adding INT32_MAX again would pass the int32 range. The expected
// values match a sum clamped at INT32_MAX: 107374182 taps with 7 left over.
TEST(MotionDecide, HugeMotionSaturatesInsteadOfOverflowing) {
  input::MotionState s{0, 0, 3};
  input::MotionDecide(1, s, 0, INT32_MAX);
  const auto d = input::MotionDecide(1, s, 0, INT32_MAX);
  EXPECT_EQ(d.volume_vk, input::kVkVolumeDown);
  EXPECT_EQ(d.volume_taps, INT32_MAX / 20);
  EXPECT_EQ(s.y, INT32_MAX % 20);
}

// --- Slow-down -------------------------------------------------------------------------------------

TEST_F(ModesTest, SlowdownScalesWithRemainders) {
  Act(KT_FUNC_SLOW_DOWN, {8}, true);  // divisor 9
  // 20 counts at divisor 9 move 2 and keep 2. The next 7 bring the remainder to 9: one move, 0
  // left. Remainders keep their axis's sign, so -20 leaves -2.
  input::SlowdownMotion(20, 0);
  EXPECT_EQ(input::Get(input::g_modes.slowdown_rem_x), 2);
  input::SlowdownMotion(7, 0);
  EXPECT_EQ(input::Get(input::g_modes.slowdown_rem_x), 0);
  input::SlowdownMotion(-20, 0);
  EXPECT_EQ(input::Get(input::g_modes.slowdown_rem_x), -2);
  input::SlowdownMotion(3, 8);  // x back to 1, y below a step: nothing to send
  input::SlowdownMotion(0, -17);  // 8 - 17 = -9: exactly one step up
  EXPECT_EQ(Compact(injector.events()), (std::vector<std::string>{"m2,0", "m1,0", "m-2,0", "m0,-1"}));
  EXPECT_EQ(input::Get(input::g_modes.slowdown_rem_x), 1);
  EXPECT_EQ(input::Get(input::g_modes.slowdown_rem_y), 0);
  // After the release, the 90,90 below adds no record.
  Act(KT_FUNC_SLOW_DOWN, {8}, false);
  input::SlowdownMotion(90, 90);
  EXPECT_EQ(injector.events().size(), 4u) << "inactive: nothing injected";
}

// Columns are divisor, remainders before, move, expected scaled move and remainders after.
// Division truncates toward zero and the remainder keeps the dividend's sign: 9 over -4 gives -2
// with 1 left. Divisor 1 passes the int32 extremes through unchanged.
TEST(SlowdownScale, ExactlyOneDivisorIsAStep) {
  struct Case {
    int d, rx, ry, dx, dy, mx, my, rx_after, ry_after;
  } cases[] = {
      {9, 0, 0, 9, -9, 1, -1, 0, 0},
      {9, 0, 0, 8, -8, 0, 0, 8, -8},
      {9, 4, -4, 5, -5, 1, -1, 0, 0},
      {0, 0, 0, 3, -2, 3, -2, 0, 0},  // a divisor of 0 counts as 1
      {1, 0, 0, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, 0, 0},
      {-4, 0, 0, 9, 0, -2, 0, 1, 0},  // a negative divisor from an outside caller: no overflow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "d " << c.d << " move " << c.dx << "," << c.dy);
    int32_t rx = c.rx, ry = c.ry;
    const auto m = input::SlowdownScale(c.d, rx, ry, c.dx, c.dy);
    EXPECT_EQ(m.mx, c.mx);
    EXPECT_EQ(m.my, c.my);
    EXPECT_EQ(rx, c.rx_after);
    EXPECT_EQ(ry, c.ry_after);
  }
}

// A fixed seed keeps the 500 random moves the same on every run. Several divisors are tried,
// including 1, which must pass every count straight through.
TEST_F(ModesTest, SlowdownKeepsTheSumOverLongSequences) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> step(-40, 40);
  for (int divisor : {1, 2, 8, 9, 13}) {
    SCOPED_TRACE(divisor);
    ResetModes();
    injector.clear();
    // The action byte is one less than the divisor, as the {8} that gives 9 above shows.
    Act(KT_FUNC_SLOW_DOWN, {divisor - 1}, true);
    int64_t sum_x = 0, sum_y = 0;
    for (int i = 0; i < 500; ++i) {
      const int dx = step(rng), dy = step(rng);
      sum_x += dx;
      sum_y += dy;
      input::SlowdownMotion(dx, dy);
      const int32_t rx = input::Get(input::g_modes.slowdown_rem_x);
      const int32_t ry = input::Get(input::g_modes.slowdown_rem_y);
      // A remainder of the divisor's size or more would already have produced a move.
      ASSERT_LT(std::abs(rx), divisor);
      ASSERT_LT(std::abs(ry), divisor);
    }
    int64_t moved_x = 0, moved_y = 0;
    for (const auto& e : injector.events()) {
      ASSERT_EQ(e.flags, input::kMouseMove);
      ASSERT_EQ(e.extra, kMarker);
      // A move that scales to (0,0) must not be injected at all.
      ASSERT_TRUE(e.dx != 0 || e.dy != 0) << "no empty moves";
      moved_x += e.dx;
      moved_y += e.dy;
    }
    // Nothing is lost or invented: every count is either moved (times the divisor) or still pending.
    EXPECT_EQ(moved_x * divisor + input::Get(input::g_modes.slowdown_rem_x), sum_x);
    EXPECT_EQ(moved_y * divisor + input::Get(input::g_modes.slowdown_rem_y), sum_y);
  }
}

TEST_F(ModesTest, HotKeyEvaluation) {
  KT_SetSlowdoenModifier(0x101, 6);  // only the low 8 bits count: Ctrl
  EXPECT_EQ(input::SlowdownHotKey(), 1u);
  EXPECT_EQ(input::SlowdownHotKeyDivisor(), 6);
  struct Step {
    uint32_t state;
    bool active;
  } steps[] = {
      {0x00, false}, {0x01, true},  {0x00, false}, {0x10, true},  // right Ctrl alone
      {0x11, true},                                                // both Ctrl keys
      {0x03, false},                                               // Ctrl + Shift
      {0x01, true},  {0x21, false}, {0x10, true},  {0x41, false},  // right Shift / right Alt added
  };
  // The state is a modifier bitmask. By these rows, the hot key matches while only Ctrl bits, left
  // or right, are held, and any other modifier ends the slowdown.
  for (const auto& s : steps) {
    input::EvaluateSlowdownHotKey(s.state);
    EXPECT_EQ(input::SlowdownActive(), s.active) << "state " << s.state;
    if (s.active) {
      // While the hot key holds, the divisor is the hot key's own 6, not the 8 that ResetModes
      // set.
      EXPECT_EQ(input::Get(input::g_modes.slowdown_divisor), 6);
    }
  }
}

TEST_F(ModesTest, HotKeyClearsRemaindersOnlyWhenSlowdownStarts) {
  KT_SetSlowdoenModifier(2, 4);  // Shift
  input::EvaluateSlowdownHotKey(0x20);
  // At divisor 4, (3,-3) stays pending. Adding (1,-1) brings the remainders to ±4, so one move
  // goes out.
  input::SlowdownMotion(3, -3);
  input::EvaluateSlowdownHotKey(0x22);  // still the hot key: remainders kept
  input::SlowdownMotion(1, -1);
  EXPECT_EQ(Compact(injector.events()), std::vector<std::string>{"m1,-1"});
  input::SlowdownMotion(3, 0);
  input::EvaluateSlowdownHotKey(0);
  input::EvaluateSlowdownHotKey(2);  // starts again: remainder 3 dropped
  input::SlowdownMotion(1, 0);
  EXPECT_EQ(Compact(injector.events()), std::vector<std::string>{"m1,-1"});
  EXPECT_EQ(input::Get(input::g_modes.slowdown_rem_x), 1);
}

TEST_F(ModesTest, AnyKeyEndsButtonSlowdownWithoutHotKey) {
  Act(KT_FUNC_SLOW_DOWN, {8}, true);
  EXPECT_TRUE(input::SlowdownActive());
  input::EvaluateSlowdownHotKey(0);  // e.g. the letter A, no modifier held
  EXPECT_FALSE(input::SlowdownActive());
  input::SlowdownMotion(40, 0);
  EXPECT_TRUE(injector.events().empty());
  // Button slowdown resumes only with a fresh press. 40 at divisor 9 moves 4 and keeps 4.
  Act(KT_FUNC_SLOW_DOWN, {8}, false);
  Act(KT_FUNC_SLOW_DOWN, {8}, true);
  input::SlowdownMotion(40, 0);
  EXPECT_EQ(Compact(injector.events()), std::vector<std::string>{"m4,0"});
}

TEST_F(ModesTest, HotKeyMatchingWhileButtonHeldSwitchesToTheHotKeyDivisor) {
  KT_SetSlowdoenModifier(4, 2);
  Act(KT_FUNC_SLOW_DOWN, {8}, true);  // divisor 9
  input::SlowdownMotion(5, 0);
  input::EvaluateSlowdownHotKey(0x40);  // right Alt: already active, remainder 5 kept, divisor 2
  // 5 + 1 = 6 counts, now divided by 2: a single move of 3.
  input::SlowdownMotion(1, 0);
  EXPECT_EQ(Compact(injector.events()), std::vector<std::string>{"m3,0"});
}

// KT_SetSlowDown with any id and factor, including zero, negative and large factors, must leave
// every slowdown field and the hot key as they were.
TEST_F(ModesTest, SetSlowDownChangesNothing) {
  KT_SetSlowdoenModifier(1, 5);
  Act(KT_FUNC_SLOW_DOWN, {3}, true);
  // Divisor 4 from {3}: (6,-6) sends (1,-1) and keeps (2,-2), so the later (2,-2) completes
  // exactly one more move.
  input::SlowdownMotion(6, -6);
  auto snapshot = [] {
    auto& m = input::g_modes;
    return std::vector<int32_t>{input::Get(m.slowdown_active), input::Get(m.slowdown_divisor), input::Get(m.slowdown_rem_x),
                                input::Get(m.slowdown_rem_y), static_cast<int32_t>(input::SlowdownHotKey()),
                                input::SlowdownHotKeyDivisor()};
  };
  const auto before = snapshot();
  for (auto [uid, factor] : {std::pair{10u, 0.5f}, {0u, 0.0f}, {0xFFFFFFFFu, -3.0f}, {20u, 100.0f}})
    KT_SetSlowDown(uid, factor);
  EXPECT_EQ(snapshot(), before);
  input::SlowdownMotion(2, -2);  // moves exactly as it would have
  EXPECT_EQ(Compact(injector.events()), (std::vector<std::string>{"m1,-1", "m1,-1"}));
}

// --- Horizontal scrolling --------------------------------------------------------------------------

// A window tree with classes, styles and visibility; records what is posted.
class FakeDesktop final : public input::WindowSystem {
 public:
  struct Window {
    std::string cls;
    WindowId parent = 0;
    uint32_t style = 0;
    bool visible = true;
    input::Point origin;  // client origin on the screen
  };

  // Ids run 0x100, 0x110, 0x120 in creation order and are never 0, so 0 keeps meaning no window.
  // Each client origin is (id, 7), so every window has its own offset.
  WindowId Add(std::string cls, WindowId parent = 0, uint32_t style = 0, bool visible = true) {
    const WindowId id = 0x100 + windows_.size() * 0x10;
    windows_[id] = {std::move(cls), parent, style, visible, {static_cast<int32_t>(id), 7}};
    order_.push_back(id);
    return id;
  }

  WindowId Foreground() override { return foreground; }
  input::Point CursorPos() override { return cursor; }
  // Ignores the point and returns whatever the test put in under.
  WindowId WindowFromPoint(input::Point) override { return under; }
  // Only the current foreground window has a focus; asking about any other window gives 0.
  WindowId FocusOf(WindowId fg) override { return fg == foreground ? focus : 0; }
  WindowId Parent(WindowId w) override { return At(w).parent; }
  WString ClassName(WindowId w) override { return Widen(At(w).cls); }
  uint32_t Style(WindowId w) override { return At(w).style; }
  bool IsVisible(WindowId w) override { return At(w).visible; }
  void EnumChildren(WindowId w, const std::function<bool(WindowId)>& visit) override { Walk(w, visit); }
  input::Point ScreenToClient(WindowId w, input::Point p) override {
    const auto o = At(w).origin;
    return {p.x - o.x, p.y - o.y};
  }
  input::Point ClientToScreen(WindowId w, input::Point p) override {
    const auto o = At(w).origin;
    return {p.x + o.x, p.y + o.y};
  }
  // Counts the call and wakes WaitForPostCalls before possibly blocking, so a test can see the
  // worker inside Post while posts are held. Messages to unknown ids are counted but not recorded.
  void Post(const PostedMessage& m) override {
    std::unique_lock lock(mutex_);
    ++post_calls_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !hold_posts_; });
    if (windows_.count(m.window) != 0) posted_.push_back(m);
  }

  std::vector<PostedMessage> posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  void HoldPosts(bool hold) {
    {
      std::lock_guard lock(mutex_);
      hold_posts_ = hold;
    }
    cv_.notify_all();
  }
  bool WaitForPostCalls(int n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return post_calls_ >= n; });
  }

  WindowId foreground = 0, focus = 0, under = 0;
  input::Point cursor{500, 300};

 private:
  // A window that does not exist answers like the system does: no parent, no class, not visible.
  const Window& At(WindowId w) const {
    static const Window none{"", 0, 0, false, {}};
    auto it = windows_.find(w);
    return it == windows_.end() ? none : it->second;
  }
  // Pre-order over descendants in creation order, as the system's child enumeration visits them.
  bool Walk(WindowId w, const std::function<bool(WindowId)>& visit) {
    for (WindowId c : order_) {
      // c comes from order_, so operator[] finds an existing window. A false from the visitor at
      // any depth stops the whole walk.
      if (windows_[c].parent != w) continue;
      if (!visit(c) || !Walk(c, visit)) return false;
    }
    return true;
  }
  std::map<WindowId, Window> windows_;
  std::vector<WindowId> order_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool hold_posts_ = false;
  int post_calls_ = 0;
  std::vector<PostedMessage> posted_;
};

// Style given to the scrollbar that SiblingScrollbarGetsTheLineScrollThroughItsParent treats as
// vertical.
constexpr uint32_t kVert = 1;

// lparam carries the scrollbar id, 0 when no bar is involved.
PostedMessage HScroll(WindowId to, uint32_t code, WindowId bar) {
  return {to, input::kWmHScroll, code, static_cast<intptr_t>(bar)};
}
// One notch of line scrolling: line-left or line-right, then end-scroll, both to the same target.
std::vector<PostedMessage> LineScroll(WindowId to, bool right, WindowId bar) {
  return {HScroll(to, right ? input::kSbLineRight : input::kSbLineLeft, bar), HScroll(to, input::kSbEndScroll, bar)};
}

// An application frame whose focus window is a child of the frame.
struct Scene {
  FakeDesktop desk;
  WindowId frame, focus, other;
  // Creates frame 0x100, then focus 0x110 and other 0x120, both children of the frame. other is
  // the window under the cursor.
  Scene(const std::string& frame_cls, const std::string& focus_cls) {
    frame = desk.Add(frame_cls);
    focus = desk.Add(focus_cls, frame);
    other = desk.Add("Other", frame);
    desk.foreground = frame;
    desk.focus = focus;
    desk.under = other;
  }
};

TEST(HScroll, NoScrollbarGoesToTheFocusWindow) {
  Scene s("Frame", "Edit");
  input::PerformHScrollStep(s.desk, -1);
  input::PerformHScrollStep(s.desk, 5);  // the size of a step is its sign only
  // A zero step posts nothing: three calls give only two pairs.
  input::PerformHScrollStep(s.desk, 0);
  EXPECT_EQ(s.desk.posted(), Concat<PostedMessage>({LineScroll(s.focus, false, 0), LineScroll(s.focus, true, 0)}));
}

// These focus class names make the window under the cursor the target. The third block shows that
// a near-miss name falls back to the focus window.
TEST(HScroll, ApplicationsThatWantTheWindowUnderTheCursor) {
  {
    Scene s("Frame", "DirectUIHWND");
    input::PerformHScrollStep(s.desk, 1);
    EXPECT_EQ(s.desk.posted(), LineScroll(s.other, true, 0));
  }
  {
    Scene s("Frame", "TPageControl");
    const WindowId box = s.desk.Add("TibDrawBox", s.focus);
    s.desk.under = box;
    input::PerformHScrollStep(s.desk, -1);
    EXPECT_EQ(s.desk.posted(), LineScroll(box, false, 0));
  }
  {
    Scene s("Frame", "TPageControlX");  // exact class names only
    s.desk.under = s.desk.Add("TibDrawBox", s.focus);
    input::PerformHScrollStep(s.desk, -1);
    EXPECT_EQ(s.desk.posted(), LineScroll(s.focus, false, 0));
  }
}

TEST(HScroll, SiblingScrollbarGetsTheLineScrollThroughItsParent) {
  Scene s("Frame", "Edit");
  s.desk.Add("ScrollBar", s.frame, kVert);         // vertical: never chosen
  s.desk.Add("ScrollBar", s.frame, 0, false);  // overwritten by the visible one
  const WindowId bar = s.desk.Add("ScrollBar", s.frame);
  s.desk.Add("TScrollBar", s.frame, 0, false);     // after the visible one: not reached
  input::PerformHScrollStep(s.desk, -1);
  // The target is the bar's parent, here the frame, and the bar's id rides in lparam.
  EXPECT_EQ(s.desk.posted(), LineScroll(s.frame, false, bar));
}

TEST(HScroll, InvisibleScrollbarsOverwriteEachOther) {
  Scene s("Frame", "Edit");
  s.desk.Add("NUIScrollbarX", s.frame);  // not a scrollbar class
  s.desk.Add("TScrollBar", s.frame, 0, false);
  const WindowId holder = s.desk.Add("Panel", s.frame);
  const WindowId last = s.desk.Add("ScrollBar", holder, 0, false);  // nested ones count too
  input::PerformHScrollStep(s.desk, 1);
  // With no visible bar, the last matching one met in the pre-order walk wins, here the nested
  // one, and its parent gets the message.
  EXPECT_EQ(s.desk.posted(), LineScroll(holder, true, last));
}

// A bar inside the focus window sends the line scroll to the window under the cursor. With the
// second frame class, each step is first preceded by a control-modified wheel to the bar: +120 for
// a left step, -120 for a right one.
TEST(HScroll, ScrollbarInsideTheFocusWindow) {
  {
    Scene s("Frame", "Canvas");
    const WindowId bar = s.desk.Add("ScrollBar", s.focus);
    input::PerformHScrollStep(s.desk, 1);
    EXPECT_EQ(s.desk.posted(), LineScroll(s.other, true, bar));
  }
  {
    Scene s("illustrator_frame", "Canvas");
    const WindowId bar = s.desk.Add("ScrollBar", s.focus);
    input::PerformHScrollStep(s.desk, -1);
    input::PerformHScrollStep(s.desk, 1);
    const std::vector<PostedMessage> want = Concat<PostedMessage>({
        {{bar, input::kWmMouseWheel, input::MakeWParam(input::kMkControl, 120), 0}},
        LineScroll(s.other, false, bar),
        {{bar, input::kWmMouseWheel, input::MakeWParam(input::kMkControl, -120), 0}},
        LineScroll(s.other, true, bar),
    });
    EXPECT_EQ(s.desk.posted(), want);
  }
}

TEST(HScroll, NuiScrollbars) {
  {
    // Its parent is not an "excel" window: the line scroll goes to that parent.
    Scene s("Frame", "DirectUIHWND");
    const WindowId pane = s.desk.Add("NetUIHWND", s.frame);
    const WindowId bar = s.desk.Add("NUIScrollbar", pane);
    input::PerformHScrollStep(s.desk, 1);
    EXPECT_EQ(s.desk.posted(), LineScroll(pane, true, bar));
  }
  {
    // In an "excel" pane the focus window is the target, and a DirectUIHWND target scrolls through
    // the bar itself.
    Scene s("Frame", "DirectUIHWND");
    const WindowId pane = s.desk.Add("excel7", s.frame);
    const WindowId bar = s.desk.Add("NUIScrollbar", pane);
    input::PerformHScrollStep(s.desk, -1);
    EXPECT_EQ(s.desk.posted(), LineScroll(bar, false, bar));
  }
  {
    Scene s("Frame", "DirectUIHWND");
    const WindowId pane = s.desk.Add("EXCEL7", s.frame);  // case matters
    const WindowId bar = s.desk.Add("NUIScrollbar", pane);
    input::PerformHScrollStep(s.desk, -1);
    EXPECT_EQ(s.desk.posted(), LineScroll(pane, false, bar));
  }
}

TEST(HScroll, VisioFocusIsTheTarget) {
  // The focus window's parent is the frame; with VISIOG focus the target's parent decides.
  Scene s("iTunes", "VISIOG");
  s.desk.Add("ScrollBar", s.frame);
  input::PerformHScrollStep(s.desk, 1);
  // The expected point is client (2,2) of the target turned into screen coordinates. A right step
  // sends a shift-modified -120.
  const auto p = s.desk.ClientToScreen(s.other, {2, 2});
  EXPECT_EQ(s.desk.posted(),
            (std::vector<PostedMessage>{{s.other, input::kWmMouseWheel, input::MakeWParam(input::kMkShift, -120),
                                         input::MakeLParam(p.x, p.y)}}));
}

TEST(HScroll, MiddleDragForPgl) {
  Scene s("Frame", "PGLCanvas");
  s.desk.cursor = {100, 250};
  // Focus origin is (0x110, 7) = (272, 7), so the cursor (100,250) is client (-172,243).
  const auto c = s.desk.ScreenToClient(s.focus, s.desk.cursor);
  input::PerformHScrollStep(s.desk, 1);
  input::PerformHScrollStep(s.desk, -1);
  const std::vector<PostedMessage> want = {
      {s.focus, input::kWmMouseMove, input::kMkMButton, input::MakeLParam(c.x, c.y)},
      {s.focus, input::kWmMouseMove, input::kMkMButton, input::MakeLParam(c.x + 10, c.y)},
      {s.focus, input::kWmMouseMove, input::kMkMButton, input::MakeLParam(c.x, c.y)},
      {s.focus, input::kWmMouseMove, input::kMkMButton, input::MakeLParam(c.x - 10, c.y)},
  };
  EXPECT_EQ(s.desk.posted(), want);
  EXPECT_LT(c.x, 0) << "client x is negative here, so the packing must keep the sign";
}

TEST(HScroll, MozillaGetsTheHorizontalWheel) {
  Scene s("Frame", "MozillaWindowClass");
  s.desk.cursor = {-30, 1200};  // a monitor left of the primary one
  input::PerformHScrollStep(s.desk, 1);
  input::PerformHScrollStep(s.desk, -2);
  // wparam holds the signed amount in its high 16 bits: +120 for right and 0xFF88, that is -120,
  // for left, even though the step was -2.
  const std::vector<PostedMessage> want = {
      {s.focus, input::kWmMouseHWheel, 120u << 16, input::MakeLParam(-30, 1200)},
      {s.focus, input::kWmMouseHWheel, 0xFF88u << 16, input::MakeLParam(-30, 1200)},
  };
  EXPECT_EQ(s.desk.posted(), want);
  // x = -30 becomes 0xFFE2 in the low half and y = 1200 is 0x04B0 in the high half. The 32-bit
  // value is sign-extended.
  EXPECT_EQ(input::MakeLParam(-30, 1200), static_cast<intptr_t>(static_cast<int32_t>(0x04B0FFE2)));
}

// Here a left step sends a positive shifted wheel delta to the window under the cursor.
TEST(HScroll, ITunesGetsAShiftedWheelAtTheCursorWindow) {
  Scene s("iTunes", "iTunesList");
  input::PerformHScrollStep(s.desk, -1);
  const auto p = s.desk.ClientToScreen(s.other, {2, 2});
  EXPECT_EQ(s.desk.posted(),
            (std::vector<PostedMessage>{{s.other, input::kWmMouseWheel, input::MakeWParam(input::kMkShift, 120),
                                         input::MakeLParam(p.x, p.y)}}));
}

TEST(HScroll, WithoutFocusTheWindowUnderTheCursorScrolls) {
  Scene s("Frame", "Edit");
  s.desk.focus = 0;
  input::PerformHScrollStep(s.desk, 1);
  // With no focus window, the line scroll goes to the window under the cursor.
  EXPECT_EQ(s.desk.posted(), LineScroll(s.other, true, 0));
  s.desk.under = 0;  // and with nothing there nothing is delivered
  input::PerformHScrollStep(s.desk, 1);
  EXPECT_EQ(s.desk.posted().size(), 2u);
}

// The worker against a fake desktop: one step per wake-up, the queue carried across a busy spell.
class HScrollWorkerTest : public ::testing::Test {
 protected:
  // Empties the queue, points the window system at the fake desktop, then starts the worker, which
  // is handed stop_.
  void SetUp() override {
    input::TakeHScrollSteps();
    previous_ = input::SetWindowSystem(&scene_.desk);
    worker_ = std::thread(input::RunHScrollWorker, &stop_);
  }
  // Posts are released first, so join cannot wait forever on a worker blocked in Post.
  void TearDown() override {
    scene_.desk.HoldPosts(false);
    stop_ = true;
    worker_.join();
    input::SetWindowSystem(previous_);
    input::TakeHScrollSteps();
  }
  // Pulses until `n` messages were posted (a pulse before the worker waits is lost by design).
  bool PulseUntilPosted(std::size_t n) {
    for (int i = 0; i < 500; ++i) {
      if (scene_.desk.posted().size() >= n) return true;
      input::HScrollWake().Pulse();
      // 10 ms apart for up to 500 tries, about five seconds in all.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  Scene scene_{"Frame", "Edit"};
  std::atomic<bool> stop_{false};
  std::thread worker_;
  input::WindowSystem* previous_ = nullptr;
};

TEST_F(HScrollWorkerTest, ManyQueuedStepsMakeOneStep) {
  // -7 queued before any pulse: the worker posts a single left notch, two messages, and clears the
  // whole count.
  input::HScrollSteps().fetch_add(-7);
  ASSERT_TRUE(PulseUntilPosted(2));
  EXPECT_EQ(scene_.desk.posted(), LineScroll(scene_.focus, false, 0));
  EXPECT_EQ(input::HScrollSteps().load(), 0);
}

TEST_F(HScrollWorkerTest, StepsQueuedWhileBusyAreTakenAtTheNextPulse) {
  // Held, so the worker blocks inside its first Post.
  scene_.desk.HoldPosts(true);
  input::HScrollSteps().fetch_add(-1);
  // Pulses until the worker has entered Post at least once.
  for (int i = 0; i < 500 && !scene_.desk.WaitForPostCalls(1, std::chrono::milliseconds(10)); ++i)
    input::HScrollWake().Pulse();
  ASSERT_TRUE(scene_.desk.WaitForPostCalls(1, std::chrono::seconds(1))) << "worker never woke";
  // The worker is stuck posting: these pulses find nobody waiting.
  for (int i = 0; i < 3; ++i) kt_queue_hscroll(1);
  // The queue still grows while the worker is busy. The -1 was taken, so the three +1 leave 3.
  EXPECT_EQ(input::HScrollSteps().load(), 3);
  scene_.desk.HoldPosts(false);
  // Once released, the held left notch completes. A later pulse takes all three right steps as a
  // single notch, for four messages in all.
  ASSERT_TRUE(PulseUntilPosted(4));
  // Waits a little longer so any extra post would appear before the final comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(scene_.desk.posted(), Concat<PostedMessage>({LineScroll(scene_.focus, false, 0), LineScroll(scene_.focus, true, 0)}));
  EXPECT_EQ(input::HScrollSteps().load(), 0);
}

}  // namespace
}  // namespace kt::test
