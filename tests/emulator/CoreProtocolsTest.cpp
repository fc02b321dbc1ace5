// The handle database: install/uninstall/reinstall, multiple installs with rollback, open and
// close with attributes, searches, device paths and registration notifications; the RNG.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emulator/core/Core.h"
#include "emulator/core/Rng.h"
#include "emulator/core/Trace.h"
#include "platform/Protocol/Rng.h"

namespace {

// These tests drive the handle database through the boot services and check each result both by
// status code and by looking the interface up again. Interfaces are mostly addresses of plain
// ints, since the tests compare pointers and do not call through them; the random number test is
// the exception. Handles come into being with their first protocol and vanish with their last, so
// the order of installs and uninstalls decides which handles are valid. Install order also fixes
// the order of search results, and many tests rely on it.
EFI_GUID kProtoA = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
// The three test GUIDs differ in their last byte alone, which makes them easy to tell apart in the
// trace: they end in 501, 502 and 503.
EFI_GUID kProtoB = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};
EFI_GUID kProtoC = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03}};
EFI_GUID kDevicePathGuid = {0x09576e91, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

// Builds a fresh handle database for each test, so handle counts and search orders start from
// nothing.
class CoreProtocols : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::core::CreateSystemTable();
    bs = emu::core::BootServices();
  }
  void TearDown() override { emu::core::DestroySystemTable(); }

  // Passing a null handle asks the install to create one. A failure is recorded without stopping
  // the test, and the caller then gets whatever the failed call left in `h`.
  EFI_HANDLE NewHandleWith(EFI_GUID &guid, void *iface) {
    EFI_HANDLE h = nullptr;
    EXPECT_EQ(bs->InstallProtocolInterface(&h, &guid, EFI_NATIVE_INTERFACE, iface), EFI_SUCCESS);
    return h;
  }

  EFI_BOOT_SERVICES *bs = nullptr;
  // Only the addresses matter: the distinct variables let a test tell which interface a lookup
  // returned.
  int ifaceA = 1, ifaceA2 = 2, ifaceB = 3, ifaceB2 = 4;
};

