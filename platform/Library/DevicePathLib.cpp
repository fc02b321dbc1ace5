// Checked device-path walking.
#include "platform/Library/DevicePathLib.h"

UINT16 DevicePathNodeLength(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  return (UINT16)(Node->Length[0] | (Node->Length[1] << 8));
}

VOID SetDevicePathNodeLength(IN OUT EFI_DEVICE_PATH_PROTOCOL *Node, IN UINT16 Length) {
  Node->Length[0] = (UINT8)Length;
  Node->Length[1] = (UINT8)(Length >> 8);
}

EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  return (EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Node + DevicePathNodeLength(Node));
}

BOOLEAN IsDevicePathEndType(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE ? TRUE : FALSE;
}

BOOLEAN IsDevicePathEnd(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  return (IsDevicePathEndType(Node) && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) ? TRUE : FALSE;
}

BOOLEAN IsDevicePathEndInstance(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  return (IsDevicePathEndType(Node) && Node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE) ? TRUE : FALSE;
}

VOID SetDevicePathEndNode(OUT EFI_DEVICE_PATH_PROTOCOL *Node) {
  Node->Type = END_DEVICE_PATH_TYPE;
  Node->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(Node, END_DEVICE_PATH_LENGTH);
}

// Walks the path checking every node against the bytes left; calls Visit for each node before
// the end node. Returns the path size with its end node, or 0 when the path is invalid.
template <typename Visitor>
static UINTN WalkDevicePath(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize, Visitor Visit) {
  if (DevicePath == NULL) {
    return 0;
  }
  const UINT8 *Start = (const UINT8 *)DevicePath;
  UINTN Offset = 0;
  for (;;) {
    if (MaxSize - Offset < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return 0;
    }
    const EFI_DEVICE_PATH_PROTOCOL *Node = (const EFI_DEVICE_PATH_PROTOCOL *)(Start + Offset);
    UINTN Length = DevicePathNodeLength(Node);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > MaxSize - Offset) {
      return 0;
    }
    if (IsDevicePathEnd(Node)) {
      return Offset + Length;
    }
    Visit(Node);
    Offset += Length;
  }
}

UINTN GetDevicePathSize(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINTN MaxSize) {
  return WalkDevicePath(DevicePath, MaxSize, [](const EFI_DEVICE_PATH_PROTOCOL *) { return true; });
}

UINTN GetDevicePathNodeCount(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINTN MaxSize) {
  UINTN Count = 0;
  UINTN Size = WalkDevicePath(DevicePath, MaxSize, [&Count](const EFI_DEVICE_PATH_PROTOCOL *) {
    Count++;
    return true;
  });
  return Size == 0 ? 0 : Count;
}

EFI_DEVICE_PATH_PROTOCOL *FindDevicePathNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINTN MaxSize,
                                             IN UINT8 Type, IN UINT8 SubType) {
  const EFI_DEVICE_PATH_PROTOCOL *Found = NULL;
  UINTN Size = WalkDevicePath(DevicePath, MaxSize, [&](const EFI_DEVICE_PATH_PROTOCOL *Node) {
    if (Found == NULL && Node->Type == Type && Node->SubType == SubType) {
      Found = Node;
    }
    return true;  // walk on: a match in a path that turns out malformed is not returned
  });
  return Size == 0 ? NULL : (EFI_DEVICE_PATH_PROTOCOL *)Found;
}
