// Driver health on the emulated board: the driver and controller lines and their fallbacks,
// the message list, the actions each health asks for, the repair of a boot device with its
// progress before the image is loaded again, the managing driver found through the handle
// database, and the engine's device-path text.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/board/BoardDriverHealth.h"
#include "emulator/core/Core.h"
#include "emulator/core/RunEnd.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "emulator/storage/BootImages.h"
#include "emulator/storage/Disks.h"
#include "engine/DriverHealth.h"
#include "engine/FormSetParse.h"
#include "engine/HiiStrings.h"
#include "engine/Globals.h"
#include "post/BootOptions.h"
#include "post/PostFlowRun.h"
#include "post/PostServices.h"
#include "tests/support/ParsedEngineState.h"

namespace {

using Bytes = std::vector<uint8_t>;
using emu::board::HealthControllerId;

// Copies the pool string and frees it, so a text can be passed here just once. A null result turns
// into a marker text that a comparison can show.
std::u16string Take(CHAR16 *text) {
  std::u16string s = text != nullptr ? std::u16string(text) : u"<null>";
  if (text != nullptr) FreePool(text);
  return s;
}

// What the message boxes showed, and the button each answers with.
std::vector<std::pair<std::u16string, std::u16string>> gBoxes;
// 0 goes ahead with what a box asks and 1 declines; the test of reconnect and reboot uses both.
UINT8 gAnswer = 0;
EFI_STATUS EFIAPI RecordBox(CHAR16 *title, CHAR16 *message, UINT32, UINT8 *chosen) {
  gBoxes.emplace_back(title, message);
  if (chosen) *chosen = gAnswer;
  return EFI_SUCCESS;
}
std::vector<std::pair<UINT8, UINT8>> gProgress;   // (action, percentage)
EFI_STATUS EFIAPI RecordProgress(UINT8 action, CHAR16 *, CHAR16 *message, CHAR16 *, UINT8 percentage, VOID **box,
                                 POST_HOT_KEY *) {
  gProgress.emplace_back(action, percentage);
  // The caller gets some non-null address as its box handle; it is not read back here.
  if (action == POST_PROGRESS_BOX_OPEN && box) *box = &gProgress;
  if (action == POST_PROGRESS_BOX_OPEN) gBoxes.emplace_back(u"progress", message);
  return EFI_SUCCESS;
}

class DriverHealthTest : public ::testing::Test {
 protected:
  // MachineOptions is virtual, and calling it here rather than in a constructor lets a derived
  // fixture's override take effect.
  void SetUp() override { Start(MachineOptions()); }
  // A test fixture that needs another machine says so here (the driver loads once a test).
  virtual emu::MachineOptions MachineOptions() { return {}; }
  // gPostServices and the controller hooks are global and outlive the test. The hooks must go in
  // particular because a test may have set lambdas that refer to its local variables.
  void TearDown() override {
    FreeDriverHealthList();
    gPostServices.ShowMessageBox = savedBox_;
    gPostServices.ShowProgressBox = savedProgress_;
    testsupport::FreeParsedEngineState();
    emu::core::SetControllerHooks({});
  }
  void Start(emu::MachineOptions options) {
    options.platformForms = true;   // the network adapter's configuration form
    machine_ = std::make_unique<emu::Machine>(options);
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    savedBox_ = gPostServices.ShowMessageBox;
    savedProgress_ = gPostServices.ShowProgressBox;
    gPostServices.ShowMessageBox = RecordBox;
    gPostServices.ShowProgressBox = RecordProgress;
    gBoxes.clear();
    gProgress.clear();
    gAnswer = 0;
  }
  // Reads the list as it stands, without collecting it, so a test first fills it with
  // WriteDriverHealthCount or CollectDriverHealthControllers.
  static std::vector<std::u16string> ControllerLines() {
    std::vector<std::u16string> lines;
    for (DRIVER_HEALTH_NODE *n = gDriverHealthList; n != nullptr; n = n->Next) lines.push_back(Take(GetControllerHealthText(n)));
    return lines;
  }
  std::unique_ptr<emu::Machine> machine_;
  POST_SERVICES_SHOW_MESSAGE_BOX savedBox_ = nullptr;
  POST_SERVICES_SHOW_PROGRESS_BOX savedProgress_ = nullptr;
};

TEST_F(DriverHealthTest, TheBoardsDriverAndItsControllersAreListedInEnglish) {
  EXPECT_EQ(Take(GetDriverHealthText(0)), u"BVX Storage and Network Driver     Repair Required");
  EXPECT_EQ(GetDriverHealthText(1), nullptr);
  // Counting also builds gDriverHealthList, which the lines below are read from.
  ASSERT_EQ(WriteDriverHealthCount(0), EFI_SUCCESS);
  auto count = emu::runtime::Find(DRIVER_HEALTH_COUNT_VARIABLE_NAME, gDriverHealthCountVariableGuid);
  ASSERT_TRUE(count);
  // The count is stored as a 64-bit number, low byte first: 5 controllers.
  EXPECT_EQ(count->data, (Bytes{5, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(count->attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS);
  EXPECT_EQ(ControllerLines(), (std::vector<std::u16string>{
                                   u"SATA Disk 0 (System)     Healthy",
                                   u"RAID 1 Volume     Repair Required",
                                   u"RAID Member Disk 1     Healthy",
                                   u"Onboard Network Adapter     Configuration Required",
                                   u"Serial Port Controller     Failed",
                               }));
  // A second count starts afresh.
  ASSERT_EQ(WriteDriverHealthCount(0), EFI_SUCCESS);
  EXPECT_EQ(ControllerLines().size(), 5u);
}

// A driver of the test's own: no Component Name 2, one controller, a message list of its own.
struct FakeDriver {
  EFI_DRIVER_HEALTH_PROTOCOL health{GetHealthStatus, Repair};
  EFI_HANDLE handle = nullptr;
  EFI_HANDLE controller = nullptr;
  // The protocol functions are static, so they reach the object through self. The constructor sets
  // it, and from then on the newest fake driver answers for any older one as well.
  static inline FakeDriver *self = nullptr;
  // Shared by all fake drivers, so a test that raises it sets it back to 0.
  static inline size_t messageCount = 0;
  static inline EFI_HII_HANDLE strings = nullptr;

  static EFI_STATUS EFIAPI GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL *, EFI_HANDLE controller, EFI_HANDLE child,
                                           EFI_DRIVER_HEALTH_STATUS *status, EFI_DRIVER_HEALTH_HII_MESSAGE **messages,
                                           EFI_HII_HANDLE *) {
    // A null controller asks about the driver as a whole and is answered as healthy. Any other
    // controller, or any child, is unsupported, so a collection finds exactly one controller.
    if (controller != nullptr && (controller != self->controller || child != nullptr)) return EFI_UNSUPPORTED;
    *status = EfiDriverHealthStatusHealthy;
    if (messages == nullptr) return EFI_SUCCESS;
    void *buffer = nullptr;
    // The list comes from pool memory because the caller of GetHealthStatus frees it. The extra
    // entry holds the null handle that ends the list.
    gBS->AllocatePool(EfiBootServicesData, (messageCount + 1) * sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE), &buffer);
    auto *list = static_cast<EFI_DRIVER_HEALTH_HII_MESSAGE *>(buffer);
    for (size_t i = 0; i < messageCount; ++i) list[i] = {ENGINE_STRINGS_HANDLE, 123, 0};
    list[messageCount] = {nullptr, 0, 0};
    *messages = list;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Repair(EFI_DRIVER_HEALTH_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, EFI_DRIVER_HEALTH_REPAIR_NOTIFY) {
    return EFI_SUCCESS;
  }
  explicit FakeDriver(bool withPath) {
    self = this;
    // Static, since the handle database holds a pointer to it. Function 2 of device 0x1F appears
    // in the text as PCI(1F|2).
    static Bytes path = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 2, 0x1F, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
    gBS->InstallProtocolInterface(&handle, &gEfiDriverHealthProtocolGuid, EFI_NATIVE_INTERFACE, &health);
    if (withPath) gBS->InstallProtocolInterface(&handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, path.data());
    // A handle exists only with at least one protocol on it, so an otherwise meaningless GUID
    // creates the controller.
    static EFI_GUID marker = {0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};
    gBS->InstallProtocolInterface(&controller, &marker, EFI_NATIVE_INTERFACE, nullptr);
  }
};

std::u16string Hex(const void *p) {
  char text[32];
  snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  return std::u16string(text, text + strlen(text));
}

TEST_F(DriverHealthTest, UnnamedDriversAndControllersFallBackToTheirHandlesOrPaths) {
  // The board's driver is index 0, so the first fake driver is 1 and the second is 2.
  FakeDriver withPath(true);
  EXPECT_EQ(Take(GetDriverHealthText(1)), u"PCI(1F|2)\\     Healthy");
  FakeDriver bare(false);
  EXPECT_EQ(Take(GetDriverHealthText(2)), u"Driver At Handle " + Hex(bare.handle) + u"     Healthy");
  EXPECT_EQ(CollectDriverHealthControllers(2), 1u);
  EXPECT_EQ(ControllerLines(), (std::vector<std::u16string>{u"Controller " + Hex(bare.controller) + u" Child 0     Healthy"}));
}

TEST_F(DriverHealthTest, AMessageListShowsAtMostFifteenTexts) {
  FakeDriver driver(false);
  FakeDriver::messageCount = 20;
  ASSERT_EQ(CollectDriverHealthControllers(1), 1u);
  RunDriverHealthAction(nullptr, 0);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0].first, u"Driver Health");
  std::u16string expected;
  for (int i = 0; i < 15; ++i) expected += u"Driver Health\n";
  EXPECT_EQ(gBoxes[0].second, expected);
  FakeDriver::messageCount = 0;
}

TEST_F(DriverHealthTest, EachHealthGetsItsAction) {
  // The configuration form can become a destination only if its page has been parsed, so this
  // comes before the actions.
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  // The numbers passed to RunDriverHealthAction below are positions in this list: 1 is the RAID
  // volume, 3 the network adapter and 4 the serial port.
  ASSERT_EQ(CollectDriverHealthControllers(0), 5u);
  // Repair required: repaired without a progress box, then its messages.
  RunDriverHealthAction(nullptr, 1);
  EXPECT_EQ(emu::board::RepairCount(), 1u);
  EXPECT_TRUE(gProgress.empty());
  EXPECT_EQ(emu::board::HealthStatus(emu::board::kRaidVolume), EfiDriverHealthStatusHealthy);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0].second, u"The RAID volume is consistent.\n");

  // Configuration required: its form set's page becomes the item's destination.
  CONTROL_INFO item{};
  // The item sits on page 2, which is later expected as the parent of the page it leads to. The
  // start value CONTROL_NO_DESTINATION shows that the action itself sets the destination.
  item.PageIndex = 2;
  item.DestinationPage = CONTROL_NO_DESTINATION;
  RunDriverHealthAction(&item, 3);
  ASSERT_NE(item.DestinationPage, CONTROL_NO_DESTINATION);
  PAGE_INFO page;   // the records are packed: read a copy
  std::memcpy(&page, GetPageInfo(item.DestinationPage), sizeof page);
  EXPECT_EQ(page.HiiHandle, reinterpret_cast<UINT64>(emu::board::NetworkConfigHiiHandle()));
  EXPECT_EQ(page.Flags & PAGE_FLAG_HIDDEN, 0u);
  EXPECT_EQ(page.ParentPageIndex, 2);
  EXPECT_EQ(gBoxes.back().second, u"The network adapter has no link settings yet. Open its configuration page.\n");

  // Failed: the messages only.
  RunDriverHealthAction(nullptr, 4);
  EXPECT_EQ(gBoxes.back().second, u"The serial port controller failed its self-test.\n");
}

