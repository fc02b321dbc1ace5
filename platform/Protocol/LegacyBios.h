// Legacy BIOS protocol of the Framework Compatibility Support Module specification, with the
// BBS table and IDE drive records that legacy boot options use.
#pragma once

#include "platform/UefiTypes.h"
#include "platform/Protocol/DevicePath.h"

// Gives EFI code a way to work with a 16-bit BIOS: calling interrupts and real-mode routines,
// handling PCI option ROMs and starting a legacy operating system. A boot manager gets the BBS
// table from GetBbsInfo, ranks its entries through BootPriority and calls LegacyBoot with a BBS
// device path. The table and drive records are packed because their byte layout is shared with
// BIOS code. Int86 and FarCall86 pass processor state through one union that shows the same
// registers at three widths.
inline EFI_GUID gEfiLegacyBiosProtocolGuid = {0xdb9a1e3d, 0x45cb, 0x4abb, {0x85, 0x3b, 0xe5, 0x38, 0x7f, 0xdb, 0x2e, 0x2d}};

// BBS table priorities.
#define BBS_DO_NOT_BOOT_FROM 0xfffc
// A smaller BootPriority boots earlier. The codes 0xfffc to 0xffff sit at the top of the 16-bit
// range, so an ordinary rank must stay below 0xfffc.
#define BBS_LOWEST_PRIORITY 0xfffd
#define BBS_UNPRIORITIZED_ENTRY 0xfffe
#define BBS_IGNORE_ENTRY 0xffff

// BBS table device types.
#define BBS_FLOPPY 0x01
// Device types are codes, not bits, so test them for equality: 0x03 is a CD-ROM, not a floppy
// combined with a hard disk.
#define BBS_HARDDISK 0x02
#define BBS_CDROM 0x03
#define BBS_PCMCIA 0x04
#define BBS_USB 0x05
#define BBS_EMBED_NETWORK 0x06
#define BBS_BEV_DEVICE 0x80
#define BBS_UNKNOWN 0xff

// HDD_INFO status bits.
#define HDD_PRIMARY 0x01
// Channel and drive bits combine in one word. A Status of 0x29 is 0x01 + 0x08 + 0x20: primary
// channel, IDE disk as master, ATAPI CD-ROM as slave.
#define HDD_SECONDARY 0x02
#define HDD_MASTER_ATAPI_CDROM 0x04
#define HDD_SLAVE_ATAPI_CDROM 0x08
#define HDD_MASTER_IDE 0x20
#define HDD_SLAVE_IDE 0x40
#define HDD_MASTER_ATAPI_ZIPDISK 0x10
#define HDD_SLAVE_ATAPI_ZIPDISK 0x80

#define MAX_IDE_CONTROLLER 8

#pragma pack(push, 1)

// BBS_STATUS_FLAGS bit fields: OldPosition:4, Reserved1:4, Enabled:1, Failed:1, MediaPresent:2,
// Reserved2:4.
typedef UINT16 BBS_STATUS_FLAGS;

#define BBS_STATUS_ENABLED 0x0100
#define BBS_STATUS_FAILED 0x0200
// Two bits wide, so shift the masked value right by 10. For flags 0x0900 the entry is enabled and
// the media value is 0x0800 >> 10 = 2.
#define BBS_STATUS_MEDIA_PRESENT_MASK 0x0c00

// Packing puts Bus at offset 2 and AdditionalIrq41Handler at the odd offset 53; natural alignment
// would move both and break the layout.
typedef struct {
  UINT16 BootPriority;
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT8 Class;
  UINT8 SubClass;
  // Each offset and segment pair forms a real-mode address, segment * 16 + offset: 0xF000 and
  // 0x1234 give 0xF1234. The pair is not a C pointer and must be converted first.
  UINT16 MfgStringOffset;
  UINT16 MfgStringSegment;
  UINT16 DeviceType;
  BBS_STATUS_FLAGS StatusFlags;
  UINT16 BootHandlerOffset;
  UINT16 BootHandlerSegment;
  UINT16 DescStringOffset;
  UINT16 DescStringSegment;
  UINT32 InitPerReserved;
  UINT32 AdditionalIrq13Handler;
  UINT32 AdditionalIrq18Handler;
  UINT32 AdditionalIrq19Handler;
  UINT32 AdditionalIrq40Handler;
  UINT8 AssignedDriveNumber;
  UINT32 AdditionalIrq41Handler;
  UINT32 AdditionalIrq46Handler;
  UINT32 IBV1;
  UINT32 IBV2;
} BBS_TABLE;

