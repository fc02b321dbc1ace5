// The engine's own short text of a device path, for driver lines that have no name.
#include <string.h>

#include "engine/DriverHealth.h"
#include "engine/UcsText.h"
#include "platform/Library/DevicePathLib.h"

// A path longer than this is not a device's path.
#define DEVICE_PATH_TEXT_MAX_PATH 0x10000u

// Offsets count from the start of the node. Bytes 0 to 3 are the common header (type, subtype, two
// length bytes), so a node's own fields begin at 4. There is no bounds check in these readers:
// AppendNodeText compares the node's length before it calls them.
static UINT8 NodeByte(CONST EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset) { return ((CONST UINT8 *)Node)[Offset]; }
// Copied byte by byte because nodes are packed one after another and a field may lie at an odd
// address.
static UINT16 NodeU16(CONST EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset) {
  UINT16 value;
  memcpy(&value, (CONST UINT8 *)Node + Offset, sizeof value);
  return value;
}
static UINT32 NodeU32(CONST EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset) {
  UINT32 value;
  memcpy(&value, (CONST UINT8 *)Node + Offset, sizeof value);
  return value;
}
static VOID AppendNodeGuid(UCS_TEXT *Text, CONST EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset) {
  EFI_GUID guid;
  memcpy(&guid, (CONST UINT8 *)Node + Offset, sizeof guid);
  UcsTextAppendGuid(Text, &guid);
}

// "<Prefix><first><Separator><second>)\" (no separator: one number).
static VOID AppendNumbers(UCS_TEXT *Text, CONST CHAR16 *Prefix, UINT64 First, CONST CHAR16 *Separator, UINT64 Second,
                          BOOLEAN Upper) {
  UcsTextAppend(Text, Prefix);
  UcsTextAppendHex(Text, First, 1, Upper);
  // A null separator selects the one-number form, and Second is then not read.
  if (Separator != nullptr) {
    UcsTextAppend(Text, Separator);
    UcsTextAppendHex(Text, Second, 1, Upper);
  }
  UcsTextAppend(Text, u")\\");
}

// The vendor nodes: "<Prefix><GUID>)\".
typedef struct {
  UINT8 Type;
  UINT8 SubType;
  CONST CHAR16 *Prefix;
} VENDOR_NODE_TEXT;
// AppendNodeText reads a GUID at offset 4 for every row here, so only a node with that layout can
// be added to the table.
static CONST VENDOR_NODE_TEXT kVendorNodes[] = {
    {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, u"VenHw("},
    {MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, u"VenMsg("},
    {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, u"VenMedia("},
};

// Reads up to byte 41, so the caller must have checked for 42 bytes. No backslash follows the
// closing bracket: a file path node holding \EFI\a.efi joins on as "HD(Part1,...)\EFI\a.efi".
static VOID AppendHardDriveText(UCS_TEXT *Text, CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  UcsTextAppend(Text, u"HD(Part");
  UcsTextAppendDecimal(Text, NodeU32(Node, 4));
  // Byte 41 decides how the signature at offset 24 is read: as one 32-bit number for MBR, as a
  // whole GUID for GPT. With other values the signature is left out and the two raw type bytes are
  // printed.
  UINT8 signatureType = NodeByte(Node, 41);
  if (signatureType == SIGNATURE_TYPE_MBR) {
    UcsTextAppend(Text, u",Sig");
    UcsTextAppendHex(Text, NodeU32(Node, 24), 8, TRUE);
  } else if (signatureType == SIGNATURE_TYPE_GUID) {
    UcsTextAppend(Text, u",Sig");
    AppendNodeGuid(Text, Node, 24);
  } else {
    UcsTextAppend(Text, u",MBRType=");
    UcsTextAppendHex(Text, NodeByte(Node, 40), 2, FALSE);
    UcsTextAppend(Text, u",SigType=");
    UcsTextAppendHex(Text, signatureType, 2, FALSE);
  }
  UcsTextAppend(Text, u")");
}

