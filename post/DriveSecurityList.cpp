// The list of secured drives and their names.
#include <string.h>

#include "SetupStringTokens.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/DiskInfo.h"
#include "post/DrivePasswords.h"
#include "textui/PopupStrings.h"
#include "textui/TextDraw.h"

// Turns the handles that carry DRIVE_SECURITY_PROTOCOL into an array of records, each with a
// drive's interface, its lock state and its two name strings. BuildSecuredDriveList compares the
// handles found now with those of the last run and rebuilds only when something changed, copying
// known records and making new ones with MakeSecuredDrive. GetSecuredDrive is the lookup by index
// and triggers the first build. The array, its count and the handle buffer are shared globals that
// belong together and are replaced together; the count is zero whenever the array is null.
SECURED_DRIVE *gSecuredDrives;
UINT16 gSecuredDriveCount;
EFI_HANDLE *gSecuredDriveHandles;
UINTN gSecuredDriveHandleCount;

// Longest device path looked at for the drive's PCI node.
#define DRIVE_DEVICE_PATH_MAX_SIZE 0x1000

// The loop stops after 32 characters, so the last of the 33 bytes stays zero. Example: "aB1" gives
// 0x41 0x42 0x31 and then 30 zero bytes. A null text leaves the buffer all zero, like an empty
// one.
VOID BuildDrivePasswordBuffer(CONST CHAR16 *Text, UINT8 Buffer[DRIVE_PASSWORD_BUFFER_SIZE]) {
  memset(Buffer, 0, DRIVE_PASSWORD_BUFFER_SIZE);
  if (Text == nullptr) return;
  for (UINTN i = 0; i < DRIVE_PASSWORD_MAX_CHARS && Text[i] != 0; ++i) {
    CHAR16 c = Text[i];
    if (c >= 'a' && c <= 'z') c = (CHAR16)(c - ('a' - 'A'));
    Buffer[i] = (UINT8)(c & 0xFF);
  }
}

// On success the caller owns the new string and frees it, as MakeSecuredDrive does; on failure
// *Name is null.
UINT8 GetDriveModelName(EFI_HANDLE Drive, CHAR16 **Name) {
  if (Name == nullptr) return 0;
  *Name = nullptr;
  EFI_DISK_INFO_PROTOCOL *info = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Drive, &gEfiDiskInfoProtocolGuid, (VOID **)&info)) || info == nullptr ||
      info->Identify == nullptr)
    return 0;
  UINT8 identify[ATA_IDENTIFY_DATA_SIZE];
  UINT32 size = sizeof identify;
  // The driver reports in size how much it filled in; a block that ends before the model field is
  // refused, so no uninitialised bytes get into the name.
  if (EFI_ERROR(info->Identify(info, identify, &size)) || size < ATA_IDENTIFY_MODEL_OFFSET + ATA_IDENTIFY_MODEL_LENGTH)
    return 0;
  CHAR16 model[ATA_IDENTIFY_MODEL_LENGTH + 1];
  // Two characters per word, the first in the high byte.
  for (UINTN i = 0; i < ATA_IDENTIFY_MODEL_LENGTH; i += 2) {
    // Bytes 'B','A' in the block become "AB".
    model[i] = identify[ATA_IDENTIFY_MODEL_OFFSET + i + 1];
    model[i + 1] = identify[ATA_IDENTIFY_MODEL_OFFSET + i];
  }
  // Padding is cut before the unprintable characters are replaced: "ABC" followed by 37 blanks
  // ends with length 3, while a zero inside the name becomes a blank.
  UINTN length = ATA_IDENTIFY_MODEL_LENGTH;
  while (length > 0 && (model[length - 1] == u' ' || model[length - 1] == 0)) --length;
  for (UINTN i = 0; i < length; ++i)
    if (model[i] < 0x20 || model[i] > 0x7E) model[i] = u' ';
  model[length] = 0;
  if (length == 0) return 0;
  *Name = DuplicateString(model);
  return *Name != nullptr ? 1 : 0;
}

