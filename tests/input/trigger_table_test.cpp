// The trigger table: storing and withdrawing bindings, the lookup, and what matching devices are told.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/library_state.h"
#include "device/registry.h"
#include "input/executor.h"
#include "input/trigger_table.h"
#include "input_doubles.h"
#include "kt.h"

namespace kt::test {
namespace {

// --- What the application and the devices see ----------------------------------------------------

std::mutex g_mutex;
std::vector<std::string> g_ops;       // device operations, e.g. "mask 10 12 m5", "state 10 6"
// Copies of each default-trigger block the callback receives, in the order they arrived.
std::vector<KT_TRIGGER_EVENT_DEF> g_event12;
// The value the callback writes back into the block's result field.
int32_t g_event12_answer = 0;
bool g_lookup_found = true;  // every operation looked its record up by uid and found it

// Appends under g_mutex so that device operations and TakeOps never touch g_ops at the same time.
void Log(std::string s) {
  std::lock_guard l(g_mutex);
  g_ops.push_back(std::move(s));
}

// Stands in for a device's opSetButtonMask and logs "mask uid mask mModel", adding " extra" when
// either of the other two arguments is nonzero; it always reports success.
int RecordMask(unsigned uid, unsigned mask, int b, unsigned c, int model) {
  // Device operations look their record up by uid while the table holds the device-list lock.
  if (KT_GetDeviceInfoByUinqueID(uid).uniqueId != uid) g_lookup_found = false;
  Log("mask " + std::to_string(uid) + " " + std::to_string(mask) + " m" + std::to_string(model) +
      (b || c ? " extra" : ""));
  return 1;
}

// Stands in for opSetDeviceState and logs "state uid state"; the uid lookup records a failure that
// TearDown checks.
int RecordState(unsigned uid, unsigned state) {
  if (KT_GetDeviceInfoByUinqueID(uid).uniqueId != uid) g_lookup_found = false;
  Log("state " + std::to_string(uid) + " " + std::to_string(state));
  return 1;
}

void Callback(KT_CALLBACK_EVENT e) {
  // Any other kind of event is ignored, so only default-type bindings reach the application.
  if (e.kind != KT_EVENT_TRIGGER_DEFAULT) return;
  auto* block = static_cast<KT_TRIGGER_EVENT_DEF*>(e.data);
  // The block is copied before result is written, so the recorded result is the value the library
  // put in, not the answer.
  g_event12.push_back(*block);
  block->result = g_event12_answer;
}

// --- Building blocks -------------------------------------------------------------------------------

constexpr int kModel = 5;
constexpr uint32_t kVid = 0x1234;
constexpr uint32_t kPid = 0x5678;

// Builds a binding keyed like Device(): model kModel, sub ids 3 and 4, USB ids kVid and kPid. The
// memset leaves every field not set here at zero, and the press and release bytes fill from index
// 0.
KT_TRIGGER_DEF Binding(uint32_t hid_button, uint32_t mouse_button, uint8_t type, std::initializer_list<int> press = {},
                       std::initializer_list<int> release = {}) {
  KT_TRIGGER_DEF t;
  std::memset(&t, 0, sizeof t);
  t.hid_button = hid_button;
  t.mouse_button = mouse_button;
  t.model_id = kModel;
  t.pid = 3;
  t.vid = 4;
  t.usb_vid = kVid;
  t.usb_pid = kPid;
  t.type = type;
  std::size_t i = 0;
  for (int v : press) t.press[i++] = static_cast<uint8_t>(v);
  i = 0;
  for (int v : release) t.release[i++] = static_cast<uint8_t>(v);
  return t;
}

// A binding with no device or standard button, keyed only by the code given in hid_num_down.
KT_TRIGGER_DEF Code(uint8_t down, uint8_t type) {
  KT_TRIGGER_DEF t = Binding(0, 0, type);
  t.hid_num_down = down;
  return t;
}

// A device whose identity is the binding's key unless changed.
KT_ITEM_DEF Device(const char* instance, int model = kModel) {
  // Zeroed like Binding, then filled so that every identity field equals the key Binding() stores.
  KT_ITEM_DEF r;
  std::memset(&r, 0, sizeof r);
  r.type = KT_TYPE_DAR2801;
  r.modelId = static_cast<uint8_t>(model);
  r.subProductId = 3;
  r.subVendorId = 4;
  r.vendorId = kVid;
  r.productId = kPid;
  // The instance text is placed into the path, so each device built with a different instance has
  // its own path.
  CopyTruncated(r.path, Widen(std::string("\\\\?\\hid#vid_1234&pid_5678#") + instance +
                              "&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
  r.ops.opSetButtonMask = &RecordMask;
  r.ops.opSetDeviceState = &RecordState;
  return r;
}

// A button event from the kModel/kVid/kPid device; pressed holds the bits now down and changed
// holds the bits that moved.
KT_BUTTON_EVENT_DEF Event(uint32_t pressed, uint32_t changed, uint32_t mouse_pressed = 0, uint32_t mouse_changed = 0) {
  KT_BUTTON_EVENT_DEF e;
  std::memset(&e, 0, sizeof e);
  e.pressed = pressed;
  e.changed = changed;
  e.mousePressed = mouse_pressed;
  e.mouseChanged = mouse_changed;
  e.modelId = kModel;
  e.vendorId = kVid;
  e.productId = kPid;
  return e;
}

// An event that carries only a key code down and a key code up, with no button bits.
KT_BUTTON_EVENT_DEF KeyEvent(uint8_t down, uint8_t up) {
  KT_BUTTON_EVENT_DEF e = Event(0, 0);
  e.keyPressed = down;
  e.keyReleased = up;
  return e;
}

class TriggerTableTest : public ::testing::Test {
 protected:
  // Resets the table, the registry and the library state before each test. The registration settle
  // delay is set to zero, and Callback is installed as the application's event callback.
  void SetUp() override {
    input::ResetTriggerTableForTesting();
    device::ResetRegistryForTesting();
    lib::ResetLibraryStateForTesting();
    device::SetRegistrationSettleMs(0);
    lib::SetEventCallback(&Callback);
    g_ops.clear();
    g_event12.clear();
    g_event12_answer = 0;
    g_lookup_found = true;
  }
  void TearDown() override {
    EXPECT_TRUE(g_lookup_found);
    // Action threads must finish within five seconds before the state is reset.
    EXPECT_TRUE(input::WaitForActionThreads(std::chrono::seconds(5)));
    lib::ResetLibraryStateForTesting();
    device::ResetRegistryForTesting();
    input::ResetTriggerTableForTesting();
  }
  // Returns the log and empties it in one step under the lock.
  static std::vector<std::string> TakeOps() {
    std::lock_guard l(g_mutex);
    return std::exchange(g_ops, {});
  }
  // Returns the virtual-key codes injected so far and clears the injector, so each call sees only
  // new keys.
  std::vector<uint16_t> KeysSent() {
    std::vector<uint16_t> keys;
    for (const auto& e : injector.events()) keys.push_back(e.vk);
    injector.clear();
    return keys;
  }

  RecordingInjector injector;
  RecordingShell shell;
  RecordingScreenTools tools;
};

using Ops = std::vector<std::string>;

// --- Storing and withdrawing -----------------------------------------------------------------------

TEST_F(TriggerTableTest, SameButtonReplacesFunctionOtherStandardButtonAdds) {
  // Same key and same hid_button 4 with no standard button: the second Set replaces the first
  // entry's function and button_index.
  KT_TRIGGER_DEF first = Binding(4, 0, KT_FUNC_KEYS, {1, 65});
  first.button_index = 1;
  KT_ITEM_DEF device = Device("1");
  ASSERT_NE(device::RegisterDevice(device), 0u);
  TakeOps();

  KT_SetTriggerEvent(first);
  KT_TRIGGER_DEF again = Binding(4, 0, KT_FUNC_KEYS, {1, 66});
  again.button_index = 7;
  again.swap45 = 1;  // not part of the comparison, and the stored one stays
  // A replacement also returns 1.
  EXPECT_EQ(KT_SetTriggerEvent(again), 1);
  auto table = input::TriggerTableSnapshot();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].press[1], 66);
  EXPECT_EQ(table[0].button_index, 7);
  EXPECT_EQ(table[0].swap45, 0);

  // mouse_button 2 makes the entry differ, so a second entry is added rather than a replacement.
  KT_SetTriggerEvent(Binding(4, 2, KT_FUNC_KEYS, {1, 67}));
  EXPECT_EQ(input::TriggerTableSnapshot().size(), 2u);

  // Removal ignores the standard buttons: one call withdraws both.
  KT_RemoveModelTriggerEvent(Binding(4, 1, 0));
  EXPECT_TRUE(input::TriggerTableSnapshot().empty());
}

TEST_F(TriggerTableTest, RemovalKeepsOtherButtonsCodesAndModels) {
  KT_SetTriggerEvent(Binding(4, 0, KT_FUNC_KEYS));
  KT_SetTriggerEvent(Binding(8, 0, KT_FUNC_KEYS));
  KT_SetTriggerEvent(Code(250, KT_FUNC_KEYS));
  KT_TRIGGER_DEF other_model = Binding(4, 0, KT_FUNC_KEYS);
  other_model.model_id = 6;
  KT_SetTriggerEvent(other_model);

  // Removal matches on model, ids, hid_button and codes, so only the first entry (hid 4, model 5,
  // no codes) goes.
  KT_RemoveModelTriggerEvent(Binding(4, 0, 0));
  const auto table = input::TriggerTableSnapshot();
  ASSERT_EQ(table.size(), 3u);
  // The remaining entries keep the order in which they were inserted.
  EXPECT_EQ(table[0].hid_button, 8u);
  EXPECT_EQ(table[1].hid_num_down, 250);
  EXPECT_EQ(table[2].model_id, 6);
}

TEST_F(TriggerTableTest, Swap45ExchangesDeviceButtons8And16) {
  KT_TRIGGER_DEF def = Binding(8, 0, KT_FUNC_KEYS, {1, 65}, {0, 65});
  def.swap45 = 1;
  KT_SetTriggerEvent(def);
  ASSERT_EQ(input::TriggerTableSnapshot().size(), 1u);
  // With swap45 set, device button 8 is stored as 16.
  EXPECT_EQ(input::TriggerTableSnapshot()[0].hid_button, 16u);

  // After the swap, the event with bit 8 finds nothing and bit 16 runs the binding.
  EXPECT_FALSE(kt_match_trigger(Event(8, 8)));
  EXPECT_TRUE(kt_match_trigger(Event(16, 16)));
  EXPECT_EQ(KeysSent(), (std::vector<uint16_t>{65}));

  // Other values are left alone.
  KT_TRIGGER_DEF four = Binding(4, 0, KT_FUNC_KEYS);
  four.swap45 = 1;
  KT_SetTriggerEvent(four);
  // Bit 4 is not one of the swapped bits, so the second entry keeps 4.
  EXPECT_EQ(input::TriggerTableSnapshot()[1].hid_button, 4u);

  KT_RemoveModelTriggerEvent(def);  // hid_button 8 with swap45 finds the stored 16
  ASSERT_EQ(input::TriggerTableSnapshot().size(), 1u);
  EXPECT_EQ(input::TriggerTableSnapshot()[0].hid_button, 4u);
}

TEST_F(TriggerTableTest, BlockedMaskFollowsTableAndClearAll) {
  KT_SetTriggerEvent(Binding(0, 8, KT_FUNC_KEYS));
  KT_TRIGGER_DEF other = Binding(0, 1, KT_FUNC_KEYS);
  other.model_id = 9;
  KT_SetTriggerEvent(other);
  // The mask ORs every entry's standard buttons across models: 8 | 1 = 9.
  EXPECT_EQ(input::BlockedButtonMask(), 9u);

  KT_ClearAllTriggerEvent();
  EXPECT_EQ(input::BlockedButtonMask(), 0u);
  // Clearing zeroes only the blocked mask; the entries stay stored.
  EXPECT_EQ(input::TriggerTableSnapshot().size(), 2u);

  KT_SetTriggerEvent(Binding(0, 16, KT_FUNC_KEYS));  // recomputed from every entry
  // Set recomputes from all three entries: 8 | 1 | 16 = 25.
  EXPECT_EQ(input::BlockedButtonMask(), 25u);
  KT_RemoveModelTriggerEvent(Binding(0, 0, 0));  // both entries of model 5 (hid 0, no codes)
  // Only the model 9 entry is left, so the mask is 1.
  EXPECT_EQ(input::BlockedButtonMask(), 1u);

  // Registration ORs every binding's buttons back in, even after a clear.
  KT_ClearAllTriggerEvent();
  ASSERT_NE(device::RegisterDevice(Device("1")), 0u);
  // Registering a device ORs the stored buttons back in, so the mask is 1 again.
  EXPECT_EQ(input::BlockedButtonMask(), 1u);
}

// --- The lookup ----------------------------------------------------------------------------------------

TEST_F(TriggerTableTest, LookupRunsPressAndReleaseBytes) {
  // The first press or release byte is not sent as a key; the bytes after it are the keys, in
  // order.
  KT_SetTriggerEvent(Binding(4, 0, KT_FUNC_KEYS, {1, 162, 67}, {0, 67, 162}));
  EXPECT_TRUE(kt_match_trigger(Event(4, 4)));
  EXPECT_EQ(KeysSent(), (std::vector<uint16_t>{162, 67}));
  // The release edge sends the release bytes 67 then 162.
  EXPECT_TRUE(kt_match_trigger(Event(0, 4)));
  auto events = injector.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].vk, 67);
  // In the recorded events, flags 2 marks a key release and 0 a key press.
  EXPECT_EQ(events[0].flags, 2u);
  EXPECT_EQ(events[1].vk, 162);
}

