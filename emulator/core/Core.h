// The host firmware's core: the system table and the boot services (handle database and
// protocol services, events, timers and TPL, pool and pages, image and driver-support hooks,
// CRC and memory helpers), written from the UEFI 2.x specification.
//
// The machine calls CreateSystemTable first, installs the other components through gBS, then
// fills ConIn/ConOut/RuntimeServices and calls UpdateTableCrc. Single-threaded: notify
// functions run on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace emu::core {

// ---- Tables ----------------------------------------------------------------------------------

// Builds the boot-services table and an empty system table (ConIn, ConOut, StdErr and
// RuntimeServices null; FirmwareVendor u"BVX Emulator"), both with correct headers and CRCs.
// A table that already exists is destroyed first.
EFI_SYSTEM_TABLE *CreateSystemTable();
EFI_SYSTEM_TABLE *SystemTable();    // null before CreateSystemTable
EFI_BOOT_SERVICES *BootServices();  // null before CreateSystemTable
// Closes every event (no notify runs), drops every handle and registration, empties the
// configuration tables, restores the default image/controller hooks and resets the clock
// (emu::Clock::Reset, which also drops every deadline source). Pool accounting is kept.
void DestroySystemTable();

// Recomputes Hdr->CRC32 over `size` bytes of the table (CRC field taken as zero).
void UpdateTableCrc(EFI_TABLE_HEADER *header, size_t size);

// ---- TPL, clock ------------------------------------------------------------------------------

EFI_TPL CurrentTpl();
// The time-stamp counter of the driver: advances with the virtual clock (Clock::kTscHz).
UINT64 ReadTimeStampCounter();
// Length of a firmware timer tick: a relative timer of 0 fires one tick later, a periodic
// timer of 0 every tick.
constexpr uint64_t kTimerTickNs = 1'000'000;

// ---- Pool accounting -------------------------------------------------------------------------

struct PoolStats {
  size_t liveAllocations;
  size_t liveBytes;
};
// Every live pool allocation (any memory type).
PoolStats GetPoolStats();
// Size of a live pool allocation (0 for anything else).
size_t PoolBlockSize(const void *buffer);
// Live pool allocations of one memory type.
PoolStats GetPoolStats(EFI_MEMORY_TYPE type);
// Call-order number of the most recent AllocatePool (0: none yet). Allocations made after a
// mark have larger numbers, so a test can look only at what it allocated itself.
uint64_t PoolMark();
// Live allocations whose order number is above `mark`.
PoolStats GetPoolStatsSince(uint64_t mark);
// Addresses of the live allocations whose order number is above `mark`.
std::vector<void *> LivePoolBlocksSince(uint64_t mark);
// One line per live allocation: order number, memory type, size, address; then the totals.
// `mark` limits it to allocations made after PoolMark() returned it.
std::string DescribeLivePool(uint64_t mark = 0);
// New and freed pool is filled with a pattern (on by default), so that code reading memory it
// never wrote stands out. A benchmark turns it off to time the driver, not the emulator's fills.
void SetPoolFill(bool fill);
// Live AllocatePages blocks (count, pages).
struct PageStats {
  size_t liveAllocations;
  size_t livePages;
};
PageStats GetPageStats();

// ---- Handle database helpers (tests, other components) ----------------------------------------

// Handles carrying the protocol, in the order the protocol was installed on them.
std::vector<EFI_HANDLE> HandlesWithProtocol(const EFI_GUID &protocol);
// Every handle, in creation order.
std::vector<EFI_HANDLE> ListAllHandles();
// The protocols of a handle in installation order (empty for an unknown handle).
std::vector<EFI_GUID> ProtocolsOnHandle(EFI_HANDLE handle);
bool IsValidHandle(EFI_HANDLE handle);
// The interface of the protocol on the handle; nullptr when absent (or installed as NULL).
void *FindInterface(EFI_HANDLE handle, const EFI_GUID &protocol);
// Number of open records (OpenProtocol entries, OpenCount summed) on the protocol of a handle.
size_t OpenCount(EFI_HANDLE handle, const EFI_GUID &protocol);

// ---- Event helpers ---------------------------------------------------------------------------

size_t LiveEventCount();
bool IsValidEvent(EFI_EVENT event);
// Signals every event of the group, as SignalEvent on one member would (also when the group
// has no member: then nothing happens).
void SignalEventGroup(const EFI_GUID &group);

// Event groups of the UEFI specification.
inline constexpr EFI_GUID kEventGroupExitBootServices = {
    0x27abf055, 0xb1b8, 0x4c26, {0x80, 0x48, 0x74, 0x8f, 0x37, 0xba, 0xa2, 0xdf}};
inline constexpr EFI_GUID kEventGroupVirtualAddressChange = {
    0x13fa7698, 0xc831, 0x49c7, {0x87, 0xea, 0x8f, 0x43, 0xfc, 0xc2, 0x51, 0x96}};
inline constexpr EFI_GUID kEventGroupReadyToBoot = {
    0x7ce88fb3, 0x4bd7, 0x4679, {0x87, 0xa8, 0xa8, 0xd8, 0xde, 0xe5, 0x0d, 0x2b}};

// ---- Replaceable services ---------------------------------------------------------------------

// The image services go through these hooks; an empty hook answers EFI_UNSUPPORTED. Arguments
// are passed on unchecked.
struct ImageHooks {
  std::function<EFI_STATUS(BOOLEAN bootPolicy, EFI_HANDLE parentImage, EFI_DEVICE_PATH_PROTOCOL *devicePath,
                           VOID *sourceBuffer, UINTN sourceSize, EFI_HANDLE *imageHandle)>
      loadImage;
  std::function<EFI_STATUS(EFI_HANDLE imageHandle, UINTN *exitDataSize, CHAR16 **exitData)> startImage;
  std::function<EFI_STATUS(EFI_HANDLE imageHandle, EFI_STATUS exitStatus, UINTN exitDataSize, CHAR16 *exitData)> exit;
  std::function<EFI_STATUS(EFI_HANDLE imageHandle)> unloadImage;
  std::function<EFI_STATUS(EFI_HANDLE imageHandle, UINTN mapKey)> exitBootServices;
};
void SetImageHooks(const ImageHooks &hooks);

// ConnectController answers EFI_NOT_FOUND and DisconnectController EFI_SUCCESS while the hooks
// are empty (after the handle checks of the UEFI specification).
struct ControllerHooks {
  std::function<EFI_STATUS(EFI_HANDLE controller, EFI_HANDLE *driverImageHandles,
                           EFI_DEVICE_PATH_PROTOCOL *remainingDevicePath, BOOLEAN recursive)>
      connect;
  std::function<EFI_STATUS(EFI_HANDLE controller, EFI_HANDLE driverImageHandle, EFI_HANDLE childHandle)> disconnect;
};
void SetControllerHooks(const ControllerHooks &hooks);

// ---- GUID text (GuidNames.cpp) ----------------------------------------------------------------

// Registry format: "{8-4-4-4-12}", upper-case hex.
std::string GuidText(const EFI_GUID &guid);
// "Name {registry text}" for a named GUID, else the registry text alone.
std::string GuidDisplay(const EFI_GUID &guid);
// Readable name of a GUID; empty when it has none.
std::string GuidName(const EFI_GUID &guid);
// Adds or replaces a readable name (kept across DestroySystemTable).
void RegisterGuidName(const EFI_GUID &guid, const std::string &name);
bool GuidEqual(const EFI_GUID &a, const EFI_GUID &b);

}  // namespace emu::core
