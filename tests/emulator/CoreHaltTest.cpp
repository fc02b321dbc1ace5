// A firmware that stays at TPL_HIGH_LEVEL and only stalls has halted: the run ends with its own
// kind once nothing can come from outside any more.
#include <gtest/gtest.h>

#include "emulator/core/Clock.h"
#include "emulator/core/Core.h"
#include "emulator/core/RunEnd.h"

namespace {

constexpr uint64_t kSecond = 1'000'000'000ull;

class CoreHalt : public ::testing::Test {
 protected:
  void SetUp() override { bs = emu::core::CreateSystemTable()->BootServices; }
  void TearDown() override { emu::core::DestroySystemTable(); }
  // Stalls 100 ms at a time at `tpl` until the run ends (or a minute passes); the virtual time
  // and kind of the end, kind -1 when it did not end.
  std::pair<uint64_t, int> StallAt(EFI_TPL tpl) {
    EFI_TPL old = bs->RaiseTPL(tpl);
    int kind = -1;
    try {
      for (int i = 0; i < 600; ++i) bs->Stall(100'000);
    } catch (const emu::RunEnded &end) {
      kind = end.kind;
    }
    bs->RestoreTPL(old);
    return {emu::Clock::NowNs(), kind};
  }
  EFI_BOOT_SERVICES *bs = nullptr;
};

TEST_F(CoreHalt, StallingWithInterruptsOffAndNothingToComeIsAHalt) {
  auto [at, kind] = StallAt(TPL_HIGH_LEVEL);
  EXPECT_EQ(kind, emu::RunEnded::kHalted);
  EXPECT_EQ(at, 10 * kSecond);
}

TEST_F(CoreHalt, InputStillToComeOrALowerTplIsNoHalt) {
  // A script step at 30 s may still act on the machine: the halt is seen once it has run.
  uint64_t step = 30 * kSecond;
  emu::Clock::AddDeadlineSource([&] { return step; }, [&](uint64_t) { step = UINT64_MAX; });
  auto [at, kind] = StallAt(TPL_HIGH_LEVEL);
  EXPECT_EQ(kind, emu::RunEnded::kHalted);
  EXPECT_EQ(at, 30 * kSecond);

  // Stalling at TPL_CALLBACK is a wait, however long.
  auto [later, none] = StallAt(TPL_CALLBACK);
  EXPECT_EQ(none, -1);
  EXPECT_EQ(later, 90 * kSecond);
}

}  // namespace
