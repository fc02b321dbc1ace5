// Key#### hot keys in the UEFI EFI_KEY_OPTION layout: the CRC of the Boot#### they name, the
// shift bits, and key counts that the variable does not hold.
#include "tests/engine/BootOptionsFixture.h"

#include "emulator/core/Trace.h"
#include "platform/Protocol/SimpleText.h"

namespace bootopts {
namespace {

uint32_t Crc32(const Bytes &data) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// KeyData, CRC, Boot#### number, then the keys from byte 10.
Bytes KeyOption(uint32_t keyData, uint32_t crc, uint16_t boot, std::vector<std::pair<uint16_t, uint16_t>> keys) {
  Bytes out(10);
  std::memcpy(out.data(), &keyData, 4);
  std::memcpy(out.data() + 4, &crc, 4);
  std::memcpy(out.data() + 8, &boot, 2);
  for (auto [scan, ch] : keys) out.insert(out.end(), {uint8_t(scan), uint8_t(scan >> 8), uint8_t(ch), uint8_t(ch >> 8)});
  return out;
}

constexpr uint32_t kOneKey = 1u << 30;

TEST_F(BootOptionsTest, KeyOptionsAreReadFromByteTenAndCheckedAgainstTheirBootOption) {
  const Bytes boot1 = LoadOption(u"Target");
  ClearBoardOptions();
  PutBoot(1, boot1);
  const uint32_t crc = Crc32(boot1);
  struct Case {
    const char16_t *name;
    Bytes value;
  } cases[] = {
      // Shift and control with F12.
      {u"Key0000", KeyOption(kOneKey | EFI_KEY_OPTION_SHIFT | EFI_KEY_OPTION_CONTROL, crc, 1, {{SCAN_F12, 0}})},
      // Alt and 'r'; the lower-case name is matched as well.
      {u"key000a", KeyOption(kOneKey | EFI_KEY_OPTION_ALT, crc, 1, {{0, u'r'}})},
      // Refused: the CRC of another value, a Boot#### that does not exist, three keys counted but
      // one held, two keys (one HOT_KEY holds one stroke), a header cut short.
      {u"Key0001", KeyOption(kOneKey, crc ^ 1, 1, {{SCAN_F11, 0}})},
      {u"Key0002", KeyOption(kOneKey, 0, 9, {{SCAN_F10, 0}})},
      {u"Key0003", KeyOption(3u << 30, crc, 1, {{SCAN_F9, 0}})},
      {u"Key0004", KeyOption(2u << 30, crc, 1, {{0, u'a'}, {0, u'b'}})},
      {u"Key0005", Bytes{0, 0, 0, 0x40, 1, 2, 3, 4, 1}},
  };
  for (const Case &c : cases) emu::runtime::Put(c.name, kGlobal, kNvBsRt, c.value);

  ASSERT_EQ(LoadHotKeyVariables(), EFI_SUCCESS);
  ASSERT_EQ(gHotKeyCount, 2u);
  EXPECT_EQ(gHotKeys[0].ScanCode, SCAN_F12);
  EXPECT_EQ(gHotKeys[0].UnicodeChar, 0);
  EXPECT_EQ(gHotKeys[0].ShiftState, 0x8000000Fu);
  EXPECT_EQ(gHotKeys[0].BootOption, 1u);
  EXPECT_EQ(gHotKeys[0].BootOptionCrc, crc);
  EXPECT_EQ(gHotKeys[1].UnicodeChar, u'r');
  EXPECT_EQ(gHotKeys[1].ShiftState, 0x80000030u);
  EXPECT_TRUE(emu::TraceContains("boot options: Key0003: key count past the end of the variable"));
  EXPECT_TRUE(emu::TraceContains("boot options: Key0005: key count past the end of the variable"));
  EXPECT_TRUE(emu::TraceContains("boot options: Key0004: more than one key"));

  auto support = emu::runtime::Find(u"BootOptionSupport", kGlobal);
  ASSERT_TRUE(support);
  EXPECT_EQ(support->data, (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(support->attributes, uint32_t(EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS));

  // LoadBootOptions loads them too, after emptying the list.
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(gHotKeyCount, 2u);
}

}  // namespace
}  // namespace bootopts