// Each case changes one field of a matching event and states whether the binding still handles it.
TEST_F(TriggerTableTest, LookupMatchesModelAndUsbIdsOnly) {
  KT_SetTriggerEvent(Binding(4, 0, KT_FUNC_KEYS, {1, 65}));
  struct Case {
    const char* what;
    void (*change)(KT_BUTTON_EVENT_DEF&);
    bool handled;
  };
  const Case cases[] = {
      {"pid and vid are not compared", [](KT_BUTTON_EVENT_DEF& e) { e.subProductId = 99, e.subVendorId = 98; }, true},
      {"other model", [](KT_BUTTON_EVENT_DEF& e) { e.modelId = 6; }, false},
      {"other vendor", [](KT_BUTTON_EVENT_DEF& e) { e.vendorId = 1; }, false},
      {"other product", [](KT_BUTTON_EVENT_DEF& e) { e.productId = 1; }, false},
      {"other button", [](KT_BUTTON_EVENT_DEF& e) { e.changed = e.pressed = 8; }, false},
      {"button down but unchanged", [](KT_BUTTON_EVENT_DEF& e) { e.changed = 0; }, false},
  };
  for (const Case& c : cases) {
    KT_BUTTON_EVENT_DEF e = Event(4, 4);
    c.change(e);
    EXPECT_EQ(kt_match_trigger(e), c.handled) << c.what;
  }
}

