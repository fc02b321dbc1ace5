// Config Routing ExtractConfig, RouteConfig and ExportConfig against the emulated board's
// drivers: exact answers of the buffer, EFI and name/value stores, multi-requests, unknown
// targets, malformed strings and a refusing driver.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator/board/BoardDrivers.h"
#include "emulator/board/BoardSetupData.h"
#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/core/Ucs2.h"
#include "emulator/hii/Hii.h"
#include "emulator/runtime/Runtime.h"
#include "platform/Protocol/HiiConfigRouting.h"

namespace {

namespace board = emu::board;

// Holds a string as CHAR16 in a heap block of exactly its length plus the terminator, so reading
// beyond the terminator leaves the allocation. It owns the block, so pointers into it are good
// only while the object lives.
class Exact {
 public:
  explicit Exact(const std::string &text) {
    std::u16string u = emu::Ucs2FromUtf8(text);
    size_ = u.size();
    data_.reset(new CHAR16[u.size() + 1]);
    std::memcpy(data_.get(), u.data(), u.size() * 2);
    data_[u.size()] = 0;
  }
  CHAR16 *get() const { return data_.get(); }
  // Turns a progress pointer into a character index, which the tests compare with std::string
  // sizes because their text is ASCII. A null pointer gives SIZE_MAX, so a progress that was never
  // set cannot pass for index 0.
  size_t At(const CHAR16 *p) const { return p ? static_cast<size_t>(p - data_.get()) : SIZE_MAX; }
  size_t size() const { return size_; }

