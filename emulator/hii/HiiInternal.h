// State shared by the HII protocol implementations of this folder.
#pragma once

#include <memory>
#include <vector>

#include "emulator/hii/Hii.h"
#include "emulator/hii/HiiStore.h"
#include "platform/Protocol/HiiConfigRouting.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/HiiFont.h"
#include "platform/Protocol/HiiImage.h"
#include "platform/Protocol/HiiString.h"

namespace emu::hii::internal {

struct Notification {
  UINT8 packageType;
  EFI_GUID guid;  // GUID packages only
  EFI_HII_DATABASE_NOTIFY function;
  EFI_HII_DATABASE_NOTIFY_TYPE notifyType;
};

struct State {
  // In registration order; an HII handle is the address of its list.
  std::vector<std::unique_ptr<store::PackageList>> lists;
  // The list FindList found last: string calls come in runs on one list. Cleared whenever a
  // list leaves `lists`.
  store::PackageList *lastFound = nullptr;
  std::vector<std::unique_ptr<Notification>> notifications;
  bool getStringRefusesNullBuffer = false;
  EFI_HANDLE protocolHandle = nullptr;
  Options options;
};

State &S();
// The list of an HII handle; null for anything else (never dereferences the handle).
store::PackageList *FindList(EFI_HII_HANDLE handle);

extern EFI_HII_DATABASE_PROTOCOL gDatabase;
extern EFI_HII_STRING_PROTOCOL gString;
extern EFI_HII_FONT_PROTOCOL gFont;
extern EFI_HII_FONT_PROTOCOL gHiiFontProtocol;  // HiiFont.cpp: the installed HII Font
extern EFI_HII_IMAGE_PROTOCOL gImage;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL gConfigRouting;

}  // namespace emu::hii::internal
