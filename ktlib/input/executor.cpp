// Carries out one catalogue function when a bound button goes down or up.
#include <atomic>
#include <chrono>
#include <thread>

#include "kt.h"
#include "input/button_swap.h"
#include "input/executor.h"
#include "input/hscroll.h"
#include "input/inject.h"
#include "input/modes.h"
#include "input/screen_tools.h"
#include "input/shell.h"
#include "misc/background_thread.h"

namespace kt::input {

namespace {

constexpr unsigned kVkVolumeMute = 0xAD;
constexpr auto kClickGap = std::chrono::milliseconds(20);
constexpr unsigned kLaserHoldMs = 250;

std::atomic<int> g_action_threads{0};

// The function data as handed in; bytes past `len` (or of a null pointer) read as 0, so a short
// buffer from an outside caller is never read past its end.
class Data {
 public:
  Data(const unsigned char* bytes, int len) : bytes_(bytes), len_(bytes ? (len < 0 ? 0 : len) : 0) {}
  int size() const { return len_; }
  unsigned u(int i) const { return i < len_ ? bytes_[i] : 0u; }
  int s(int i) const { return static_cast<signed char>(static_cast<unsigned char>(u(i))); }

 private:
  const unsigned char* bytes_;
  int len_;
};

// Double click with the primary button, on its own thread: the caller holds the trigger lock and
// must not wait 60 ms. With swapped buttons the primary one is the right button.
void StartDoubleClick() {
  const unsigned primary = CurrentButtonSwap().Swapped() ? 2u : 1u;
  g_action_threads.fetch_add(1);
  try {
    StartBackgroundThread([primary] {
      kt_send_mouse_buttons(primary, 1);
      std::this_thread::sleep_for(kClickGap);
      kt_send_mouse_buttons(primary, 0);
      std::this_thread::sleep_for(kClickGap);
      kt_send_mouse_buttons(primary, 1);
      std::this_thread::sleep_for(kClickGap);
      kt_send_mouse_buttons(primary, 0);
      g_action_threads.fetch_sub(1);
    });
  } catch (...) {
    g_action_threads.fetch_sub(1);
    throw;
  }
}

// Keys from byte 1 up to the first zero byte.
template <typename F>
void ForEachKey(const Data& d, F&& f) {
  for (int i = 1; i < d.size() && d.u(i) != 0; ++i) f(i);
}

// A short press toggles the spotlight; holding past the timer shows the laser pointer instead.
void Spotlight(const Data& d, bool pressed) {
  ScreenTools& tools = CurrentScreenTools();
  if (tools.LaserWindowExists()) tools.KillLaserTimer();
  if (pressed) {
    if (!tools.IsSpotLightOn()) {
      tools.ToggleSpotLight(0, 1);
      tools.ToggleLaserPen(0, 0, 0);
      tools.SetLaserTimer(kLaserHoldMs);
    }
    return;
  }
  if (tools.IsLaserPenOn()) {
    tools.ToggleLaserPen(0, 0, 0);
  } else {
    tools.ToggleLaserPen(0, 0, 0);
    tools.ToggleSpotLight(static_cast<int>(d.u(0)), 0);
  }
}

int Execute(uint8_t type, const Data& d, bool pressed) {
  ModeState& m = g_modes;
  switch (type) {
    case KT_FUNC_MOUSE_BUTTON:
      kt_send_mouse_buttons(d.u(1), d.u(0) != 0);
      return 1;
    case KT_FUNC_KEYS:
      ForEachKey(d, [&](int i) { kt_send_key(d.u(i), d.u(0) != 0); });
      return 1;
    case KT_FUNC_DOUBLE_CLICK:
      if (pressed) StartDoubleClick();
      return 1;
    case KT_FUNC_TILT:
      if (d.s(1) != 0) kt_queue_hscroll(d.s(1));
      if (d.s(0) != 0) kt_send_wheel(d.s(0));
      return 1;
    case KT_FUNC_MY_COMPUTER:
      if (pressed) CurrentShell().Launch(KT_TEXT("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"));
      return 1;
    case KT_FUNC_CALCULATOR:
      if (pressed) CurrentShell().Launch(KT_TEXT("calc.exe"));
      return 1;
    case KT_FUNC_SHOW_DESKTOP:
      if (pressed) CurrentShell().ToggleDesktop();
      return 1;
    case KT_FUNC_WEB_BROWSER:
      if (pressed) CurrentShell().Launch(KT_TEXT("http://"));
      return 1;
    case KT_FUNC_SPOTLIGHT:
      Spotlight(d, pressed);
      return 1;
    case KT_FUNC_SCROLL_MODE:
      if (pressed) {
        Put(m.wheel_used, 0);
        Put(m.wheel_mode, static_cast<int32_t>(d.u(0)));
        Put(m.wheel_option, static_cast<int32_t>(d.u(1)));
      } else {
        // A click without a wheel turn mutes in volume mode.
        if (Get(m.wheel_used) == 0 && Get(m.wheel_mode) == 1) kt_tap_key(kVkVolumeMute);
        Put(m.wheel_mode, 0);
      }
      return 1;
    case KT_FUNC_MOTION:
      if (pressed) {
        Put(m.motion_direction, 0);
        Put(m.motion_x, 0);
        Put(m.motion_y, 0);
        Put(m.motion_mode, static_cast<int32_t>(d.u(0)));
      } else {
        if (Get(m.motion_direction) == 0 && Get(m.motion_mode) == 1) kt_tap_key(kVkVolumeMute);
        Put(m.motion_direction, 0);
        Put(m.motion_mode, 0);
      }
      return 1;
    case KT_FUNC_HIGHLIGHT:
      if (pressed) CurrentScreenTools().ToggleHighlight(0, 0);
      return 1;
    case KT_FUNC_SNAP:
      if (!pressed) CurrentScreenTools().ToggleSnap(static_cast<int>(d.u(0)), 0);
      return 1;
    case KT_FUNC_SLOW_DOWN:
      if (pressed) {
        Put(m.slowdown_rem_x, 0);
        Put(m.slowdown_rem_y, 0);
        Put(m.slowdown_active, 1);
        Put(m.slowdown_divisor, static_cast<int32_t>(d.u(0)) + 1);
      } else {
        Put(m.slowdown_active, 0);
      }
      return 1;
    case KT_FUNC_MAGNIFIER:
      if (pressed) CurrentScreenTools().ToggleMag(static_cast<int>(d.u(0)));
      return 1;
    case KT_FUNC_SLIDE_SHOW:
      // A chord: all keys down in order, then up in reverse order, on the press only.
      if (pressed) {
        int last = 0;
        ForEachKey(d, [&](int i) {
          kt_send_key(d.u(i), 1);
          last = i;
        });
        for (int i = last; i >= 1; --i) kt_send_key(d.u(i), 0);
      }
      return 1;
    default:
      return 256;
  }
}

// COM is initialised around every action because the desktop toggle needs it on whatever thread
// delivered the button.
class ComScope {
 public:
  ComScope() : active_(CurrentShell().BeginCom()) {}
  ~ComScope() {
    if (active_) CurrentShell().EndCom();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool active_;
};

}  // namespace

void OnLaserHoldTimer() {
  ScreenTools& tools = CurrentScreenTools();
  tools.KillLaserTimer();
  tools.ToggleLaserPen(0, 1, 1);
}

bool WaitForActionThreads(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (g_action_threads.load() != 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kt::input

void kt_send_key(unsigned vk, int down) {
  if (vk == 0) return;
  kt::input::CurrentInjector().Send(kt::input::KeyEvent(static_cast<uint16_t>(vk & 0xFFFF), down != 0));
}

void kt_tap_key(unsigned vk) {
  if (vk == 0) return;
  kt_send_key(vk, 1);
  kt_send_key(vk, 0);
}

void kt_send_mouse_buttons(unsigned mask, int down) {
  if (mask == 0) return;
  kt::input::CurrentInjector().Send(kt::input::MouseButtonsEvent(mask, down != 0));
}

void kt_send_wheel(int steps) {
  kt::input::CurrentInjector().Send(kt::input::WheelEvent(steps * kt::input::kWheelDelta));
}

int KT_ExecuteAction(unsigned char type, const unsigned char* data, int len, int pressed) {
  try {
    kt::input::ComScope com;
    return kt::input::Execute(type, kt::input::Data(data, len), pressed != 0);
  } catch (...) {
    return 1;
  }
}