TEST_F(DriverHealthTest, ReconnectAndRebootAskFirst) {
  std::vector<std::string> calls;
  emu::core::SetControllerHooks(
      {[&](EFI_HANDLE, EFI_HANDLE *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN recursive) {
         calls.push_back(recursive ? "connect recursive" : "connect");
         return EFI_SUCCESS;
       },
       [&](EFI_HANDLE, EFI_HANDLE, EFI_HANDLE) {
         calls.push_back("disconnect");
         return EFI_SUCCESS;
       }});
  // Set before collecting, so the list is built from the changed states.
  emu::board::SetHealthStatus(emu::board::kSerialPort, EfiDriverHealthStatusReconnectRequired);
  emu::board::SetHealthStatus(emu::board::kNetworkAdapter, EfiDriverHealthStatusRebootRequired);
  ASSERT_EQ(CollectDriverHealthControllers(0), 5u);
  // Declined: each action shows its question and then stops.
  gAnswer = 1;
  RunDriverHealthAction(nullptr, 4);
  RunDriverHealthAction(nullptr, 3);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(gBoxes.size(), 2u);
  EXPECT_EQ(gBoxes[0].second, u"Proceed with Reconnecting the Controller");
  gAnswer = 0;
  RunDriverHealthAction(nullptr, 4);
  // The drivers are taken off before they are connected again, and the connection reaches the
  // children as well.
  EXPECT_EQ(calls, (std::vector<std::string>{"disconnect", "connect recursive"}));
  // A reset ends the emulated run by throwing, so code after the call is reached just when no
  // reset happened.
  try {
    RunDriverHealthAction(nullptr, 3);
    ADD_FAILURE() << "no reset";
  } catch (const emu::RunEnded &end) {
    EXPECT_EQ(end.kind, emu::RunEnded::kReset);
    EXPECT_EQ(end.code, EfiResetCold);
  }
  // Two things are done before the reset: the RAID volume, still waiting for repair, is repaired,
  // and the list is freed.
  EXPECT_EQ(emu::board::RepairCount(), 1u) << "the RAID volume was repaired before the reset";
  EXPECT_EQ(gDriverHealthList, nullptr);
}

