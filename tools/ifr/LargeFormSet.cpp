// A big, realistic form set for the parser's benchmark: the mix of a board's setup pages.
#include <algorithm>
#include <random>

#include "tools/ifr/IfrBuilder.h"

namespace tools {

namespace {

// Writes a form package by drawing statements at random until a byte target or a question id limit
// is reached. Generator::Run emits the form set, its default stores and variable stores, then
// forms made of Item calls, each adding a statement under up to two conditions. Q gives most
// questions an id and a storage place, moving shared counters forward. Every draw comes from one
// seeded engine, so adding, dropping or moving a draw changes the bytes after it.
// GenerateLargePackageList puts the same forms behind matching string packages.
constexpr EFI_GUID kRefreshGroupGuid = {0x91c4e2a7, 0x0d6b, 0x4f38, {0xb5, 0x2a, 0x73, 0xe1, 0x9c, 0x04, 0x6d, 0xfa}};

// Low enough that offset_ can reach the end of a store without wrapping its 16 bits.
constexpr uint16_t kBufferStoreSize = 0xFFF0;
constexpr EFI_VARSTORE_ID kEfiStoreId = 0x20;
constexpr uint16_t kEfiStoreSize = 256;
constexpr EFI_VARSTORE_ID kNameValueStoreId = 0x21;
constexpr EFI_QUESTION_ID kFirstQuestionId = 0x100;
// Full() stops here, well under 0xFFFF, because the closing links of the last forms still take a
// few ids after the limit is hit.
constexpr EFI_QUESTION_ID kLastQuestionId = 0xFF00;
constexpr size_t kQuestionsPerForm = 48;

class Generator {
 public:
  // At least one buffer store keeps the modulo in Q valid, and at least one string keeps Pick's
  // range from being empty.
  Generator(size_t target, uint32_t seed, const LargeFormSetShape &shape)
      : target_(target), rng_(seed), shape_(shape), bufferStores_(std::max(1, shape.bufferStores)),
        strings_(std::clamp<int>(shape.strings, 1, kLargeFormSetMaxToken)) {}

  Bytes Run() {
    b_.FormSet(shape_.formSetGuid, Token(), Token(), {gEfiHiiPlatformSetupFormsetGuid});
    b_.GuidClass(1).GuidSubclass(0);
    b_.DefaultStore(Token(), EFI_HII_DEFAULT_CLASS_STANDARD);
    b_.DefaultStore(Token(), EFI_HII_DEFAULT_CLASS_MANUFACTURING);
    // Ids are 1 + i, so up to 31 stores stay below kEfiStoreId (0x20).
    for (int i = 0; i < bufferStores_; ++i)
      b_.Varstore(StoreGuid(i), static_cast<EFI_VARSTORE_ID>(1 + i), kBufferStoreSize, i == 0 ? "Setup" : "Setup" + std::to_string(i));
    b_.VarstoreEfi(kEfiStoreId, StoreGuid(100), 0x7, kEfiStoreSize, "BoardConfig");
    b_.VarstoreNameValue(kNameValueStoreId, StoreGuid(101));

    EFI_FORM_ID form = 1;
    while (true) {
      // Now and then a standard-method FORM_MAP, whose questions map their values with
      // READ and WRITE expressions.
      inFormMap_ = form % 50 == 0;
      if (inFormMap_) b_.FormMap(form, {{Token(), kStandardFormGuid}});
      else b_.Form(form, Token());
      // Postfix order: the question's value, then 3, then the comparison, meaning "question < 3".
      if (Chance(20)) b_.Rule(static_cast<uint8_t>(form), [&](IfrBuilder &e) { e.QuestionRef1(RecentQuestion()).Uint8(3).LessThan(); });
      b_.Subtitle(Token());
      // The limit is tested before each item, so the last item may run past the target.
      for (size_t i = 0; i < kQuestionsPerForm && !Full(); ++i) Item(form);
      // Taken before the links below, which themselves use bytes and ids. A link to form + 1 is
      // thus emitted exactly when that form follows.
      bool more = !Full();
      if (form > 1) b_.Ref({Token(), Token(), NextQuestion()}, 1);
      if (more) b_.Ref({Token(), Token(), NextQuestion()}, static_cast<EFI_FORM_ID>(form + 1));
      // Closes the FORM or FORM_MAP; the FORM_SET stays open until Finish().
      b_.EndScope();
      if (!more) break;
      ++form;
    }
    return b_.Finish();
  }

