// Thread priorities (SetThreadPriority with the platform's relative values:
// -2 lowest, -1 below normal, 0 normal, 1 above normal, 2 highest).
// The stand-in maps them onto the calling thread's nice value: lowest is
// +10, below normal +5, normal the process's own; raising above the
// process's value is left out (it needs privileges), so 1 and 2 act as 0.
#pragma once

namespace platform {

// Sets the calling thread's priority; false when the system refused.
bool SetCurrentThreadPriority(int priority);

}  // namespace platform
