// Device registry: registering a receiver with five paired transmitters (one device record, six
// logic records, events 0 and 1 x6 to a callback), and the lookup by path that raw input makes for
// every click. Registration's 50 ms settle delay is switched off: it is a sleep, not work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/library_state.h"
#include "device/registry.h"
#include "misc/text.h"

namespace {

int g_events = 0;  // events 0 and 1 (added); removal events are not counted
void CountingCallback(KT_CALLBACK_EVENT ev) {
  if (ev.kind == KT_EVENT_DEVICE_ADDED || ev.kind == KT_EVENT_LOGIC_DEVICE_ADDED) g_events += 1;
  benchmark::DoNotOptimize(ev.data);
}

int NoopMask(unsigned int, unsigned int, int, unsigned int, int) { return 1; }

kt::WString PathOf(int i) {
  char buf[160];
  std::snprintf(buf, sizeof(buf),
                "\\\\?\\hid#vid_1234&pid_%04x&mi_00#7&%08x&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", i,
                0x1000 + i);
  return kt::Widen(buf);
}

KT_ITEM_DEF Receiver(const kt::WString& path) {
  KT_ITEM_DEF r{};
  r.type = KT_TYPE_PAR2403_RX;
  r.modelId = 40;
  kt::CopyTruncated(r.path, path);
  kt::CopyTruncated(r.name, kt::Widen("PAR_RX"));
  r.ops.opSetButtonMask = &NoopMask;
  r.ops.opTxSetButtonMask = &NoopMask;
  for (int n = 1; n <= 5; ++n) {
    r.txTable[n].paired = 1;
    r.txTable[n].modelId = static_cast<uint8_t>(40 + n);
  }
  return r;
}

std::vector<kt::device::MergedTriggerMask> FiveMasks() {
  std::vector<kt::device::MergedTriggerMask> m;
  for (int n = 1; n <= 5; ++n) m.push_back({40 + n, 0, 0, 0, 0, 0x1c});
  return m;
}

void Setup(int otherDevices) {
  kt::device::ResetRegistryForTesting();
  kt::lib::ResetLibraryStateForTesting();
  kt::device::SetRegistrationSettleMs(0);
  kt::device::SetTriggerMaskSource(&FiveMasks);
  kt::lib::SetEventCallback(&CountingCallback);
  for (int i = 0; i < otherDevices; ++i) {
    KT_ITEM_DEF d{};
    d.type = KT_TYPE_DAR2801;
    kt::CopyTruncated(d.path, PathOf(1000 + i));
    kt::device::RegisterDevice(d);
  }
  g_events = 0;
}

void Teardown() {
  kt::lib::SetEventCallback(nullptr);
  kt::device::SetTriggerMaskSource(nullptr);
  kt::device::ResetRegistryForTesting();
}

// RegisterDevice alone (the removal that makes room for the next round is not timed).
void BM_RegisterReceiverWithFiveTransmitters(benchmark::State& state) {
  Setup(static_cast<int>(state.range(0)));
  const kt::WString path = PathOf(1);
  const KT_ITEM_DEF rx = Receiver(path);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kt::device::RegisterDevice(rx));
    state.PauseTiming();
    kt::device::RemoveDeviceByPath(path, true, true);
    state.ResumeTiming();
  }
  state.counters["added_events"] = benchmark::Counter(static_cast<double>(g_events) / static_cast<double>(state.iterations()));
  Teardown();
}
BENCHMARK(BM_RegisterReceiverWithFiveTransmitters)->Arg(0)->Arg(20);

// Registration and removal together: events 0, 1 x6, then 2, 3 x6.
void BM_RegisterAndRemoveReceiver(benchmark::State& state) {
  Setup(static_cast<int>(state.range(0)));
  const kt::WString path = PathOf(1);
  const KT_ITEM_DEF rx = Receiver(path);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kt::device::RegisterDevice(rx));
    kt::device::RemoveDeviceByPath(path, true, true);
  }
  state.counters["added_events"] = benchmark::Counter(static_cast<double>(g_events) / static_cast<double>(state.iterations()));
  Teardown();
}
BENCHMARK(BM_RegisterAndRemoveReceiver)->Arg(0)->Arg(20);

// The per-click lookup of raw input: a sibling collection of the last of N registered devices.
void BM_GetDeviceInfoByPath(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Setup(n);
  kt::WString sibling = PathOf(1000 + n - 1);
  sibling[sibling.find(KT_TEXT("&0000#"))+4] = KT_WCHAR('1');
  for (auto _ : state) benchmark::DoNotOptimize(KT_GetDeviceInfoByPath(sibling.c_str()).uniqueId);
  if (KT_GetDeviceInfoByPath(sibling.c_str()).uniqueId == 0) state.SkipWithError("sibling not found");
  Teardown();
}
BENCHMARK(BM_GetDeviceInfoByPath)->Arg(1)->Arg(20);

}  // namespace

BENCHMARK_MAIN();
