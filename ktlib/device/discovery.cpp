#include "device/discovery.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/library_state.h"
#include "device/hid_backend.h"
#include "device/probes/probe_chain.h"
#include "device/registry.h"
#include "misc/background_thread.h"

namespace kt::device {

namespace {

constexpr std::size_t kMaxNotificationName = 1023;

WString LowerCopy(WStringView text, std::size_t limit) {
  WString out(text.substr(0, limit));
  for (KT_WCHAR& c : out) c = AsciiLower(c);
  return out;
}

// Threads that must all end before someone may go on; a thread that outlives the wait keeps this
// alive through its shared pointer.
class ThreadGroup {
 public:
  void Started() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void Ended() {
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    idle_.notify_all();
  }
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return idle_.wait_until(lock, deadline, [this] { return running_ == 0; });
  }
  int Running() {
    std::lock_guard lock(mutex_);
    return running_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

ThreadGroup& ArrivalThreads() {
  static auto* group = new ThreadGroup;  // outlives detached threads at process exit
  return *group;
}

// Starts the probe chain for `path` on a thread that owns its copy of the path. False when no
// thread could be started.
bool StartProbeThread(WString path, const std::shared_ptr<ThreadGroup>& group, ThreadGroup* plain) {
  if (group) group->Started();
  if (plain) plain->Started();
  try {
    StartBackgroundThread([path = std::move(path), group, plain] {
      ProbeChain(path);
      if (group) group->Ended();
      if (plain) plain->Ended();
    });
    return true;
  } catch (...) {
    if (group) group->Ended();
    if (plain) plain->Ended();
    return false;
  }
}

int DeviceCount() {
  std::lock_guard<std::mutex> guard(lib::DeviceListLock());
  return static_cast<int>(ListedDevicesLocked().size());
}

}  // namespace

void InstallDiscovery() { SetFullEnumerator(&RunFullEnumeration); }

void ProbeChain(WStringView path) {
  try {
    probes::RunProbeChain(path);
  } catch (...) {
    // A probe thread never ends the process; the path is simply not claimed.
  }
}

int RunFullEnumeration() {
  {
    std::lock_guard<std::recursive_mutex> enumeration(lib::EnumerationLock());
    ClearDeviceLists();
    std::vector<HidInterface> interfaces;
    try {
      interfaces = CurrentHidBackend().ListInterfaces();
    } catch (...) {
      interfaces.clear();
    }
    auto group = std::make_shared<ThreadGroup>();
    for (HidInterface& entry : interfaces) {
      if (!entry.containerId.empty()) EnterContainerId(entry.path, entry.containerId);
      StartProbeThread(std::move(entry.path), group, nullptr);
    }
    // One deadline for all of them, however many there are.
    group->WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(kEnumerationWaitMs));
  }
  int count = DeviceCount();
  if (lib::HasEventCallback()) lib::RaiseEvent(KT_EVENT_ENUMERATION_FINISHED, &count);
  return count;
}

void OnDeviceArrival(WStringView interfaceName) {
  const WString name = LowerCopy(interfaceName, kMaxNotificationName);
  std::vector<HidInterface> interfaces;
  try {
    interfaces = CurrentHidBackend().ListInterfaces();
  } catch (...) {
    interfaces.clear();
  }
  for (const HidInterface& entry : interfaces) {
    if (LowerCopy(entry.path, entry.path.size()) != name) continue;
    if (!entry.containerId.empty()) EnterContainerId(name, entry.containerId);
    break;
  }
  StartProbeThread(name, nullptr, &ArrivalThreads());
}

void OnDeviceRemoval(WStringView interfaceName) {
  RemoveDeviceByPath(LowerCopy(interfaceName, kMaxNotificationName), /*takeLock=*/true, /*withLogic=*/true);
}

void OnResumeFromSleep() {
  if (!lib::HasEventCallback()) {
    RunFullEnumeration();
    return;
  }
  ThreadGroup& group = ArrivalThreads();
  group.Started();
  try {
    StartBackgroundThread([&group] {
      RunFullEnumeration();
      group.Ended();
    });
  } catch (...) {
    group.Ended();
  }
}

int RunningArrivalThreads() { return ArrivalThreads().Running(); }

bool WaitForArrivalThreads(int timeoutMs) {
  return ArrivalThreads().WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}

}  // namespace kt::device