// Appends the text of one node; FALSE when the node is too short for its fields.
static BOOLEAN AppendNodeText(UCS_TEXT *Text, CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  UINTN length = DevicePathNodeLength(Node);
  // The top bit is masked off, so an end node written as 0xFF is recognised just like 0x7F.
  UINT8 type = Node->Type & 0x7F;
  UINT8 subType = Node->SubType;
  for (CONST VENDOR_NODE_TEXT &vendor : kVendorNodes) {
    if (type != vendor.Type || subType != vendor.SubType) continue;
    // Four header bytes plus the 16 of the GUID; a node of 19 bytes is refused.
    if (length < 20) return FALSE;
    UcsTextAppend(Text, vendor.Prefix);
    AppendNodeGuid(Text, Node, 4);
    UcsTextAppend(Text, u")\\");
    return TRUE;
  }
  if (type == HARDWARE_DEVICE_PATH && subType == HW_PCI_DP) {
    if (length < 6) return FALSE;
    // The node stores the function before the device, but the text puts the device first: byte 4 =
    // 2 and byte 5 = 0x1F give "PCI(1F|2)\".
    AppendNumbers(Text, u"PCI(", NodeByte(Node, 5), u"|", NodeByte(Node, 4), TRUE);
  } else if (type == HARDWARE_DEVICE_PATH && subType == HW_PCCARD_DP) {
    if (length < 5) return FALSE;
    AppendNumbers(Text, u"Pccard(Socket ", NodeByte(Node, 4), nullptr, 0, FALSE);
  } else if (type == ACPI_DEVICE_PATH) {
    // The root bridge leaves no text.
  } else if (type == MESSAGING_DEVICE_PATH && subType == MSG_ATAPI_DP) {
    if (length < 8) return FALSE;
    // Zero means primary here and master in the next byte; other values count as secondary and
    // slave.
    UcsTextAppend(Text, NodeByte(Node, 4) == 0 ? u"ATA(Pri," : u"ATA(Sec,");
    UcsTextAppend(Text, NodeByte(Node, 5) == 0 ? u"Ma)\\" : u"Sl)\\");
  } else if (type == MESSAGING_DEVICE_PATH && subType == MSG_SCSI_DP) {
    if (length < 8) return FALSE;
    AppendNumbers(Text, u"SCSI(", NodeU16(Node, 4), u",", NodeU16(Node, 6), FALSE);
  } else if (type == MESSAGING_DEVICE_PATH && subType == MSG_USB_DP) {
    if (length < 6) return FALSE;
    AppendNumbers(Text, u"USB(", NodeByte(Node, 4), u",", NodeByte(Node, 5), FALSE);
  } else if (type == MEDIA_DEVICE_PATH && subType == MEDIA_HARDDRIVE_DP) {
    if (length < 42) return FALSE;
    AppendHardDriveText(Text, Node);
  } else if (type == MEDIA_DEVICE_PATH && subType == MEDIA_CDROM_DP) {
    if (length < 8) return FALSE;
    AppendNumbers(Text, u"CDROM(Entry", NodeU32(Node, 4), nullptr, 0, FALSE);
  } else if (type == MEDIA_DEVICE_PATH && subType == MEDIA_FILEPATH_DP) {
    // The path's own characters, up to its terminator or the node's end.
    for (UINTN at = 4; at + 2 <= length; at += 2) {
      // UcsTextAppend takes terminated text, so each character is passed as a string of one. An
      // odd last byte is ignored: a node of length 9 yields the characters at 4 and 6, and byte 8
      // is left.
      CHAR16 character[2] = {(CHAR16)NodeU16(Node, at), 0};
      if (character[0] == 0) break;
      UcsTextAppend(Text, character);
    }
  } else if (type == END_DEVICE_PATH_TYPE) {
    // The end of one instance separates it from the next.
    if (subType == END_INSTANCE_DEVICE_PATH_SUBTYPE) UcsTextAppend(Text, u"|");
  } else {
    UcsTextAppend(Text, u"DevicePath(Type ");
    // The type is printed as stored, with the top bit that the comparisons above ignore.
    UcsTextAppendHex(Text, Node->Type, 1, FALSE);
    UcsTextAppend(Text, u", SubType ");
    UcsTextAppendHex(Text, subType, 1, FALSE);
    UcsTextAppend(Text, u")");
  }
  // Nodes that add nothing, such as the final end node, also succeed.
  return TRUE;
}

// Returns an allocated string that the caller frees, or nullptr when the path has no usable size,
// a node is too short or the walk fails.
CHAR16 *DevicePathToText(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  UINTN size = GetDevicePathSize(DevicePath, DEVICE_PATH_TEXT_MAX_PATH);
  if (size == 0) return nullptr;
  // The constant counts bytes, the text functions count characters, hence the division. Only the
  // finished text is copied out of this stack buffer.
  CHAR16 buffer[DEVICE_PATH_TEXT_BYTES / sizeof(CHAR16)];
  UCS_TEXT text;
  UcsTextInit(&text, buffer, DEVICE_PATH_TEXT_BYTES / sizeof(CHAR16));
  DEVICE_PATH_WALK walk;
  DevicePathWalkInit(&walk, DevicePath, size);
  for (CONST EFI_DEVICE_PATH_PROTOCOL *node; (node = DevicePathWalkNext(&walk)) != nullptr;) {
    // One bad node discards the whole text, so a caller gets no half-described path and can use
    // its own fallback.
    if (!AppendNodeText(&text, node)) return nullptr;
  }
  // A text that does not fit the buffer is cut.
  return walk.Failed ? nullptr : UcsTextCopy(&text);
}
