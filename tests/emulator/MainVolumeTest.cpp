// setup-emu's main firmware volume, built once at build time: it must be the volume a start
// would build from the same contents, and a machine with those contents reads it in place.
#include <gtest/gtest.h>

#include <cstring>

#include "SetupFonts.h"
#include "emulator/board/BoardVolume.h"
#include "emulator/core/Core.h"
#include "emulator/machine/BuiltMainVolume.h"
#include "emulator/machine/Machine.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/FirmwareVolumeBlock.h"
#include "platform/SetupFileSections.h"

namespace {

// Builds the volume afresh from BuiltMainVolumeContents() and compares it byte for byte with the
// embedded copy. The sizes are asserted first because memcmp reads now.size() bytes from both.
TEST(MainVolume, BuiltVolumeIsTheOneAStartWouldBuild) {
  const std::vector<uint8_t> now = emu::board::BuildMainVolume(emu::board::BuiltMainVolumeContents());
  const std::span<const uint8_t> built = emu::BuiltMainVolume();
  ASSERT_EQ(built.size(), now.size());
  EXPECT_EQ(std::memcmp(built.data(), now.data(), now.size()), 0);
}

// Starts one machine with the built-in fonts and one without. Only the first has the contents the
// embedded volume was made from, so the second must have its volume somewhere else.
TEST(MainVolume, MachineReadsTheBuiltVolumeInPlaceAndOthersAreBuilt) {
  for (bool fonts : {true, false}) {
    SCOPED_TRACE(fonts ? "built-in fonts" : "no fonts");
    emu::MachineOptions options;
    options.builtInFonts = fonts;
    emu::Machine machine(options);
    auto *fvb = static_cast<EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *>(
        emu::core::FindInterface(machine.FirmwareVolumeHandle(), gEfiFirmwareVolumeBlock2ProtocolGuid));
    auto *fv = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(
        emu::core::FindInterface(machine.FirmwareVolumeHandle(), gEfiFirmwareVolume2ProtocolGuid));
    ASSERT_NE(fvb, nullptr);
    ASSERT_NE(fv, nullptr);
    EFI_PHYSICAL_ADDRESS address = 0;
    ASSERT_EQ(fvb->GetPhysicalAddress(fvb, &address), EFI_SUCCESS);
    // The loop variable is itself the expected value: the addresses must be equal with fonts and
    // must differ without them.
    EXPECT_EQ(address == reinterpret_cast<uintptr_t>(emu::BuiltMainVolume().data()), fonts);

    // The driver reads a font as a freeform sub-type GUID section: the GUID, then the file.
    VOID *buffer = nullptr;
    UINTN size = 0;
    UINT32 authentication = 0;
    // ReadSection allocates from pool when it is handed a null buffer, and the caller frees the
    // result. Clearing the pointer makes the next call allocate again instead of writing into
    // freed memory.
    auto release = [&] {
      if (buffer != nullptr) machine.BootServices()->FreePool(buffer);
      buffer = nullptr;
    };
    EFI_STATUS status = EFI_NOT_FOUND;
    // Steps through the sections of this type until one starts with the font's GUID or the read
    // fails. The error test comes first so that memcmp never looks at a buffer that was not
    // filled. On a match the buffer stays allocated for the checks below.
    for (UINTN instance = 0;; ++instance) {
      release();
      status = fv->ReadSection(fv, &emu::Machine::kDriverFileGuid, EFI_SECTION_FREEFORM_SUBTYPE_GUID, instance,
                               &buffer, &size, &authentication);
      if (EFI_ERROR(status) || std::memcmp(buffer, &gSetupFallbackFontSectionGuid, sizeof(EFI_GUID)) == 0) break;
    }
    if (!fonts) {
      // EFI_NOT_FOUND shows that the search ran out of instances; another error would mean that a
      // read went wrong.
      EXPECT_EQ(status, EFI_NOT_FOUND);
      release();
      continue;
    }
    ASSERT_EQ(status, EFI_SUCCESS);
    const size_t length = size_t(kSetupFallbackFontEnd - kSetupFallbackFont);
    ASSERT_EQ(size, sizeof(EFI_GUID) + length);
    EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(buffer) + sizeof(EFI_GUID), kSetupFallbackFont, length), 0);
    release();
  }
}

}  // namespace
