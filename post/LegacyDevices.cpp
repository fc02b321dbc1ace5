// The legacy groups of the boot options, rebuilt at every load of the options from the stored
// "LegacyDevOrder" and the Legacy BIOS's BBS table.
#include <string.h>

#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/PciIo.h"
#include "post/DeviceNames.h"
#include "post/LegacyDevOrder.h"
#include "post/LegacyOrderSave.h"
#include "post/LoadOption.h"
#include "textui/TextFormat.h"
#include "SetupStringTokens.h"

// Ceiling passed to GetDevicePathSize for a path installed on a handle, because such a path
// arrives as a bare pointer without a length.
#define MAX_HANDLE_PATH_SIZE 0x10000u

// ---- The Legacy BIOS ----

EFI_STATUS LocateLegacyBios() {
  // The pointer is kept in gLegacyBios after the first success and later calls return at once. A
  // failed lookup stores nothing, so the next call tries again.
  if (gLegacyBios != nullptr) return EFI_SUCCESS;
  VOID *bios = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, &bios);
  if (EFI_ERROR(status) || bios == nullptr) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  gLegacyBios = bios;
  return EFI_SUCCESS;
}

// Info is cleared before the steps that can fail. AlignLegacyDevOrder and SaveLegacyDevOrder
// ignore the status and rely on this: after a failure BbsCount is 0 and their index checks reject
// every entry. On success Info holds the pointers the Legacy BIOS returned, not copies of the
// tables.
EFI_STATUS ReadBbsInfo(BBS_INFO *Info) {
  if (Info == nullptr) return EFI_INVALID_PARAMETER;
  memset(Info, 0, sizeof *Info);
  EFI_STATUS status = LocateLegacyBios();
  if (EFI_ERROR(status)) return status;
  EFI_LEGACY_BIOS_PROTOCOL *bios = (EFI_LEGACY_BIOS_PROTOCOL *)gLegacyBios;
  if (bios->GetBbsInfo == nullptr) return EFI_UNSUPPORTED;
  UINT16 hddCount = 0, bbsCount = 0;
  HDD_INFO *hdd = nullptr;
  BBS_TABLE *bbs = nullptr;
  status = bios->GetBbsInfo(bios, &hddCount, &hdd, &bbsCount, &bbs);
  if (EFI_ERROR(status)) return status;
  // A null table gets the count 0, so comparing an index with the count is enough before the table
  // is dereferenced.
  if (bbs == nullptr) bbsCount = 0;
  if (hdd == nullptr) hddCount = 0;
  *Info = BBS_INFO{hdd, hddCount, bbs, bbsCount};
  return EFI_SUCCESS;
}

// The handle is spread over two fields, IBV2 with the upper and IBV1 with the lower 32 bits: 0x1
// and 0x80001000 give 0x180001000. The widening to UINT64 has to come before the shift, as
// shifting a 32-bit value by 32 is undefined.
EFI_HANDLE GetBbsEntryHandle(CONST BBS_TABLE *Entry) {
  if (Entry == nullptr) return nullptr;
  return (EFI_HANDLE)(UINTN)(((UINT64)Entry->IBV2 << 32) | Entry->IBV1);
}

// Out needs room for BBS_DESCRIPTION_MAX_CHARS characters plus the terminator. FALSE with an empty
// Out means there is no text, and NameLegacyDevice then builds a name from the device path and
// type.
BOOLEAN ReadBbsDescription(CONST BBS_TABLE *Entry, CHAR8 *Out) {
  if (Entry == nullptr || Out == nullptr) return FALSE;
  Out[0] = 0;
  // Real-mode addressing: segment times 16 plus offset, so F000:1234 becomes 0xF1234. The sum 0 is
  // taken as no string.
  const UINTN address = (UINTN)Entry->DescStringSegment * 16 + Entry->DescStringOffset;
  if (address == 0 || address >= BBS_DESCRIPTION_MEMORY_END) return FALSE;
  // Legacy memory is identity-mapped below 1 MB; the string must end there.
  CONST volatile CHAR8 *text = (CONST volatile CHAR8 *)address;
  UINTN n = 0;
  // Both limits are tested before text[n] is read, so a string without a terminator stops at the
  // character limit or at the end of the legacy memory.
  while (n < BBS_DESCRIPTION_MAX_CHARS && address + n < BBS_DESCRIPTION_MEMORY_END && text[n] != 0) {
    Out[n] = text[n];
    ++n;
  }
  Out[n] = 0;
  return n != 0;
}

