// The system table and boot-services table, the miscellaneous services, configuration tables
// and the replaceable image and driver-support services.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "emulator/core/Clock.h"
#include "emulator/core/CoreInternal.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"

namespace emu::core {
namespace {

constexpr UINT32 kFirmwareRevision = 0x00010000;
CHAR16 kFirmwareVendor[] = u"BVX Emulator";

// Both tables are static objects that are refilled in place, so their addresses stay the same from
// one machine to the next.
EFI_SYSTEM_TABLE gSystemTable;
EFI_BOOT_SERVICES gBootServices;
// True between CreateSystemTable and DestroySystemTable; the accessors answer null outside that
// span.
bool gCreated = false;
std::vector<EFI_CONFIGURATION_TABLE> gConfigTables;
uint64_t gMonotonicCount = 0;
ImageHooks gImageHooks;
ControllerHooks gControllerHooks;

// Must follow every change of gConfigTables: growing the vector can move its array, and the
// header's CRC covers both the count and the pointer.
void PublishConfigTables() {
  gSystemTable.NumberOfTableEntries = gConfigTables.size();
  gSystemTable.ConfigurationTable = gConfigTables.empty() ? nullptr : gConfigTables.data();
  UpdateTableCrc(&gSystemTable.Hdr, sizeof gSystemTable);
}

EFI_STATUS EFIAPI InstallConfigurationTable(EFI_GUID *Guid, VOID *Table) {
  if (!Guid) return EFI_INVALID_PARAMETER;
  // Stops at the entry with this GUID or at the size when there is none. A GUID thus appears at
  // most once: a table adds or replaces its entry, a null table removes it.
  size_t k = 0;
  while (k < gConfigTables.size() && !GuidEqual(gConfigTables[k].VendorGuid, *Guid)) ++k;
  if (k == gConfigTables.size()) {
    if (!Table) return EFI_NOT_FOUND;
    gConfigTables.push_back(EFI_CONFIGURATION_TABLE{*Guid, Table});
    if (TraceKept()) Trace("config", "add table %s at %p", GuidDisplay(*Guid).c_str(), Table);
  } else if (Table) {
    gConfigTables[k].VendorTable = Table;
    if (TraceKept()) Trace("config", "replace table %s by %p", GuidDisplay(*Guid).c_str(), Table);
  } else {
    gConfigTables.erase(gConfigTables.begin() + static_cast<std::ptrdiff_t>(k));
    if (TraceKept()) Trace("config", "remove table %s", GuidDisplay(*Guid).c_str());
  }
  // Published before the signal, so that a notification run by it finds the list already changed.
  PublishConfigTables();
  // UEFI signals the event group named by the table's GUID.
  SignalEventGroup(*Guid);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                            VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle) {
  // The image services only forward to hooks; an empty hook answers EFI_UNSUPPORTED.
  if (!gImageHooks.loadImage) return EFI_UNSUPPORTED;
  return gImageHooks.loadImage(BootPolicy, ParentImageHandle, DevicePath, SourceBuffer, SourceSize, ImageHandle);
}

EFI_STATUS EFIAPI StartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData) {
  if (!gImageHooks.startImage) return EFI_UNSUPPORTED;
  return gImageHooks.startImage(ImageHandle, ExitDataSize, ExitData);
}

EFI_STATUS EFIAPI Exit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData) {
  if (!gImageHooks.exit) return EFI_UNSUPPORTED;
  return gImageHooks.exit(ImageHandle, ExitStatus, ExitDataSize, ExitData);
}

EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE ImageHandle) {
  if (!gImageHooks.unloadImage) return EFI_UNSUPPORTED;
  return gImageHooks.unloadImage(ImageHandle);
}

EFI_STATUS EFIAPI ExitBootServices(EFI_HANDLE ImageHandle, UINTN MapKey) {
  if (!gImageHooks.exitBootServices) return EFI_UNSUPPORTED;
  return gImageHooks.exitBootServices(ImageHandle, MapKey);
}

EFI_STATUS EFIAPI ConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                    EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive) {
  if (!IsValidHandle(ControllerHandle)) return EFI_INVALID_PARAMETER;
  Trace("driver", "ConnectController(%p%s)", ControllerHandle, Recursive ? ", recursive" : "");
  // With no hook there is no driver to connect, hence not found, while disconnecting without one
  // has nothing to undo and succeeds.
  if (!gControllerHooks.connect) return EFI_NOT_FOUND;
  return gControllerHooks.connect(ControllerHandle, DriverImageHandle, RemainingDevicePath, Recursive);
}

EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                       EFI_HANDLE ChildHandle) {
  if (!IsValidHandle(ControllerHandle) || (DriverImageHandle && !IsValidHandle(DriverImageHandle)) ||
      (ChildHandle && !IsValidHandle(ChildHandle)))
    return EFI_INVALID_PARAMETER;
  Trace("driver", "DisconnectController(%p)", ControllerHandle);
  if (!gControllerHooks.disconnect) return EFI_SUCCESS;
  return gControllerHooks.disconnect(ControllerHandle, DriverImageHandle, ChildHandle);
}

// Hands out the value before the increment, so the first call after CreateSystemTable yields 0.
EFI_STATUS EFIAPI GetNextMonotonicCount(UINT64 *Count) {
  if (!Count) return EFI_INVALID_PARAMETER;
  *Count = gMonotonicCount++;
  return EFI_SUCCESS;
}

// Virtual time the firmware has spent stalling at TPL_HIGH_LEVEL without a break.
uint64_t gStalledAtHighLevelNs = 0;
// That long with nothing left to come from outside is a halt, not a short wait with
// interrupts off.
constexpr uint64_t kHaltAfterNs = 10'000'000'000ull;

EFI_STATUS EFIAPI Stall(UINTN Microseconds) {
  // Saturates instead of wrapping, since a huge stall would otherwise turn into a short one; 5
  // microseconds become 5000 ns.
  uint64_t ns = Microseconds > UINT64_MAX / 1000 ? UINT64_MAX : Microseconds * 1000;
  Clock::Stall(ns);
  // In a window the person at it sees the halt and closes the window.
  if (CurrentTpl() < TPL_HIGH_LEVEL || Clock::RealTime()) {
    // A stall at a lower TPL, or in real time, starts the count again from zero.
    gStalledAtHighLevelNs = 0;
    return EFI_SUCCESS;
  }
  gStalledAtHighLevelNs = gStalledAtHighLevelNs > UINT64_MAX - ns ? UINT64_MAX : gStalledAtHighLevelNs + ns;
  // Ten stalls of 1,000,000 microseconds add up to 10,000,000,000 ns, so the tenth ends the run
  // unless an outside deadline is pending. EndRun throws, so the firmware does not get control
  // back from that call.
  if (gStalledAtHighLevelNs >= kHaltAfterNs && !Clock::OutsideDeadlinePending())
    EndRun(RunEnded::kHalted, 0, "halted: the firmware stays at TPL_HIGH_LEVEL and only stalls");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize, CHAR16 *WatchdogData) {
  Trace("watchdog", "SetWatchdogTimer(%llu s, code 0x%llx)", static_cast<unsigned long long>(Timeout),
        static_cast<unsigned long long>(WatchdogCode));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CalculateCrc32(VOID *Data, UINTN DataSize, UINT32 *Crc32) {
  if (!Data || !Crc32 || DataSize == 0) return EFI_INVALID_PARAMETER;
  // This form of the call returns zlib's starting value for a new checksum.
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto *bytes = static_cast<const Bytef *>(Data);
  while (DataSize > 0) {  // zlib takes 32-bit lengths
    uInt chunk = DataSize > 0x40000000u ? 0x40000000u : static_cast<uInt>(DataSize);
    // Passing the running value on makes the chunks give the same result as one pass: 0x40000001
    // bytes go in as 0x40000000 and then 1.
    crc = crc32(crc, bytes, chunk);
    bytes += chunk;
    DataSize -= chunk;
  }
  *Crc32 = static_cast<UINT32>(crc);
  return EFI_SUCCESS;
}

// memmove, because UEFI lets the two buffers overlap. A length of 0 returns early, as the C
// library does not accept null pointers even then.
VOID EFIAPI CopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  if (Length) memmove(Destination, Source, Length);
}

// The size comes before the value here, the reverse of memset.
VOID EFIAPI SetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  if (Size) memset(Buffer, Value, Size);
}

