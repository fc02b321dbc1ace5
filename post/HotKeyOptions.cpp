// Key#### options: read in the UEFI EFI_KEY_OPTION layout, checked against the Boot#### CRC.
#include "post/HotKeyOptions.h"

#include <string.h>

#include "engine/Globals.h"
#include "engine/StatusCodeReport.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/SimpleText.h"
#include "post/LoadOption.h"

// gHotKeys is null while the list is empty. Adding a key can move the array, so a pointer into it
// holds only until the next AddHotKey or FreeHotKeys.
HOT_KEY *gHotKeys;
UINTN gHotKeyCount;
static UINTN mHotKeyCapacity;

// The capacity must fall to 0 together with the count: AddHotKey allocates only when the two are
// equal, and would otherwise write through the null array.
VOID FreeHotKeys() {
  FreePoolAndClear((VOID **)&gHotKeys);
  gHotKeyCount = 0;
  mHotKeyCapacity = 0;
}

// Copies Key to the end of the list. Count and capacity start equal at 0, so the first key
// allocates 10 records and the eleventh moves the list to 20. When the allocation fails, the old
// list stays in place and whole.
static EFI_STATUS AddHotKey(const HOT_KEY *Key) {
  if (gHotKeyCount == mHotKeyCapacity) {
    HOT_KEY *grown = (HOT_KEY *)AllocateZeroPool((mHotKeyCapacity + 10) * sizeof(HOT_KEY));
    if (grown == nullptr) return EFI_OUT_OF_RESOURCES;
    if (gHotKeys != nullptr) memcpy(grown, gHotKeys, gHotKeyCount * sizeof(HOT_KEY));
    FreePool(gHotKeys);
    gHotKeys = grown;
    mHotKeyCapacity += 10;
  }
  gHotKeys[gHotKeyCount++] = *Key;
  return EFI_SUCCESS;
}

// Key-data shift bits to EFI_KEY_STATE shift-state bits (both of a left/right pair).
static UINT32 ShiftStateOf(UINT32 KeyData) {
  // Key data does not tell left from right, so both bits of a pair are set; IsShiftStateMatch
  // reads a full pair as "either side will do".
  UINT32 state = EFI_SHIFT_STATE_VALID;
  if (KeyData & EFI_KEY_OPTION_SHIFT) state |= EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED;
  if (KeyData & EFI_KEY_OPTION_CONTROL) state |= EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED;
  if (KeyData & EFI_KEY_OPTION_ALT) state |= EFI_LEFT_ALT_PRESSED | EFI_RIGHT_ALT_PRESSED;
  if (KeyData & EFI_KEY_OPTION_LOGO) state |= EFI_LEFT_LOGO_PRESSED | EFI_RIGHT_LOGO_PRESSED;
  if (KeyData & EFI_KEY_OPTION_MENU) state |= EFI_MENU_KEY_PRESSED;
  if (KeyData & EFI_KEY_OPTION_SYSREQ) state |= EFI_SYS_REQ_PRESSED;
  return state;
}

EFI_STATUS LoadKeyOption(CONST CHAR16 *Name) {
  if (Name == nullptr) return EFI_INVALID_PARAMETER;
  UINTN size = 0;
  UINT32 attributes = 0;
  UINT8 *data = (UINT8 *)ReadVariableAlloc(Name, &gEfiGlobalVariableGuid, &size, &attributes);
  if (data == nullptr) return EFI_NOT_FOUND;

  KEY_OPTION_VIEW view;
  EFI_STATUS status = ParseKeyOption(data, size, &view);
  if (EFI_ERROR(status)) {
    ReportOptionProblem(Name, "key count past the end of the variable");
  } else if (view.KeyCount > 1) {
    // One HOT_KEY holds one key stroke; merging several would make up a key nobody pressed.
    ReportOptionProblem(Name, "more than one key");
    status = EFI_UNSUPPORTED;
  }
  HOT_KEY key = {};
  if (!EFI_ERROR(status)) {
    CHAR16 bootName[12];
    FormatOptionName(u"Boot", view.BootOption, bootName);
    UINTN bootSize = 0;
    VOID *boot = ReadVariableAlloc(bootName, &gEfiGlobalVariableGuid, &bootSize, nullptr);
    UINT32 crc = 0;
    // A Boot#### that cannot be read leaves crc at 0, which the next test refuses even if the key
    // option stores 0 too.
    if (boot != nullptr) gBS->CalculateCrc32(boot, bootSize, &crc);
    FreePool(boot);
    if (crc == 0 || crc != view.BootOptionCrc) {
      status = EFI_CRC_ERROR;
    } else {
      key.ShiftState = ShiftStateOf(view.KeyData);
      // The count is 0 or 1 here. With 0, both codes keep the zeros of the initialiser.
      for (UINTN i = 0; i < view.KeyCount; ++i) GetKeyOptionKey(&view, i, &key.ScanCode, &key.UnicodeChar);
      key.BootOption = view.BootOption;
      key.BootOptionCrc = crc;
      status = AddHotKey(&key);
    }
  }
  FreePool(data);
  return status;
}

EFI_STATUS LoadHotKeyVariables() {
  FreeHotKeys();
  UINT32 support = 0, attributes = 0;
  UINTN size = sizeof support;
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)EFI_BOOT_OPTION_SUPPORT_VARIABLE_NAME, &gEfiGlobalVariableGuid, &attributes,
                                 &size, &support)) ||
      size != sizeof support) {
    // A failed read may still have changed these variables, so both are set again before the key
    // bit is added.
    support = 0;
    attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  }
  support |= EFI_BOOT_OPTION_SUPPORT_KEY;
  // The bits already announced are written back with ours. The result is not looked at: the keys
  // are loaded either way.
  gRT->SetVariable((CHAR16 *)EFI_BOOT_OPTION_SUPPORT_VARIABLE_NAME, &gEfiGlobalVariableGuid, attributes, sizeof support,
                   &support);
  return ForEachVariableName(
      [](CONST CHAR16 *Name, UINTN NameSize, CONST EFI_GUID *Guid, VOID *) {
        UINT16 number = 0;
        // The status of one option is dropped, so a refused Key#### does not keep the later ones
        // from loading.
        if (MatchOptionName(Name, NameSize, Guid, OPTION_KIND_KEY, &number)) LoadKeyOption(Name);
      },
      nullptr);
}
