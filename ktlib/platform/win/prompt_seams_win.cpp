// Windows defaults of the question box (MessageBoxW with Yes/No) and the key state.
#include <windows.h>

#include "platform/key_state.h"
#include "platform/question_box.h"

namespace kt {

namespace {
class WindowsQuestionBox final : public QuestionBox {
 public:
  bool Ask(WStringView text) override {
    const WString z(text);
    return MessageBoxW(nullptr, z.c_str(), L"", MB_YESNO) == IDYES;
  }
};
class WindowsKeyState final : public KeyState {
 public:
  // Asynchronous: the upgrade asks from its own thread, which has no keyboard state of its own.
  bool ShiftHeld() override { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }
};
}  // namespace

QuestionBox& DefaultQuestionBox() {
  static WindowsQuestionBox q;
  return q;
}
KeyState& DefaultKeyState() {
  static WindowsKeyState k;
  return k;
}

}  // namespace kt
