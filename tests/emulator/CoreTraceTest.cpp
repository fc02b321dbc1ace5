// The emulator's trace: kept in memory without a trace file; written through to the file when
// one is open (nothing is kept in memory then), where the checks still find every line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "emulator/core/Trace.h"

namespace {

TEST(CoreTrace, LinesGoToAnOpenFileAndNotToMemory) {
  emu::ClearTrace();
  const std::string path = ::testing::TempDir() + "/core-trace-test.txt";
  ASSERT_TRUE(emu::OpenTraceFile(path));
  for (int i = 0; i < 1000; ++i) emu::Trace("test", "line %d", i);
  EXPECT_TRUE(emu::TraceLines().empty()) << "written through, not kept";
  EXPECT_TRUE(emu::TraceContains("line 0"));
  EXPECT_TRUE(emu::TraceContains("test: line 999"));
  EXPECT_FALSE(emu::TraceContains("line 1000"));
  emu::Trace("test", "after a search");  // the search leaves the writing where it was
  emu::CloseTraceFile();
  std::ifstream in(path);
  std::string first, last, line;
  std::getline(in, first);
  while (std::getline(in, line)) last = line;
  EXPECT_EQ(first, "test: line 0");
  EXPECT_EQ(last, "test: after a search");
  std::remove(path.c_str());

  // Without a file the lines are kept for the checks.
  emu::Trace("test", "in memory");
  EXPECT_TRUE(emu::TraceContains("in memory"));
  EXPECT_EQ(emu::TraceLines().size(), 1u);
  ASSERT_TRUE(emu::OpenTemporaryTraceFile());
  emu::Trace("test", "in a temporary file");
  EXPECT_TRUE(emu::TraceContains("in a temporary file"));
  emu::CloseTraceFile();
}

}  // namespace