 private:
  // Each store has a GUID of its form set's own.
  EFI_GUID StoreGuid(int index) const {
    EFI_GUID g = shape_.formSetGuid;
    // The + 1 keeps store 0 apart from the form set's own GUID: Data1 0x2b6f0c3e gives 0x2b6f0c3f
    // for index 0 and 0x2b6f0ca3 for index 100.
    g.Data1 += static_cast<uint32_t>(index + 1);
    return g;
  }
  // Offset() leaves out the package header, so its 4 bytes are added here.
  bool Full() const { return b_.Offset() + 4 >= target_ || qid_ >= kLastQuestionId; }
  bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Starts at 1 because token 0 means no string.
  EFI_STRING_ID Token() { return static_cast<EFI_STRING_ID>(1 + Pick(strings_)); }
  // The name of a value of the name/value store: one of a few, shared by many questions.
  EFI_STRING_ID ValueName() {
    // Capped at strings_ so that each name is a token the string packages hold.
    int names = std::clamp(shape_.nameValueNames, 1, strings_);
    return static_cast<EFI_STRING_ID>(1 + Pick(names));
  }
  EFI_QUESTION_ID NextQuestion() { return qid_++; }
  EFI_QUESTION_ID RecentQuestion() {
    if (qid_ <= kFirstQuestionId) return kFirstQuestionId;
    // Looks back at most 20 ids, and never before the first: with qid_ at 0x103 the result is
    // 0x100 to 0x102. Once a question has taken its id, it can be the result itself.
    int back = 1 + Pick(static_cast<int>(std::min<uint32_t>(20, qid_ - kFirstQuestionId)));
    return static_cast<EFI_QUESTION_ID>(qid_ - back);
  }

  // A question header in one of the stores, with room for `width` bytes.
  Question Q(uint16_t width, uint8_t flags = 0) {
    Question q{Token(), Token(), NextQuestion(), 0, 0, flags};
    int r = Pick(100);
    // 3 in 100 questions go to the name/value store, 5 to the EFI store and the rest to the buffer
    // stores.
    if (r < 3) {
      q.varStoreId = kNameValueStoreId;
      q.varOffset = ValueName();
    } else if (r < 8 && width <= kEfiStoreSize) {
      q.varStoreId = kEfiStoreId;
      // The + 1 allows the last fitting offset: a width of 4 gives 0 to 252 in 256 bytes.
      // Questions may overlap here.
      q.varOffset = static_cast<uint16_t>(Pick(kEfiStoreSize - width + 1));
    } else {
      // A value that would cross the end moves to offset 0 of the next store: width 2 at 0xFFEF
      // would end at 0xFFF1. After the last store the first is used again, so later questions
      // share earlier storage.
      if (offset_ + width > kBufferStoreSize) {
        offset_ = 0;
        store_ = (store_ + 1) % bufferStores_;
      }
      q.varStoreId = static_cast<EFI_VARSTORE_ID>(1 + store_);
      q.varOffset = offset_;
      offset_ = static_cast<uint16_t>(offset_ + width);
    }
    if (Chance(15)) q.flags |= EFI_IFR_FLAG_CALLBACK;
    if (Chance(5)) q.flags |= EFI_IFR_FLAG_RESET_REQUIRED;
    return q;
  }

