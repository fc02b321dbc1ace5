// The grammar of device names, the ASCII names through which the toolkit opens files of the
// UEFI world:
//
//   fs<n>:<path>                  file <path> ("\" when empty) of file system n
//   fv<n>:[\|/]<file>[:<type>]    a file of firmware volume n, by a leading part of its GUID
//                                 (hyphens and letter case ignored) or by its UI name; <type> a
//                                 hexadecimal section type (0: the whole file); nothing after
//                                 the ':' names the whole volume
//   blk<n>:<start>[:<length>]     bytes of block device n, hexadecimal (length 0: to the end)
//   lf<n>:                        the file of load-file device n
//   a<n>:<address>:<length>       a range of memory, hexadecimal (internal callers only)
//
// Prefixes are read in either letter case, <n> is decimal and stands between the prefix and the
// first ':'. Any other text before the first ':' is not a device name: it may be a volume label.
// Parsing only reads the name; which devices exist is the caller's business.
#pragma once

#include "platform/UefiTypes.h"

// Longest device name, terminator excluded.
#define DEVICE_NAME_MAX_LENGTH 511u

typedef enum {
  DeviceKindFileSystem,
  DeviceKindFirmwareVolume,
  DeviceKindBlock,
  DeviceKindLoadFile,
  DeviceKindMemory
} DEVICE_KIND;

typedef struct {
  DEVICE_KIND Kind;
  UINT32 Index;
  // Everything after the first ':' (file systems: the path).
  CONST CHAR8 *Rest;
  UINTN RestLength;
  // Firmware volumes: the file's GUID text or UI name (empty for the whole volume) and the
  // section type when one was named.
  CONST CHAR8 *File;
  UINTN FileLength;
  BOOLEAN HasSectionType;
  UINT8 SectionType;
  // Block devices and memory ranges.
  UINT64 Start;
  UINT64 Length;
} DEVICE_NAME;

// EFI_SUCCESS with *Name filled; EFI_NOT_FOUND when the text before the first ':' is no device
// prefix with an index (a volume label may be meant); EFI_INVALID_PARAMETER for a name without
// ':', longer than DEVICE_NAME_MAX_LENGTH, or a device name whose index, numbers or section
// type are malformed.
EFI_STATUS ParseDeviceName(IN CONST CHAR8 *Text, IN UINTN Length, OUT DEVICE_NAME *Name);

// Whether the file text of a firmware-volume name names the file with this GUID: the text is a
// leading part of the GUID in registry format, compared in either letter case with hyphens
// skipped on both sides.
BOOLEAN DeviceNameMatchesGuid(IN CONST CHAR8 *Text, IN UINTN Length, IN CONST EFI_GUID *Guid);
