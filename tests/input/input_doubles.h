// Test doubles of the input engine's seams; each installs itself for its lifetime.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "input/button_swap.h"
#include "input/inject.h"
#include "input/screen_tools.h"
#include "input/shell.h"

namespace kt::test {

// Captures injected input events instead of sending them. The constructor installs this object as
// the injector and keeps what SetInjector returns; the destructor reinstalls that value. Nested
// instances must therefore be destroyed in reverse order of creation.
class RecordingInjector final : public input::Injector {
 public:
  RecordingInjector() : previous_(input::SetInjector(this)) {}
  ~RecordingInjector() override { input::SetInjector(previous_); }
  // Send may run on another thread. The notify comes after the lock is released, so a thread woken
  // in WaitFor does not at once block on the mutex again.
  void Send(const input::InputEvent& e) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
    }
    cv_.notify_all();
  }
  // Returns a copy taken under the lock, so a test can inspect it while Send keeps appending.
  std::vector<input::InputEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  // Waits until at least `n` records arrived.
  bool WaitFor(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked first and after every wakeup. It returns true at once if n records
    // are already present. False means the timeout passed with fewer than n records.
    return cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<input::InputEvent> events_;
  input::Injector* previous_;
};

// Records the shell calls as text: "com+", "com-", "launch <target>", "desktop".
class RecordingShell final : public input::Shell {
 public:
  RecordingShell() : previous_(input::SetShell(this)) {}
  ~RecordingShell() override { input::SetShell(previous_); }
  // Always reports success, so the code under test goes on as if BeginCom worked.
  bool BeginCom() override {
    calls.push_back("com+");
    return true;
  }
  void EndCom() override { calls.push_back("com-"); }
  void Launch(WStringView target) override { calls.push_back(std::string("launch ").append(Utf16ToUtf8(target))); }
  void ToggleDesktop() override { calls.push_back("desktop"); }
  // Public so tests compare it directly. Unlike RecordingInjector it has no lock, so only one
  // thread may call into it.
  std::vector<std::string> calls;

 private:
  input::Shell* previous_;
};

// Answers Swapped with the value fixed at construction, and is installed and restored like the
// other doubles.
class FixedButtonSwap final : public input::ButtonSwap {
 public:
  explicit FixedButtonSwap(bool swapped) : swapped_(swapped), previous_(input::SetButtonSwap(this)) {}
  ~FixedButtonSwap() override { input::SetButtonSwap(previous_); }
  bool Swapped() override { return swapped_; }

 private:
  bool swapped_;
  input::ButtonSwap* previous_;
};

// Screen tools whose visibility the test sets and which record every call made to them, e.g.
// "spot(0,1)", "laser(0,0,0)", "timer(250)", "kill".
class RecordingScreenTools final : public input::ScreenTools {
 public:
  RecordingScreenTools() : previous_(input::SetScreenTools(this)) {}
  ~RecordingScreenTools() override { input::SetScreenTools(previous_); }
  void ToggleSpotLight(int a, int b) override { Add("spot", {a, b}); }
  void ToggleLaserPen(int a, int b, int c) override {
    Add("laser", {a, b, c});
    laser_window = true;  // the dot window is created on first use
  }
  void ToggleHighlight(int a, int b) override { Add("highlight", {a, b}); }
  void ToggleSnap(int a, int b) override { Add("snap", {a, b}); }
  void ToggleMag(int a) override { Add("mag", {a}); }
  bool IsSpotLightOn() override { return spotlight_on; }
  bool IsLaserPenOn() override { return laser_on; }
  bool LaserWindowExists() override { return laser_window; }
  void SetLaserTimer(unsigned ms) override { Add("timer", {static_cast<int>(ms)}); }
  void KillLaserTimer() override { calls.push_back("kill"); }

  // Answers set by the test. laser_window is the only one that changes by itself: it becomes true
  // after the first ToggleLaserPen.
  bool spotlight_on = false;
  bool laser_on = false;
  bool laser_window = false;
  std::vector<std::string> calls;

 private:
  // Formats a call as name(a,b,...) with no spaces. For example, Add("laser", {1, 2, 3}) records
  // "laser(1,2,3)". An empty list records "name()".
  void Add(const char* name, std::initializer_list<int> args) {
    std::ostringstream s;
    s << name << '(';
    const char* sep = "";
    for (int a : args) {
      s << sep << a;
      sep = ",";
    }
    s << ')';
    calls.push_back(s.str());
  }
  input::ScreenTools* previous_;
};

}  // namespace kt::test
