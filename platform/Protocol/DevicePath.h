// Device Path protocol: the generic node header and the node types of UEFI 2.x, chapter
// "Device Path Protocol". Nodes are packed and may sit at any byte address.
#pragma once

#include "platform/UefiTypes.h"

// Describes where a device sits as a chain of variable-length nodes lying back to back in memory.
// A reader looks at the 4-byte header, picks the structure by Type and SubType together, and steps
// to the next node by adding Length. The chain stops at an end node with subtype 0xff; subtype
// 0x01 only closes one instance of a path with several. The structures are overlays on those
// bytes, so their packing and field order are a binary format shared with other firmware and with
// stored boot options.
inline EFI_GUID gEfiDevicePathProtocolGuid = {0x09576e91, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

#pragma pack(push, 1)

struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  // Two bytes rather than a UINT16, so that the field can be read at odd addresses: Length[0] |
  // (Length[1] << 8). A PCI node stores 06 00. A value below 4 cannot be valid and would stall a
  // walk or set it off course.
  UINT8 Length[2];  // little-endian, header included
};
typedef struct EFI_DEVICE_PATH_PROTOCOL EFI_DEVICE_PATH;

// Types.
#define HARDWARE_DEVICE_PATH 0x01
#define ACPI_DEVICE_PATH 0x02
#define MESSAGING_DEVICE_PATH 0x03
#define MEDIA_DEVICE_PATH 0x04
#define BBS_DEVICE_PATH 0x05
#define END_DEVICE_PATH_TYPE 0x7f

// Test the subtype as well as the type: stopping at 0x7f alone would drop the instances that
// follow a 0x01 node.
#define END_ENTIRE_DEVICE_PATH_SUBTYPE 0xff
#define END_INSTANCE_DEVICE_PATH_SUBTYPE 0x01
#define END_DEVICE_PATH_LENGTH ((UINT16)sizeof(EFI_DEVICE_PATH_PROTOCOL))

// Hardware.
#define HW_PCI_DP 0x01
#define HW_PCCARD_DP 0x02
#define HW_MEMMAP_DP 0x03
#define HW_VENDOR_DP 0x04
#define HW_CONTROLLER_DP 0x05
#define HW_BMC_DP 0x06

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Function comes before Device, the reverse of the usual notation: device 0x1f, function 2 is
  // stored as 02 1f.
  UINT8 Function;
  UINT8 Device;
} PCI_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 FunctionNumber;
} PCCARD_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 MemoryType;
  EFI_PHYSICAL_ADDRESS StartingAddress;
  EFI_PHYSICAL_ADDRESS EndingAddress;
} MEMMAP_DEVICE_PATH;

// Hardware, messaging and media vendor nodes share this shape; vendor data follows.
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
} VENDOR_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 ControllerNumber;
} CONTROLLER_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 InterfaceType;
  // Sits at offset 5 because of the packing. With natural alignment it would move to offset 8 and
  // no longer match the stored node.
  UINT64 BaseAddress;
} BMC_DEVICE_PATH;

// ACPI.
#define ACPI_DP 0x01
#define ACPI_EXTENDED_DP 0x02
#define ACPI_ADR_DP 0x03

#define PNP_EISA_ID_CONST 0x41d0
// The compressed three-letter vendor code fills the low 16 bits and the product number the high
// 16. EISA_PNP_ID(0x0A03) gives 0x0A0341D0, and EISA_ID_TO_NUM turns that back into 0x0A03. A name
// wider than 16 bits would spill into the number.
#define EISA_ID(name, num) ((UINT32)((name) | ((UINT32)(num) << 16)))
#define EISA_PNP_ID(pnp) EISA_ID(PNP_EISA_ID_CONST, (pnp))
#define EISA_ID_TO_NUM(id) ((UINT32)(id) >> 16)

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
} ACPI_HID_DEVICE_PATH;

// HIDSTR, UIDSTR and CIDSTR (each a NUL-terminated ASCII string) follow.
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
  UINT32 CID;
} ACPI_EXTENDED_HID_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The count of values follows from the header: (Length - 4) / 4, so a node of length 12 holds
  // two.
  UINT32 ADR;  // further _ADR values may follow
} ACPI_ADR_DEVICE_PATH;

