// Configuration strings of the engine's Config Routing access, seen by a fake driver behind the
// emulator's real Config Routing: headers, block and name/value requests and writes, answer
// checks and value decoding, and the flags around a driver call.
#include "tests/engine/ConfigRoutingFixture.h"

namespace crtest {
namespace {

// ---- header ----

TEST_F(ConfigRoutingTest, HeaderCarriesGuidInMemoryOrderNameAsHexAndDevicePathBytes) {
  VARIABLE_INFO v = MakeVariable(u"Ab", 0, fake.hii, 4);
  CHAR16 buffer[200];
  UINTN size = sizeof buffer;
  ASSERT_EQ(FormatConfigHeader(buffer, &size, &v, nullptr, fake.handle), EFI_SUCCESS);
  EXPECT_EQ(Str(buffer), u"GUID=67452301ab89efcd1032547698badcfe&NAME=00410062&PATH=" + kFakePathHex);
  EXPECT_EQ(size, (Str(buffer).size() + 1) * sizeof(CHAR16));

  // The size is known beforehand: (path bytes + 2 * name characters) * 4 + 100.
  UINTN small = 50;
  EXPECT_EQ(FormatConfigHeader(buffer, &small, &v, nullptr, fake.handle), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(small, (24u + 2 * 2) * 4 + 100);
  EXPECT_EQ(small, size);
}

TEST_F(ConfigRoutingTest, BuildConfigHeaderReplacesTheCallersStringAfterOneRetry) {
  // Even an empty name needs more than the first 50 bytes, so the retry always runs.
  VARIABLE_INFO v = MakeVariable(u"AVeryLongVariableNameOfThirtyNineChars!", 0, fake.hii, 4);
  CHAR16 *text = PoolCopy(u"old request");
  UINTN size = 0;
  ASSERT_EQ(BuildConfigHeader(&v, &text, &size), EFI_SUCCESS);
  EXPECT_EQ(Str(text), ExpectedHeader(u"AVeryLongVariableNameOfThirtyNineChars!"));
  EXPECT_EQ(size, (Str(text).size() + 1) * sizeof(CHAR16));
  gBS->FreePool(text);   // the old string was freed by the engine (the pool check would see it)

  VARIABLE_INFO orphan = MakeVariable(u"X", 0, reinterpret_cast<EFI_HII_HANDLE>(0x5151), 4);
  CHAR16 *none = nullptr;
  EXPECT_TRUE(EFI_ERROR(BuildConfigHeader(&orphan, &none, &size)));
  EXPECT_EQ(none, nullptr);
}

TEST_F(ConfigRoutingTest, AppendBlockRequestUsesLowerCaseHexWithoutLeadingZeros) {
  struct Case {
    UINTN offset, width;
    const char16_t *tail;
  } cases[] = {{0x1A, 2, u"&OFFSET=1a&WIDTH=2"}, {0, 0x100, u"&OFFSET=0&WIDTH=100"}, {0xBEEF, 0xA, u"&OFFSET=beef&WIDTH=a"}};
  for (const Case &c : cases) {
    CHAR16 *request = PoolCopy(u"GUID=1");
    UINTN size = 0;
    ASSERT_EQ(AppendBlockRequest(&request, &size, c.offset, c.width), EFI_SUCCESS);
    EXPECT_EQ(Str(request), u"GUID=1" + std::u16string(c.tail));
    EXPECT_EQ(size, (Str(request).size() + 1) * sizeof(CHAR16));
    gBS->FreePool(request);
  }
}

// ---- block stores ----

TEST_F(ConfigRoutingTest, BlockReadSendsOffsetAndWidthAndDecodesTheValueLastByteFirst) {
  VARIABLE_INFO v = MakeVariable(u"Store", 0, fake.hii, 96);
  fake.answerBody = u"&OFFSET=1a&WIDTH=2&VALUE=1234";
  std::vector<uint8_t> bytes;
  ASSERT_EQ(Read(&v, 0x1A, 2, &bytes), EFI_SUCCESS);
  ASSERT_EQ(fake.extracts.size(), 1u);
  EXPECT_EQ(fake.extracts[0], ExpectedHeader(u"Store") + u"&OFFSET=1a&WIDTH=2");
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x34, 0x12}));
  // The driver ran inside a driver call, with the store's form set as the callback context.
  EXPECT_EQ(fake.inDriverCallSeen, std::vector<UINT8>{1});
  EXPECT_EQ(fake.contextHandleSeen, fake.hii);
}

