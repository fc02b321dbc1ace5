// RunPostFlow on the emulated board: the hot-key wait on the virtual clock, "BootNext", the
// fall-through between options, the boot-flow rows when every option fails, and the POST
// status along the way.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/board/BoardLegacyBios.h"
#include "emulator/console/Console.h"
#include "emulator/core/Clock.h"
#include "emulator/core/Core.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/Globals.h"
#include "emulator/storage/BootImages.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/ConsoleControl.h"
#include "platform/Protocol/PlatformImage.h"
#include "platform/Protocol/PostServices.h"
#include "post/BootOptions.h"
#include "post/ConsoleStartup.h"
#include "post/ImageDecoders.h"
#include "post/PostFlow.h"
#include "post/PostFlowRun.h"

namespace {

// One record per watched event. OnWatched appends to the three vectors together, so index i in
// each describes the same signal, and `count` equals their length.
struct Watch {
  EFI_GUID guid;
  int count = 0;
  std::vector<uint64_t> status;   // gPostStatus each time
  std::vector<uint64_t> atMs;     // virtual time each time
  std::vector<bool> noOptionText; // "No option to boot to." on the screen each time
};

// Samples the status, the clock and the screen while the event is being signalled. A test that
// looked after Run() would see only their final values.
VOID EFIAPI OnWatched(EFI_EVENT, VOID *context) {
  auto *watch = static_cast<Watch *>(context);
  ++watch->count;
  watch->status.push_back(gPostStatus);
  // Nanoseconds become whole milliseconds by integer division, so 1,999,999 ns is recorded as 1.
  watch->atMs.push_back(emu::Clock::NowNs() / 1'000'000ull);
  watch->noOptionText.push_back(emu::console::ScreenContains(u"No option to boot to."));
}

class PostFlowRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(machine_.LoadDriver(), EFI_SUCCESS); }
  // The clock is reached through static calls and is not owned by the fixture, so the sources a
  // test added are taken out by id here.
  void TearDown() override {
    for (int id : sources_) emu::Clock::RemoveDeadlineSource(id);
  }

  EFI_RUNTIME_SERVICES *Rt() { return machine_.RuntimeServices(); }
  // The GUID is taken by value to give SetVariable a pointer it can take as non-const. The default
  // attributes 7 are non-volatile (1), boot-service (2) and runtime access (4). A failed ASSERT_EQ
  // leaves only this helper; the calling test goes on.
  void SetVar(const char16_t *name, EFI_GUID guid, const void *data, UINTN size, UINT32 attr = 7) {
    ASSERT_EQ(Rt()->SetVariable((CHAR16 *)name, &guid, attr, size, const_cast<void *>(data)), EFI_SUCCESS);
  }
  // Asks twice: the call with size 0 must answer EFI_BUFFER_TOO_SMALL and deliver the needed size,
  // then the second call fills the resized vector. A variable that does not exist gives another
  // status, so the result is false and `*out` stays as it was.
  bool GetVar(const char16_t *name, EFI_GUID guid, std::vector<uint8_t> *out) {
    UINTN size = 0;
    UINT32 attr = 0;
    if (Rt()->GetVariable((CHAR16 *)name, &guid, &attr, &size, nullptr) != EFI_BUFFER_TOO_SMALL) return false;
    out->resize(size);
    return Rt()->GetVariable((CHAR16 *)name, &guid, &attr, &size, out->data()) == EFI_SUCCESS;
  }
  void SetTimeout(uint16_t seconds) { SetVar(u"Timeout", gEfiGlobalVariableGuid, &seconds, 2); }
  // Stored as four bytes with attribute 2, boot-service access only, unlike the other variables,
  // which take the default 7.
  void SetStoredFlow(uint32_t flow) { SetVar(u"BootFlow", gBootFlowVariableGuid, &flow, 4, 2); }
  // Setting a variable with size 0 deletes it. The statuses are ignored, so a name that is not
  // there does no harm.
  void RemoveAllBootOptions() {
    for (const char16_t *name : {u"Boot0000", u"Boot0001", u"Boot0002", u"Boot0003", u"Boot0004", u"Boot0005",
                                 u"Boot0006", u"BootOrder"})
      Rt()->SetVariable((CHAR16 *)name, &gEfiGlobalVariableGuid, 7, 0, nullptr);
  }

  // The flow's events are seen as protocol notifications: the event fires when an interface with
  // this GUID is installed. Call this before Run(), or earlier signals are missed. The returned
  // pointer belongs to `watches_`.
  Watch *WatchEvent(const EFI_GUID &guid) {
    // Each Watch has its own heap allocation because the event keeps its address as context.
    // Growing the vector moves the unique_ptrs, not the objects they point to.
    watches_.push_back(std::make_unique<Watch>());
    Watch *watch = watches_.back().get();
    watch->guid = guid;
    EFI_EVENT event = nullptr;
    EFI_BOOT_SERVICES *bs = machine_.BootServices();
    EXPECT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnWatched, watch, &event), EFI_SUCCESS);
    VOID *registration = nullptr;
    EXPECT_EQ(bs->RegisterProtocolNotify(&watch->guid, event, &registration), EFI_SUCCESS);
    return watch;
  }
  // Runs `action` once at virtual time `atMs` (repeating every `everyMs` when non-zero).
  void EndAt(uint64_t atMs) {
    At(atMs, [] { emu::EndRun(emu::RunEnded::kScenarioEnd, 0, "scenario end"); });
  }
  // Registers a clock source made of two callbacks: one reports the next deadline, the other runs
  // when it is due. Both share `next` through a shared_ptr, so moving the deadline in one is seen
  // by the other. At(500, ...) gives a deadline of 500,000,000 ns, in absolute virtual time and
  // not counted from the call.
  void At(uint64_t atMs, std::function<void()> action, uint64_t everyMs = 0) {
    auto next = std::make_shared<uint64_t>(atMs * 1'000'000ull);
    // The deadline moves on before `action` runs, so the schedule is already up to date if the
    // action leaves by an exception. Without a repeat it becomes UINT64_MAX, which is never
    // reached.
    sources_.push_back(emu::Clock::AddDeadlineSource([next] { return *next; },
                                                     [next, action, everyMs](uint64_t) {
                                                       *next = everyMs ? *next + everyMs * 1'000'000ull : UINT64_MAX;
                                                       action();
                                                     }));
  }

  // Runs the flow until the run ends; the virtual time of the end and how it ended.
  EFI_STATUS Run() {
    // RunPostFlow is called through the installed protocol. It either returns, leaving `endKind_`
    // at -1, or the emulator ends the run with a RunEnded exception, whose kind is kept. After an
    // exception the returned status is just the initial EFI_SUCCESS, so it has meaning only when
    // `endKind_` is -1.
    POST_SERVICES_PROTOCOL *post = nullptr;
    EXPECT_EQ(machine_.BootServices()->LocateProtocol(&gPostServicesProtocolGuid, nullptr, (void **)&post), EFI_SUCCESS);
    EFI_STATUS status = EFI_SUCCESS;
    try {
      status = post->RunPostFlow();
      endKind_ = -1;
    } catch (const emu::RunEnded &end) {
      endKind_ = end.kind;
    }
    endMs_ = emu::Clock::NowNs() / 1'000'000ull;
    return status;
  }
  std::vector<std::string> Started() {
    std::vector<std::string> paths;
    for (const auto &image : emu::storage::StartedImages()) paths.push_back(image.path);
    return paths;
  }
  static bool EndsWith(const std::string &s, const std::string &tail) {
    // The length test must come first: the sizes are unsigned, and a tail longer than `s` would
    // wrap the start position and make compare() throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }

  emu::Machine machine_;
  std::vector<std::unique_ptr<Watch>> watches_;
  std::vector<int> sources_;
  int endKind_ = -1;
  uint64_t endMs_ = 0;
};

