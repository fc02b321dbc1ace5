// Config Routing BlockToConfig, ConfigToBlock and GetAltConfig over byte blocks: exact strings,
// round trips, size errors, and malformed strings refused with Progress and without over-read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator/core/Ucs2.h"
#include "HiiTestFixture.h"

namespace {

// A NUL-terminated copy in a heap block of exactly its size, so AddressSanitizer reports any
// read past the terminator.
class Exact {
 public:
  // One extra element is allocated for the terminator, while size_ leaves it out, so size_ is also
  // the index of the terminator.
  explicit Exact(const std::u16string &text) : size_(text.size()), data_(new CHAR16[text.size() + 1]) {
    std::memcpy(data_.get(), text.data(), text.size() * 2);
    data_[text.size()] = 0;
  }
  CHAR16 *get() const { return data_.get(); }
  // Turns a Progress pointer into a character index, which is meaningful only for a pointer into
  // this copy. Null becomes SIZE_MAX, so it can't pass for index 0.
  size_t At(const CHAR16 *p) const { return p ? static_cast<size_t>(p - data_.get()) : SIZE_MAX; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::unique_ptr<CHAR16[]> data_;
};

std::u16string U(const std::string &s) { return emu::Ucs2FromUtf8(s); }

// GUID {01020304-0506-0708-090A-0B0C0D0E0F10}, NAME "ab", PATH = vendor node + end.
const std::string kHdr =
    "GUID=0403020106050807090a0b0c0d0e0f10&NAME=00610062"
    "&PATH=0104140000000000000000000000000000000000" "7fff0400";

// Runs the routing protocol over a 64-byte block with known contents. ToConfig folds an answer or
// a failure into one string, so a test can compare either with a single expectation, and ToBlock
// does the reverse conversion into a buffer the test supplies.
class ConfigBlocks : public hiitest::HiiTest {
 protected:
  void SetUp() override {
    HiiTest::SetUp();
    bs->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, reinterpret_cast<void **>(&cr));
    ASSERT_NE(cr, nullptr);
    // Each byte is its offset plus 0x10, so an expected value can be worked out from the request:
    // offset 3f holds 4f.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0x10 + i);
  }

  // BlockToConfig's answer or "<status N @progress>".
  std::string ToConfig(const std::string &request, size_t blockSize = 64) {
    // Progress points into this copy of the request, so the copy has to stay alive until the index
    // has been taken.
    Exact r(U(request));
    EFI_STRING config = nullptr, progress = nullptr;
    EFI_STATUS s = cr->BlockToConfig(cr, r.get(), block.data(), blockSize, &config, &progress);
    if (s != EFI_SUCCESS) {
      EXPECT_EQ(config, nullptr);
      // The error bit is removed to keep the number short: 2 is EFI_INVALID_PARAMETER, 7 is
      // EFI_DEVICE_ERROR and 14 is EFI_NOT_FOUND.
      return "<status " + std::to_string(s & ~EFI_ERROR_BIT) + " @" + std::to_string(r.At(progress)) + ">";
    }
    EXPECT_EQ(r.At(progress), r.size());
    std::string out = emu::Utf8FromPointer(config);
    // The answer is allocated by the protocol and belongs to the caller, who frees it from the
    // pool.
    bs->FreePool(config);
    return out;
  }

  EFI_STATUS ToBlock(const std::string &resp, uint8_t *target, UINTN *size, size_t *progressAt = nullptr) {
    Exact r(U(resp));
    EFI_STRING progress = nullptr;
    EFI_STATUS s = cr->ConfigToBlock(cr, r.get(), target, size, &progress);
    if (progressAt) *progressAt = r.At(progress);
    return s;
  }

