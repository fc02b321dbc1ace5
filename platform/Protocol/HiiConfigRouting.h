// HII Configuration Routing protocol (UEFI 2.x, "HII Configuration Processing and Browser
// Protocol"). Strings are the <ConfigRequest>/<ConfigResp> syntax of that chapter; results
// are pool memory that the caller frees.
#pragma once

#include "platform/UefiTables.h"
#include "platform/Protocol/DevicePath.h"

// Declares the dispatcher between configuration strings and the drivers that own the settings,
// together with helpers for settings kept as a flat byte block. Extract and route calls are
// directed to drivers by the routing header in the string. A driver can implement its own side
// with BlockToConfig when reporting settings and ConfigToBlock when accepting them.
inline EFI_GUID gEfiHiiConfigRoutingProtocolGuid = {0x587e72d7, 0xcc50, 0x4f79, {0x82, 0x09, 0xca, 0x29, 0x1f, 0xc1, 0xa1, 0x0f}};

struct EFI_HII_CONFIG_ROUTING_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_HII_EXTRACT_CONFIG)(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                   IN CONST EFI_STRING Request, OUT EFI_STRING *Progress,
                                                   OUT EFI_STRING *Results);
typedef EFI_STATUS(EFIAPI *EFI_HII_EXPORT_CONFIG)(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                  OUT EFI_STRING *Results);
// On failure, Progress points into Configuration near the element that could not be handled, so it
// shares that string's lifetime and is not freed separately.
typedef EFI_STATUS(EFIAPI *EFI_HII_ROUTE_CONFIG)(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                 IN CONST EFI_STRING Configuration, OUT EFI_STRING *Progress);
// Offsets and widths in the request select bytes of Block. For OFFSET=4&WIDTH=2 with bytes 34 12
// at offset 4, the result carries VALUE=1234, since the value is written as a number and not in
// memory order.
typedef EFI_STATUS(EFIAPI *EFI_HII_BLOCK_TO_CONFIG)(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    IN CONST EFI_STRING ConfigRequest, IN CONST UINT8 *Block,
                                                    IN CONST UINTN BlockSize, OUT EFI_STRING *Config,
                                                    OUT EFI_STRING *Progress);
// BlockSize changes meaning: it enters as the length of Block and returns on success as the index
// of the last byte modified. Writing bytes 4 and 5 last yields 5, not 6.
typedef EFI_STATUS(EFIAPI *EFI_HII_CONFIG_TO_BLOCK)(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    IN CONST EFI_STRING ConfigResp, IN OUT UINT8 *Block,
                                                    IN OUT UINTN *BlockSize, OUT EFI_STRING *Progress);
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_ALT_CFG)(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                IN CONST EFI_STRING ConfigResp, IN CONST EFI_GUID *Guid,
                                                IN CONST EFI_STRING Name,
                                                IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                IN CONST UINT16 *AltCfgId, OUT EFI_STRING *AltCfgResp);

struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  EFI_HII_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_EXPORT_CONFIG ExportConfig;
  EFI_HII_ROUTE_CONFIG RouteConfig;
  EFI_HII_BLOCK_TO_CONFIG BlockToConfig;
  EFI_HII_CONFIG_TO_BLOCK ConfigToBlock;
  EFI_HII_GET_ALT_CFG GetAltConfig;
};
