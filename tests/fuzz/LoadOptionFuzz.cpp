// libFuzzer target: load options, key options and legacy device orders as the OS or other
// firmware may leave them. The input gives, after 2-byte lengths, the values of Boot0000,
// BootOrder and Key0000, the rest is "LegacyDevOrder"; they are checked alone (load option
// view, device-path suffixes and text) and then loaded by the boot manager with the board's
// other options. Every variable is put back afterwards.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/board/BoardBootOptions.h"
#include "engine/ExpressionEval.h"
#include "platform/Guid/GlobalVariable.h"
#include "post/BootOptions.h"
#include "post/LoadOption.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

void Set(const CHAR16 *name, const EFI_GUID &guid, const std::vector<uint8_t> &value) {
  const UINT32 attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  EFI_GUID g = guid;
  fuzz::Rt()->SetVariable(const_cast<CHAR16 *>(name), &g, attributes, value.size(), const_cast<uint8_t *>(value.data()));
}

// Everything the boot manager asks of one option's bytes.
void CheckAlone(const std::vector<uint8_t> &bytes) {
  LOAD_OPTION_VIEW view;
  if (EFI_ERROR(ParseLoadOption(bytes.data(), bytes.size(), &view, nullptr))) return;
  if (CHAR16 *suffix = GetDevicePathSuffix(view.FilePathList, view.FilePathListLength)) fuzz::Bs()->FreePool(suffix);
  if (CHAR16 *size = GetDriveSizeSuffix(view.FilePathList, view.FilePathListLength)) fuzz::Bs()->FreePool(size);
  CHAR16 *text = nullptr;
  if (!EFI_ERROR(DevicePathToText(view.FilePathList, &text)) && text != nullptr) fuzz::Bs()->FreePool(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16 * 1024) return 0;
  fuzz::BareMachine();
  static const fuzz::VariableSnapshot variables;
  fuzz::Reader in(data, size);
  std::vector<uint8_t> boot = in.Bytes(in.U16());
  std::vector<uint8_t> order = in.Bytes(in.U16());
  std::vector<uint8_t> key = in.Bytes(in.U16());
  std::vector<uint8_t> legacy = in.Rest();
  {
    fuzz::InputScope scope(fuzz::Kept::CacheBuffers);
    CheckAlone(boot);
    KEY_OPTION_VIEW keyView;
    if (!EFI_ERROR(ParseKeyOption(key.data(), key.size(), &keyView)))
      for (UINTN i = 0; i < keyView.KeyCount; ++i) {
        UINT16 scan;
        CHAR16 unicode;
        GetKeyOptionKey(&keyView, i, &scan, &unicode);
      }
    LEGACY_GROUP_VIEW group;
    for (UINTN at = 0; GetLegacyGroupAt(legacy.data(), legacy.size(), at, &group); at = group.NextOffset)
      for (UINTN i = 0; i < group.EntryCount; ++i) GetLegacyGroupEntry(&group, i);

    Set(u"Boot0000", gEfiGlobalVariableGuid, boot);
    Set(EFI_BOOT_ORDER_VARIABLE_NAME, gEfiGlobalVariableGuid, order);
    Set(u"Key0000", gEfiGlobalVariableGuid, key);
    Set(u"LegacyDevOrder", emu::board::kLegacyDevOrderGuid, legacy);
    LoadBootOptions();
    LoadLegacyDevices();
    for (UINTN n = 0; n < GetBootListCount(); ++n) {
      GetBootListItemName(n, TRUE);
      IsBootListItemDisabled(n, TRUE, TRUE);
    }
    FreeBootOptions();
  }
  variables.Restore();
  return 0;
}