  EFI_HII_CONFIG_ROUTING_PROTOCOL *cr = nullptr;
  std::vector<uint8_t> block = std::vector<uint8_t>(64);
};

TEST_F(ConfigBlocks, BlockToConfigWritesValueLastByteFirstInLowerCase) {
  // The low byte cd is at the lower offset. A value is written as a number with its highest byte
  // first, so the pair reads abcd.
  block[0x1a] = 0xcd;
  block[0x1b] = 0xab;
  EXPECT_EQ(ToConfig(kHdr + "&OFFSET=1a&WIDTH=2"), kHdr + "&OFFSET=1a&WIDTH=2&VALUE=abcd");
  // Several elements; the numbers are copied as given; no header is needed.
  EXPECT_EQ(ToConfig(kHdr + "&OFFSET=0&WIDTH=1&OFFSET=0003&WIDTH=4"),
            kHdr + "&OFFSET=0&WIDTH=1&VALUE=10&OFFSET=0003&WIDTH=4&VALUE=16151413");
  // The leading separator is accepted in a request but does not appear in the answer.
  EXPECT_EQ(ToConfig("&OFFSET=3f&WIDTH=1"), "OFFSET=3f&WIDTH=1&VALUE=4f");
  EXPECT_EQ(ToConfig("OFFSET=0&WIDTH=2"), "OFFSET=0&WIDTH=2&VALUE=1110");
  EXPECT_EQ(ToConfig(kHdr), kHdr);
  EXPECT_EQ(ToConfig(kHdr + "&OFFSET=0&WIDTH=1&"), kHdr + "&OFFSET=0&WIDTH=1&VALUE=10");  // a trailing '&' 
}

TEST_F(ConfigBlocks, RoundTripsThroughConfigToBlock) {
  for (const std::string &request : {kHdr + "&OFFSET=0&WIDTH=40", kHdr + "&OFFSET=5&WIDTH=3&OFFSET=20&WIDTH=8",
                                    std::string("&OFFSET=3F&WIDTH=1")}) {
    SCOPED_TRACE(request);
    std::string resp = ToConfig(request);
    // ToConfig reports a failure as text, so it is ruled out before the string is used as a
    // response.
    ASSERT_EQ(resp.find("<status"), std::string::npos) << resp;
    // The copy starts as zeros and receives only the requested ranges. Comparing the two answers
    // therefore checks those bytes and ignores the rest. WIDTH=40 is hexadecimal and covers the
    // whole 64-byte block.
    std::vector<uint8_t> copy(64, 0);
    UINTN size = copy.size();
    ASSERT_EQ(ToBlock(resp, copy.data(), &size), EFI_SUCCESS);
    // The requested bytes came back: the same answer from the copy.
    EFI_STRING again = nullptr, progress = nullptr;
    Exact r(U(request));
    ASSERT_EQ(cr->BlockToConfig(cr, r.get(), copy.data(), copy.size(), &again, &progress), EFI_SUCCESS);
    EXPECT_EQ(emu::Utf8FromPointer(again), resp);
    bs->FreePool(again);
  }
}

TEST_F(ConfigBlocks, ConfigToBlockStoresBytesAndReportsLastIndex) {
  uint8_t target[8] = {};
  // The size goes in as the buffer's length and comes back as the last index written: offset 6 and
  // width 2 end at 6 + 2 - 1 = 7.
  UINTN size = sizeof target;
  ASSERT_EQ(ToBlock(kHdr + "&OFFSET=0&WIDTH=2&VALUE=1234&OFFSET=6&WIDTH=2&VALUE=9", target, &size), EFI_SUCCESS);
  EXPECT_EQ(target[0], 0x34);
  EXPECT_EQ(target[1], 0x12);
  EXPECT_EQ(target[6], 0x09);  // fewer digits than the width: high bytes zero
  EXPECT_EQ(target[7], 0x00);
  EXPECT_EQ(size, 7u);  // the largest index written
}

TEST_F(ConfigBlocks, SizeErrors) {
  // BlockToConfig refuses a request past the block.
  EXPECT_EQ(ToConfig(kHdr + "&OFFSET=3f&WIDTH=2"), "<status 7 @" + std::to_string(kHdr.size()) + ">");
  // Progress points to the separator that opens the failing element. The first element,
  // "&OFFSET=0&WIDTH=1", is 17 characters long, so the second starts 17 after the header.
  EXPECT_EQ(ToConfig(kHdr + "&OFFSET=0&WIDTH=1&OFFSET=40&WIDTH=1"),
            "<status 7 @" + std::to_string(kHdr.size() + 17) + ">");
  // In 64 bits, 1 + ffffffffffffffff wraps to 0, so a plain test of the sum against the block size
  // would let this request through.
  EXPECT_EQ(ToConfig("&OFFSET=1&WIDTH=ffffffffffffffff"), "<status 7 @0>");
  EXPECT_EQ(ToConfig("&OFFSET=0&WIDTH=1", 0), "<status 7 @0>");

  struct Case {
    const char *resp;
    bool nullBlock;
    UINTN size;
    EFI_STATUS status;
    // On a refusal this is the length the block would need, such as 6 + 4 = 10 or 0x10 + 1 = 0x11,
    // and a null block reports it too. On success it is the last index written, here 4 + 4 - 1 =
    // 7.
    UINTN sizeAfter;
  } cases[] = {
      {"&OFFSET=6&WIDTH=4&VALUE=01", false, 8, EFI_DEVICE_ERROR, 10},
      {"&OFFSET=0&WIDTH=2&VALUE=01&OFFSET=10&WIDTH=1&VALUE=1", false, 8, EFI_DEVICE_ERROR, 0x11},
      {"&OFFSET=6&WIDTH=4&VALUE=01", true, 0, EFI_INVALID_PARAMETER, 10},
      {"&OFFSET=4&WIDTH=4&VALUE=01", false, 8, EFI_SUCCESS, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.resp);
    uint8_t target[8] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
    UINTN size = c.size;
    EXPECT_EQ(ToBlock(c.resp, c.nullBlock ? nullptr : target, &size), c.status);
    EXPECT_EQ(size, c.sizeAfter);
    if (c.status != EFI_SUCCESS) {
      // In the second case the first element would fit by itself, yet it must not be stored: the
      // whole response has to fit before a byte is written.
      for (uint8_t b : target) EXPECT_EQ(b, 0xee);  // nothing written on a refusal
    }
  }
}

TEST_F(ConfigBlocks, MalformedStringsAreRefusedWithProgress) {
  // Header errors are reported at the separator before the failing part. "GUID=" and 32 digits put
  // the NAME separator at 37, and "&NAME=0061" moves the PATH separator to 47. Errors in the first
  // element after a complete header are reported at the header's length.
  const size_t h = kHdr.size();
  struct Case {
    std::string text;
    bool response;  // ConfigToBlock, else BlockToConfig
    size_t progress;
  } cases[] = {
      {"", false, 0},
      {"xyz", false, 0},
      {"GUID=0403", false, 0},                                             // short GUID
      {"GUID=0403020106050807090a0b0c0d0e0f1g&NAME=0061&PATH=7fff0400", false, 0},  // non-hex GUID
      {"GUID=0403020106050807090a0b0c0d0e0f10&NAME=006&PATH=7fff0400", false, 37},  // odd NAME
      {"GUID=0403020106050807090a0b0c0d0e0f10&NAME=0061&PATH=7fff05", false, 47},   // PATH not a device path
      {"GUID=0403020106050807090a0b0c0d0e0f10&NAME=0061&PATH=7fff0800", false, 47},  // node past the end
      {"GUID=0403020106050807090a0b0c0d0e0f10&NAME=0061", false, 47},               // no PATH
      {kHdr + "&OFFSET=1", false, h},                                     // no WIDTH
      {kHdr + "&OFFSET=&WIDTH=1", false, h},                              // empty number
      {kHdr + "&OFFSET=1g&WIDTH=1", false, h},                            // non-hex
      {kHdr + "&OFFSET=0&WIDTH=0", false, h},                             // zero width
      {kHdr + "&OFFSET=10000000000000000&WIDTH=1", false, h},             // beyond 64 bits
      {kHdr + "&OFFSET=0&WIDTH=1&&OFFSET=1&WIDTH=1", false, h + 17},      // empty element
      {kHdr + "&OFFSET=0&WIDTH=1&Name", false, h + 17},                   // a name among blocks
      {kHdr + "&OFFSET=0&WIDTH=1", true, h},                              // no VALUE
      {kHdr + "&OFFSET=0&WIDTH=1&VALUE=123", true, h},                    // VALUE wider than WIDTH
      {kHdr + "&OFFSET=0&WIDTH=1&VALUE=1z", true, h},
      {kHdr + "&OFFSET=0&WIDTH=1&VALUE=", true, h},
      {kHdr + "&WIDTH=1&OFFSET=0&VALUE=01", true, h},                     // keys out of order
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.response ? "ConfigToBlock " : "BlockToConfig ") + c.text);
    if (c.response) {
      uint8_t target[8] = {};
      UINTN size = sizeof target;
      size_t at = 0;
      EXPECT_EQ(ToBlock(c.text, target, &size, &at), EFI_INVALID_PARAMETER);
      EXPECT_EQ(at, c.progress);
    } else {
      // A malformed request gives status 2, which keeps it apart from the status 7 of a
      // well-formed request that runs past the block.
      EXPECT_EQ(ToConfig(c.text), "<status 2 @" + std::to_string(c.progress) + ">");
    }
  }
}

