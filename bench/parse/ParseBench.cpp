// The form parse of setup entry and the whole engine-data build of the POST boot phase, over the
// board's forms and over generated form sets: one large one, many small ones, string-heavy ones,
// at growing sizes. The counter time_per_MB (per MB of IFR) should stay flat as the input grows
// (the parse is linear) and stay under 2 ms; the engine-data build should cost at most twice the
// parse of the same input.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bench/parse/BenchInputs.h"
#include "emulator/core/Core.h"
#include "emulator/hii/Hii.h"
#include "emulator/machine/Machine.h"
#include "engine/FormBrowser.h"
#include "engine/FormSetChanges.h"
#include "engine/FormSetParse.h"
#include "engine/SetupData.h"

namespace {

// Inputs are generated once per process: the benchmark library calls each case several times.
const bench::Input &Memo(const std::string &key, const std::function<bench::Input()> &make) {
  static std::map<std::string, std::unique_ptr<bench::Input>> inputs;
  auto &slot = inputs[key];
  if (!slot) slot = std::make_unique<bench::Input>(make());
  return *slot;
}

enum class Work { Parse, EngineData };

// A variable list at its limit means the input lost variables: no realistic form set does that.
// Every pass starts from the same state, the last pass's tables freed outside the timing: the
// engine-data build adds a string to its form set for each text question it calls back, so
// without the strings put back each pass would read longer string packages than the last.
void Run(benchmark::State &state, const bench::Input &input, Work work, bool limitExpected = false) {
  emu::MachineOptions options;
  options.boardForms = false;
  options.extraPackageLists = input.packageLists;
  emu::Machine machine(options);
  // A firmware's pool is not filled with patterns; the emulator's fills would be timed with the
  // driver.
  emu::core::SetPoolFill(false);
  if (EFI_ERROR(machine.LoadDriver())) {
    state.SkipWithError("driver did not load");
    return;
  }
  if (EFI_ERROR(ParseAllFormSets())) {
    state.SkipWithError("the parse failed");
    return;
  }
  if ((GetVariableCount() >= MAX_SETUP_VARIABLES) != limitExpected) {
    state.SkipWithError(limitExpected ? "the input stays below the variable limit" : "the input reaches the variable limit");
    return;
  }
  state.counters["variables"] = GetVariableCount();
  state.counters["pages"] = GetPageCount();
  state.counters["ifrKB"] = input.ifrBytes / 1024.0;
  const emu::hii::StringsSnapshot strings;
  for (auto _ : state) {
    state.PauseTiming();
    FreeParsedForms();
    strings.Restore();
    state.ResumeTiming();
    if (work == Work::Parse) benchmark::DoNotOptimize(ParseAllFormSets());
    else benchmark::DoNotOptimize(InitializeEngineData());
  }
  FreeParsedForms();
  double megabytes = static_cast<double>(input.ifrBytes) / (1024.0 * 1024.0);
  state.counters["time_per_MB"] = benchmark::Counter(static_cast<double>(state.iterations()) * megabytes,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.ifrBytes));
}

const bench::Input &Board() { return Memo("board", bench::BoardInput); }
const bench::Input &Large(size_t kb) { return Memo("large" + std::to_string(kb), [=] { return bench::LargeFormSetInput(kb); }); }
const bench::Input &Many(size_t kb) { return Memo("many" + std::to_string(kb), [=] { return bench::ManyFormSetsInput(16, kb); }); }
const bench::Input &Strings(size_t kb) { return Memo("strings" + std::to_string(kb), [=] { return bench::StringHeavyInput(kb); }); }

void ParseBoardForms(benchmark::State &state) { Run(state, Board(), Work::Parse); }
void ParseLargeFormSet(benchmark::State &state) { Run(state, Large(state.range(0)), Work::Parse); }
void ParseSixteenFormSets(benchmark::State &state) { Run(state, Many(state.range(0)), Work::Parse); }
void ParseStringHeavy(benchmark::State &state) { Run(state, Strings(state.range(0)), Work::Parse); }
void ParseAtVariableLimit(benchmark::State &state) {
  Run(state, Memo("limit", [] { return bench::VariableLimitInput(1024); }), Work::Parse, true);
}

void EngineDataBoardForms(benchmark::State &state) { Run(state, Board(), Work::EngineData); }
void EngineDataLargeFormSet(benchmark::State &state) { Run(state, Large(state.range(0)), Work::EngineData); }
void EngineDataSixteenFormSets(benchmark::State &state) { Run(state, Many(state.range(0)), Work::EngineData); }
void EngineDataStringHeavy(benchmark::State &state) { Run(state, Strings(state.range(0)), Work::EngineData); }

}  // namespace

// Sizes in KB: of the one form set, or of each of the sixteen.
BENCHMARK(ParseBoardForms)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseLargeFormSet)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseSixteenFormSets)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseStringHeavy)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAtVariableLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineDataBoardForms)->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineDataLargeFormSet)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineDataSixteenFormSets)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineDataStringHeavy)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
