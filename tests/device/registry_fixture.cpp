/*
 * Provides the shared setup for the registry tests: a process-wide log of callback events, a
 * process-wide log of operation-slot calls, a `KT_DEVICE_OPS` table whose slots only record, text
 * helpers for fixed-size wide fields, and the fixture itself. `SetUp` resets the registry and
 * library, clears both logs and then installs `RecordingCallback`, which appends each event to
 * `EventLog` and only then runs the optional `onEvent` hook. Every slot in `RecordingOps` appends
 * an `OpCall` to `OpLog`. `TearDown` waits for refresh threads before resetting anything, and
 * checks that the count of live work buffers is back at the baseline taken in `SetUp`.
 */
#include "registry_fixture.h"

#include <chrono>

namespace kt::test {

EventLog& EventLog::Get() {
  // A function-local static, so every test in the process shares one log, built on first use.
  static EventLog log;
  return log;
}

void EventLog::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  events_.clear();
  // The hook is dropped together with the events, so a hook set by one test never runs during the
  // next.
  onEvent = nullptr;
}

void EventLog::Add(const KT_CALLBACK_EVENT& ev) {
  SeenEvent seen;
  seen.kind = ev.kind;
  seen.flags = ev.flags;
  // Only these kinds have `ev.data` copied as a `KT_ITEM_DEF`; for any other kind, or a null
  // pointer, `hasRecord` stays false and `record` stays zeroed. Copying the bytes keeps the record
  // readable after the callback has returned.
  const bool carries_record = ev.kind <= 3 || ev.kind == 6 || ev.kind == 7;
  if (carries_record && ev.data) {
    seen.hasRecord = true;
    std::memcpy(&seen.record, ev.data, sizeof(KT_ITEM_DEF));
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    events_.push_back(seen);
  }
  // The lock is released before notifying, so a woken `WaitFor` can take it at once and recount.
  changed_.notify_all();
}

std::vector<SeenEvent> EventLog::Snapshot() {
  // Returns a copy taken under the lock, so callers can iterate while the callback thread keeps
  // appending.
  std::lock_guard<std::mutex> g(lock_);
  return events_;
}

std::vector<int> EventLog::Kinds() {
  std::vector<int> out;
  for (const SeenEvent& e : Snapshot()) out.push_back(e.kind);
  return out;
}

bool EventLog::WaitFor(int kind, std::size_t n) {
  std::unique_lock<std::mutex> g(lock_);
  // The predicate recounts the whole log on each wakeup. With `n` = 2 and one matching event it
  // keeps waiting; with `n` = 0 it returns true at once. It returns false if 5 seconds pass with
  // the count still below `n`.
  return changed_.wait_for(g, std::chrono::seconds(5), [&] {
    std::size_t count = 0;
    for (const SeenEvent& e : events_) count += e.kind == kind ? 1 : 0;
    return count >= n;
  });
}

void RecordingCallback(KT_CALLBACK_EVENT ev) {
  EventLog& log = EventLog::Get();
  // Recording comes first, so a hook that reads the log already finds the current event in it.
  log.Add(ev);
  if (log.onEvent) log.onEvent(ev);
}

OpLog& OpLog::Get() {
  static OpLog log;
  return log;
}
void OpLog::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  calls_.clear();
}
void OpLog::Add(OpCall call) {
  std::lock_guard<std::mutex> g(lock_);
  calls_.push_back(std::move(call));
}
std::vector<OpCall> OpLog::Calls() {
  std::lock_guard<std::mutex> g(lock_);
  return calls_;
}
std::vector<OpCall> OpLog::Calls(const std::string& op) {
  std::vector<OpCall> out;
  // Filters a snapshot by exact name, so asking for "write" does not return "tx-write" calls.
  for (OpCall& c : Calls())
    if (c.op == op) out.push_back(c);
  return out;
}

