// Starting and stopping the library (KT_InitLib / KT_FreeLib) and the settings they read. The
// platform part (hooks, the raw-input thread, COM) sits behind CapturePlatform; the portable build
// has none, so there the lifecycle only keeps its state.
#pragma once

#include <memory>

namespace kt::input {

class CapturePlatform {
 public:
  virtual ~CapturePlatform() = default;
  virtual void BeginCom() = 0;
  virtual void EndCom() = 0;
  // Foreground hook, then the mouse and keyboard hooks, each only if not installed yet.
  virtual void InstallHooks() = 0;
  virtual void RemoveInputHooks() = 0;      // mouse and keyboard
  virtual void RemoveForegroundHook() = 0;
  virtual void StartRawInputThread() = 0;
  virtual void EndRawInputThread() = 0;     // asks its window to quit
};

CapturePlatform& CurrentCapturePlatform();
// Installs `platform` (not owned); null restores the default. Answers the previous one.
CapturePlatform* SetCapturePlatform(CapturePlatform* platform);

bool ActiveNotifyOn();
bool RawInputCopiesOn();
// True between the first KT_InitLib and KT_FreeLib.
bool LibraryRunning();

// Lets a test start the library again (the process-wide once is reset; nothing else).
void ResetLifecycleForTesting();

}  // namespace kt::input
