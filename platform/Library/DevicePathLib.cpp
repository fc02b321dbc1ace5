// Checked device-path walking.
#include "platform/Library/DevicePathLib.h"

// Reads, builds and compares device paths, which are chains of variable-length nodes that each
// carry their own length and finish with an end node. The size, count, find and last-node
// functions share one walker that checks lengths against a byte limit, and they give 0 or NULL if
// the path breaks anywhere. DEVICE_PATH_WALK offers the same checks one node at a time: initialise
// it, call next until NULL, then read its flags. The small node helpers at the top check no
// bounds, so callers must know the header is readable.
UINT16 DevicePathNodeLength(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  // The low byte comes first, so bytes 0x04, 0x01 give 0x0104 = 260.
  return (UINT16)(Node->Length[0] | (Node->Length[1] << 8));
}

VOID SetDevicePathNodeLength(IN OUT EFI_DEVICE_PATH_PROTOCOL *Node, IN UINT16 Length) {
  Node->Length[0] = (UINT8)Length;
  Node->Length[1] = (UINT8)(Length >> 8);
}

// Follows the stored length unchecked, so check it first: a length of 0 would return the same node
// again.
EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  return (EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Node + DevicePathNodeLength(Node));
}

BOOLEAN IsDevicePathEndType(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE ? TRUE : FALSE;
}

// The subtype matters: an end-instance node has the end type too, but more nodes follow it.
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
    // Offset never passes MaxSize, so this subtraction cannot wrap. With MaxSize 10, a 6-byte node
    // leaves 4, just enough for an end node.
    if (MaxSize - Offset < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return 0;
    }
    const EFI_DEVICE_PATH_PROTOCOL *Node = (const EFI_DEVICE_PATH_PROTOCOL *)(Start + Offset);
    UINTN Length = DevicePathNodeLength(Node);
    // The lower bound also guarantees progress, since a length of 0 would loop forever.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > MaxSize - Offset) {
      return 0;
    }
    if (IsDevicePathEnd(Node)) {
      return Offset + Length;
    }
    // Later nodes are still unchecked here, so callers must drop what they collected if the walk
    // returns 0. The visitor's result is ignored and cannot stop the walk.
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
  // A valid path holding just its end node also gives 0. End-instance nodes are counted.
  return Size == 0 ? 0 : Count;
}

EFI_DEVICE_PATH_PROTOCOL *FindDevicePathNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINTN MaxSize,
                                             IN UINT8 Type, IN UINT8 SubType) {
  const EFI_DEVICE_PATH_PROTOCOL *Found = NULL;
  UINTN Size = WalkDevicePath(DevicePath, MaxSize, [&](const EFI_DEVICE_PATH_PROTOCOL *Node) {
    // The NULL test keeps the first match when several nodes fit.
    if (Found == NULL && Node->Type == Type && Node->SubType == SubType) {
      Found = Node;
    }
    return true;  // walk on: a match in a path that turns out malformed is not returned
  });
  return Size == 0 ? NULL : (EFI_DEVICE_PATH_PROTOCOL *)Found;
}

// ---- Checked node iteration ----

VOID DevicePathWalkInit(OUT DEVICE_PATH_WALK *Walk, IN CONST VOID *DevicePath, IN UINTN Size) {
  Walk->Start = (CONST UINT8 *)DevicePath;
  // A size of 0 makes the first next call set Failed, so a NULL path is never read.
  Walk->Size = DevicePath == NULL ? 0 : Size;
  Walk->Offset = 0;
  Walk->Failed = FALSE;
  Walk->Ended = FALSE;
}

// NULL means either a proper end or a broken path; Ended and Failed tell them apart. Nodes already
// returned may belong to a path that fails later.
CONST EFI_DEVICE_PATH_PROTOCOL *DevicePathWalkNext(IN OUT DEVICE_PATH_WALK *Walk) {
  if (Walk->Failed || Walk->Ended) {
    return NULL;
  }
  if (Walk->Size - Walk->Offset < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    Walk->Failed = TRUE;
    return NULL;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Node = (const EFI_DEVICE_PATH_PROTOCOL *)(Walk->Start + Walk->Offset);
  UINTN Length = DevicePathNodeLength(Node);
  if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > Walk->Size - Walk->Offset) {
    Walk->Failed = TRUE;
    return NULL;
  }
  // Advancing before the end test leaves Offset equal to the full path size, end node included,
  // once Ended is set.
  Walk->Offset += Length;
  if (IsDevicePathEnd(Node)) {
    Walk->Ended = TRUE;
    return NULL;
  }
  return Node;
}

