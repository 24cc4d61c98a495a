/*
 * Keeps the horizontal-step queue: kt_queue_hscroll adds to a shared atomic counter and then
 * pulses the wake event, so a waiting worker wakes and takes every step accumulated, including
 * steps whose pulse it missed.
 */
#include "input/hscroll.h"

namespace kt::input {

void WakeEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  cv_.notify_all();
}

void WakeEvent::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

void WakeEvent::Pulse() {
  {
    std::lock_guard lock(mutex_);
    ++pulses_;
    signalled_ = false;
  }
  cv_.notify_all();
}

bool WakeEvent::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The pulse count read under the lock lets Wait see a Pulse that has already reset the event.
  const uint64_t seen = pulses_;
  return cv_.wait_for(lock, timeout, [&] { return signalled_ || pulses_ != seen; });
}

WakeEvent& HScrollWake() {
  static WakeEvent wake(true);
  return wake;
}

std::atomic<int32_t>& HScrollSteps() {
  static std::atomic<int32_t> steps{0};
  return steps;
}

}  // namespace kt::input

void kt_queue_hscroll(int steps) {
  kt::input::HScrollSteps().fetch_add(steps);
  kt::input::HScrollWake().Pulse();
}
