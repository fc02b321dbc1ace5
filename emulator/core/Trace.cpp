#include "emulator/core/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace emu {
namespace {
// Lines are kept in memory only while no trace file is open; with a file they are written
// through, so that a long run does not grow without bound.
std::vector<std::string> gLines;
FILE *gFile = nullptr;
// A named file is flushed at every line, so that it holds the run up to a crash; the temporary
// one only when read.
bool gFlushEachLine = false;
// Nobody reads this run's trace: lines are not even formatted.
bool gDiscard = false;
std::mutex gMutex;

void SetFile(FILE *file, bool flushEachLine) {
  if (gFile) fclose(gFile);
  gFile = file;
  gFlushEachLine = flushEachLine;
  gDiscard = false;
}

// Runs Visit on every line of the open file; the write position is kept.
template <typename Visit>
bool ScanFile(Visit visit) {
  fflush(gFile);
  long end = ftell(gFile);
  if (end < 0 || fseek(gFile, 0, SEEK_SET) != 0) return false;
  char *line = nullptr;
  size_t capacity = 0;
  bool found = false;
  ssize_t length;
  while (!found && (length = getline(&line, &capacity, gFile)) >= 0) {
    std::string text(line, static_cast<size_t>(length));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    found = visit(text);
  }
  free(line);
  fseek(gFile, end, SEEK_SET);
  return found;
}
}  // namespace

void TraceV(const char *category, const char *format, va_list args) {
  if (gDiscard) return;
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, again);
  va_end(again);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) vsnprintf(text.data(), text.size() + 1, format, args);
  std::string line = std::string(category) + ": " + text;
  std::lock_guard<std::mutex> lock(gMutex);
  if (gFile) {
    fprintf(gFile, "%s\n", line.c_str());
    if (gFlushEachLine) fflush(gFile);
  } else {
    gLines.push_back(line);
  }
}

void Trace(const char *category, const char *format, ...) {
  va_list args;
  va_start(args, format);
  TraceV(category, format, args);
  va_end(args);
}

bool TraceKept() { return !gDiscard; }

bool OpenTraceFile(const std::string &path) {
  std::lock_guard<std::mutex> lock(gMutex);
  SetFile(fopen(path.c_str(), "w+"), true);
  return gFile != nullptr;
}

bool OpenTemporaryTraceFile() {
  std::lock_guard<std::mutex> lock(gMutex);
  SetFile(tmpfile(), false);
  return gFile != nullptr;
}

void DiscardTrace() {
  std::lock_guard<std::mutex> lock(gMutex);
  SetFile(nullptr, false);
  gLines.clear();
  gDiscard = true;
}

void CloseTraceFile() {
  std::lock_guard<std::mutex> lock(gMutex);
  SetFile(nullptr, false);
}

const std::vector<std::string> &TraceLines() { return gLines; }

void ClearTrace() {
  std::lock_guard<std::mutex> lock(gMutex);
  gLines.clear();
}

bool TraceContains(const std::string &text) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gFile) return ScanFile([&](const std::string &line) { return line.find(text) != std::string::npos; });
  for (const auto &line : gLines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace emu
