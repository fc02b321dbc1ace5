// Whole boots of the emulated board around the legacy device order: a "LegacyDevOrder" that an
// operating system left malformed, and a legacy option whose USB stick is out for one boot.
// The user's boot order survives both.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/board/BoardBootOptions.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/PostServices.h"

namespace {

using Bytes = std::vector<uint8_t>;
const EFI_GUID kGlobal = gEfiGlobalVariableGuid;

Bytes Order(std::initializer_list<uint16_t> numbers) {
  Bytes bytes;
  for (uint16_t n : numbers) bytes.insert(bytes.end(), {uint8_t(n), uint8_t(n >> 8)});
  return bytes;
}

class LegacyBootScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/legacy-bootXXXXXX";
    top_ = mkdtemp(pattern);
  }
  void TearDown() override {
    machine_.reset();
    std::filesystem::remove_all(top_);
  }
  // A start of the board from the same NVRAM file and disks; the hot-key wait is skipped.
  void Boot(bool stick) {
    machine_.reset();
    emu::MachineOptions options;
    options.nvramPath = (top_ / "nvram.bin").string();
    options.boardDiskFolder = top_.string();
    options.boardUsbStick = stick;
    machine_ = std::make_unique<emu::Machine>(options);
    const uint16_t noWait = 0;
    emu::runtime::Put(u"Timeout", kGlobal, 7, Bytes{uint8_t(noWait), 0});
    if (prepare_) prepare_();
    emu::ClearTrace();
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    POST_SERVICES_PROTOCOL *post = nullptr;
    ASSERT_EQ(machine_->BootServices()->LocateProtocol(&gPostServicesProtocolGuid, nullptr, (void **)&post), EFI_SUCCESS);
    ended_ = false;
    try {
      post->RunPostFlow();
    } catch (const emu::RunEnded &end) {
      ended_ = end.kind == emu::RunEnded::kBooted;
    }
  }
  // A boot in a process of its own (a machine's memory goes with its run, as at a reset): 0 when
  // it ended as a boot and Check held, 1 otherwise.
  int BootInChild(bool stick, const std::function<bool()> &check) {
    const pid_t child = fork();
    if (child == 0) {
      Boot(stick);
      _exit(ended_ && check() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  static Bytes Stored(const char16_t *name, const EFI_GUID &guid) {
    auto var = emu::runtime::Find(name, guid);
    return var ? var->data : Bytes{};
  }

  std::filesystem::path top_;
  std::unique_ptr<emu::Machine> machine_;
  std::function<void()> prepare_;
  bool ended_ = false;
};

TEST_F(LegacyBootScenario, AMalformedLegacyDevOrderIsLeftAsFoundAndTheBootGoesOn) {
  // A group whose length runs past the end of the value, as a careless writer leaves it.
  const Bytes corrupt = {2, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 0x40, 0, 2, 0};
  const Bytes userOrder = Order({3, 0, 1, 2, 4, 5, 6});
  prepare_ = [&] {
    emu::runtime::Put(u"LegacyDevOrder", emu::board::kLegacyDevOrderGuid, 7, corrupt);
    emu::runtime::Put(u"BootOrder", kGlobal, 7, userOrder);
  };
  Boot(true);
  EXPECT_TRUE(ended_);
  // The legacy hard disk first in the order found no group: Windows boots.
  EXPECT_TRUE(emu::TraceContains("boot options: LegacyDevOrder: a group does not fit the value"));
  EXPECT_FALSE(emu::TraceContains("boot: legacy"));
  EXPECT_TRUE(emu::TraceContains("bootmgfw.efi"));
  EXPECT_EQ(Stored(u"LegacyDevOrder", emu::board::kLegacyDevOrderGuid), corrupt);
  EXPECT_EQ(Stored(u"BootOrder", kGlobal), userOrder);
}

TEST_F(LegacyBootScenario, ALegacyOptionWhoseStickIsOutKeepsItsPlaceForTheNextBoot) {
  // The user put the stick's legacy option first.
  const Bytes userOrder = Order({4, 3, 0, 1, 2, 5, 6});
  prepare_ = [&] { emu::runtime::Put(u"BootOrder", kGlobal, 7, userOrder); };
  EXPECT_EQ(BootInChild(true, [] { return emu::TraceContains("boot: legacy BBS(0x2,USB Hard Drive) entry 1"); }), 0);

  // Without the stick: the platform drops its group; the option is passed over and the next
  // one boots, with the order as the user left it.
  prepare_ = nullptr;
  EXPECT_EQ(BootInChild(false,
                        [&] {
                          return !emu::TraceContains("USB Hard Drive") &&
                                 emu::TraceContains("boot: legacy BBS(0x2,Hard Drive) entry 0") &&
                                 Stored(u"BootOrder", kGlobal) == userOrder;
                        }),
            0);

  // The stick is back: its option boots first again.
  EXPECT_EQ(BootInChild(true,
                        [&] {
                          return emu::TraceContains("boot: legacy BBS(0x2,USB Hard Drive) entry 1") &&
                                 Stored(u"BootOrder", kGlobal) == userOrder;
                        }),
            0);
}

}  // namespace
