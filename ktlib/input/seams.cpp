// Holders of the input engine's installable seams, the event builders, and the defaults that are the
// same everywhere or belong to the portable build.
#include <atomic>

#include "input/button_swap.h"
#include "input/inject.h"
#include "input/screen_tools.h"
#include "input/shell.h"

namespace kt::input {

// Platform defaults (input/win/*.cpp on Windows, below otherwise).
Injector& DefaultInjector();
Shell& DefaultShell();
ButtonSwap& DefaultButtonSwap();

namespace {

std::atomic<Injector*> g_injector{nullptr};
std::atomic<Shell*> g_shell{nullptr};
std::atomic<ButtonSwap*> g_swap{nullptr};
std::atomic<ScreenTools*> g_tools{nullptr};

// The screen tools have not been plugged in: no tool window exists, so nothing is ever visible and
// a toggle has nothing to show.
class NoScreenTools final : public ScreenTools {
 public:
  void ToggleSpotLight(int, int) override {}
  void ToggleLaserPen(int, int, int) override {}
  void ToggleHighlight(int, int) override {}
  void ToggleSnap(int, int) override {}
  void ToggleMag(int) override {}
  bool IsSpotLightOn() override { return false; }
  bool IsLaserPenOn() override { return false; }
  bool LaserWindowExists() override { return false; }
  void SetLaserTimer(unsigned) override {}
  void KillLaserTimer() override {}
};

}  // namespace

InputEvent KeyEvent(uint16_t vk, bool down) {
  InputEvent e;
  e.kind = InputEvent::Kind::Keyboard;
  e.vk = vk;
  e.flags = down ? 0 : kKeyUp;
  return e;
}

InputEvent MouseButtonsEvent(uint32_t mask, bool down) {
  InputEvent e;
  if (mask & 1) e.flags |= down ? kMouseLeftDown : kMouseLeftUp;
  if (mask & 2) e.flags |= down ? kMouseRightDown : kMouseRightUp;
  if (mask & 4) e.flags |= down ? kMouseMiddleDown : kMouseMiddleUp;
  if (mask & (8 | 16)) {
    e.flags |= down ? kMouseXDown : kMouseXUp;
    if (mask & 8) e.mouse_data |= kXButton1;
    if (mask & 16) e.mouse_data |= kXButton2;
  }
  return e;
}

InputEvent WheelEvent(int32_t delta) {
  InputEvent e;
  e.flags = kMouseWheel;
  e.mouse_data = static_cast<uint32_t>(delta);
  return e;
}

InputEvent HorizontalWheelEvent(int32_t delta) {
  InputEvent e;
  e.flags = kMouseHWheel;
  e.mouse_data = static_cast<uint32_t>(delta);
  return e;
}

InputEvent RelativeMoveEvent(int32_t dx, int32_t dy) {
  InputEvent e;
  e.flags = kMouseMove;
  e.dx = dx;
  e.dy = dy;
  return e;
}

Injector& CurrentInjector() {
  Injector* i = g_injector.load();
  return i ? *i : DefaultInjector();
}
Injector* SetInjector(Injector* injector) { return g_injector.exchange(injector); }

Shell& CurrentShell() {
  Shell* s = g_shell.load();
  return s ? *s : DefaultShell();
}
Shell* SetShell(Shell* shell) { return g_shell.exchange(shell); }

ButtonSwap& CurrentButtonSwap() {
  ButtonSwap* s = g_swap.load();
  return s ? *s : DefaultButtonSwap();
}
ButtonSwap* SetButtonSwap(ButtonSwap* swap) { return g_swap.exchange(swap); }

ScreenTools& CurrentScreenTools() {
  static NoScreenTools none;
  ScreenTools* t = g_tools.load();
  return t ? *t : none;
}
ScreenTools* SetScreenTools(ScreenTools* tools) { return g_tools.exchange(tools); }

#if !defined(_WIN32)

namespace {

// The portable build has no desktop to inject into or launch on.
class NoInjector final : public Injector {
 public:
  void Send(const InputEvent&) override {}
};

class NoShell final : public Shell {
 public:
  bool BeginCom() override { return false; }
  void EndCom() override {}
  void Launch(WStringView) override {}
  void ToggleDesktop() override {}
};

class NeverSwapped final : public ButtonSwap {
 public:
  bool Swapped() override { return false; }
};

}  // namespace

Injector& DefaultInjector() {
  static NoInjector i;
  return i;
}
Shell& DefaultShell() {
  static NoShell s;
  return s;
}
ButtonSwap& DefaultButtonSwap() {
  static NeverSwapped s;
  return s;
}

#endif

}  // namespace kt::input
