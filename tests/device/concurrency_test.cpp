// Threads: racing probes, queries during registration, a callback that calls back into the
// registry, and the list-lock switch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>

#include "registry_fixture.h"

namespace kt::test {
namespace {

using device::RegisterDevice;

std::string PathOf(int i) {
  // The pid field and the instance field both depend on `i`, so each index gives a distinct path.
  char buf[160];
  std::snprintf(buf, sizeof(buf),
                "\\\\?\\hid#vid_1234&pid_%04x&mi_00#7&%08x&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", i,
                0x1000 + i);
  return buf;
}

// Runs `fn` on a thread and fails (ending the run, since a deadlocked thread cannot be joined)
// when it does not finish in time.
void FinishesInTime(const std::function<void()>& fn, const char* what) {
  std::packaged_task<void()> task(fn);
  auto done = task.get_future();
  std::thread t(std::move(task));
  // Past 10 seconds the thread is presumed deadlocked. The process exits with _Exit(3), because
  // joining that thread would hang and destroying it unjoined would call terminate.
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: %s did not finish\n", what);
    std::fflush(stderr);
    std::_Exit(3);
  }
  t.join();
}

class Concurrency : public RegistryTest {};

TEST_F(Concurrency, TwoProbesRegisteringOnePathAddItOnce) {
  // Thirty rounds give the two registrations repeated chances to overlap.
  for (int round = 0; round < 30; ++round) {
    device::ResetRegistryForTesting();
    EventLog::Get().Clear();
    const KT_ITEM_DEF r = MakeRecord(2, PathOf(round));
    std::atomic<bool> go{false};
    unsigned int got[2] = {};
    // Both threads spin until `go` is set, so their RegisterDevice calls start as close together
    // as possible.
    std::thread a([&] {
      while (!go) std::this_thread::yield();
      got[0] = RegisterDevice(r);
    });
    std::thread b([&] {
      while (!go) std::this_thread::yield();
      got[1] = RegisterDevice(r);
    });
    go = true;
    a.join();
    b.join();
    // Exactly one thread gets 0, and the other gets uid 10, the first uid handed out after a
    // reset, so their sum is 10.
    EXPECT_EQ((got[0] == 0) + (got[1] == 0), 1) << round;
    EXPECT_EQ(got[0] + got[1], 10u) << round;
    EXPECT_EQ(KT_GetDeviceCount(), 1);
    EXPECT_EQ(EventLog::Get().Kinds(), (std::vector<int>{0, 1})) << round;
  }
}

TEST_F(Concurrency, QueriesDuringRegistrationSeeWholeRecords) {
  constexpr int kProbes = 24;
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  // Readers loop until every probe has finished, so their lookups overlap registration throughout.
  auto reader = [&] {
    while (!stop) {
      const int n = KT_GetDeviceCount();
      for (int i = 0; i < n; ++i) {
        const KT_ITEM_DEF r = KT_GetDeviceInfoByIndex(static_cast<unsigned int>(i));
        if (r.type == 0) continue;  // a clearing may have shrunk the list meanwhile
        // Every registered record carries its own uid in modelId's place: see below.
        if (r.uniqueId % 10 != 0 || KT_GetDeviceInfoByUinqueID(r.uniqueId).uniqueId != r.uniqueId) ++torn;
      }
      (void)KT_GetDeviceInfoByPath(Widen(PathOf(3)).c_str());
      (void)KT_GetDeviceLogicCount();
    }
  };
  std::thread r1(reader), r2(reader);
  std::vector<std::thread> probes;
  std::vector<unsigned int> uids(kProbes);
  // Each probe writes only its own slot in `uids`, so the threads never write the same element.
  for (int i = 0; i < kProbes; ++i)
    probes.emplace_back([i, &uids] { uids[static_cast<std::size_t>(i)] = RegisterDevice(MakeRecord(2, PathOf(i))); });
  for (auto& t : probes) t.join();
  stop = true;
  r1.join();
  r2.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(KT_GetDeviceCount(), kProbes);
  EXPECT_EQ(KT_GetDeviceLogicCount(), kProbes);
  const std::set<unsigned int> distinct(uids.begin(), uids.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kProbes));
  // With 24 probes, the distinct uids must run from 10 to 240.
  EXPECT_EQ(*distinct.begin(), 10u);
  EXPECT_EQ(*distinct.rbegin(), 10u * kProbes);
  int added = 0;
  for (int k : EventLog::Get().Kinds()) added += k == 0;
  EXPECT_EQ(added, kProbes);
}