TEST_F(TriggerTableTest, NothingMatchesWithoutApplicationCallback) {
  KT_SetTriggerEvent(Binding(4, 0, KT_FUNC_KEYS, {1, 65}));
  lib::SetEventCallback(nullptr);
  // Without a callback nothing is handled, not even a keys binding, and no key is injected.
  EXPECT_FALSE(kt_match_trigger(Event(4, 4)));
  EXPECT_TRUE(injector.events().empty());
}

TEST_F(TriggerTableTest, StandardButtonsAndCodesMatch) {
  // The first binding is keyed by standard button 8, the second by code 250 and the third by
  // release code 251.
  KT_SetTriggerEvent(Binding(0, 8, KT_FUNC_KEYS, {1, 65}, {0, 65}));
  KT_SetTriggerEvent(Code(250, KT_FUNC_KEYS));
  KT_TRIGGER_DEF up = Binding(0, 0, KT_FUNC_KEYS, {1, 70}, {0, 71});
  up.hid_num_up = 251;
  KT_SetTriggerEvent(up);

  EXPECT_TRUE(kt_match_trigger(Event(0, 0, 8, 8)));
  ASSERT_EQ(injector.events().size(), 1u);
  // A standard-button press runs the press bytes, which inject one key with flags 0.
  EXPECT_EQ(injector.events()[0].flags, 0u);  // pressed: press bytes
  injector.clear();
  // After a clear the raw path hands no down bits: both edges run the release bytes.
  EXPECT_TRUE(kt_match_trigger(Event(0, 0, 0, 8)));
  ASSERT_EQ(injector.events().size(), 1u);
  EXPECT_EQ(injector.events()[0].flags, 2u);
  injector.clear();

  EXPECT_TRUE(kt_match_trigger(KeyEvent(250, 0)));
  EXPECT_TRUE(kt_match_trigger(KeyEvent(0, 251)));
  EXPECT_EQ(KeysSent(), (std::vector<uint16_t>{71}));  // 250 has empty bytes; 251 releases
  EXPECT_FALSE(kt_match_trigger(KeyEvent(252, 0)));
  EXPECT_FALSE(kt_match_trigger(KeyEvent(0, 0)));  // code 0 never matches an entry without codes
}