typedef struct {
  UINT16 Raw[256];
} ATAPI_IDENTIFY;

typedef struct {
  UINT16 Status;
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT16 CommandBaseAddress;
  UINT16 ControlBaseAddress;
  UINT16 BusMasterAddress;
  UINT8 HddIrq;
  // Index 0 is the master and 1 the slave. The 512-byte blocks start at the odd offset 21, so
  // their words are unaligned; 21 + 2 * 512 gives the asserted 1045.
  ATAPI_IDENTIFY IdentifyDrive[2];
} HDD_INFO;

#pragma pack(pop)

static_assert(sizeof(BBS_TABLE) == 69);
static_assert(sizeof(HDD_INFO) == 1045);

// Real-mode register sets for Int86 and FarCall86. The flags are kept as plain words.
typedef struct {
  UINT32 EAX;
  UINT32 EBX;
  UINT32 ECX;
  UINT32 EDX;
  UINT32 ESI;
  UINT32 EDI;
  UINT32 EFlags;
  UINT16 ES;
  UINT16 CS;
  UINT16 SS;
  UINT16 DS;
  UINT16 FS;
  UINT16 GS;
  UINT32 EBP;
  UINT32 ESP;
} EFI_DWORD_REGS;

// The reserved words are the upper halves of the 32-bit registers. Setting AX leaves the upper
// half of EAX as it was, so clear the whole set before filling it.
typedef struct {
  UINT16 AX;
  UINT16 ReservedAX;
  UINT16 BX;
  UINT16 ReservedBX;
  UINT16 CX;
  UINT16 ReservedCX;
  UINT16 DX;
  UINT16 ReservedDX;
  UINT16 SI;
  UINT16 ReservedSI;
  UINT16 DI;
  UINT16 ReservedDI;
  UINT16 Flags;
  UINT16 ReservedFlags;
  UINT16 ES;
  UINT16 CS;
  UINT16 SS;
  UINT16 DS;
  UINT16 FS;
  UINT16 GS;
  UINT16 BP;
  UINT16 ReservedBP;
  UINT16 SP;
  UINT16 ReservedSP;
} EFI_WORD_REGS;

// Covers just the first 16 bytes, EAX to EDX; the index, segment and stack registers need one of
// the wider views.
typedef struct {
  UINT8 AL, AH;
  UINT16 ReservedAX;
  UINT8 BL, BH;
  UINT16 ReservedBX;
  UINT8 CL, CH;
  UINT16 ReservedCX;
  UINT8 DL, DH;
  UINT16 ReservedDX;
} EFI_BYTE_REGS;

// The members overlay each other on a little-endian processor: E.EAX = 0x4F02 reads as X.AX =
// 0x4F02, H.AH = 0x4F and H.AL = 0x02. The dword and word views are both 48 bytes, with the
// segment registers at offset 28 in each.
typedef union {
  EFI_DWORD_REGS E;
  EFI_WORD_REGS X;
  EFI_BYTE_REGS H;
} EFI_IA32_REGISTER_SET;

typedef UINT32 UDC_ATTRIBUTES;

struct EFI_LEGACY_BIOS_PROTOCOL;

// The result is a BOOLEAN, not a status: TRUE means the BIOS returned with the carry flag set.
// EFI_ERROR would miss it, since TRUE lacks the error bit.
typedef BOOLEAN(EFIAPI *EFI_LEGACY_BIOS_INT86)(IN EFI_LEGACY_BIOS_PROTOCOL *This, IN UINT8 BiosInt,
                                               IN OUT EFI_IA32_REGISTER_SET *Regs);