  // Each case leaves one boolean result, which the condition scope just opened takes as its
  // expression. It must therefore come before any statement in that scope.
  void Condition() {
    switch (Pick(5)) {
      case 0: b_.EqIdVal(RecentQuestion(), static_cast<uint16_t>(Pick(3))); break;
      // The third value is 3 to 6, so it never repeats 0 or 2.
      case 1: b_.EqIdValList(RecentQuestion(), {0, 2, static_cast<uint16_t>(3 + Pick(4))}); break;
      case 2: b_.EqIdVal(RecentQuestion(), 1).Not(); break;
      case 3: b_.QuestionRef1(RecentQuestion()).Uint8(static_cast<uint8_t>(Pick(16))).GreaterThan().EqIdId(RecentQuestion(), RecentQuestion()).Or(); break;
      default: b_.EqIdVal(RecentQuestion(), 0).EqIdVal(RecentQuestion(), 1).And(); break;
    }
  }

  void Item(EFI_FORM_ID form) {
    int conditions = 0;
    if (Chance(40)) {
      int kind = Pick(10);
      if (kind < 6) b_.SuppressIf();
      else if (kind < 9) b_.GrayOutIf();
      else b_.DisableIf();
      Condition();
      ++conditions;
      if (Chance(20)) {
        b_.GrayOutIf();
        Condition();
        ++conditions;
      }
    }
    // Board pages mix settings with lines of information.
    if (shape_.mix == LargeFormSetShape::Mix::Board && Chance(50)) b_.Text(Token(), Token(), Token());
    Statement(form);
    // Statements close the scopes they open, so these ENDs match the conditions counted above,
    // innermost first.
    for (int i = 0; i < conditions; ++i) b_.EndScope();
  }

  void Statement(EFI_FORM_ID form) {
    if (shape_.mix == LargeFormSetShape::Mix::Strings) return StringStatement(form);
    // The bounds are cumulative: 35 to 44 is a checkbox, a 10 in 100 share. Password asks for 40
    // bytes, 20 characters of two bytes.
    int kind = Pick(100);
    if (kind < 35) OneOf();
    else if (kind < 45) Checkbox();
    else if (kind < 58) Numeric();
    else if (kind < 61) b_.Password(Q(40), 0, 20);
    else if (kind < 65) StringQ();
    else if (kind < 69) OrderedList();
    else if (kind < 73) DateTime();
    else if (kind < 76) b_.Action(Q(0, EFI_IFR_FLAG_CALLBACK), Token());
    else if (kind < 88) b_.Text(Token(), Token(), Chance(50) ? Token() : 0);
    else if (kind < 92) b_.Subtitle(Token());
    else if (kind < 97) RefQ(form);
    else b_.ResetButton(Token(), Token(), Chance(50) ? EFI_HII_DEFAULT_CLASS_STANDARD : EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  }

  // Setup pages that mostly show and take text: information lines, subtitles, string and
  // password questions with string defaults.
  void StringStatement(EFI_FORM_ID form) {
    int kind = Pick(100);
    if (kind < 70) b_.Text(Token(), Token(), Chance(70) ? Token() : 0);
    else if (kind < 78) b_.Subtitle(Token());
    else if (kind < 92) {
      b_.String(Q(64), 0, 32, Chance(20) ? EFI_IFR_STRING_MULTI_LINE : 0);
      // Keeps the STRING scope open to the end of this block, so the default and the NO_SUBMIT_IF
      // belong to the question.
      auto scope = b_.Guard();
      b_.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::String(Token()));
      if (Chance(30)) {
        // True when the string's length is 0, so an empty entry cannot be submitted.
        b_.NoSubmitIf(Token()).This().Length().Zero().Equal();
        b_.EndScope();
      }
    } else if (kind < 96) b_.Password(Q(40), 0, 20);
    else if (kind < 98) OneOf();
    else RefQ(form);
  }

