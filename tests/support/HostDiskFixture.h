// A machine without the board's disks and Legacy BIOS, and a host folder under /tmp that the
// test fills and that is removed at the end: the ground of tests that attach their own disks.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "emulator/machine/Machine.h"

namespace testsupport {

class HostDiskFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    machine.reset();
    std::filesystem::remove_all(top);
  }
  // A new folder /tmp/<prefix>XXXXXX as `top`.
  void MakeTop(const char *prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    top = mkdtemp(pattern.data());
  }
  void StartMachine() {
    emu::MachineOptions options;
    options.boardDisks = false;
    options.legacyBios = false;
    machine = std::make_unique<emu::Machine>(options);
  }

  std::filesystem::path top;
  std::unique_ptr<emu::Machine> machine;
};

}  // namespace testsupport
