#include "input/lifecycle.h"

#include <atomic>
#include <mutex>

#include "core/library_state.h"
#include "device/discovery.h"
#include "input/scroll_motion.h"
#include "input/trigger_table.h"
#include "kt.h"

namespace kt::input {

CapturePlatform& DefaultCapturePlatform();

namespace {

std::atomic<CapturePlatform*> g_platform{nullptr};
std::atomic<bool> g_initialised{false};
std::atomic<bool> g_running{false};
std::atomic<int> g_active_notify{0};
std::atomic<int> g_raw_copies{0};
std::once_flag g_worker_once;

// Held for the life of the process; nothing waits on it, its existence is the point.
std::unique_ptr<NamedLock>& HighTLapLock() {
  static std::unique_ptr<NamedLock> lock;
  return lock;
}

}  // namespace

CapturePlatform& CurrentCapturePlatform() {
  CapturePlatform* p = g_platform.load();
  return p ? *p : DefaultCapturePlatform();
}
CapturePlatform* SetCapturePlatform(CapturePlatform* platform) { return g_platform.exchange(platform); }

bool ActiveNotifyOn() { return g_active_notify.load(std::memory_order_relaxed) != 0; }
bool RawInputCopiesOn() { return g_raw_copies.load(std::memory_order_relaxed) != 0; }
bool LibraryRunning() { return g_running.load(); }

void ResetLifecycleForTesting() {
  g_initialised.store(false);
  g_running.store(false);
  g_active_notify.store(0);
  g_raw_copies.store(0);
}

#if !defined(_WIN32)
namespace {
// No desktop natively: nothing to hook, no raw input.
class NoCapturePlatform final : public CapturePlatform {
 public:
  void BeginCom() override {}
  void EndCom() override {}
  void InstallHooks() override {}
  void RemoveInputHooks() override {}
  void RemoveForegroundHook() override {}
  void StartRawInputThread() override {}
  void EndRawInputThread() override {}
};
}  // namespace
CapturePlatform& DefaultCapturePlatform() {
  static NoCapturePlatform p;
  return p;
}
#endif

}  // namespace kt::input

using namespace kt;
using namespace kt::input;

int KT_InitLib(KT_EVENT_CALLBACK callback, KT_FILTER_DEF* filters, int count) {
  try {
    // The horizontal-scroll worker starts with the first call, even one that is then refused.
    std::call_once(g_worker_once, [] { StartHScrollWorker(); });
    if (g_initialised.exchange(true)) return 0;

    lib::SetFilters(filters, count);
    lib::SetEventCallback(callback);
    InstallTriggerMaskSource();
    device::InstallDiscovery();
    static_cast<void>(lib::TransferLock());
    if (!HighTLapLock()) HighTLapLock() = CreateNamedLock(KT_TEXT("LOCAL\\kt_HIGHTLAP"));
    g_running.store(true);

    CapturePlatform& platform = CurrentCapturePlatform();
    if (lib::SimpleMode() != 0) platform.StartRawInputThread();
    platform.BeginCom();
    platform.InstallHooks();
    return 1;
  } catch (...) {
    return 1;  // started as far as it could; a missing hook is simply absent
  }
}

void KT_FreeLib() {
  // No event may reach the application from here on.
  lib::SetEventCallback(nullptr);
  if (!g_running.exchange(false)) return;
  CapturePlatform& platform = CurrentCapturePlatform();
  platform.RemoveInputHooks();
  platform.EndRawInputThread();
  platform.RemoveForegroundHook();
  platform.EndCom();
}

void KT_SetSimpleMode(int bits) { lib::SetSimpleModeValue(bits); }
void KT_SetActiveNotify(int on) { g_active_notify.store(on); }
void KT_EnableRawInput(int on) { g_raw_copies.store(on); }
