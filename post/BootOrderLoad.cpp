// LoadBootOptions: Boot####, Driver#### and Key#### variables into the tables.
#include <string.h>

#include "engine/Globals.h"
#include "platform/Guid/GlobalVariable.h"
#include "post/BootOptions.h"
#include "post/HotKeyOptions.h"
#include "post/LoadOption.h"
#include "post/PostFlow.h"

typedef struct {
  BOOT_OPTION *Table;
  UINTN Count;
  UINTN Capacity;
} OPTION_TABLE;

static OPTION_TABLE mBoot, mDriver;

static BOOT_OPTION *FindOption(BOOT_OPTION *Table, UINTN Count, UINT16 Number) {
  for (UINTN i = 0; Table != nullptr && i < Count; ++i)
    if (Table[i].OptionNumber == Number) return &Table[i];
  return nullptr;
}

static UINTN StringLength(const CHAR16 *S) {
  UINTN n = 0;
  while (S[n] != 0) ++n;
  return n;
}

// The description as a new aligned string, trailing blanks cut and Suffix appended when given.
static CHAR16 *CopyDescription(const LOAD_OPTION_VIEW *View, const CHAR16 *Suffix) {
  UINTN length = View->DescriptionLength;
  const UINTN suffixLength = Suffix != nullptr ? StringLength(Suffix) : 0;
  CHAR16 *text = (CHAR16 *)AllocateZeroPool((length + suffixLength + 1) * sizeof(CHAR16));
  if (text == nullptr) return nullptr;
  memcpy(text, View->Description, length * sizeof(CHAR16));
  if (Suffix != nullptr) {
    while (length > 0 && text[length - 1] == u' ') --length;
    memcpy(text + length, Suffix, suffixLength * sizeof(CHAR16));
    text[length + suffixLength] = 0;
  }
  return text;
}

static EFI_STATUS AddOption(OPTION_TABLE *Table, const CHAR16 *Name, UINT16 Number, BOOLEAN IsBoot) {
  if ((IsBoot ? FindOption(mBoot.Table, mBoot.Count, Number) : FindOption(mDriver.Table, mDriver.Count, Number)) !=
      nullptr)
    return EFI_ALREADY_STARTED;
  UINTN size = 0;
  UINT8 *data = (UINT8 *)ReadVariableAlloc(Name, &gEfiGlobalVariableGuid, &size, nullptr);
  if (data == nullptr) return EFI_NOT_FOUND;
  LOAD_OPTION_VIEW view;
  const CHAR8 *why = nullptr;
  EFI_STATUS status = ParseLoadOption(data, size, &view, &why);
  if (EFI_ERROR(status)) {
    ReportOptionProblem(Name, why);
    FreePool(data);
    return status;
  }
  if (Table->Count == Table->Capacity) {
    BOOT_OPTION *grown = (BOOT_OPTION *)AllocateZeroPool((Table->Capacity + 10) * sizeof(BOOT_OPTION));
    if (grown == nullptr) {
      FreePool(data);
      return EFI_OUT_OF_RESOURCES;
    }
    if (Table->Table != nullptr) memcpy(grown, Table->Table, Table->Count * sizeof(BOOT_OPTION));
    FreePool(Table->Table);
    Table->Table = grown;
    Table->Capacity += 10;
  }
  BOOT_OPTION *option = &Table->Table[Table->Count];
  memset(option, 0, sizeof *option);
  option->OptionNumber = Number;
  option->Attributes = view.Attributes;
  CHAR16 *suffix = IsBoot ? GetDevicePathSuffix(view.FilePathList, view.FilePathListLength) : nullptr;
  option->Description = CopyDescription(&view, suffix);
  FreePool(suffix);
  option->DevicePath = AllocateZeroPool(view.FilePathListLength);
  option->DevicePathSize = view.FilePathListLength;
  if (option->DevicePath != nullptr) memcpy(option->DevicePath, view.FilePathList, view.FilePathListLength);
  if (view.OptionalDataSize != 0) {
    option->OptionalData = AllocateZeroPool(view.OptionalDataSize);
    option->OptionalDataSize = view.OptionalDataSize;
    if (option->OptionalData != nullptr) memcpy(option->OptionalData, view.OptionalData, view.OptionalDataSize);
  }
  FreePool(data);
  if (option->Description == nullptr || option->DevicePath == nullptr ||
      (view.OptionalDataSize != 0 && option->OptionalData == nullptr)) {
    FreeBootOptionFields(option);
    return EFI_OUT_OF_RESOURCES;
  }
  ++Table->Count;
  return EFI_SUCCESS;
}