  void OneOf() {
    uint8_t size = Chance(80) ? EFI_IFR_NUMERIC_SIZE_1 : EFI_IFR_NUMERIC_SIZE_2;
    int options = 2 + Pick(12);
    // The size flag is the power of two of the byte width: 0 gives 1 byte, 1 gives 2. Five options
    // get values 0 to 4, hence a maximum of options - 1.
    b_.OneOf(Q(static_cast<uint16_t>(1u << size)), size, 0, static_cast<uint64_t>(options - 1), 0);
    int def = Pick(options);
    for (int i = 0; i < options; ++i) {
      // The first two options are never suppressed, so the question keeps a choice whatever the
      // conditions yield.
      bool suppressed = i > 1 && Chance(5);
      if (suppressed) b_.SuppressIf().EqIdVal(RecentQuestion(), 1);
      uint8_t flags = i == def ? EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG : 0;
      b_.OneOfOption(Token(), flags, IfrValue::OfSize(size, static_cast<uint64_t>(i)));
      if (suppressed) b_.EndScope();
    }
    if (Chance(30)) b_.Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, IfrValue::OfSize(size, 0));
    b_.EndScope();
  }

  void Checkbox() {
    uint8_t flags = static_cast<uint8_t>(Pick(4));
    b_.Checkbox(Q(1), flags);
    if (Chance(70)) {
      auto scope = b_.Guard();
      if (Chance(30)) b_.CheckboxSwitch();
      // Follows the default bit in the flags, so the opcode and the flag agree.
      b_.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::Bool(flags & EFI_IFR_CHECKBOX_DEFAULT));
      if (Chance(20)) b_.Locked();
    }
  }

