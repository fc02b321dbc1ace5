// Which driver manages a handle, found through the open-protocol information of the handle
// database, and a controller's name from the driver that opened it.
#include "engine/DriverHealth.h"
#include "engine/Globals.h"
#include "platform/Protocol/ComponentName.h"
#include "platform/Protocol/ComponentName2.h"
#include "platform/Protocol/DiskIo.h"

// Agents of agents are followed this deep; the handle database may hold a cycle.
#define OPEN_AGENT_SEARCH_DEPTH 8

// Tested as a mask in OpenedByDriverWithin, where either bit is enough, so a by-driver open that
// is also exclusive counts there. GetControllerDriverName compares whole attribute values instead
// and passes over such an entry.
#define OPENED_BY_DRIVER_OR_CHILD (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER)

// Calls Visit for every open-protocol entry of every protocol on Handle (Disk I/O left out when
// asked) until it answers TRUE.
template <typename VISIT>
static BOOLEAN ForEachOpenEntry(EFI_HANDLE Handle, BOOLEAN SkipDiskIo, VISIT Visit) {
  EFI_GUID **protocols = nullptr;
  UINTN protocolCount = 0;
  if (Handle == nullptr || EFI_ERROR(gBS->ProtocolsPerHandle(Handle, &protocols, &protocolCount))) return FALSE;
  BOOLEAN found = FALSE;
  for (UINTN p = 0; p < protocolCount && !found; ++p) {
    if (SkipDiskIo && EngineGuidEqual(protocols[p], &gEfiDiskIoProtocolGuid)) continue;
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
    UINTN entryCount = 0;
    // A protocol whose open information cannot be read is skipped, so the search goes on with the
    // handle's remaining protocols.
    if (EFI_ERROR(gBS->OpenProtocolInformation(Handle, protocols[p], &entries, &entryCount))) continue;
    for (UINTN e = 0; e < entryCount && !found; ++e) found = Visit(entries[e]);
    // Freed before the next protocol is read, so Visit must copy what it needs from an entry and
    // keep no reference to it.
    FreePool(entries);
  }
  FreePool(protocols);
  return found;
}

static BOOLEAN OpenedByDriverWithin(EFI_HANDLE Controller, EFI_HANDLE Handle, UINTN Depth) {
  // Depths 0 to 8 are searched, nine levels of handles; a cycle such as A opened by B opened by A
  // ends here with FALSE.
  if (Depth > OPEN_AGENT_SEARCH_DEPTH) return FALSE;
  return ForEachOpenEntry(Controller, FALSE, [&](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &entry) -> BOOLEAN {
    if ((entry.Attributes & OPENED_BY_DRIVER_OR_CHILD) == 0) return FALSE;
    if (entry.AgentHandle == Handle || entry.ControllerHandle == Handle) return TRUE;
    // The agent becomes the next handle to examine. One that opened a protocol on itself is not
    // followed, since that would only repeat this search a level deeper.
    return entry.AgentHandle != Controller && OpenedByDriverWithin(entry.AgentHandle, Handle, Depth + 1);
  });
}

BOOLEAN IsControllerOpenedByDriver(EFI_HANDLE Controller, EFI_HANDLE Handle) {
  return OpenedByDriverWithin(Controller, Handle, 0);
}

// The first Driver Health handle that matches wins, in the order LocateHandleBuffer returned them.
// Without a match *DriverHandle keeps its old value, so callers must test the result first.
BOOLEAN FindDriverHealthForHandle(EFI_HANDLE Handle, EFI_HANDLE *DriverHandle) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiDriverHealthProtocolGuid, nullptr, &count, &handles)))
    return FALSE;
  BOOLEAN found = FALSE;
  for (UINTN i = 0; i < count && !found; ++i) {
    // The managed handle is the one whose open entries are walked, and the driver's handle is what
    // is looked for among them; the two arguments are not interchangeable.
    if (!IsControllerOpenedByDriver(Handle, handles[i])) continue;
    found = TRUE;
    if (DriverHandle != nullptr) *DriverHandle = handles[i];
  }
  FreePool(handles);
  return found;
}

// The controller's name from Agent: Component Name 2 in "en-US", then "en", then Component
// Name in "eng".
static BOOLEAN AskAgentForName(EFI_HANDLE Agent, EFI_HANDLE Controller, EFI_HANDLE Child, CHAR16 **Name) {
  EFI_COMPONENT_NAME2_PROTOCOL *name2 = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Agent, &gEfiComponentName2ProtocolGuid, (VOID **)&name2)) && name2 != nullptr) {
    CONST CHAR8 *languages[] = {"en-US", "en"};
    for (CONST CHAR8 *language : languages) {
      *Name = nullptr;
      // A success that leaves the name null counts as a miss, and the next language is tried.
      if (!EFI_ERROR(name2->GetControllerName(name2, Controller, Child, (CHAR8 *)language, Name)) && *Name != nullptr)
        return TRUE;
    }
  }
  EFI_COMPONENT_NAME_PROTOCOL *name1 = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Agent, &gEfiComponentNameProtocolGuid, (VOID **)&name1)) && name1 != nullptr) {
    *Name = nullptr;
    if (!EFI_ERROR(name1->GetControllerName(name1, Controller, Child, (CHAR8 *)"eng", Name)) && *Name != nullptr)
      return TRUE;
  }
  *Name = nullptr;
  return FALSE;
}

// An agent that gives no name does not end the search: the visitor answers FALSE and later entries
// are asked. Agents that show up only on Disk I/O are not asked at all.
BOOLEAN GetControllerDriverName(EFI_HANDLE Controller, EFI_HANDLE Child, CHAR16 **Name, BOOLEAN *ChildMatched) {
  if (Name == nullptr) return FALSE;
  *Name = nullptr;
  return ForEachOpenEntry(Controller, TRUE, [&](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &entry) -> BOOLEAN {
    if (Child == nullptr) {
      if (entry.Attributes != EFI_OPEN_PROTOCOL_BY_DRIVER) return FALSE;
    } else {
      if (entry.Attributes != EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER || entry.ControllerHandle != Child) return FALSE;
      // Set before the agent is asked, so it can be TRUE although no name was found. It is not
      // cleared here; the caller must initialise it.
      if (ChildMatched != nullptr) *ChildMatched = TRUE;
    }
    return AskAgentForName(entry.AgentHandle, Controller, Child, Name);
  });
}
