// The NVAR reader over images built with the image builder: indexed and inline GUIDs, ASCII
// names, chains to the newest copy, checksums, and a table of corruptions that each must end
// or skip safely (the sanitizers catch any read outside the image, which is copied into a
// buffer of exactly its size).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/NvramImageStore.h"
#include "tools/nvarimage/NvarImageBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tools::nvar::Image;
using tools::nvar::NvarImageBuilder;
using tools::nvar::Variable;

constexpr EFI_GUID kOne = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kTwo = {0x44444444, 0x5555, 0x6666, {1, 2, 3, 4, 5, 6, 7, 9}};

Variable Var(const std::u16string &name, const EFI_GUID &guid, Bytes value) {
  Variable v;
  v.name = name;
  v.guid = guid;
  v.value = std::move(value);
  return v;
}

// An image held in a buffer of exactly its size, opened from offset 0.
struct Opened {
  explicit Opened(Bytes bytes) : data(std::move(bytes)) {
    std::memset(&store, 0, sizeof store);
    store.Base = data.empty() ? nullptr : data.data();
    store.Size = data.size();
    OpenNvramStore(&store, 0);
  }
  // The value, or "absent" as an empty optional-like marker.
  bool Read(const char16_t *name, const EFI_GUID &guid, Bytes *out) {
    UINTN size = 0;
    EFI_STATUS s = ReadNvramStoreVariable(reinterpret_cast<const CHAR16 *>(name), &guid, nullptr, &size, nullptr, &store);
    if (s == EFI_NOT_FOUND) return false;
    out->clear();
    if (s == EFI_SUCCESS && size == 0) return true;   // an empty value
    EXPECT_EQ(s, EFI_BUFFER_TOO_SMALL);
    out->assign(size, 0xEE);
    EXPECT_EQ(ReadNvramStoreVariable(reinterpret_cast<const CHAR16 *>(name), &guid, nullptr, &size, out->data(), &store),
              EFI_SUCCESS);
    EXPECT_EQ(size, out->size());
    return true;
  }
  Bytes data;
  NVRAM_STORE store;
};