// Messaging.
#define MSG_ATAPI_DP 0x01
#define MSG_SCSI_DP 0x02
#define MSG_FIBRECHANNEL_DP 0x03
#define MSG_1394_DP 0x04
#define MSG_USB_DP 0x05
#define MSG_I2O_DP 0x06
#define MSG_INFINIBAND_DP 0x09
#define MSG_VENDOR_DP 0x0a
#define MSG_MAC_ADDR_DP 0x0b
#define MSG_IPv4_DP 0x0c
#define MSG_IPv6_DP 0x0d
#define MSG_UART_DP 0x0e
#define MSG_USB_CLASS_DP 0x0f
#define MSG_USB_WWID_DP 0x10
#define MSG_DEVICE_LOGICAL_UNIT_DP 0x11
#define MSG_SATA_DP 0x12
#define MSG_ISCSI_DP 0x13
#define MSG_VLAN_DP 0x14
#define MSG_FIBRECHANNELEX_DP 0x15
#define MSG_SASEX_DP 0x16
#define MSG_NVME_NAMESPACE_DP 0x17
#define MSG_URI_DP 0x18
#define MSG_UFS_DP 0x19
#define MSG_SD_DP 0x1a
#define MSG_BLUETOOTH_DP 0x1b
#define MSG_WIFI_DP 0x1c
#define MSG_EMMC_DP 0x1d
#define MSG_BLUETOOTH_LE_DP 0x1e
#define MSG_DNS_DP 0x1f
#define MSG_NVDIMM_NAMESPACE_DP 0x20

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 PrimarySecondary;
  UINT8 SlaveMaster;
  UINT16 Lun;
} ATAPI_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 Pun;
  UINT16 Lun;
} SCSI_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 ParentPortNumber;
  UINT8 InterfaceNumber;
} USB_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // In this node 0xFFFF for the vendor or product, and 0xFF for the class fields below, match any
  // device.
  UINT16 VendorId;
  UINT16 ProductId;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
} USB_CLASS_DEVICE_PATH;

// The serial number (CHAR16, not terminated) follows.
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The fixed part is 10 bytes, so the serial number has (Length - 10) / 2 characters: 8 for a
  // length of 26. A copy used as a string needs its own terminator.
  UINT16 InterfaceNumber;
  UINT16 VendorId;
  UINT16 ProductId;
} USB_WWID_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Lun;
} DEVICE_LOGICAL_UNIT_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 HBAPortNumber;
  UINT16 PortMultiplierPortNumber;  // 0xFFFF: device directly connected
  UINT16 Lun;
} SATA_DEVICE_PATH;

// Flag bit for PortMultiplierPortNumber. The value 0xFFFF has this bit set too, so a bit test
// recognises both forms while a comparison with 0x8000 misses one.
#define SATA_HBA_DIRECT_CONNECT_FLAG 0x8000

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 NamespaceId;
  UINT64 NamespaceUuid;
} NVME_NAMESPACE_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // A fixed 32-byte field whatever the address length, which makes the node 37 bytes; IfType tells
  // how many bytes count, 6 for Ethernet.
  EFI_MAC_ADDRESS MacAddress;
  UINT8 IfType;
} MAC_ADDR_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv4_ADDRESS LocalIpAddress;
  EFI_IPv4_ADDRESS RemoteIpAddress;
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  BOOLEAN StaticIpAddress;
  // The fields before this one take 19 bytes. A reader has to check that Length reaches 27 before
  // it uses the gateway and mask.
  EFI_IPv4_ADDRESS GatewayIpAddress;
  EFI_IPv4_ADDRESS SubnetMask;
} IPv4_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv6_ADDRESS LocalIpAddress;
  EFI_IPv6_ADDRESS RemoteIpAddress;
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  UINT8 IpAddressOrigin;
  UINT8 PrefixLength;
  EFI_IPv6_ADDRESS GatewayIpAddress;
} IPv6_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  // Zero stands for the default rate; zero in the three fields below likewise means the default
  // setting.
  UINT64 BaudRate;
  UINT8 DataBits;
  UINT8 Parity;
  UINT8 StopBits;
} UART_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 VlanId;
} VLAN_DEVICE_PATH;

// The URI (ASCII, not terminated; length from the header) follows.
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
} URI_DEVICE_PATH;

