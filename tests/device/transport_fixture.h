// Test helpers of the transport and family suites: a scripted simulated firmware and a clock whose
// sleeps only advance a counter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "device/sim/sim_backend.h"

namespace kt::device {

using Bytes = std::vector<uint8_t>;

// Feature reads answer from a script (a missing entry fails the read), then an idle report.
class ScriptedFirmware final : public sim::SimFirmware {
 public:
  std::deque<std::optional<Bytes>> reads;
  Bytes idle;  // answered once the script is used up; byte 1 carries no busy bit
  bool refuseSet = false;
  bool vanishOnSet = false;

  bool GetFeature(sim::SimIo&, std::span<uint8_t> report) override {
    std::optional<Bytes> next = idle;
    if (!reads.empty()) {
      next = reads.front();
      reads.pop_front();
    }
    if (!next) return false;
    std::memcpy(report.data(), next->data(), std::min(report.size(), next->size()));
    return true;
  }
  std::map<uint32_t, Bytes> strings;  // indexed strings
  bool SetOutputReport(sim::SimIo&, std::span<const uint8_t>) override { return true; }
  std::optional<std::vector<uint8_t>> IndexedString(uint32_t index) override {
    auto it = strings.find(index);
    if (it == strings.end()) return std::nullopt;
    return it->second;
  }
  bool SetFeature(sim::SimIo& io, std::span<const uint8_t>) override {
    if (vanishOnSet) io.Disappear();
    return !refuseSet;
  }
};

// Sleeps only advance a counter, so polling to a limit takes no real time.
struct FakeClock {
  static inline std::mutex lock;
  static inline std::vector<uint32_t> sleeps;
  static inline uint64_t now = 1000;
  static void Sleep(uint32_t ms) {
    std::lock_guard<std::mutex> g(lock);
    sleeps.push_back(ms);
    now += ms;
  }
  static uint64_t Now() {
    std::lock_guard<std::mutex> g(lock);
    return now;
  }
  static void Reset() {
    std::lock_guard<std::mutex> g(lock);
    sleeps.clear();
    now = 1000;
  }
  static std::vector<uint32_t> Sleeps() {
    std::lock_guard<std::mutex> g(lock);
    return sleeps;
  }
};

}  // namespace kt::device