TEST(DefaultsNvramStore, ReadsIndexedInlineAsciiAndChainedVariables) {
  Variable chained = Var(u"Setup", kOne, {1, 1, 1});
  chained.updates = {{2, 2, 2, 2}, {3, 3}};   // newest copy is shorter: its own size counts
  Variable ascii = Var(u"Ascii", kTwo, {0xA5});
  ascii.asciiName = true;
  ascii.inlineGuid = true;
  Variable summed = Var(u"Summed", kTwo, {9, 8, 7});
  summed.checksum = true;
  summed.updates = {{6, 5}};
  Image image = NvarImageBuilder().Add(chained).Add(ascii).Add(summed).Add(u"Empty", kOne, {}).Build();
  Opened o(image.bytes);

  Bytes value;
  ASSERT_TRUE(o.Read(u"Setup", kOne, &value));
  EXPECT_EQ(value, (Bytes{3, 3}));
  ASSERT_TRUE(o.Read(u"Ascii", kTwo, &value));
  EXPECT_EQ(value, (Bytes{0xA5}));
  ASSERT_TRUE(o.Read(u"Summed", kTwo, &value));
  EXPECT_EQ(value, (Bytes{6, 5}));
  ASSERT_TRUE(o.Read(u"Empty", kOne, &value));
  EXPECT_TRUE(value.empty());

  // Same name under another GUID, a prefix of a name, and a longer name are all absent.
  EXPECT_FALSE(o.Read(u"Setup", kTwo, &value));
  EXPECT_FALSE(o.Read(u"Set", kOne, &value));
  EXPECT_FALSE(o.Read(u"SetupX", kOne, &value));

  // The walk visits the named, in-use records only.
  std::vector<UINT8 *> visited;
  for (UINT8 *r = FirstNvarRecord(&o.store); r != nullptr; r = NextNvarRecord(r, &o.store)) visited.push_back(r);
  ASSERT_EQ(visited.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(visited[i], o.data.data() + image.chains[i][0]);
}

TEST(DefaultsNvramStore, GetVariableStatuses) {
  Opened o(NvarImageBuilder().Add(u"V", kOne, {1, 2, 3, 4}).Build().bytes);
  const CHAR16 *name = reinterpret_cast<const CHAR16 *>(u"V");
  UINT8 buffer[8] = {};
  UINTN size = 3;
  EXPECT_EQ(ReadNvramStoreVariable(name, &kOne, nullptr, &size, buffer, &o.store), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 4u);
  size = sizeof buffer;
  EXPECT_EQ(ReadNvramStoreVariable(name, &kOne, nullptr, &size, buffer, &o.store), EFI_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(buffer[3], 4);
  size = 1;
  EXPECT_EQ(ReadNvramStoreVariable(nullptr, &kOne, nullptr, &size, buffer, &o.store), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadNvramStoreVariable(name, nullptr, nullptr, &size, buffer, &o.store), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadNvramStoreVariable(name, &kOne, nullptr, nullptr, buffer, &o.store), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadNvramStoreVariable(name, &kOne, nullptr, &size, nullptr, &o.store), EFI_INVALID_PARAMETER);
}

TEST(DefaultsNvramStore, ChecksumGuardsInUseRecordsOnly) {
  Variable v = Var(u"Sum", kOne, {1, 2, 3});
  v.checksum = true;
  Image image = NvarImageBuilder().Add(v).Add(u"After", kOne, {7}).Build();
  Bytes bad = image.bytes;
  bad[image.records[0] + 12] ^= 0x01;   // a name byte: the sum no longer holds
  {
    Opened o(bad);
    EXPECT_FALSE(IsValidNvarRecord(o.data.data(), &o.store));
    Bytes value;
    EXPECT_FALSE(o.Read(u"Sum", kOne, &value));
    EXPECT_TRUE(o.Read(u"After", kOne, &value));   // stepped over, not the end
  }
  // The same bad sum without flag 0x80 is not tested, but such a record is never visited.
  bad[image.records[0] + 9] &= ~tools::nvar::kFlagInUse;
  Opened o(bad);
  EXPECT_TRUE(IsValidNvarRecord(o.data.data(), &o.store));
  EXPECT_EQ(FirstNvarRecord(&o.store), o.data.data() + image.records[1]);
  // The next offset is outside the sum, so chaining a copy later keeps a record valid.
  Bytes relinked = image.bytes;
  relinked[image.records[0] + 6] = uint8_t(image.records[1] - image.records[0]);
  relinked[image.records[0] + 7] = relinked[image.records[0] + 8] = 0;
  Opened r(relinked);
  EXPECT_TRUE(IsValidNvarRecord(r.data.data(), &r.store));
}

TEST(DefaultsNvramStore, ImagesWithoutAValidRecordAreEmpty) {
  const Bytes cases[] = {{}, Bytes(5, 0x00), Bytes(64, 0xFF), Bytes(64, 0x00)};
  for (const Bytes &bytes : cases) {
    Opened o(bytes);
    EXPECT_EQ(FirstNvarRecord(&o.store), nullptr) << bytes.size();
    EXPECT_EQ(o.store.End, o.store.Base);
  }
}

// Three variables A, B (checksummed, with a copy) and C; each corruption names what is still
// readable afterwards. "B" reads its copy's value {0xB2} when the chain holds.
TEST(DefaultsNvramStore, CorruptRecordsEndTheWalkOrAreSteppedOver) {
  Variable b = Var(u"B", kOne, {0xB1});
  b.checksum = true;
  b.updates = {{0xB2}};
  Variable c = Var(u"C", kTwo, {0xC1, 0xC2});
  c.checksum = true;
  const Image image = NvarImageBuilder().Add(u"A", kOne, {0xA1}).Add(b).Add(c).Build();
  const size_t A = image.chains[0][0], B = image.chains[1][0], B2 = image.chains[1][1], C = image.chains[2][0];
  auto u16 = [](Bytes &x, size_t at, uint16_t v) {
    x[at] = uint8_t(v);
    x[at + 1] = uint8_t(v >> 8);
  };
  auto u24 = [](Bytes &x, size_t at, uint32_t v) {
    x[at] = uint8_t(v);
    x[at + 1] = uint8_t(v >> 8);
    x[at + 2] = uint8_t(v >> 16);
  };
  const size_t cSize = image.bytes[C + 4] | image.bytes[C + 5] << 8;

  struct Case {
    const char *what;
    std::function<void(Bytes &)> corrupt;
    std::map<std::u16string, Bytes> readable;
  };
  const std::map<std::u16string, Bytes> all = {{u"A", {0xA1}}, {u"B", {0xB2}}, {u"C", {0xC1, 0xC2}}};
  const Case cases[] = {
      {"untouched", [](Bytes &) {}, all},
      {"bad signature is stepped over", [&](Bytes &x) { x[A] = 'X'; }, {{u"B", {0xB2}}, {u"C", {0xC1, 0xC2}}}},
      {"erased flags are stepped over", [&](Bytes &x) { x[A + 9] = 0xFF; }, {{u"B", {0xB2}}, {u"C", {0xC1, 0xC2}}}},
      {"size 0xFFFF ends the walk", [&](Bytes &x) { u16(x, B + 4, 0xFFFF); }, {{u"A", {0xA1}}}},
      {"size of 10 ends the walk", [&](Bytes &x) { u16(x, B + 4, 10); }, {{u"A", {0xA1}}}},
      {"size past the image ends the walk", [&](Bytes &x) { u16(x, C + 4, uint16_t(x.size() - C + 1)); },
       {{u"A", {0xA1}}, {u"B", {0xB2}}}},
      {"GUID index outside the image ends the walk", [&](Bytes &x) { x[A + 10] = 200; }, {}},
      {"GUID index into the records ends the walk",
       [&](Bytes &x) { x[C + 10] = uint8_t((x.size() - C) / 16 - 1); }, {{u"A", {0xA1}}, {u"B", {0xB2}}}},
      {"unterminated name ends the walk", [&](Bytes &x) { x[A + 13] = 'x'; x[A + 14] = 'y'; }, {}},
      {"extended header larger than the record ends the walk", [&](Bytes &x) { u16(x, C + cSize - 2, 0x4000); },
       {{u"A", {0xA1}}, {u"B", {0xB2}}}},
      {"extended header over the name ends the walk",
       [&](Bytes &x) { u16(x, C + cSize - 2, uint16_t(cSize - 12)); }, {{u"A", {0xA1}}, {u"B", {0xB2}}}},
      {"next offset past the image makes the record invalid",
       [&](Bytes &x) { u24(x, B + 6, uint32_t(x.size())); }, {{u"A", {0xA1}}, {u"C", {0xC1, 0xC2}}}},
      {"a copy with a bad sum leaves the older value", [&](Bytes &x) { x[B2 + 10] ^= 0xFF; },
       {{u"A", {0xA1}}, {u"B", {0xB1}}, {u"C", {0xC1, 0xC2}}}},
      {"a copy chained to itself is invalid: the chain stops before it",
       [&](Bytes &x) { u24(x, B2 + 6, 0); tools::nvar::Reseal(x, B2); },
       {{u"A", {0xA1}}, {u"B", {0xB1}}, {u"C", {0xC1, 0xC2}}}},
      {"a next offset shorter than the record is invalid", [&](Bytes &x) { u24(x, B + 6, 3); },
       {{u"A", {0xA1}}, {u"C", {0xC1, 0xC2}}}},
      // The GUID table goes with the cut: index 0 now lands inside the records.
      {"an image cut inside C", [&](Bytes &x) { x.resize(C + 12); }, {}},
  };
  for (const Case &test : cases) {
    Bytes bytes = image.bytes;
    test.corrupt(bytes);
    Opened o(bytes);
    for (const auto &[name, guid] : std::map<std::u16string, EFI_GUID>{{u"A", kOne}, {u"B", kOne}, {u"C", kTwo}}) {
      Bytes value;
      const bool found = o.Read(name.c_str(), guid, &value);
      auto expected = test.readable.find(name);
      EXPECT_EQ(found, expected != test.readable.end()) << test.what << ": " << char(name[0]);
      if (found && expected != test.readable.end()) EXPECT_EQ(value, expected->second) << test.what;
    }
  }
}

}  // namespace
