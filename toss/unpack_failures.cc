/*
 * Keeps a text file of bundles that failed to unpack, one line each with failure count, size and
 * name, so the count lasts from run to run. Both public functions read the whole list, change it
 * in memory and write it back.
 */
#include "toss/unpack_failures.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/files.h"
#include "frame/location_codes.h"
#include "platform/file_system.h"
#include "platform/text_file.h"

namespace quasp::toss {
namespace {

struct Entry {
  int count = 0;
  uint32_t size = 0;
  std::string name;
};

std::vector<Entry> ReadEntries() {
  std::vector<Entry> entries;
  if (!platform::PathExists(kUnpackFailuresFile)) return entries;
  platform::TextReader reader(kUnpackFailuresFile);
  for (std::string line; reader.ReadLine(&line);) {
    const size_t first = line.find(' ');
    // Without a first space, second becomes npos too, so one test covers both.
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    // A line this program did not write is dropped, not trusted.
    if (second == std::string::npos) continue;
    Entry e;
    e.count = std::atoi(line.substr(0, first).c_str());
    e.size = static_cast<uint32_t>(
        std::strtoul(line.substr(first + 1, second - first - 1).c_str(), nullptr, 10));
    // The rest of the line is the name, spaces included: "2 5120 A B.MO1" gives "A B.MO1".
    e.name = line.substr(second + 1);
    if (e.count > 0 && !e.name.empty()) entries.push_back(e);
  }
  reader.Close();
  return entries;
}

void WriteEntries(const std::vector<Entry>& entries) {
  // No file and an empty list mean the same to ReadEntries.
  if (entries.empty()) {
    frame::DeleteIfExists(kUnpackFailuresFile);
    return;
  }
  std::string text;
  for (const Entry& e : entries) {
    text += std::to_string(e.count) + " " + std::to_string(e.size) + " " + e.name + "\r\n";
  }
  platform::ReplaceWholeFile(kUnpackFailuresFile, text);
}

}  // namespace

int CountUnpackFailure(const std::string& name, uint32_t size) {
  frame::StepScope step(5430);
  std::vector<Entry> entries = ReadEntries();
  int count = 0;
  bool found = false;
  for (Entry& e : entries) {
    if (e.name != name) continue;
    // Another size under the same name counts as a new bundle: after two failures at 5000 bytes,
    // one at 6000 gives 1, not 3.
    e.count = e.size == size ? e.count + 1 : 1;
    e.size = size;
    count = e.count;
    found = true;
  }
  if (!found) {
    entries.push_back({1, size, name});
    count = 1;
  }
  step.Next(5431);
  WriteEntries(entries);
  return count;
}

void ForgetUnpackFailure(const std::string& name) {
  frame::StepScope step(5432);
  std::vector<Entry> entries = ReadEntries();
  std::vector<Entry> kept;
  for (const Entry& e : entries) {
    if (e.name != name) kept.push_back(e);
  }
  // Equal sizes mean the name was not listed, so the file needs no rewrite.
  if (kept.size() != entries.size()) WriteEntries(kept);
}

}  // namespace quasp::toss
