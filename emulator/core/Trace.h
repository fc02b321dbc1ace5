// The emulator's trace: one readable line per platform event (protocol installed, variable
// written, status code, reset, launch). Tests read the lines back; setup-emu writes them to a file.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace emu {

// Appends one line "category: text" and, when a trace file is open, writes it at once.
void Trace(const char *category, const char *format, ...) __attribute__((format(printf, 2, 3)));
void TraceV(const char *category, const char *format, va_list args);

bool OpenTraceFile(const std::string &path);
void CloseTraceFile();

const std::vector<std::string> &TraceLines();
void ClearTrace();
// True when some line contains every one of the given texts.
bool TraceContains(const std::string &text);

}  // namespace emu
