// A full enumeration of the ten-device simulated desk with the protocols' real delays, against the
// sum of the delays the protocols ask for. Probes run in parallel, so the enumeration should take
// about as long as its slowest device, not the sum.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/library_state.h"
#include "device/discovery.h"
#include "device/registry.h"
#include "device/sim/sim_backend.h"
#include "device/transport.h"

namespace {

std::atomic<uint64_t> g_requested_ms{0};
std::atomic<int> g_registered_settling{0};  // registrations that waited the 50 ms settle delay

void RealSleepCounted(uint32_t ms) {
  g_requested_ms += ms;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
uint64_t Now() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}
void Callback(KT_CALLBACK_EVENT ev) {
  if (ev.kind == KT_EVENT_DEVICE_ADDED && static_cast<KT_ITEM_DEF*>(ev.data)->type != KT_TYPE_GENERIC_MOUSE)
    ++g_registered_settling;
}

void BM_DeskEnumeration(benchmark::State& state) {
  std::string error;
  auto desk = kt::sim::LoadSimDevices(QUILLON_DESK_JSON, &error);
  if (!desk) {
    state.SkipWithError(error.c_str());
    return;
  }
  kt::sim::ScopedHidBackend installed(*desk);
  kt::device::SetTransportClock({&RealSleepCounted, &Now});
  kt::lib::SetEventCallback(&Callback);
  g_requested_ms = 0;
  g_registered_settling = 0;
  int runs = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kt::device::RunFullEnumeration());
    ++runs;
  }
  kt::lib::SetEventCallback(nullptr);
  kt::device::SetTransportClock({nullptr, nullptr});
  kt::device::ResetRegistryForTesting();
  // Per enumeration: the protocol sleeps the probes asked for plus registration's settle delay.
  state.counters["protocol_delay_sum_ms"] =
      static_cast<double>(g_requested_ms.load() + 50u * static_cast<uint64_t>(g_registered_settling.load())) / runs;
}
BENCHMARK(BM_DeskEnumeration)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