// ---- Device paths of the BBS devices ----

static EFI_DEVICE_PATH_PROTOCOL *HandleDevicePath(EFI_HANDLE Handle, UINTN *Size) {
  *Size = 0;
  // The path stays the property of the handle, so callers must not free it.
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  if (Handle == nullptr || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&path)) ||
      path == nullptr)
    return nullptr;
  *Size = GetDevicePathSize(path, MAX_HANDLE_PATH_SIZE);
  // A path that measures 0 is reported as no path. Callers therefore get either null with size 0
  // or a path with a usable size.
  return *Size != 0 ? path : nullptr;
}

// One USB node anywhere on the path is enough, so a disk behind a USB port counts as USB. A handle
// without a path does not.
BOOLEAN IsUsbDevicePath(EFI_HANDLE Handle) {
  UINTN size = 0;
  EFI_DEVICE_PATH_PROTOCOL *path = HandleDevicePath(Handle, &size);
  DEVICE_PATH_WALK walk;
  DevicePathWalkInit(&walk, path, size);
  while (const EFI_DEVICE_PATH_PROTOCOL *node = path != nullptr ? DevicePathWalkNext(&walk) : nullptr) {
    if (node->Type == MESSAGING_DEVICE_PATH &&
        (node->SubType == MSG_USB_DP || node->SubType == MSG_USB_CLASS_DP || node->SubType == MSG_USB_WWID_DP))
      return TRUE;
  }
  return FALSE;
}

// An option may keep the path of its device behind its leading device path, and that second path
// must equal the path of DeviceHandle. If the option keeps none, or the handle has none to
// compare, the answer is TRUE and the match in LoadLegacyDevices rests on the BBS type alone.
BOOLEAN IsLegacyGroupOfOption(CONST BOOT_OPTION *Option, EFI_HANDLE DeviceHandle) {
  if (Option == nullptr || Option->DevicePath == nullptr) return FALSE;
  const UINTN first = GetDevicePathSize((CONST EFI_DEVICE_PATH_PROTOCOL *)Option->DevicePath, Option->DevicePathSize);
  if (first == 0) return FALSE;
  if (first >= Option->DevicePathSize) return TRUE;
  UINTN handleSize = 0;
  EFI_DEVICE_PATH_PROTOCOL *handlePath = HandleDevicePath(DeviceHandle, &handleSize);
  if (handlePath == nullptr) return TRUE;
  // With a DevicePathSize of 60 and a leading path of 28 bytes, the 32 bytes from offset 28 are
  // compared.
  const EFI_DEVICE_PATH_PROTOCOL *kept = (const EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Option->DevicePath + first);
  return DevicePathsEqual(kept, Option->DevicePathSize - first, handlePath, handleSize);
}

// The variable holds device paths back to back, and each is compared with the path of the entry's
// handle. An entry without a path counts as disabled, so ReviseGroupEntries leaves it as it is; a
// missing variable means no device with a path is disabled.
BOOLEAN IsDeviceInDisabledDevs(CONST BBS_TABLE *Entry) {
  UINTN pathSize = 0;
  EFI_DEVICE_PATH_PROTOCOL *path = HandleDevicePath(GetBbsEntryHandle(Entry), &pathSize);
  if (path == nullptr) return TRUE;
  UINTN size = 0;
  UINT8 *list = (UINT8 *)ReadVariableAlloc(DISABLED_DEVS_VARIABLE_NAME, &gBootManagerVariableGuid, &size, nullptr);
  BOOLEAN listed = FALSE;
  for (UINTN at = 0; list != nullptr && at < size && !listed;) {
    const UINTN one = GetDevicePathSize((const EFI_DEVICE_PATH_PROTOCOL *)(list + at), size - at);
    if (one == 0) break;   // the rest of the list is not a device path
    listed = DevicePathsEqual((const EFI_DEVICE_PATH_PROTOCOL *)(list + at), one, path, pathSize);
    at += one;
  }
  FreePool(list);
  return listed;
}

