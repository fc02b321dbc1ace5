// Random Number Generator protocol (UEFI 2.x, "EFI RNG Protocol").
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gEfiRngProtocolGuid = {0x3152bca5, 0xeade, 0x433d, {0x86, 0x2e, 0xc0, 0x1c, 0xdc, 0x29, 0x1f, 0x44}};

typedef EFI_GUID EFI_RNG_ALGORITHM;

// Raw entropy, as the platform's source gives it.
inline EFI_GUID gEfiRngAlgorithmRaw = {0xe43176d7, 0xb6e8, 0x4827, {0xb7, 0x84, 0x7f, 0xfd, 0xc4, 0xb6, 0x85, 0x61}};

struct EFI_RNG_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_RNG_GET_INFO)(IN EFI_RNG_PROTOCOL *This, IN OUT UINTN *RNGAlgorithmListSize,
                                             OUT EFI_RNG_ALGORITHM *RNGAlgorithmList);
// RNGAlgorithm null: the protocol's default algorithm.
typedef EFI_STATUS(EFIAPI *EFI_RNG_GET_RNG)(IN EFI_RNG_PROTOCOL *This, IN EFI_RNG_ALGORITHM *RNGAlgorithm OPTIONAL,
                                            IN UINTN RNGValueLength, OUT UINT8 *RNGValue);

struct EFI_RNG_PROTOCOL {
  EFI_RNG_GET_INFO GetInfo;
  EFI_RNG_GET_RNG GetRNG;
};
