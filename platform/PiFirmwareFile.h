// Firmware file system layout of the PI specification, volume 3: FFS file headers (with the
// 24-bit size and the large-file form), file types, attributes and states, and sections.
#pragma once

#include "platform/UefiTypes.h"

typedef UINT8 EFI_FV_FILETYPE;
typedef UINT8 EFI_FFS_FILE_ATTRIBUTES;
typedef UINT8 EFI_FFS_FILE_STATE;
typedef UINT8 EFI_SECTION_TYPE;

// File types.
#define EFI_FV_FILETYPE_ALL 0x00
#define EFI_FV_FILETYPE_RAW 0x01
#define EFI_FV_FILETYPE_FREEFORM 0x02
#define EFI_FV_FILETYPE_SECURITY_CORE 0x03
#define EFI_FV_FILETYPE_PEI_CORE 0x04
#define EFI_FV_FILETYPE_DXE_CORE 0x05
#define EFI_FV_FILETYPE_PEIM 0x06
#define EFI_FV_FILETYPE_DRIVER 0x07
#define EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER 0x08
#define EFI_FV_FILETYPE_APPLICATION 0x09
#define EFI_FV_FILETYPE_MM 0x0a
#define EFI_FV_FILETYPE_SMM EFI_FV_FILETYPE_MM
#define EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE 0x0b
#define EFI_FV_FILETYPE_COMBINED_MM_DXE 0x0c
#define EFI_FV_FILETYPE_MM_CORE 0x0d
#define EFI_FV_FILETYPE_MM_STANDALONE 0x0e
#define EFI_FV_FILETYPE_MM_CORE_STANDALONE 0x0f
#define EFI_FV_FILETYPE_OEM_MIN 0xc0
#define EFI_FV_FILETYPE_OEM_MAX 0xdf
#define EFI_FV_FILETYPE_DEBUG_MIN 0xe0
#define EFI_FV_FILETYPE_DEBUG_MAX 0xef
#define EFI_FV_FILETYPE_FFS_MIN 0xf0
#define EFI_FV_FILETYPE_FFS_MAX 0xff
#define EFI_FV_FILETYPE_FFS_PAD 0xf0

// File attributes.
#define FFS_ATTRIB_LARGE_FILE 0x01
#define FFS_ATTRIB_DATA_ALIGNMENT_2 0x02
#define FFS_ATTRIB_FIXED 0x04
#define FFS_ATTRIB_DATA_ALIGNMENT 0x38
#define FFS_ATTRIB_CHECKSUM 0x40

// File state bits; with erase polarity 1 the stored byte is the complement.
#define EFI_FILE_HEADER_CONSTRUCTION 0x01
#define EFI_FILE_HEADER_VALID 0x02
#define EFI_FILE_DATA_VALID 0x04
#define EFI_FILE_MARKED_FOR_UPDATE 0x08
#define EFI_FILE_DELETED 0x10
#define EFI_FILE_HEADER_INVALID 0x20

// Checksum of the file data when FFS_ATTRIB_CHECKSUM is clear.
#define FFS_FIXED_CHECKSUM 0xaa

// Largest size the 24-bit fields can hold; larger files and sections use the 2 forms.
#define MAX_FFS_SIZE 0x1000000u
#define MAX_SECTION_SIZE 0x1000000u

// Section types.
#define EFI_SECTION_ALL 0x00
#define EFI_SECTION_COMPRESSION 0x01
#define EFI_SECTION_GUID_DEFINED 0x02
#define EFI_SECTION_DISPOSABLE 0x03
#define EFI_SECTION_PE32 0x10
#define EFI_SECTION_PIC 0x11
#define EFI_SECTION_TE 0x12
#define EFI_SECTION_DXE_DEPEX 0x13
#define EFI_SECTION_VERSION 0x14
#define EFI_SECTION_USER_INTERFACE 0x15
#define EFI_SECTION_COMPATIBILITY16 0x16
#define EFI_SECTION_FIRMWARE_VOLUME_IMAGE 0x17
#define EFI_SECTION_FREEFORM_SUBTYPE_GUID 0x18
#define EFI_SECTION_RAW 0x19
#define EFI_SECTION_PEI_DEPEX 0x1b
#define EFI_SECTION_MM_DEPEX 0x1c
#define EFI_SECTION_SMM_DEPEX EFI_SECTION_MM_DEPEX

#define EFI_NOT_COMPRESSED 0x00
#define EFI_STANDARD_COMPRESSION 0x01

#define EFI_GUIDED_SECTION_PROCESSING_REQUIRED 0x01
#define EFI_GUIDED_SECTION_AUTH_STATUS_VALID 0x02

#pragma pack(push, 1)

typedef union {
  struct {
    UINT8 Header;
    UINT8 File;
  } Checksum;
  UINT16 Checksum16;
} EFI_FFS_INTEGRITY_CHECK;

typedef struct {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  UINT8 Size[3];  // header included; 0 with FFS_ATTRIB_LARGE_FILE
  EFI_FFS_FILE_STATE State;
} EFI_FFS_FILE_HEADER;

typedef struct {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  UINT8 Size[3];
  EFI_FFS_FILE_STATE State;
  UINT64 ExtendedSize;
} EFI_FFS_FILE_HEADER2;

