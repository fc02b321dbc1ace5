// Shared by the board drivers of this folder.
#pragma once

#include <string>
#include <vector>

#include "emulator/board/BoardDrivers.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Protocol/HiiConfigRouting.h"

namespace emu::board::internal {

// One hardware vendor node with the GUID, then the end node.
std::vector<uint8_t> VendorDevicePath(const EFI_GUID &guid);
EFI_HII_CONFIG_ROUTING_PROTOCOL *ConfigRouting();
void FreePool(void *p);

// The name/value driver's Config Access protocol (BoardNameValueDriver.cpp).
EFI_HII_CONFIG_ACCESS_PROTOCOL *NameValueAccess();
void ResetNameValueStore();
void SetNameValuePath(const std::vector<uint8_t> &path);
// A further device path under which the name/value store answers (a driver that serves it).
void AddNameValuePath(const std::vector<uint8_t> &path);

}  // namespace emu::board::internal