TEST_F(ConfigRoutingTest, ReadOfAListedVariableMakesItsIndexTheCallbackContext) {
  VARIABLE_INFO *listed = GetVariableInfo(2);
  ASSERT_NE(listed, nullptr);
  listed->HiiHandle = reinterpret_cast<UINT64>(fake.hii);
  fake.answerBody = u"&OFFSET=0&WIDTH=8&VALUE=0102030405060708";
  std::vector<uint8_t> bytes;
  ASSERT_EQ(Read(listed, 0, 8, &bytes), EFI_SUCCESS);
  EXPECT_EQ(fake.contextIndexSeen, 2u);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST_F(ConfigRoutingTest, BlockWriteSendsOffsetZeroTheWidthAndUpperCaseValueLastByteFirst) {
  VARIABLE_INFO v = MakeVariable(u"Store", 0, fake.hii, 2);
  const uint8_t value[] = {0x34, 0x12};
  ASSERT_EQ(WriteVariableThroughConfigRouting(&v, value, 0, sizeof value), EFI_SUCCESS);
  ASSERT_EQ(fake.routes.size(), 1u);
  EXPECT_EQ(fake.routes[0], ExpectedHeader(u"Store") + u"&OFFSET=0&WIDTH=2&VALUE=1234");

  const uint8_t wide[] = {0xAB, 0xCD, 0xEF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xFE};
  ASSERT_EQ(WriteVariableThroughConfigRouting(&v, wide, 0, sizeof wide), EFI_SUCCESS);
  EXPECT_EQ(fake.routes[1], ExpectedHeader(u"Store") + u"&OFFSET=0&WIDTH=c&VALUE=FE07060504030201" u"00EFCDAB");
  EXPECT_EQ(fake.inDriverCallSeen, (std::vector<UINT8>{1, 1}));
}

TEST_F(ConfigRoutingTest, UndiNvDataIsNotWrittenButOnlyUnderItsOwnGuid) {
  const EFI_GUID undi = {0xA31ABB16, 0xC627, 0x475B, {0x98, 0x8E, 0x7E, 0xE0, 0x77, 0x67, 0x40, 0xF3}};
  VARIABLE_INFO skipped = MakeVariable(u"UndiNVData", 0, fake.hii, 2, undi);
  const uint8_t value[] = {1, 2};
  EXPECT_EQ(WriteVariableThroughConfigRouting(&skipped, value, 0, sizeof value), EFI_SUCCESS);
  EXPECT_TRUE(fake.routes.empty());

  VARIABLE_INFO sameName = MakeVariable(u"UndiNVData", 0, fake.hii, 2);
  EXPECT_EQ(WriteVariableThroughConfigRouting(&sameName, value, 0, sizeof value), EFI_SUCCESS);
  EXPECT_EQ(fake.routes.size(), 1u);
}

TEST_F(ConfigRoutingTest, RefusalsOfTheDriverComeBackUnchanged) {
  VARIABLE_INFO v = MakeVariable(u"Store", 0, fake.hii, 2);
  const uint8_t value[] = {1, 2};
  fake.routeStatus = EFI_ACCESS_DENIED;
  EXPECT_EQ(WriteVariableThroughConfigRouting(&v, value, 0, sizeof value), EFI_ACCESS_DENIED);
  fake.extractStatus = EFI_DEVICE_ERROR;
  std::vector<uint8_t> bytes;
  EXPECT_EQ(Read(&v, 0, 2, &bytes), EFI_DEVICE_ERROR);
  EXPECT_TRUE(bytes.empty());
}

// ---- name/value stores ----

TEST_F(ConfigRoutingTest, NameValueReadAsksTheOwningDriverAndMatchesTheWholeElementName) {
  VARIABLE_INFO v = MakeVariable(u"Mode", VARIABLE_FLAG_NAME_VALUE, fake.hii, 1);
  // "Mode" occurs first inside "BootMode"; only the element "&Mode=" is this variable's.
  fake.answerBody = u"&BootMode=07&Mode=01&ModeX=09";
  std::vector<uint8_t> bytes;
  ASSERT_EQ(Read(&v, 0, 1, &bytes), EFI_SUCCESS);
  ASSERT_EQ(fake.extracts.size(), 1u);
  EXPECT_EQ(fake.extracts[0], ExpectedHeader(u"Mode") + u"&Mode");
  EXPECT_EQ(bytes, std::vector<uint8_t>{0x01});
  EXPECT_EQ(fake.inDriverCallSeen, std::vector<UINT8>{1});

  fake.answerBody = u"&BootMode=07&ModeX=09";
  EXPECT_EQ(Read(&v, 0, 1, &bytes), EFI_NOT_FOUND);

  // A name/value store whose question has not named it yet asks nothing.
  VARIABLE_INFO unnamed = MakeVariable(u"", VARIABLE_FLAG_NAME_VALUE, fake.hii, 1);
  EXPECT_EQ(Read(&unnamed, 0, 1, &bytes), EFI_NOT_FOUND);
  EXPECT_EQ(fake.extracts.size(), 2u);
}

TEST_F(ConfigRoutingTest, NameValueValuesDecodeAsNumbersUpToEightBytesAndAsTextBeyond) {
  struct Case {
    uint16_t size;
    const char16_t *value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {4, u"00000001", {1, 0, 0, 0}},
      {8, u"1122334455667788", {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
      // Ten bytes: five UCS-2 characters, first character first.
      {10, u"004100620000abcd0000", {0x41, 0, 0x62, 0, 0, 0, 0xCD, 0xAB, 0, 0}},
      // Text sent without its padding ends early; the rest of the width stays zero.
      {10, u"00410062", {0x41, 0, 0x62, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    VARIABLE_INFO v = MakeVariable(u"Val", VARIABLE_FLAG_NAME_VALUE, fake.hii, c.size);
    fake.answerBody = u"&Val=" + std::u16string(c.value) + u"&";
    std::vector<uint8_t> bytes;
    EXPECT_EQ(Read(&v, 0, c.size, &bytes), EFI_SUCCESS) << c.size;
    EXPECT_EQ(bytes, c.bytes) << c.size;
  }
}

TEST_F(ConfigRoutingTest, NameValueWritesEncodeNumbersLastByteFirstAndTextPerCharacter) {
  struct Case {
    std::vector<uint8_t> value;
    const char16_t *element;
  } cases[] = {
      {{1, 0, 0, 0}, u"&Val=00000001&"},
      {{0xAB}, u"&Val=AB&"},
      {{0x41, 0, 0x62, 0, 0, 0, 0xCD, 0xAB, 0, 0}, u"&Val=004100620000ABCD0000&"},
  };
  for (const Case &c : cases) {
    VARIABLE_INFO v = MakeVariable(u"Val", VARIABLE_FLAG_NAME_VALUE, fake.hii, c.value.size());
    fake.routes.clear();
    ASSERT_EQ(WriteVariableThroughConfigRouting(&v, c.value.data(), 0, c.value.size()), EFI_SUCCESS);
    ASSERT_EQ(fake.routes.size(), 1u);
    EXPECT_EQ(fake.routes[0], ExpectedHeader(u"Val") + c.element);
  }
  // Text is whole characters: an odd size above eight bytes cannot be written.
  std::vector<uint8_t> odd(9, 0);
  VARIABLE_INFO v = MakeVariable(u"Val", VARIABLE_FLAG_NAME_VALUE, fake.hii, 9);
  EXPECT_EQ(WriteVariableThroughConfigRouting(&v, odd.data(), 0, odd.size()), EFI_INVALID_PARAMETER);
}

// ---- answers ----

TEST(ConfigRoutingAnswers, KeysMustFollowInOrder) {
  struct Case {
    const char16_t *answer;
    BOOLEAN nameValue;
    EFI_STATUS status;
  } cases[] = {
      {u"GUID=00&NAME=00&PATH=00&OFFSET=0&WIDTH=2&VALUE=1234", FALSE, EFI_SUCCESS},
      {u"GUID=00&NAME=00&PATH=00&OFFSET=0&VALUE=1234&WIDTH=2", FALSE, EFI_NOT_FOUND},
      {u"GUID=00&PATH=00&NAME=00&OFFSET=0&WIDTH=2&VALUE=1234", FALSE, EFI_NOT_FOUND},
      {u"&GUID=00&NAME=00&PATH=00&OFFSET=0&WIDTH=2&VALUE=1234", FALSE, EFI_NOT_FOUND},
      {u"GUID=00&NAME=00&PATH=00&OFFSET=0&WIDTH=2", FALSE, EFI_NOT_FOUND},
      {u"GUID=00&NAME=00&PATH=00&Mode=01", TRUE, EFI_SUCCESS},
      {u"GUID=00&NAME=00&Mode=01", TRUE, EFI_NOT_FOUND},
      {u"GUID", TRUE, EFI_NOT_FOUND},
  };
  for (const Case &c : cases) EXPECT_EQ(ValidateConfigAnswer(c.answer, c.nameValue), c.status) << Str(c.answer).size();
  EXPECT_EQ(ValidateConfigAnswer(nullptr, FALSE), EFI_NOT_FOUND);
}

TEST_F(ConfigRoutingTest, MalformedOrWrongWidthAnswersAreRefusedWithNothingLeft) {
  struct Case {
    uint32_t flags;
    uint16_t size;
    const char16_t *body;
    EFI_STATUS status;
  } cases[] = {
      {0, 2, u"&OFFSET=0&VALUE=1234&WIDTH=2", EFI_NOT_FOUND},   // VALUE before WIDTH
      {0, 2, u"&OFFSET=0&WIDTH=2&VALUE=12", EFI_INVALID_PARAMETER},        // one byte short
      {0, 2, u"&OFFSET=0&WIDTH=2&VALUE=123456", EFI_INVALID_PARAMETER},    // one byte long
      {0, 2, u"&OFFSET=0&WIDTH=2&VALUE=123", EFI_INVALID_PARAMETER},       // odd digit count
      {0, 2, u"&OFFSET=0&WIDTH=2&VALUE=", EFI_INVALID_PARAMETER},          // no digits
      {0, 2, u"&OFFSET=0&WIDTH=2&VALUE=12zz", EFI_INVALID_PARAMETER},      // digits end early
      {VARIABLE_FLAG_NAME_VALUE, 4, u"&Val=0001&", EFI_INVALID_PARAMETER},
      {VARIABLE_FLAG_NAME_VALUE, 10, u"&Val=004100420043004400450046&", EFI_INVALID_PARAMETER},   // text too long
      {VARIABLE_FLAG_NAME_VALUE, 10, u"&Val=004100420", EFI_INVALID_PARAMETER},   // not whole characters
  };
  for (const Case &c : cases) {
    VARIABLE_INFO v = MakeVariable(u"Val", c.flags, fake.hii, c.size);
    fake.answerBody = c.body;
    std::vector<uint8_t> bytes;
    EXPECT_EQ(Read(&v, 0, c.size, &bytes), c.status) << Str(c.body).size();
    EXPECT_TRUE(bytes.empty());
  }
  // An answer that does not begin with the header at all.
  fake.useWhole = true;
  fake.answerWhole = u"NAME=00&GUID=00&PATH=00&OFFSET=0&WIDTH=2&VALUE=1234";
  VARIABLE_INFO v = MakeVariable(u"Val", 0, fake.hii, 2);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(Read(&v, 0, 2, &bytes), EFI_NOT_FOUND);
}

TEST_F(ConfigRoutingTest, DecodersReplaceATooSmallBufferOnceAndReportTheDecodedSize) {
  UINT8 *buffer = static_cast<UINT8 *>(AllocateZeroPool(1));
  UINTN size = 1;
  ASSERT_EQ(ConvertConfigToBlock(&buffer, &size, u"0A0B0C&rest"), EFI_SUCCESS);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{0x0C, 0x0B, 0x0A}));
  // A large enough buffer is kept.
  UINT8 *kept = buffer;
  size = 3;
  ASSERT_EQ(ConvertConfigToBlock(&buffer, &size, u"ff"), EFI_SUCCESS);
  EXPECT_EQ(buffer, kept);
  EXPECT_EQ(size, 1u);
  // Text values get at least the width, even when the text is shorter.
  size = 3;
  ASSERT_EQ(ConvertConfigValue(&buffer, &size, u"0041", 12), EFI_SUCCESS);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(buffer[0], 0x41);
  FreePool(buffer);

  // A value larger than any variable is refused before anything is allocated.
  std::u16string huge(2 * CONFIG_VALUE_MAX_BYTES + 2, u'0');
  UINT8 *none = nullptr;
  size = 0;
  EXPECT_EQ(ConvertConfigToBlock(&none, &size, huge.c_str()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(none, nullptr);
}

// ---- driver-call flag ----

TEST_F(ConfigRoutingTest, AnOuterDriverCallKeepsTheFlagSet) {
  VARIABLE_INFO v = MakeVariable(u"Store", 0, fake.hii, 2);
  const uint8_t value[] = {1, 2};
  BOOLEAN outer = EnterDriverCall();
  ASSERT_TRUE(outer);
  EXPECT_FALSE(EnterDriverCall());
  ASSERT_EQ(WriteVariableThroughConfigRouting(&v, value, 0, sizeof value), EFI_SUCCESS);
  EXPECT_EQ(gInDriverCall, 1);   // the inner user left it set
  LeaveDriverCall(outer);
  EXPECT_EQ(gInDriverCall, 0);
}

}  // namespace
}  // namespace crtest
