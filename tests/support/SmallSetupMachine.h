// A machine whose setup data is one small form set of the test's own (one page, one "Setup"
// variable) and without the board's form sets: the test installs the forms it needs.
#pragma once

#include <cstdint>
#include <vector>

#include "emulator/machine/Machine.h"
#include "engine/SetupData.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace testsupport {

inline constexpr EFI_GUID kOwnFormSetGuid = {0x0BADF00D, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 2}};

inline std::vector<uint8_t> SmallSetupData() {
  setupdata::SetupDataBuilder builder;
  builder.SetFormSetGuid(kOwnFormSetGuid);
  builder.AddVariable(kOwnFormSetGuid, u"Setup", 7, VARIABLE_FLAG_EFI_VARSTORE, 16);
  builder.AddPage(setupdata::PageSpec{});
  builder.AddFormSet(kOwnFormSetGuid);
  return builder.Build();
}

inline emu::MachineOptions SmallSetupMachineOptions() {
  emu::MachineOptions options;
  options.setupData = SmallSetupData();
  options.boardForms = false;  // only the form sets a test installs
  return options;
}

}  // namespace testsupport