// Offset 0 is the first group of the value and so a valid one, which is why a missing group needs
// LEGACY_GROUP_NONE.
BOOLEAN HasLegacyGroup(CONST BOOT_OPTION *Option) {
  return Option != nullptr && Option->LegacyGroupOffset != LEGACY_GROUP_NONE;
}

// ---- Device names ----

static EFI_STRING_ID TypeTextToken(UINT32 Type) {
  switch (Type) {
    case BBS_FLOPPY: return STR_BBS_TYPE_FLOPPY;
    case BBS_HARDDISK: return STR_BBS_TYPE_HARD_DISK;
    case BBS_CDROM: return STR_BBS_TYPE_CDROM;
    case BBS_USB: return STR_BBS_TYPE_USB;
    case BBS_EMBED_NETWORK: return STR_BBS_TYPE_NETWORK;
    case BBS_BEV_DEVICE: return STR_BBS_TYPE_BEV;
    // 0 stands for no token; NameLegacyDevice then shows "Unknown" as the type.
    default: return 0;
  }
}

// The path of the Block I/O device behind the PCI function the BBS entry names.
static EFI_DEVICE_PATH_PROTOCOL *BlockIoPathAtPciLocation(CONST BBS_TABLE *Entry, UINTN *Size) {
  *Size = 0;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &count, &handles))) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *found = nullptr;
  for (UINTN i = 0; i < count && found == nullptr; ++i) {
    UINTN size = 0;
    EFI_DEVICE_PATH_PROTOCOL *path = HandleDevicePath(handles[i], &size);
    if (path == nullptr) continue;
    // LocateDevicePath moves the pointer it is given to the unmatched rest of the path. It works
    // on this second pointer so that path still points to the start when it is returned.
    EFI_DEVICE_PATH_PROTOCOL *remaining = path;
    EFI_HANDLE pci = nullptr;
    EFI_PCI_IO_PROTOCOL *pciIo = nullptr;
    if (EFI_ERROR(gBS->LocateDevicePath(&gEfiPciIoProtocolGuid, &remaining, &pci)) ||
        EFI_ERROR(gBS->HandleProtocol(pci, &gEfiPciIoProtocolGuid, (VOID **)&pciIo)) || pciIo == nullptr)
      continue;
    UINTN segment = 0, bus = 0, device = 0, function = 0;
    if (EFI_ERROR(pciIo->GetLocation(pciIo, &segment, &bus, &device, &function))) continue;
    // The first match ends the loop, so with several disks behind one controller the first handle
    // in the buffer decides the path.
    if (bus == Entry->Bus && device == Entry->Device && function == Entry->Function) {
      found = path;
      *Size = size;
    }
  }
  // This releases the handle buffer alone; found points to a path that belongs to its handle.
  FreePool(handles);
  return found;
}