  void Numeric() {
    uint8_t size = static_cast<uint8_t>(Pick(4));
    // Each maximum fits its storage size: sizes 0 to 3 stand for 1, 2, 4 and 8 bytes.
    uint64_t max = size == 0 ? 0xFF : size == 1 ? 0xFFFF : size == 2 ? 100000 : 1000000000ull;
    Question q = Q(static_cast<uint16_t>(1u << size));
    b_.Numeric(q, static_cast<uint8_t>(size | (Chance(20) ? EFI_IFR_DISPLAY_UINT_HEX : EFI_IFR_DISPLAY_UINT_DEC)), 0, max,
               Chance(50) ? 1 : 0);
    auto scope = b_.Guard();
    // In the name/value store varOffset is a name token, not the byte offset that the buffer
    // access below needs.
    if (inFormMap_ && q.varStoreId != kNameValueStoreId) {
      b_.Read([&](IfrBuilder &e) { e.Get(q.varStoreId, q.varOffset, EFI_HII_VARSTORE_BUFFER).Uint8(1).Add(); });
      // Undoes the READ above: a stored 4 is shown as 5, and entering 5 stores 4.
      b_.Write([&](IfrBuilder &e) { e.This().Uint8(1).Subtract().Set(q.varStoreId, q.varOffset, EFI_HII_VARSTORE_BUFFER); });
    }
    if (Chance(15)) {
      b_.DefaultExpr(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_OTHER, [&](IfrBuilder &e) {
        e.QuestionRef1(RecentQuestion()).Uint8(2).Multiply();
      });
    } else {
      // 0 to 9 fits every size and lies under every maximum.
      b_.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::OfSize(size, static_cast<uint64_t>(Pick(10))));
    }
    if (Chance(50)) b_.Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, IfrValue::OfSize(size, static_cast<uint64_t>(Pick(10))));
    if (Chance(10)) {
      b_.InconsistentIf(Token()).This().Uint8(static_cast<uint8_t>(Pick(200))).GreaterThan();
      b_.EndScope();
    }
    if (Chance(5)) {
      b_.WarningIf(Token(), 5).This().Zero().Equal();
      b_.EndScope();
    }
  }

  void StringQ() {
    b_.String(Q(64), 0, 32, Chance(20) ? EFI_IFR_STRING_MULTI_LINE : 0);
    if (Chance(30)) {
      auto scope = b_.Guard();
      b_.NoSubmitIf(Token()).This().Length().Zero().Equal();
      b_.EndScope();
    }
  }

  void OrderedList() {
    uint8_t entries = static_cast<uint8_t>(3 + Pick(4));
    // One byte per entry, so the count serves as both storage width and container limit.
    b_.OrderedList(Q(entries), entries, 0);
    for (uint8_t i = 0; i < entries; ++i) b_.OneOfOption(Token(), 0, IfrValue::U8(static_cast<uint8_t>(i + 1)));
    Bytes order;
    for (uint8_t i = 0; i < entries; ++i) order.push_back(static_cast<uint8_t>(i + 1));
    // The default lists every option value once, in order: 1, 2, 3, 4 for four entries.
    b_.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::Buffer(order));
    b_.EndScope();
  }

  void DateTime() {
    bool rtc = Chance(60);
    if (Chance(50)) {
      b_.Date(Q(4), rtc ? QF_DATE_STORAGE_TIME : QF_DATE_STORAGE_NORMAL);
      // Only a date kept in the question's own storage gets a default; the other kind comes from
      // the system clock.
      if (!rtc) {
        auto scope = b_.Guard();
        b_.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::Date(2024, 1, 1));
      }
    } else {
      b_.Time(Q(3), rtc ? QF_TIME_STORAGE_TIME : QF_TIME_STORAGE_NORMAL);
      auto scope = b_.Guard();
      if (rtc) b_.Refresh(1);
      else if (Chance(30)) b_.RefreshId(kRefreshGroupGuid);
      else b_.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::Time(0, 0, 0));
    }
  }

  void RefQ(EFI_FORM_ID form) {
    // Built without Q, since a link has no stored value: store id 0, and no buffer space is used
    // up.
    Question q{Token(), Token(), NextQuestion(), 0, 0, 0};
    switch (Pick(5)) {
      case 0: b_.Ref(q, 1); break;
      case 1: b_.Ref2(q, form, RecentQuestion()); break;
      // Question 0 names no target question, and the form set's own GUID keeps the link inside
      // this form set.
      case 2: b_.Ref3(q, 1, 0, shape_.formSetGuid); break;
      case 3: b_.Ref4(q, 1, 0, shape_.formSetGuid, Token()); break;
      default: b_.Ref5(q); break;
    }
  }

  size_t target_;
  std::mt19937 rng_;
  LargeFormSetShape shape_;
  int bufferStores_;
  int strings_;
  IfrBuilder b_;
  EFI_QUESTION_ID qid_ = kFirstQuestionId;
  int store_ = 0;
  // Next free byte in buffer store store_.
  uint16_t offset_ = 0;
  bool inFormMap_ = false;
};

}  // namespace

Bytes GenerateLargeFormSet(size_t approxBytes, uint32_t seed, const LargeFormSetShape &shape) {
  // A new Generator per call, because Run appends to its builder and leaves the counters advanced.
  return Generator(approxBytes, seed, shape).Run();
}

Bytes GenerateLargePackageList(size_t approxBytes, uint32_t seed, const EFI_GUID &packageListGuid,
                               const LargeFormSetShape &shape) {
  StringTable strings;
  // Same limits as in Generator, so every token it can draw has a text.
  EFI_STRING_ID count = std::clamp<EFI_STRING_ID>(shape.strings, 1, kLargeFormSetMaxToken);
  // Tokens are handed out from 1 in order, so the number in each text equals its token.
  for (EFI_STRING_ID id = 1; id <= count; ++id)
    strings.Add("Setup item " + std::to_string(id), "Option de configuration " + std::to_string(id));
  return PackageListBuilder(packageListGuid).AddStrings(strings).AddForms(GenerateLargeFormSet(approxBytes, seed, shape)).Build();
}

}  // namespace tools
