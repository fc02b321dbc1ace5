// The form parse of setup entry over the board's forms and over generated form sets of
// growing size; the counter time_per_KB (seconds per KB) should stay flat (linear) and well under 10 ms per MB.
#include <benchmark/benchmark.h>

#include "emulator/machine/Machine.h"
#include "engine/FormSetChanges.h"
#include "emulator/board/BoardForms.h"
#include "engine/FormSetParse.h"
#include "tools/ifr/IfrBuilder.h"

namespace {

constexpr EFI_GUID kBenchList = {0x5E1A2B3C, 0x4D5E, 0x6F70, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};

void Run(benchmark::State &state, emu::MachineOptions options, double kilobytes) {
  emu::Machine machine(options);
  if (EFI_ERROR(machine.LoadDriver())) {
    state.SkipWithError("driver did not load");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseAllFormSets());
  }
  FreeParsedForms();
  state.counters["time_per_KB"] = benchmark::Counter(state.iterations() * kilobytes,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kilobytes * 1024));
}

void BoardForms(benchmark::State &state) {
  size_t bytes = 0;
  emu::MachineOptions options;
  options.boardForms = false;
  for (auto &list : emu::board::BuildBoardFormPackageLists()) {
    bytes += list.size();
    options.extraPackageLists.push_back(list);
  }
  Run(state, options, bytes / 1024.0);
}

void LargeFormSet(benchmark::State &state) {
  emu::MachineOptions options;
  options.boardForms = false;
  size_t size = static_cast<size_t>(state.range(0)) * 1024;
  options.extraPackageLists.push_back(tools::GenerateLargePackageList(size, 7, kBenchList));
  Run(state, options, static_cast<double>(size) / 1024.0);
}

}  // namespace

BENCHMARK(BoardForms)->Unit(benchmark::kMicrosecond);
BENCHMARK(LargeFormSet)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
