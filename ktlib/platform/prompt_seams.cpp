// Holders of the question-box and key-state seams, and their portable defaults.
#include <atomic>
#include <cstdio>

#include "platform/key_state.h"
#include "platform/question_box.h"

namespace kt {

QuestionBox& DefaultQuestionBox();
KeyState& DefaultKeyState();

namespace {
// These stay null until something is installed, and the Current accessors then fall back to the
// defaults. Installed objects are not owned.
std::atomic<QuestionBox*> g_question{nullptr};
std::atomic<KeyState*> g_keys{nullptr};
}  // namespace

QuestionBox& CurrentQuestionBox() {
  // The pointer is loaded once, so a concurrent Set affects only later calls.
  QuestionBox* q = g_question.load();
  return q ? *q : DefaultQuestionBox();
}
QuestionBox* SetQuestionBox(QuestionBox* box) { return g_question.exchange(box); }

KeyState& CurrentKeyState() {
  KeyState* k = g_keys.load();
  return k ? *k : DefaultKeyState();
}
KeyState* SetKeyState(KeyState* state) { return g_keys.exchange(state); }

#if !defined(_WIN32)
namespace {
class NoAnswer final : public QuestionBox {
 public:
  bool Ask(WStringView text) override {
    // The question is still printed, converted to UTF-8, so an unattended run shows what was
    // declined.
    std::fprintf(stderr, "[question, answered No] %s\n", Utf16ToUtf8(text).c_str());
    return false;
  }
};
class NoKeys final : public KeyState {
 public:
  // In the portable build no key is ever reported as held.
  bool ShiftHeld() override { return false; }
};
}  // namespace

QuestionBox& DefaultQuestionBox() {
  static NoAnswer q;
  return q;
}
KeyState& DefaultKeyState() {
  static NoKeys k;
  return k;
}
#endif

}  // namespace kt
