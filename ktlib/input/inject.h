// Synthetic input: every event the library injects goes through this seam, so tests can read the exact
// records and the library's own hooks can recognise them by the marker.
#pragma once

#include <cstdint>

namespace kt::input {

// Extra information carried by every injected event; the library's hooks and raw-input handling let
// events with this value pass untouched.
inline constexpr uint32_t kInjectionMarker = 0xB9DB51;

// Flag values as the system defines them (the Windows injector checks them against <windows.h>).
inline constexpr uint32_t kKeyUp = 0x0002;
inline constexpr uint32_t kMouseMove = 0x0001;
inline constexpr uint32_t kMouseLeftDown = 0x0002;
inline constexpr uint32_t kMouseLeftUp = 0x0004;
inline constexpr uint32_t kMouseRightDown = 0x0008;
inline constexpr uint32_t kMouseRightUp = 0x0010;
inline constexpr uint32_t kMouseMiddleDown = 0x0020;
inline constexpr uint32_t kMouseMiddleUp = 0x0040;
inline constexpr uint32_t kMouseXDown = 0x0080;
inline constexpr uint32_t kMouseXUp = 0x0100;
inline constexpr uint32_t kMouseWheel = 0x0800;
inline constexpr uint32_t kMouseHWheel = 0x1000;
inline constexpr uint32_t kXButton1 = 1;
inline constexpr uint32_t kXButton2 = 2;
inline constexpr int32_t kWheelDelta = 120;

// One input record, field for field what SendInput receives.
struct InputEvent {
  enum class Kind : uint8_t { Mouse = 0, Keyboard = 1 };
  Kind kind = Kind::Mouse;
  int32_t dx = 0;           // mouse: relative motion
  int32_t dy = 0;
  uint32_t mouse_data = 0;  // mouse: wheel delta (two's complement) or X button bits
  uint16_t vk = 0;          // keyboard: virtual-key code
  uint16_t scan = 0;
  uint32_t flags = 0;       // MOUSEEVENTF_* or KEYEVENTF_*
  uint32_t time = 0;
  uintptr_t extra = kInjectionMarker;
};

InputEvent KeyEvent(uint16_t vk, bool down);
// Buttons by the library's mask (1 left, 2 right, 4 middle, 8 first and 16 second extended button);
// several buttons share one record.
InputEvent MouseButtonsEvent(uint32_t mask, bool down);
InputEvent WheelEvent(int32_t delta);
InputEvent HorizontalWheelEvent(int32_t delta);
InputEvent RelativeMoveEvent(int32_t dx, int32_t dy);

class Injector {
 public:
  virtual ~Injector() = default;
  // Sends one record (one SendInput call); the result is of no use to any caller.
  virtual void Send(const InputEvent& event) = 0;
};

Injector& CurrentInjector();
// Installs `injector` (not owned); null restores the default. Answers the previous one.
Injector* SetInjector(Injector* injector);

}  // namespace kt::input
