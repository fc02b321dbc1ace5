#include "engine/FormSetNotifications.h"

#include "engine/FormSetChanges.h"
#include "engine/FormSetExport.h"
#include "engine/Globals.h"

PACKAGE_NOTIFICATION_QUEUE *gPackageNotifications;
BOOLEAN gPackageNotificationPending;

// The notify function may run inside a driver's callback or an event's notify function while the
// loop walks the queue: every change of the links happens with those held off.
static EFI_TPL LockQueue() { return gBS->RaiseTPL(TPL_NOTIFY); }
static VOID UnlockQueue(EFI_TPL Tpl) { gBS->RestoreTPL(Tpl); }

EFI_STATUS EFIAPI FormPackageNotify(UINT8 PackageType, CONST EFI_GUID *PackageGuid,
                                    CONST EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                    EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  if (gPackageNotifications == nullptr) {
    gPackageNotifications = (PACKAGE_NOTIFICATION_QUEUE *)AllocateZeroPool(sizeof(PACKAGE_NOTIFICATION_QUEUE));
    if (gPackageNotifications == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  PACKAGE_NOTIFICATION *node = (PACKAGE_NOTIFICATION *)AllocateZeroPool(sizeof(PACKAGE_NOTIFICATION));
  if (node == nullptr) return EFI_OUT_OF_RESOURCES;
  node->HiiHandle = (UINT64)(UINTN)Handle;
  node->NotifyType = NotifyType;
  if (NotifyType == PACKAGE_NOTIFY_NEW || NotifyType == PACKAGE_NOTIFY_ADDED) {
    // The forms as they are now; when this fails the main loop exports again.
    UINTN exportSize = 0, packageSize = 0;
    node->Package = ExportFormPackages(Handle, &exportSize, &packageSize);
    node->PackageSize = node->Package != nullptr ? packageSize : 0;
    node->ExportSize = exportSize;
  }
  EFI_TPL tpl = LockQueue();
  node->Next = gPackageNotifications->Newest;
  if (node->Next != nullptr)
    node->Next->Previous = node;
  else
    gPackageNotifications->Oldest = node;
  gPackageNotifications->Newest = node;
  ++gPackageNotifications->Count;
  gPackageNotificationPending = TRUE;
  UnlockQueue(tpl);
  return EFI_SUCCESS;
}

// Takes the node out of the queue without freeing it.
static VOID UnlinkNotification(PACKAGE_NOTIFICATION *Node) {
  EFI_TPL tpl = LockQueue();
  PACKAGE_NOTIFICATION_QUEUE *queue = gPackageNotifications;
  if (Node->Previous != nullptr)
    Node->Previous->Next = Node->Next;
  else
    queue->Newest = Node->Next;
  if (Node->Next != nullptr)
    Node->Next->Previous = Node->Previous;
  else
    queue->Oldest = Node->Previous;
  Node->Next = Node->Previous = nullptr;
  if (queue->Count != 0) --queue->Count;
  UnlockQueue(tpl);
}

static VOID FreeNotification(PACKAGE_NOTIFICATION *Node) {
  FreePool(Node->Package);
  FreePool(Node);
}

VOID RemovePackageNotification(PACKAGE_NOTIFICATION *Node) {
  if (Node == nullptr || gPackageNotifications == nullptr) return;
  UnlinkNotification(Node);
  FreeNotification(Node);
}

EFI_STATUS DropPackageNotifications(UINTN Mode, UINT64 HiiHandle, PACKAGE_NOTIFICATION *Node) {
  if (gPackageNotifications == nullptr) return EFI_INVALID_PARAMETER;
  if (Mode == DROP_HANDLE_AND_TYPE && Node == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = EFI_NOT_FOUND;
  for (PACKAGE_NOTIFICATION *at = gPackageNotifications->Oldest; at != nullptr;) {
    PACKAGE_NOTIFICATION *newer = at->Previous;
    BOOLEAN drop = FALSE;
    if (Mode == DROP_THE_NODE) drop = at == Node;
    else if (Mode == DROP_HANDLE) drop = at != Node && at->HiiHandle == HiiHandle;
    else if (Mode == DROP_HANDLE_AND_TYPE)
      drop = at != Node && at->HiiHandle == Node->HiiHandle && at->NotifyType == Node->NotifyType;
    if (drop) {
      RemovePackageNotification(at);
      status = EFI_SUCCESS;
    }
    at = newer;
  }
  return status;
}

// The nearest node older than Node of its handle and the given type; null when none.
static PACKAGE_NOTIFICATION *FindOlder(PACKAGE_NOTIFICATION *Node, UINT64 Type) {
  for (PACKAGE_NOTIFICATION *at = Node->Next; at != nullptr; at = at->Next)
    if (at->HiiHandle == Node->HiiHandle && at->NotifyType == Type) return at;
  return nullptr;
}

EFI_STATUS ReducePackageNotifications() {
  PACKAGE_NOTIFICATION_QUEUE *queue = gPackageNotifications;
  if (queue == nullptr || queue->Newest == nullptr) return EFI_SUCCESS;
  // Of repeated removals and additions of a list only the newest counts.
  for (PACKAGE_NOTIFICATION *at = queue->Newest; at != nullptr; at = at->Next)
    if (at->NotifyType == PACKAGE_NOTIFY_REMOVED || at->NotifyType == PACKAGE_NOTIFY_ADDED)
      DropPackageNotifications(DROP_HANDLE_AND_TYPE, at->HiiHandle, at);

  for (PACKAGE_NOTIFICATION *at = queue->Newest; at != nullptr;) {
    PACKAGE_NOTIFICATION *older = at->Next;
    BOOLEAN known = FindFormSetEntry(at->HiiHandle) != nullptr;
    switch (at->NotifyType) {
      case PACKAGE_NOTIFY_REMOVED:
        if (FindOlder(at, PACKAGE_NOTIFY_NEW) != nullptr) {
          // Made and removed again before the loop saw it: no trace is left, known or not.
          DropPackageNotifications(DROP_HANDLE, at->HiiHandle, nullptr);
          older = queue->Newest;
        } else if (known) {
          DropPackageNotifications(DROP_HANDLE, at->HiiHandle, at);
          older = at->Next;
        } else {
          RemovePackageNotification(at);
        }
        break;
      case PACKAGE_NOTIFY_ADDED:
        if (!known) {
          // Forms added to a list not parsed yet: a new list waiting gets them, as they are newer.
          PACKAGE_NOTIFICATION *created = FindOlder(at, PACKAGE_NOTIFY_NEW);
          if (created != nullptr && at->Package != nullptr) {
            FreePool(created->Package);
            created->Package = at->Package;
            created->PackageSize = at->PackageSize;
            created->ExportSize = at->ExportSize;
            at->Package = nullptr;
          }
          RemovePackageNotification(at);
        } else if (gReparseInProgress && gReparseHiiHandle == at->HiiHandle) {
          // Its pages wait already: this addition brings them back.
          DropPackageNotifications(DROP_HANDLE, at->HiiHandle, at);
          older = at->Next;
        } else {
          // A removal and an addition of the list: both stay, as one reparse.
          PACKAGE_NOTIFICATION *removal = FindOlder(at, PACKAGE_NOTIFY_REMOVED);
          if (removal != nullptr) older = removal->Next;
        }
        break;
      default:
        break;
    }
    at = older;
  }
  return queue->Newest == nullptr ? EFI_ABORTED : EFI_SUCCESS;
}

EFI_STATUS HandlePackageNotifications() {
  if (gPackageNotifications == nullptr) return EFI_SUCCESS;
  EFI_STATUS status = ReducePackageNotifications();
  // The nodes there now; those that handling them brings in wait for the next iteration.
  UINT64 count = gPackageNotifications->Count;
  for (UINT64 i = 0; i < count; ++i) {
    PACKAGE_NOTIFICATION *node = gPackageNotifications->Oldest;
    if (node == nullptr) break;
    UnlinkNotification(node);
    HandlePackageNotification(node);
    FreeNotification(node);
  }
  gPackageNotificationPending = gPackageNotifications->Oldest != nullptr;
  return status;
}

BOOLEAN FormPackageNotificationsPending() {
  return gPackageNotifications != nullptr && gPackageNotifications->Oldest != nullptr;
}

VOID PurgeFormPackageNotifications() {
  while (gPackageNotifications != nullptr && gPackageNotifications->Oldest != nullptr)
    RemovePackageNotification(gPackageNotifications->Oldest);
  gPackageNotificationPending = FALSE;
}