static VOID VisitName(CONST CHAR16 *Name, UINTN NameSize, CONST EFI_GUID *Guid, VOID *) {
  UINT16 number = 0;
  if (MatchOptionName(Name, NameSize, Guid, OPTION_KIND_BOOT, &number))
    AddOption(&mBoot, Name, number, TRUE);
  else if (MatchOptionName(Name, NameSize, Guid, OPTION_KIND_DRIVER, &number))
    AddOption(&mDriver, Name, number, FALSE);
  else if (MatchOptionName(Name, NameSize, Guid, OPTION_KIND_KEY, &number))
    LoadKeyOption(Name);
}

// The table trimmed to its count.
static VOID Publish(OPTION_TABLE *Table, BOOT_OPTION **Out, UINTN *OutCount) {
  *Out = nullptr;
  *OutCount = 0;
  if (Table->Count != 0) {
    BOOT_OPTION *trimmed = (BOOT_OPTION *)AllocateZeroPool(Table->Count * sizeof(BOOT_OPTION));
    if (trimmed != nullptr) {
      memcpy(trimmed, Table->Table, Table->Count * sizeof(BOOT_OPTION));
      FreePool(Table->Table);
      Table->Table = trimmed;
    }
    *Out = Table->Table;
    *OutCount = Table->Count;
  } else {
    FreePool(Table->Table);
  }
  Table->Table = nullptr;
  Table->Count = Table->Capacity = 0;
}

// Counts down from 0xFFFF past every number in use.
static UINT16 HighestFreeNumber(BOOT_OPTION *Table, UINTN Count) {
  UINT32 value = 0xFFFF;
  while (value > 0 && FindOption(Table, Count, (UINT16)value) != nullptr) --value;
  return (UINT16)value;
}

static VOID DropTable(BOOT_OPTION **Table, UINTN *Count) {
  for (UINTN i = 0; *Table != nullptr && i < *Count; ++i) FreeBootOptionFields(&(*Table)[i]);
  FreePoolAndClear((VOID **)Table);
  *Count = 0;
}

static UINT32 StoredBootFlow() {
  UINT32 flow = 0, attributes = 0;
  UINTN size = sizeof flow;
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)u"BootFlow", &gBootFlowVariableGuid, &attributes, &size, &flow)) ||
      size != sizeof flow)
    return 0;
  return flow;
}

EFI_STATUS LoadBootOptions() {
  gDisabledBootValue = gDisabledDriverValue = 0xFFFF;
  // The deleted lists stay: the save flow still removes their variables.
  DropTable(&gBootOptions, &gBootOptionCount);
  DropTable(&gDriverOptions, &gDriverOptionCount);
  FreeHotKeys();
  gCurrentLegacyOption = nullptr;
  ForgetOptionCollation();
  mBoot = OPTION_TABLE{};
  mDriver = OPTION_TABLE{};

  EFI_STATUS status = EFI_SUCCESS;
  const BOOLEAN delegate = StoredBootFlow() == BOOT_FLOW_DELEGATE_BOOT;
  if (delegate) {
    UINTN size = 0;
    UINT8 *order = (UINT8 *)ReadVariableAlloc(EFI_BOOT_ORDER_VARIABLE_NAME, &gEfiGlobalVariableGuid, &size, nullptr);
    if (order != nullptr && size >= 2) {
      CHAR16 name[12];
      const UINT16 number = ReadLe16(order);
      FormatOptionName(u"Boot", number, name);
      AddOption(&mBoot, name, number, TRUE);
    }
    FreePool(order);
  } else {
    status = ForEachVariableName(VisitName, nullptr);
  }
  Publish(&mBoot, &gBootOptions, &gBootOptionCount);
  Publish(&mDriver, &gDriverOptions, &gDriverOptionCount);
  gDisabledBootValue = HighestFreeNumber(gBootOptions, gBootOptionCount);
  gDisabledDriverValue = HighestFreeNumber(gDriverOptions, gDriverOptionCount);
  if (delegate) return status;
  EFI_STATUS rebuilt = RebuildBootOrder();
  EFI_STATUS drivers = RebuildDriverOrder();
  if (EFI_ERROR(status)) return status;
  return EFI_ERROR(rebuilt) ? rebuilt : drivers;
}
