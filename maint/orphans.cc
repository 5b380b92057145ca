#include "maint/orphans.h"

#include <string>
#include <vector>

#include "config/area_table.h"
#include "config/settings.h"
#include "frame/console.h"
#include "frame/files.h"
#include "frame/location_codes.h"
#include "msgbase/base_store.h"
#include "node/node.h"
#include "platform/dos_path.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

namespace quasp::maint {

namespace {

using platform::Step;

bool AreaUsesBase(const config::AreaTable& table, int base) {
  for (int i = 1; i <= table.count(); ++i) {
    if (table.area(i).BaseNumber == base) return true;
  }
  return false;
}

// Y or N in upper case; the end of the input answers N, so a run with no one
// at the keyboard deletes nothing.
char AskYesNo() {
  for (;;) {
    const int key = platform::ReadKey();
    if (key < 0) return 'N';
    if (key == 'Y' || key == 'y') return 'Y';
    if (key == 'N' || key == 'n') return 'N';
  }
}

}  // namespace

int FindOrphans(node::Node& node) {
  frame::StepScope step(4401);
  frame::LogAndShow("Orphaned messagebases.");
  // Nothing is deleted while a directory is being listed. The list has no
  // limit: every file the operator agreed to is deleted.
  std::vector<std::string> kill_list;
  for (const msgbase::BaseFile& file : node.bases.ListBaseFiles()) {
    if (file.base != 0 && AreaUsesBase(node.areas, file.base)) continue;
    step.Next(4403);
    frame::ShowText(file.shown + ", " + std::to_string(file.size) + " bytes, is orphaned, kill? ",
                    15);
    const char answer = AskYesNo();
    frame::ShowLine(std::string(1, answer), 0);
    if (answer == 'Y') kill_list.push_back(file.name);
  }
  step.Next(4404);
  for (const std::string& name : kill_list) node.bases.DeleteBaseFile(name);
  return node.CompletedStatus();
}

}  // namespace quasp::maint
