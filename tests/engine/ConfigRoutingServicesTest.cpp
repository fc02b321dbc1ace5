// The two services that hand a driver its own data: an ACTION's configuration string through
// Config Routing, and a question key through the driver's Config Access Callback.
#include "tests/engine/ConfigRoutingFixture.h"

namespace crtest {
namespace {

constexpr EFI_STRING_ID kConfigToken = 5;
constexpr EFI_STRING_ID kEmptyToken = 6;

std::u16string ActionText() { return ExpectedHeader(u"Store") + u"&OFFSET=0&WIDTH=1&VALUE=05"; }

class ConfigRoutingServicesTest : public ConfigRoutingTest {
 protected:
  void InstallFake() override { fake.Install({{1, u"Fake"}, {kConfigToken, ActionText()}, {kEmptyToken, u""}}); }

  // An ACTION opcode of `length` bytes (15 carries the configuration token at offset 13).
  CONTROL_INFO ActionControl(uint8_t opcode, uint8_t length, EFI_STRING_ID token) {
    opcode_.assign(length, 0);
    opcode_[0] = opcode;
    opcode_[1] = static_cast<uint8_t>(length | 0x80);
    if (length >= 15) std::memcpy(&opcode_[13], &token, sizeof token);
    CONTROL_INFO control{};
    control.HiiHandle = reinterpret_cast<UINT64>(fake.hii);
    control.ControlType = CONTROL_TYPE_ACTION;
    control.OpcodeAddress = reinterpret_cast<UINT64>(opcode_.data());
    return control;
  }
  std::vector<uint8_t> opcode_;
};

TEST_F(ConfigRoutingServicesTest, ActionConfigStringGoesToRouteConfigInsideADriverCall) {
  CONTROL_INFO control = ActionControl(EFI_IFR_ACTION_OP, 15, kConfigToken);
  ASSERT_EQ(RunActionConfigString(&control), EFI_SUCCESS);
  ASSERT_EQ(fake.routes.size(), 1u);
  EXPECT_EQ(fake.routes[0], ActionText());
  EXPECT_EQ(fake.inDriverCallSeen, std::vector<UINT8>{1});

  fake.routeStatus = EFI_ACCESS_DENIED;
  EXPECT_EQ(RunActionConfigString(&control), EFI_ACCESS_DENIED);
}

TEST_F(ConfigRoutingServicesTest, OnlyAFifteenByteActionWithTextSendsAnything) {
  struct Case {
    uint8_t opcode, length;
    EFI_STRING_ID token;
  } cases[] = {
      {EFI_IFR_ACTION_OP, 13, kConfigToken},   // the short ACTION has no configuration token
      {EFI_IFR_ACTION_OP, 15, 0},
      {EFI_IFR_ACTION_OP, 15, 0xFFFF},
      {EFI_IFR_ACTION_OP, 15, kEmptyToken},
      {EFI_IFR_ACTION_OP, 15, 77},             // no such string
      {EFI_IFR_CHECKBOX_OP, 15, kConfigToken},
  };
  for (const Case &c : cases) {
    CONTROL_INFO control = ActionControl(c.opcode, c.length, c.token);
    EXPECT_EQ(RunActionConfigString(&control), EFI_SUCCESS) << c.token;
  }
  EXPECT_TRUE(fake.routes.empty());

  EXPECT_EQ(RunActionConfigString(nullptr), EFI_UNSUPPORTED);
  CONTROL_INFO noOpcode{};
  EXPECT_EQ(RunActionConfigString(&noOpcode), EFI_UNSUPPORTED);
}

TEST_F(ConfigRoutingServicesTest, KeyCallbackSendsChangedWithA64BitValueAndIgnoresTheDriversAnswer) {
  fake.callbackStatus = EFI_DEVICE_ERROR;   // neither this nor the action request is used
  // The answer is that of applying pending form-set changes, which need a parse of the forms.
  EXPECT_EQ(CallConfigAccessForKey(fake.hii, 0x1234, 0x1122334455667788ull), EFI_UNSUPPORTED);
  ASSERT_EQ(fake.callbacks.size(), 1u);
  const FakeDriver::CallbackCall &call = fake.callbacks[0];
  EXPECT_EQ(call.action, static_cast<EFI_BROWSER_ACTION>(EFI_BROWSER_ACTION_CHANGED));
  EXPECT_EQ(call.question, 0x1234);
  EXPECT_EQ(call.type, EFI_IFR_TYPE_NUM_SIZE_64);
  const uint8_t *raw = reinterpret_cast<const uint8_t *>(&call.value);   // the value is packed
  uint64_t number = 0;
  std::memcpy(&number, raw, sizeof number);
  EXPECT_EQ(number, 0x1122334455667788ull);
  for (size_t i = 8; i < sizeof call.value; i++) EXPECT_EQ(raw[i], 0) << i;
  EXPECT_EQ(fake.inDriverCallSeen, std::vector<UINT8>{1});

  EXPECT_TRUE(EFI_ERROR(CallConfigAccessForKey(reinterpret_cast<EFI_HII_HANDLE>(0x5151), 1, 0)));
  EXPECT_EQ(fake.callbacks.size(), 1u);
}

}  // namespace
}  // namespace crtest