// Name of the device at BBS index Value of a group of the given type.
static VOID NameLegacyDevice(LEGACY_DEVICE *Device, CONST BBS_INFO *Bbs, UINT32 Type) {
  // An index beyond the table gives a null entry. The device then gets a name from its type alone
  // and the function returns before the size suffix.
  CONST BBS_TABLE *entry = Device->Value < Bbs->BbsCount ? &Bbs->Bbs[Device->Value] : nullptr;
  CHAR8 description[BBS_DESCRIPTION_MAX_CHARS + 1];
  if (entry != nullptr && ReadBbsDescription(entry, description)) {
    FormatText(Device->Name, LEGACY_DEVICE_NAME_CHARS, u"%a", description);
  } else {
    CHAR16 *pathName = entry != nullptr ? GetDeviceNameFromPath(GetBbsEntryHandle(entry), Device->Value, Bbs->Hdd,
                                                                 Bbs->HddCount)
                                        : nullptr;
    const EFI_STRING_ID typeToken = TypeTextToken(Type);
    CHAR16 *typeText = typeToken != 0 ? GetHiiString(ENGINE_STRINGS_HANDLE, typeToken, nullptr) : nullptr;
    FormatText(Device->Name, LEGACY_DEVICE_NAME_CHARS, u"%s %s", pathName != nullptr ? pathName : u"Unknown",
               typeText != nullptr ? typeText : u"Unknown");
    FreePool(pathName);
    FreePool(typeText);
  }
  if (entry == nullptr) return;

  UINTN pathSize = 0;
  EFI_DEVICE_PATH_PROTOCOL *path = HandleDevicePath(GetBbsEntryHandle(entry), &pathSize);
  // Entries whose handle has no path are looked up by PCI location instead. CD-ROMs are left out
  // of this fallback and go without a suffix.
  if (path == nullptr && Type != BBS_CDROM) path = BlockIoPathAtPciLocation(entry, &pathSize);
  CHAR16 *suffix = path != nullptr ? GetDevicePathSuffix(path, pathSize) : nullptr;
  if (suffix != nullptr) {
    // Blanks are trimmed on both sides before joining: "DISK A  " and " (500 MB) " become "DISK A
    // (500 MB) ", with the last blank coming from the format.
    UINTN length = 0;
    while (Device->Name[length] != 0) ++length;
    while (length > 0 && Device->Name[length - 1] == u' ') Device->Name[--length] = 0;
    CHAR16 name[LEGACY_DEVICE_NAME_CHARS];
    // The text is copied first because FormatText writes to Device->Name and must not read its
    // argument from the same buffer.
    memcpy(name, Device->Name, sizeof name);
    // The suffix brings its own blanks (" (n MB) "): the format's blanks are not doubled.
    CONST CHAR16 *size = suffix;
    while (*size == u' ') ++size;
    UINTN sizeLength = 0;
    while (size[sizeLength] != 0) ++sizeLength;
    while (sizeLength > 0 && size[sizeLength - 1] == u' ') suffix[(size - suffix) + --sizeLength] = 0;
    FormatText(Device->Name, LEGACY_DEVICE_NAME_CHARS, u"%s %s ", name, size);
    // size may have moved past leading blanks, so the allocation is freed through suffix, its
    // start.
    FreePool(suffix);
  }
}

// ---- Building the groups ----

// Disabled entries come back unless the user disabled the device (network devices always do),
// then move behind the enabled ones.
static VOID ReviseGroupEntries(UINT8 *Entries, UINTN Count, UINT32 Type, CONST BBS_INFO *Bbs) {
  // First pass: a high byte of 0xFF marks a disabled entry with the BBS index in the low byte.
  // 0xFF02 becomes 0x0002 again, stored as the bytes 02 00, unless its device is listed as
  // disabled.
  for (UINTN i = 0; i < Count; ++i) {
    const UINT16 entry = ReadLe16(Entries + 2 * i);
    if ((entry & 0xFF00) != 0xFF00) continue;
    const UINT16 index = entry & 0xFF;
    // The index is checked before the table is read. Network entries skip both tests, so they
    // return even if their index is outside the table.
    if (Type == BBS_EMBED_NETWORK || (index < Bbs->BbsCount && !IsDeviceInDisabledDevs(&Bbs->Bbs[index]))) {
      Entries[2 * i] = (UINT8)index;
      Entries[2 * i + 1] = 0;
    }
  }
  // Second pass: each disabled entry is swapped with the next enabled one. FF01 FF02 3 4 becomes 3
  // FF02 FF01 4 and then 3 4 FF01 FF02. Enabled entries keep their relative order, but disabled
  // ones may change theirs.
  for (UINTN i = 0; i < Count; ++i) {
    if ((ReadLe16(Entries + 2 * i) & 0xFF00) != 0xFF00) continue;
    for (UINTN j = i + 1; j < Count; ++j) {
      if ((ReadLe16(Entries + 2 * j) & 0xFF00) == 0xFF00) continue;
      UINT8 swap[2] = {Entries[2 * i], Entries[2 * i + 1]};
      Entries[2 * i] = Entries[2 * j];
      Entries[2 * i + 1] = Entries[2 * j + 1];
      Entries[2 * j] = swap[0];
      Entries[2 * j + 1] = swap[1];
      break;
    }
  }
}

