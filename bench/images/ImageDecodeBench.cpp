// The system's JPEG decoder against libjpeg-turbo on the same baseline JPEGs (a 1024x768 logo at
// 4:2:0 and 4:4:4), both into a caller's buffer of 32-bit blue-green-red pixels. After the runs
// the program prints our time over libjpeg-turbo's, with its SIMD code on and, from a second
// run of itself under JSIMD_FORCENONE=1, off.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "emulator/core/Core.h"
#include "engine/Globals.h"
#include "post/ImageDecoders.h"
#include "post/PostImages.h"

namespace {

// Reads the whole file before the timing starts. A missing picture ends the program, since no
// comparison is possible without it.
std::vector<uint8_t> Picture(const char *sampling) {
  const std::string path = std::string(BENCH_PICTURES) + "/logo-1024x768-" + sampling + ".jpg";
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    exit(1);
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void Ours(benchmark::State &state, const char *sampling) {
  const std::vector<uint8_t> jpeg = Picture(sampling);
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels(1024 * 768);
  for (auto _ : state) {
    // DecodeJpeg takes these by address and may change them, so each pass sets them afresh. The
    // size is in bytes: 1024 * 768 * 4 = 3145728.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer = pixels.data();
    UINT32 size = UINT32(pixels.size() * sizeof pixels[0]);
    UINTN height = 0, width = 0, rowLength = 0;
    if (EFI_ERROR(DecodeJpeg(jpeg.data(), jpeg.size(), &buffer, &size, &height, &width, &rowLength))) {
      state.SkipWithError("DecodeJpeg failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
}

// The handle and the buffer are made once, outside the loop, so only the decoding is timed. A
// pitch of 0 means rows without padding, here 4096 bytes each, and TJPF_BGRX gives the byte order
// of the pixels that Ours decodes to.
void Turbo(benchmark::State &state, const char *sampling) {
  const std::vector<uint8_t> jpeg = Picture(sampling);
  std::vector<uint8_t> pixels(1024 * 768 * 4);
  tjhandle handle = tjInitDecompress();
  for (auto _ : state) {
    if (tjDecompress2(handle, jpeg.data(), (unsigned long)jpeg.size(), pixels.data(), 1024, 0, 768, TJPF_BGRX, 0) != 0) {
      state.SkipWithError(tjGetErrorStr2(handle));
      break;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  tjDestroy(handle);
}

// Times the bilinear scaling alone, with no libjpeg-turbo counterpart; its results are reported
// but take no part in the ratios.
void PostScale(benchmark::State &state, uint64_t sourceWidth, uint64_t sourceHeight, uint64_t width, uint64_t height) {
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> source(sourceWidth * sourceHeight), out(width * height);
  // Fills the source with varying colours. In a 640-pixel-wide source, pixel 1300 gets blue 1300
  // mod 256 = 20, green 1300 / 640 = 2 and red 9100 mod 256 = 140.
  for (size_t i = 0; i < source.size(); ++i) source[i] = {uint8_t(i), uint8_t(i / sourceWidth), uint8_t(i * 7), 0};
  for (auto _ : state) {
    ScaleImageBilinear(source.data(), sourceWidth, sourceHeight, out.data(), width, height);
    benchmark::DoNotOptimize(out.data());
  }
}

// The function and the capture name form the benchmark's name, such as "Ours/jpeg_420". main looks
// the times up by these names and the second run filters on "Turbo", so a renamed case drops out
// of the ratios.
BENCHMARK_CAPTURE(Ours, jpeg_420, "420")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, jpeg_444, "444")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Turbo, jpeg_420, "420")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Turbo, jpeg_444, "444")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PostScale, logo_640x320_to_768x384, 640, 320, 768, 384)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PostScale, badge_480x48_to_768x76, 480, 48, 768, 76)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration (microseconds); shows the runs on the console unless
// quiet.
class Collector : public benchmark::ConsoleReporter {
 public:
  // A quiet collector writes neither the context nor the runs, so that the second run's output
  // holds nothing but the lines its parent parses.
  explicit Collector(bool quiet) : quiet_(quiet) {}
  std::map<std::string, double> times;
  bool ReportContext(const Context &context) override { return quiet_ || ConsoleReporter::ReportContext(context); }
  void ReportRuns(const std::vector<Run> &runs) override {
    // Takes single runs, not aggregates, and leaves out failed ones. With repetitions the last
    // run's time stays. The time comes in the benchmark's own unit, which is why all the cases are
    // registered in microseconds.
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    if (!quiet_) ConsoleReporter::ReportRuns(runs);
  }

 private:
  bool quiet_;
};

// libjpeg-turbo's times without SIMD, from a run of this program under JSIMD_FORCENONE=1.
std::map<std::string, double> TurboWithoutSimd(const char *self) {
  std::map<std::string, double> times;
  // The assignment in front of the command sets the variable for the child alone. The single
  // quotes keep a program path with spaces in one piece.
  const std::string command = std::string("JSIMD_FORCENONE=1 '") + self + "' --turbo-only";
  FILE *child = popen(command.c_str(), "r");
  // An empty map is a valid result: main then prints the ratios without the part for no SIMD.
  if (child == nullptr) return times;
  // The scan reads at most 127 characters, leaving one for the terminating null. It stops at the
  // first line that is not a name and a number.
  char name[128];
  double microseconds = 0;
  while (fscanf(child, "%127s %lf", name, &microseconds) == 2) times[name] = microseconds;
  pclose(child);
  return times;
}

}  // namespace

// Runs in two modes: as the parent, which times everything and prints the ratios, and as its own
// child under --turbo-only, which times libjpeg-turbo alone and prints raw times.
int main(int argc, char **argv) {
  EFI_SYSTEM_TABLE *st = emu::core::CreateSystemTable();
  gST = st;
  gBS = st->BootServices;
  if (argc == 2 && strcmp(argv[1], "--turbo-only") == 0) {
    // The child's own argument is replaced by a filter that matches the Turbo cases only. The
    // strings are writable arrays because Initialize takes them as char pointers.
    char filter[] = "--benchmark_filter=Turbo";
    char *args[] = {argv[0], filter, nullptr};
    int count = 2;
    benchmark::Initialize(&count, args);
    Collector collector(true);
    benchmark::RunSpecifiedBenchmarks(&collector);
    // One name and one time per line, the format that TurboWithoutSimd scans; change both
    // together.
    for (const auto &[name, time] : collector.times) printf("%s %f\n", name.c_str(), time);
    return 0;
  }
  // SIMD stays on for this run, whatever the caller's environment says.
  unsetenv("JSIMD_FORCENONE");
  benchmark::Initialize(&argc, argv);
  Collector collector(false);
  benchmark::RunSpecifiedBenchmarks(&collector);
  // The child starts after this process has finished its own runs, so the two do not compete for
  // the processor.
  const std::map<std::string, double> scalar = TurboWithoutSimd(argv[0]);
  printf("\nours / libjpeg-turbo (time per decode; goal: <= 1 without SIMD, <= 2 with SIMD)\n");
  for (const char *sampling : {"jpeg_420", "jpeg_444"}) {
    const auto ours = collector.times.find(std::string("Ours/") + sampling);
    const auto simd = collector.times.find(std::string("Turbo/") + sampling);
    const auto plain = scalar.find(std::string("Turbo/") + sampling);
    // A filter on the command line or a failed run can leave either time out, and then there is no
    // ratio to print.
    if (ours == collector.times.end() || simd == collector.times.end()) continue;
    // A ratio above 1 means that our decoder is slower: 3000 us against 1500 us prints 2.00.
    printf("  %s: ours %.0f us, SIMD %.0f us (ratio %.2f)", sampling, ours->second, simd->second,
           ours->second / simd->second);
    if (plain != scalar.end()) printf(", no SIMD %.0f us (ratio %.2f)", plain->second, ours->second / plain->second);
    printf("\n");
  }
  return 0;
}