typedef struct {
  UINT8 Size[3];  // header included; 0xFFFFFF when ExtendedSize holds it
  EFI_SECTION_TYPE Type;
} EFI_COMMON_SECTION_HEADER;

typedef struct {
  UINT8 Size[3];
  EFI_SECTION_TYPE Type;
  UINT32 ExtendedSize;
} EFI_COMMON_SECTION_HEADER2;

// Section headers below carry only their fixed part; the variable data follows.
typedef struct {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  UINT32 UncompressedLength;
  UINT8 CompressionType;
} EFI_COMPRESSION_SECTION;

typedef struct {
  EFI_COMMON_SECTION_HEADER2 CommonHeader;
  UINT32 UncompressedLength;
  UINT8 CompressionType;
} EFI_COMPRESSION_SECTION2;

typedef struct {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  EFI_GUID SectionDefinitionGuid;
  UINT16 DataOffset;  // from the start of the section
  UINT16 Attributes;
} EFI_GUID_DEFINED_SECTION;

typedef struct {
  EFI_COMMON_SECTION_HEADER2 CommonHeader;
  EFI_GUID SectionDefinitionGuid;
  UINT16 DataOffset;
  UINT16 Attributes;
} EFI_GUID_DEFINED_SECTION2;

typedef struct {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  EFI_GUID SubTypeGuid;
} EFI_FREEFORM_SUBTYPE_GUID_SECTION;

typedef struct {
  EFI_COMMON_SECTION_HEADER2 CommonHeader;
  EFI_GUID SubTypeGuid;
} EFI_FREEFORM_SUBTYPE_GUID_SECTION2;

// A NUL-terminated UCS-2 version string follows.
typedef struct {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  UINT16 BuildNumber;
} EFI_VERSION_SECTION;

#pragma pack(pop)

// Sections with no fixed fields beyond the common header.
typedef EFI_COMMON_SECTION_HEADER EFI_RAW_SECTION;
typedef EFI_COMMON_SECTION_HEADER2 EFI_RAW_SECTION2;
typedef EFI_COMMON_SECTION_HEADER EFI_PE32_SECTION;
typedef EFI_COMMON_SECTION_HEADER2 EFI_PE32_SECTION2;
typedef EFI_COMMON_SECTION_HEADER EFI_USER_INTERFACE_SECTION;  // UCS-2 file name follows
typedef EFI_COMMON_SECTION_HEADER2 EFI_USER_INTERFACE_SECTION2;
typedef EFI_COMMON_SECTION_HEADER EFI_FIRMWARE_VOLUME_IMAGE_SECTION;

static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24);
static_assert(sizeof(EFI_FFS_FILE_HEADER2) == 32);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Size) == 20);
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4);
static_assert(sizeof(EFI_COMMON_SECTION_HEADER2) == 8);
static_assert(sizeof(EFI_COMPRESSION_SECTION) == 9);
static_assert(sizeof(EFI_GUID_DEFINED_SECTION) == 24);
static_assert(sizeof(EFI_GUID_DEFINED_SECTION2) == 28);
static_assert(sizeof(EFI_FREEFORM_SUBTYPE_GUID_SECTION) == 20);
static_assert(sizeof(EFI_VERSION_SECTION) == 6);

// Size accessors for the 24-bit little-endian fields. They do not check bounds: the caller has
// made sure the whole header (the 2 form included) lies inside its buffer.
static inline UINT32 FfsReadSize24(const UINT8 Size[3]) {
  return (UINT32)Size[0] | ((UINT32)Size[1] << 8) | ((UINT32)Size[2] << 16);
}
static inline void FfsWriteSize24(UINT8 Size[3], UINT32 Value) {
  Size[0] = (UINT8)Value;
  Size[1] = (UINT8)(Value >> 8);
  Size[2] = (UINT8)(Value >> 16);
}
static inline BOOLEAN IsFfsFile2(const EFI_FFS_FILE_HEADER *File) {
  return (File->Attributes & FFS_ATTRIB_LARGE_FILE) != 0;
}
static inline UINT64 FfsFileSize(const EFI_FFS_FILE_HEADER *File) {
  if (IsFfsFile2(File)) {
    return ((const EFI_FFS_FILE_HEADER2 *)File)->ExtendedSize;
  }
  return FfsReadSize24(File->Size);
}
static inline UINT32 FfsFileHeaderSize(const EFI_FFS_FILE_HEADER *File) {
  return IsFfsFile2(File) ? (UINT32)sizeof(EFI_FFS_FILE_HEADER2) : (UINT32)sizeof(EFI_FFS_FILE_HEADER);
}
static inline BOOLEAN IsFfsSection2(const EFI_COMMON_SECTION_HEADER *Section) {
  return FfsReadSize24(Section->Size) == 0xffffffu;
}
static inline UINT32 FfsSectionSize(const EFI_COMMON_SECTION_HEADER *Section) {
  UINT32 Size = FfsReadSize24(Section->Size);
  if (Size == 0xffffffu) {
    Size = ((const EFI_COMMON_SECTION_HEADER2 *)Section)->ExtendedSize;
  }
  return Size;
}
static inline UINT32 FfsSectionHeaderSize(const EFI_COMMON_SECTION_HEADER *Section) {
  return IsFfsSection2(Section) ? (UINT32)sizeof(EFI_COMMON_SECTION_HEADER2) : (UINT32)sizeof(EFI_COMMON_SECTION_HEADER);
}
