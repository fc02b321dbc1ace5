// Checked device-path walking shared by the driver and the emulator. Device paths may sit at
// any byte address, so nodes are read byte-wise.
#pragma once

#include "platform/Protocol/DevicePath.h"

// The node's Length field (header included). Does not check it.
UINT16 DevicePathNodeLength(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node);
VOID SetDevicePathNodeLength(IN OUT EFI_DEVICE_PATH_PROTOCOL *Node, IN UINT16 Length);
// The node after Node, by its Length field. Callers walk with GetDevicePathSize first or check
// each node themselves.
EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node);
// End of the whole path (type 0x7F, subtype 0xFF).
BOOLEAN IsDevicePathEnd(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node);
// End of a path or of one instance (type 0x7F, any subtype).
BOOLEAN IsDevicePathEndType(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node);
BOOLEAN IsDevicePathEndInstance(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node);
// Writes an end-of-path node (4 bytes).
VOID SetDevicePathEndNode(OUT EFI_DEVICE_PATH_PROTOCOL *Node);

// Size in bytes of the path up to and including its end-of-path node, reading at most MaxSize
// bytes. 0 when DevicePath is NULL, a node is shorter than its 4-byte header, or the path
// (header or node) would run past MaxSize before its end node.
UINTN GetDevicePathSize(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINTN MaxSize);
// Number of nodes before the end-of-path node; 0 for an invalid path (see GetDevicePathSize).
UINTN GetDevicePathNodeCount(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINTN MaxSize);
// First node of the given type and subtype before the end of the path, or NULL when there is
// none or the path is invalid (the whole path is checked, not just up to the match).
EFI_DEVICE_PATH_PROTOCOL *FindDevicePathNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINTN MaxSize,
                                             IN UINT8 Type, IN UINT8 SubType);
