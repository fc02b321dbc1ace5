// HII Database notifications of forms packages while setup runs: the notify function only queues
// them (with the forms exported at that moment); the graphical main loop reduces the queue and
// hands the nodes over oldest first, so that the page, control and variable tables change only
// between two loop iterations.
#pragma once

#include "platform/Protocol/HiiDatabase.h"
#include "platform/Uefi.h"

#define PACKAGE_NOTIFY_NEW 1      // a new package list
#define PACKAGE_NOTIFY_REMOVED 2  // a package removed from a list
#define PACKAGE_NOTIFY_ADDED 8    // a package added to a list

typedef struct PACKAGE_NOTIFICATION {
  UINT64 HiiHandle;
  UINT64 NotifyType;                       // PACKAGE_NOTIFY_*
  UINT8 *Package;                          // types 1 and 8: the forms package then; owned
  UINT64 PackageSize;
  struct PACKAGE_NOTIFICATION *Next;       // towards the older nodes
  struct PACKAGE_NOTIFICATION *Previous;   // towards the newer nodes
  UINT64 ExportSize;                       // size of the package list's export
} PACKAGE_NOTIFICATION;

typedef struct {
  UINT64 Count;
  PACKAGE_NOTIFICATION *Oldest;
  PACKAGE_NOTIFICATION *Newest;
} PACKAGE_NOTIFICATION_QUEUE;

extern PACKAGE_NOTIFICATION_QUEUE *gPackageNotifications;  // made by the first notification
extern BOOLEAN gPackageNotificationPending;

// Modes of DropPackageNotifications.
#define DROP_THE_NODE 0             // exactly the given node
#define DROP_HANDLE 1               // every node of the handle but the given node
#define DROP_HANDLE_AND_TYPE 3      // every node of the given node's handle and type but itself

// The HII Database notify function: queues {handle, type} with, for types 1 and 8, the list's
// forms package as exported now. EFI_OUT_OF_RESOURCES when no node can be had (the notification
// is lost).
EFI_STATUS EFIAPI FormPackageNotify(UINT8 PackageType, CONST EFI_GUID *PackageGuid,
                                    CONST EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                    EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);
// Unlinks and frees one node (with its package) and lowers the count.
VOID RemovePackageNotification(PACKAGE_NOTIFICATION *Node);
// Walks from the oldest node and removes as the mode says. EFI_SUCCESS when a node went,
// EFI_NOT_FOUND when none, EFI_INVALID_PARAMETER without a queue.
EFI_STATUS DropPackageNotifications(UINTN Mode, UINT64 HiiHandle, PACKAGE_NOTIFICATION *Node);
// Leaves one node per change: the newest removal and addition of each list, nothing of a list
// that came and went, and a removal followed by an addition as one reparse. EFI_SUCCESS, or
// EFI_ABORTED when nothing is left.
EFI_STATUS ReducePackageNotifications();
// The main loop's step (and the text page's): reduces the queue, handles every node oldest first,
// clears the pending flag. The status of the reduction.
EFI_STATUS HandlePackageNotifications();
// Applies one node taken off the queue (its package is taken over; the caller frees the node):
// a new list is added, a removal makes the reparse pending, an addition reparses.
VOID HandlePackageNotification(PACKAGE_NOTIFICATION *Node);

// Whether nodes wait; and dropping them all (a Form Browser session ends).
BOOLEAN FormPackageNotificationsPending();
VOID PurgeFormPackageNotifications();