 private:
  size_t size_ = 0;
  std::unique_ptr<CHAR16[]> data_;
};

// Writes bytes in memory order as lower-case hex. A multi-byte number therefore comes out low byte
// first, unlike the digits after VALUE=, which start with the high byte.
std::string Hex(const void *bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = static_cast<const uint8_t *>(bytes)[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Gives each character four digits with a zero high byte, so "Se" becomes 00530065. This only
// suits names whose characters fit in one byte.
std::string NameHex(const std::string &name) {
  std::string out;
  for (char c : name) out += "00" + Hex(&c, 1);
  return out;
}

std::string Hdr(const EFI_GUID &guid, const std::string &name, const std::vector<uint8_t> &path) {
  return "GUID=" + Hex(&guid, sizeof guid) + "&NAME=" + NameHex(name) + "&PATH=" + Hex(path.data(), path.size());
}

class ConfigRouting : public ::testing::Test {
 protected:
  // The system table must exist before the runtime services are hung on it, and the HII protocols
  // and board drivers follow. The pool mark is taken after the installs, so only allocations made
  // later count as leaks. Clearing the trace last keeps setup output out of the trace checks.
  void SetUp() override {
    emu::core::CreateSystemTable();
    bs = emu::core::BootServices();
    emu::core::SystemTable()->RuntimeServices = emu::runtime::Create({});
    emu::hii::Install();
    board::InstallBoardDrivers();
    mark = emu::core::PoolMark();
    bs->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, reinterpret_cast<void **>(&cr));
    ASSERT_NE(cr, nullptr);
    const auto &h = board::BoardDriverHandles();
    setupHdr = Hdr(emu::board::kBoardSetupVariableGuid, "Setup", h.setup.devicePath);
    advancedHdr = Hdr(board::kAdvancedConfigGuid, "AdvancedConfig", h.advanced.devicePath);
    nvHdr = Hdr(board::kPlatformNvGuid, "PlatformNv", h.nameValue.devicePath);
    emu::ClearTrace();
  }
  void TearDown() override {
    // Counted before anything is uninstalled, so a results string that a test did not free shows
    // up here with its description.
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u) << emu::core::DescribeLivePool(mark);
    board::UninstallBoardDrivers();
    emu::hii::Uninstall();
    emu::runtime::Destroy();
    emu::core::DestroySystemTable();
  }

  // One call's outcome. An empty results string could mean null or an empty answer, so hasResults
  // records whether a pointer came back.
  struct Answer {
    EFI_STATUS status;
    size_t progress;
    std::string results;
    bool hasResults;
  };
  Answer Extract(const std::string &request) {
    Exact r(request);
    EFI_STRING progress = nullptr, results = nullptr;
    // Braced initialisers are evaluated left to right, so the call has filled progress and results
    // before the later members read them. Reordering the members of Answer would break this. Route
    // relies on the same rule.
    Answer a{cr->ExtractConfig(cr, r.get(), &progress, &results), r.At(progress), "", results != nullptr};
    if (results) a.results = emu::Utf8FromPointer(results);
    if (results) bs->FreePool(results);
    return a;
  }
  Answer Route(const std::string &config) {
    Exact r(config);
    EFI_STRING progress = nullptr;
    return {cr->RouteConfig(cr, r.get(), &progress), r.At(progress), "", false};
  }

  EFI_BOOT_SERVICES *bs = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *cr = nullptr;
  uint64_t mark = 0;
  // Each header ends right after its PATH digits, so tests append elements that begin with '&',
  // and a header's size is the index of the first such '&'.
  std::string setupHdr, advancedHdr, nvHdr;
};

TEST_F(ConfigRouting, BlockExtractOfTheBufferStore) {
  // WatchdogSeconds at 0x1A defaults to 300 = 0x012c.
  const std::string request = advancedHdr + "&OFFSET=1a&WIDTH=2";
  Answer a = Extract(request);
  ASSERT_EQ(a.status, EFI_SUCCESS);
  EXPECT_EQ(a.results, advancedHdr + "&OFFSET=1a&WIDTH=2&VALUE=012c");
  EXPECT_EQ(a.progress, request.size());
  EXPECT_TRUE(emu::TraceContains("config: extract GUID="));
  EXPECT_TRUE(emu::TraceContains("NAME=AdvancedConfig -> Success"));
}

TEST_F(ConfigRouting, RouteWritesTheStoresBytes) {
  Answer a = Route(advancedHdr + "&OFFSET=0&WIDTH=2&VALUE=1234");
  ASSERT_EQ(a.status, EFI_SUCCESS);
  const auto &bytes = board::AdvancedConfigBytes();
  // VALUE is a number with its high digits first and the store is little-endian, so 1234 lands as
  // 0x34 and then 0x12.
  EXPECT_EQ(bytes[0], 0x34);
  EXPECT_EQ(bytes[1], 0x12);
  EXPECT_EQ(bytes[4], 1);  // untouched

  // The EFI store writes the UEFI variable.
  ASSERT_EQ(Route(setupHdr + "&OFFSET=10&WIDTH=1&VALUE=00").status, EFI_SUCCESS);
  auto setup = emu::runtime::Find(u"Setup", emu::board::kBoardSetupVariableGuid);
  ASSERT_TRUE(setup);
  // Only one byte was routed, yet the variable must have the full structure size. The assert also
  // keeps the offset used next inside the data.
  ASSERT_EQ(setup->data.size(), sizeof(board::BoardSetup));
  EXPECT_EQ(setup->data[offsetof(board::BoardSetup, HyperThreading)], 0);
  EXPECT_EQ(setup->attributes, board::kSetupVariableAttributes);
  // Offsets are hex. Byte 0x10, just cleared, is the low half of the value and byte 0x11 still
  // holds 1, which gives 0100.
  EXPECT_EQ(Extract(setupHdr + "&OFFSET=10&WIDTH=2").results, setupHdr + "&OFFSET=10&WIDTH=2&VALUE=0100");
}

TEST_F(ConfigRouting, HeaderOnlyRequestAnswersTheWholeStore) {
  Answer a = Extract(setupHdr);
  ASSERT_EQ(a.status, EFI_SUCCESS);
  const board::BoardSetup defaults = board::DefaultBoardSetup();
  std::string reversed;
  // Walks from the last byte down to the first, because the whole store is answered as one number
  // with its highest byte leading. WIDTH=100 is hex for 256 bytes.
  for (size_t i = sizeof defaults; i-- > 0;) reversed += Hex(reinterpret_cast<const uint8_t *>(&defaults) + i, 1);
  EXPECT_EQ(a.results, setupHdr + "&OFFSET=0&WIDTH=100&VALUE=" + reversed);
}

TEST_F(ConfigRouting, NameValueStore) {
  Answer a = Extract(nvHdr + "&Revision&PowerLimit&AssetTag");
  ASSERT_EQ(a.status, EFI_SUCCESS);
  std::string tag;
  // Text values keep their character order, four digits each, while numbers such as PowerLimit are
  // written as one value: 0000007d is 125 in four bytes.
  for (char c : std::string("ASSET-0001")) tag += "00" + Hex(&c, 1);
  EXPECT_EQ(a.results, nvHdr + "&Revision=03&PowerLimit=0000007d&AssetTag=" + tag);

  // Written as the engine writes: upper-case hex and a trailing '&'; any NAME in the header.
  const std::string other = Hdr(board::kPlatformNvGuid, "FanProfile", board::BoardDriverHandles().nameValue.devicePath);
  ASSERT_EQ(Route(other + "&FanProfile=0102&BootCount=00000000000000FF&AssetTag=00410042&").status, EFI_SUCCESS);
  EXPECT_EQ(board::NameValueBytes(u"FanProfile"), (std::vector<uint8_t>{0x02, 0x01}));
  EXPECT_EQ(board::NameValueBytes(u"BootCount"), (std::vector<uint8_t>{0xff, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Extract(other + "&AssetTag&BootCount").results, other + "&AssetTag=00410042&BootCount=00000000000000ff");

  // An unknown name is not found at its '&'; a bad value refuses the whole write.
  a = Extract(nvHdr + "&Revision&Nothing");
  EXPECT_EQ(a.status, EFI_NOT_FOUND);
  // "&Revision" is 9 characters, so progress stands on the '&' before Nothing. The name that was
  // found yields no partial results.
  EXPECT_EQ(a.progress, nvHdr.size() + 9);
  EXPECT_FALSE(a.hasResults);
  a = Route(nvHdr + "&Revision=01&FanProfile=123456");
  EXPECT_EQ(a.status, EFI_INVALID_PARAMETER);
  // "&Revision=01" is 12 characters, so progress is at "&FanProfile". Its six digits make three
  // bytes, but the value holds two.
  EXPECT_EQ(a.progress, nvHdr.size() + 12);
  // Revision came first and was valid, yet it keeps 3: nothing is written unless every pair in the
  // request is good.
  EXPECT_EQ(board::NameValueBytes(u"Revision"), std::vector<uint8_t>{3});

  // The advanced driver, whose form set keeps values here, serves the store under its path.
  const std::string advanced = Hdr(board::kPlatformNvGuid, "Revision", board::BoardDriverHandles().advanced.devicePath);
  ASSERT_EQ(Route(advanced + "&Revision=05&").status, EFI_SUCCESS);
  EXPECT_EQ(Extract(advanced + "&Revision").results, advanced + "&Revision=05");
}

TEST_F(ConfigRouting, MultiRequestIsSplitAndJoined) {
  // Each "GUID=" after an '&' starts a new request for another driver. The answers must come back
  // in request order, joined by a single '&'.
  const std::string request = advancedHdr + "&OFFSET=0&WIDTH=1&" + nvHdr + "&Revision&" + setupHdr + "&OFFSET=0&WIDTH=2";
  Answer a = Extract(request);
  ASSERT_EQ(a.status, EFI_SUCCESS);
  EXPECT_EQ(a.results, advancedHdr + "&OFFSET=0&WIDTH=1&VALUE=01&" + nvHdr + "&Revision=03&" + setupHdr +
                           "&OFFSET=0&WIDTH=2&VALUE=0100");
  EXPECT_EQ(a.progress, request.size());

  ASSERT_EQ(Route(advancedHdr + "&OFFSET=0&WIDTH=1&VALUE=07&" + nvHdr + "&Revision=09").status, EFI_SUCCESS);
  EXPECT_EQ(board::AdvancedConfigBytes()[0], 7);
  EXPECT_EQ(board::NameValueBytes(u"Revision"), std::vector<uint8_t>{9});
}

TEST_F(ConfigRouting, UnknownTargetsAreNotFound) {
  const auto &h = board::BoardDriverHandles();
  const EFI_GUID stranger = {0xdeadbeef, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  std::vector<uint8_t> longer = h.advanced.devicePath;  // the driver's path with one more node
  // Inserts a six-byte node before the four-byte end node, so the path stays well formed and
  // begins with the driver's own nodes. A match on the leading part alone must not be enough.
  longer.insert(longer.end() - 4, {0x01, 0x01, 0x06, 0x00, 0x00, 0x00});
  struct Case {
    const char *what;
    std::string prefix, target;
  } cases[] = {
      {"GUID", advancedHdr + "&OFFSET=0&WIDTH=1&", Hdr(stranger, "AdvancedConfig", h.advanced.devicePath)},
      {"NAME", "", Hdr(board::kAdvancedConfigGuid, "Other", h.advanced.devicePath)},
      {"PATH", advancedHdr + "&OFFSET=0&WIDTH=1&", Hdr(board::kAdvancedConfigGuid, "AdvancedConfig", longer)},
      {"no path", "", Hdr(board::kAdvancedConfigGuid, "AdvancedConfig", {0x7f, 0xff, 0x04, 0x00})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = Extract(c.prefix + c.target + "&OFFSET=0&WIDTH=1");
    EXPECT_EQ(a.status, EFI_NOT_FOUND);
    // The prefix includes its trailing '&', so its size is the index where the failing request
    // begins. With an empty prefix that is 0.
    EXPECT_EQ(a.progress, c.prefix.size());  // the "GUID=" of the failing request
    EXPECT_FALSE(a.hasResults);
    // The valid leading request writes 01, the value byte 0 already has. The check after the loop
    // can then tell whether any failing request's 00 reached the store.
    const std::string routePrefix = c.prefix.empty() ? "" : advancedHdr + "&OFFSET=0&WIDTH=1&VALUE=01&";
    a = Route(routePrefix + c.target + "&OFFSET=0&WIDTH=1&VALUE=00");
    EXPECT_EQ(a.status, EFI_NOT_FOUND);
    EXPECT_EQ(a.progress, routePrefix.size());
  }
  EXPECT_EQ(board::AdvancedConfigBytes()[0], 1);
}

TEST_F(ConfigRouting, MalformedStringsAreRefusedWithProgress) {
  // Errors inside PATH are reported at the '&' before it, and errors in an element at that
  // element's '&'. "&OFFSET=0&WIDTH=1" is 17 characters, so h + 17 is the '&' after it and h + 18
  // the start of a following request.
  const size_t h = advancedHdr.size(), path = advancedHdr.find("&PATH=");
  struct Case {
    std::string text;
    bool route;
    size_t progress;
  } cases[] = {
      {"", false, 0},
      {"OFFSET=0&WIDTH=1", false, 0},
      {"GUID=12&NAME=00&PATH=7fff0400", false, 0},
      {advancedHdr.substr(0, h - 2), false, path},                    // PATH cut inside the end node
      {advancedHdr + "x", false, path},                                // PATH followed by junk
      {advancedHdr + "&OFFSET=0", false, h},
      {advancedHdr + "&OFFSET&WIDTH=1", false, h},                     // a keyword is no name
      {advancedHdr + "&OFFSET=0&WIDTH=1&&", false, h + 17},
      {advancedHdr + "&OFFSET=0&WIDTH=1&" + advancedHdr.substr(0, 20), false, h + 18},
      {advancedHdr + "&OFFSET=0&WIDTH=1", true, h},                    // no VALUE
      {advancedHdr + "&OFFSET=0&WIDTH=1&VALUE=zz", true, h},
      {nvHdr + "&Revision=0g", true, nvHdr.size()},
      {nvHdr + "&Revision", true, nvHdr.size()},
      {nvHdr + "&Revision=03", false, nvHdr.size()},                    // a value in a request
  };
  for (const Case &c : cases) {
    SCOPED_TRACE((c.route ? "route " : "extract ") + c.text);
    Answer a = c.route ? Route(c.text) : Extract(c.text);
    EXPECT_EQ(a.status, EFI_INVALID_PARAMETER);
    EXPECT_EQ(a.progress, c.progress);
    // This tells something only for extract cases, since Route always reports no results.
    EXPECT_FALSE(a.hasResults);
  }
  EFI_STRING progress = nullptr, results = nullptr;
  EXPECT_EQ(cr->ExtractConfig(cr, nullptr, &progress, &results), EFI_INVALID_PARAMETER);
  EXPECT_EQ(cr->RouteConfig(cr, nullptr, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(board::AdvancedConfigBytes()[0], 1);
}

TEST_F(ConfigRouting, RefusingDriversStatusIsPassedThrough) {
  for (EFI_STATUS refusal : {EFI_ACCESS_DENIED, EFI_DEVICE_ERROR}) {
    SCOPED_TRACE(refusal);
    // Arms a single refusal, so it has to be set again on each pass.
    board::RefuseNextAdvancedRoute(refusal);
    const std::string config = nvHdr + "&Revision=05&" + advancedHdr + "&OFFSET=0&WIDTH=1&VALUE=42";
    Answer a = Route(config);
    EXPECT_EQ(a.status, refusal);
    // "&Revision=05&" is 13 characters. The request before the refused one was accepted, so
    // progress must point past it.
    EXPECT_EQ(a.progress, nvHdr.size() + 13);  // the refused request's "GUID="
    EXPECT_EQ(board::AdvancedConfigBytes()[0], 1);
    // Shows the refusal is used up, and writes the value already there so the next pass starts
    // with byte 0 at 1.
    EXPECT_EQ(Route(advancedHdr + "&OFFSET=0&WIDTH=1&VALUE=01").status, EFI_SUCCESS);  // only once
  }
  // A request past the store is the driver's device error.
  Answer a = Extract(advancedHdr + "&OFFSET=5f&WIDTH=2");
  // The store is 0x60 bytes. Offset 0x5f is its last byte, so a width of 2 would end at 0x61.
  EXPECT_EQ(a.status, EFI_DEVICE_ERROR);
  EXPECT_FALSE(a.hasResults);
}

TEST_F(ConfigRouting, ExportConfigHoldsEveryStore) {
  EFI_STRING results = nullptr;
  ASSERT_EQ(cr->ExportConfig(cr, &results), EFI_SUCCESS);
  const std::string all = emu::Utf8FromPointer(results);
  bs->FreePool(results);
  // Looks for each store's part separately, so the order of the stores in the export is left open.
  EXPECT_NE(all.find(setupHdr + "&OFFSET=0&WIDTH=100&VALUE="), std::string::npos);
  EXPECT_NE(all.find(advancedHdr + "&OFFSET=0&WIDTH=60&VALUE="), std::string::npos);
  EXPECT_NE(all.find(nvHdr + "&Revision=03&FanProfile=0002&PowerLimit=0000007d&BootCount=0000000000000000&AssetTag="),
            std::string::npos);
  // Its pieces are valid responses: the whole answer routes back unchanged.
  EXPECT_EQ(Route(all).status, EFI_SUCCESS);
  // 0x2c is the low byte of the default 300 (0x012c), so the value survived the trip out and back.
  EXPECT_EQ(board::AdvancedConfigBytes()[0x1a], 0x2c);
}

}  // namespace