typedef BOOLEAN(EFIAPI *EFI_LEGACY_BIOS_FARCALL86)(IN EFI_LEGACY_BIOS_PROTOCOL *This, IN UINT16 Segment,
                                                   IN UINT16 Offset, IN EFI_IA32_REGISTER_SET *Regs,
                                                   IN VOID *Stack, IN UINTN StackSize);
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_CHECK_ROM)(IN EFI_LEGACY_BIOS_PROTOCOL *This, IN EFI_HANDLE PciHandle,
                                                      OUT VOID **RomImage OPTIONAL, OUT UINTN *RomSize OPTIONAL,
                                                      OUT UINTN *Flags);
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_INSTALL_ROM)(IN EFI_LEGACY_BIOS_PROTOCOL *This, IN EFI_HANDLE PciHandle,
                                                        IN VOID **RomImage, OUT UINTN *Flags,
                                                        OUT UINT8 *DiskStart OPTIONAL, OUT UINT8 *DiskEnd OPTIONAL,
                                                        OUT VOID **RomShadowAddress OPTIONAL,
                                                        OUT UINT32 *ShadowedRomSize OPTIONAL);
// A legacy system that starts successfully takes over the machine, so a caller that gets control
// back should treat the boot attempt as over.
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_BOOT)(IN EFI_LEGACY_BIOS_PROTOCOL *This,
                                                 IN BBS_BBS_DEVICE_PATH *BootOption, IN UINT32 LoadOptionsSize,
                                                 IN VOID *LoadOptions);
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_UPDATE_KEYBOARD_LED_STATUS)(IN EFI_LEGACY_BIOS_PROTOCOL *This,
                                                                       IN UINT8 Leds);
// The counts are entries, not bytes. Step through the arrays by their packed types: BBS entry 2
// starts at byte 2 * 69 = 138.
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_GET_BBS_INFO)(IN EFI_LEGACY_BIOS_PROTOCOL *This, OUT UINT16 *HddCount,
                                                         OUT HDD_INFO **HddInfo, OUT UINT16 *BbsCount,
                                                         OUT BBS_TABLE **BbsTable);
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_SHADOW_ALL_LEGACY_OPROMS)(IN EFI_LEGACY_BIOS_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_PREPARE_TO_BOOT_EFI)(IN EFI_LEGACY_BIOS_PROTOCOL *This,
                                                                OUT UINT16 *BbsCount, OUT BBS_TABLE **BbsTable);
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_GET_LEGACY_REGION)(IN EFI_LEGACY_BIOS_PROTOCOL *This,
                                                              IN UINTN LegacyMemorySize, IN UINTN Region,
                                                              IN UINTN Alignment, OUT VOID **LegacyMemoryAddress);
// Fills a region obtained from GetLegacyRegion. Go through this call instead of writing directly,
// because that memory is normally write-protected.
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_COPY_LEGACY_REGION)(IN EFI_LEGACY_BIOS_PROTOCOL *This,
                                                               IN UINTN LegacyMemorySize,
                                                               IN VOID *LegacyMemoryAddress,
                                                               IN VOID *LegacyMemorySourceAddress);
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_BOOT_UNCONVENTIONAL_DEVICE)(IN EFI_LEGACY_BIOS_PROTOCOL *This,
                                                                       IN UDC_ATTRIBUTES Attributes,
                                                                       IN UINTN BbsEntry, IN VOID *BeerData,
                                                                       IN VOID *ServiceAreaData);

// Callers reach the members by position, so their order is part of the binary interface: with
// 8-byte pointers, GetBbsInfo is at offset 48.
struct EFI_LEGACY_BIOS_PROTOCOL {
  EFI_LEGACY_BIOS_INT86 Int86;
  EFI_LEGACY_BIOS_FARCALL86 FarCall86;
  EFI_LEGACY_BIOS_CHECK_ROM CheckPciRom;
  EFI_LEGACY_BIOS_INSTALL_ROM InstallPciRom;
  EFI_LEGACY_BIOS_BOOT LegacyBoot;
  EFI_LEGACY_BIOS_UPDATE_KEYBOARD_LED_STATUS UpdateKeyboardLedStatus;
  EFI_LEGACY_BIOS_GET_BBS_INFO GetBbsInfo;
  EFI_LEGACY_BIOS_SHADOW_ALL_LEGACY_OPROMS ShadowAllLegacyOproms;
  EFI_LEGACY_BIOS_PREPARE_TO_BOOT_EFI PrepareToBootEfi;
  EFI_LEGACY_BIOS_GET_LEGACY_REGION GetLegacyRegion;
  EFI_LEGACY_BIOS_COPY_LEGACY_REGION CopyLegacyRegion;
  EFI_LEGACY_BIOS_BOOT_UNCONVENTIONAL_DEVICE BootUnconventionalDevice;
};
