// Cost of the trigger lookup that runs for every device button event, by table size.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/library_state.h"
#include "input/trigger_table.h"
#include "kt.h"

namespace {

void Ignore(KT_CALLBACK_EVENT) {}

// `n` bindings of distinct models (type 0, so a hit runs no action and only the lookup is timed).
void Fill(int n) {
  kt::input::ResetTriggerTableForTesting();
  for (int i = 0; i < n; ++i) {
    KT_TRIGGER_DEF t;
    std::memset(&t, 0, sizeof t);
    t.hid_button = 4;
    t.model_id = static_cast<int16_t>(i + 1);
    t.usb_vid = 0x1234;
    t.usb_pid = 0x5678;
    t.type = KT_FUNC_DISABLE;
    KT_SetTriggerEvent(t);
  }
}

KT_BUTTON_EVENT_DEF EventFor(int model) {
  KT_BUTTON_EVENT_DEF e;
  std::memset(&e, 0, sizeof e);
  e.pressed = e.changed = 4;
  e.modelId = static_cast<uint16_t>(model);
  e.vendorId = 0x1234;
  e.productId = 0x5678;
  return e;
}

// A hit on the last binding (the whole table is walked) and a miss (no binding of that model).
void BM_MatchTrigger(benchmark::State& state, bool hit) {
  const int n = static_cast<int>(state.range(0));
  kt::lib::SetEventCallback(&Ignore);
  Fill(n);
  const KT_BUTTON_EVENT_DEF e = EventFor(hit ? n : n + 1);
  for (auto _ : state) benchmark::DoNotOptimize(kt_match_trigger(e));
  if (kt_match_trigger(e) != hit) state.SkipWithError("lookup gave the wrong answer");
  kt::input::ResetTriggerTableForTesting();
  kt::lib::SetEventCallback(nullptr);
}

}  // namespace

BENCHMARK_CAPTURE(BM_MatchTrigger, hit_last, true)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK_CAPTURE(BM_MatchTrigger, miss, false)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK_MAIN();
