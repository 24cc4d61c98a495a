// A Yes/No question to the user (the firmware upgrade's confirmation). On Windows a message box with
// Yes and No; in the portable build there is nobody to ask, so the answer is No. Tests install
// their own answer.
#pragma once

#include "misc/text.h"

namespace kt {

class QuestionBox {
 public:
  virtual ~QuestionBox() = default;
  // True for Yes.
  virtual bool Ask(WStringView text) = 0;
};

QuestionBox& CurrentQuestionBox();
// Installs `box` (not owned); null restores the default. Answers the previous one.
QuestionBox* SetQuestionBox(QuestionBox* box);

inline bool AskYesNo(WStringView text) { return CurrentQuestionBox().Ask(text); }

}  // namespace kt
