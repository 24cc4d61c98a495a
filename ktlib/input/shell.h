// Launching shell targets and toggling the desktop. On Windows ShellExecuteW and the shell
// automation object; natively nothing is launched. Tests install a recorder.
#pragma once

#include "misc/text.h"

namespace kt::input {

class Shell {
 public:
  virtual ~Shell() = default;
  // COM for the calling thread, around every action (the desktop toggle is a COM call). Answers
  // whether EndCom must be called.
  virtual bool BeginCom() = 0;
  virtual void EndCom() = 0;
  // Opens `target` like a double click in the shell: no verb, no parameters, shown normally.
  virtual void Launch(WStringView target) = 0;
  // Shows the desktop, or brings the windows back.
  virtual void ToggleDesktop() = 0;
};

Shell& CurrentShell();
Shell* SetShell(Shell* shell);

}  // namespace kt::input
