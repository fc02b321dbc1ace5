// Reports of the driver reach the firmware's Status Code protocol, which the emulator traces.
#include <gtest/gtest.h>

#include <string>

#include "emulator/core/Trace.h"
#include "emulator/machine/Machine.h"
#include "engine/Globals.h"
#include "engine/StatusCodeReport.h"

TEST(StatusCodeReport, ProgressErrorAndDebugReachTheTrace) {
  emu::Machine machine;
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  EXPECT_EQ(ReportProgressCode(0x03050007), EFI_SUCCESS);
  EXPECT_EQ(ReportErrorCode(0x03051002), EFI_SUCCESS);
  EXPECT_EQ(ReportDebugText("setup: hello\n"), EFI_SUCCESS);
  EXPECT_TRUE(emu::TraceContains("status: progress 0x03050007"));
  // The type is matched along with the code, so a change to the default error type fails here even
  // if the code still arrives.
  EXPECT_TRUE(emu::TraceContains("status: error 0x03051002 type 0x80000002"));
  // The search text leaves out the trailing newline, so the match does not depend on how the trace
  // stores it.
  EXPECT_TRUE(emu::TraceContains(": setup: hello"));
}

TEST(StatusCodeReport, LongDebugTextIsCutWithTheOverflowMark) {
  emu::Machine machine;
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  std::string text(3000, 'x');
  // Cutting is no failure to the caller: 992 of the 3000 characters are lost and the status is
  // still success.
  EXPECT_EQ(ReportDebugText(text.c_str()), EFI_SUCCESS);
  EXPECT_TRUE(emu::TraceContains(std::string(2008, 'x') + "... DEBUG BUFFER OVERFLOW!!!"));
  // The check above also matches a longer run, since its last 2008 characters precede the mark
  // too; this one rules that out and pins the cut at exactly 2008.
  EXPECT_FALSE(emu::TraceContains(std::string(2009, 'x')));
}
