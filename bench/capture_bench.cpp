// The hooks run for every mouse event of the whole desktop; raw mouse processing for every report of
// every mouse. Their per-event cost: a blocked button swallowed, a button reported to the
// application, and a raw click of a registered mouse through lookup and action.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/library_state.h"
#include "device/registry.h"
#include "input/hook_rules.h"
#include "input/inject.h"
#include "input/raw_mouse.h"
#include "input/trigger_table.h"
#include "kt.h"

namespace {

// Only mouse-hook events get their result set to 0; other kinds are left as they are.
void Answer(KT_CALLBACK_EVENT ev) {
  if (ev.kind == KT_EVENT_MOUSE_HOOK) static_cast<KT_MOUSE_HOOK_EVENT_DEF*>(ev.data)->result = 0;
}

// Reports both the window and its root as 0.
void NoWindows(uint32_t* window, uint32_t* root) { *window = *root = 0; }

// Drops every injected event; DoNotOptimize keeps the call from being optimised away.
class DropInjector final : public kt::input::Injector {
 public:
  void Send(const kt::input::InputEvent& e) override { benchmark::DoNotOptimize(e); }
};

// The trigger is zeroed first so unset fields compare as 0, then bound to one model and button bit
// with a keys function: press {1,65}, release {0,65}.
KT_TRIGGER_DEF Binding(uint32_t mouse_button, int16_t model) {
  KT_TRIGGER_DEF t;
  std::memset(&t, 0, sizeof t);
  t.mouse_button = mouse_button;
  t.model_id = model;
  t.usb_vid = 0x1234;
  t.usb_pid = 0x0007;
  t.type = KT_FUNC_KEYS;
  t.press[0] = 1;
  t.press[1] = 65;
  t.release[1] = 65;
  return t;
}

void BM_MouseHook(benchmark::State& state, bool blocked) {
  kt::lib::SetEventCallback(&Answer);
  kt::input::ResetTriggerTableForTesting();
  KT_SetTriggerEvent(Binding(8, 1));
  // Only the second field differs between the two cases (1 or 2), checked against the single
  // binding on bit 8 of model 1.
  const kt::input::MouseHookInput in{kt::input::MouseMessage::XDown, static_cast<uint16_t>(blocked ? 1 : 2), 0};
  for (auto _ : state) benchmark::DoNotOptimize(kt::input::HandleMouseHook(in, &NoWindows));
  // The callback is cleared so later benchmarks do not run with it.
  kt::lib::SetEventCallback(nullptr);
}
BENCHMARK_CAPTURE(BM_MouseHook, blocked_button_swallowed, true);
BENCHMARK_CAPTURE(BM_MouseHook, button_reported, false);

// `devices` registered mice; the click comes from the last one, bound among 20 bindings.
void BM_RawClick(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  kt::lib::SetEventCallback(&Answer);
  kt::device::ResetRegistryForTesting();
  kt::device::SetRegistrationSettleMs(0);
  kt::input::ResetTriggerTableForTesting();
  KT_WCHAR last[512] = {};
  for (int i = 0; i < devices; ++i) {
    KT_ITEM_DEF r;
    std::memset(&r, 0, sizeof r);
    r.type = 2;
    r.modelId = static_cast<uint8_t>(i + 1);
    r.vendorId = 0x1234;
    r.productId = 0x0007;
    // A distinct instance number per device keeps every path unique.
    const std::string path = "\\\\?\\hid#vid_1234&pid_0007&mi_00#7&" + std::to_string(10000000 + i) +
                             "&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    for (std::size_t c = 0; c < path.size(); ++c) r.path[c] = static_cast<KT_WCHAR>(path[c]);
    kt::device::RegisterDevice(r);
    // The last device's path is kept as the name the clicks come from.
    std::memcpy(last, r.path, sizeof last);
  }
  // Binds model ids devices-19 to devices on bit 1; e.g. with 100 devices these are 81 to 100, so
  // the last device (model 100) is bound.
  for (int16_t m = 1; m <= 20; ++m) KT_SetTriggerEvent(Binding(1, static_cast<int16_t>(devices - 20 + m)));
  DropInjector drop;
  // The previous injector is restored after the loop.
  kt::input::Injector* previous = kt::input::SetInjector(&drop);
  kt::input::RawPointerRecord down;
  down.button_flags = kt::input::kRawLeftDown;
  kt::input::RawPointerRecord up;
  up.button_flags = kt::input::kRawLeftUp;
  const kt::WStringView name(last);
  for (auto _ : state) {
    // Down and up together make one click per iteration.
    kt::input::ProcessRawMouse(down, name);
    kt::input::ProcessRawMouse(up, name);
  }
  kt::input::SetInjector(previous);
  kt::lib::SetEventCallback(nullptr);
  // Leaves an empty registry for the next run.
  kt::device::ResetRegistryForTesting();
}
BENCHMARK(BM_RawClick)->Arg(20)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
