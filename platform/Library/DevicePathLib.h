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

// ---- Checked node iteration ----
// Cursor over the nodes of one device path held in Size bytes. Start with
// DevicePathWalkInit; each DevicePathWalkNext gives the next node before the end node.
typedef struct {
  CONST UINT8 *Start;
  UINTN Size;
  UINTN Offset;
  BOOLEAN Failed;   // a node was shorter than its header or ran past Size
  BOOLEAN Ended;    // the end-of-path node was reached (Offset is just past it)
} DEVICE_PATH_WALK;

VOID DevicePathWalkInit(OUT DEVICE_PATH_WALK *Walk, IN CONST VOID *DevicePath, IN UINTN Size);
// The next node before the end node, or NULL at the end (Walk->Ended) or on a malformed node
// (Walk->Failed). A node is returned only after its whole length was checked against Size.
CONST EFI_DEVICE_PATH_PROTOCOL *DevicePathWalkNext(IN OUT DEVICE_PATH_WALK *Walk);

// TRUE when the Size bytes hold one or more complete device paths back to back that end
// exactly at Size (the shape of an EFI_LOAD_OPTION FilePathList). Size 0 is not valid.
BOOLEAN IsValidDevicePathList(IN CONST VOID *List, IN UINTN Size);

// TRUE when both are valid paths of the same size and bytes.
BOOLEAN DevicePathsEqual(IN CONST EFI_DEVICE_PATH_PROTOCOL *A, IN UINTN MaxSizeA,
                         IN CONST EFI_DEVICE_PATH_PROTOCOL *B, IN UINTN MaxSizeB);

// The last node before the end node of a valid path, or NULL (also for an empty path).
EFI_DEVICE_PATH_PROTOCOL *GetLastDevicePathNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINTN MaxSize);

// A BBS node (type 5, the top bit of the type byte ignored, subtype 1) starts the path and is
// long enough for its device type, which goes to *DeviceType when asked for.
BOOLEAN IsBbsDevicePath(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINTN MaxSize, OUT UINT16 *DeviceType);

// Two hard-drive media nodes name the same partition: same partition number, signature type
// and 16-byte signature (the short-form match of UEFI's boot manager). FALSE when either node
// is not a complete hard-drive node.
BOOLEAN HardDriveNodesMatch(IN CONST EFI_DEVICE_PATH_PROTOCOL *A, IN CONST EFI_DEVICE_PATH_PROTOCOL *B);