// The system disk's partition path with its OS loader.
Bytes SystemLoaderPath() {
  Bytes path = emu::storage::AppendNode(emu::storage::DiskDevicePath(emu::storage::DiskBus::kSata, 0),
                                        emu::storage::PartitionNode(emu::storage::DiskBus::kSata, 0));
  return emu::storage::AppendNode(path, emu::storage::FilePathNode(u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi"));
}

// The system disk starts out needing repair, unlike on the base fixture's board.
class BootDeviceRepair : public DriverHealthTest {
  emu::MachineOptions MachineOptions() override {
    emu::MachineOptions options;
    options.systemDiskNeedsRepair = true;
    return options;
  }
};

TEST_F(BootDeviceRepair, HappensWithItsProgressBeforeTheImageLoadsAgain) {
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  emu::storage::SetDefaultBootResult(EFI_SUCCESS);
  EXPECT_EQ(BootByOptionNumber(0, nullptr, 0), EFI_SUCCESS);
  // One start only: the repair comes before the image runs, so the second load must not start it
  // twice.
  ASSERT_EQ(emu::storage::StartedImages().size(), 1u);
  EXPECT_NE(emu::storage::StartedImages()[0].path.find("bootmgfw.efi"), std::string::npos);
  EXPECT_EQ(emu::board::RepairCount(), 1u);
  EXPECT_EQ(emu::board::RepairProgress().front(), (std::pair<uint64_t, uint64_t>{0, 5}));
  EXPECT_EQ(emu::board::RepairProgress().back(), (std::pair<uint64_t, uint64_t>{5, 5}));
  // Each step of the driver's 5 becomes a share of 100, so 1 of 5 is 20. Action 1 opens the box, 2
  // updates it and 3 closes it; 0 appears twice, for the opening and for the driver's first report
  // of 0 of 5.
  EXPECT_EQ(gProgress, (std::vector<std::pair<UINT8, UINT8>>{{1, 0}, {2, 0}, {2, 20}, {2, 40}, {2, 60}, {2, 80}, {2, 100}, {3, 100}}));
  ASSERT_FALSE(gBoxes.empty());
  EXPECT_EQ(gBoxes[0].second, u"Repairing the boot device: SATA Disk 0 (System)");

  // Healthy now: nothing more to repair; a device no Driver Health driver manages is not one.
  Bytes path = SystemLoaderPath();
  EXPECT_EQ(RepairBootDeviceHealth(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path.data())), EFI_SUCCESS);
  EXPECT_EQ(emu::board::RepairCount(), 1u);
  Bytes usb = emu::storage::DiskDevicePath(emu::storage::DiskBus::kUsb, 0);
  EXPECT_EQ(RepairBootDeviceHealth(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(usb.data())), EFI_UNSUPPORTED);
}

TEST_F(DriverHealthTest, TheManagingDriverIsFoundAndNamesItsControllerWithoutLooping) {
  // The search starts from the partition's file system handle, below the disk that the driver
  // manages, so it has to climb through the handle database.
  EFI_HANDLE partition = nullptr;
  for (const auto &disk : emu::storage::ListDisks())
    if (disk.bus == emu::storage::DiskBus::kSata && disk.port == 0) partition = disk.fileSystemHandle;
  EFI_HANDLE driver = nullptr;
  ASSERT_TRUE(FindDriverHealthForHandle(partition, &driver));
  EXPECT_EQ(driver, emu::board::DriverHealthDriverHandle());
  CHAR16 *name = nullptr;
  BOOLEAN childMatched = FALSE;
  ASSERT_TRUE(GetControllerDriverName(partition, nullptr, &name, &childMatched));
  EXPECT_EQ(std::u16string(name), u"SATA Disk 0 (System)");
  EXPECT_FALSE(childMatched);
  // Given a child, the name is the child's and childMatched tells so.
  ASSERT_TRUE(GetControllerDriverName(emu::board::HealthControllerHandle(emu::board::kRaidVolume),
                                      emu::board::RaidMemberHandle(), &name, &childMatched));
  EXPECT_EQ(std::u16string(name), u"RAID Member Disk 1");
  EXPECT_TRUE(childMatched);

  // Two handles whose protocols each opened the other by driver: the search ends.
  static EFI_GUID protocol = {0xABCD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EFI_HANDLE a = nullptr, b = nullptr, other = nullptr;
  gBS->InstallProtocolInterface(&a, &protocol, EFI_NATIVE_INTERFACE, nullptr);
  gBS->InstallProtocolInterface(&b, &protocol, EFI_NATIVE_INTERFACE, nullptr);
  gBS->InstallProtocolInterface(&other, &protocol, EFI_NATIVE_INTERFACE, nullptr);
  void *interface = nullptr;
  // The protocol on a is opened by b and the one on b by a, so following the openers goes from a
  // to b and back to a.
  gBS->OpenProtocol(a, &protocol, &interface, b, a, EFI_OPEN_PROTOCOL_BY_DRIVER);
  gBS->OpenProtocol(b, &protocol, &interface, a, b, EFI_OPEN_PROTOCOL_BY_DRIVER);
  EXPECT_TRUE(IsControllerOpenedByDriver(a, b));
  // No opener leads to other, so this search has to give up on the circle by itself.
  EXPECT_FALSE(IsControllerOpenedByDriver(a, other));
}

// ---- DevicePathToText ----

Bytes Node(uint8_t type, uint8_t subType, Bytes body) {
  Bytes node = {type, subType, static_cast<uint8_t>(4 + body.size()), static_cast<uint8_t>((4 + body.size()) >> 8)};
  node.insert(node.end(), body.begin(), body.end());
  return node;
}
// No root is put in front here, so each case shows exactly the nodes it lists.
Bytes Path(std::initializer_list<Bytes> nodes) {
  Bytes path;
  for (const Bytes &n : nodes) path.insert(path.end(), n.begin(), n.end());
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return path;
}
const Bytes kAcpiRoot = Node(ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});
// The first three GUID fields are stored low byte first: 78 56 34 12 prints as 12345678 and BC 9A
// as 9ABC, while the last eight bytes print in order.
const Bytes kGuidBytes = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 1, 2, 3, 4, 5, 6, 7, 8};
Bytes HardDrive(uint8_t signatureType) {
  Bytes body(38, 0);
  body[0] = 2;   // partition 2
  // The 16 signature bytes start at body offset 20. An MBR signature uses the first four,
  // 12345678; a GUID uses them all.
  for (int i = 0; i < 16; ++i) body[20 + i] = kGuidBytes[i];
  body[36] = 2;  // MBR type
  body[37] = signatureType;
  return Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, body);
}

