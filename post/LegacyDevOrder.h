// The legacy device order: the groups of "LegacyDevOrder" that the legacy (BBS) boot options
// stand for, built from the Legacy BIOS's BBS table, their names, the edits of a group's setup
// question and the BBS priorities set before a legacy boot. The records are those of
// post/BootOptions.h (BOOT_OPTION's legacy group offset, device count and devices).
#pragma once

#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/LegacyBios.h"
#include "platform/Uefi.h"
#include "post/BootOptions.h"

// Group offset of a legacy option that found no group at this boot (its device is absent): it
// stays in "BootOrder" and boots nothing until its group is back.
#define LEGACY_GROUP_NONE 0xFFFFu
// A "LegacyDevOrder" larger than this cannot be addressed by the u16 group offsets.
#define LEGACY_DEV_ORDER_MAX_SIZE 0xFFFFu
// The longest BBS description string read, and the end of the memory that holds them.
#define BBS_DESCRIPTION_MAX_CHARS 50u
#define BBS_DESCRIPTION_MEMORY_END 0x100000u

// ---- The Legacy BIOS and its BBS table ----
// Finds the Legacy BIOS protocol once and keeps it in gLegacyBios; the search's status.
EFI_STATUS LocateLegacyBios();
typedef struct {
  HDD_INFO *Hdd;
  UINT16 HddCount;
  BBS_TABLE *Bbs;     // writable in place: the priorities are set there
  UINT16 BbsCount;
} BBS_INFO;
// GetBbsInfo of the Legacy BIOS (LocateLegacyBios first). Every field 0 on failure.
EFI_STATUS ReadBbsInfo(BBS_INFO *Info);
// The device handle a BBS entry keeps in its two vendor words (IBV1 low, IBV2 high).
EFI_HANDLE GetBbsEntryHandle(CONST BBS_TABLE *Entry);
// The entry's description string (segment:offset below 1 MB) as ASCII, at most
// BBS_DESCRIPTION_MAX_CHARS characters, into Out (BBS_DESCRIPTION_MAX_CHARS + 1 bytes). FALSE
// when the entry has none or it lies outside the first megabyte.
BOOLEAN ReadBbsDescription(CONST BBS_TABLE *Entry, CHAR8 *Out);

// ---- Building the groups ----
// Rebuilds the legacy options' groups and device records from "LegacyDevOrder" and the BBS
// table, puts the groups in "BootOrder" order and writes "LegacyDevOrder" (when it changed),
// "LegacyDev" and "LegacyGroup". A legacy option whose group is absent gets LEGACY_GROUP_NONE
// and keeps its place in "BootOrder". A group that does not fit the value stops the rebuild
// without writing anything (every legacy option then has no group).
EFI_STATUS LoadLegacyDevices();
// A group whose first device is DeviceHandle belongs to the option: the option names no device
// of its own (its FilePathList is the BBS path alone), or the device path it keeps after the
// BBS path is the handle's, or the handle has no device path.
BOOLEAN IsLegacyGroupOfOption(CONST BOOT_OPTION *Option, EFI_HANDLE DeviceHandle);
// The device path of the entry's handle is listed in "DisabledDevs" (a handle without a device
// path counts as listed).
BOOLEAN IsDeviceInDisabledDevs(CONST BBS_TABLE *Entry);
// The handle's device path holds a USB, USB class or USB WWID node.
BOOLEAN IsUsbDevicePath(EFI_HANDLE Handle);
// The option found a group at this boot.
BOOLEAN HasLegacyGroup(CONST BOOT_OPTION *Option);

// ---- Selection and edits of the legacy-group question ----
// gCurrentLegacyOption := the N-th legacy option of gBootOptions (null past the last).
VOID SelectLegacyGroup(UINTN N);
// Write filter of the legacy-group question: the value chosen at *Offset (an offset into the
// converted "LegacyDevOrder", 6 + group offset + 2 x position) becomes a whole new value in
// *Buffer (new pool) with *Offset 0 and *Size its size. EFI_INVALID_PARAMETER for a position
// outside the current group or a value that is neither one of its devices nor the marker.
EFI_STATUS MoveLegacyDevice(UINT16 NewValue, UINTN *Offset, UINTN *Size, VOID **Buffer);
// The device value next to the legacy-group question's position (Up: the one before), read
// from the cached converted order; the entry itself for a disabled entry or at the ends.
EFI_STATUS GetAdjacentLegacyDevice(CONTROL_INFO *Control, BOOLEAN Up, UINT16 *Value);

// ---- Ordering a legacy device order value ----
// Reorders Entry's value (stored form) so that its groups follow the legacy options of the
// stored "BootOrder", setting the options' group offsets; signals the BootOrder-changed event
// when the result differs from the stored "LegacyDevOrder". EFI_NOT_FOUND when no group was
// taken (the entry is then empty).
EFI_STATUS SyncLegacyDevOrderToBootOrder(VARIABLE_CACHE_ENTRY *Entry);
// A new buffer (pool, Size bytes) with the groups of Buffer in the order of the stored
// "LegacyDevOrder"; null when the sizes differ, Size is 0, a group does not fit, or a stored
// group has no counterpart.
VOID *AlignLegacyDevOrder(CONST VOID *Buffer, UINTN Size);

// ---- BBS priorities ----
// Prepares the BBS table for a legacy boot of the option (by number): priorities reset, then
// the option's devices (without a list) or those of every legacy option of the list, in order.
EFI_STATUS SetLegacyBootPriorities(UINT16 OptionNumber, CONST UINT16 *OrderList, UINTN ListLength);
// Gives the option's enabled devices the next priorities (*NextPriority grows) and its devices
// that the stored group lacks "do not boot".
VOID AssignBbsPriorities(BBS_INFO *Bbs, UINT16 *NextPriority, CONST BOOT_OPTION *Option);
// The same for every legacy option in "BootOrder" order, for the entries still unprioritized.
VOID AssignAllLegacyPriorities(BBS_INFO *Bbs, UINT16 FirstPriority);
// Makes device DeviceIndex of the legacy option (a BOOT_OPTION) boot first.
EFI_STATUS MoveLegacyDeviceFirst(VOID *Option, UINTN DeviceIndex);
