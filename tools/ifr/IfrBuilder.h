// Emits HII form packages (IFR, UEFI 2.x "HII Protocols", IFR opcode reference) opcode by
// opcode, for the forms engine's tests, its benchmarks and the emulated board's drivers.
//
// Every emit method appends one opcode and returns the builder, so calls chain. Opcodes that
// always carry a scope (FORM_SET, FORM, FORM_MAP, the conditions, ONE_OF, ORDERED_LIST, RULE,
// VALUE, READ, WRITE, MAP, a DEFAULT with an expression) open it themselves; any other opcode
// gets a scope with Open() right after it. EndScope() writes the END that closes the innermost
// scope. Finish() closes every scope still open and returns the package.
//
// Misuse of the normal API (an END with no scope open, an opcode longer than 127 bytes, more
// than three class GUIDs) throws std::logic_error / std::length_error; broken packages are made
// on purpose with the escape hatches (Raw, RawOp, WithLength, StrayEnd, FinishOptions).
//
//   IfrBuilder b;
//   b.FormSet(formSetGuid, title, help).Varstore(storeGuid, 1, 16, "Setup");
//   b.Form(1, formTitle);
//   b.SuppressIf().EqIdVal(0x10, 1);
//   b.Checkbox({prompt, help, 0x11, 1, 0}).With([](IfrBuilder &s) { s.Default(0, IfrValue::Bool(true)); });
//   b.EndScope();              // SUPPRESS_IF
//   Bytes forms = b.Finish();  // closes FORM and FORM_SET
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/Ifr.h"

namespace tools {

using Bytes = std::vector<uint8_t>;

// GUID opcode that marks a CHECKBOX to be shown as a switch.
inline constexpr EFI_GUID kCheckboxSwitchGuid = {0x7fde1bf0, 0xd936, 0x4e50, {0xae, 0xf6, 0x56, 0xa1, 0x6d, 0x46, 0x1c, 0xb6}};
// GUID under which this project's builders emit the label, class and subclass extension
// opcodes. The engine reads the extended opcode byte at offset 18 whatever the GUID is.
inline constexpr EFI_GUID kIfrExtensionGuid = {0x5c2f1a8e, 0x3b47, 0x4d0e, {0x9a, 0x61, 0xe2, 0x7c, 0x0b, 0x94, 0xd3, 0x58}};
// Standard form method of FORM_MAP (UEFI: EFI_HII_STANDARD_FORM_GUID).
inline constexpr EFI_GUID kStandardFormGuid = {0x3bd2f4ec, 0xe524, 0x46e4, {0xa9, 0xd8, 0x51, 0x01, 0x17, 0x42, 0x55, 0x62}};

// Extended opcodes carried in the byte after the GUID of an extension GUID opcode.
inline constexpr uint8_t kExtOpLabel = 0x00;
inline constexpr uint8_t kExtOpClass = 0x03;
inline constexpr uint8_t kExtOpSubclass = 0x04;

// A typed value of ONE_OF_OPTION or DEFAULT: the EFI_IFR_TYPE_* and the value's own bytes
// (as long as the type needs; the opcode is as long as its value).
struct IfrValue {
  uint8_t type = EFI_IFR_TYPE_NUM_SIZE_8;
  Bytes bytes;