struct TextCase {
  const char *name;
  Bytes path;
  std::optional<std::u16string> text;   // nullopt: no text
};

// Derives from the health fixture so that the driver is loaded before the text function is called.
class DevicePathText : public DriverHealthTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(DevicePathText, NamesEachNodeItKnows) {
  const TextCase &c = GetParam();
  CHAR16 *text = DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(c.path.data()));
  // No text is a required result for malformed paths, so it is checked apart from the comparison.
  if (!c.text) {
    EXPECT_EQ(text, nullptr);
    FreePool(text);
    return;
  }
  EXPECT_EQ(Take(text), *c.text);
}

const Bytes kPciNode = Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {0, 0x1F});
// The name is UTF-16 with its terminator, two bytes for each character.
const Bytes kFileNode = Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, {'\\', 0, 'a', 0, '.', 0, 'e', 0, 'f', 0, 'i', 0, 0, 0});

// The ACPI root yields no text of its own. Numbers in PCI and SCSI nodes print in hex, so 0x10
// becomes 10. Hard drive text has no closing backslash, and a bar parts two instances. A node of
// length 0 would never move a walk forward, and a PCI node with a one-byte body lacks its device,
// so both yield no text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevicePathText,
    ::testing::Values(
        TextCase{"PciBehindAcpi", Path({kAcpiRoot, kPciNode, Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {3, 0})}),
                 u"PCI(1F|0)\\PCI(0|3)\\"},
        TextCase{"UsbAndScsi",
                 Path({Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, {3, 1}), Node(MESSAGING_DEVICE_PATH, MSG_SCSI_DP, {0x10, 0, 2, 0})}),
                 u"USB(3,1)\\SCSI(10,2)\\"},
        TextCase{"AtapiSecondarySlave", Path({Node(MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, {1, 1, 0, 0})}), u"ATA(Sec,Sl)\\"},
        TextCase{"Vendors", Path({Node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, kGuidBytes), Node(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, kGuidBytes)}),
                 u"VenHw(12345678-9ABC-DEF0-0102-030405060708)\\VenMedia(12345678-9ABC-DEF0-0102-030405060708)\\"},
        TextCase{"MbrPartition", Path({HardDrive(SIGNATURE_TYPE_MBR)}), u"HD(Part2,Sig12345678)"},
        TextCase{"GptPartition", Path({HardDrive(SIGNATURE_TYPE_GUID)}), u"HD(Part2,Sig12345678-9ABC-DEF0-0102-030405060708)"},
        TextCase{"OtherSignature", Path({HardDrive(0)}), u"HD(Part2,MBRType=02,SigType=00)"},
        TextCase{"CdromAndFile", Path({Node(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, {7, 0, 0, 0}), kFileNode}), u"CDROM(Entry7)\\\\a.efi"},
        TextCase{"UnknownNode", Path({Node(0x05, 0x09, {1, 2})}), u"DevicePath(Type 5, SubType 9)"},
        TextCase{"TwoInstances", Path({kPciNode, Node(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, {}), kPciNode}),
                 u"PCI(1F|0)\\|PCI(1F|0)\\"},
        TextCase{"ZeroLengthNode", Bytes{HARDWARE_DEVICE_PATH, HW_PCI_DP, 0, 0, 0x7F, 0xFF, 4, 0}, std::nullopt},
        TextCase{"ShortPciNode", Path({Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {1})}), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DriverHealthTest, ALongPathIsCutAtTheTextBuffer) {
  Bytes path;
  // Each node adds 10 characters, so the full text would need 2000.
  for (int i = 0; i < 200; ++i) path.insert(path.end(), kPciNode.begin(), kPciNode.end());
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  std::u16string text = Take(DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path.data())));
  // The buffer size is in bytes: half as many UTF-16 characters fit, less one for the terminator.
  EXPECT_EQ(text.size(), DEVICE_PATH_TEXT_BYTES / 2 - 1);
  EXPECT_EQ(text.substr(0, 10), u"PCI(1F|0)\\");
}

}  // namespace
