#include "input/slowdown.h"

#include <atomic>
#include <limits>

#include "kt.h"
#include "device/registry.h"
#include "input/inject.h"
#include "input/modes.h"

namespace kt::input {

namespace {

// Written by the application thread, read by the keyboard hook; single values, no lock.
std::atomic<uint32_t> g_hot_key{0};
std::atomic<int32_t> g_hot_key_divisor{8};

int32_t Saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Whole divisions of `acc` by `d`, leaving the part towards zero in `acc`. 64 bits so that neither
// the sum nor a negative divisor can overflow.
int32_t TakeWhole(int64_t& acc, int64_t d) {
  if (acc > -d && acc < d) return 0;
  const int64_t n = acc / d;
  acc -= n * d;
  return Saturate(n);
}

}  // namespace

void EvaluateSlowdownHotKey(uint32_t modifier_state) {
  // Left and right keys count alike: 1 Ctrl, 2 Shift, 4 Alt, 8 Windows key.
  const uint32_t held = ((modifier_state >> 4) | modifier_state) & 15u;
  const uint32_t hot_key = g_hot_key.load(std::memory_order_relaxed);
  ModeState& m = g_modes;
  if (hot_key != 0 && hot_key == held) {
    if (Get(m.slowdown_active) == 0) {
      Put(m.slowdown_rem_x, 0);
      Put(m.slowdown_rem_y, 0);
    }
    Put(m.slowdown_divisor, g_hot_key_divisor.load(std::memory_order_relaxed));
    Put(m.slowdown_active, 1);
  } else {
    // Also ends a slow-down held by a button: any other key state lets the pointer go.
    Put(m.slowdown_active, 0);
  }
}

bool SlowdownActive() { return Get(g_modes.slowdown_active) != 0; }

SlowdownMove SlowdownScale(int32_t divisor, int32_t& rem_x, int32_t& rem_y, int32_t dx, int32_t dy) {
  const int64_t d = divisor == 0 ? 1 : divisor;
  int64_t x = int64_t{rem_x} + dx;
  int64_t y = int64_t{rem_y} + dy;
  SlowdownMove move;
  move.mx = TakeWhole(x, d);
  move.my = TakeWhole(y, d);
  rem_x = Saturate(x);
  rem_y = Saturate(y);
  return move;
}

void SlowdownMotion(int32_t dx, int32_t dy) {
  ModeState& m = g_modes;
  if (Get(m.slowdown_active) == 0) return;
  int32_t d = Get(m.slowdown_divisor);
  if (d == 0) {
    d = 1;
    Put(m.slowdown_divisor, 1);
  }
  int32_t rx = Get(m.slowdown_rem_x);
  int32_t ry = Get(m.slowdown_rem_y);
  const SlowdownMove move = SlowdownScale(d, rx, ry, dx, dy);
  Put(m.slowdown_rem_x, rx);
  Put(m.slowdown_rem_y, ry);
  if (move.mx != 0 || move.my != 0) CurrentInjector().Send(RelativeMoveEvent(move.mx, move.my));
}

uint32_t SlowdownHotKey() { return g_hot_key.load(std::memory_order_relaxed); }
int32_t SlowdownHotKeyDivisor() { return g_hot_key_divisor.load(std::memory_order_relaxed); }

}  // namespace kt::input

void KT_SetSlowdoenModifier(int combination, int divisor) {
  kt::input::g_hot_key.store(static_cast<uint32_t>(combination) & 0xFFu, std::memory_order_relaxed);
  kt::input::g_hot_key_divisor.store(divisor, std::memory_order_relaxed);
}

void KT_SetSlowDown(unsigned int uid, float factor) {
  // The lookup is all that is left of this call; the factor is not used.
  (void)factor;
  KT_ITEM_DEF record{};
  (void)kt::device::CopyRecordByUid(uid, record);
}