TEST_F(ConfigBlocks, NullArgumentsAreRefused) {
  Exact r(U("&OFFSET=0&WIDTH=1"));
  EFI_STRING config = nullptr, progress = nullptr;
  // Each call here and below has a single null argument, so the refusal can't come from another
  // one.
  EXPECT_EQ(cr->BlockToConfig(cr, nullptr, block.data(), 8, &config, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(cr->BlockToConfig(cr, r.get(), nullptr, 8, &config, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(cr->BlockToConfig(cr, r.get(), block.data(), 8, nullptr, &progress), EFI_INVALID_PARAMETER);
  UINTN size = 8;
  EXPECT_EQ(cr->ConfigToBlock(cr, nullptr, block.data(), &size, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(cr->ConfigToBlock(cr, r.get(), block.data(), nullptr, &progress), EFI_INVALID_PARAMETER);
}

TEST_F(ConfigBlocks, GetAltConfigPicksTheAlternative) {
  const std::string other = "GUID=ffffffffffffffffffffffffffffffff&NAME=0061&PATH=7fff0400";
  // The response joins four configurations with different values: 99 for the other header, then 05
  // without ALTCFG, 00 for id 0 and 01 for id 1. The value in an answer therefore tells which one
  // was picked.
  const std::string resp = other + "&OFFSET=0&WIDTH=1&VALUE=99&" + kHdr + "&OFFSET=0&WIDTH=1&VALUE=05&" + kHdr +
                           "&ALTCFG=0000&OFFSET=0&WIDTH=1&VALUE=00&" + kHdr + "&ALTCFG=0001&OFFSET=0&WIDTH=1&VALUE=01";
  Exact r(U(resp));
  // The header spells the GUID as bytes in memory order, so the first field 0x01020304 appears
  // there as 04030201.
  const EFI_GUID guid = {0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10}};
  Exact name(u"ab");
  auto get = [&](const UINT16 *id, const EFI_GUID *g, const CHAR16 *n) -> std::string {
    EFI_STRING out = nullptr;
    EFI_STATUS s = cr->GetAltConfig(cr, r.get(), g, const_cast<CHAR16 *>(n), nullptr, id, &out);
    if (s != EFI_SUCCESS) return "<status " + std::to_string(s & ~EFI_ERROR_BIT) + ">";
    std::string text = emu::Utf8FromPointer(out);
    bs->FreePool(out);
    return text;
  };
  const UINT16 standard = 0, manufacturing = 1, missing = 2;
  // The ALTCFG element selects the configuration and is left out of the answer.
  EXPECT_EQ(get(&standard, &guid, name.get()), kHdr + "&OFFSET=0&WIDTH=1&VALUE=00");
  EXPECT_EQ(get(&manufacturing, &guid, name.get()), kHdr + "&OFFSET=0&WIDTH=1&VALUE=01");
  // A null id asks for the configuration without ALTCFG. A null GUID, name or path matches
  // anything, so the next call gets the first configuration in the string.
  EXPECT_EQ(get(nullptr, &guid, nullptr), kHdr + "&OFFSET=0&WIDTH=1&VALUE=05");
  EXPECT_EQ(get(nullptr, nullptr, nullptr), other + "&OFFSET=0&WIDTH=1&VALUE=99");
  EXPECT_EQ(get(&missing, &guid, name.get()), "<status 14>");
  EFI_STRING picked = nullptr;
  // A lone end node is the other header's whole path, so the path by itself is enough to select
  // it.
  const uint8_t otherPath[] = {0x7f, 0xff, 0x04, 0x00};
  ASSERT_EQ(cr->GetAltConfig(cr, r.get(), nullptr, nullptr, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(otherPath),
                             nullptr, &picked),
            EFI_SUCCESS);
  EXPECT_EQ(emu::Utf8FromPointer(picked), other + "&OFFSET=0&WIDTH=1&VALUE=99");
  bs->FreePool(picked);
  Exact wrongName(u"ac");
  EXPECT_EQ(get(&standard, &guid, wrongName.get()), "<status 14>");

  // The id here has two digits where the accepted ones above have four. The string is refused as
  // malformed, which is different from an id that is not found.
  Exact bad(U(kHdr + "&ALTCFG=00&OFFSET=0&WIDTH=1&VALUE=00"));
  EFI_STRING out = nullptr;
  EXPECT_EQ(cr->GetAltConfig(cr, bad.get(), nullptr, nullptr, nullptr, &standard, &out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