BOOLEAN IsValidDevicePathList(IN CONST VOID *List, IN UINTN Size) {
  if (List == NULL || Size == 0) {
    return FALSE;
  }
  UINTN Offset = 0;
  // Paths lie back to back and must fill Size exactly; one to three stray bytes cannot hold a
  // header and fail the list.
  while (Offset < Size) {
    UINTN One = GetDevicePathSize((const EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)List + Offset), Size - Offset);
    if (One == 0) {
      return FALSE;
    }
    Offset += One;
  }
  return TRUE;
}

BOOLEAN DevicePathsEqual(IN CONST EFI_DEVICE_PATH_PROTOCOL *A, IN UINTN MaxSizeA,
                         IN CONST EFI_DEVICE_PATH_PROTOCOL *B, IN UINTN MaxSizeB) {
  UINTN SizeA = GetDevicePathSize(A, MaxSizeA);
  UINTN SizeB = GetDevicePathSize(B, MaxSizeB);
  // Testing SizeA for 0 covers both sides, as the sizes must also match. Two invalid paths are
  // therefore unequal.
  if (SizeA == 0 || SizeA != SizeB) {
    return FALSE;
  }
  const UINT8 *BytesA = (const UINT8 *)A;
  const UINT8 *BytesB = (const UINT8 *)B;
  for (UINTN i = 0; i < SizeA; i++) {
    if (BytesA[i] != BytesB[i]) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_DEVICE_PATH_PROTOCOL *GetLastDevicePathNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINTN MaxSize) {
  const EFI_DEVICE_PATH_PROTOCOL *Last = NULL;
  UINTN Size = WalkDevicePath(DevicePath, MaxSize, [&Last](const EFI_DEVICE_PATH_PROTOCOL *Node) {
    Last = Node;
    return true;
  });
  // NULL also results when the path has no node before its end node.
  return Size == 0 ? NULL : (EFI_DEVICE_PATH_PROTOCOL *)Last;
}

BOOLEAN IsBbsDevicePath(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINTN MaxSize, OUT UINT16 *DeviceType) {
  if (DevicePath == NULL || MaxSize < sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(UINT16)) {
    return FALSE;
  }
  UINTN Length = DevicePathNodeLength(DevicePath);
  // The mask ignores the top bit of the type. This node alone is checked, not the rest of the
  // path, and it must hold a 4-byte header plus the 2-byte device type.
  if ((DevicePath->Type & 0x7f) != BBS_DEVICE_PATH || DevicePath->SubType != BBS_BBS_DP ||
      Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(UINT16) || Length > MaxSize) {
    return FALSE;
  }
  if (DeviceType != NULL) {
    const UINT8 *Bytes = (const UINT8 *)DevicePath;
    *DeviceType = (UINT16)(Bytes[4] | (Bytes[5] << 8));
  }
  return TRUE;
}

// There is no size limit here, so the caller must ensure that both nodes are readable for their
// stated length.
BOOLEAN HardDriveNodesMatch(IN CONST EFI_DEVICE_PATH_PROTOCOL *A, IN CONST EFI_DEVICE_PATH_PROTOCOL *B) {
  if (A == NULL || B == NULL) {
    return FALSE;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Nodes[2] = {A, B};
  for (const EFI_DEVICE_PATH_PROTOCOL *Node : Nodes) {
    if (Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_HARDDRIVE_DP ||
        DevicePathNodeLength(Node) < sizeof(HARDDRIVE_DEVICE_PATH)) {
      return FALSE;
    }
  }
  HARDDRIVE_DEVICE_PATH NodeA, NodeB;
  const UINT8 *BytesA = (const UINT8 *)A;
  const UINT8 *BytesB = (const UINT8 *)B;
  UINT8 *OutA = (UINT8 *)&NodeA;
  UINT8 *OutB = (UINT8 *)&NodeB;
  // Copying by bytes lets the fields be read from local structs wherever the nodes lie in memory.
  for (UINTN i = 0; i < sizeof(HARDDRIVE_DEVICE_PATH); i++) {
    OutA[i] = BytesA[i];
    OutB[i] = BytesB[i];
  }
  // Partition number, signature type and signature decide the match; differences in the other
  // fields are ignored.
  if (NodeA.PartitionNumber != NodeB.PartitionNumber || NodeA.SignatureType != NodeB.SignatureType) {
    return FALSE;
  }
  for (UINTN i = 0; i < sizeof NodeA.Signature; i++) {
    if (NodeA.Signature[i] != NodeB.Signature[i]) {
      return FALSE;
    }
  }
  return TRUE;
}