  static IfrValue U8(uint8_t v);
  static IfrValue U16(uint16_t v);
  static IfrValue U32(uint32_t v);
  static IfrValue U64(uint64_t v);
  static IfrValue Bool(bool v);
  static IfrValue Time(uint8_t hour, uint8_t minute, uint8_t second);
  static IfrValue Date(uint16_t year, uint8_t month, uint8_t day);
  static IfrValue String(EFI_STRING_ID token);
  static IfrValue Ref(EFI_QUESTION_ID questionId, EFI_FORM_ID formId, const EFI_GUID &formSetGuid,
                      EFI_STRING_ID devicePath);
  static IfrValue Buffer(const Bytes &data);
  // A number of the storage size given by EFI_IFR_NUMERIC_SIZE_* (the low two bits of a
  // ONE_OF / NUMERIC flags byte).
  static IfrValue OfSize(uint8_t sizeFlags, uint64_t v);
};

// EFI_IFR_QUESTION_HEADER fields. `varOffset` is the buffer offset, or the name token of a
// name/value store.
struct Question {
  EFI_STRING_ID prompt = 0;
  EFI_STRING_ID help = 0;
  EFI_QUESTION_ID questionId = 0;
  EFI_VARSTORE_ID varStoreId = 0;
  uint16_t varOffset = 0;
  uint8_t flags = 0;
};

struct FormMapMethod {
  EFI_STRING_ID title = 0;
  EFI_GUID method = kStandardFormGuid;
};

// Ways to spoil the package that Finish() returns.
struct FinishOptions {
  bool closeOpenScopes = true;        // false: the ENDs of open scopes are missing
  size_t dropTailBytes = 0;           // cut this many bytes off the end of the opcodes
  bool lengthCountsDropped = false;   // the header still counts the cut bytes (claims more than there is)
  std::optional<uint32_t> headerLength;  // an explicit 24-bit header length
};

class IfrBuilder;

// Closes, when destroyed, the scope that was innermost when it was made (and any opened
// inside it).
class [[nodiscard]] ScopeGuard {
 public:
  ScopeGuard(IfrBuilder &builder, size_t depth) : builder_(&builder), depth_(depth) {}
  ScopeGuard(ScopeGuard &&other) noexcept : builder_(other.builder_), depth_(other.depth_) { other.builder_ = nullptr; }
  ScopeGuard(const ScopeGuard &) = delete;
  ScopeGuard &operator=(const ScopeGuard &) = delete;
  ScopeGuard &operator=(ScopeGuard &&) = delete;
  ~ScopeGuard();

 private:
  IfrBuilder *builder_;
  size_t depth_;
};

class IfrBuilder {
 public:
  using Body = std::function<void(IfrBuilder &)>;

  // ---- scopes ----
  // Sets the scope bit of the opcode just emitted and opens its scope (a no-op when it is
  // open already).
  IfrBuilder &Open();
  // Emits END and closes the innermost scope.
  IfrBuilder &EndScope();
  // Opens the last opcode's scope if needed and returns a guard that closes it.
  ScopeGuard Guard();
  // Opens the last opcode's scope if needed, runs `body`, closes the scope.
  IfrBuilder &With(const Body &body);
  size_t Depth() const { return scopes_.size(); }

  // ---- form sets and forms ----
  IfrBuilder &FormSet(const EFI_GUID &guid, EFI_STRING_ID title, EFI_STRING_ID help,
                      std::initializer_list<EFI_GUID> classGuids = {gEfiHiiPlatformSetupFormsetGuid});
  IfrBuilder &FormSet(const EFI_GUID &guid, EFI_STRING_ID title, EFI_STRING_ID help,
                      const std::vector<EFI_GUID> &classGuids);
  IfrBuilder &Form(EFI_FORM_ID id, EFI_STRING_ID title);
  IfrBuilder &FormMap(EFI_FORM_ID id, const std::vector<FormMapMethod> &methods);

  // ---- statements ----
  IfrBuilder &Subtitle(EFI_STRING_ID prompt, EFI_STRING_ID help = 0, uint8_t flags = 0);
  IfrBuilder &Text(EFI_STRING_ID prompt, EFI_STRING_ID help = 0, EFI_STRING_ID textTwo = 0);
  IfrBuilder &Image(EFI_IMAGE_ID id);
  IfrBuilder &Animation(EFI_ANIMATION_ID id);
  IfrBuilder &ResetButton(EFI_STRING_ID prompt, EFI_STRING_ID help, EFI_DEFAULT_ID defaultId);

