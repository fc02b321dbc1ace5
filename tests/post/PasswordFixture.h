// A machine for the password prompts: keys typed in batches on the virtual clock, a watchdog that
// ends a run that would wait for ever, the setup-password record written in its stored form,
// and the named events and status codes read back from the trace.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/console/Console.h"
#include "emulator/core/Clock.h"
#include "emulator/core/Core.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/Globals.h"
#include "engine/SetupData.h"
#include "engine/SetupPassword.h"
#include "engine/VariableCache.h"
#include "post/PostFlow.h"
#include "post/SetupPasswordPrompt.h"

namespace pwtest {

// One batch of keys, typed at once: "<Name>" is a named key (Enter, Esc, F1, ...), anything
// else is text.
using Batch = std::vector<std::string>;

inline std::string GuidText(const EFI_GUID &guid) { return emu::runtime::GuidText(guid); }

// Lines of the trace that hold every one of the texts.
inline size_t TraceCount(const std::string &a, const std::string &b = "") {
  return std::count_if(emu::TraceLines().begin(), emu::TraceLines().end(), [&](const std::string &line) {
    return line.find(a) != std::string::npos && line.find(b) != std::string::npos;
  });
}
inline bool Signalled(const EFI_GUID &event) { return TraceCount("protocol: install {" + GuidText(event) + "}") > 0; }

class PasswordMachine : public ::testing::Test {
 protected:
  // Builds the machine (options as given) and loads the driver; the keys are typed while it
  // loads (the POST screen's prompts run then). A run that ends while it loads is kept in
  // ended_.
  void Boot(emu::MachineOptions options = {}, const std::vector<Batch> &keysWhileLoading = {}) {
    machine_.reset();
    machine_ = std::make_unique<emu::Machine>(options);
    Type(keysWhileLoading);
    EFI_STATUS status = EFI_NOT_STARTED;
    Run([&] { status = machine_->LoadDriver(); });
    ASSERT_EQ(status, EFI_SUCCESS);
    gAccessLevel = ACCESS_LEVEL_NOT_ASKED;
  }

  // Types the batches one after another, `stepMs` apart, the first `firstMs` from now.
  void Type(const std::vector<Batch> &batches, uint64_t firstMs = 100, uint64_t stepMs = 400) {
    uint64_t at = emu::Clock::NowNs() + firstMs * 1'000'000ull;
    for (const Batch &batch : batches) {
      At(at, [batch] {
        for (const std::string &item : batch) {
          if (item.size() > 2 && item.front() == '<' && item.back() == '>')
            emu::console::PushKeyByName(item.substr(1, item.size() - 2));
          else
            emu::console::PushText(std::u16string(item.begin(), item.end()));
        }
      });
      at += stepMs * 1'000'000ull;
    }
  }
  // Runs `action` when the virtual clock reaches `atNs` (a watchdog does not count as input
  // from outside, so a halt is still seen while it waits).
  int At(uint64_t atNs, std::function<void()> action, bool input = true) {
    auto next = std::make_shared<uint64_t>(atNs);
    return emu::Clock::AddDeadlineSource([next] { return *next; },
                                         [next, action](uint64_t) {
                                           *next = UINT64_MAX;
                                           action();
                                         },
                                         input);
  }
  // Runs `body`; a run that ends (a halt, the watchdog) is caught and its kind kept.
  void Run(const std::function<void()> &body, uint64_t watchdogMs = 120'000) {
    const int watchdog = At(
        emu::Clock::NowNs() + watchdogMs * 1'000'000ull,
        [] { emu::EndRun(emu::RunEnded::kFatal, 0, "test watchdog: the prompt still waits"); }, false);
    ended_ = -1;
    try {
      body();
    } catch (const emu::RunEnded &end) {
      ended_ = end.kind;
    }
    emu::Clock::RemoveDeadlineSource(watchdog);
  }
  bool Halted() const { return ended_ == emu::RunEnded::kHalted; }

  // The record with the given passwords (empty: not set), as the encoding hook stores them.
  void SetPasswords(const std::u16string &user, const std::u16string &admin) {
    std::vector<uint8_t> record(SETUP_PASSWORD_RECORD_SIZE, 0);
    auto slot = [&](const std::u16string &text, size_t offset) {
      if (text.empty()) return;
      std::vector<CHAR16> typed(SETUP_PASSWORD_SLOT_SIZE / 2, 0);
      std::copy(text.begin(), text.end(), typed.begin());
      CHAR16 *encoded = EncodePasswordCopy(typed.data(), SETUP_PASSWORD_SLOT_SIZE);
      ASSERT_NE(encoded, nullptr);
      std::memcpy(record.data() + offset, encoded, SETUP_PASSWORD_SLOT_SIZE);
      FreePool(encoded);
    };
    slot(user, 0);
    slot(admin, SETUP_PASSWORD_SLOT_SIZE);
    ASSERT_EQ(SetNvramVariableByIndex(VAR_INDEX_PASSWORDS, record.data(), record.size()), EFI_SUCCESS);
  }

  // "SystemAccess": -1 when absent.
  int SystemAccess() const {
    auto variable = emu::runtime::Find(u"SystemAccess", gSystemAccessVariableGuid);
    return variable && variable->data.size() == 1 ? variable->data[0] : -1;
  }

  // An empty host folder for an extra disk, removed with the fixture.
  std::string DiskFolder() {
    std::string pattern = "/tmp/pwtest-diskXXXXXX";
    folders_.push_back(mkdtemp(pattern.data()));
    return folders_.back();
  }
  ~PasswordMachine() override {
    machine_.reset();
    for (const std::string &folder : folders_) std::filesystem::remove_all(folder);
  }

  std::unique_ptr<emu::Machine> machine_;
  int ended_ = -1;
  std::vector<std::string> folders_;
};

}  // namespace pwtest
