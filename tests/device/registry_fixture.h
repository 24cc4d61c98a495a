// Shared fixture of the registry tests: a clean registry and library state per test, a recorded
// event callback, and operation slots that record their calls.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/library_state.h"
#include "device/registry.h"
#include "misc/text.h"

namespace kt::test {

struct SeenEvent {
  int kind = -1;
  bool hasRecord = false;
  KT_ITEM_DEF record{};
  int flags = 0;
};

// What the callback saw, in order. The callback is a plain function, so this is process-wide.
class EventLog {
 public:
  static EventLog& Get();
  void Clear();
  void Add(const KT_CALLBACK_EVENT& ev);
  std::vector<SeenEvent> Snapshot();
  std::vector<int> Kinds();
  // Waits (up to 5 s) until at least `n` events of `kind` arrived.
  bool WaitFor(int kind, std::size_t n);
  // Extra work the callback does after recording (e.g. calling back into the queries).
  void (*onEvent)(const KT_CALLBACK_EVENT&) = nullptr;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<SeenEvent> events_;
};
void RecordingCallback(KT_CALLBACK_EVENT ev);

// One call of an operation slot.
struct OpCall {
  std::string op;
  unsigned int uid = 0;
  unsigned int a = 0;
  unsigned int b = 0;
  unsigned int c = 0;
  int model = 0;
  KT_HANDLE handle = nullptr;
  void* buffer1 = nullptr;
  void* buffer2 = nullptr;
};
class OpLog {
 public:
  static OpLog& Get();
  void Clear();
  void Add(OpCall call);
  std::vector<OpCall> Calls();
  std::vector<OpCall> Calls(const std::string& op);

 private:
  std::mutex lock_;
  std::vector<OpCall> calls_;
};

// Recording slot functions; the "tx" ones tag their calls so that rewritten slots can be told apart.
KT_DEVICE_OPS RecordingOps();
int OpEepromResult();  // what the recording memory slots answer

// A record as a probe would hand it to RegisterDevice.
KT_ITEM_DEF MakeRecord(int type, const std::string& path, uint8_t modelId = 0);
void SetText(KT_WCHAR* field, std::size_t capacity, const std::string& ascii);
std::string Text(const KT_WCHAR* field, std::size_t capacity);
#define KT_SET_TEXT(field, s) ::kt::test::SetText(field, sizeof(field) / sizeof(field[0]), s)
#define KT_TEXT_OF(field) ::kt::test::Text(field, sizeof(field) / sizeof(field[0]))

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  int baseline_buffers_ = 0;
};

}  // namespace kt::test