  // ---- questions ----
  IfrBuilder &Ref(const Question &q, EFI_FORM_ID formId);
  IfrBuilder &Ref2(const Question &q, EFI_FORM_ID formId, EFI_QUESTION_ID targetQuestion);
  IfrBuilder &Ref3(const Question &q, EFI_FORM_ID formId, EFI_QUESTION_ID targetQuestion, const EFI_GUID &formSet);
  IfrBuilder &Ref4(const Question &q, EFI_FORM_ID formId, EFI_QUESTION_ID targetQuestion, const EFI_GUID &formSet,
                   EFI_STRING_ID devicePath);
  IfrBuilder &Ref5(const Question &q);
  IfrBuilder &Action(const Question &q, EFI_STRING_ID questionConfig);
  IfrBuilder &Action1(const Question &q);  // without QuestionConfig (13 bytes)
  // ONE_OF and NUMERIC: `flags` holds the storage size (EFI_IFR_NUMERIC_SIZE_*) and display
  // bits; the opcode carries min/max/step of that size. ONE_OF opens its scope.
  IfrBuilder &OneOf(const Question &q, uint8_t flags, uint64_t min = 0, uint64_t max = 0, uint64_t step = 0);
  IfrBuilder &OneOfOption(EFI_STRING_ID option, uint8_t flags, const IfrValue &value);
  IfrBuilder &Checkbox(const Question &q, uint8_t flags = 0);
  IfrBuilder &Numeric(const Question &q, uint8_t flags, uint64_t min, uint64_t max, uint64_t step = 0);
  IfrBuilder &NumericU8(const Question &q, uint8_t min, uint8_t max, uint8_t step = 0,
                        uint8_t display = EFI_IFR_DISPLAY_UINT_DEC);
  IfrBuilder &NumericU16(const Question &q, uint16_t min, uint16_t max, uint16_t step = 0,
                         uint8_t display = EFI_IFR_DISPLAY_UINT_DEC);
  IfrBuilder &NumericU32(const Question &q, uint32_t min, uint32_t max, uint32_t step = 0,
                         uint8_t display = EFI_IFR_DISPLAY_UINT_DEC);
  IfrBuilder &NumericU64(const Question &q, uint64_t min, uint64_t max, uint64_t step = 0,
                         uint8_t display = EFI_IFR_DISPLAY_UINT_DEC);
  IfrBuilder &Password(const Question &q, uint16_t minSize, uint16_t maxSize);
  IfrBuilder &String(const Question &q, uint8_t minSize, uint8_t maxSize, uint8_t flags = 0);
  IfrBuilder &OrderedList(const Question &q, uint8_t maxContainers, uint8_t flags = 0);  // opens its scope
  IfrBuilder &Date(const Question &q, uint8_t flags = 0);
  IfrBuilder &Time(const Question &q, uint8_t flags = 0);

  // ---- defaults and variable stores ----
  IfrBuilder &DefaultStore(EFI_STRING_ID name, EFI_DEFAULT_ID id);
  IfrBuilder &Default(EFI_DEFAULT_ID id, const IfrValue &value);
  // DEFAULT (EFI_IFR_DEFAULT_2, scoped) whose value is the VALUE expression that `expr` emits:
  // DEFAULT{ VALUE{ expr } }. Without `expr` only the DEFAULT is opened.
  IfrBuilder &DefaultExpr(EFI_DEFAULT_ID id, uint8_t type, const Body &expr = nullptr);
  IfrBuilder &Value(const Body &expr = nullptr);  // VALUE (scoped)
  IfrBuilder &Varstore(const EFI_GUID &guid, EFI_VARSTORE_ID id, uint16_t size, const std::string &name);
  IfrBuilder &VarstoreEfi(EFI_VARSTORE_ID id, const EFI_GUID &guid, uint32_t attributes, uint16_t size,
                          const std::string &name);
  IfrBuilder &VarstoreNameValue(EFI_VARSTORE_ID id, const EFI_GUID &guid);
  IfrBuilder &VarstoreDevice(EFI_STRING_ID devicePath);

  // ---- conditions (each opens a scope: the expression comes next, then the statements) ----
  IfrBuilder &SuppressIf();
  IfrBuilder &GrayOutIf();
  IfrBuilder &DisableIf();
  IfrBuilder &InconsistentIf(EFI_STRING_ID error);
  IfrBuilder &NoSubmitIf(EFI_STRING_ID error);
  IfrBuilder &WarningIf(EFI_STRING_ID warning, uint8_t timeOut = 0);