// Media.
#define MEDIA_HARDDRIVE_DP 0x01
#define MEDIA_CDROM_DP 0x02
#define MEDIA_VENDOR_DP 0x03
#define MEDIA_FILEPATH_DP 0x04
#define MEDIA_PROTOCOL_DP 0x05
#define MEDIA_PIWG_FW_FILE_DP 0x06
#define MEDIA_PIWG_FW_VOL_DP 0x07
#define MEDIA_RELATIVE_OFFSET_RANGE_DP 0x08
#define MEDIA_RAM_DISK_DP 0x09

#define MBR_TYPE_PCAT 0x01
#define MBR_TYPE_EFI_PARTITION_TABLE_HEADER 0x02
#define NO_DISK_SIGNATURE 0x00
#define SIGNATURE_TYPE_MBR 0x01
#define SIGNATURE_TYPE_GUID 0x02

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 PartitionNumber;
  // Start and size are in logical blocks, not bytes: with 512-byte blocks a start of 2048 is 1 MiB
  // into the disk.
  UINT64 PartitionStart;
  UINT64 PartitionSize;
  // SignatureType decides how this is read: for SIGNATURE_TYPE_MBR only the first 4 bytes carry
  // the disk signature, for SIGNATURE_TYPE_GUID all 16 are the partition's GUID.
  UINT8 Signature[16];
  UINT8 MBRType;
  UINT8 SignatureType;
} HARDDRIVE_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 BootEntry;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
} CDROM_DEVICE_PATH;

// The path name (NUL-terminated UCS-2) follows the header.
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
} FILEPATH_DEVICE_PATH;
// Covers the header alone. A node for a name of 9 characters needs 4 + (9 + 1) * 2 = 24 bytes, the
// terminator included.
#define SIZE_OF_FILEPATH_DEVICE_PATH sizeof(FILEPATH_DEVICE_PATH)

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Protocol;
} MEDIA_PROTOCOL_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Names a file inside a firmware volume; the volume itself comes from the node before it, such
  // as one carrying FvName.
  EFI_GUID FvFileName;
} MEDIA_FW_VOL_FILEPATH_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvName;
} MEDIA_FW_VOL_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  UINT64 StartingOffset;
  UINT64 EndingOffset;
} MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // A 64-bit address in two halves, low half first: ((UINT64)StartingAddr[1] << 32) |
  // StartingAddr[0]. EndingAddr is split the same way.
  UINT32 StartingAddr[2];
  UINT32 EndingAddr[2];
  EFI_GUID TypeGuid;
  UINT16 Instance;
} MEDIA_RAM_DISK_DEVICE_PATH;

// BBS (legacy boot). The description (NUL-terminated ASCII) follows.
#define BBS_BBS_DP 0x01

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 DeviceType;
  UINT16 StatusFlag;
} BBS_BBS_DEVICE_PATH;

#define BBS_TYPE_FLOPPY 0x01
#define BBS_TYPE_HARDDRIVE 0x02
#define BBS_TYPE_CDROM 0x03
#define BBS_TYPE_PCMCIA 0x04
#define BBS_TYPE_USB 0x05
#define BBS_TYPE_EMBEDDED_NETWORK 0x06
#define BBS_TYPE_BEV 0x80
#define BBS_TYPE_UNKNOWN 0xff

#pragma pack(pop)

static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);
static_assert(sizeof(PCI_DEVICE_PATH) == 6);
static_assert(sizeof(MEMMAP_DEVICE_PATH) == 24);
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20);
static_assert(sizeof(CONTROLLER_DEVICE_PATH) == 8);
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12);
static_assert(sizeof(ACPI_EXTENDED_HID_DEVICE_PATH) == 16);
static_assert(sizeof(USB_DEVICE_PATH) == 6);
static_assert(sizeof(USB_CLASS_DEVICE_PATH) == 11);
static_assert(sizeof(SATA_DEVICE_PATH) == 10);
static_assert(sizeof(NVME_NAMESPACE_DEVICE_PATH) == 16);
static_assert(sizeof(MAC_ADDR_DEVICE_PATH) == 37);
static_assert(sizeof(IPv4_DEVICE_PATH) == 27);
static_assert(sizeof(IPv6_DEVICE_PATH) == 60);
static_assert(sizeof(UART_DEVICE_PATH) == 19);
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42);
static_assert(sizeof(CDROM_DEVICE_PATH) == 24);
static_assert(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20);
static_assert(sizeof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH) == 24);
static_assert(sizeof(MEDIA_RAM_DISK_DEVICE_PATH) == 38);
static_assert(sizeof(BBS_BBS_DEVICE_PATH) == 8);
