// Doubles shared by the model, settings and apply tests: a window that records what it was asked,
// devices registered in the library's real device list, and a recorder for the slow-down calls.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "content/window_effects.h"
#include "core/library_state.h"
#include "device/registry.h"
#include "input/trigger_table.h"
#include "kt.h"

namespace quillon::test {

class RecordingWindow final : public WindowEffects {
 public:
  void RefreshButtonList() override { Add("list"); }
  void InvalidateModelPicture() override { Add("picture"); }
  void StartRepaintTimer() override { Add("timer"); }
  void StopRepaintTimerAndRepaint() override { Add("repaint"); }
  // Built by appending: gcc 12 at -O3 warns falsely about "literal" + std::string&&.
  void ShowSlowdownSettings(bool enabled, int modifier) override {
    std::string call = "slowdown ";
    call += std::to_string(enabled ? 1 : 0);
    call += ' ';
    call += std::to_string(modifier);
    Add(std::move(call));
  }
  void SetFunctionLabel(int button, kt::WStringView text) override {
    std::string call = "label ";
    call += std::to_string(button);
    call += ' ';
    call += kt::Utf16ToUtf8(text);
    Add(std::move(call));
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
  }

 private:
  void Add(std::string call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(call));
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

// A clean device list, trigger table and library state for each test.
inline void ResetLibraryForTest() {
  kt::device::ResetRegistryForTesting();
  kt::lib::ResetLibraryStateForTesting();
  kt::device::SetRegistrationSettleMs(0);
  kt::input::ResetTriggerTableForTesting();
}

struct DeviceIds {
  int type;
  uint8_t modelId;
  uint8_t subVendorId;
  uint32_t vendorId;
  uint32_t productId;
};

inline unsigned int RegisterTestDevice(const std::string& path, const DeviceIds& ids, uint8_t txIndex = 0,
                                       uint8_t txConnected = 0) {
  KT_ITEM_DEF r{};
  r.type = ids.type;
  r.modelId = ids.modelId;
  r.subVendorId = ids.subVendorId;
  r.vendorId = ids.vendorId;
  r.productId = ids.productId;
  r.txIndex = txIndex;
  if (txIndex > 0 && txIndex < 6) {
    r.txTable[txIndex].paired = 1;
    r.txTable[txIndex].connected = txConnected;
  }
  kt::CopyTruncated(r.path, kt::Utf8ToUtf16(path));
  kt::CopyTruncated(r.name, kt::Utf8ToUtf16("test"));
  return kt::device::RegisterDevice(r);
}

inline void RemoveTestDevice(const std::string& path) {
  kt::device::RemoveDeviceByPath(kt::Utf8ToUtf16(path), true, false);
}

// Records the slow-down modifier calls (a plain function pointer, so process-wide).
struct SlowdownCalls {
  static std::vector<std::pair<int, int>>& Get() {
    static std::vector<std::pair<int, int>> calls;
    return calls;
  }
  static void Record(int modifier, int setting) { Get().emplace_back(modifier, setting); }
};

}  // namespace quillon::test
