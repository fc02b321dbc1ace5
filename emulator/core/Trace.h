// The emulator's trace: one readable line per platform event (protocol installed, variable
// written, status code, reset, launch). Tests read the lines back; setup-emu writes them to a file.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace emu {

// One line "category: text": written at once to the trace file when one is open (and then not
// kept in memory), else kept in memory.
void Trace(const char *category, const char *format, ...) __attribute__((format(printf, 2, 3)));
void TraceV(const char *category, const char *format, va_list args);

// False while lines are dropped (DiscardTrace): a caller whose line costs work of its own to
// put together (GUID and name texts) asks first.
bool TraceKept();

bool OpenTraceFile(const std::string &path);
// A trace file of the host's temporary files, removed when it is closed or the process ends.
bool OpenTemporaryTraceFile();
// A run whose trace nobody reads: lines are dropped until a trace file is opened.
void DiscardTrace();
void CloseTraceFile();

// The lines kept in memory (none while a trace file is open).
const std::vector<std::string> &TraceLines();
// Forgets the lines kept in memory; a trace file keeps what it holds.
void ClearTrace();
// True when some line (of the trace file while one is open) contains the text.
bool TraceContains(const std::string &text);

}  // namespace emu
