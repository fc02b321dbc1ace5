// The Form Browser 2 protocol: SendForm's refusals, the handles it keeps and the task priority
// it leaves; BrowserCallback's admission, variable choice, retrieve and submit; the action
// requests of drivers' callbacks.
#include "tests/engine/FormBrowserFixture.h"

#include <algorithm>

#include "engine/PageData.h"
#include "frontend/FrontEndServices.h"
#include "post/PostFlow.h"

namespace fbtest {
namespace {

using namespace emu::board;

// Calls the form browser as a driver would and checks, beside each status, the engine globals and
// variable bytes left behind. The SendForm tests look at setup from inside through the samples in
// gProbe. The BrowserCallback tests write to the engine's variable cache, then compare the text or
// bytes that come back with that cache and with the driver's own copy. The action request test
// edits the cache and checks which side, cache or storage, has changed. Flags, callback context
// and current page are shared globals, so steps that set them put them back before the next case.
EFI_HII_HANDLE CallbackHandle() { return BoardCallbackDriver().hiiHandle; }

TEST_F(FormBrowserTest, SendFormRefusalsAndArguments) {
  EFI_HII_HANDLE forms[] = {CallbackHandle()};
  // The arguments of the next call are the valid ones, so its refusal can only come from this
  // flag.
  gInSetup = 1;
  EXPECT_EQ(gFormBrowser2.SendForm(&gFormBrowser2, forms, 1, nullptr, 0, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(gBoxes, (std::vector<std::u16string>{u"SendForm Unsupported",
                                                 u"SendForm Not suppored Nestedly or from Valid Setup Context!"}));
  gInSetup = 0;
  EXPECT_EQ(gFormBrowser2.SendForm(&gFormBrowser2, nullptr, 1, nullptr, 0, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gFormBrowser2.SendForm(&gFormBrowser2, forms, 0, nullptr, 0, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // Package lists without forms: setup is not entered.
  EFI_HII_HANDLE noForms[] = {gEngineHiiHandle, nullptr};
  // EFI_NOT_FOUND is also what the next test gets after setup was entered, so the status alone
  // proves little. The empty gProbe is what shows that setup never started, and the unchanged box
  // count that this refusal is silent.
  EXPECT_EQ(gFormBrowser2.SendForm(&gFormBrowser2, noForms, 2, nullptr, 0, nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_TRUE(gProbe.empty());
  EXPECT_EQ(gBoxes.size(), 2u);
  EXPECT_EQ(gParseHandles, nullptr);
}

TEST_F(FormBrowserTest, SendFormEntersSetupWithTheFormHandlesAndRestoresTheCallersTpl) {
  FreeVariableCache();   // SendForm builds the working cache when there is none
  EFI_HII_HANDLE handles[] = {gEngineHiiHandle, CallbackHandle(), nullptr};
  EFI_GUID formSet = kBoardCallbackFormSetGuid;
  gSetupRequested = 1;
  // Raised so that two things can be told apart: setup itself must run at TPL_APPLICATION, and the
  // caller must find TPL_CALLBACK again on return.
  EFI_TPL caller = gBS->RaiseTPL(TPL_CALLBACK);
  // A marker value: if SendForm wrote an action request, the check for 0x55 below would fail.
  EFI_BROWSER_ACTION_REQUEST request = 0x55;
  // Makes the probe try a second SendForm from within setup; its status is read from gNestedStatus
  // afterwards.
  gProbeNests = true;
  // The graphical front end is not there yet: the setup entry answers what it answers.
  EXPECT_EQ(gFormBrowser2.SendForm(&gFormBrowser2, handles, 3, &formSet, 0x1234, nullptr, &request), EFI_NOT_FOUND);
  EXPECT_EQ(emu::core::CurrentTpl(), TPL_CALLBACK);
  gBS->RestoreTPL(caller);

  ASSERT_FALSE(gProbe.empty());
  const ProbeSample &inSetup = gProbe.back();
  EXPECT_EQ(inSetup.inSetup, 1);
  EXPECT_EQ(inSetup.tpl, TPL_APPLICATION);
  // Three handles went in and one arrives: the engine's own list has no forms and the null entry
  // names no list, so both are dropped.
  EXPECT_EQ(inSetup.handles, std::vector<EFI_HII_HANDLE>{CallbackHandle()});
  EXPECT_TRUE(inSetup.guidKept);
  EXPECT_TRUE(inSetup.inSendForm);
  // A SendForm while setup runs is refused with the box.
  EXPECT_EQ(gNestedStatus, EFI_UNSUPPORTED);
  EXPECT_EQ(gBoxes.size(), 2u);
  // Cleared on return; the POST request survives; the action request is not written.
  EXPECT_EQ(gInSetup, 0);
  EXPECT_EQ(gParseHandles, nullptr);
  EXPECT_EQ(gParseHandleCount, 0u);
  EXPECT_EQ(gParseFormSetGuid, nullptr);
  EXPECT_FALSE(gParseInSendForm);
  EXPECT_EQ(gSetupRequested, 1);
  EXPECT_EQ(request, 0x55u);
  EXPECT_NE(gVariableCache, nullptr);
  EXPECT_EQ(gPostPollTimer, nullptr);
  // The request outlives SendForm, as just checked, so the test has to clear it itself.
  gSetupRequested = 0;
}

// ---- BrowserCallback -------------------------------------------------------------------------

// Bytes of a VALUE text, last byte first.
Bytes DecodeValue(const std::u16string &hex) {
  // Two digits make one byte, and byte 0 is taken from the end of the text: "012C" gives 0x2C,
  // then 0x01. With an odd number of digits the first one would be ignored.
  Bytes bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(std::stoi(std::string(hex.end() - 2 * (i + 1), hex.end() - 2 * i), nullptr, 16));
  return bytes;
}

TEST_F(FormBrowserTest, BrowserCallbackAdmissionAndVariableChoice) {
  const EFI_GUID &advanced = kAdvancedConfigGuid;
  UINTN size = 0;
  // The same arguments are passed twice and only gInDriverCall differs, so EFI_UNSUPPORTED here is
  // the answer of the admission check and not a complaint about an argument.
  EXPECT_EQ(gFormBrowser2.BrowserCallback(&gFormBrowser2, &size, nullptr, TRUE, &advanced,
                                          reinterpret_cast<const CHAR16 *>(kAdvancedConfigName)),
            EFI_UNSUPPORTED);
  // A Config Routing call of the engine admits it as well.
  gInDriverCall = 1;
  EXPECT_EQ(gFormBrowser2.BrowserCallback(&gFormBrowser2, &size, nullptr, TRUE, &advanced,
                                          reinterpret_cast<const CHAR16 *>(kAdvancedConfigName)),
            EFI_BUFFER_TOO_SMALL);
  // Cleared so that this flag does not admit the calls in the rows below.
  gInDriverCall = 0;

  uint32_t setupIndex = FindVariable(u"Setup", kBoardSetupVariableGuid);
  // Zero doubles as "none found", which the assertion after the loop relies on. The loop does not
  // stop at a match, so the last name/value store is used.
  uint32_t nameValueIndex = 0;
  for (uint32_t i = 0; i < GetVariableCount(); ++i)
    if (GetVariableInfo(i)->Flags & VARIABLE_FLAG_NAME_VALUE) nameValueIndex = i;
  ASSERT_NE(nameValueIndex, 0u);
  uint32_t four = 4;   // the board's name/value store is not routed: give it a cached value
  ASSERT_EQ(AccessCachedVariable(TRUE, gVariableCache, nameValueIndex, 0, 4, &four), EFI_SUCCESS);
  // These 16 bytes match the size given in the rows and hold 8 characters, fewer than the head
  // "OFFSET=0&WIDTH=60&VALUE=" alone, so a store that is found still answers EFI_BUFFER_TOO_SMALL.
  CHAR16 buffer[8];
  struct Row {
    const char *name;
    // The value ~(UINTN)0 is not passed on: it marks the row that hands over a null size pointer.
    UINTN size;
    CHAR16 *results;
    const EFI_GUID *guid;
    const char16_t *variable;
    int context;   // -1: none, else the variable index made current
    EFI_STATUS status;
  } rows[] = {
      {"no size", ~(UINTN)0, nullptr, &advanced, kAdvancedConfigName, -1, EFI_INVALID_PARAMETER},
      {"size without buffer", 16, nullptr, &advanced, kAdvancedConfigName, -1, EFI_INVALID_PARAMETER},
      {"unknown name", 16, buffer, &advanced, u"Other", -1, EFI_NOT_FOUND},
      {"no name", 16, buffer, &advanced, nullptr, -1, EFI_NOT_FOUND},
      {"EFI varstores are not candidates", 16, buffer, &kBoardSetupVariableGuid, u"Setup", -1, EFI_NOT_FOUND},
      {"no GUID, no callback context", 16, buffer, nullptr, nullptr, -1, EFI_NOT_FOUND},
      {"context: EFI varstore", 16, buffer, nullptr, nullptr, (int)setupIndex, EFI_INVALID_PARAMETER},
      {"context: name/value store", 16, buffer, nullptr, nullptr, (int)nameValueIndex, EFI_UNSUPPORTED},
      {"context: buffer store, small buffer", 16, buffer, nullptr, nullptr, (int)AdvancedIndex(), EFI_BUFFER_TOO_SMALL},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    if (row.context >= 0) SetCallbackContext(CallbackHandle(), (uint32_t)row.context);
    // A fresh copy for each row, since the call takes the size by pointer and may change it.
    UINTN size = row.size;
    EXPECT_EQ(Call(row.size == ~(UINTN)0 ? nullptr : &size, row.results, true, row.guid, row.variable), row.status);
    // Without this the next row would start with a callback context and no longer test the case it
    // names.
    if (row.context >= 0) ClearCallbackContext();
  }

  // Two stores with the same GUID and name under different handles: the current callback's
  // handle wins, else the last one.
  uint32_t first = AdvancedIndex();
  // The twin takes the place of the last unused record of the board's list.
  uint32_t second = 0;
  // A record counts as unused when it has neither size nor handle and its index is not a direct
  // one. Index 0 again means that none was found.
  for (uint32_t i = 0; i < GetVariableCount(); ++i)
    if (GetVariableInfo(i)->Size == 0 && GetVariableInfo(i)->HiiHandle == 0 && !IS_DIRECT_VARIABLE_INDEX(i)) second = i;
  ASSERT_NE(second, 0u);
  *GetVariableInfo(second) = *GetVariableInfo(first);
  // The handle is now the only difference between the two records, so nothing else can decide
  // between them.
  GetVariableInfo(second)->HiiHandle = 0x5150;
  const CHAR16 *name = reinterpret_cast<const CHAR16 *>(kAdvancedConfigName);
  uint32_t chosen = 0;
  ASSERT_EQ(FindBrowserCallbackVariable(&advanced, name, &chosen), EFI_SUCCESS);
  // No context is set here. Taking the larger index states "the last one" without assuming on
  // which side of the original the free record lay.
  EXPECT_EQ(chosen, std::max(first, second));
  // Both owners are tried because one of them is the last record and would be chosen anyway; only
  // the other proves that the handle decides.
  for (uint32_t owner : {first, second}) {
    SetCallbackContext(reinterpret_cast<EFI_HII_HANDLE>(GetVariableInfo(owner)->HiiHandle), 0);
    ASSERT_EQ(FindBrowserCallbackVariable(&advanced, name, &chosen), EFI_SUCCESS);
    EXPECT_EQ(chosen, owner);
    ClearCallbackContext();
  }
}

TEST_F(FormBrowserTest, BrowserCallbackRetrieveAnswersTheCachedValue) {
  uint32_t index = AdvancedIndex();
  uint8_t audio = 0x5A;
  ASSERT_EQ(WriteVariableBytes(index, offsetof(AdvancedConfig, AudioEnable), 1, &audio), EFI_SUCCESS);

  UINTN size = 0;
  ASSERT_EQ(Call(&size, nullptr, true, &kAdvancedConfigGuid, kAdvancedConfigName), EFI_BUFFER_TOO_SMALL);
  std::u16string text = Retrieve(kAdvancedConfigGuid, kAdvancedConfigName);
  // Sizes are in bytes, two per character. WIDTH=60 is hexadecimal, so the store has 96 bytes: 24
  // characters of head, 192 digits and the terminator make 217 characters, or 434 bytes.
  EXPECT_EQ(size, (text.size() + 1) * 2);   // the terminator counts
  const std::u16string head = u"OFFSET=0&WIDTH=60&VALUE=";
  ASSERT_EQ(text.substr(0, head.size()), head) << std::string(text.begin(), text.end());
  EXPECT_EQ(DecodeValue(text.substr(head.size())), Cached(index));
  EXPECT_EQ(Cached(index)[offsetof(AdvancedConfig, AudioEnable)], 0x5A);
  EXPECT_NE(AdvancedConfigBytes()[offsetof(AdvancedConfig, AudioEnable)], 0x5A);   // the driver's own copy
}

TEST_F(FormBrowserTest, BrowserCallbackSubmitHonoursOffsetAndWidthWithinTheVariable) {
  uint32_t index = AdvancedIndex();
  const Bytes original = Cached(index);
  ASSERT_EQ(original.size(), sizeof(AdvancedConfig));
  struct Row {
    const char *name;
    std::u16string results;
    // A refused row must apply nothing, even when an earlier block was good. In the row with two
    // blocks, offset ffffffffffffffff plus width 2 wraps around to 1, so a bounds check on the
    // plain sum would let it through.
    EFI_STATUS status;
    // The bytes expected to differ from the original. Offsets and widths in the text are
    // hexadecimal and values have their last byte first: VALUE=012C at OFFSET=1a puts 0x2C at 0x1A
    // and 0x01 at 0x1B.
    std::vector<std::pair<size_t, uint8_t>> changes;
  } rows[] = {
      {"one byte", u"OFFSET=4&WIDTH=1&VALUE=77", EFI_SUCCESS, {{4, 0x77}}},
      {"leading ampersand, two blocks", u"&OFFSET=5&WIDTH=1&VALUE=01&OFFSET=1a&WIDTH=2&VALUE=012C", EFI_SUCCESS,
       {{5, 0x01}, {0x1A, 0x2C}, {0x1B, 0x01}}},
      {"short value keeps the rest of the block", u"OFFSET=1c&WIDTH=2&VALUE=09", EFI_SUCCESS, {{0x1C, 0x09}}},
      {"long value is cut to the width", u"OFFSET=20&WIDTH=1&VALUE=AB02", EFI_SUCCESS, {{0x20, 0x02}}},
      {"last byte", u"OFFSET=5f&WIDTH=1&VALUE=EE", EFI_SUCCESS, {{0x5F, 0xEE}}},
      {"block past the end", u"OFFSET=5f&WIDTH=2&VALUE=0102", EFI_INVALID_PARAMETER, {}},
      {"offset past the end", u"OFFSET=61&WIDTH=0&VALUE=00", EFI_INVALID_PARAMETER, {}},
      {"bad second block applies nothing", u"OFFSET=4&WIDTH=1&VALUE=77&OFFSET=ffffffffffffffff&WIDTH=2&VALUE=0000",
       EFI_INVALID_PARAMETER, {}},
      {"odd digits", u"OFFSET=4&WIDTH=1&VALUE=777", EFI_INVALID_PARAMETER, {}},
      {"no value", u"OFFSET=4&WIDTH=1", EFI_INVALID_PARAMETER, {}},
      {"VALUE alone goes to offset 0", u"VALUE=0102", EFI_SUCCESS, {{0, 0x02}, {1, 0x01}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(AccessCachedVariable(TRUE, gVariableCache, index, 0, original.size(), (void *)original.data()),
              EFI_SUCCESS);
    // Reset after the cache is restored, so that only the submit can account for the flag being
    // set.
    gCacheModified = 0;
    EXPECT_EQ(Submit(kAdvancedConfigGuid, kAdvancedConfigName, row.results), row.status);
    Bytes expected = original;
    for (auto [offset, value] : row.changes) expected[offset] = value;
    // The whole store is compared, so a write outside the named blocks fails too.
    EXPECT_EQ(Cached(index), expected);
    EXPECT_EQ(gCacheModified, row.status == EFI_SUCCESS ? 1 : 0);
  }
  // Only the browser's copy changed.
  EXPECT_EQ(AdvancedConfigBytes(), original);
}

// A driver's results end at their terminator or at the size it gives, whichever comes first:
// the text is read no further (the buffers below hold no terminator).
TEST_F(FormBrowserTest, BrowserCallbackSubmitReadsNoFurtherThanTheGivenSize) {
  const uint32_t index = AdvancedIndex();
  const std::u16string text = u"OFFSET=4&WIDTH=1&VALUE=77";
  struct Row {
    // In bytes. The text has 25 characters, so 50 is exact, 51 still means 25 characters, and 32
    // leaves "OFFSET=4&WIDTH=1", which has no value.
    UINTN size;
    EFI_STATUS status;
  } rows[] = {
      {text.size() * 2, EFI_SUCCESS},
      {text.size() * 2 + 1, EFI_SUCCESS},                                  // an odd byte is no character
      {(text.size() - 9) * 2, EFI_INVALID_PARAMETER},                     // the size ends before "&VALUE="
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.size);
    // Allocated at exactly the length of the text, so that reading one character too many leaves
    // the allocation instead of finding a handy zero.
    std::unique_ptr<char16_t[]> results(new char16_t[text.size()]);
    std::copy(text.begin(), text.end(), results.get());
    UINTN size = row.size;
    EXPECT_EQ(Call(&size, reinterpret_cast<CHAR16 *>(results.get()), false, &kAdvancedConfigGuid, kAdvancedConfigName),
              row.status);
    EXPECT_EQ(Cached(index)[4] == 0x77, row.status == EFI_SUCCESS);
    // Takes the 0x77 out again; otherwise the refused row would find the byte left by an earlier
    // one.
    const uint8_t zero = 0;
    ASSERT_EQ(AccessCachedVariable(TRUE, gVariableCache, index, 4, 1, const_cast<uint8_t *>(&zero)), EFI_SUCCESS);
  }
}

// ---- Action requests -------------------------------------------------------------------------

TEST_F(FormBrowserTest, ActionRequestsSubmitOrDiscardTheCurrentPage) {
  // Stops at the first page of the callback driver. If there is none, the index ends up equal to
  // the page count and the assertion catches it.
  uint32_t page = 0;
  for (; page < GetPageCount(); ++page)
    if (GetPageInfo(page)->HiiHandle == reinterpret_cast<UINT64>(CallbackHandle())) break;
  ASSERT_LT(page, GetPageCount());
  uint32_t index = FindVariable(kCallbackStoreName, kCallbackStoreGuid);
  // Two questions of the page: a submit keeps every edit, not only the first question's.
  const size_t at = offsetof(CallbackSetup, FeatureEnable);
  // Flipping a bit guarantees that the edited value differs from the stored one, whatever the
  // default is.
  const uint8_t stored = DefaultCallbackSetup().FeatureEnable, edited = stored ^ 1;
  const size_t limitAt = offsetof(CallbackSetup, Limit);
  const uint16_t storedLimit = DefaultCallbackSetup().Limit, editedLimit = storedLimit + 7;
  struct Row {
    EFI_BROWSER_ACTION_REQUEST request;
    bool saved;       // storage takes the edit
    bool discarded;   // the cache goes back to storage
  } rows[] = {
      {EFI_BROWSER_ACTION_REQUEST_RESET, false, false},
      {EFI_BROWSER_ACTION_REQUEST_SUBMIT, false, false},   // both ask the user first
      {EFI_BROWSER_ACTION_REQUEST_EXIT, false, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT, true, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT, false, true},
      {EFI_BROWSER_ACTION_REQUEST_FORM_APPLY, true, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, false, true},
      {EFI_BROWSER_ACTION_REQUEST_RECONNECT, false, false},
      {0x77, false, false},
  };
  // The requests carry no page of their own; they act on the one named here.
  gCurrentPageIndex = page;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.request);
    // Storage is reset first and the cache then reloaded from it. In the other order the cache
    // would take over what the previous row saved.
    WriteCallbackSetup(DefaultCallbackSetup());
    RefreshCachedVariable(index);
    uint8_t value = edited;
    ASSERT_EQ(WriteVariableBytes(index, at, 1, &value), EFI_SUCCESS);
    uint16_t limit = editedLimit;
    ASSERT_EQ(WriteVariableBytes(index, limitAt, 2, &limit), EFI_SUCCESS);
    gActionRequestDiscarded = 0;
    // Marked beforehand so that the check below can see the request clear it, on a page other than
    // the current one.
    MarkPageVisited(0);
    EXPECT_EQ(ProcessActionRequest(row.request), 0u);
    EXPECT_EQ(ReadCallbackSetup().FeatureEnable, row.saved ? edited : stored);
    EXPECT_EQ(ReadCallbackSetup().Limit, row.saved ? editedLimit : storedLimit);
    uint8_t cached = 0;
    ReadVariableBytes(index, at, 1, &cached, FALSE);
    // After a submit the cache still holds the edit, now equal to storage; only a discard brings
    // the stored value back.
    EXPECT_EQ(cached, row.discarded ? stored : edited);
    EXPECT_EQ(gActionRequestDiscarded, row.discarded ? 1 : 0);
    EXPECT_FALSE(IsPageVisited(0));
    EXPECT_FALSE(IsPageVisited(page));
    // The request is recorded even when it changes nothing, as with the unknown value 0x77.
    EXPECT_EQ(gLastActionRequest, row.request);
  }
  gCurrentPageIndex = 0;
}

}  // namespace
}  // namespace fbtest
