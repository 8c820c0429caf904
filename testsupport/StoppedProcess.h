#pragma once

#include <sys/types.h>

// Stops a process with SIGSTOP and returns once every thread of it has stopped (a signal reaches the threads
// one by one: a thread still running may answer a request after kill returned). False when that is not
// seen within a minute.
bool StopProcess(pid_t pid);