void FillBootServices() {
  using namespace internal;
  EFI_BOOT_SERVICES &bs = gBootServices;
  // Clears the previous contents first, so that a member not assigned below is null.
  memset(&bs, 0, sizeof bs);
  bs.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  bs.Hdr.Revision = EFI_SPECIFICATION_REVISION;
  bs.Hdr.HeaderSize = sizeof bs;
  bs.RaiseTPL = RaiseTpl;
  bs.RestoreTPL = RestoreTpl;
  bs.AllocatePages = AllocatePages;
  bs.FreePages = FreePages;
  bs.GetMemoryMap = GetMemoryMap;
  bs.AllocatePool = AllocatePool;
  bs.FreePool = FreePool;
  bs.CreateEvent = CreateEvent;
  bs.SetTimer = SetTimer;
  bs.WaitForEvent = WaitForEvent;
  bs.SignalEvent = SignalEvent;
  bs.CloseEvent = CloseEvent;
  bs.CheckEvent = CheckEvent;
  bs.InstallProtocolInterface = InstallProtocolInterface;
  bs.ReinstallProtocolInterface = ReinstallProtocolInterface;
  bs.UninstallProtocolInterface = UninstallProtocolInterface;
  bs.HandleProtocol = HandleProtocol;
  bs.RegisterProtocolNotify = RegisterProtocolNotify;
  bs.LocateHandle = LocateHandle;
  bs.LocateDevicePath = LocateDevicePath;
  bs.InstallConfigurationTable = InstallConfigurationTable;
  bs.LoadImage = LoadImage;
  bs.StartImage = StartImage;
  bs.Exit = Exit;
  bs.UnloadImage = UnloadImage;
  bs.ExitBootServices = ExitBootServices;
  bs.GetNextMonotonicCount = GetNextMonotonicCount;
  bs.Stall = Stall;
  bs.SetWatchdogTimer = SetWatchdogTimer;
  bs.ConnectController = ConnectController;
  bs.DisconnectController = DisconnectController;
  bs.OpenProtocol = OpenProtocol;
  bs.CloseProtocol = CloseProtocol;
  bs.OpenProtocolInformation = OpenProtocolInformation;
  bs.ProtocolsPerHandle = ProtocolsPerHandle;
  bs.LocateHandleBuffer = LocateHandleBuffer;
  bs.LocateProtocol = LocateProtocol;
  bs.InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces;
  bs.UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfaces;
  bs.CalculateCrc32 = CalculateCrc32;
  bs.CopyMem = CopyMem;
  bs.SetMem = SetMem;
  bs.CreateEventEx = CreateEventEx;
  // Last, because the CRC covers every pointer set above; changing one later calls for another
  // UpdateTableCrc.
  UpdateTableCrc(&bs.Hdr, sizeof bs);
}

}  // namespace

void UpdateTableCrc(EFI_TABLE_HEADER *header, size_t size) {
  if (!header || size < sizeof(EFI_TABLE_HEADER)) return;
  // The CRC field lies inside the summed bytes and UEFI defines the sum with it as zero, so the
  // old value has to go first.
  header->CRC32 = 0;
  header->CRC32 = static_cast<UINT32>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(header), static_cast<uInt>(size)));
}

// Builds the machine's tables from scratch. A table still alive is destroyed first, which also
// drops its hooks, so hooks for the new machine are set after this call.
EFI_SYSTEM_TABLE *CreateSystemTable() {
  internal::PreparePoolHeap();
  if (gCreated) DestroySystemTable();
  gStalledAtHighLevelNs = 0;
  FillBootServices();
  EFI_SYSTEM_TABLE &st = gSystemTable;
  memset(&st, 0, sizeof st);
  st.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  st.Hdr.Revision = EFI_SPECIFICATION_REVISION;
  st.Hdr.HeaderSize = sizeof st;
  st.FirmwareVendor = kFirmwareVendor;
  st.FirmwareRevision = kFirmwareRevision;
  st.BootServices = &gBootServices;
  gConfigTables.clear();
  // Room for 16 entries keeps the published array in place until a seventeenth is added.
  gConfigTables.reserve(16);
  PublishConfigTables();
  internal::StartEvents();
  gMonotonicCount = 0;
  // Set only once everything is in place; until here BootServices() and SystemTable() still answer
  // null.
  gCreated = true;
  Trace("core", "system table created");
  return &st;
}

EFI_SYSTEM_TABLE *SystemTable() { return gCreated ? &gSystemTable : nullptr; }

EFI_BOOT_SERVICES *BootServices() { return gCreated ? &gBootServices : nullptr; }

// Does nothing without a live table, so a second call is harmless.
void DestroySystemTable() {
  if (!gCreated) return;
  // Events and handles are stopped while gCreated is still true, so BootServices() still answers
  // during their teardown.
  internal::StopEvents();
  internal::StopHandles();
  gConfigTables.clear();
  gImageHooks = ImageHooks{};
  gControllerHooks = ControllerHooks{};
  // The tables stay readable (a late FreePool still works); what pointed into the machine goes.
  gSystemTable.ConsoleInHandle = gSystemTable.ConsoleOutHandle = gSystemTable.StandardErrorHandle = nullptr;
  gSystemTable.ConIn = nullptr;
  gSystemTable.ConOut = gSystemTable.StdErr = nullptr;
  gSystemTable.RuntimeServices = nullptr;
  // Takes the emptied list out of the system table and renews the CRC after the pointers cleared
  // above.
  PublishConfigTables();
  Clock::Reset();
  gCreated = false;
  Trace("core", "system table destroyed");
}

// Replaces the whole set: a member left empty makes its service unsupported again.
void SetImageHooks(const ImageHooks &hooks) { gImageHooks = hooks; }

void SetControllerHooks(const ControllerHooks &hooks) { gControllerHooks = hooks; }

}  // namespace emu::core
