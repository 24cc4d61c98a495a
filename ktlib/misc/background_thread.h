// Fire-and-forget threads that are never detached.
//
// With winpthreads (the Windows build's thread model), detaching threads that end almost at once
// lets a thread's start block be reused while still in use: under Wine a probe thread was seen to
// start with a null argument or never run. These threads are instead kept in one list and joined
// once they have finished, whenever another one starts.
#pragma once

#include <functional>

namespace kt {

// Runs `body` on a new thread. Throws std::system_error when no thread can be started.
void StartBackgroundThread(std::function<void()> body);

}  // namespace kt
