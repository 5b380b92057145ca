// The cost of one duplicate check with 1,000 and with 200,000 entries in the
// database: a new key (checked and added) and a duplicate (found, its key
// read back from disk). Both should stay flat as the database grows. Every
// new key is added, so the new-key runs use a fixed number of iterations to
// keep the smaller database small.
#include <benchmark/benchmark.h>

#include <string>

#include "config/settings.h"
#include "dupes/dupe_database.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace quasp;

// A key shaped like the tosser's: names, subject, date field, tag, text hash.
std::string Key(int64_t serial) {
  std::string s = std::to_string(serial);
  std::string key = "All" + ("Sender " + s) + ("Re: subject " + s) +
                    std::string("05 Mar 95  14:07:36\0", 20) + "FIDO.BENCH.ECHO";
  key.push_back(static_cast<char>(serial & 0xFF));
  key.push_back(static_cast<char>((serial >> 8) & 0xFF));
  return key;
}

struct Database {
  explicit Database(int64_t entries) {
    dir.MakeDir("SYSTEM");
    db.Open("SYSTEM\\", config::Settings{}.dupe_records);
    for (int64_t i = 0; i < entries; ++i) db.CheckAndAdd(Key(i));
  }
  ~Database() { db.Close(); }
  test_support::TempDir dir;
  dupes::DupeDatabase db;
};

void BM_NewKey(benchmark::State& state) {
  Database db(state.range(0));
  int64_t serial = state.range(0);
  for (auto _ : state) benchmark::DoNotOptimize(db.db.CheckAndAdd(Key(serial++)));
}
BENCHMARK(BM_NewKey)
    ->Arg(1000)
    ->Arg(200000)
    ->Iterations(5000)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_DuplicateKey(benchmark::State& state) {
  const int64_t entries = state.range(0);
  Database db(entries);
  int64_t serial = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(db.db.CheckAndAdd(Key(serial)));
    serial = (serial + 7919) % entries;  // spread over the whole file
  }
}
// 20,000 shows where the key file outgrows the file buffer: from there each
// duplicate costs one real read, however large the database.
BENCHMARK(BM_DuplicateKey)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMicrosecond);

}  // namespace