  // ---- tags ----
  IfrBuilder &Refresh(uint8_t interval);
  IfrBuilder &RefreshId(const EFI_GUID &eventGroup);
  IfrBuilder &Locked();
  IfrBuilder &ModalTag();
  IfrBuilder &Rule(uint8_t ruleId, const Body &expr = nullptr);  // RULE (scoped) + expression
  IfrBuilder &Read(const Body &expr = nullptr);                  // READ (scoped)
  IfrBuilder &Write(const Body &expr = nullptr);                 // WRITE (scoped)

  // ---- GUID opcodes ----
  IfrBuilder &Guid(const EFI_GUID &guid, const Bytes &payload = {});
  IfrBuilder &GuidLabel(uint16_t number, const EFI_GUID &guid = kIfrExtensionGuid);
  IfrBuilder &GuidClass(uint16_t formSetClass, const EFI_GUID &guid = kIfrExtensionGuid);
  IfrBuilder &GuidSubclass(uint16_t subclass, const EFI_GUID &guid = kIfrExtensionGuid);
  IfrBuilder &CheckboxSwitch() { return Guid(kCheckboxSwitchGuid); }

  // ---- expressions, in postfix order ----
  IfrBuilder &EqIdVal(EFI_QUESTION_ID q, uint16_t value);
  IfrBuilder &EqIdId(EFI_QUESTION_ID q1, EFI_QUESTION_ID q2);
  IfrBuilder &EqIdValList(EFI_QUESTION_ID q, const std::vector<uint16_t> &values);
  IfrBuilder &QuestionRef1(EFI_QUESTION_ID q);
  IfrBuilder &QuestionRef2();
  IfrBuilder &QuestionRef3();
  IfrBuilder &QuestionRef3(EFI_STRING_ID devicePath);
  IfrBuilder &QuestionRef3(EFI_STRING_ID devicePath, const EFI_GUID &formSet);
  IfrBuilder &RuleRef(uint8_t ruleId);
  IfrBuilder &StringRef1(EFI_STRING_ID token);
  IfrBuilder &StringRef2();
  IfrBuilder &This();
  IfrBuilder &Security(const EFI_GUID &permissions);
  IfrBuilder &Get(EFI_VARSTORE_ID store, uint16_t offsetOrName, uint8_t varStoreType);
  IfrBuilder &Set(EFI_VARSTORE_ID store, uint16_t offsetOrName, uint8_t varStoreType);
  IfrBuilder &Uint8(uint8_t v);
  IfrBuilder &Uint16(uint16_t v);
  IfrBuilder &Uint32(uint32_t v);
  IfrBuilder &Uint64(uint64_t v);
  IfrBuilder &True() { return Simple(EFI_IFR_TRUE_OP); }
  IfrBuilder &False() { return Simple(EFI_IFR_FALSE_OP); }
  IfrBuilder &One() { return Simple(EFI_IFR_ONE_OP); }
  IfrBuilder &Ones() { return Simple(EFI_IFR_ONES_OP); }
  IfrBuilder &Zero() { return Simple(EFI_IFR_ZERO_OP); }
  IfrBuilder &Undefined() { return Simple(EFI_IFR_UNDEFINED_OP); }
  IfrBuilder &Version() { return Simple(EFI_IFR_VERSION_OP); }
  // unary
  IfrBuilder &Length() { return Simple(EFI_IFR_LENGTH_OP); }
  IfrBuilder &Dup() { return Simple(EFI_IFR_DUP_OP); }
  IfrBuilder &Not() { return Simple(EFI_IFR_NOT_OP); }
  IfrBuilder &BitwiseNot() { return Simple(EFI_IFR_BITWISE_NOT_OP); }
  IfrBuilder &ToBoolean() { return Simple(EFI_IFR_TO_BOOLEAN_OP); }
  IfrBuilder &ToUint() { return Simple(EFI_IFR_TO_UINT_OP); }
  IfrBuilder &ToUpper() { return Simple(EFI_IFR_TO_UPPER_OP); }
  IfrBuilder &ToLower() { return Simple(EFI_IFR_TO_LOWER_OP); }
  IfrBuilder &ToString(uint8_t format);
  // binary
  IfrBuilder &And() { return Simple(EFI_IFR_AND_OP); }
  IfrBuilder &Or() { return Simple(EFI_IFR_OR_OP); }
  IfrBuilder &Equal() { return Simple(EFI_IFR_EQUAL_OP); }
  IfrBuilder &NotEqual() { return Simple(EFI_IFR_NOT_EQUAL_OP); }
  IfrBuilder &GreaterThan() { return Simple(EFI_IFR_GREATER_THAN_OP); }
  IfrBuilder &GreaterEqual() { return Simple(EFI_IFR_GREATER_EQUAL_OP); }
  IfrBuilder &LessThan() { return Simple(EFI_IFR_LESS_THAN_OP); }
  IfrBuilder &LessEqual() { return Simple(EFI_IFR_LESS_EQUAL_OP); }
  IfrBuilder &BitwiseAnd() { return Simple(EFI_IFR_BITWISE_AND_OP); }
  IfrBuilder &BitwiseOr() { return Simple(EFI_IFR_BITWISE_OR_OP); }
  IfrBuilder &ShiftLeft() { return Simple(EFI_IFR_SHIFT_LEFT_OP); }
  IfrBuilder &ShiftRight() { return Simple(EFI_IFR_SHIFT_RIGHT_OP); }
  IfrBuilder &Add() { return Simple(EFI_IFR_ADD_OP); }
  IfrBuilder &Subtract() { return Simple(EFI_IFR_SUBTRACT_OP); }
  IfrBuilder &Multiply() { return Simple(EFI_IFR_MULTIPLY_OP); }
  IfrBuilder &Divide() { return Simple(EFI_IFR_DIVIDE_OP); }
  IfrBuilder &Modulo() { return Simple(EFI_IFR_MODULO_OP); }
  IfrBuilder &Catenate() { return Simple(EFI_IFR_CATENATE_OP); }
  IfrBuilder &Match() { return Simple(EFI_IFR_MATCH_OP); }
  IfrBuilder &Match2(const EFI_GUID &syntax);
  // ternary
  IfrBuilder &Conditional() { return Simple(EFI_IFR_CONDITIONAL_OP); }
  IfrBuilder &Mid() { return Simple(EFI_IFR_MID_OP); }
  IfrBuilder &Token() { return Simple(EFI_IFR_TOKEN_OP); }
  IfrBuilder &Find(uint8_t format);
  IfrBuilder &Span(uint8_t flags);
  // MAP (scoped): pops a value; its scope holds (match, result) expression pairs.
  IfrBuilder &Map(const Body &pairs = nullptr);

