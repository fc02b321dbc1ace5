// HII Config Routing BlockToConfig and ConfigToBlock (not yet built).
#include "emulator/hii/HiiInternal.h"

namespace emu::hii::internal {

EFI_STATUS EFIAPI BlockToConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, CONST EFI_STRING ConfigRequest,
                                CONST UINT8 *Block, CONST UINTN BlockSize, EFI_STRING *Config, EFI_STRING *Progress) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ConfigToBlock(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, CONST EFI_STRING ConfigResp, UINT8 *Block,
                                UINTN *BlockSize, EFI_STRING *Progress) {
  return EFI_UNSUPPORTED;
}

}  // namespace emu::hii::internal
