#include "maint/orphans.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "config/area_table.h"
#include "config/settings.h"
#include "frame/console.h"
#include "frame/files.h"
#include "frame/location_codes.h"
#include "maint/base_files.h"
#include "node/node.h"
#include "platform/dos_path.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

namespace quasp::maint {

namespace {

using platform::Step;

constexpr int kBaseDirectories = 10;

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

// The files as DOS lists a directory whose files were written once: oldest
// first, then by name.
std::vector<platform::FoundFile> DirectoryOrder(const std::string& pattern) {
  std::vector<platform::FoundFile> files = frame::FindFiles(pattern, platform::kAttrFiles);
  std::stable_sort(files.begin(), files.end(),
                   [](const platform::FoundFile& a, const platform::FoundFile& b) {
                     return std::tie(a.date, a.time, a.name) < std::tie(b.date, b.time, b.name);
                   });
  return files;
}

}  // namespace

int FindOrphans(node::Node& node) {
  frame::StepScope step(4401);
  frame::LogAndShow("Orphaned messagebases.");
  // Nothing is deleted while a directory is being listed. The list has no
  // limit: every file the operator agreed to is deleted.
  std::vector<std::string> kill_list;
  for (int d = 1; d <= kBaseDirectories; ++d) {
    step.Next(4402);
    const std::string dir = node.settings.msgbase + "AREA" + std::to_string(d);
    if (!frame::FileExists(dir, platform::kAttrDirectories)) continue;
    for (const platform::FoundFile& file : DirectoryOrder(dir + "\\MSG*.BBS")) {
      const int base = BaseNumberOfFile(d, file.name);
      if (base != 0 && AreaUsesBase(node.areas, base)) continue;
      step.Next(4403);
      const std::string path = dir + "\\" + file.name;
      // Under a Linux-form MSGBASE the operator sees the host path.
      const std::string shown = platform::IsHostForm(node.settings.msgbase)
                                    ? platform::HostDirectoryForOthers(dir) + file.name
                                    : path;
      frame::ShowText(shown + ", " + std::to_string(file.size) + " bytes, is orphaned, kill? ", 15);
      const char answer = AskYesNo();
      frame::ShowLine(std::string(1, answer), 0);
      if (answer == 'Y') kill_list.push_back(path);
    }
  }
  step.Next(4404);
  for (const std::string& path : kill_list) frame::DeleteIfExists(path);
  return node.CompletedStatus();
}

}  // namespace quasp::maint