// Appends Text to Out (Capacity characters with the terminator), cutting what does not fit.
static VOID AppendText(CHAR16 *Out, UINTN Capacity, CONST CHAR16 *Text) {
  // Out must already hold a terminated string. The test used + 1 < Capacity reserves the last
  // place for the terminator, so 61 places take at most 60 characters.
  UINTN used = TextLength(Out);
  for (UINTN i = 0; Text != nullptr && Text[i] != 0 && used + 1 < Capacity; ++i) Out[used++] = Text[i];
  Out[used] = 0;
}

static VOID AppendDecimal(CHAR16 *Out, UINTN Capacity, UINT64 Number) {
  // The largest UINT64 has 20 digits; the 21st place is for the terminator, which WriteDecimal's
  // result positions.
  CHAR16 text[21];
  text[WriteDecimal(Number, text)] = 0;
  AppendText(Out, Capacity, text);
}

// "%s" of the model for a RAID volume, "P%d:%s" with a known IDE channel, else
// "<HDD>%d:%s" with the drive's place in the list.
static VOID FormatDriveDisplayName(CHAR16 *Out, UINT32 Kind, BOOLEAN HaveChannel, UINT32 Channel, UINT16 Position,
                                   CONST CHAR16 *Model) {
  const UINTN capacity = DRIVE_DISPLAY_NAME_MAX_CHARS + 1;
  // The appends below look for the end of Out, so it has to start as an empty string.
  Out[0] = 0;
  if (Kind == DRIVE_BUS_KIND_RAID) {
    AppendText(Out, capacity, Model);
    return;
  }
  // Channel 2 and model "ABC" give "P2:ABC"; without a channel, position 0 and the fallback prefix
  // give "HDD0:ABC". A null model leaves nothing after the colon.
  if (HaveChannel) {
    AppendText(Out, capacity, u"P");
    AppendDecimal(Out, capacity, Channel);
  } else {
    CHAR16 *prefix = GetHiiString(ENGINE_STRINGS_HANDLE, STR_DRIVE_NAME_PREFIX, nullptr);
    AppendText(Out, capacity, prefix != nullptr ? prefix : u"HDD");
    FreePool(prefix);
    AppendDecimal(Out, capacity, Position);
  }
  AppendText(Out, capacity, u":");
  AppendText(Out, capacity, Model);
}

// A new record for a drive handle, or FALSE when the drive cannot be used: no interface, no PCI
// node in its path, or no status.
static BOOLEAN MakeSecuredDrive(EFI_HANDLE Handle, UINT16 Position, SECURED_DRIVE *Record) {
  DRIVE_SECURITY_PROTOCOL *security = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gDriveSecurityProtocolGuid, (VOID **)&security)) || security == nullptr ||
      security->QueryStatus == nullptr)
    return FALSE;
  // The driver gets the addresses of the two globals, not their values, so it sees a rebuilt list
  // without being told again.
  security->SecuredDriveCount = &gSecuredDriveCount;
  security->SecuredDriveList = (VOID **)&gSecuredDrives;

  // A failing WhichIde does not reject the drive; its name then uses the list position instead of
  // the channel.
  BOOLEAN haveChannel = FALSE;
  UINT32 channel = 0;
  if (security->Kind == DRIVE_BUS_KIND_IDE) {
    EFI_DISK_INFO_PROTOCOL *info = nullptr;
    UINT32 device = 0;
    if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDiskInfoProtocolGuid, (VOID **)&info)) && info != nullptr &&
        info->WhichIde != nullptr && !EFI_ERROR(info->WhichIde(info, &channel, &device)))
      haveChannel = TRUE;
  }
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&path)) || path == nullptr ||
      FindDevicePathNode(path, DRIVE_DEVICE_PATH_MAX_SIZE, HARDWARE_DEVICE_PATH, HW_PCI_DP) == nullptr)
    return FALSE;
  UINT16 status = 0;
  if (EFI_ERROR(security->QueryStatus(security, &status))) return FALSE;

  // Record is written only after the last refusal, so a rejected drive leaves its slot untouched
  // for the next handle.
  memset(Record, 0, sizeof *Record);
  Record->Interface = security;
  Record->Controller = Handle;
  Record->NamesPackage = gEngineHiiHandle;
  Record->Locked = (status & DRIVE_SECURITY_LOCKED) != 0;
  CHAR16 *model = nullptr;
  GetDriveModelName(Handle, &model);
  Record->ModelToken = AddStringAllLanguages(nullptr, model != nullptr ? model : u"");
  CHAR16 display[DRIVE_DISPLAY_NAME_MAX_CHARS + 1];
  FormatDriveDisplayName(display, security->Kind, haveChannel, channel, Position, model);
  Record->DisplayToken = AddStringAllLanguages(nullptr, display);
  FreePool(model);
  return TRUE;
}

