// Thread control shared by every platform service: ids as the platform
// gives them, and the point where a suspended thread holds and a killed
// thread ends.
#pragma once

#include <functional>

#include "os2types.h"

namespace dos {

// Called at the start of every public platform call: blocks while this
// thread is suspended; a killed thread ends here (pthread_exit, so RAII
// unwinds its stack).
void Checkpoint();

// True when this thread has been killed, without ending it: for a codec's
// own progress callback, which must let its library stop cleanly before
// the caller's next Checkpoint ends the thread.
bool KillRequested();

// The platform thread id of the caller: the process's main thread is 1,
// other threads get ids as they first touch the platform or start through
// _beginthread.
TID CurrentTid();

// Hold a thread at its next Checkpoint, and let it go on. False for an
// unknown or ended thread.
bool SuspendThread(TID tid);
bool ResumeThread(TID tid);

// Called (on the thread that changed it) when a thread is suspended,
// resumed or killed, so that a service blocking that thread (a queue wait)
// can wake it to reach its Checkpoint.
void SetWakeHook(std::function<void(TID)> hook);

}  // namespace dos