TEST_F(Concurrency, RegistrationRemovalAndClearingTogetherFreeEveryBufferOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 40; ++i) {
        KT_ITEM_DEF r = MakeRecord(14, PathOf(t * 100 + i));
        // These buffers pass to the registry only when registration succeeds. Otherwise the thread
        // frees them itself, so every buffer is freed exactly once.
        r.workBuffer1 = device::AllocWorkBuffer(64);
        r.extraBuffer = device::AllocWorkBuffer(32);
        r.txTable[1].paired = 1;
        const WString path = Widen(PathOf(t * 100 + i));
        if (RegisterDevice(r) == 0) {
          device::FreeWorkBuffer(r.workBuffer1);  // not taken by the registry
          device::FreeWorkBuffer(r.extraBuffer);
        }
        if (i % 3 == 0) device::RemoveDeviceByPath(path, true, true);
        // Only thread 0 clears, every tenth iteration, so clearing races with the other threads'
        // registrations and removals.
        if (t == 0 && i % 10 == 9) device::ClearDeviceLists();
      }
    });
  }
  for (auto& th : threads) th.join();
  device::ClearDeviceLists();
  // The live-buffer count returning to the fixture's baseline shows that no buffer leaked after
  // the final clear.
  EXPECT_EQ(device::LiveWorkBuffersForTesting(), baseline_buffers_);
}

// The callback asks the registry about what it was told, from inside every kind of event.
void QueryFromCallback(const KT_CALLBACK_EVENT& ev) {
  (void)KT_GetDeviceCount();
  (void)KT_GetDeviceLogicCount();
  (void)KT_GetDeviceInfoByIndex(0);
  // Events of kind 3 or lower carry a KT_ITEM_DEF, so their uid and path can be queried back from
  // inside the callback.
  if (ev.data && ev.kind <= 3) {
    const auto* r = static_cast<const KT_ITEM_DEF*>(ev.data);
    (void)KT_GetDeviceInfoByUinqueID(r->uniqueId);
    (void)KT_GetDeviceLogicInfoByUinqueID(r->uniqueId);
    (void)KT_GetDeviceInfoByPath(r->path);
    unsigned char index = 0;
    (void)KT_GetPCIndex(r->uniqueId, &index);
  }
}

TEST_F(Concurrency, CallbackMayQueryTheRegistryFromEveryEvent) {
  EventLog::Get().onEvent = &QueryFromCallback;
  const std::string generic = PathOf(1);
  const std::string family = PathOf(2);
  // Both paths share container id {c1}, so registering the family record displaces the generic
  // one.
  device::EnterContainerId(Widen(generic), KT_TEXT("{c1}"));
  device::EnterContainerId(Widen(family), KT_TEXT("{c1}"));
  // A registry that held a non-reentrant lock while calling back would deadlock here, and
  // FinishesInTime would end the run.
  FinishesInTime(
      [&] {
        RegisterDevice(MakeRecord(254, generic));
        KT_ITEM_DEF f = MakeRecord(2, family);
        f.ops = RecordingOps();
        f.txTable[1].paired = 1;
        RegisterDevice(f);  // displaces the generic one: events 2 and 3 first
        KT_RefreshInfo();
        device::WaitForRefreshThreads();
        device::RemoveDeviceByPath(Widen(family), true, true);
      },
      "registration with a querying callback");
  EXPECT_EQ(EventLog::Get().Kinds(), (std::vector<int>{0, 1, 2, 3, 0, 1, 1, 6, 7, 2, 3, 3}));
}

TEST_F(Concurrency, SwitchedOffLookupsSkipTheLockOnlyForTheSwitchingThread) {
  const unsigned int u = RegisterDevice(MakeRecord(2, PathOf(1), 8));
  std::atomic<bool> other_done{false};
  std::thread other;
  FinishesInTime(
      [&] {
        // The list lock is taken first and the switch turned off while it is held, so this
        // thread's lookups must not lock again.
        std::lock_guard<std::mutex> guard(lib::DeviceListLock());
        lib::SetListLockSwitch(false);
        // This thread holds the lock, so its own lookups must not take it again.
        EXPECT_EQ(KT_GetDeviceInfoByUinqueID(u).modelId, 8);
        EXPECT_EQ(KT_GetDeviceLogicInfoByUinqueID(u).modelId, 8);
        // The record has no opSetButtonMask, so 256 shows only that the lookup returned without
        // deadlocking.
        EXPECT_EQ(KT_SetButtonMask(u, 1, 0, 0, 8), 256);  // no slot, but found without deadlock
        other = std::thread([&] {
          (void)KT_GetDeviceInfoByUinqueID(u);
          other_done = true;
        });
        // 50 ms gives the other thread time to reach the lock, where it must still be blocked.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Another thread still waits for the lock.
        EXPECT_FALSE(other_done.load());
        // The switch is turned back on before the guard releases the lock.
        lib::SetListLockSwitch(true);
      },
      "lookups with the switch off");
  // The other thread is joined only after the guard is released, because only then can its lookup
  // take the lock and finish.
  other.join();
  EXPECT_TRUE(other_done.load());
}

}  // namespace
}  // namespace kt::test
