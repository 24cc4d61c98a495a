// The horizontal-step queue: producers (tilt, wheel mode 3, motion scrolling, the hook's horizontal
// wheel, receiver wheel reports) add signed steps and pulse the wake event; one worker takes them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kt::input {

// A manual-reset event with the system's pulse: Pulse wakes whoever waits right now and leaves the
// event reset, so a worker that was busy misses it (the step counter carries its steps instead).
class WakeEvent {
 public:
  explicit WakeEvent(bool signalled) : signalled_(signalled) {}
  void Set();
  void Reset();
  void Pulse();
  // True when the event was signalled or pulsed within `timeout`.
  bool Wait(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_;
  uint64_t pulses_ = 0;
};

// Created signalled, as the worker resets it when it starts.
WakeEvent& HScrollWake();
std::atomic<int32_t>& HScrollSteps();
// The steps queued so far, leaving 0 (one atomic exchange).
inline int32_t TakeHScrollSteps() { return HScrollSteps().exchange(0); }

}  // namespace kt::input

// Adds `steps` (positive = right) to the horizontal-step counter and wakes the worker.
void kt_queue_hscroll(int steps);
