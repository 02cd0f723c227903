// vantro-named-event: creates, signals, resets, shows or removes a named
// event of the machine, for example the one the product's backup program
// signals when a system backup has finished:
//   vantro-named-event create|set|reset|state|remove NAME
// Exits 0 when done ("state" prints "signalled" or "not signalled"), 1 when
// the event can't be made or does not exist, 2 for a bad command line.
#include <cstdio>
#include <cstring>

#include "platform/named_event.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vantro-named-event create|set|reset|state|remove NAME\n");
    return 2;
  }
  const char* action = argv[1];
  const char* name = argv[2];
  if (std::strcmp(action, "remove") == 0) {
    if (platform::NamedEvent::Remove(name)) return 0;
    std::fprintf(stderr, "vantro-named-event: no event %s\n", name);
    return 1;
  }
  const bool create = std::strcmp(action, "create") == 0;
  if (!create && std::strcmp(action, "set") != 0 && std::strcmp(action, "reset") != 0 &&
      std::strcmp(action, "state") != 0) {
    std::fprintf(stderr, "usage: vantro-named-event create|set|reset|state|remove NAME\n");
    return 2;
  }
  auto event = create ? platform::NamedEvent::Create(name) : platform::NamedEvent::Open(name);
  if (!event) {
    std::fprintf(stderr, create ? "vantro-named-event: can't create %s\n" : "vantro-named-event: no event %s\n", name);
    return 1;
  }
  bool ok = true;
  if (std::strcmp(action, "set") == 0) ok = event->Set();
  if (std::strcmp(action, "reset") == 0) ok = event->Reset();
  if (std::strcmp(action, "state") == 0) std::printf("%s\n", event->IsSignalled() ? "signalled" : "not signalled");
  return ok ? 0 : 1;
}