TEST_F(TriggerTableTest, DisabledButtonIsSwallowedSilently) {
  // A disabled binding reports the event as handled and injects nothing, even though it has press
  // bytes.
  KT_SetTriggerEvent(Binding(4, 0, KT_FUNC_DISABLE, {1, 65}));
  EXPECT_TRUE(kt_match_trigger(Event(4, 4)));
  EXPECT_TRUE(injector.events().empty());
}

TEST_F(TriggerTableTest, DefaultTypeAsksTheApplication) {
  // A default binding sends the application a trigger event that carries button_index; the event
  // is handled only when the application writes a nonzero result.
  KT_TRIGGER_DEF def = Binding(4, 0, KT_FUNC_DEFAULT);
  def.button_index = 3;
  KT_SetTriggerEvent(def);

  // The callback's answer is still 0 here, so the event is not handled.
  EXPECT_FALSE(kt_match_trigger(Event(4, 4)));  // left unanswered
  g_event12_answer = 1;
  EXPECT_TRUE(kt_match_trigger(Event(0, 4)));
  ASSERT_EQ(g_event12.size(), 2u);
  EXPECT_EQ(g_event12[0].button_index, 3u);
  EXPECT_EQ(g_event12[0].pressed, 1);
  // Both recorded blocks show result 0, because Callback copies each block before it writes its
  // answer.
  EXPECT_EQ(g_event12[0].result, 0);
  EXPECT_EQ(g_event12[1].pressed, 0);
  EXPECT_EQ(g_event12[1].result, 0);
  EXPECT_TRUE(injector.events().empty());
}