  // ---- escape hatches for broken packages ----
  // Appended verbatim: neither scope tracking nor the last opcode (Open, WithLength) change.
  IfrBuilder &Raw(const Bytes &bytes);
  // An opcode with any number and payload. The length byte is 2 + payload size unless
  // `length` is given (its low 7 bits are used). `scope` sets the scope bit and opens a scope.
  IfrBuilder &RawOp(uint8_t opcode, const Bytes &payload = {}, bool scope = false,
                    std::optional<uint8_t> length = std::nullopt);
  // Rewrites the length of the opcode just emitted (the scope bit is kept); the bytes stay.
  IfrBuilder &WithLength(uint8_t length);
  // An END that closes no tracked scope.
  IfrBuilder &StrayEnd();

  // ---- output ----
  // Offset (into the opcode bytes, without the package header) where the next opcode goes,
  // and where the last one started.
  size_t Offset() const { return ops_.size(); }
  size_t LastOpOffset() const { return last_; }
  const Bytes &Opcodes() const { return ops_; }
  // The form package: EFI_HII_FORM_PACKAGE_HDR (24-bit length, type EFI_HII_PACKAGE_FORMS)
  // and the opcodes, after the open scopes are closed. The builder can go on afterwards.
  Bytes Finish();
  Bytes Finish(const FinishOptions &options);

 private:
  IfrBuilder &Simple(uint8_t opcode) { return Emit(opcode, {}, false); }
  IfrBuilder &Emit(uint8_t opcode, const Bytes &payload, bool scope);
  IfrBuilder &QuestionOp(uint8_t opcode, const Question &q, const Bytes &tail, bool scope = false);
  IfrBuilder &RunBody(const Body &body);

