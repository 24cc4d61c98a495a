// Library-wide mode variables. The executor switches them on a bound button's press and off on its
// release; the raw-input thread and the mouse hook read them without locks, so each is one 32-bit
// value written whole (relaxed atomics).
#pragma once

#include <atomic>
#include <cstdint>

namespace kt::input {

struct ModeState {
  // Wheel mode while a button is held: 0 off, 1 volume, 2 page, 3 horizontal, 4 back/forward.
  std::atomic<int32_t> wheel_mode{0};
  std::atomic<int32_t> wheel_option{0};  // 1 = reversed (mode 4)
  std::atomic<int32_t> wheel_used{0};    // the wheel turned during this hold
  // Motion gesture while a button is held: 0 off, 1 volume, 2 scroll.
  std::atomic<int32_t> motion_mode{0};
  std::atomic<int32_t> motion_x{0};
  std::atomic<int32_t> motion_y{0};
  std::atomic<int32_t> motion_direction{0};  // 0 until the gesture has started
  // Slow-down.
  std::atomic<int32_t> slowdown_active{0};
  std::atomic<int32_t> slowdown_divisor{8};
  std::atomic<int32_t> slowdown_rem_x{0};
  std::atomic<int32_t> slowdown_rem_y{0};
};

extern ModeState g_modes;

inline int32_t Get(const std::atomic<int32_t>& v) { return v.load(std::memory_order_relaxed); }
inline void Put(std::atomic<int32_t>& v, int32_t value) { v.store(value, std::memory_order_relaxed); }

}  // namespace kt::input