// Both slide-show bindings share one toggle: each press alternates between the release bytes and
// the press bytes, whichever binding is pressed.
TEST_F(TriggerTableTest, SlideShowBindingsShareOneToggle) {
  KT_SetTriggerEvent(Binding(4, 0, KT_FUNC_SLIDE_SHOW, {1, 34}, {1, 33}));
  KT_SetTriggerEvent(Binding(8, 0, KT_FUNC_SLIDE_SHOW, {1, 40}, {1, 38}));

  // Each run here injects two events of the same key.
  EXPECT_TRUE(kt_match_trigger(Event(4, 4)));  // first press: release bytes
  EXPECT_EQ(KeysSent(), (std::vector<uint16_t>{33, 33}));
  EXPECT_TRUE(kt_match_trigger(Event(0, 4)));  // releases do nothing and keep the toggle
  EXPECT_TRUE(injector.events().empty());
  EXPECT_TRUE(kt_match_trigger(Event(8, 8)));  // the other binding: press bytes
  EXPECT_EQ(KeysSent(), (std::vector<uint16_t>{40, 40}));
  EXPECT_TRUE(kt_match_trigger(Event(0, 8)));
  EXPECT_TRUE(kt_match_trigger(Event(4, 4)));
  EXPECT_EQ(KeysSent(), (std::vector<uint16_t>{33, 33}));
}

