// Vendor-report decoder throughput: a family-1 button report from a registered receiver among 20
// listed devices, alternating press and release so every report dispatches (to a counting sink,
// not the trigger table), and a report that fits no kind (the early exit).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "core/library_state.h"
#include "device/registry.h"
#include "device/vendor_decoder.h"
#include "misc/text.h"

namespace {

// Counts only events whose changed field is nonzero.
int g_dispatched = 0;
// Stands in for the trigger table and always reports a handled event.
bool CountDispatch(KT_BUTTON_EVENT_DEF e) {
  g_dispatched += static_cast<int>(e.changed != 0);
  return true;
}
void NoEvents(KT_CALLBACK_EVENT ev) { benchmark::DoNotOptimize(ev.data); }

// The product id and instance number both come from i, so the 20 paths differ.
kt::WString PathOf(int i) {
  char buf[160];
  std::snprintf(buf, sizeof(buf),
                "\\\\?\\hid#vid_1d57&pid_%04x&mi_01#7&%08x&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", i,
                0x2000 + i);
  return kt::Widen(buf);
}

// The registry and library state are reset before the devices are registered. The decoder is reset
// and the dispatch installed only after the 20 registrations.
void Setup() {
  kt::device::ResetRegistryForTesting();
  kt::lib::ResetLibraryStateForTesting();
  kt::device::SetRegistrationSettleMs(0);
  kt::lib::SetEventCallback(&NoEvents);
  for (int i = 0; i < 20; ++i) {
    KT_ITEM_DEF r{};
    r.type = KT_TYPE_AIT_RX;
    r.modelId = 0x21;
    r.vendorId = 0x1D57;
    r.productId = static_cast<uint32_t>(i);
    const kt::WString p = PathOf(i);
    std::copy(p.begin(), p.end(), r.path);
    kt::device::RegisterDevice(r);
  }
  kt::device::ResetVendorDecoderForTesting();
  kt::device::SetButtonDispatch(&CountDispatch);
}

void BM_DecodeButtonReport(benchmark::State& state) {
  Setup();
  const kt::WString name = PathOf(19);
  std::vector<uint8_t> report(20, 0);
  report[1] = 0x12;
  report[2] = 0x14;
  g_dispatched = 0;
  uint8_t bits = 0;
  for (auto _ : state) {
    // The 0x04 bit flips every iteration, so each report differs from the one before and should
    // dispatch once.
    bits ^= 0x04;
    report[3] = bits;
    kt::device::DecodeVendorReport(report.data(), report.size(), name);
  }
  // One missed dispatch over the whole run marks the benchmark as an error.
  if (g_dispatched != static_cast<int>(state.iterations())) state.SkipWithError("a report was not dispatched");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  kt::device::SetButtonDispatch(nullptr);
  kt::lib::SetEventCallback(nullptr);
  kt::device::ResetRegistryForTesting();
}
BENCHMARK(BM_DecodeButtonReport);

void BM_DecodeUnknownReport(benchmark::State& state) {
  Setup();
  const kt::WString name = PathOf(19);
  // All bytes are 0x33, the report the overview says fits no kind.
  std::vector<uint8_t> report(20, 0x33);
  for (auto _ : state) kt::device::DecodeVendorReport(report.data(), report.size(), name);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  // Restores the global hooks so later benchmarks start clean.
  kt::device::SetButtonDispatch(nullptr);
  kt::lib::SetEventCallback(nullptr);
  kt::device::ResetRegistryForTesting();
}
BENCHMARK(BM_DecodeUnknownReport);

}  // namespace

BENCHMARK_MAIN();