// Both names are matched as path endings with EndsWith, so the device part in front of them does
// not matter.
constexpr const char *kWindows = "bootmgfw.efi";
constexpr const char *kUsb = "\\EFI\\BOOT\\BOOTX64.EFI";
const EFI_GUID kBeforeWait = {0x1cbfc9b6, 0x7f1e, 0x4e9e, {0x80, 0x1f, 0xfb, 0xce, 0x4d, 0x92, 0xa7, 0x6d}};

struct TimeoutCase {
  // An int, so that -1 can mean "absent" beside the full 16-bit range up to 0xFFFF.
  int seconds;       // -1: variable absent
  // Bounds on the virtual time from just before Run() to the end of the run.
  uint64_t minMs, maxMs;
};

class PostFlowTimeout : public PostFlowRun, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(PostFlowTimeout, BootsTheFirstOptionWhenTheWaitEnds) {
  const TimeoutCase c = GetParam();
  if (c.seconds >= 0) SetTimeout((uint16_t)c.seconds);
  else Rt()->SetVariable((CHAR16 *)u"Timeout", &gEfiGlobalVariableGuid, 7, 0, nullptr);
  // With 0xFFFF the wait has no limit, so a key must end it. F2 arrives at 100 s, and the first
  // option is still expected to boot afterwards.
  if (c.seconds == 0xFFFF) At(100'000, [] { emu::console::PushKeyByName("F2"); });
  Watch *wait = WatchEvent(kBeforeWait);
  const uint64_t startMs = emu::Clock::NowNs() / 1'000'000ull;
  Run();
  ASSERT_EQ(endKind_, emu::RunEnded::kBooted);
  ASSERT_FALSE(Started().empty());
  EXPECT_TRUE(EndsWith(Started()[0], kWindows)) << Started()[0];
  EXPECT_GE(endMs_ - startMs, c.minMs);
  EXPECT_LE(endMs_ - startMs, c.maxMs);
  ASSERT_EQ(wait->count, 1);
  EXPECT_EQ(wait->status[0], (uint64_t)POST_STATUS_RUNNING);
  std::vector<uint8_t> stored;
  // In the -1 case the variable was deleted above, so finding it here shows that the run itself
  // wrote the default back.
  ASSERT_TRUE(GetVar(u"Timeout", gEfiGlobalVariableGuid, &stored));
  EXPECT_EQ(stored.size(), 2u);
  // The two bytes are little-endian, and the shift binds tighter than the OR: 0x0A, 0x00 gives 10.
  if (c.seconds < 0) EXPECT_EQ(stored[0] | stored[1] << 8, 10);
}

INSTANTIATE_TEST_SUITE_P(Values, PostFlowTimeout,
                         ::testing::Values(TimeoutCase{0, 0, 50}, TimeoutCase{10, 10'000, 10'100},
                                           TimeoutCase{-1, 10'000, 10'100},
                                           TimeoutCase{0xFFFF, 100'000, 100'200}));

TEST_F(PostFlowRun, WaitWithoutLimitEndsTheRunWhenNothingCanPressAKey) {
  // No key is scheduled with At() here, so the endless wait can finish only through the emulator's
  // idle limit, which ends the run as fatal.
  SetTimeout(0xFFFF);
  Run();
  EXPECT_EQ(endKind_, emu::RunEnded::kFatal);
  EXPECT_TRUE(emu::TraceContains("waits for a key, and nothing is left that could press one"));
  EXPECT_TRUE(Started().empty());
  EXPECT_NEAR((double)endMs_, (double)(emu::Clock::kIdleLimitNs / 1'000'000ull), 1000.0);
}

TEST_F(PostFlowRun, TwoByteBootNextBootsFirstAndIsDeleted) {
  const uint16_t usb = 1;
  SetTimeout(0);
  // The value 1 selects Boot0001, the USB option, ahead of the boot order. It is gone after the
  // run, while BootCurrent holds the same number as the bytes 1, 0.
  SetVar(u"BootNext", gEfiGlobalVariableGuid, &usb, 2);
  Run();
  ASSERT_FALSE(Started().empty());
  EXPECT_TRUE(EndsWith(Started()[0], kUsb)) << Started()[0];
  std::vector<uint8_t> value;
  EXPECT_FALSE(GetVar(u"BootNext", gEfiGlobalVariableGuid, &value));
  ASSERT_TRUE(GetVar(u"BootCurrent", gEfiGlobalVariableGuid, &value)) << "the booted image sees it";
  EXPECT_EQ(value, (std::vector<uint8_t>{1, 0}));
}

TEST_F(PostFlowRun, FourByteBootNextIsIgnored) {
  const uint32_t usb = 1;
  SetTimeout(0);
  // The number is the same as in the two-byte test; only the size differs. The variable is
  // therefore neither followed nor deleted, and the first option of the order boots.
  SetVar(u"BootNext", gEfiGlobalVariableGuid, &usb, 4);
  Run();
  ASSERT_FALSE(Started().empty());
  EXPECT_TRUE(EndsWith(Started()[0], kWindows));
  std::vector<uint8_t> value;
  EXPECT_TRUE(GetVar(u"BootNext", gEfiGlobalVariableGuid, &value));
}

TEST_F(PostFlowRun, FailingFirstOptionFallsThroughToTheNext) {
  SetTimeout(0);
  // Only the Windows loader is made to fail. It still counts as started, which is why two images
  // are expected and the USB loader is the second.
  emu::storage::SetBootResult(kWindows, EFI_LOAD_ERROR);
  Watch *before = WatchEvent(gBeforeEfiImageStartEventGuid);
  Run();
  EXPECT_EQ(endKind_, emu::RunEnded::kBooted);
  ASSERT_EQ(Started().size(), 2u);
  EXPECT_TRUE(EndsWith(Started()[0], kWindows));
  EXPECT_TRUE(EndsWith(Started()[1], kUsb));
  EXPECT_TRUE(emu::TraceContains("0x03051003"));
  for (uint64_t s : before->status) EXPECT_EQ(s, (uint64_t)POST_STATUS_BOOTING);
}

TEST_F(PostFlowRun, InactiveFirstEntryIsPassedOverNotTheEndOfTheOrder) {
  SetTimeout(0);
  auto windows = emu::runtime::Find(u"Boot0000", gEfiGlobalVariableGuid);
  ASSERT_TRUE(windows);
  // A load option begins with its 32-bit attributes in little-endian order, so the active flag is
  // bit 0 of the first byte: 0x01 becomes 0x00. The rest of the option is written back unchanged.
  windows->data[0] &= ~1u;  // LOAD_OPTION_ACTIVE
  emu::runtime::Put(u"Boot0000", gEfiGlobalVariableGuid, windows->attributes, windows->data);
  Run();
  EXPECT_EQ(endKind_, emu::RunEnded::kBooted);
  ASSERT_FALSE(Started().empty());
  // Unlike an option that fails, an inactive one is not started at all, so the USB loader is at
  // index 0 and not 1.
  EXPECT_TRUE(EndsWith(Started()[0], kUsb)) << Started()[0];
}

TEST_F(PostFlowRun, AllOptionsFailingEntersSetupAndBootsAgainAfterIt) {
  SetTimeout(0);
  emu::storage::SetDefaultBootResult(EFI_DEVICE_ERROR);
  // The legacy path has a result of its own. It must fail too, or the pass would end in a legacy
  // boot and never reach setup.
  emu::board::SetLegacyBootResult(EFI_DEVICE_ERROR);
  Watch *setup = WatchEvent(gAfterSetupEventGuid);
  // After the second failed pass the flow waits for a key that nobody presses, so the scenario is
  // ended at 5 s.
  EndAt(5'000);
  Run();
  EXPECT_EQ(endKind_, emu::RunEnded::kScenarioEnd);
  ASSERT_EQ(setup->count, 1) << "the second visit waits for a key: setup could not open";
  EXPECT_EQ(setup->status[0], (uint64_t)POST_STATUS_ENTERING_SETUP);
  EXPECT_EQ(setup->atMs[0], 0u);
  // A pass over both bootable EFI options (PXE cannot load, legacy fails) before and after setup.
  std::vector<std::string> started = Started();
  // Two passes over two options make four starts. The assertion also guards the indexes 2 and 3
  // below.
  ASSERT_EQ(started.size(), 4u);
  EXPECT_TRUE(EndsWith(started[2], kWindows));
  EXPECT_TRUE(EndsWith(started[3], kUsb));
  EXPECT_TRUE(emu::TraceContains("legacy boot returned"));
  // The second time every option failed, setup could not open either: the wait for a key says why.
  EXPECT_FALSE(setup->noOptionText[0]);
  EXPECT_TRUE(emu::console::ScreenContains(u"No option to boot to."));
}

TEST_F(PostFlowRun, RetryFlowBootsWithoutWaitAndRetriesEveryOption) {
  // A wait of 10 s would outlast the end of the run at 1 s, so any start at all shows that this
  // flow skips the wait.
  SetTimeout(10);
  SetStoredFlow(BOOT_FLOW_RETRY_BOOT);
  emu::storage::SetDefaultBootResult(EFI_DEVICE_ERROR);
  emu::board::SetLegacyBootResult(EFI_DEVICE_ERROR);
  Watch *setup = WatchEvent(gAfterSetupEventGuid);
  EndAt(1'000);
  Run();
  EXPECT_EQ(endKind_, emu::RunEnded::kScenarioEnd);
  EXPECT_EQ(setup->count, 0);
  size_t windows = 0;
  for (const auto &path : Started()) windows += EndsWith(path, kWindows);
  // Passes 100 ms apart give about ten in the 1,000 ms of the run; asking for five leaves room for
  // the time the passes themselves take.
  EXPECT_GE(windows, 5u) << "passes about 100 ms apart";
}

TEST_F(PostFlowRun, DelegateFlowReturnsAfterTheFirstLaunchAndKeepsBootNext) {
  const uint16_t usb = 1;
  SetStoredFlow(BOOT_FLOW_DELEGATE_BOOT);
  SetVar(u"BootNext", gEfiGlobalVariableGuid, &usb, 2);
  EFI_STATUS status = Run();
  // RunPostFlow comes back to its caller here, so its status can be checked, as can the globals it
  // leaves behind: the depth is 0 again, but the POST status stays at booting.
  EXPECT_EQ(endKind_, -1) << "RunPostFlow returned";
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_TRUE(Started().empty());
  std::vector<uint8_t> value;
  EXPECT_TRUE(GetVar(u"BootNext", gEfiGlobalVariableGuid, &value));
  ASSERT_TRUE(GetVar(u"BootFlow", gBootFlowVariableGuid, &value));
  // The stored flow is used once: it was set to BOOT_FLOW_DELEGATE_BOOT and reads as four zero
  // bytes afterwards, while BootNext survives.
  EXPECT_EQ(value, std::vector<uint8_t>(4, 0));
  EXPECT_EQ(gPostFlowDepth, 0u);
  EXPECT_EQ(gPostStatus, (uint64_t)POST_STATUS_BOOTING);
}

TEST_F(PostFlowRun, DelegateFlowWithoutBootNextHandsTheFirstOptionToThePlatform) {
  SetStoredFlow(BOOT_FLOW_DELEGATE_BOOT);
  Watch *afterFirst = WatchEvent(gAfterFirstBootOrderLaunchEventGuid);
  EFI_STATUS status = Run();
  EXPECT_EQ(endKind_, -1);
  EXPECT_EQ(status, EFI_UNSUPPORTED) << "no boot-delegation protocol on this board";
  // The event is signalled once even though handing over the option fails, and no image is started
  // by the flow itself.
  EXPECT_EQ(afterFirst->count, 1);
  EXPECT_TRUE(Started().empty());
  EXPECT_EQ(gPostStatus, (uint64_t)POST_STATUS_BOOTING);
}

// With no boot option at all each row of the table decides at once.
struct NoOptionCase {
  uint32_t flow;
  bool shellEvent;        // removable media, then the built-in shell
  bool noOptionMessage;   // "No option to boot to." and a key awaited
};

class PostFlowNoOption : public PostFlowRun, public ::testing::WithParamInterface<NoOptionCase> {};

TEST_P(PostFlowNoOption, RowDecidesWhatHappens) {
  const NoOptionCase c = GetParam();
  SetTimeout(0);
  RemoveAllBootOptions();
  SetStoredFlow(c.flow);
  Watch *setup = WatchEvent(gAfterSetupEventGuid);
  Watch *shell = WatchEvent(gBeforeBuiltInShellEventGuid);
  // Answers the wait in the row that shows the message. In the other rows setup is expected before
  // this key arrives.
  At(500, [] { emu::console::PushKeyByName("F2"); });
  EndAt(3'000);
  Run();
  EXPECT_EQ(endKind_, emu::RunEnded::kScenarioEnd);
  EXPECT_TRUE(Started().empty());
  ASSERT_GE(setup->count, 1);
  EXPECT_EQ(shell->count > 0, c.shellEvent);
  EXPECT_EQ(setup->noOptionText[0], c.noOptionMessage);
  // Comparing two booleans checks both directions: with the message, setup must not come before
  // the key at 500 ms; without it, setup must come earlier than that.
  EXPECT_EQ(setup->atMs[0] >= 500, c.noOptionMessage) << "setup came at once unless a key was awaited";
}

// Flow 0 goes straight to setup, the retry flow shows the message and waits, and the delegate flow
// signals the shell event before setup.
INSTANTIATE_TEST_SUITE_P(Rows, PostFlowNoOption,
                         ::testing::Values(NoOptionCase{0, false, false},
                                           NoOptionCase{BOOT_FLOW_RETRY_BOOT, false, true},
                                           NoOptionCase{BOOT_FLOW_DELEGATE_BOOT, true, false}));

// A row with a message: a popup without buttons on the text console, closed by its time-out.
TEST_F(PostFlowRun, BootFlowMessageIsAPopupThatItsTimeOutCloses) {
  // The search has no end check, so the table must contain a row for BOOT_FLOW_REGISTERED_HOT_KEY.
  // That row is edited in place in the global table, hence the copy that is written back at the
  // end.
  BOOT_FLOW_ENTRY *row = gBootFlowTable;
  while (row->FlowId != BOOT_FLOW_REGISTERED_HOT_KEY) ++row;
  const BOOT_FLOW_ENTRY saved = *row;
  row->MessageToken = 23;  // "Entering Boot Menu..."
  row->MessageTimeout = 2;
  SetStoredFlow(BOOT_FLOW_REGISTERED_HOT_KEY);
  auto *control = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL *>(gConsoleControl);
  // Starting in graphics mode makes the later check meaningful: text mode can then only come from
  // showing the popup.
  ASSERT_EQ(control->SetMode(control, EfiConsoleControlScreenGraphics), EFI_SUCCESS);

  EXPECT_EQ(ApplyBootFlowAtPost(), EFI_SUCCESS);
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenGraphics;
  control->GetMode(control, &mode, nullptr, nullptr);
  EXPECT_EQ(mode, EfiConsoleControlScreenText);
  // Stays -1 when no row holds the text; otherwise it is the last row that does. The frame is
  // looked for relative to it, with its top left corner two rows above.
  int row_ = -1;
  for (int r = 0; r < emu::console::TextRows(); ++r)
    if (emu::console::TextRow(r).find(u"Entering Boot Menu...") != std::u16string::npos) row_ = r;
  ASSERT_GT(row_, 0);
  EXPECT_NE(emu::console::TextRow(row_ - 2).find(u'\u250C'), std::u16string::npos) << "framed";
  EXPECT_EQ(emu::console::TextRow(row_ + 1).find(u"Ok"), std::u16string::npos) << "no buttons";
  ASSERT_NE(gBootFlowMessageTimer, nullptr);
  // Stall takes microseconds: 1.9 s leaves the popup just short of its 2 s time-out, and another
  // 0.2 s brings the total to 2.1 s, past it. The timer pointer is set while the popup is open and
  // null once it has closed.
  machine_.BootServices()->Stall(1'900'000);
  EXPECT_TRUE(emu::console::ScreenContains(u"Entering Boot Menu..."));
  machine_.BootServices()->Stall(200'000);
  EXPECT_FALSE(emu::console::ScreenContains(u"Entering Boot Menu..."));
  EXPECT_EQ(gBootFlowMessageTimer, nullptr);
  *row = saved;
}

// Boot flow 0x0B: the platform image protocol's image, drawn where it says.
struct PlatformImageFake {
  // The protocol holds plain function pointers, so the two functions are static and find their
  // object through `self`. That pointer must be set before the flow can call them.
  PLATFORM_IMAGE_PROTOCOL protocol{EndUse, GetImage};
  std::vector<uint8_t> image;
  int gets = 0, ends = 0;
  static inline PlatformImageFake *self = nullptr;
  // Hands out a pointer into `image`, which the fake still owns. The vector must not be changed
  // between this call and EndUse.
  static EFI_STATUS EFIAPI GetImage(PLATFORM_IMAGE_PROTOCOL *, UINT64 *X, UINT64 *Y, VOID **Image, UINTN *Size) {
    ++self->gets;
    *X = 100;
    *Y = 50;
    *Image = self->image.data();
    *Size = self->image.size();
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI EndUse(PLATFORM_IMAGE_PROTOCOL *) {
    ++self->ends;
    return EFI_WARN_STALE_DATA;  // a status of its own, which the flow row keeps
  }
};

// A 2 x 2 BMP of 24 bits: red, white above blue, green (rows stored bottom-up, padded to 4).
std::vector<uint8_t> TwoByTwoBmp() {
  // Header fields are little-endian: file size 70 = 54 header bytes + 16 pixel bytes, data offset
  // 54, info header 40, width and height 2, one plane, 24 bits per pixel.
  std::vector<uint8_t> bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,
                              1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0};
  bmp.resize(54, 0);
  // Each pixel is blue, green, red. A row has 2 x 3 = 6 bytes plus 2 of padding, and the first row
  // here is the bottom one: blue, green, then red, white.
  for (uint8_t b : {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0}) bmp.push_back(b);
  return bmp;
}

TEST_F(PostFlowRun, PlatformImageFlowDrawsTheImageWhereThePlatformSays) {
  PlatformImageFake fake;
  PlatformImageFake::self = &fake;
  SetStoredFlow(0x0B);
  // Called before the protocol is installed, to cover its absence; the same call below then finds
  // it.
  EXPECT_EQ(ApplyBootFlowAtPost(), EFI_NOT_FOUND) << "no platform image protocol";

  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(machine_.BootServices()->InstallProtocolInterface(&handle, &gPlatformImageProtocolGuid,
                                                              EFI_NATIVE_INTERFACE, &fake.protocol),
            EFI_SUCCESS);
  fake.image = {'G', 'I', 'F', '8'};  // not a BMP: nothing is decoded, the use still ends
  EXPECT_EQ(ApplyBootFlowAtPost(), EFI_WARN_STALE_DATA);
  EXPECT_EQ(fake.gets, 1);
  EXPECT_EQ(fake.ends, 1);

  fake.image = TwoByTwoBmp();
  EXPECT_EQ(ApplyBootFlowAtPost(), EFI_WARN_STALE_DATA);
  EXPECT_EQ(fake.ends, 2);
  // The drawing needs the BMP decoder of the POST images; where it is built, the pixels show.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels = nullptr;
  UINTN size = 0, height = 0, width = 0;
  if (!EFI_ERROR(DecodeBmp(fake.image.data(), fake.image.size(), &pixels, &size, &height, &width))) {
    // On success the decoder hands over a pool buffer that the caller must free. It is decoded
    // here only to learn whether the decoder works; the checks read the screen.
    FreePool(pixels);
    const uint32_t *frame = emu::console::FramePixels();
    const uint32_t stride = emu::console::ScreenWidth();
    // The fake asks for x = 100, y = 50, so the image covers columns 100 and 101 of rows 50 and
    // 51. A pixel is at y * stride + x, and the mask drops the top byte, which carries no colour.
    EXPECT_EQ(frame[50 * stride + 100] & 0xFFFFFF, 0xFF0000u) << "red at the top left";
    EXPECT_EQ(frame[51 * stride + 101] & 0xFFFFFF, 0x00FF00u) << "green at the bottom right";
  }
}

TEST_F(PostFlowRun, NestedCallEntersSetupAndReturnsItsStatus) {
  // Set by hand to look like a call from inside a running flow. Such a call goes to setup and
  // returns its status without starting an option, and must leave the depth at 1, not 0.
  gPostFlowDepth = 1;  // a flow already runs
  Watch *setup = WatchEvent(gAfterSetupEventGuid);
  EFI_STATUS status = Run();
  EXPECT_EQ(endKind_, -1);
  EXPECT_EQ(status, EFI_NOT_FOUND) << "graphical setup is not available";
  EXPECT_EQ(setup->count, 1);
  EXPECT_EQ(gPostFlowDepth, 1u);
  EXPECT_TRUE(Started().empty());

  // With user access the nested call is refused with EFI_UNSUPPORTED before setup is entered, so
  // the count stays at the 1 from the first call.
  gAccessLevel = ACCESS_LEVEL_USER;
  EXPECT_EQ(Run(), EFI_UNSUPPORTED);
  EXPECT_EQ(setup->count, 1) << "level 1 never enters setup";
  gAccessLevel = 0;
  gPostFlowDepth = 0;
}

}  // namespace
