// The program: the real platform services, one door, and the one way out (exit code 0).
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "digest/ksta.h"
#include "display/console/console.h"
#include "display/console/cp437.h"
#include "display/console/terminal.h"
#include "display/display.h"
#include "door/door.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "serial/system_port.h"

namespace {

using kestrel::Door;
using kestrel::DoorExit;

// What the sysop's console showed at the end, as UTF-8 text, for tests of a headless console.
void DumpScreen(const kestrel::console::Console& console, const char* path) {
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) return;
  for (int row = 1; row <= kestrel::console::kRows; ++row) {
    for (char c : console.screen().RowText(row)) {
      std::string_view glyph = kestrel::console::cp437::ToUtf8(static_cast<uint8_t>(c));
      std::fwrite(glyph.data(), 1, glyph.size(), out);
    }
    std::fputc('\n', out);
  }
  std::fclose(out);
}

// The digest's own code arms no handler; a failure that reaches here still ends through the trap.
void TrapUnhandled(Door& door, int16_t error_number) {
  try {
    kestrel::ErrorTrap(door, error_number, 0);
  } catch (const DoorExit&) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrel;
  platform::InstallSignalHandlers();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine line = ParseCommandLine(args);

  platform::SystemClock clock;
  platform::SystemEnvironment env;
  platform::SystemFiles files;
  platform::SystemStopSignal stop;
  platform::SystemProcesses processes(env);

  std::string warning;
  const char* console_setting = std::getenv("KESTREL_CONSOLE");
  console::Console console(console::OpenFrontEnd(console_setting, line.Has("FD"), &warning));
  if (!warning.empty()) std::fprintf(stderr, "kestrel-almanac: %s\n", warning.c_str());

  serial::SystemPort port(env);
  Door door(Services{clock, env, files, console, port, stop, processes}, args);
  try {
    RunMainSequence(door);
  } catch (const DoorExit&) {
  } catch (const platform::DoorFailure& failure) {
    TrapUnhandled(door, failure.ErrorNumber());
  } catch (const std::bad_alloc&) {
    TrapUnhandled(door, platform::error::kOutOfMemory);
  } catch (const std::exception&) {
    TrapUnhandled(door, 0);
  }
  if (const char* dump = std::getenv("KESTREL_SCREEN_DUMP")) DumpScreen(console, dump);
  return 0;
}