// --- Devices -------------------------------------------------------------------------------------------

TEST_F(TriggerTableTest, SetProgramsMergedMaskOfTheKeyIntoMatchingDevicesAndTransmitters) {
  // Paired transmitter 1 has model kModel, so it gets the mask too. Transmitter 2 belongs to model
  // 7, and transmitter 3 is not paired.
  KT_ITEM_DEF receiver = Device("1");
  receiver.txTable[1].paired = 1;
  receiver.txTable[1].modelId = kModel;
  receiver.txTable[2].paired = 1;
  receiver.txTable[2].modelId = 7;      // another model's mouse
  receiver.txTable[3].modelId = kModel;  // not paired
  const unsigned uid = device::RegisterDevice(receiver);
  KT_ITEM_DEF stranger = Device("2", 6);
  ASSERT_NE(device::RegisterDevice(stranger), 0u);
  KT_ITEM_DEF no_ops = Device("3");
  // A device with no ops is still registered but gets no operation.
  no_ops.ops = {};
  ASSERT_NE(device::RegisterDevice(no_ops), 0u);
  TakeOps();
  const std::string u = std::to_string(uid);

  // Standard button 1 sets no device bit, so no mask is sent anywhere.
  KT_SetTriggerEvent(Binding(0, 1, KT_FUNC_KEYS));  // no device bits anywhere: nothing sent
  EXPECT_EQ(TakeOps(), Ops{});
  KT_SetTriggerEvent(Binding(4, 0, KT_FUNC_KEYS));
  // One mask goes to the receiver and one to its paired model-5 transmitter; the stranger of model
  // 6 gets none.
  EXPECT_EQ(TakeOps(), (Ops{"mask " + u + " 4 m5", "mask " + u + " 4 m5"}));
  KT_SetTriggerEvent(Binding(16, 0, KT_FUNC_KEYS));
  // The mask merges every device button of the key: 4 | 16 = 20.
  EXPECT_EQ(TakeOps(), (Ops{"mask " + u + " 20 m5", "mask " + u + " 20 m5"}));
  KT_TRIGGER_DEF other = Binding(2, 0, KT_FUNC_KEYS);
  other.model_id = 6;
  KT_SetTriggerEvent(other);
  // Only the model-6 device is told; the expectation takes its uid to be the receiver's plus 10.
  EXPECT_EQ(TakeOps(), (Ops{"mask " + std::to_string(uid + 10) + " 2 m6"}));
}