static VOID TakeGroup(BOOT_OPTION *Option, UINT8 *Group, UINTN Offset, UINT32 Type, UINTN Count,
                      CONST BBS_INFO *Bbs) {
  // The entries are revised before Devices is filled so that device d belongs to entry d;
  // IsLegacyDeviceDisabled uses one index for both.
  ReviseGroupEntries(Group + LEGACY_GROUP_HEADER_SIZE, Count, Type, Bbs);
  Option->LegacyGroupOffset = (UINT16)Offset;
  Option->DeviceCount = 0;
  if (Count == 0) return;
  Option->Devices = (LEGACY_DEVICE *)AllocateZeroPool(Count * sizeof(LEGACY_DEVICE));
  // Without memory the option keeps its group offset but shows no devices, so DeviceCount must
  // still be 0 here.
  if (Option->Devices == nullptr) return;
  Option->DeviceCount = (UINT16)Count;
  for (UINTN d = 0; d < Count; ++d) {
    // The low byte is the BBS index for enabled and disabled entries alike: 0xFF03 gives 3.
    Option->Devices[d].Value = ReadLe16(Group + LEGACY_GROUP_HEADER_SIZE + 2 * d) & 0xFF;
    NameLegacyDevice(&Option->Devices[d], Bbs, Type);
  }
}

// The device handle of the group's first entry; null when the group is empty or the entry
// names no BBS entry.
static BOOLEAN FirstDeviceHandle(CONST LEGACY_GROUP_VIEW *Group, CONST BBS_INFO *Bbs, EFI_HANDLE *Handle) {
  *Handle = nullptr;
  // LoadLegacyDevices gives a group that fails here to no option, so an empty group does not reach
  // the rebuilt value.
  if (Group->EntryCount == 0) return FALSE;
  const UINT16 index = GetLegacyGroupEntry(Group, 0) & 0xFF;
  if (index >= Bbs->BbsCount) return FALSE;
  *Handle = GetBbsEntryHandle(&Bbs->Bbs[index]);
  return TRUE;
}

// Every group lies inside the value and the last one ends at its end.
static BOOLEAN LegacyOrderIsWellFormed(CONST UINT8 *Order, UINTN Size, UINTN *GroupCount) {
  *GroupCount = 0;
  LEGACY_GROUP_VIEW group;
  UINTN offset = 0;
  while (offset < Size) {
    // One bad group rejects the whole value, since the start of the next group is known only from
    // the current one.
    if (!GetLegacyGroupAt(Order, Size, offset, &group)) return FALSE;
    offset = group.NextOffset;
    ++*GroupCount;
  }
  return TRUE;
}

// Without the non-volatile attribute the variable is gone after a reset, and without runtime
// access the OS cannot read it.
static VOID WriteBootServicesCount(CONST CHAR16 *Name, UINT16 Value) {
  gRT->SetVariable((CHAR16 *)Name, &gLegacyDevOrderVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof Value, &Value);
}

