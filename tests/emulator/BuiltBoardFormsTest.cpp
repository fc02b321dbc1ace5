// The board drivers' package lists, built once at build time: they must be the lists a start
// would build, and a machine installs them.
#include <gtest/gtest.h>

#include "emulator/board/BoardDrivers.h"
#include "emulator/board/BoardForms.h"
#include "emulator/machine/BuiltBoardForms.h"
#include "emulator/machine/Machine.h"

namespace {

TEST(BuiltBoardForms, AreTheListsAStartWouldBuild) {
  const emu::board::BoardFormPackageLists now = emu::board::BuildBoardDriverFormPackageLists();
  const emu::board::BoardFormPackageLists built = emu::BuiltBoardFormPackageLists();
  ASSERT_EQ(now.setup.size(), 4u);
  ASSERT_EQ(now.advanced.size(), 1u);
  EXPECT_EQ(built.setup, now.setup);
  EXPECT_EQ(built.advanced, now.advanced);
}

TEST(BuiltBoardForms, AMachinePublishesEveryList) {
  emu::Machine machine(emu::MachineOptions{});
  const emu::board::DriverHandles &handles = emu::board::BoardDriverHandles();
  EXPECT_EQ(handles.setup.formHandles.size(), 4u);
  EXPECT_EQ(handles.advanced.formHandles.size(), 1u);
}

}  // namespace