  Bytes ops_;
  std::vector<size_t> scopes_;  // offsets of the opcodes whose scopes are open
  size_t last_ = SIZE_MAX;
};

// Texts per language, handing out string tokens (from 1; 0 is no string). Every language's
// string package holds the same ids.
class StringTable {
 public:
  explicit StringTable(std::vector<std::string> languages = {"en-US", "fr-FR"});

  // The same text in every language.
  EFI_STRING_ID Add(const std::string &utf8);
  // One text per language, in the table's language order; missing ones take the first.
  EFI_STRING_ID Add(const std::vector<std::string> &utf8PerLanguage);
  EFI_STRING_ID Add(const std::string &first, const std::string &second) { return Add(std::vector<std::string>{first, second}); }
  // Replaces (or sets) one language's text of an existing token.
  void Set(EFI_STRING_ID id, const std::string &language, const std::string &utf8);

  const std::vector<std::string> &Languages() const { return languages_; }
  size_t Count() const { return texts_.size(); }
  // nullptr for an unknown token or language.
  const std::u16string *Text(EFI_STRING_ID id, const std::string &language) const;
  // One string package per language, in order.
  std::vector<Bytes> Packages() const;

 private:
  size_t LanguageIndex(const std::string &language) const;

  std::vector<std::string> languages_;
  std::vector<std::vector<std::u16string>> texts_;  // [token - 1][language]
};

// An EFI_HII_PACKAGE_LIST_HEADER, the packages in the order added, and the end package.
class PackageListBuilder {
 public:
  explicit PackageListBuilder(const EFI_GUID &guid) : guid_(guid) {}
  PackageListBuilder &AddForms(const Bytes &formPackage) { return AddPackage(formPackage); }
  PackageListBuilder &AddForms(IfrBuilder &forms) { return AddPackage(forms.Finish()); }
  PackageListBuilder &AddStrings(const StringTable &strings);
  PackageListBuilder &AddPackage(const Bytes &package);
  Bytes Build(bool addEnd = true) const;

 private:
  EFI_GUID guid_;
  std::vector<Bytes> packages_;
};

std::u16string Utf8ToUcs2(const std::string &utf8);

// What a generated form set is made of. The default is a board's large setup form set; a
// driver's small form set has fewer stores and strings.
struct LargeFormSetShape {
  enum class Mix {
    Board,    // questions of every kind with options, defaults, conditions and expressions
    Strings,  // mostly text statements and string questions: many small records per byte
  };
  Mix mix = Mix::Board;
  EFI_GUID formSetGuid = {0x2b6f0c3e, 0x81d4, 0x4a57, {0x93, 0x1e, 0x5c, 0x7a, 0x40, 0x2d, 0xe8, 0x16}};
  int bufferStores = 8;       // buffer stores, filled one after the other
  int nameValueNames = 16;    // names that the questions of the name/value store share
  EFI_STRING_ID strings = 4000;  // string tokens used (1 to this), at most kLargeFormSetMaxToken
};

// A realistic form package (header included) of about `approxBytes` bytes: one platform-setup
// form set with default stores, buffer, EFI and name/value stores, class and subclass, and
// forms of the shape's mix. Questions share their stores as real form sets do, so the form set
// names 1 + bufferStores + nameValueNames + 1 variables. The same seed gives the same bytes.
// Question ids stay below 0xFFFF, which caps a board-mix form set at about 4.2 MB.
Bytes GenerateLargeFormSet(size_t approxBytes, uint32_t seed, const LargeFormSetShape &shape = {});
// The same form package in a package list with string packages (en-US, fr-FR) that hold
// every token the form set uses, then the end package.
Bytes GenerateLargePackageList(size_t approxBytes, uint32_t seed, const EFI_GUID &packageListGuid,
                               const LargeFormSetShape &shape = {});
// Largest string token that GenerateLargeFormSet uses.
inline constexpr EFI_STRING_ID kLargeFormSetMaxToken = 4000;

}  // namespace tools
