// PCI I/O protocol (UEFI 2.x, "PCI I/O Protocol"); declarations only.
#pragma once

#include "platform/UefiTypes.h"

// Gives a driver access to one PCI function without knowing how the host bridge maps it. A driver
// typically enables decoding and bus mastering through Attributes, then reaches registers through
// Mem, Io and Pci. For DMA it maps host memory with Map, gives the returned device address to the
// hardware, and calls Unmap when the transfer is done. Buffers shared for longer come from
// AllocateBuffer and go back through FreeBuffer after unmapping.
inline EFI_GUID gEfiPciIoProtocolGuid = {0x4cf5b200, 0x68b8, 0x4ca5, {0x9e, 0xec, 0xb2, 0x3e, 0x3f, 0x50, 0x02, 0x9a}};

// The order carries meaning: the low two bits give the unit size as 1 << (Width & 3), and the
// group of four gives the stepping. FifoUint16 is 5, so 1 << 1 = 2 bytes. Fifo widths keep the
// device address fixed while the buffer advances; Fill widths repeat one buffer element over
// advancing addresses.
typedef enum {
  EfiPciIoWidthUint8,
  EfiPciIoWidthUint16,
  EfiPciIoWidthUint32,
  EfiPciIoWidthUint64,
  EfiPciIoWidthFifoUint8,
  EfiPciIoWidthFifoUint16,
  EfiPciIoWidthFifoUint32,
  EfiPciIoWidthFifoUint64,
  EfiPciIoWidthFillUint8,
  EfiPciIoWidthFillUint16,
  EfiPciIoWidthFillUint32,
  EfiPciIoWidthFillUint64,
  EfiPciIoWidthMaximum
} EFI_PCI_IO_PROTOCOL_WIDTH;

// Direction is seen from the device: BusMasterRead means the device reads host memory, as when
// sending data. Choosing the wrong one can lose data where the platform uses bounce buffers.
typedef enum {
  EfiPciIoOperationBusMasterRead,
  EfiPciIoOperationBusMasterWrite,
  EfiPciIoOperationBusMasterCommonBuffer,
  EfiPciIoOperationMaximum
} EFI_PCI_IO_PROTOCOL_OPERATION;

// Set replaces the current attributes, while Enable and Disable change just the bits given. Get
// and Supported deliver their answer through Result.
typedef enum {
  EfiPciIoAttributeOperationGet,
  EfiPciIoAttributeOperationSet,
  EfiPciIoAttributeOperationEnable,
  EfiPciIoAttributeOperationDisable,
  EfiPciIoAttributeOperationSupported,
  EfiPciIoAttributeOperationMaximum
} EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION;

// Used as BarIndex, this makes Offset an absolute bus address instead of one relative to a BAR.
#define EFI_PCI_IO_PASS_THROUGH_BAR 0xff

// Attributes combine as a 64-bit mask, and the ull suffix keeps complements 64 bits wide. I/O,
// memory and bus mastering together are 0x0100 + 0x0200 + 0x0400 = 0x0700.
#define EFI_PCI_IO_ATTRIBUTE_ISA_MOTHERBOARD_IO 0x0001ull
#define EFI_PCI_IO_ATTRIBUTE_ISA_IO 0x0002ull
#define EFI_PCI_IO_ATTRIBUTE_VGA_PALETTE_IO 0x0004ull
#define EFI_PCI_IO_ATTRIBUTE_VGA_MEMORY 0x0008ull
#define EFI_PCI_IO_ATTRIBUTE_VGA_IO 0x0010ull
#define EFI_PCI_IO_ATTRIBUTE_IDE_PRIMARY_IO 0x0020ull
#define EFI_PCI_IO_ATTRIBUTE_IDE_SECONDARY_IO 0x0040ull
#define EFI_PCI_IO_ATTRIBUTE_MEMORY_WRITE_COMBINE 0x0080ull
#define EFI_PCI_IO_ATTRIBUTE_IO 0x0100ull
#define EFI_PCI_IO_ATTRIBUTE_MEMORY 0x0200ull
#define EFI_PCI_IO_ATTRIBUTE_BUS_MASTER 0x0400ull
#define EFI_PCI_IO_ATTRIBUTE_MEMORY_CACHED 0x0800ull
#define EFI_PCI_IO_ATTRIBUTE_MEMORY_DISABLE 0x1000ull
#define EFI_PCI_IO_ATTRIBUTE_EMBEDDED_DEVICE 0x2000ull
#define EFI_PCI_IO_ATTRIBUTE_EMBEDDED_ROM 0x4000ull
#define EFI_PCI_IO_ATTRIBUTE_DUAL_ADDRESS_CYCLE 0x8000ull
// The _16 forms decode all 16 address bits. The older forms decode 10, so port 0x7C0 also matches
// 0x3C0.
#define EFI_PCI_IO_ATTRIBUTE_ISA_IO_16 0x10000ull
#define EFI_PCI_IO_ATTRIBUTE_VGA_PALETTE_IO_16 0x20000ull
#define EFI_PCI_IO_ATTRIBUTE_VGA_IO_16 0x40000ull

struct EFI_PCI_IO_PROTOCOL;

// Repeats the read until (value & Mask) == Value or Delay runs out. Delay counts units of 100 ns,
// so one second is 10000000. Result receives the last value read, also after a timeout.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_POLL_IO_MEM)(IN EFI_PCI_IO_PROTOCOL *This,
                                                            IN EFI_PCI_IO_PROTOCOL_WIDTH Width, IN UINT8 BarIndex,
                                                            IN UINT64 Offset, IN UINT64 Mask, IN UINT64 Value,
                                                            IN UINT64 Delay, OUT UINT64 *Result);