// Walks "BootOrder" and gives each legacy option the first unused stored group of its type whose
// first device fits. The chosen groups are packed into fresh in boot order, and LegacyGroupOffset
// refers to that new layout.
EFI_STATUS LoadLegacyDevices() {
  // Old groups are dropped before anything can fail, so after an error no legacy option keeps an
  // offset or devices from an earlier load.
  for (UINTN i = 0; gBootOptions != nullptr && i < gBootOptionCount; ++i) {
    BOOT_OPTION *option = &gBootOptions[i];
    if (!IsLegacyBootOption(option, nullptr)) continue;
    FreePoolAndClear((VOID **)&option->Devices);
    option->DeviceCount = 0;
    option->LegacyGroupOffset = LEGACY_GROUP_NONE;
  }
  BBS_INFO bbs;
  EFI_STATUS status = ReadBbsInfo(&bbs);
  if (EFI_ERROR(status)) return status;

  UINTN size = 0;
  UINT32 attributes = 0;
  UINT8 *stored = (UINT8 *)ReadVariableAlloc(LEGACY_DEV_ORDER_VARIABLE_NAME, &gLegacyDevOrderVariableGuid, &size,
                                             &attributes);
  UINTN groupCount = 0;
  if (stored != nullptr && (size > LEGACY_DEV_ORDER_MAX_SIZE || !LegacyOrderIsWellFormed(stored, size, &groupCount))) {
    // Another writer (the OS, say) left groups that do not fit: nothing is taken from it and
    // nothing is written, so the boot order stays as the user left it.
    ReportOptionProblem(LEGACY_DEV_ORDER_VARIABLE_NAME, "a group does not fit the value; legacy groups ignored");
    FreePool(stored);
    return EFI_COMPROMISED_DATA;
  }
  UINTN orderSize = 0;
  UINT8 *order = stored != nullptr ? (UINT8 *)ReadVariableAlloc(EFI_BOOT_ORDER_VARIABLE_NAME, &gEfiGlobalVariableGuid,
                                                                 &orderSize, nullptr)
                                   : nullptr;
  // A buffer of the stored size is enough because each group is copied at most once. The original
  // stays untouched for the comparison at the end.
  UINT8 *fresh = stored != nullptr ? (UINT8 *)AllocateZeroPool(size) : nullptr;
  // One mark per group, plus one byte so that the request is not empty when there are no groups.
  UINT8 *used = stored != nullptr ? (UINT8 *)AllocateZeroPool(groupCount + 1) : nullptr;
  if (stored != nullptr && (fresh == nullptr || used == nullptr)) status = EFI_OUT_OF_RESOURCES;

  UINT16 found = 0;
  UINTN filled = 0;
  // A trailing odd byte is ignored: with 5 bytes, k takes the values 0 and 2.
  for (UINTN k = 0; !EFI_ERROR(status) && order != nullptr && k + 2 <= orderSize; k += 2) {
    BOOT_OPTION *option = FindBootOption(ReadLe16(order + k));
    UINT16 type = 0;
    // HasLegacyGroup also skips an option number that appears twice in "BootOrder", which would
    // otherwise claim a second group.
    if (option == nullptr || !IsLegacyBootOption(option, &type) || HasLegacyGroup(option)) continue;
    LEGACY_GROUP_VIEW group;
    UINTN offset = 0;
    // g must advance together with offset, as used is indexed by the position of the group in the
    // stored value.
    for (UINTN g = 0; GetLegacyGroupAt(stored, size, offset, &group); ++g, offset = group.NextOffset) {
      EFI_HANDLE device = nullptr;
      if (used[g] || group.Type != type || !FirstDeviceHandle(&group, &bbs, &device) ||
          !IsLegacyGroupOfOption(option, device))
        continue;
      const UINTN bytes = group.NextOffset - group.Offset;
      memcpy(fresh + filled, stored + group.Offset, bytes);
      // The copy is passed, not the stored bytes, because the entries are rewritten in place. The
      // offset is the value of filled before this group is added.
      TakeGroup(option, fresh + filled, filled, group.Type, group.EntryCount, &bbs);
      filled += bytes;
      used[g] = 1;
      ++found;
      break;
    }
  }

  // A legacy option without a group keeps its place in "BootOrder" (its device may come back),
  // so the order itself needs no rewrite. An order without any group keeps the stored one.
  if (!EFI_ERROR(status) && filled != 0 && (filled != size || memcmp(fresh, stored, size) != 0))
    status = gRT->SetVariable((CHAR16 *)LEGACY_DEV_ORDER_VARIABLE_NAME, &gLegacyDevOrderVariableGuid, attributes, filled,
                              fresh);
  // The number of options that received a group is written even if the rebuild ran out of memory;
  // it is then 0.
  WriteBootServicesCount(u"LegacyDev", found);
  WriteBootServicesCount(u"LegacyGroup", 0);
  FreePool(used);
  FreePool(fresh);
  FreePool(order);
  FreePool(stored);
  return status;
}