// Valid only while the old array and count are still in place; BuildSecuredDriveList therefore
// calls it before it swaps them.
static SECURED_DRIVE *FindRecordOf(EFI_HANDLE Handle) {
  for (UINT16 i = 0; i < gSecuredDriveCount; ++i)
    if (gSecuredDrives[i].Controller == Handle) return &gSecuredDrives[i];
  return nullptr;
}

static BOOLEAN HandleListed(EFI_HANDLE Handle, const EFI_HANDLE *Handles, UINTN Count) {
  for (UINTN i = 0; i < Count; ++i)
    if (Handles[i] == Handle) return TRUE;
  return FALSE;
}

UINT16 BuildSecuredDriveList() {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  // A failed search counts as no drives at all, so an existing list is emptied below.
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gDriveSecurityProtocolGuid, nullptr, &count, &handles))) {
    count = 0;
    handles = nullptr;
  }
  if (gSecuredDrives != nullptr) {
    BOOLEAN forgot = FALSE;
    for (UINTN i = 0; i < gSecuredDriveHandleCount; ++i) {
      if (gSecuredDriveHandles[i] == nullptr || HandleListed(gSecuredDriveHandles[i], handles, count)) continue;
      // A drive that is gone must not leave its password behind. The null entry marks the handle
      // as dealt with, and forgot forces a rebuild even if a new drive keeps the count equal.
      ForgetDrivePassword(gSecuredDriveHandles[i]);
      gSecuredDriveHandles[i] = nullptr;
      forgot = TRUE;
    }
    // With no drive gone and as many handles as records, the list stays and record pointers remain
    // valid. If one of three handles was refused earlier, 3 differs from 2 and that handle is
    // tried again.
    if (!forgot && count == gSecuredDriveCount) {
      FreePool(handles);
      return gSecuredDriveCount;
    }
  }

  SECURED_DRIVE *list = count == 0 ? nullptr : (SECURED_DRIVE *)AllocateZeroPool(count * sizeof(SECURED_DRIVE));
  UINT16 made = 0;
  // made moves on only for usable drives, which keeps the records without gaps: if the second of
  // three handles is refused, the third gets index 1. The 0xFFFF limit keeps the 16-bit count from
  // wrapping.
  for (UINTN i = 0; list != nullptr && i < count && made < 0xFFFF; ++i) {
    // A drive already listed keeps its record (names, what POST asked and unlocked).
    const SECURED_DRIVE *known = FindRecordOf(handles[i]);
    if (known != nullptr)
      list[made++] = *known;
    else if (MakeSecuredDrive(handles[i], made, &list[made]))
      ++made;
  }
  // The old arrays are released only now because the loop above still copied records from them.
  // Pointers from GetSecuredDrive do not survive this.
  FreePool(gSecuredDriveHandles);
  gSecuredDriveHandles = handles;
  gSecuredDriveHandleCount = count;
  FreePool(gSecuredDrives);
  // An empty list is stored as null, which makes GetSecuredDrive search again on its next call.
  if (made == 0) {
    FreePool(list);
    list = nullptr;
  }
  gSecuredDrives = list;
  gSecuredDriveCount = made;
  return made;
}

// The pointer goes into the shared array, so use it only until the next rebuild.
SECURED_DRIVE *GetSecuredDrive(UINT32 Index) {
  if (gSecuredDrives == nullptr) BuildSecuredDriveList();
  if (gSecuredDrives == nullptr || Index >= gSecuredDriveCount) return nullptr;
  return &gSecuredDrives[Index];
}