// Count is in units of Width, not bytes: 16 bytes at EfiPciIoWidthUint32 need a Count of 4, and
// Buffer must hold them.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_IO_MEM)(IN EFI_PCI_IO_PROTOCOL *This, IN EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       IN UINT8 BarIndex, IN UINT64 Offset, IN UINTN Count,
                                                       IN OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_CONFIG)(IN EFI_PCI_IO_PROTOCOL *This, IN EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       IN UINT32 Offset, IN UINTN Count, IN OUT VOID *Buffer);
// Both ends are BAR offsets on this device, so no host buffer takes part.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_COPY_MEM)(IN EFI_PCI_IO_PROTOCOL *This,
                                                         IN EFI_PCI_IO_PROTOCOL_WIDTH Width, IN UINT8 DestBarIndex,
                                                         IN UINT64 DestOffset, IN UINT8 SrcBarIndex,
                                                         IN UINT64 SrcOffset, IN UINTN Count);
// NumberOfBytes may come back smaller than requested, in which case the rest needs further
// mappings. Program the hardware with DeviceAddress, which can differ from HostAddress, and keep
// Mapping for Unmap.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_MAP)(IN EFI_PCI_IO_PROTOCOL *This,
                                                    IN EFI_PCI_IO_PROTOCOL_OPERATION Operation, IN VOID *HostAddress,
                                                    IN OUT UINTN *NumberOfBytes,
                                                    OUT EFI_PHYSICAL_ADDRESS *DeviceAddress, OUT VOID **Mapping);
// After a BusMasterWrite, read the host buffer once this has succeeded; until then the data may
// still sit in a bounce buffer.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_UNMAP)(IN EFI_PCI_IO_PROTOCOL *This, IN VOID *Mapping);
// Memory for common-buffer mappings, counted in 4 KB pages: 10000 bytes need 3. Pass the same
// Pages and HostAddress to FreeBuffer.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_ALLOCATE_BUFFER)(IN EFI_PCI_IO_PROTOCOL *This,
                                                                IN EFI_ALLOCATE_TYPE Type,
                                                                IN EFI_MEMORY_TYPE MemoryType, IN UINTN Pages,
                                                                OUT VOID **HostAddress, IN UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_FREE_BUFFER)(IN EFI_PCI_IO_PROTOCOL *This, IN UINTN Pages,
                                                            IN VOID *HostAddress);
// Pushes posted writes from the device through to system memory; it does not end a mapping.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_FLUSH)(IN EFI_PCI_IO_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_GET_LOCATION)(IN EFI_PCI_IO_PROTOCOL *This, OUT UINTN *SegmentNumber,
                                                             OUT UINTN *BusNumber, OUT UINTN *DeviceNumber,
                                                             OUT UINTN *FunctionNumber);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_ATTRIBUTES)(IN EFI_PCI_IO_PROTOCOL *This,
                                                           IN EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation,
                                                           IN UINT64 Attributes, OUT UINT64 *Result OPTIONAL);
// Resources receives a newly allocated descriptor list that the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_GET_BAR_ATTRIBUTES)(IN EFI_PCI_IO_PROTOCOL *This, IN UINT8 BarIndex,
                                                                   OUT UINT64 *Supports OPTIONAL,
                                                                   OUT VOID **Resources OPTIONAL);
// Attributes comes before BarIndex here, the reverse of what GetBarAttributes might suggest.
// Offset and Length return the range really affected, which can be larger than requested.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_SET_BAR_ATTRIBUTES)(IN EFI_PCI_IO_PROTOCOL *This,
                                                                   IN UINT64 Attributes, IN UINT8 BarIndex,
                                                                   IN OUT UINT64 *Offset, IN OUT UINT64 *Length);

typedef struct {
  EFI_PCI_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_IO_PROTOCOL_IO_MEM Write;
} EFI_PCI_IO_PROTOCOL_ACCESS;

typedef struct {
  EFI_PCI_IO_PROTOCOL_CONFIG Read;
  EFI_PCI_IO_PROTOCOL_CONFIG Write;
} EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS;

// Members are found by position and must keep their order. Mem, Io and Pci are embedded pairs, not
// pointers, so each takes two slots: with 8-byte pointers Mem is at 16, Io at 32 and Pci at 48.
struct EFI_PCI_IO_PROTOCOL {
  EFI_PCI_IO_PROTOCOL_POLL_IO_MEM PollMem;
  EFI_PCI_IO_PROTOCOL_POLL_IO_MEM PollIo;
  EFI_PCI_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_IO_PROTOCOL_ACCESS Io;
  EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS Pci;
  EFI_PCI_IO_PROTOCOL_COPY_MEM CopyMem;
  EFI_PCI_IO_PROTOCOL_MAP Map;
  EFI_PCI_IO_PROTOCOL_UNMAP Unmap;
  EFI_PCI_IO_PROTOCOL_ALLOCATE_BUFFER AllocateBuffer;
  EFI_PCI_IO_PROTOCOL_FREE_BUFFER FreeBuffer;
  EFI_PCI_IO_PROTOCOL_FLUSH Flush;
  EFI_PCI_IO_PROTOCOL_GET_LOCATION GetLocation;
  EFI_PCI_IO_PROTOCOL_ATTRIBUTES Attributes;
  EFI_PCI_IO_PROTOCOL_GET_BAR_ATTRIBUTES GetBarAttributes;
  EFI_PCI_IO_PROTOCOL_SET_BAR_ATTRIBUTES SetBarAttributes;
  // Size in bytes of the option ROM copy that RomImage points to in memory.
  UINT64 RomSize;
  VOID *RomImage;
};
