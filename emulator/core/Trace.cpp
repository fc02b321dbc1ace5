#include "emulator/core/Trace.h"

#include <cstdio>
#include <mutex>

namespace emu {
namespace {
std::vector<std::string> gLines;
FILE *gFile = nullptr;
std::mutex gMutex;
}  // namespace

void TraceV(const char *category, const char *format, va_list args) {
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, again);
  va_end(again);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) vsnprintf(text.data(), text.size() + 1, format, args);
  std::string line = std::string(category) + ": " + text;
  std::lock_guard<std::mutex> lock(gMutex);
  gLines.push_back(line);
  if (gFile) {
    fprintf(gFile, "%s\n", line.c_str());
    fflush(gFile);
  }
}

void Trace(const char *category, const char *format, ...) {
  va_list args;
  va_start(args, format);
  TraceV(category, format, args);
  va_end(args);
}

bool OpenTraceFile(const std::string &path) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gFile) fclose(gFile);
  gFile = fopen(path.c_str(), "w");
  return gFile != nullptr;
}

void CloseTraceFile() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gFile) fclose(gFile);
  gFile = nullptr;
}

const std::vector<std::string> &TraceLines() { return gLines; }

void ClearTrace() {
  std::lock_guard<std::mutex> lock(gMutex);
  gLines.clear();
}

bool TraceContains(const std::string &text) {
  for (const auto &line : gLines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace emu
