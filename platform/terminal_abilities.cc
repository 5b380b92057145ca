// The terminfo database's word on a terminal type. Kept apart from
// terminal.cc: <term.h> defines a macro for every capability name (columns,
// lines, ...), which must not reach other code.
#include <term.h>
#include <unistd.h>

#include <string>

#include "platform/terminal.h"

namespace quasp::platform {
namespace {

bool HasString(const char* name) {
  const char* value = tigetstr(name);
  // Absent is a null pointer, not a string capability is (char*)-1.
  return value != nullptr && value != reinterpret_cast<const char*>(-1) && *value != '\0';
}

}  // namespace

TerminalAbilities TerminalAbilitiesOf(const std::string& term) {
  TerminalAbilities abilities;
  if (term.empty() || term.find('/') != std::string::npos) return abilities;
  int status = 0;
  // With a status to fill, setupterm reports a missing entry instead of
  // ending the process.
  if (setupterm(term.c_str(), STDOUT_FILENO, &status) != 0 || status != 1) return abilities;
  abilities.known = true;
  abilities.colours = tigetnum("colors") >= 8;
  abilities.alternate_screen = HasString("smcup") && HasString("rmcup");
  abilities.screen = HasString("cup") && HasString("csr");
  del_curterm(cur_term);
  return abilities;
}

}  // namespace quasp::platform
