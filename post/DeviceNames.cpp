// Device names from device paths: one format per messaging node, the last such node wins.
#include "post/DeviceNames.h"

#include <string.h>

#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "platform/Library/DevicePathLib.h"
#include "post/LoadOption.h"
#include "textui/TextFormat.h"
#include "SetupStringTokens.h"

// Builds a display name for a device from the messaging nodes of its device path.
// GetDeviceNameFromPath walks the path and hands each messaging node to NameOfNode, which checks
// the node's length where it reads fields, picks a format token and lets Format fill the text. For
// ATAPI nodes IsSataDrive consults the IDENTIFY data to choose between a SATA name and an IDE
// channel name. A node that yields no text leaves the name found so far in place, and the caller
// owns the pool string returned.
#define MAX_NAME_PATH_SIZE 0x10000u

namespace {

// IDENTIFY word 76: Serial ATA capabilities; bits 1 and 2 are the Gen1 and Gen2 speeds.
constexpr UINTN kSataCapabilitiesWord = 76;

UINT64 ReadLe64(const UINT8 *P) { return (UINT64)ReadLe32(P) | ((UINT64)ReadLe32(P + 4) << 32); }

// The node holds Bytes bytes (header included).
BOOLEAN Holds(const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Bytes) { return DevicePathNodeLength(Node) >= Bytes; }

// The engine's format Token filled with the arguments, into Name.
VOID Format(CHAR16 *Name, EFI_STRING_ID Token, ...) {
  // The string is a pool copy, freed below once the text is made. Without one, Name stays as it
  // was, which GetDeviceNameFromPath sees as empty text and skips.
  CHAR16 *format = GetHiiString(ENGINE_STRINGS_HANDLE, Token, nullptr);
  if (format == nullptr) return;
  va_list arguments;
  va_start(arguments, Token);
  FormatTextV(Name, DEVICE_NAME_CHARS, format, arguments);
  va_end(arguments);
  FreePool(format);
}

BOOLEAN IsSataDrive(UINTN BbsIndex, const HDD_INFO *Hdd, UINTN HddCount) {
  // BBS entries from 1 are the IDE devices, two per channel record: master (odd), slave (even).
  if (Hdd == nullptr || BbsIndex == 0) return FALSE;
  // Example: index 4 gives record (4 - 1) / 2 = 1 and drive 3 % 2 = 1, the slave of the second
  // channel.
  const UINTN record = (BbsIndex - 1) / 2;
  if (record >= HddCount) return FALSE;
  const UINT16 word = Hdd[record].IdentifyDrive[(BbsIndex - 1) % 2].Raw[kSataCapabilitiesWord];
  // 0xFFFF has both speed bits set, so it must be ruled out separately as "not reported". A word
  // of 0x0006 passes, 0x0000 does not.
  return word != 0xFFFF && (word & 0x6) != 0;
}

// MAC address as hexadecimal digits: six bytes for Ethernet, all 32 otherwise.
VOID FormatMac(const UINT8 *Node, CHAR8 *Out) {
  static const CHAR8 kHex[] = "0123456789ABCDEF";
  // Byte 36 is the interface type, so the caller must have checked the node's length first. The
  // long form needs 2 x 32 + 1 = 65 characters in Out, the size of the buffer in NameOfNode.
  const UINT8 ifType = Node[36];
  const UINTN bytes = ifType == 0 || ifType == 1 ? 6 : 32;
  for (UINTN i = 0; i < bytes; ++i) {
    Out[2 * i] = kHex[Node[4 + i] >> 4];
    Out[2 * i + 1] = kHex[Node[4 + i] & 0xF];
  }
  Out[2 * bytes] = 0;
}

// Writes the node's name into Name; FALSE when the node has no format or is too short for it.
BOOLEAN NameOfNode(const EFI_DEVICE_PATH_PROTOCOL *Node, CHAR16 *Name, UINTN BbsIndex, const HDD_INFO *Hdd,
                   UINTN HddCount) {
  const UINT8 *n = (const UINT8 *)Node;
  switch (Node->SubType) {
    case MSG_ATAPI_DP: {
      if (!Holds(Node, 6)) return FALSE;
      // Bit 0 of byte 4 selects the channel and bit 0 of byte 5 the drive on it: secondary master
      // gives 1 x 2 + 0 = 2. The index is added to the first IDE token, so the four IDE name
      // tokens must stay consecutive in that order.
      const UINTN index = (n[4] & 1) * 2 + (n[5] & 1);
      if (IsSataDrive(BbsIndex, Hdd, HddCount)) Format(Name, STR_DEVICE_SATA, (INT32)index);
      else Format(Name, (EFI_STRING_ID)(STR_DEVICE_PRIMARY_MASTER + index));
      return TRUE;
    }
    case MSG_SCSI_DP:
      if (!Holds(Node, 8)) return FALSE;
      Format(Name, STR_DEVICE_SCSI, (INT32)ReadLe16(n + 4), (INT32)ReadLe16(n + 6));
      return TRUE;
    case MSG_FIBRECHANNEL_DP:
      if (!Holds(Node, 24)) return FALSE;
      Format(Name, STR_DEVICE_FIBRE_CHANNEL, ReadLe64(n + 8), ReadLe64(n + 16));
      return TRUE;
    case MSG_1394_DP: Format(Name, STR_DEVICE_1394); return TRUE;
    case MSG_USB_DP:
      if (!Holds(Node, 5)) return FALSE;
      Format(Name, STR_DEVICE_USB, (INT32)n[4]);
      return TRUE;
    case MSG_I2O_DP:
      if (!Holds(Node, 8)) return FALSE;
      Format(Name, STR_DEVICE_I2O, ReadLe32(n + 4));
      return TRUE;
    case MSG_INFINIBAND_DP:
      if (!Holds(Node, 48)) return FALSE;
      Format(Name, STR_DEVICE_INFINIBAND, ReadLe64(n + 40));
      return TRUE;
    case MSG_VENDOR_DP: Format(Name, STR_DEVICE_VENDOR); return TRUE;
    case MSG_MAC_ADDR_DP: {
      if (!Holds(Node, sizeof(MAC_ADDR_DEVICE_PATH))) return FALSE;
      CHAR8 mac[65];
      FormatMac(n, mac);
      Format(Name, STR_DEVICE_MAC, mac);
      return TRUE;
    }
    case MSG_IPv4_DP:
      if (!Holds(Node, 14)) return FALSE;
      Format(Name, STR_DEVICE_IPV4, (INT32)ReadLe16(n + 12));
      return TRUE;
    case MSG_IPv6_DP:
      if (!Holds(Node, 38)) return FALSE;
      Format(Name, STR_DEVICE_IPV6, (INT32)ReadLe16(n + 36));
      return TRUE;
    case MSG_UART_DP:
      if (!Holds(Node, 16)) return FALSE;
      Format(Name, STR_DEVICE_UART, ReadLe64(n + 8));
      return TRUE;
    case MSG_USB_CLASS_DP: {
      if (!Holds(Node, 9)) return FALSE;
      const UINT8 deviceClass = n[8];
      // Classes 5 and 8 have formats of their own; another class falls back to the general format,
      // which is given the class number too.
      const EFI_STRING_ID token = deviceClass == 5   ? STR_DEVICE_USB_PHYSICAL
                                  : deviceClass == 8 ? STR_DEVICE_USB_MASS_STORAGE
                                                     : STR_DEVICE_USB_CLASS;
      Format(Name, token, (UINT32)deviceClass);
      return TRUE;
    }
    case MSG_DEVICE_LOGICAL_UNIT_DP:
      if (!Holds(Node, 5)) return FALSE;
      Format(Name, STR_DEVICE_LOGICAL_UNIT, (INT32)n[4]);
      return TRUE;
    case MSG_SATA_DP:
      if (!Holds(Node, 6)) return FALSE;
      Format(Name, STR_DEVICE_USB_SATA, (INT32)ReadLe16(n + 4));
      return TRUE;
    case MSG_ISCSI_DP:
      if (!Holds(Node, 16)) return FALSE;
      Format(Name, STR_DEVICE_USB_ISCSI, ReadLe64(n + 8));
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

CHAR16 *GetDeviceNameFromPath(EFI_HANDLE Handle, UINTN BbsIndex, CONST HDD_INFO *Hdd, UINTN HddCount) {
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  if (Handle == nullptr || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&path)) ||
      path == nullptr)
    return nullptr;
  const UINTN size = GetDevicePathSize(path, MAX_NAME_PATH_SIZE);
  if (size == 0) return nullptr;
  CHAR16 *name = nullptr;
  DEVICE_PATH_WALK walk;
  DevicePathWalkInit(&walk, path, size);
  while (const EFI_DEVICE_PATH_PROTOCOL *node = DevicePathWalkNext(&walk)) {
    if (node->Type != MESSAGING_DEVICE_PATH) continue;
    // Zeroed for each node, so an empty first character shows that Format wrote nothing.
    CHAR16 text[DEVICE_NAME_CHARS] = {0};
    if (!NameOfNode(node, text, BbsIndex, Hdd, HddCount) || text[0] == 0) continue;
    FreePool(name);
    // The earlier name is already freed here: if this allocation fails, the result is null unless
    // a later node yields a name.
    name = (CHAR16 *)AllocateZeroPool(sizeof text);
    if (name != nullptr) memcpy(name, text, sizeof text);
  }
  return name;
}
