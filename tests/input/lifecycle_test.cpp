// KT_InitLib and KT_FreeLib over a recording platform. A suite of its own: starting the library
// also starts the horizontal-scroll worker, which would take the steps other suites count.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/library_state.h"
#include "input/lifecycle.h"
#include "input/trigger_table.h"
#include "kt.h"
#include "platform/named_lock.h"

namespace kt::test {
namespace {

// Does nothing; only its address matters, compared against lib::EventCallback().
void Callback(KT_CALLBACK_EVENT) {}

// A function-key trigger on the given mouse-button mask with a fixed two-byte press sequence. The
// tests check only that it is stored and that its button becomes blocked.
KT_TRIGGER_DEF Binding(uint32_t mouse_button) {
  KT_TRIGGER_DEF t{};
  t.mouse_button = mouse_button;
  t.type = KT_FUNC_KEYS;
  t.press[0] = 1;
  t.press[1] = 65;
  return t;
}

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Runs before and after each test, because KT_FreeLib leaves the process unable to start the
  // library again, as the first test's last check shows.
  static void Reset() {
    lib::ResetLibraryStateForTesting();
    input::ResetTriggerTableForTesting();
    input::ResetLifecycleForTesting();
  }
};

// --- Lifecycle -----------------------------------------------------------------------------------

class RecordingPlatform final : public input::CapturePlatform {
 public:
  RecordingPlatform() : previous_(input::SetCapturePlatform(this)) {}
  ~RecordingPlatform() override { input::SetCapturePlatform(previous_); }
  void BeginCom() override { Add("com+"); }
  void EndCom() override { Add("com-"); }
  void InstallHooks() override { Add("hooks"); }
  // The text records whether the event callback was still set when the input hooks came off, so
  // the expected list also checks the order of teardown.
  void RemoveInputHooks() override { Add(lib::HasEventCallback() ? "unhook (callback still set)" : "unhook"); }
  void RemoveForegroundHook() override { Add("unhook foreground"); }
  void StartRawInputThread() override { Add("raw thread"); }
  void EndRawInputThread() override { Add("raw quit"); }
  std::vector<std::string> calls;

 private:
  void Add(const char* c) { calls.emplace_back(c); }
  input::CapturePlatform* previous_;
};

class RecordingLocks final : public NamedLockFactory {
 public:
  RecordingLocks() : previous_(SetNamedLockFactory(this)) {}
  ~RecordingLocks() override { SetNamedLockFactory(previous_); }
  // Records every requested name, then returns a lock from CreateProcessLocalLock instead of
  // asking the previous factory.
  std::unique_ptr<NamedLock> Create(WStringView name) override {
    names.push_back(Utf16ToUtf8(name));
    return CreateProcessLocalLock(name);
  }
  std::vector<std::string> names;

 private:
  NamedLockFactory* previous_;
};

TEST_F(LifecycleTest, InitLibStartsOnceAndFreeLibStopsEventsFirst) {
  lib::SetEventCallback(nullptr);
  RecordingPlatform platform;
  RecordingLocks locks;
  // 250 filters whose types cycle from 1 to 7. The count is above the limit, and the checks below
  // expect it clamped to 200.
  std::vector<KT_FILTER_DEF> filters(250);
  for (std::size_t i = 0; i < filters.size(); ++i) filters[i].type = static_cast<uint8_t>(i % 7 + 1);

  EXPECT_EQ(KT_InitLib(&Callback, filters.data(), 250), 1);
  EXPECT_EQ(lib::FilterCount(), 200) << "clamped";
  EXPECT_EQ(lib::EventCallback(), &Callback);
  EXPECT_TRUE(input::LibraryRunning());
  // With simple mode at its default, the raw-input thread starts before BeginCom and the hooks.
  // The next test shows that simple mode 0 leaves it out.
  const std::vector<std::string> started = {"raw thread", "com+", "hooks"};
  EXPECT_EQ(platform.calls, started);
  EXPECT_NE(std::find(locks.names.begin(), locks.names.end(), "LOCAL\\kt_HIGHTLAP"), locks.names.end());

  // A second start changes nothing.
  EXPECT_EQ(KT_InitLib(nullptr, filters.data(), 1), 0);
  // The second call returned 0 and passed a null callback and a count of 1, yet neither the filter
  // count nor the callback changed.
  EXPECT_EQ(lib::FilterCount(), 200);
  EXPECT_EQ(lib::EventCallback(), &Callback);
  EXPECT_EQ(platform.calls.size(), 3u);

  platform.calls.clear();
  KT_FreeLib();
  // Plain "unhook" means the callback was already cleared when the input hooks were removed. The
  // raw thread ends next, then the foreground hook, and EndCom comes last.
  const std::vector<std::string> stopped = {"unhook", "raw quit", "unhook foreground", "com-"};
  EXPECT_EQ(platform.calls, stopped);
  EXPECT_FALSE(lib::HasEventCallback());
  EXPECT_FALSE(input::LibraryRunning());

  // No way back within the process.
  EXPECT_EQ(KT_InitLib(&Callback, nullptr, 0), 0);
  // After KT_FreeLib, a new KT_InitLib returns 0 and installs no callback.
  EXPECT_FALSE(lib::HasEventCallback());
}

TEST_F(LifecycleTest, SimpleModeZeroStartsNoRawInputAndTheBindingsSurviveFreeLib) {
  RecordingPlatform platform;
  KT_SetTriggerEvent(Binding(8));
  KT_SetSimpleMode(0);
  EXPECT_EQ(KT_InitLib(&Callback, nullptr, 0), 1);
  const std::vector<std::string> started = {"com+", "hooks"};
  EXPECT_EQ(platform.calls, started);
  KT_FreeLib();
  // KT_FreeLib leaves the bindings alone: the mask from Binding(8) and the single trigger are
  // still there.
  EXPECT_EQ(input::BlockedButtonMask(), 8u);
  EXPECT_EQ(input::TriggerTableSnapshot().size(), 1u);
}

TEST_F(LifecycleTest, RawInputCopyAndActiveNotifyTakeEffectAtOnce) {
  // Both switches start off after Reset and need no started library.
  EXPECT_FALSE(input::RawInputCopiesOn());
  KT_EnableRawInput(1);
  EXPECT_TRUE(input::RawInputCopiesOn());
  KT_EnableRawInput(0);
  EXPECT_FALSE(input::RawInputCopiesOn());
  EXPECT_FALSE(input::ActiveNotifyOn());
  KT_SetActiveNotify(1);
  EXPECT_TRUE(input::ActiveNotifyOn());
}

}  // namespace
}  // namespace kt::test
