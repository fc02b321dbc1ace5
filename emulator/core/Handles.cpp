// The handle database and the protocol handler services (UEFI 2.x, 7.3).
#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_set>
#include <vector>

#include "emulator/core/CoreInternal.h"
#include "emulator/core/Trace.h"

namespace emu::core {
namespace {

// Keeps the table of handles and the protocol interfaces on them, and answers the boot services
// that install, find, open and remove them. Handles and registration keys are raw object
// addresses, checked against a live set before they are dereferenced, and retired objects stay
// allocated until StopHandles. Installs and removals go through InstallOne and UninstallOne, which
// bump gProtocolEdits so that LocateProtocol drops its remembered answers. An install also queues
// itself on matching registrations and signals their events. Services that change interfaces or
// open records hold a TplScope at TPL_NOTIFY, so notifies at or below that level wait until the
// change is complete.
constexpr EFI_GUID kDevicePathProtocolGuid = {
    0x09576e91, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

// One row per distinct agent, controller and attributes combination; opening again with the same
// three raises `count` instead of adding a row.
struct OpenRecord {
  EFI_HANDLE agent;
  EFI_HANDLE controller;
  UINT32 attributes;
  UINT32 count;
};

// Owned by the one handle whose `protocols` lists it, and freed by UninstallOne or StopHandles.
// Registrations and LocateProtocol's answers hold bare pointers to it, so both must be invalidated
// before it is deleted.
struct Interface {
  const EFI_GUID *guid;  // points into gGuids, so ProtocolsPerHandle answers stay valid
  void *pointer;
  // A reinstall takes a new number too, which moves the interface behind those installed before
  // it.
  uint64_t seq;  // install order, for ByProtocol searches and LocateProtocol
  std::vector<OpenRecord> opens;
};

// The address of this object is the EFI_HANDLE callers see.
struct Handle {
  std::vector<Interface *> protocols;  // installation order
};

struct Registration {
  EFI_GUID guid;
  EFI_EVENT event;
  // Holds unowned pointers; ForgetPending must remove an interface's entries before that interface
  // is freed.
  std::deque<std::pair<Handle *, Interface *>> pending;  // installs not yet reported
};

// Holds the same handles as gLiveHandles: the vector gives searches a stable order, the set gives
// a quick validity check. NewHandle and RemoveHandle must change both together.
std::vector<Handle *> gHandles;  // creation order
std::unordered_set<Handle *> gLiveHandles;
std::vector<Handle *> gDeadHandles;  // kept until teardown so a stale handle stays invalid
// A deque because push_back leaves the addresses of existing elements unchanged; a vector could
// move them and break each Interface::guid.
std::deque<EFI_GUID> gGuids;         // one entry per protocol GUID ever installed
std::vector<Registration *> gRegistrations;
std::unordered_set<Registration *> gLiveRegistrations;
std::vector<Registration *> gDeadRegistrations;
// Only ever grows, even across StopHandles, so no two installs share a number.
uint64_t gInstallSeq = 0;
// Counts every change to the interfaces on handles: LocateProtocol's answers hold until it moves.
uint64_t gProtocolEdits = 0;

// The pointer is only looked up, not read, so a null, stale or arbitrary value gives nullptr
// instead of a bad access.
Handle *AsHandle(EFI_HANDLE handle) {
  auto *h = static_cast<Handle *>(handle);
  return gLiveHandles.count(h) ? h : nullptr;
}

Registration *AsRegistration(void *key) {
  auto *r = static_cast<Registration *>(key);
  return gLiveRegistrations.count(r) ? r : nullptr;
}

// Returns the stored copy of the GUID, adding one on first use. The caller's GUID may be
// short-lived, so an Interface must keep this pointer and not the argument's address.
const EFI_GUID *StableGuid(const EFI_GUID &guid) {
  for (const EFI_GUID &g : gGuids)
    if (GuidEqual(g, guid)) return &g;
  gGuids.push_back(guid);
  return &gGuids.back();
}

// At most one interface can match, since InstallOne refuses a GUID the handle already has.
Interface *FindOn(Handle *h, const EFI_GUID &guid) {
  for (Interface *i : h->protocols)
    if (GuidEqual(*i->guid, guid)) return i;
  return nullptr;
}

Handle *NewHandle() {
  auto *h = new Handle;
  gHandles.push_back(h);
  gLiveHandles.insert(h);
  return h;
}

// Retires a handle without freeing it. It must have no interfaces left, because StopHandles frees
// those of live handles only.
void RemoveHandle(Handle *h) {
  gHandles.erase(std::remove(gHandles.begin(), gHandles.end(), h), gHandles.end());
  ++gProtocolEdits;
  gLiveHandles.erase(h);
  gDeadHandles.push_back(h);
}

// Queues the install on each registration for its GUID, then signals the event. Several installs
// can be covered by one notify call: an event already signaled is not queued again, so two
// installs under one TplScope leave two pending entries but a single run of a TPL_CALLBACK notify.
void NotifyInstall(Handle *h, Interface *i) {
  // Walks by index because a notify above the current TPL runs inside SignalEvent and may register
  // another notification, growing the vector and invalidating iterators.
  for (size_t k = 0; k < gRegistrations.size(); ++k) {
    Registration *r = gRegistrations[k];
    if (!GuidEqual(r->guid, *i->guid)) continue;
    // Must precede the signal, so that a notify that runs at once already finds the entry.
    r->pending.emplace_back(h, i);
    internal::SignalEvent(r->event);
  }
}

// Called before an interface is deleted or reinstalled. It stops a registration from returning a
// freed pointer, or from reporting the same interface twice.
void ForgetPending(Interface *i) {
  for (Registration *r : gRegistrations)
    r->pending.erase(
        std::remove_if(r->pending.begin(), r->pending.end(), [i](const auto &entry) { return entry.second == i; }),
        r->pending.end());
}

// Adds one interface, creating the handle when `h` is null and passing it back through the
// reference. `created` is written only when a handle was made, so the caller must initialise it to
// false.
EFI_STATUS InstallOne(Handle *&h, const EFI_GUID &guid, void *pointer, bool *created) {
  if (h && FindOn(h, guid)) return EFI_INVALID_PARAMETER;
  if (!h) {
    h = NewHandle();
    if (created) *created = true;
  }
  // The increment comes first, so the first install gets number 1.
  auto *i = new Interface{StableGuid(guid), pointer, ++gInstallSeq, {}};
  h->protocols.push_back(i);
  ++gProtocolEdits;
  if (TraceKept()) Trace("protocol", "install %s on %p", GuidDisplay(guid).c_str(), static_cast<void *>(h));
  NotifyInstall(h, i);
  return EFI_SUCCESS;
}

// Tells whether an open blocks removal. Records made with BY_HANDLE_PROTOCOL or GET_PROTOCOL do
// not, and they vanish with the interface.
bool HeldByDriver(const Interface *i) {
  for (const OpenRecord &o : i->opens)
    if (o.attributes &
        (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER))
      return true;
  return false;
}

// Removes the interface; the handle goes too when it is left empty, unless `keepHandle`.
EFI_STATUS UninstallOne(Handle *h, const EFI_GUID &guid, void *pointer, bool keepHandle) {
  Interface *i = FindOn(h, guid);
  // Both the GUID and the pointer must match, so a caller cannot remove an interface that has
  // since been replaced.
  if (!i || i->pointer != pointer) return EFI_NOT_FOUND;
  if (HeldByDriver(i)) {
    if (TraceKept())
      Trace("protocol", "uninstall %s from %p denied: opened by a driver", GuidDisplay(guid).c_str(),
            static_cast<void *>(h));
    return EFI_ACCESS_DENIED;
  }
  h->protocols.erase(std::find(h->protocols.begin(), h->protocols.end(), i));
  ++gProtocolEdits;
  // Has to come before the delete below, as pending entries still point at the interface.
  ForgetPending(i);
  if (TraceKept()) Trace("protocol", "uninstall %s from %p", GuidDisplay(guid).c_str(), static_cast<void *>(h));
  delete i;
  // Callers that pass `keepHandle` handle several pairs in turn and decide about the empty handle
  // themselves.
  if (h->protocols.empty() && !keepHandle) RemoveHandle(h);
  return EFI_SUCCESS;
}

// The handles a search selects; for ByRegisterNotify only the next new one.
EFI_STATUS Search(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *protocol, void *key, std::vector<Handle *> &out,
                  Registration **registration) {
  out.clear();
  switch (type) {
    case AllHandles:
      out = gHandles;
      break;
    case ByProtocol:
      if (!protocol) return EFI_INVALID_PARAMETER;
      // Comes back ordered by install number, not by handle creation.
      for (EFI_HANDLE h : HandlesWithProtocol(*protocol)) out.push_back(static_cast<Handle *>(h));
      break;
    // Only peeks at the oldest pending install. The caller pops it through `registration` once the
    // handle has been delivered, so a failed call loses nothing.
    case ByRegisterNotify: {
      Registration *r = AsRegistration(key);
      if (!r) return EFI_INVALID_PARAMETER;
      *registration = r;
      if (!r->pending.empty()) out.push_back(r->pending.front().first);
      break;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
  // An empty result becomes EFI_NOT_FOUND, so callers that see success have at least one handle.
  return out.empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

struct Pair {
  EFI_GUID *guid;
  void *pointer;
};

// The (GUID, interface) pairs of a NULL-ended ms_abi argument list.
std::vector<Pair> ReadPairs(__builtin_ms_va_list &args) {
  std::vector<Pair> pairs;
  for (;;) {  // __builtin_va_arg reads an ms_abi list by its own layout
    auto *guid = __builtin_va_arg(args, EFI_GUID *);
    // Tested before the pointer is read, because the closing NULL has no partner. A null interface
    // pointer does not end the list.
    if (!guid) break;
    void *pointer = __builtin_va_arg(args, void *);
    pairs.push_back(Pair{guid, pointer});
  }
  return pairs;
}

}  // namespace

// Walks from node to node by their length fields. A 12-byte node, a 6-byte node and the end node
// give 18; a lone end node gives 0. `path` must not be null.
size_t internal::DevicePathSize(const void *path, size_t limit) {
  const auto *bytes = static_cast<const uint8_t *>(path);
  size_t offset = 0;
  // Only the 4 header bytes of a node are read, and this check keeps them within `limit`.
  while (offset + 4 <= limit) {
    const uint8_t *node = bytes + offset;
    // The length is little-endian in bytes 2 and 3: 0x0C, 0x02 means 12 + 512 = 524.
    size_t length = node[2] | (static_cast<size_t>(node[3]) << 8);
    // A shorter length is malformed, and a zero would keep the walk on the same node for ever.
    if (length < 4) return SIZE_MAX;
    // Subtype 0xFF ends the entire path. An end-of-instance node has another subtype and is
    // stepped over, so a multi-instance path is measured whole.
    if (node[0] == 0x7F && node[1] == 0xFF) return offset;
    offset += length;
  }
  return SIZE_MAX;
}

// Sorts on install number. These are unique, so the handle address in the pair never decides the
// order.
std::vector<EFI_HANDLE> HandlesWithProtocol(const EFI_GUID &protocol) {
  std::vector<std::pair<uint64_t, Handle *>> found;
  for (Handle *h : gHandles)
    if (Interface *i = FindOn(h, protocol)) found.emplace_back(i->seq, h);
  std::sort(found.begin(), found.end());
  std::vector<EFI_HANDLE> out;
  for (auto &[seq, h] : found) out.push_back(h);
  return out;
}

std::vector<EFI_HANDLE> ListAllHandles() { return {gHandles.begin(), gHandles.end()}; }

std::vector<EFI_GUID> ProtocolsOnHandle(EFI_HANDLE handle) {
  std::vector<EFI_GUID> out;
  if (Handle *h = AsHandle(handle))
    for (Interface *i : h->protocols) out.push_back(*i->guid);
  return out;
}

bool IsValidHandle(EFI_HANDLE handle) { return AsHandle(handle) != nullptr; }

// Null means an invalid handle, a missing protocol, or a protocol installed with a null interface;
// callers cannot tell these apart here.
void *FindInterface(EFI_HANDLE handle, const EFI_GUID &protocol) {
  Handle *h = AsHandle(handle);
  Interface *i = h ? FindOn(h, protocol) : nullptr;
  return i ? i->pointer : nullptr;
}

// Adds up the counts, not the rows: records with counts 2 and 1 give 3.
size_t OpenCount(EFI_HANDLE handle, const EFI_GUID &protocol) {
  Handle *h = AsHandle(handle);
  Interface *i = h ? FindOn(h, protocol) : nullptr;
  size_t count = 0;
  if (i)
    for (const OpenRecord &o : i->opens) count += o.count;
  return count;
}

namespace internal {

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType,
                                           VOID *Interface) {
  if (!Handle || !Protocol || InterfaceType != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  core::Handle *h = nullptr;
  // A null *Handle asks for a new handle and leaves `h` null; a non-null one must be live.
  if (*Handle && !(h = AsHandle(*Handle))) return EFI_INVALID_PARAMETER;
  // Lives until return, so notifies at or below TPL_NOTIFY start only after *Handle has been
  // written.
  TplScope scope(TPL_NOTIFY);
  EFI_STATUS status = InstallOne(h, *Protocol, Interface, nullptr);
  if (status == EFI_SUCCESS) *Handle = h;
  return status;
}

EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface) {
  core::Handle *h = AsHandle(Handle);
  if (!h || !Protocol) return EFI_INVALID_PARAMETER;
  TplScope scope(TPL_NOTIFY);
  return UninstallOne(h, *Protocol, Interface, false);
}

// Swaps the pointer in place, keeping the Interface object but treating it as a new install: old
// opens are dropped, it moves to the back of the install order, and registrations are notified
// again.
EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *OldInterface,
                                             VOID *NewInterface) {
  core::Handle *h = AsHandle(Handle);
  if (!h || !Protocol) return EFI_INVALID_PARAMETER;
  TplScope scope(TPL_NOTIFY);
  core::Interface *i = FindOn(h, *Protocol);
  if (!i || i->pointer != OldInterface) return EFI_NOT_FOUND;
  if (HeldByDriver(i)) return EFI_ACCESS_DENIED;  // drivers are not disconnected here
  i->opens.clear();
  ForgetPending(i);
  i->pointer = NewInterface;
  // With number 1 on handle A and 2 on B, reinstalling on A makes it 3, and LocateProtocol then
  // answers with B's interface.
  i->seq = ++gInstallSeq;
  ++gProtocolEdits;
  if (TraceKept()) Trace("protocol", "reinstall %s on %p", GuidDisplay(*Protocol).c_str(), static_cast<void *>(h));
  NotifyInstall(h, i);
  return EFI_SUCCESS;
}

// A plain lookup that adds no open record, so it affects neither OpenCount nor a later uninstall.
EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  core::Handle *h = AsHandle(Handle);
  if (!h || !Protocol || !Interface) return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  core::Interface *i = FindOn(h, *Protocol);
  if (!i) return EFI_UNSUPPORTED;
  *Interface = i->pointer;
  return EFI_SUCCESS;
}

// Only installs made after this call are queued; interfaces already present are not reported. The
// returned key stays valid until the event is closed.
EFI_STATUS EFIAPI RegisterProtocolNotify(EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration) {
  if (!Protocol || !Registration || !IsValidEvent(Event)) return EFI_INVALID_PARAMETER;
  auto *r = new core::Registration{*Protocol, Event, {}};
  gRegistrations.push_back(r);
  gLiveRegistrations.insert(r);
  *Registration = r;
  if (TraceKept()) Trace("protocol", "notify registered for %s", GuidDisplay(*Protocol).c_str());
  return EFI_SUCCESS;
}

// CloseEvent calls this so that no install signals a closed event. The objects are retired, not
// freed, and their keys fail in AsRegistration from then on.
void DropRegistrationsOf(EFI_EVENT event) {
  for (auto it = gRegistrations.begin(); it != gRegistrations.end();) {
    if ((*it)->event == event) {
      gLiveRegistrations.erase(*it);
      gDeadRegistrations.push_back(*it);
      it = gRegistrations.erase(it);
    } else {
      ++it;
    }
  }
}

EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                               UINTN *BufferSize, EFI_HANDLE *Buffer) {
  if (!BufferSize) return EFI_INVALID_PARAMETER;
  std::vector<core::Handle *> found;
  core::Registration *r = nullptr;
  EFI_STATUS status = Search(SearchType, Protocol, SearchKey, found, &r);
  if (status == EFI_NOT_FOUND) *BufferSize = 0;
  if (status != EFI_SUCCESS) return status;
  UINTN needed = found.size() * sizeof(EFI_HANDLE);
  // Three handles need 24 bytes with 8-byte pointers; a smaller buffer gets that size back and
  // nothing is copied.
  if (*BufferSize < needed) {
    *BufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Checked after the size, so a caller may pass a null buffer with size 0 to learn how much it
  // needs.
  if (!Buffer) return EFI_INVALID_PARAMETER;
  *BufferSize = needed;
  std::copy(found.begin(), found.end(), Buffer);
  // Consumed only now, so a caller told its buffer was too small finds the same handle on the
  // retry.
  if (r) r->pending.pop_front();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                     UINTN *NoHandles, EFI_HANDLE **Buffer) {
  if (!NoHandles || !Buffer) return EFI_INVALID_PARAMETER;
  *NoHandles = 0;
  *Buffer = nullptr;
  std::vector<core::Handle *> found;
  core::Registration *r = nullptr;
  EFI_STATUS status = Search(SearchType, Protocol, SearchKey, found, &r);
  if (status != EFI_SUCCESS) return status;
  // The caller owns this array and frees it with FreePool.
  auto *out = static_cast<EFI_HANDLE *>(AllocateForCaller(found.size() * sizeof(EFI_HANDLE)));
  if (!out) return EFI_OUT_OF_RESOURCES;
  std::copy(found.begin(), found.end(), out);
  *NoHandles = found.size();
  *Buffer = out;
  // Reached only after the allocation succeeded; when it fails the install stays pending.
  if (r) r->pending.pop_front();
  return EFI_SUCCESS;
}

// With a registration key it returns and consumes the oldest pending install; without one it
// returns the interface with the lowest install number.
EFI_STATUS EFIAPI LocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (!Protocol || !Interface) return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  if (Registration) {
    core::Registration *r = AsRegistration(Registration);
    if (!r) return EFI_INVALID_PARAMETER;
    // A key registered for another GUID counts as nothing found, and its queue is left alone.
    if (!GuidEqual(r->guid, *Protocol) || r->pending.empty()) return EFI_NOT_FOUND;
    *Interface = r->pending.front().second->pointer;
    r->pending.pop_front();
    return EFI_SUCCESS;
  }
  // Drivers look the same few protocols up again and again (the HII ones before each string);
  // the answers are kept until an interface is installed, reinstalled or removed.
  struct Answer {
    EFI_GUID guid;
    core::Interface *first;
  };
  static std::vector<Answer> answers;
  static uint64_t answersAt = 0;
  // Remembered entries are bare Interface pointers. Removal bumps the counter before freeing, so a
  // stale entry is discarded here before it can be used.
  if (answersAt != gProtocolEdits) {
    answers.clear();
    answersAt = gProtocolEdits;
  }
  core::Interface *first = nullptr;
  auto known = std::find_if(answers.begin(), answers.end(), [&](const Answer &a) { return GuidEqual(a.guid, *Protocol); });
  // A remembered null is an answer as well: a protocol nobody has installed is not searched for
  // again until something changes.
  if (known != answers.end()) {
    first = known->first;
  } else {
    for (core::Handle *h : gHandles)
      if (core::Interface *i = FindOn(h, *Protocol); i && (!first || i->seq < first->seq)) first = i;
    // Past 64 different GUIDs lookups still work, but each one not remembered scans the handles.
    if (answers.size() < 64) answers.push_back({*Protocol, first});
  }
  if (!first) return EFI_NOT_FOUND;
  *Interface = first->pointer;
  return EFI_SUCCESS;
}

// Finds the handle that carries both `Protocol` and the longest device path that is a prefix of
// the given one. *DevicePath then moves to the unmatched rest. For an 18-byte path with candidates
// of 12 and 6 matching bytes, the 12-byte one wins and 6 bytes plus the end node remain.
EFI_STATUS EFIAPI LocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device) {
  if (!Protocol || !DevicePath || !*DevicePath || !Device) return EFI_INVALID_PARAMETER;
  const auto *source = reinterpret_cast<const uint8_t *>(*DevicePath);
  size_t sourceSize = DevicePathSize(source);
  if (sourceSize == SIZE_MAX) return EFI_INVALID_PARAMETER;
  core::Handle *best = nullptr;
  size_t bestSize = 0;
  for (core::Handle *h : gHandles) {
    if (!FindOn(h, *Protocol)) continue;
    core::Interface *path = FindOn(h, kDevicePathProtocolGuid);
    if (!path || !path->pointer) continue;
    size_t size = DevicePathSize(path->pointer);
    // On equal lengths the handle created earlier stays. Testing `best` first lets a path of size
    // 0 match when nothing else has.
    if (size == SIZE_MAX || size > sourceSize || (best && size <= bestSize)) continue;
    // The sizes leave out the end node, so only the nodes themselves are compared.
    if (std::memcmp(path->pointer, source, size) != 0) continue;
    best = h;
    bestSize = size;
  }
  if (!best) return EFI_NOT_FOUND;
  *Device = best;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<uint8_t *>(source + bestSize));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle,
                               EFI_HANDLE ControllerHandle, UINT32 Attributes) {
  if (!Protocol) return EFI_INVALID_PARAMETER;
  // A test only asks whether the protocol is there, so Interface may be null and is not touched.
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    if (!Interface) return EFI_INVALID_PARAMETER;
    *Interface = nullptr;
  }
  core::Handle *h = AsHandle(Handle);
  if (!h) return EFI_INVALID_PARAMETER;
  constexpr UINT32 kByDriverExclusive = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;
  // Attributes are compared as a whole value, so combinations other than BY_DRIVER with EXCLUSIVE
  // are refused.
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      // A child controller cannot be the handle whose protocol it opens.
      if (!AsHandle(AgentHandle) || !AsHandle(ControllerHandle) || Handle == ControllerHandle)
        return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case kByDriverExclusive:
      if (!AsHandle(AgentHandle) || !AsHandle(ControllerHandle)) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      // Only the agent is checked; the controller is recorded as given.
      if (!AsHandle(AgentHandle)) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  TplScope scope(TPL_NOTIFY);
  core::Interface *i = FindOn(h, *Protocol);
  if (!i) return EFI_UNSUPPORTED;
  if (Attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL) return EFI_SUCCESS;

  // One pass finds both an identical record and whether any driver or exclusive open exists,
  // whoever made it.
  OpenRecord *exact = nullptr;
  bool byDriver = false, exclusive = false;
  for (OpenRecord &o : i->opens) {
    if (o.agent == AgentHandle && o.controller == ControllerHandle && o.attributes == Attributes) exact = &o;
    byDriver |= (o.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0;
    exclusive |= (o.attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0;
  }
  if (Attributes == EFI_OPEN_PROTOCOL_BY_DRIVER && (byDriver || exclusive)) {
    // The same agent and controller asking again still receive the interface, with a status saying
    // that they already hold it.
    if (exact) {
      *Interface = i->pointer;
      return EFI_ALREADY_STARTED;
    }
    return EFI_ACCESS_DENIED;
  }
  // Covers EXCLUSIVE both alone and combined with BY_DRIVER.
  if (Attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) {
    if (exclusive) {
      if (exact) {
        *Interface = i->pointer;
        return EFI_ALREADY_STARTED;
      }
      return EFI_ACCESS_DENIED;
    }
    // Drivers holding the protocol are not disconnected here.
    if (byDriver) return EFI_ACCESS_DENIED;
  }
  // Only the shareable kinds get here with a match, since a repeated driver or exclusive open has
  // returned above. Two identical GET_PROTOCOL opens leave one record with count 2.
  if (exact) {
    ++exact->count;
  } else {
    i->opens.push_back(OpenRecord{AgentHandle, ControllerHandle, Attributes, 1});
  }
  *Interface = i->pointer;
  return EFI_SUCCESS;
}

// Removes every record of the agent and controller pair, whatever its attributes or count: a
// record with count 2 is gone after one close.
EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                EFI_HANDLE ControllerHandle) {
  core::Handle *h = AsHandle(Handle);
  // A null controller is accepted and matches records that were opened without one.
  if (!h || !Protocol || !AsHandle(AgentHandle) || (ControllerHandle && !AsHandle(ControllerHandle)))
    return EFI_INVALID_PARAMETER;
  TplScope scope(TPL_NOTIFY);
  core::Interface *i = FindOn(h, *Protocol);
  if (!i) return EFI_NOT_FOUND;
  auto matches = [&](const OpenRecord &o) { return o.agent == AgentHandle && o.controller == ControllerHandle; };
  auto end = std::remove_if(i->opens.begin(), i->opens.end(), matches);
  // remove_if returning the end means no record matched; this must be tested before the erase
  // changes the vector.
  if (end == i->opens.end()) return EFI_NOT_FOUND;
  i->opens.erase(end, i->opens.end());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer, UINTN *EntryCount) {
  core::Handle *h = AsHandle(Handle);
  if (!h || !Protocol || !EntryBuffer || !EntryCount) return EFI_INVALID_PARAMETER;
  core::Interface *i = FindOn(h, *Protocol);
  if (!i) return EFI_NOT_FOUND;
  size_t count = i->opens.size();
  auto *out = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(
      AllocateForCaller(std::max<size_t>(count, 1) * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY)));
  if (!out) return EFI_OUT_OF_RESOURCES;
  for (size_t k = 0; k < count; ++k) {
    const OpenRecord &o = i->opens[k];
    out[k] = EFI_OPEN_PROTOCOL_INFORMATION_ENTRY{o.agent, o.controller, o.attributes, o.count};
  }
  *EntryBuffer = out;
  *EntryCount = count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount) {
  core::Handle *h = AsHandle(Handle);
  if (!h || !ProtocolBuffer || !ProtocolBufferCount) return EFI_INVALID_PARAMETER;
  size_t count = h->protocols.size();
  auto *out = static_cast<EFI_GUID **>(AllocateForCaller(count * sizeof(EFI_GUID *)));
  if (!out) return EFI_OUT_OF_RESOURCES;
  // The caller frees the array only. The GUIDs it points at belong to gGuids and stay readable
  // after an uninstall, until StopHandles.
  for (size_t k = 0; k < count; ++k) out[k] = const_cast<EFI_GUID *>(h->protocols[k]->guid);
  *ProtocolBuffer = out;
  *ProtocolBufferCount = count;
  return EFI_SUCCESS;
}