namespace {

// Arguments that are not passed stay 0, and handle and buffers stay null; each slot below sets
// only what it has.
OpCall Call(const char* op, unsigned int uid, unsigned int a = 0, unsigned int b = 0, unsigned int c = 0,
            int model = 0) {
  OpCall call;
  call.op = op;
  call.uid = uid;
  call.a = a;
  call.b = b;
  call.c = c;
  call.model = model;
  return call;
}

int RfTest(KT_HANDLE h, int mode, uint8_t channel) {
  OpCall c = Call("rftest", 0, static_cast<unsigned int>(mode), channel);
  c.handle = h;
  OpLog::Get().Add(c);
  return 1;
}
int Pairing(KT_HANDLE h, uint8_t timeout, int flag) {
  OpCall c = Call("pairing", 0, timeout, static_cast<unsigned int>(flag));
  c.handle = h;
  OpLog::Get().Add(c);
  return 1;
}
int RemoveTx(unsigned int uid) {
  OpLog::Get().Add(Call("removetx", uid));
  return 1;
}
int UpgradeFile(unsigned int uid, const KT_WCHAR*, int, int) {
  OpLog::Get().Add(Call("upgradefile", uid));
  return 1;
}
int TxUpgradeFile(unsigned int uid, const KT_WCHAR*, int, int) {
  OpLog::Get().Add(Call("tx-upgradefile", uid));
  return 1;
}
int UpgradeMemory(unsigned int uid, const uint8_t*, int, int, int) {
  OpLog::Get().Add(Call("upgrademem", uid));
  return 1;
}
int TxUpgradeMemory(unsigned int uid, const uint8_t*, int, int, int) {
  OpLog::Get().Add(Call("tx-upgrademem", uid));
  return 1;
}
int Refresh(unsigned int uid) {
  OpLog::Get().Add(Call("refresh", uid));
  return 1;
}
// Each instantiation is a separate function carrying its own name, so the four memory slots share
// one body but record different ops. A non-empty data buffer gets its first byte set, giving a
// test a byte to look for.
template <const char* Name>
int Eeprom(KT_HANDLE h, unsigned int address, uint8_t* data, unsigned int length, void* b1, void* b2) {
  OpCall c = Call(Name, 0, address, length);
  c.handle = h;
  c.buffer1 = b1;
  c.buffer2 = b2;
  if (data && length > 0) data[0] = 0x5A;
  OpLog::Get().Add(c);
  return OpEepromResult();
}
// Arrays with static storage, so their addresses can serve as template arguments above.
constexpr char kWrite[] = "write";
constexpr char kTxWrite[] = "tx-write";
constexpr char kRead[] = "read";
constexpr char kTxRead[] = "tx-read";
int Mask(unsigned int uid, unsigned int mask, int b, unsigned int c, int model) {
  OpLog::Get().Add(Call("mask", uid, mask, static_cast<unsigned int>(b), c, model));
  return 1;
}
int TxMask(unsigned int uid, unsigned int mask, int b, unsigned int c, int model) {
  OpLog::Get().Add(Call("tx-mask", uid, mask, static_cast<unsigned int>(b), c, model));
  return 1;
}
int State(unsigned int uid, unsigned int state) {
  OpLog::Get().Add(Call("state", uid, state));
  return 1;
}
int PcIndex(unsigned int uid, unsigned int index) {
  OpLog::Get().Add(Call("pcindex", uid, index));
  return 1;
}
int TxPcIndex(unsigned int uid, unsigned int index) {
  OpLog::Get().Add(Call("tx-pcindex", uid, index));
  return 1;
}
int Led(unsigned int uid, unsigned int a, unsigned int b) {
  OpLog::Get().Add(Call("led", uid, a, b));
  return 1;
}
int TxLed(unsigned int uid, unsigned int a, unsigned int b) {
  OpLog::Get().Add(Call("tx-led", uid, a, b));
  return 1;
}
int TempDpi(unsigned int uid, uint8_t a, uint8_t b) {
  OpLog::Get().Add(Call("tempdpi", uid, a, b));
  return 1;
}

}  // namespace

// Declared in the header, so tests can compare slot results against it.
int OpEepromResult() { return 7; }

