// The image builder's layout, which the reader's tests and the board's default images rely on:
// record fields, the GUID table at the image's end, chain offsets and zero-sum checksums.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "tools/nvarimage/NvarImageBuilder.h"

namespace {

using namespace tools::nvar;

constexpr EFI_GUID kOne = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kTwo = {0x44444444, 0x5555, 0x6666, {1, 2, 3, 4, 5, 6, 7, 9}};

size_t U16(const std::vector<uint8_t> &b, size_t at) { return b[at] | b[at + 1] << 8; }
size_t U24(const std::vector<uint8_t> &b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16; }

TEST(NvarImageBuilder, LaysOutRecordsChainsAndTheGuidTable) {
  Variable chained;
  chained.name = u"Ab";
  chained.guid = kTwo;
  chained.value = {7};
  chained.checksum = true;
  chained.updates = {{8, 8}};
  Variable ascii;
  ascii.name = u"Xy";
  ascii.guid = kOne;
  ascii.asciiName = true;
  ascii.inlineGuid = true;
  const Image image = NvarImageBuilder().Add(u"S", kOne, {1, 2}).Add(chained).Add(ascii).FreeSpace(32).Build();
  const auto &b = image.bytes;

  // "S": index 0 (kOne), UCS-2 name, value, no next.
  ASSERT_EQ(std::memcmp(b.data(), "NVAR", 4), 0);
  EXPECT_EQ(U16(b, 4), 10u + 1 + 4 + 2);
  EXPECT_EQ(U24(b, 6), kNoNext);
  EXPECT_EQ(b[9], kFlagInUse);
  EXPECT_EQ(b[10], 0);
  // "Ab": index 1 (kTwo), extended header, chained to its data-only copy after "Xy".
  const size_t ab = image.chains[1][0], copy = image.chains[1][1];
  EXPECT_EQ(b[ab + 9], kFlagInUse | kFlagExtHeader);
  EXPECT_EQ(b[ab + 10], 1);
  EXPECT_EQ(U24(b, ab + 6), copy - ab);
  EXPECT_GT(copy, image.chains[2][0]);
  EXPECT_EQ(b[copy + 9], kFlagInUse | kFlagDataOnly | kFlagExtHeader);
  EXPECT_EQ(RecordSum(b.data() + ab, U16(b, ab + 4)), 0);
  EXPECT_EQ(RecordSum(b.data() + copy, U16(b, copy + 4)), 0);
  // "Xy": inline GUID and an ASCII name.
  const size_t xy = image.chains[2][0];
  EXPECT_EQ(b[xy + 9], kFlagInUse | kFlagGuidInline | kFlagAsciiName);
  EXPECT_EQ(std::memcmp(b.data() + xy + 10, &kOne, 16), 0);
  EXPECT_EQ(std::memcmp(b.data() + xy + 26, "Xy", 3), 0);

  // Erased free space, then the table: index i at end - 16(i + 1).
  EXPECT_EQ(b[image.guidTableStart - 1], 0xFF);
  EXPECT_EQ(b.size() - image.guidTableStart, 32u);
  EXPECT_EQ(std::memcmp(b.data() + b.size() - 16, &kOne, 16), 0);
  EXPECT_EQ(std::memcmp(b.data() + b.size() - 32, &kTwo, 16), 0);
}

TEST(NvarImageBuilder, ResealRestoresTheSumAndBadInputIsRefused) {
  Variable v;
  v.name = u"V";
  v.guid = kOne;
  v.value = {1, 2, 3};
  v.checksum = true;
  Image image = NvarImageBuilder().Add(v).Build();
  image.bytes[12] ^= 0x5A;
  EXPECT_NE(RecordSum(image.bytes.data(), U16(image.bytes, 4)), 0);
  Reseal(image.bytes, 0);
  EXPECT_EQ(RecordSum(image.bytes.data(), U16(image.bytes, 4)), 0);

  Variable wide;
  wide.name = u"\u00e9";
  wide.asciiName = true;
  EXPECT_THROW(NvarImageBuilder().Add(wide).Build(), std::invalid_argument);
  EXPECT_THROW(NvarImageBuilder().Add(u"Big", kOne, std::vector<uint8_t>(0x10000)).Build(), std::length_error);
}

}  // namespace
