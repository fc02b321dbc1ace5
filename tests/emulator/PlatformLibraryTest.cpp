// GUID helpers and the checked device-path walker.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/Library/BaseMemory.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/Guid.h"

namespace {

// Covers the GUID helpers on a filled, a nearly equal and an all-zero value. CopyGuid must also
// return its destination, which the pointer comparison with &c checks.
TEST(PlatformGuid, CompareCopyZero) {
  EFI_GUID a = {0x8a91b1e1, 0x56c7, 0x4adc, {0xab, 0xeb, 0x1c, 0x2c, 0xa1, 0x72, 0x9e, 0xff}};
  EFI_GUID b = a;
  EXPECT_TRUE(CompareGuid(&a, &b));
  b.Data4[7] ^= 1;  // the last byte counts too
  EXPECT_FALSE(CompareGuid(&a, &b));

  EFI_GUID c{};
  EXPECT_TRUE(IsZeroGuid(&c));
  EXPECT_EQ(CopyGuid(&c, &a), &c);
  EXPECT_TRUE(CompareGuid(&c, &a));
  EXPECT_FALSE(IsZeroGuid(&c));
}

// Builds a device path image node by node, with an optional byte offset so that nodes are
// misaligned as they are inside load options.
struct PathImage {
  std::vector<UINT8> bytes;
  explicit PathImage(size_t offset = 0) : bytes(offset) {}
  // Must stay declared after bytes: members are initialised in declaration order, so the vector
  // already holds the offset padding when its size is taken here. With offset 1, start is 1.
  size_t start = bytes.size();
  // Appends a 4-byte header with a little-endian length, then filler. By default the filler
  // matches the length, so length 6 adds 2 bytes; an explicit payload lets the stated length
  // disagree with the bytes present, as the malformed cases need. Returns the image for chaining.
  PathImage &Node(UINT8 type, UINT8 subType, UINT16 length, size_t payload = SIZE_MAX) {
    if (payload == SIZE_MAX) payload = length >= 4 ? length - 4 : 0;
    bytes.insert(bytes.end(), {type, subType, (UINT8)length, (UINT8)(length >> 8)});
    bytes.insert(bytes.end(), payload, 0xa5);
    return *this;
  }
  PathImage &End() { return Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4); }
  // The pointer is into the vector's storage, so adding another node may invalidate it; ask again
  // after building.
  const EFI_DEVICE_PATH_PROTOCOL *Path() const { return (const EFI_DEVICE_PATH_PROTOCOL *)(bytes.data() + start); }
  size_t Size() const { return bytes.size() - start; }
};

TEST(PlatformDevicePath, SizeAndCountOfValidPaths) {
  // PCI node, an instance end, a BBS node, end; placed at an odd address.
  PathImage p(1);
  p.Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, 6)
      .Node(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4)
      .Node(BBS_DEVICE_PATH, BBS_BBS_DP, 12)
      .End();
  // 6 + 4 + 12 + 4 = 26: the size includes the end node. The count below leaves that node out but
  // includes the instance end, which gives 3.
  EXPECT_EQ(GetDevicePathSize(p.Path(), p.Size()), 26u);
  EXPECT_EQ(GetDevicePathSize(p.Path(), 1000), 26u);  // the bound only limits
  EXPECT_EQ(GetDevicePathNodeCount(p.Path(), p.Size()), 3u);

  // The search must carry on past the instance end, so the node is found at offset 6 + 4 = 10.
  const EFI_DEVICE_PATH_PROTOCOL *bbs = FindDevicePathNode(p.Path(), p.Size(), BBS_DEVICE_PATH, BBS_BBS_DP);
  ASSERT_NE(bbs, nullptr);
  EXPECT_EQ((const UINT8 *)bbs - (const UINT8 *)p.Path(), 10);
  EXPECT_EQ(DevicePathNodeLength(bbs), 12);
  EXPECT_TRUE(IsDevicePathEnd(NextDevicePathNode(bbs)));
  EXPECT_EQ(FindDevicePathNode(p.Path(), p.Size(), MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP), nullptr);

  // The end node alone is a valid, empty path.
  PathImage e;
  e.End();
  EXPECT_EQ(GetDevicePathSize(e.Path(), 4), 4u);
  EXPECT_EQ(GetDevicePathNodeCount(e.Path(), 4), 0u);
}

TEST(PlatformDevicePath, RefusesMalformedPaths) {
  struct Case {
    const char *what;
    PathImage image;
    size_t maxSize;  // SIZE_MAX: the image size
  };
  std::vector<Case> cases;
  // Eight payload bytes are really there, so the refusal comes from the stated length and not from
  // running out of data.
  cases.push_back({"node length 0 (would never advance)", PathImage().Node(1, 1, 0, 8).End(), SIZE_MAX});
  cases.push_back({"node length 3", PathImage().Node(1, 1, 3, 4).End(), SIZE_MAX});
  cases.push_back({"end node length 2", PathImage().Node(0x7f, 0xff, 2, 2), SIZE_MAX});
  cases.push_back({"node runs past the bound", PathImage().Node(1, 1, 40, 4).End(), SIZE_MAX});
  cases.push_back({"no end node inside the bound", PathImage().Node(1, 1, 6), SIZE_MAX});
  // The image is 6 + 4 = 10 bytes, so a bound of 9 leaves out the last byte of the end node.
  cases.push_back({"bound cuts the end node", PathImage().Node(1, 1, 6).End(), 9});
  cases.push_back({"bound shorter than a header", PathImage().End(), 3});
  for (Case &c : cases) {
    size_t max = c.maxSize == SIZE_MAX ? c.image.Size() : c.maxSize;
    EXPECT_EQ(GetDevicePathSize(c.image.Path(), max), 0u) << c.what;
    EXPECT_EQ(GetDevicePathNodeCount(c.image.Path(), max), 0u) << c.what;
    // Most of these images begin with a node of type 1 and subtype 1, yet nothing may be returned:
    // the whole path has to be valid before a match counts.
    EXPECT_EQ(FindDevicePathNode(c.image.Path(), max, 1, 1), nullptr) << c.what;
  }
  EXPECT_EQ(GetDevicePathSize(nullptr, 100), 0u);
}

TEST(PlatformDevicePath, WritesEndNodeAndLength) {
  UINT8 buf[8];
  std::memset(buf, 0xcc, sizeof buf);
  // The node sits at an odd address, and the 0xcc fill ensures that a byte left unwritten does not
  // pass for a zero.
  auto *node = (EFI_DEVICE_PATH_PROTOCOL *)(buf + 1);
  SetDevicePathEndNode(node);
  EXPECT_EQ(GetDevicePathSize(node, 7), 4u);
  SetDevicePathNodeLength(node, 0x1234);
  // The length is at bytes 2 and 3 of the node, which starts at buf[1], hence buf[3] and buf[4].
  EXPECT_EQ(buf[3], 0x34);
  EXPECT_EQ(buf[4], 0x12);
}

TEST(PlatformBaseMemory, CopyMemAllowsOverlap) {
  UINT8 buf[6] = {1, 2, 3, 4, 5, 6};
  // Source bytes 0 to 3 overlap destination bytes 1 to 4. A simple forward copy would smear the
  // first byte and give 1 1 1 1 1 6.
  CopyMem(buf + 1, buf, 4);
  const UINT8 want[6] = {1, 1, 2, 3, 4, 6};
  EXPECT_EQ(CompareMem(buf, want, 6), 0);
  ZeroMem(buf, 3);
  // Only the first three bytes are cleared; buf[3] keeps the 3 that the copy put there.
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(buf[3], 3);
}

}  // namespace