// Installs all pairs or none. On failure the pairs already done are taken off again and *Handle
// keeps its old value.
EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  if (!Handle) return EFI_INVALID_PARAMETER;
  __builtin_ms_va_list args;
  __builtin_ms_va_start(args, Handle);
  std::vector<Pair> pairs = ReadPairs(args);
  __builtin_ms_va_end(args);

  core::Handle *h = nullptr;
  if (*Handle && !(h = AsHandle(*Handle))) return EFI_INVALID_PARAMETER;
  TplScope scope(TPL_NOTIFY);
  // A device path that some handle already carries in full is a second copy of a device.
  for (const Pair &p : pairs) {
    if (!GuidEqual(*p.guid, kDevicePathProtocolGuid) || !p.pointer) continue;
    // A local copy, because LocateDevicePath moves the pointer it is given and the pair must keep
    // the original for the install.
    auto *path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(p.pointer);
    EFI_HANDLE existing = nullptr;
    // After a match `path` points at the unmatched rest. If an 18-byte path meets a handle with
    // its first 12 bytes, 6 remain and the install proceeds; if all 18 match, 0 remain and it is
    // refused.
    if (LocateDevicePath(p.guid, &path, &existing) == EFI_SUCCESS && DevicePathSize(path) == 0)
      return EFI_ALREADY_STARTED;
  }
  bool created = false;
  EFI_STATUS status = EFI_SUCCESS;
  size_t done = 0;
  // `done` counts the successes, so on failure it is also the index of the pair that was refused
  // and needs no undoing.
  for (; done < pairs.size(); ++done) {
    status = InstallOne(h, *pairs[done].guid, pairs[done].pointer, &created);
    if (status != EFI_SUCCESS) break;
  }
  if (status == EFI_SUCCESS) {
    *Handle = h;
    return EFI_SUCCESS;
  }
  Trace("protocol", "install multiple on %p failed, rolling back %zu", static_cast<void *>(h), done);
  while (done-- > 0) UninstallOne(h, *pairs[done].guid, pairs[done].pointer, true);
  // The rollback keeps the handle even when it is empty, so one created by this call is retired
  // here; a handle the caller supplied is left.
  if (created && h && h->protocols.empty()) RemoveHandle(h);
  return status;
}