KT_DEVICE_OPS RecordingOps() {
  // Value-initialised, so any slot not assigned here stays null.
  KT_DEVICE_OPS ops{};
  ops.opSetRFTestMode = &RfTest;
  ops.opStartPairing = &Pairing;
  ops.opRemoveTx = &RemoveTx;
  ops.opUpgradeFirmwareFile = &UpgradeFile;
  ops.opUpgradeFirmwareMemory = &UpgradeMemory;
  ops.opTxUpgradeFirmwareFile = &TxUpgradeFile;
  ops.opTxUpgradeFirmwareMemory = &TxUpgradeMemory;
  ops.opRefreshInfo = &Refresh;
  ops.opWriteEEPROM = &Eeprom<kWrite>;
  ops.opTxWriteEEPROM = &Eeprom<kTxWrite>;
  ops.opReadEEPROM = &Eeprom<kRead>;
  ops.opTxReadEEPROM = &Eeprom<kTxRead>;
  ops.opSetButtonMask = &Mask;
  ops.opTxSetButtonMask = &TxMask;
  ops.opSetDeviceState = &State;
  ops.opSetPCIndex = &PcIndex;
  ops.opTxSetPCIndex = &TxPcIndex;
  ops.opLedFlashOn = &Led;
  ops.opTxLedFlashOn = &TxLed;
  ops.opSetTempDPI = &TempDpi;
  return ops;
}

void SetText(KT_WCHAR* field, std::size_t capacity, const std::string& ascii) {
  // The whole field is cleared first and at most capacity - 1 units are copied, so the text always
  // ends in a 0. Example: capacity 4 with "Receiver" gives "Rec" followed by 0.
  std::memset(field, 0, capacity * sizeof(KT_WCHAR));
  const WString w = Widen(ascii);
  const std::size_t n = w.size() < capacity - 1 ? w.size() : capacity - 1;
  for (std::size_t i = 0; i < n; ++i) field[i] = w[i];
}

std::string Text(const KT_WCHAR* field, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && field[n] != 0) ++n;
  return Utf16ToUtf8(WStringView(field, n));
}

KT_ITEM_DEF MakeRecord(int type, const std::string& path, uint8_t modelId) {
  KT_ITEM_DEF r{};
  r.type = type;
  r.modelId = modelId;
  KT_SET_TEXT(r.path, path);
  // Every record gets the name "Dev"; fields not set here stay zeroed.
  KT_SET_TEXT(r.name, "Dev");
  return r;
}

void RegistryTest::SetUp() {
  device::ResetRegistryForTesting();
  lib::ResetLibraryStateForTesting();
  // Zero settle time keeps registration from waiting. The hooks are nulled so nothing from an
  // earlier test leaks in.
  device::SetRegistrationSettleMs(0);
  device::SetTriggerMaskSource(nullptr);
  device::SetDeviceOpener(device::DeviceOpener{nullptr, nullptr});
  device::SetTxMemoryRelay(device::TxMemoryRelay{nullptr, nullptr});
  EventLog::Get().Clear();
  OpLog::Get().Clear();
  lib::SetEventCallback(&RecordingCallback);
  // Taken last, after the resets, so only buffers made during the test count against it.
  baseline_buffers_ = device::LiveWorkBuffersForTesting();
}

void RegistryTest::TearDown() {
  // Refresh threads are joined first, so none can raise a callback or touch the registry while it
  // is being reset.
  device::WaitForRefreshThreads();
  lib::SetEventCallback(nullptr);
  // The registry is reset before counting, so the buffers it releases on reset are included in the
  // comparison.
  device::ResetRegistryForTesting();
  // Every buffer a test made through the registry has been freed exactly once by now.
  EXPECT_EQ(device::LiveWorkBuffersForTesting(), baseline_buffers_);
  lib::ResetLibraryStateForTesting();
  device::SetTriggerMaskSource(nullptr);
  device::SetDeviceOpener(device::DeviceOpener{nullptr, nullptr});
  device::SetTxMemoryRelay(device::TxMemoryRelay{nullptr, nullptr});
  EventLog::Get().Clear();
}

}  // namespace kt::test
