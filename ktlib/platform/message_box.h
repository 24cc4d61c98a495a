// The short fixed messages of the program ("error", "function load err", ...). On Windows a message
// box; in the portable build a line on stderr. Tests install a recorder.
#pragma once

#include "misc/text.h"

namespace kt {

class MessageBoxSink {
 public:
  virtual ~MessageBoxSink() = default;
  virtual void Show(WStringView text) = 0;
};

MessageBoxSink& CurrentMessageBox();
// Installs `sink` (not owned); null restores the default. Answers the previous one.
MessageBoxSink* SetMessageBox(MessageBoxSink* sink);

inline void ShowMessage(WStringView text) { CurrentMessageBox().Show(text); }

}  // namespace kt