// Removes all pairs or puts back those already removed.
EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  __builtin_ms_va_list args;
  __builtin_ms_va_start(args, Handle);
  std::vector<Pair> pairs = ReadPairs(args);
  __builtin_ms_va_end(args);

  core::Handle *h = AsHandle(Handle);
  if (!h) return EFI_INVALID_PARAMETER;
  TplScope scope(TPL_NOTIFY);
  size_t done = 0;
  EFI_STATUS status = EFI_SUCCESS;
  for (; done < pairs.size(); ++done) {
    // The handle is kept while pairs remain, because later removals or a reinstall still need it
    // live.
    status = UninstallOne(h, *pairs[done].guid, pairs[done].pointer, true);
    if (status != EFI_SUCCESS) break;
  }
  if (status != EFI_SUCCESS) {
    Trace("protocol", "uninstall multiple on %p failed, reinstalling %zu", static_cast<void *>(h), done);
    // Goes forward so the pairs keep their relative order. Each returns as a new Interface with a
    // new install number, at the end of the handle's list, and registrations are signaled again.
    for (size_t k = 0; k < done; ++k) InstallOne(h, *pairs[k].guid, pairs[k].pointer, nullptr);
    // The caller gets this status whatever made the pair fail, including a driver still holding
    // it.
    return EFI_INVALID_PARAMETER;
  }
  // Retired only once the whole list has succeeded.
  if (h->protocols.empty()) RemoveHandle(h);
  return EFI_SUCCESS;
}

// Frees live handles with their interfaces; retired handles have none left. After this, every
// handle, registration key and GUID pointer given out earlier is invalid.
void StopHandles() {
  for (core::Handle *h : gHandles) {
    for (core::Interface *i : h->protocols) delete i;
    delete h;
  }
  for (core::Handle *h : gDeadHandles) delete h;
  for (core::Registration *r : gRegistrations) delete r;
  for (core::Registration *r : gDeadRegistrations) delete r;
  gHandles.clear();
  // LocateProtocol's remembered answers live in a static there, out of reach here; moving the
  // counter makes its next lookup drop pointers to the interfaces just freed.
  ++gProtocolEdits;
  gLiveHandles.clear();
  gDeadHandles.clear();
  gRegistrations.clear();
  gLiveRegistrations.clear();
  gDeadRegistrations.clear();
  gGuids.clear();
}

}  // namespace internal
}  // namespace emu::core
