// Reading a whole program form from its compiled stream, as the program does at start: every
// component created with its stored properties and images, nothing computed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/TReader.h"
#include "tools/formc/FormCompiler.h"

namespace {

const char* const kPrograms[] = {"toolmenu", "enfant", "mkicons"};

std::vector<std::uint8_t> ReadRes(const std::string& program) {
  std::ifstream in(std::string(TZV_PROGRAMS_DIR) + "/" + program + "/" + program + "_Form1.res",
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_ReadForm(benchmark::State& state) {
  static const bool registered = (RegisterFormClasses(), true);
  (void)registered;
  const std::string program = kPrograms[state.range(0)];
  const std::vector<std::uint8_t> stream = ReadRes(program);
  if (stream.empty()) {
    state.SkipWithError(("no compiled form for " + program).c_str());
    return;
  }
  TReadOptions options;
  options.FallbackRootClass = "TForm";  // the program's TForm1 is not linked here
  options.AcceptAnyMethodName = true;
  for (auto _ : state) {
    std::unique_ptr<TComponent> form(ReadComponentStreamNew(stream, nullptr, options));
    benchmark::DoNotOptimize(form->ComponentCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
  state.SetLabel(program);
}
BENCHMARK(BM_ReadForm)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
