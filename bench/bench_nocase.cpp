// What finding toolmenu's twelve programs costs at a start, in a suite folder that names them as
// the menu does and in one that names them in capitals, as a Windows PC leaves them. A start
// finds each folder unlisted, so every round looks in a folder of its own, made beforehand.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rtl/NoCaseFind.h"
#include "platform/rtl/System.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrograms[] = {"tzv11.exe",   "patrons.exe", "printout.exe", "packbase.exe",
                                     "wipeout.exe", "intake.exe",  "copyset.exe",  "blanktab.exe",
                                     "dupfind.exe", "mkicons.exe", "backup.exe",   "sheets.exe"};
constexpr int kRounds = 2000;

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// kRounds suite folders, each with the twelve programs, toolmenu, enfant and mkicons.
std::vector<std::string> Suites(const fs::path& root, bool capitals) {
  std::vector<std::string> suites;
  for (int i = 0; i < kRounds; ++i) {
    fs::path dir = root / std::to_string(i);
    fs::create_directories(dir);
    for (std::string name : kPrograms) std::ofstream(dir / (capitals ? Upper(name) : name)) << "x";
    for (std::string name : {"toolmenu.exe", "enfant.exe"})
      std::ofstream(dir / (capitals ? Upper(name) : name)) << "x";
    suites.push_back(dir.string() + "/");
  }
  return suites;
}

void BM_FindPrograms(benchmark::State& state) {
  const bool capitals = state.range(0) != 0;
  char tmpl[] = "/tmp/tzv-bench-nocase-XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path root = tmpl;
  std::vector<std::string> suites = Suites(root, capitals);
  sleep(1);  // the folders settled, as a suite installed before the start is
  std::size_t round = 0;
  for (auto _ : state) {
    // As the menu's start looks: each program's name, then whether its file is there.
    for (const char* p : kPrograms)
      benchmark::DoNotOptimize(FileExistsUtf8(PathNoCase(suites[round], p)));
    ++round;
  }
  state.SetLabel(capitals ? "capitals" : "small letters");
  fs::remove_all(root);
}
BENCHMARK(BM_FindPrograms)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kRounds)
    ->Repetitions(5)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
