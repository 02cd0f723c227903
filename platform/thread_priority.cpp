#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

bool SetCurrentThreadPriority(int priority) {
  // On Linux a thread's nice value is its own: setpriority on the thread id.
  const int base = getpriority(PRIO_PROCESS, 0);
  int nice = base;
  if (priority <= -2)
    nice = base + 10;
  else if (priority == -1)
    nice = base + 5;
  if (nice > 19) nice = 19;
  return setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice) == 0;
}

}  // namespace platform
