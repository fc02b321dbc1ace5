// A headless boot of the emulated board, timed as the CPU (user and system) that the setup-emu
// process spends from its start to its exit: program loading, the machine, the POST screen with
// its logo, the hot-key wait on the virtual clock and the boot of the first option.
// BOOT_BENCH_SETUP_EMU=PROGRAM times another build's setup-emu (say, to compare two builds).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

extern char **environ;

namespace {

double Seconds(const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

void BM_HeadlessBoot(benchmark::State &state) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char built[] = SETUP_EMU, headless[] = "--headless";
  char *program = getenv("BOOT_BENCH_SETUP_EMU") ? getenv("BOOT_BENCH_SETUP_EMU") : built;
  char *argv[] = {program, headless, nullptr};
  double faults = 0;
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("setup-emu does not start");
      break;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("setup-emu did not boot (exit code not 0)");
      break;
    }
    state.SetIterationTime(Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
    faults += double(usage.ru_minflt);
  }
  state.counters["faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_HeadlessBoot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60)->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
