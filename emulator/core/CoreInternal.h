// Shared between the core's source files; not for other components.
#pragma once

#include "emulator/core/Core.h"

namespace emu::core::internal {

// Events, timers, TPL (Events.cpp).
EFI_TPL EFIAPI RaiseTpl(EFI_TPL NewTpl);
VOID EFIAPI RestoreTpl(EFI_TPL OldTpl);
EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                              EFI_EVENT *Event);
EFI_STATUS EFIAPI CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                CONST VOID *NotifyContext, CONST EFI_GUID *EventGroup, EFI_EVENT *Event);
EFI_STATUS EFIAPI SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
EFI_STATUS EFIAPI WaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index);
EFI_STATUS EFIAPI SignalEvent(EFI_EVENT Event);
EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event);
EFI_STATUS EFIAPI CheckEvent(EFI_EVENT Event);
void StartEvents();
void StopEvents();

// Raises to `level` for the scope when the TPL is below it; restoring runs what became due.
class TplScope {
 public:
  explicit TplScope(EFI_TPL level);
  ~TplScope();
  TplScope(const TplScope &) = delete;
  TplScope &operator=(const TplScope &) = delete;

 private:
  EFI_TPL old_;
  bool raised_;
};

// Handle database (Handles.cpp).
EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType,
                                           VOID *Interface);
EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *OldInterface,
                                             VOID *NewInterface);
EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface);
EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
EFI_STATUS EFIAPI RegisterProtocolNotify(EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration);
EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                               UINTN *BufferSize, EFI_HANDLE *Buffer);
EFI_STATUS EFIAPI LocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device);
EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle,
                               EFI_HANDLE ControllerHandle, UINT32 Attributes);
EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                EFI_HANDLE ControllerHandle);
EFI_STATUS EFIAPI OpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer, UINTN *EntryCount);
EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount);
EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                     UINTN *NoHandles, EFI_HANDLE **Buffer);
EFI_STATUS EFIAPI LocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...);
EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...);
// Drops every registration that signals `event` (the event is being closed).
void DropRegistrationsOf(EFI_EVENT event);
void StopHandles();
// Bytes of a device path up to, not counting, its end-of-entire-path node; SIZE_MAX when
// malformed (a node shorter than its header, or no end within `limit` bytes).
size_t DevicePathSize(const void *path, size_t limit = 64 * 1024);

// Memory (Memory.cpp).
// Sets the host heap up for the firmware's memory (once a process): done before a machine
// allocates, so that all it keeps lies in the heap's huge pages.
void PreparePoolHeap();
EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                EFI_PHYSICAL_ADDRESS *Memory);
EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
EFI_STATUS EFIAPI GetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                               UINTN *DescriptorSize, UINT32 *DescriptorVersion);
EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
EFI_STATUS EFIAPI FreePool(VOID *Buffer);
// Allocation for the core's own answers (LocateHandleBuffer...): pool memory the caller frees.
void *AllocateForCaller(size_t size);

}  // namespace emu::core::internal