// Each case builds a fresh table of code bindings and checks the last state sent. Code 250 sets
// flag 4 and code 252 sets flag 2, each only when its type is not KT_FUNC_DEFAULT.
TEST_F(TriggerTableTest, ExtraButtonFlagsTellWhichExtraButtonsHaveFunctions) {
  const unsigned uid = device::RegisterDevice(Device("1"));
  const std::string state = "state " + std::to_string(uid) + " ";
  struct Case {
    std::vector<std::pair<int, int>> bindings;  // code, type
    int flags;
  };
  const Case cases[] = {
      {{{250, KT_FUNC_DEFAULT}, {252, KT_FUNC_KEYS}}, 2},
      {{{250, KT_FUNC_KEYS}}, 4},
      {{{252, KT_FUNC_KEYS}, {250, KT_FUNC_KEYS}}, 6},
      {{{250, KT_FUNC_KEYS}, {252, KT_FUNC_DEFAULT}}, 4},
      {{{252, KT_FUNC_DEFAULT}}, 0},
  };
  for (const Case& c : cases) {
    input::ResetTriggerTableForTesting();
    TakeOps();
    for (auto [code, type] : c.bindings) {
      KT_TRIGGER_DEF def = Code(static_cast<uint8_t>(code), static_cast<uint8_t>(type));
      def.mouse_button = static_cast<uint32_t>(code);  // keeps the entries apart
      KT_SetTriggerEvent(def);
    }
    const Ops ops = TakeOps();
    ASSERT_FALSE(ops.empty());
    // The flags are the last operation in the log, after any masks.
    EXPECT_EQ(ops.back(), state + std::to_string(c.flags)) << "case ending with flags " << c.flags;
  }
  // A code other than the two extra buttons makes no item, so no state is sent.
  input::ResetTriggerTableForTesting();
  TakeOps();
  // Code 251 is neither extra button, so nothing is sent at all.
  KT_SetTriggerEvent(Code(251, KT_FUNC_KEYS));
  EXPECT_EQ(TakeOps(), Ops{});
}

// Removal first resets the receiver and its paired transmitter to mask 0 and state 0, then sends
// again whatever the remaining entries of the key need.
TEST_F(TriggerTableTest, RemoveResetsThenReprogramsWhatTheKeyStillNeeds) {
  KT_ITEM_DEF receiver = Device("1");
  receiver.txTable[2].paired = 1;
  receiver.txTable[2].modelId = kModel;
  const unsigned uid = device::RegisterDevice(receiver);
  const std::string u = std::to_string(uid);
  KT_SetTriggerEvent(Binding(4, 0, KT_FUNC_KEYS));
  KT_SetTriggerEvent(Binding(8, 0, KT_FUNC_KEYS));
  KT_SetTriggerEvent(Code(250, KT_FUNC_KEYS));
  TakeOps();

  KT_RemoveModelTriggerEvent(Binding(4, 0, 0));
  // The reset (mask 0, state 0, mask 0) comes first, then mask 8 to both devices, then state 4 for
  // code 250.
  EXPECT_EQ(TakeOps(), (Ops{"mask " + u + " 0 m5", "state " + u + " 0", "mask " + u + " 0 m5",  //
                            "mask " + u + " 8 m5", "mask " + u + " 8 m5",                      //
                            "state " + u + " 4"}));

  // The last device button of the key: reset only (the extra item still answers).
  KT_RemoveModelTriggerEvent(Binding(8, 0, 0));
  // With no device button left, only the reset is followed by state 4 for the code entry.
  EXPECT_EQ(TakeOps(), (Ops{"mask " + u + " 0 m5", "state " + u + " 0", "mask " + u + " 0 m5", "state " + u + " 4"}));
  KT_RemoveModelTriggerEvent(Code(250, 0));
  // The table is now empty for the key, so only the reset is sent.
  EXPECT_EQ(TakeOps(), (Ops{"mask " + u + " 0 m5", "state " + u + " 0", "mask " + u + " 0 m5"}));
}

TEST_F(TriggerTableTest, RegistrationProgramsTheTablesMergedMask) {
  KT_SetTriggerEvent(Binding(4, 0, KT_FUNC_KEYS));
  KT_SetTriggerEvent(Binding(2, 0, KT_FUNC_KEYS));
  TakeOps();
  const unsigned uid = device::RegisterDevice(Device("1"));
  // Registration programs the merged mask of stored entries that match the new device: 4 | 2 = 6.
  EXPECT_EQ(TakeOps(), (Ops{"mask " + std::to_string(uid) + " 6 m5"}));
}

}  // namespace
}  // namespace kt::test