TEST_F(CoreProtocols, InstallReinstallUninstallAndHandleLifetime) {
  EFI_HANDLE h = NewHandleWith(kProtoA, &ifaceA);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(emu::TraceContains("protocol: install {11111111-2222-3333-4444-555555555501} on"));
  // A handle holds a protocol at most once, so a second install is refused even though the
  // interface differs.
  EXPECT_EQ(bs->InstallProtocolInterface(&h, &kProtoA, EFI_NATIVE_INTERFACE, &ifaceA2), EFI_INVALID_PARAMETER);
  // The install takes the handle by address and may write to it, so a copy is passed and then
  // compared with the original.
  EFI_HANDLE same = h;
  ASSERT_EQ(bs->InstallProtocolInterface(&same, &kProtoB, EFI_NATIVE_INTERFACE, &ifaceB), EFI_SUCCESS);
  EXPECT_EQ(same, h);

  EXPECT_EQ(bs->UninstallProtocolInterface(h, &kProtoA, &ifaceA2), EFI_NOT_FOUND);  // other interface
  // The third argument is the interface expected to be there now and the fourth is its
  // replacement. `ifaceB2` is not installed yet, so the swapped order fails and changes nothing.
  EXPECT_EQ(bs->ReinstallProtocolInterface(h, &kProtoB, &ifaceB2, &ifaceB), EFI_NOT_FOUND);
  ASSERT_EQ(bs->ReinstallProtocolInterface(h, &kProtoB, &ifaceB, &ifaceB2), EFI_SUCCESS);
  void *found = nullptr;
  ASSERT_EQ(bs->HandleProtocol(h, &kProtoB, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &ifaceB2);
  EXPECT_EQ(bs->HandleProtocol(h, &kProtoC, &found), EFI_UNSUPPORTED);

  ASSERT_EQ(bs->UninstallProtocolInterface(h, &kProtoA, &ifaceA), EFI_SUCCESS);
  EXPECT_TRUE(emu::core::IsValidHandle(h));
  ASSERT_EQ(bs->UninstallProtocolInterface(h, &kProtoB, &ifaceB2), EFI_SUCCESS);
  // The last protocol gone, the handle is gone: it is refused from then on.
  EXPECT_FALSE(emu::core::IsValidHandle(h));
  EXPECT_EQ(bs->HandleProtocol(h, &kProtoB, &found), EFI_INVALID_PARAMETER);
  // `h` is stale but not null, so it is not taken as a request for a new handle.
  EXPECT_EQ(bs->InstallProtocolInterface(&h, &kProtoA, EFI_NATIVE_INTERFACE, &ifaceA), EFI_INVALID_PARAMETER);

  // The trace keeps installs and uninstalls in order.
  std::vector<std::string> log;
  // The prefix "protocol: " is 10 characters long, so a closing brace at index p gives a length of
  // p - 9 and is itself kept. In an install line the brace is at 55, which yields 46 characters:
  // "install " and the 38 of the braced GUID.
  for (const auto &line : emu::TraceLines())
    if (line.rfind("protocol: ", 0) == 0) log.push_back(line.substr(10, line.find('}') - 9));  // up to the GUID
  std::vector<std::string> expected = {
      "install {11111111-2222-3333-4444-555555555501}", "install {11111111-2222-3333-4444-555555555502}",
      "reinstall {11111111-2222-3333-4444-555555555502}", "uninstall {11111111-2222-3333-4444-555555555501}",
      "uninstall {11111111-2222-3333-4444-555555555502}"};
  // Without this guard, a short log would make `log.end() - expected.size()` point before the
  // beginning.
  ASSERT_GE(log.size(), expected.size());
  // Comparing the tail ignores older trace lines. It also shows that the refused calls in between,
  // and the two after the last uninstall, add no line with this prefix.
  EXPECT_EQ(std::vector<std::string>(log.end() - expected.size(), log.end()), expected);
}

TEST_F(CoreProtocols, MultipleInstallRollsBackAndNullInterfaces) {
  EFI_HANDLE h = NewHandleWith(kProtoA, &ifaceA);
  // B goes in, then A collides: B must be taken out again.
  EXPECT_EQ(bs->InstallMultipleProtocolInterfaces(&h, &kProtoB, &ifaceB, &kProtoA, &ifaceA2, nullptr),
            EFI_INVALID_PARAMETER);
  // FindInterface returning null shows that B was undone, and the single remaining protocol is the
  // A that was there before the call.
  EXPECT_EQ(emu::core::FindInterface(h, kProtoB), nullptr);
  EXPECT_EQ(emu::core::ProtocolsOnHandle(h).size(), 1u);

  // On a new handle, a failure leaves no handle behind.
  EFI_HANDLE fresh = nullptr;
  // The first pair creates the handle and the second collides with it. Undoing the first takes
  // away the handle's sole protocol, so the handle disappears and `fresh` must be null again
  // instead of dangling.
  EXPECT_EQ(bs->InstallMultipleProtocolInterfaces(&fresh, &kProtoC, &ifaceA, &kProtoC, &ifaceB, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(fresh, nullptr);
  EXPECT_TRUE(emu::core::HandlesWithProtocol(kProtoC).empty());

  // Named-event style: a GUID with a NULL interface, then uninstalled at once.
  EFI_HANDLE named = nullptr;
  // The arguments are read in pairs and the list ends at a null GUID, so the first null is an
  // interface and the second is the terminator.
  ASSERT_EQ(bs->InstallMultipleProtocolInterfaces(&named, &kProtoC, nullptr, nullptr), EFI_SUCCESS);
  // Starting from a non-null value makes the check below prove that null was really written.
  void *found = &ifaceA;
  EXPECT_EQ(bs->HandleProtocol(named, &kProtoC, &found), EFI_SUCCESS);
  EXPECT_EQ(found, nullptr);
  ASSERT_EQ(bs->UninstallMultipleProtocolInterfaces(named, &kProtoC, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(emu::core::IsValidHandle(named));

  // A failing multiple uninstall puts back what it took, on the same handle.
  EFI_HANDLE two = nullptr;
  ASSERT_EQ(bs->InstallMultipleProtocolInterfaces(&two, &kProtoA, &ifaceA, &kProtoB, &ifaceB, nullptr), EFI_SUCCESS);
  // A matches and is removed first; then B fails because `ifaceB2` is not what is installed. A
  // must come back with its original interface.
  EXPECT_EQ(bs->UninstallMultipleProtocolInterfaces(two, &kProtoA, &ifaceA, &kProtoB, &ifaceB2, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_TRUE(emu::core::IsValidHandle(two));
  EXPECT_EQ(emu::core::FindInterface(two, kProtoA), &ifaceA);
  EXPECT_EQ(emu::core::FindInterface(two, kProtoB), &ifaceB);
}

// A BY_DRIVER open ties the interface to one agent and controller. Until that pair closes it,
// other drivers are turned away and the interface can be neither removed nor replaced.
TEST_F(CoreProtocols, OpenByDriverDeniesUninstallUntilClosed) {
  int agentIface = 0, agent2Iface = 0, ctrlIface = 0;
  EFI_HANDLE agent = NewHandleWith(kProtoC, &agentIface);
  EFI_HANDLE agent2 = NewHandleWith(kProtoC, &agent2Iface);
  EFI_HANDLE controller = NewHandleWith(kProtoB, &ctrlIface);
  EFI_HANDLE h = NewHandleWith(kProtoA, &ifaceA);

  void *found = nullptr;
  ASSERT_EQ(bs->OpenProtocol(h, &kProtoA, &found, agent, controller, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);
  EXPECT_EQ(found, &ifaceA);
  // Cleared so that the next check shows the interface being returned even with the
  // already-started status.
  found = nullptr;
  EXPECT_EQ(bs->OpenProtocol(h, &kProtoA, &found, agent, controller, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_ALREADY_STARTED);
  EXPECT_EQ(found, &ifaceA);
  EXPECT_EQ(bs->OpenProtocol(h, &kProtoA, &found, agent2, controller, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_ACCESS_DENIED);
  // Adding EXCLUSIVE does not push out the driver that holds the interface here.
  EXPECT_EQ(bs->OpenProtocol(h, &kProtoA, &found, agent2, controller,
                             EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE),
            EFI_ACCESS_DENIED);
  // A plain GET_PROTOCOL open is allowed beside the driver's open, and it is recorded under
  // `agent2` with no controller.
  ASSERT_EQ(bs->OpenProtocol(h, &kProtoA, &found, agent2, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_SUCCESS);

  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *info = nullptr;
  UINTN count = 0;
  ASSERT_EQ(bs->OpenProtocolInformation(h, &kProtoA, &info, &count), EFI_SUCCESS);
  // The records are the two successful opens, in the order they were made; the repeated and the
  // denied attempts left none.
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(info[0].AgentHandle, agent);
  EXPECT_EQ(info[0].ControllerHandle, controller);
  EXPECT_EQ(info[0].Attributes, EFI_OPEN_PROTOCOL_BY_DRIVER);
  EXPECT_EQ(info[1].Attributes, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  // The list is a pool allocation that belongs to the caller.
  EXPECT_EQ(bs->FreePool(info), EFI_SUCCESS);

  EXPECT_EQ(bs->UninstallProtocolInterface(h, &kProtoA, &ifaceA), EFI_ACCESS_DENIED);
  EXPECT_EQ(bs->ReinstallProtocolInterface(h, &kProtoA, &ifaceA, &ifaceA2), EFI_ACCESS_DENIED);
  // A close must match both agent and controller: `agent2` opened without a controller, so naming
  // one finds nothing.
  EXPECT_EQ(bs->CloseProtocol(h, &kProtoA, agent2, controller), EFI_NOT_FOUND);  // no such open
  // This removes the driver's record and leaves the GET_PROTOCOL one in place for the uninstall
  // below.
  ASSERT_EQ(bs->CloseProtocol(h, &kProtoA, agent, controller), EFI_SUCCESS);
  EXPECT_EQ(bs->CloseProtocol(h, &kProtoA, agent, controller), EFI_NOT_FOUND);
  // A GET_PROTOCOL open does not hold the interface.
  EXPECT_EQ(bs->UninstallProtocolInterface(h, &kProtoA, &ifaceA), EFI_SUCCESS);
}

TEST_F(CoreProtocols, OpenProtocolParameterChecks) {
  int other = 0;
  EFI_HANDLE agent = NewHandleWith(kProtoC, &other);
  EFI_HANDLE h = NewHandleWith(kProtoA, &ifaceA);
  int notAHandle = 0;
  // Each row is one OpenProtocol call that differs from a valid one in the point named by `what`.
  // `nullInterface` makes the loop pass null for the output pointer, which a TEST_PROTOCOL open
  // permits and a GET_PROTOCOL open does not.
  struct Case {
    const char *what;
    EFI_HANDLE handle;
    bool nullInterface;
    EFI_HANDLE agent;
    EFI_HANDLE controller;
    UINT32 attributes;
    EFI_GUID *protocol;
    EFI_STATUS expected;
  } cases[] = {
      {"child controller on itself", h, false, agent, h, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER, &kProtoA,
       EFI_INVALID_PARAMETER},
      {"by driver without agent", h, false, nullptr, agent, EFI_OPEN_PROTOCOL_BY_DRIVER, &kProtoA,
       EFI_INVALID_PARAMETER},
      {"exclusive with a bogus agent", h, false, &notAHandle, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE, &kProtoA,
       EFI_INVALID_PARAMETER},
      {"two attributes", h, false, agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL | EFI_OPEN_PROTOCOL_TEST_PROTOCOL,
       &kProtoA, EFI_INVALID_PARAMETER},
      {"null interface", h, true, agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL, &kProtoA, EFI_INVALID_PARAMETER},
      {"bogus handle", &notAHandle, false, agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL, &kProtoA,
       EFI_INVALID_PARAMETER},
      {"absent protocol", h, false, agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL, &kProtoB, EFI_UNSUPPORTED},
      {"test without interface", h, true, agent, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL, &kProtoA, EFI_SUCCESS},
      {"test of an absent protocol", h, true, agent, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL, &kProtoB,
       EFI_UNSUPPORTED},
  };
  for (const Case &c : cases) {
    // Declared inside the loop so that a result from one row cannot carry over to the next.
    void *found = nullptr;
    EXPECT_EQ(
        bs->OpenProtocol(c.handle, c.protocol, c.nullInterface ? nullptr : &found, c.agent, c.controller, c.attributes),
        c.expected)
        << c.what;
  }
  // The rows that were refused must not have left a record either, so the count is zero after the
  // whole table.
  EXPECT_EQ(emu::core::OpenCount(h, kProtoA), 0u);  // a test open leaves no record
}

TEST_F(CoreProtocols, LocateHandleSizeQueryAndOrder) {
  int i1 = 0, i2 = 0, i3 = 0;
  // `h1` is created first but gets A last, which separates creation order from A's install order
  // in the checks below.
  EFI_HANDLE h1 = NewHandleWith(kProtoB, &i1);
  EFI_HANDLE h2 = NewHandleWith(kProtoA, &i2);
  EFI_HANDLE h3 = NewHandleWith(kProtoA, &i3);
  // Installed on the oldest handle last: ByProtocol follows the protocol's install order.
  ASSERT_EQ(bs->InstallProtocolInterface(&h1, &kProtoA, EFI_NATIVE_INTERFACE, &i1), EFI_SUCCESS);

  UINTN size = 0;
  EXPECT_EQ(bs->LocateHandle(ByProtocol, &kProtoA, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 3 * sizeof(EFI_HANDLE));
  // `size` now holds the needed 3 handles from the previous call, so the buffer is no longer too
  // small; it is null, and that is a different error.
  EXPECT_EQ(bs->LocateHandle(ByProtocol, &kProtoA, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
  // One slot more than needed, so the returned size shows the bytes used and not the capacity
  // passed in.
  EFI_HANDLE buffer[4] = {};
  size = sizeof buffer;
  ASSERT_EQ(bs->LocateHandle(ByProtocol, &kProtoA, nullptr, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(size, 3 * sizeof(EFI_HANDLE));
  EXPECT_EQ(buffer[0], h2);
  EXPECT_EQ(buffer[1], h3);
  EXPECT_EQ(buffer[2], h1);
  // The last call shrank `size` to the bytes it used, so the full capacity is set again.
  size = sizeof buffer;
  EXPECT_EQ(bs->LocateHandle(ByProtocol, &kProtoC, nullptr, &size, buffer), EFI_NOT_FOUND);
  EXPECT_EQ(bs->LocateHandle(ByProtocol, nullptr, nullptr, &size, buffer), EFI_INVALID_PARAMETER);
  int bogusKey = 0;
  EXPECT_EQ(bs->LocateHandle(ByRegisterNotify, nullptr, &bogusKey, &size, buffer), EFI_INVALID_PARAMETER);

  UINTN count = 0;
  EFI_HANDLE *all = nullptr;
  ASSERT_EQ(bs->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &all), EFI_SUCCESS);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(all[0], h1);  // creation order
  EXPECT_EQ(bs->FreePool(all), EFI_SUCCESS);

  void *iface = nullptr;
  ASSERT_EQ(bs->LocateProtocol(&kProtoA, nullptr, &iface), EFI_SUCCESS);
  // Without a registration the answer is the oldest install of A, which is on `h2`.
  EXPECT_EQ(iface, &i2);
  EXPECT_EQ(bs->LocateProtocol(&kProtoC, nullptr, &iface), EFI_NOT_FOUND);
  // A failed search clears the output, so the earlier `&i2` does not linger.
  EXPECT_EQ(iface, nullptr);

  EFI_GUID **guids = nullptr;
  ASSERT_EQ(bs->ProtocolsPerHandle(h1, &guids, &count), EFI_SUCCESS);
  ASSERT_EQ(count, 2u);
  // The GUIDs of a handle come in the order they were installed on it: B first, A later.
  EXPECT_EQ(memcmp(guids[0], &kProtoB, sizeof(EFI_GUID)), 0);
  EXPECT_EQ(memcmp(guids[1], &kProtoA, sizeof(EFI_GUID)), 0);
  // One free releases the array; the GUIDs it points to are not freed separately.
  EXPECT_EQ(bs->FreePool(guids), EFI_SUCCESS);
}

// Device paths as raw nodes: type, sub-type, 16-bit length, data.
std::vector<uint8_t> Path(std::initializer_list<std::vector<uint8_t>> nodes) {
  std::vector<uint8_t> out;
  // Nodes are joined without padding, since a reader finds the next one by adding the length of
  // the current one.
  for (const auto &n : nodes) out.insert(out.end(), n.begin(), n.end());
  // The end node closes the path; its length of 4 is the bare header.
  out.insert(out.end(), {0x7F, 0xFF, 4, 0});
  return out;
}
// The length in the third and fourth bytes, low byte first, includes the 4-byte header: 12 here,
// and 6 for the nodes below with their 2 bytes of data.
const std::vector<uint8_t> kRoot = {0x02, 0x01, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0};
const std::vector<uint8_t> kPci = {0x01, 0x01, 6, 0, 0x00, 0x1F};
// Same type and length as `kPci` but a different last byte, so the two make sibling paths that
// must not match each other.
const std::vector<uint8_t> kPci2 = {0x01, 0x01, 6, 0, 0x00, 0x14};
const std::vector<uint8_t> kUsb = {0x03, 0x05, 6, 0, 0x02, 0x00};

// LocateProtocol keeps its answers between lookups; every change to the interfaces must show.
TEST_F(CoreProtocols, LocateProtocolFollowsInstallsReinstallsAndRemovals) {
  // Folds a failed search and a null interface into one null result, so each step below is a
  // single comparison.
  auto located = [&](EFI_GUID &guid) {
    void *iface = nullptr;
    return bs->LocateProtocol(&guid, nullptr, &iface) == EFI_SUCCESS ? iface : nullptr;
  };
  // This lookup matters although nothing is installed: it gives the service a negative answer to
  // remember, which the following install must make void.
  EXPECT_EQ(located(kProtoA), nullptr);
  EFI_HANDLE h1 = NewHandleWith(kProtoA, &ifaceA);
  EXPECT_EQ(located(kProtoA), &ifaceA) << "a not-found answer is not kept past an install";
  EFI_HANDLE h2 = NewHandleWith(kProtoA, &ifaceA2);
  // A newer install does not displace the older one as the answer.
  EXPECT_EQ(located(kProtoA), &ifaceA);
  // `h1` moves behind `h2` in the order, so the answer changes to an interface that was not itself
  // touched.
  ASSERT_EQ(bs->ReinstallProtocolInterface(h1, &kProtoA, &ifaceA, &ifaceB), EFI_SUCCESS);
  EXPECT_EQ(located(kProtoA), &ifaceA2) << "a reinstall counts as the newest install";
  // With `h2` gone, the answer falls back to `h1` and must be its new interface `ifaceB`, not the
  // replaced `ifaceA`.
  ASSERT_EQ(bs->UninstallProtocolInterface(h2, &kProtoA, &ifaceA2), EFI_SUCCESS);
  EXPECT_EQ(located(kProtoA), &ifaceB);
  ASSERT_EQ(bs->UninstallProtocolInterface(h1, &kProtoA, &ifaceB), EFI_SUCCESS);
  EXPECT_EQ(located(kProtoA), nullptr);
}

TEST_F(CoreProtocols, LocateDevicePathTakesLongestPrefix) {
  auto rootPath = Path({kRoot});
  auto pciPath = Path({kRoot, kPci});
  auto otherPci = Path({kRoot, kPci2});
  auto usbPath = Path({kRoot, kPci, kUsb});
  int a1 = 0, a2 = 0, a3 = 0;
  // The handles form a small tree: one root, two siblings below it and a device under the first
  // sibling.
  EFI_HANDLE root = nullptr, pci = nullptr, other = nullptr, usb = nullptr;
  ASSERT_EQ(bs->InstallMultipleProtocolInterfaces(&root, &kDevicePathGuid, rootPath.data(), &kProtoA, &a1, nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(bs->InstallMultipleProtocolInterfaces(&pci, &kDevicePathGuid, pciPath.data(), &kProtoA, &a2, nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(bs->InstallMultipleProtocolInterfaces(&other, &kDevicePathGuid, otherPci.data(), &kProtoA, &a3, nullptr),
            EFI_SUCCESS);
  // The deepest node carries a device path but not the protocol searched for.
  ASSERT_EQ(bs->InstallMultipleProtocolInterfaces(&usb, &kDevicePathGuid, usbPath.data(), nullptr), EFI_SUCCESS);

  // The same bytes as `usbPath` in a separate buffer, so a match depends on content and not on the
  // address.
  auto query = Path({kRoot, kPci, kUsb});
  auto *dp = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(query.data());
  EFI_HANDLE device = nullptr;
  // The service advances `dp` past the part it matched. The match is root plus first sibling, 12 +
  // 6 = 18 bytes, so `dp` ends at the last node of the query.
  ASSERT_EQ(bs->LocateDevicePath(&kProtoA, &dp, &device), EFI_SUCCESS);
  EXPECT_EQ(device, pci);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(dp), query.data() + kRoot.size() + kPci.size());

  // The previous call moved `dp`, so it is put back to the start before each new search.
  dp = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(query.data());
  ASSERT_EQ(bs->LocateDevicePath(&kDevicePathGuid, &dp, &device), EFI_SUCCESS);
  // Every handle here carries a device path, so the deepest one matches the full query this time.
  EXPECT_EQ(device, usb);

  dp = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(query.data());
  EXPECT_EQ(bs->LocateDevicePath(&kProtoB, &dp, &device), EFI_NOT_FOUND);
  std::vector<uint8_t> broken = {0x01, 0x01, 2, 0};  // node shorter than its header
  dp = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(broken.data());
  EXPECT_EQ(bs->LocateDevicePath(&kProtoA, &dp, &device), EFI_INVALID_PARAMETER);

  // A second handle with an identical device path is refused.
  auto copy = pciPath;
  EFI_HANDLE dup = nullptr;
  // The bytes are compared, not the pointers: the copy lies at another address and is still
  // recognised.
  EXPECT_EQ(bs->InstallMultipleProtocolInterfaces(&dup, &kDevicePathGuid, copy.data(), nullptr), EFI_ALREADY_STARTED);
  EXPECT_EQ(dup, nullptr);
}

// The context shared between a test and its notify function. `bs` and `registration` go in; `seen`
// and `calls` come out. The registration is filled in after the event is created, and must be set
// before the first install that signals it.
struct NotifyLog {
  EFI_BOOT_SERVICES *bs;
  void *registration;
  std::vector<EFI_HANDLE> seen;
  int calls = 0;
};

// Drains the registration on each notification. One run may have to cover several installs,
// because signals that arrive while the notify is held back merge into one. Each search hands out
// one new handle, so the loop goes on until a search fails.
VOID EFIAPI CollectNewHandles(EFI_EVENT, VOID *context) {
  auto *log = static_cast<NotifyLog *>(context);
  ++log->calls;
  for (;;) {
    UINTN count = 0;
    EFI_HANDLE *handles = nullptr;
    if (log->bs->LocateHandleBuffer(ByRegisterNotify, nullptr, log->registration, &count, &handles) != EFI_SUCCESS)
      break;
    EXPECT_EQ(count, 1u);  // one new handle per call
    log->seen.push_back(handles[0]);
    log->bs->FreePool(handles);
  }
}

TEST_F(CoreProtocols, RegisterProtocolNotifyReportsEachNewHandleOnce) {
  int before = 0, i2 = 0, i3 = 0, i4 = 0, reinstalled = 0;
  NewHandleWith(kProtoA, &before);  // present before the registration: not reported
  // The event keeps the address of `log`, so the log has to stay alive until the event is closed.
  NotifyLog log{bs, nullptr, {}, 0};
  EFI_EVENT event = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CollectNewHandles, &log, &event), EFI_SUCCESS);
  ASSERT_EQ(bs->RegisterProtocolNotify(&kProtoA, event, &log.registration), EFI_SUCCESS);
  EXPECT_EQ(log.calls, 0);

  // The notify runs inside the install call, before a named event's immediate uninstall.
  EFI_HANDLE named = nullptr;
  // A null interface counts as an install too and triggers the notification.
  ASSERT_EQ(bs->InstallProtocolInterface(&named, &kProtoA, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
  EXPECT_EQ(log.calls, 1);
  // The handle vanishes here, so its presence in `seen` proves that the notify had already run.
  ASSERT_EQ(bs->UninstallProtocolInterface(named, &kProtoA, nullptr), EFI_SUCCESS);
  ASSERT_EQ(log.seen.size(), 1u);
  EXPECT_EQ(log.seen[0], named);

  // Installs at TPL_CALLBACK: the notify waits for the TPL to drop, then sees both handles.
  EFI_TPL old = bs->RaiseTPL(TPL_CALLBACK);
  // The notify itself runs at TPL_CALLBACK, so it cannot interrupt code that is already at that
  // level.
  EFI_HANDLE h2 = NewHandleWith(kProtoA, &i2);
  EFI_HANDLE h3 = NewHandleWith(kProtoA, &i3);
  EXPECT_EQ(log.calls, 1);
  bs->RestoreTPL(old);
  // Two installs led to one more call, from 1 to 2, and its loop collected both handles.
  EXPECT_EQ(log.calls, 2);
  ASSERT_EQ(log.seen.size(), 3u);
  EXPECT_EQ(log.seen[1], h2);
  EXPECT_EQ(log.seen[2], h3);

  // LocateProtocol with the registration: the next new interface, once.
  ASSERT_EQ(bs->CloseEvent(event), EFI_SUCCESS);  // closing drops the registration
  EFI_EVENT plain = nullptr;
  void *registration = nullptr;
  // An event without type or notify function does nothing by itself; it just becomes signalled and
  // can be polled.
  ASSERT_EQ(bs->CreateEvent(0, 0, nullptr, nullptr, &plain), EFI_SUCCESS);
  ASSERT_EQ(bs->RegisterProtocolNotify(&kProtoA, plain, &registration), EFI_SUCCESS);
  void *iface = nullptr;
  // The earlier handles still carry A, but a new registration starts empty and reports later
  // installs alone.
  EXPECT_EQ(bs->LocateProtocol(&kProtoA, registration, &iface), EFI_NOT_FOUND);
  EFI_HANDLE h4 = NewHandleWith(kProtoA, &i4);
  // The reinstall puts an already known handle back among the new ones, so two interfaces are now
  // waiting.
  ASSERT_EQ(bs->ReinstallProtocolInterface(h2, &kProtoA, &i2, &reinstalled), EFI_SUCCESS);
  EXPECT_EQ(bs->CheckEvent(plain), EFI_SUCCESS);  // signalled by the installs
  // The waiting interfaces come out in the order they arrived, one per call: `i4` from the new
  // handle, then the reinstalled one. After that, the registration is empty again.
  ASSERT_EQ(bs->LocateProtocol(&kProtoA, registration, &iface), EFI_SUCCESS);
  EXPECT_EQ(iface, &i4);
  ASSERT_EQ(bs->LocateProtocol(&kProtoA, registration, &iface), EFI_SUCCESS);
  EXPECT_EQ(iface, &reinstalled);
  EXPECT_EQ(bs->LocateProtocol(&kProtoA, registration, &iface), EFI_NOT_FOUND);
  (void)h4;
  EXPECT_EQ(log.seen.size(), 3u);  // the closed event saw none of this
}

}  // namespace

// The RNG protocol over the host's generator: raw bytes only, and fresh ones each call.
TEST_F(CoreProtocols, RngGivesRawHostBytes) {
  // The protocol is not part of the basic system table here, so it is installed before it can be
  // located.
  emu::core::InstallRng();
  EFI_RNG_PROTOCOL *rng = nullptr;
  ASSERT_EQ(bs->LocateProtocol(&gEfiRngProtocolGuid, nullptr, reinterpret_cast<void **>(&rng)), EFI_SUCCESS);
  UINTN size = 0;
  // A size of 0 asks how much room the list of algorithms needs; the next call passes on the size
  // written here.
  EXPECT_EQ(rng->GetInfo(rng, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EFI_RNG_ALGORITHM algorithm{};
  ASSERT_EQ(rng->GetInfo(rng, &size, &algorithm), EFI_SUCCESS);
  EXPECT_TRUE(emu::core::GuidEqual(algorithm, gEfiRngAlgorithmRaw));
  std::vector<uint8_t> a(32), b(32);
  // A null algorithm leaves the choice to the implementation, while the next call names the raw
  // one explicitly. Both must work.
  ASSERT_EQ(rng->GetRNG(rng, nullptr, a.size(), a.data()), EFI_SUCCESS);
  ASSERT_EQ(rng->GetRNG(rng, &algorithm, b.size(), b.data()), EFI_SUCCESS);
  // Two independent 32-byte draws match with a chance of 1 in 2^256, so equal buffers would mean
  // repeated output.
  EXPECT_NE(a, b);
  // Any GUID that is not a listed algorithm will do for the refusal, so a test protocol's GUID is
  // borrowed.
  EFI_RNG_ALGORITHM other = kProtoA;
  EXPECT_EQ(rng->GetRNG(rng, &other, a.size(), a.data()), EFI_UNSUPPORTED);
  EXPECT_EQ(rng->GetRNG(rng, nullptr, 0, a.data()), EFI_INVALID_PARAMETER);
}
