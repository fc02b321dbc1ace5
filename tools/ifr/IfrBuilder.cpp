/*
 * Assembles IFR opcodes as raw bytes and wraps them into HII form packages, string packages and
 * package lists. The typed methods lay out a payload, questions pass through QuestionOp to gain
 * the shared question header, and Emit adds the two-byte opcode header and appends the result to
 * ops_. Two pieces of state tie the calls together: last_ is the offset of the newest opcode,
 * which Open and WithLength patch in place, and scopes_ is the stack of opcodes still waiting for
 * an END. Call order is therefore output order, and Finish closes what is still open and prepends
 * the package header.
 */
#include "tools/ifr/IfrBuilder.h"

#include <map>
#include <stdexcept>

#include "tools/strings/HiiPackageBuilder.h"

namespace tools {

namespace {

// Appends the low byte first whatever the host's byte order, as many bytes as T has: a uint16_t
// 0x1234 becomes 34 12. The width comes from the argument's type, so passing a wider type changes
// the record layout.
template <typename T>
void PutLe(Bytes &out, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

// Copies the structure as it lies in memory, so Data1 to Data3 agree with PutLe's byte order on a
// little-endian host.
void PutGuid(Bytes &out, const EFI_GUID &g) {
  const auto *p = reinterpret_cast<const uint8_t *>(&g);
  out.insert(out.end(), p, p + sizeof(EFI_GUID));
}

// The bytes of a packed record after its 2-byte opcode header, cut to `size` bytes in all.
template <typename T>
Bytes Tail(const T &record, size_t size = sizeof(T)) {
  // The start pointer below skips a whole opcode header, so T must begin with one. The header
  // bytes are left out because Emit writes them itself once the final length is known.
  static_assert(sizeof(T) >= sizeof(EFI_IFR_OP_HEADER));
  const auto *p = reinterpret_cast<const uint8_t *>(&record);
  return Bytes(p + sizeof(EFI_IFR_OP_HEADER), p + size);
}

// Returns the whole structure, unlike Tail, because a question header carries no opcode header of
// its own. It is the common start of each question payload, 11 bytes when packed: five 16-bit
// fields and the flags byte.
Bytes QuestionHeaderBytes(const Question &q) {
  EFI_IFR_QUESTION_HEADER h{};
  h.Header.Prompt = q.prompt;
  h.Header.Help = q.help;
  h.QuestionId = q.questionId;
  h.VarStoreId = q.varStoreId;
  // VarStoreInfo is a union, so for a name/value store the same 16 bits hold the string token of
  // the name.
  h.VarStoreInfo.VarOffset = q.varOffset;
  h.Flags = q.flags;
  const auto *p = reinterpret_cast<const uint8_t *>(&h);
  return Bytes(p, p + sizeof(h));
}

// The low two flag bits hold the base-2 logarithm of the width, and the display bits above them
// are masked off. Flags 0x12 give 0x12 & 3 = 2, so 1 << 2 = 4 bytes.
size_t NumericSizeBytes(uint8_t flags) { return size_t{1} << (flags & EFI_IFR_NUMERIC_SIZE); }

// Like PutLe, but with a width chosen at run time. Bytes of v above `size` are dropped without an
// error: 0x1FF written with size 1 becomes FF.
void PutSized(Bytes &out, size_t size, uint64_t v) {
  for (size_t i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IfrValue

IfrValue IfrValue::U8(uint8_t v) { return {EFI_IFR_TYPE_NUM_SIZE_8, {v}}; }
// The bytes held here are copied unchanged behind a type byte by OneOfOption and Default, so they
// must already have the exact width and byte order of the type.
IfrValue IfrValue::U16(uint16_t v) {
  IfrValue r{EFI_IFR_TYPE_NUM_SIZE_16, {}};
  PutLe(r.bytes, v);
  return r;
}
IfrValue IfrValue::U32(uint32_t v) {
  IfrValue r{EFI_IFR_TYPE_NUM_SIZE_32, {}};
  PutLe(r.bytes, v);
  return r;
}
IfrValue IfrValue::U64(uint64_t v) {
  IfrValue r{EFI_IFR_TYPE_NUM_SIZE_64, {}};
  PutLe(r.bytes, v);
  return r;
}
// Stores exactly 1 or 0 in one byte.
IfrValue IfrValue::Bool(bool v) { return {EFI_IFR_TYPE_BOOLEAN, {static_cast<uint8_t>(v ? 1 : 0)}}; }
IfrValue IfrValue::Time(uint8_t hour, uint8_t minute, uint8_t second) { return {EFI_IFR_TYPE_TIME, {hour, minute, second}}; }
// Four bytes, year first: 2024-03-05 becomes E8 07 03 05.
IfrValue IfrValue::Date(uint16_t year, uint8_t month, uint8_t day) {
  IfrValue r{EFI_IFR_TYPE_DATE, {}};
  PutLe(r.bytes, year);
  r.bytes.push_back(month);
  r.bytes.push_back(day);
  return r;
}
IfrValue IfrValue::String(EFI_STRING_ID token) {
  IfrValue r{EFI_IFR_TYPE_STRING, {}};
  PutLe(r.bytes, token);
  return r;
}
// The field order is that of the target fields in Ref4, 2 + 2 + 16 + 2 = 22 bytes.
IfrValue IfrValue::Ref(EFI_QUESTION_ID questionId, EFI_FORM_ID formId, const EFI_GUID &formSetGuid,
                       EFI_STRING_ID devicePath) {
  IfrValue r{EFI_IFR_TYPE_REF, {}};
  PutLe(r.bytes, questionId);
  PutLe(r.bytes, formId);
  PutGuid(r.bytes, formSetGuid);
  PutLe(r.bytes, devicePath);
  return r;
}
// The data has no length prefix; its size shows only in the length of the opcode that carries it,
// so that opcode's 127-byte limit bounds it.
IfrValue IfrValue::Buffer(const Bytes &data) { return {EFI_IFR_TYPE_BUFFER, data}; }
// Picks the value type that matches a numeric or one-of question's flags, so an option or default
// can be built from the same flags as its question. Higher bits of v are cut off: size 1 turns
// 0x1FF into 0xFF.
IfrValue IfrValue::OfSize(uint8_t sizeFlags, uint64_t v) {
  switch (sizeFlags & EFI_IFR_NUMERIC_SIZE) {
    case EFI_IFR_NUMERIC_SIZE_1: return U8(static_cast<uint8_t>(v));
    case EFI_IFR_NUMERIC_SIZE_2: return U16(static_cast<uint16_t>(v));
    case EFI_IFR_NUMERIC_SIZE_4: return U32(static_cast<uint32_t>(v));
    default: return U64(v);
  }
}

// ---------------------------------------------------------------------------------------------
// Scopes

ScopeGuard::~ScopeGuard() {
  // A guard without a builder has nothing to close. Otherwise the loop closes inner scopes that
  // the caller left open as well, and does nothing when the scope was already ended by hand.
  if (builder_ == nullptr) return;
  while (builder_->Depth() > depth_) builder_->EndScope();
}

// Turns the newest opcode into a scope after it was written, which lets opcodes emitted without a
// scope take nested ones.
IfrBuilder &IfrBuilder::Open() {
  if (last_ == SIZE_MAX) throw std::logic_error("IfrBuilder::Open: no opcode to open");
  // The opcode may have been emitted with its scope already open, as Form is. Pushing it twice
  // would later produce one END too many.
  if (!scopes_.empty() && scopes_.back() == last_) return *this;
  // The second header byte holds the length in bits 0 to 6 and the scope flag in bit 7, so the
  // length stays as it was.
  ops_[last_ + 1] |= 0x80;
  scopes_.push_back(last_);
  return *this;
}

// Closes the innermost scope only. Ending more scopes than were opened throws, so the typed calls
// cannot unbalance the stream; StrayEnd and Raw exist for that.
IfrBuilder &IfrBuilder::EndScope() {
  if (scopes_.empty()) throw std::logic_error("IfrBuilder::EndScope: no scope is open");
  scopes_.pop_back();
  // The END becomes the newest opcode, so a WithLength that follows patches the END and not the
  // opcode whose scope it closed.
  last_ = ops_.size();
  ops_.push_back(EFI_IFR_END_OP);
  ops_.push_back(sizeof(EFI_IFR_END));
  return *this;
}

ScopeGuard IfrBuilder::Guard() {
  Open();
  // The depth passed on is the number of scopes outside this one. With two scopes open after Open,
  // the guard gets 1 and closes down to one.
  return ScopeGuard(*this, scopes_.size() - 1);
}

// Runs the body inside the newest opcode's scope and then restores the depth from before it, also
// ending scopes that the body left open. An empty body still yields an opening and an END.
IfrBuilder &IfrBuilder::With(const Body &body) {
  Open();
  // Taken after Open and reduced by one, so that the closing loop includes the opcode's own scope
  // whether Open pushed it or found it there.
  size_t depth = scopes_.size() - 1;
  if (body) body(*this);
  while (scopes_.size() > depth) EndScope();
  return *this;
}

// With no body the opcode's scope stays open, and the caller must end it or leave that to Finish.
// With a body, the scope is closed on return.
IfrBuilder &IfrBuilder::RunBody(const Body &body) {
  if (body) With(body);
  return *this;
}

// The common exit of the typed methods. Nothing is appended when the length check throws, so ops_,
// last_ and scopes_ still describe a consistent stream.
IfrBuilder &IfrBuilder::Emit(uint8_t opcode, const Bytes &payload, bool scope) {
  size_t length = sizeof(EFI_IFR_OP_HEADER) + payload.size();
  // Seven bits hold the length, header included, which leaves at most 125 payload bytes. RawOp
  // skips this check.
  if (length > EFI_IFR_MAX_OPCODE_LENGTH)
    throw std::length_error("IfrBuilder: opcode 0x" + std::to_string(opcode) + " would be " + std::to_string(length) +
                            " bytes long (at most 127)");
  // Must be read before the header is appended, since it is the offset of the opcode byte.
  last_ = ops_.size();
  EFI_IFR_OP_HEADER h;
  IfrSetOpHeader(&h, opcode, static_cast<UINT8>(length), scope);
  ops_.push_back(h.OpCode);
  ops_.push_back(h.LengthAndScope);
  ops_.insert(ops_.end(), payload.begin(), payload.end());
  if (scope) scopes_.push_back(last_);
  return *this;
}

// Puts the question header before the opcode's own fields. With two header bytes and 11 of
// question header, 114 bytes remain for the tail.
IfrBuilder &IfrBuilder::QuestionOp(uint8_t opcode, const Question &q, const Bytes &tail, bool scope) {
  Bytes payload = QuestionHeaderBytes(q);
  payload.insert(payload.end(), tail.begin(), tail.end());
  return Emit(opcode, payload, scope);
}

// ---------------------------------------------------------------------------------------------
// Form sets and forms

IfrBuilder &IfrBuilder::FormSet(const EFI_GUID &guid, EFI_STRING_ID title, EFI_STRING_ID help,
                                std::initializer_list<EFI_GUID> classGuids) {
  return FormSet(guid, title, help, std::vector<EFI_GUID>(classGuids));
}

IfrBuilder &IfrBuilder::FormSet(const EFI_GUID &guid, EFI_STRING_ID title, EFI_STRING_ID help,
                                const std::vector<EFI_GUID> &classGuids) {
  // The count travels in the low two bits of Flags, which cannot express more than three.
  if (classGuids.size() > EFI_IFR_FORM_SET_CLASS_GUID_COUNT)
    throw std::length_error("IfrBuilder::FormSet: at most 3 class GUIDs");
  EFI_IFR_FORM_SET r{};
  r.Guid = guid;
  r.FormSetTitle = title;
  r.Help = help;
  // A reader finds the number of trailing GUIDs here, so it has to match what the loop below
  // appends.
  r.Flags = static_cast<UINT8>(classGuids.size());
  Bytes payload = Tail(r);
  for (const auto &g : classGuids) PutGuid(payload, g);
  // The scope stays open for the forms, as in Form and FormMap; end it with EndScope, Guard or
  // With, or let Finish do it.
  return Emit(EFI_IFR_FORM_SET_OP, payload, true);
}

IfrBuilder &IfrBuilder::Form(EFI_FORM_ID id, EFI_STRING_ID title) {
  EFI_IFR_FORM r{};
  r.FormId = id;
  r.FormTitle = title;
  return Emit(EFI_IFR_FORM_OP, Tail(r), true);
}

// Each method adds 18 bytes, a title token and a GUID, to the 4 bytes of opcode header and form
// id. Six methods take 4 + 6 * 18 = 112 bytes; a seventh makes 130 and Emit throws.
IfrBuilder &IfrBuilder::FormMap(EFI_FORM_ID id, const std::vector<FormMapMethod> &methods) {
  EFI_IFR_FORM_MAP r{};
  r.FormId = id;
  Bytes payload = Tail(r);
  for (const auto &m : methods) {
    EFI_IFR_FORM_MAP_METHOD rec{};
    rec.MethodTitle = m.title;
    rec.MethodIdentifier = m.method;
    const auto *p = reinterpret_cast<const uint8_t *>(&rec);
    payload.insert(payload.end(), p, p + sizeof(rec));
  }
  return Emit(EFI_IFR_FORM_MAP_OP, payload, true);
}

// ---------------------------------------------------------------------------------------------
// Statements

IfrBuilder &IfrBuilder::Subtitle(EFI_STRING_ID prompt, EFI_STRING_ID help, uint8_t flags) {
  EFI_IFR_SUBTITLE r{};
  r.Statement.Prompt = prompt;
  r.Statement.Help = help;
  r.Flags = flags;
  // No scope is opened, so statements that follow are siblings; call Open, Guard or With next to
  // nest them under the subtitle.
  return Emit(EFI_IFR_SUBTITLE_OP, Tail(r), false);
}

IfrBuilder &IfrBuilder::Text(EFI_STRING_ID prompt, EFI_STRING_ID help, EFI_STRING_ID textTwo) {
  EFI_IFR_TEXT r{};
  r.Statement.Prompt = prompt;
  r.Statement.Help = help;
  r.TextTwo = textTwo;
  return Emit(EFI_IFR_TEXT_OP, Tail(r), false);
}

IfrBuilder &IfrBuilder::Image(EFI_IMAGE_ID id) {
  EFI_IFR_IMAGE r{};
  r.Id = id;
  return Emit(EFI_IFR_IMAGE_OP, Tail(r), false);
}

IfrBuilder &IfrBuilder::Animation(EFI_ANIMATION_ID id) {
  EFI_IFR_ANIMATION r{};
  r.Id = id;
  return Emit(EFI_IFR_ANIMATION_OP, Tail(r), false);
}

IfrBuilder &IfrBuilder::ResetButton(EFI_STRING_ID prompt, EFI_STRING_ID help, EFI_DEFAULT_ID defaultId) {
  EFI_IFR_RESET_BUTTON r{};
  r.Statement.Prompt = prompt;
  r.Statement.Help = help;
  r.DefaultId = defaultId;
  return Emit(EFI_IFR_RESET_BUTTON_OP, Tail(r), false);
}

// ---------------------------------------------------------------------------------------------
// Questions

IfrBuilder &IfrBuilder::Ref(const Question &q, EFI_FORM_ID formId) {
  Bytes tail;
  PutLe(tail, formId);
  return QuestionOp(EFI_IFR_REF_OP, q, tail);
}

IfrBuilder &IfrBuilder::Ref2(const Question &q, EFI_FORM_ID formId, EFI_QUESTION_ID targetQuestion) {
  Bytes tail;
  PutLe(tail, formId);
  PutLe(tail, targetQuestion);
  return QuestionOp(EFI_IFR_REF_OP, q, tail);
}

IfrBuilder &IfrBuilder::Ref3(const Question &q, EFI_FORM_ID formId, EFI_QUESTION_ID targetQuestion,
                             const EFI_GUID &formSet) {
  Bytes tail;
  PutLe(tail, formId);
  PutLe(tail, targetQuestion);
  PutGuid(tail, formSet);
  return QuestionOp(EFI_IFR_REF_OP, q, tail);
}

IfrBuilder &IfrBuilder::Ref4(const Question &q, EFI_FORM_ID formId, EFI_QUESTION_ID targetQuestion,
                             const EFI_GUID &formSet, EFI_STRING_ID devicePath) {
  Bytes tail;
  PutLe(tail, formId);
  PutLe(tail, targetQuestion);
  PutGuid(tail, formSet);
  PutLe(tail, devicePath);
  return QuestionOp(EFI_IFR_REF_OP, q, tail);
}

// Names no target in the opcode; the question's value, of the kind IfrValue::Ref builds, supplies
// it.
IfrBuilder &IfrBuilder::Ref5(const Question &q) { return QuestionOp(EFI_IFR_REF_OP, q, {}); }

IfrBuilder &IfrBuilder::Action(const Question &q, EFI_STRING_ID questionConfig) {
  Bytes tail;
  PutLe(tail, questionConfig);
  return QuestionOp(EFI_IFR_ACTION_OP, q, tail);
}

// The same opcode as Action without the configuration string, recognised by its length of 13
// instead of 15 bytes.
IfrBuilder &IfrBuilder::Action1(const Question &q) { return QuestionOp(EFI_IFR_ACTION_OP, q, {}); }

// The size bits in flags set the width of all three limits, so a one-byte question takes 2 + 11 +
// 1 + 3 = 17 bytes and an eight-byte one 38. The scope is opened for the options that must follow.
IfrBuilder &IfrBuilder::OneOf(const Question &q, uint8_t flags, uint64_t min, uint64_t max, uint64_t step) {
  Bytes tail{flags};
  size_t size = NumericSizeBytes(flags);
  PutSized(tail, size, min);
  PutSized(tail, size, max);
  PutSized(tail, size, step);
  return QuestionOp(EFI_IFR_ONE_OF_OP, q, tail, true);
}

// The value's type and bytes should fit the enclosing question; OfSize with the question's flags
// gives that. Six bytes precede the value, so it can hold at most 121.
IfrBuilder &IfrBuilder::OneOfOption(EFI_STRING_ID option, uint8_t flags, const IfrValue &value) {
  Bytes payload;
  PutLe(payload, option);
  payload.push_back(flags);
  payload.push_back(value.type);
  payload.insert(payload.end(), value.bytes.begin(), value.bytes.end());
  return Emit(EFI_IFR_ONE_OF_OPTION_OP, payload, false);
}

IfrBuilder &IfrBuilder::Checkbox(const Question &q, uint8_t flags) { return QuestionOp(EFI_IFR_CHECKBOX_OP, q, {flags}); }

// Has the layout of OneOf but opens no scope. To nest defaults or conditions, call Open, Guard or
// With directly after it, while it is still the newest opcode.
IfrBuilder &IfrBuilder::Numeric(const Question &q, uint8_t flags, uint64_t min, uint64_t max, uint64_t step) {
  Bytes tail{flags};
  size_t size = NumericSizeBytes(flags);
  PutSized(tail, size, min);
  PutSized(tail, size, max);
  PutSized(tail, size, step);
  return QuestionOp(EFI_IFR_NUMERIC_OP, q, tail);
}

IfrBuilder &IfrBuilder::NumericU8(const Question &q, uint8_t min, uint8_t max, uint8_t step, uint8_t display) {
  // The size bits come from the method, so `display` must leave the low two bits clear; otherwise
  // the OR would select another width for the limits.
  return Numeric(q, EFI_IFR_NUMERIC_SIZE_1 | display, min, max, step);
}
IfrBuilder &IfrBuilder::NumericU16(const Question &q, uint16_t min, uint16_t max, uint16_t step, uint8_t display) {
  return Numeric(q, EFI_IFR_NUMERIC_SIZE_2 | display, min, max, step);
}
IfrBuilder &IfrBuilder::NumericU32(const Question &q, uint32_t min, uint32_t max, uint32_t step, uint8_t display) {
  return Numeric(q, EFI_IFR_NUMERIC_SIZE_4 | display, min, max, step);
}
IfrBuilder &IfrBuilder::NumericU64(const Question &q, uint64_t min, uint64_t max, uint64_t step, uint8_t display) {
  return Numeric(q, EFI_IFR_NUMERIC_SIZE_8 | display, min, max, step);
}

// Both lengths are 16-bit here, while String stores its lengths in single bytes.
IfrBuilder &IfrBuilder::Password(const Question &q, uint16_t minSize, uint16_t maxSize) {
  Bytes tail;
  PutLe(tail, minSize);
  PutLe(tail, maxSize);
  return QuestionOp(EFI_IFR_PASSWORD_OP, q, tail);
}

IfrBuilder &IfrBuilder::String(const Question &q, uint8_t minSize, uint8_t maxSize, uint8_t flags) {
  return QuestionOp(EFI_IFR_STRING_OP, q, {minSize, maxSize, flags});
}

IfrBuilder &IfrBuilder::OrderedList(const Question &q, uint8_t maxContainers, uint8_t flags) {
  // Opens a scope, as OneOf does, for the option opcodes that list the entries.
  return QuestionOp(EFI_IFR_ORDERED_LIST_OP, q, {maxContainers, flags}, true);
}

IfrBuilder &IfrBuilder::Date(const Question &q, uint8_t flags) { return QuestionOp(EFI_IFR_DATE_OP, q, {flags}); }
IfrBuilder &IfrBuilder::Time(const Question &q, uint8_t flags) { return QuestionOp(EFI_IFR_TIME_OP, q, {flags}); }

// ---------------------------------------------------------------------------------------------
// Defaults and variable stores

IfrBuilder &IfrBuilder::DefaultStore(EFI_STRING_ID name, EFI_DEFAULT_ID id) {
  EFI_IFR_DEFAULTSTORE r{};
  r.DefaultName = name;
  r.DefaultId = id;
  return Emit(EFI_IFR_DEFAULTSTORE_OP, Tail(r), false);
}

// The constant form: the value sits inside the opcode and no scope is needed. DefaultExpr uses the
// same opcode for a computed default.
IfrBuilder &IfrBuilder::Default(EFI_DEFAULT_ID id, const IfrValue &value) {
  Bytes payload;
  PutLe(payload, id);
  payload.push_back(value.type);
  payload.insert(payload.end(), value.bytes.begin(), value.bytes.end());
  return Emit(EFI_IFR_DEFAULT_OP, payload, false);
}

// Produces a DEFAULT opcode without an inline value, whose scope holds a VALUE opcode and, inside
// that, the expression. Without `expr` no VALUE is written and the scope is left open for the
// caller.
IfrBuilder &IfrBuilder::DefaultExpr(EFI_DEFAULT_ID id, uint8_t type, const Body &expr) {
  EFI_IFR_DEFAULT_2 r{};
  r.DefaultId = id;
  r.Type = type;
  Emit(EFI_IFR_DEFAULT_OP, Tail(r), true);
  if (expr) {
    // Taken while DEFAULT is the innermost scope. Value closes its own scope after the expression,
    // and the loop then closes DEFAULT, so two ENDs follow the expression.
    size_t depth = scopes_.size() - 1;
    Value(expr);
    while (scopes_.size() > depth) EndScope();
  }
  return *this;
}

// Also usable alone under a question. With an expression the scope is closed on return; without
// one it stays open.
IfrBuilder &IfrBuilder::Value(const Body &expr) {
  Emit(EFI_IFR_VALUE_OP, {}, true);
  return RunBody(expr);
}

IfrBuilder &IfrBuilder::Varstore(const EFI_GUID &guid, EFI_VARSTORE_ID id, uint16_t size, const std::string &name) {
  EFI_IFR_VARSTORE r{};
  r.Guid = guid;
  r.VarStoreId = id;
  r.Size = size;
  Bytes payload = Tail(r);
  // The name is stored as single bytes with a NUL, not as a string token. It counts towards the
  // opcode's 127 bytes, so an overlong name makes Emit throw.
  payload.insert(payload.end(), name.begin(), name.end());
  payload.push_back(0);
  return Emit(EFI_IFR_VARSTORE_OP, payload, false);
}

IfrBuilder &IfrBuilder::VarstoreEfi(EFI_VARSTORE_ID id, const EFI_GUID &guid, uint32_t attributes, uint16_t size,
                                    const std::string &name) {
  EFI_IFR_VARSTORE_EFI r{};
  r.VarStoreId = id;
  r.Guid = guid;
  r.Attributes = attributes;
  r.Size = size;
  // The fixed fields come first and the byte name with its NUL last, since only the name varies in
  // length.
  Bytes payload = Tail(r);
  payload.insert(payload.end(), name.begin(), name.end());
  payload.push_back(0);
  return Emit(EFI_IFR_VARSTORE_EFI_OP, payload, false);
}

IfrBuilder &IfrBuilder::VarstoreNameValue(EFI_VARSTORE_ID id, const EFI_GUID &guid) {
  EFI_IFR_VARSTORE_NAME_VALUE r{};
  r.VarStoreId = id;
  r.Guid = guid;
  return Emit(EFI_IFR_VARSTORE_NAME_VALUE_OP, Tail(r), false);
}

IfrBuilder &IfrBuilder::VarstoreDevice(EFI_STRING_ID devicePath) {
  EFI_IFR_VARSTORE_DEVICE r{};
  r.DevicePath = devicePath;
  return Emit(EFI_IFR_VARSTORE_DEVICE_OP, Tail(r), false);
}

// ---------------------------------------------------------------------------------------------
// Conditions and tags

IfrBuilder &IfrBuilder::SuppressIf() { return Emit(EFI_IFR_SUPPRESS_IF_OP, {}, true); }
IfrBuilder &IfrBuilder::GrayOutIf() { return Emit(EFI_IFR_GRAY_OUT_IF_OP, {}, true); }
IfrBuilder &IfrBuilder::DisableIf() { return Emit(EFI_IFR_DISABLE_IF_OP, {}, true); }

IfrBuilder &IfrBuilder::InconsistentIf(EFI_STRING_ID error) {
  Bytes payload;
  PutLe(payload, error);
  return Emit(EFI_IFR_INCONSISTENT_IF_OP, payload, true);
}

IfrBuilder &IfrBuilder::NoSubmitIf(EFI_STRING_ID error) {
  Bytes payload;
  PutLe(payload, error);
  return Emit(EFI_IFR_NO_SUBMIT_IF_OP, payload, true);
}

IfrBuilder &IfrBuilder::WarningIf(EFI_STRING_ID warning, uint8_t timeOut) {
  Bytes payload;
  PutLe(payload, warning);
  payload.push_back(timeOut);
  return Emit(EFI_IFR_WARNING_IF_OP, payload, true);
}

IfrBuilder &IfrBuilder::Refresh(uint8_t interval) { return Emit(EFI_IFR_REFRESH_OP, {interval}, false); }

IfrBuilder &IfrBuilder::RefreshId(const EFI_GUID &eventGroup) {
  Bytes payload;
  PutGuid(payload, eventGroup);
  return Emit(EFI_IFR_REFRESH_ID_OP, payload, false);
}

IfrBuilder &IfrBuilder::Locked() { return Emit(EFI_IFR_LOCKED_OP, {}, false); }
IfrBuilder &IfrBuilder::ModalTag() { return Emit(EFI_IFR_MODAL_TAG_OP, {}, false); }

// As with Read, Write and Map, a body is run and closed at once, while an empty one leaves the
// scope open for chained calls.
IfrBuilder &IfrBuilder::Rule(uint8_t ruleId, const Body &expr) {
  Emit(EFI_IFR_RULE_OP, {ruleId}, true);
  return RunBody(expr);
}

IfrBuilder &IfrBuilder::Read(const Body &expr) {
  Emit(EFI_IFR_READ_OP, {}, true);
  return RunBody(expr);
}

IfrBuilder &IfrBuilder::Write(const Body &expr) {
  Emit(EFI_IFR_WRITE_OP, {}, true);
  return RunBody(expr);
}

// ---------------------------------------------------------------------------------------------
// GUID opcodes

IfrBuilder &IfrBuilder::Guid(const EFI_GUID &guid, const Bytes &data) {
  Bytes payload;
  PutGuid(payload, guid);
  payload.insert(payload.end(), data.begin(), data.end());
  return Emit(EFI_IFR_GUID_OP, payload, false);
}

// The first data byte is the extended opcode, which tells labels, classes and subclasses apart
// under one GUID. The whole opcode takes 2 + 16 + 1 + 2 = 21 bytes.
IfrBuilder &IfrBuilder::GuidLabel(uint16_t number, const EFI_GUID &guid) {
  Bytes data{kExtOpLabel};
  PutLe(data, number);
  return Guid(guid, data);
}

IfrBuilder &IfrBuilder::GuidClass(uint16_t formSetClass, const EFI_GUID &guid) {
  Bytes data{kExtOpClass};
  PutLe(data, formSetClass);
  return Guid(guid, data);
}

IfrBuilder &IfrBuilder::GuidSubclass(uint16_t subclass, const EFI_GUID &guid) {
  Bytes data{kExtOpSubclass};
  PutLe(data, subclass);
  return Guid(guid, data);
}

// ---------------------------------------------------------------------------------------------
// Expressions

IfrBuilder &IfrBuilder::EqIdVal(EFI_QUESTION_ID q, uint16_t value) {
  Bytes payload;
  PutLe(payload, q);
  PutLe(payload, value);
  return Emit(EFI_IFR_EQ_ID_VAL_OP, payload, false);
}

IfrBuilder &IfrBuilder::EqIdId(EFI_QUESTION_ID q1, EFI_QUESTION_ID q2) {
  Bytes payload;
  PutLe(payload, q1);
  PutLe(payload, q2);
  return Emit(EFI_IFR_EQ_ID_ID_OP, payload, false);
}

// The count precedes the values. Sixty values make 6 + 60 * 2 = 126 bytes; with 61 Emit throws,
// which also stops a list too long for the 16-bit count.
IfrBuilder &IfrBuilder::EqIdValList(EFI_QUESTION_ID q, const std::vector<uint16_t> &values) {
  Bytes payload;
  PutLe(payload, q);
  PutLe(payload, static_cast<uint16_t>(values.size()));
  for (uint16_t v : values) PutLe(payload, v);
  return Emit(EFI_IFR_EQ_ID_VAL_LIST_OP, payload, false);
}

IfrBuilder &IfrBuilder::QuestionRef1(EFI_QUESTION_ID q) {
  Bytes payload;
  PutLe(payload, q);
  return Emit(EFI_IFR_QUESTION_REF1_OP, payload, false);
}

IfrBuilder &IfrBuilder::QuestionRef2() { return Simple(EFI_IFR_QUESTION_REF2_OP); }
// The three QuestionRef3 forms share an opcode and differ in length: no operand, a device path
// token, or the token and a form set GUID.
IfrBuilder &IfrBuilder::QuestionRef3() { return Simple(EFI_IFR_QUESTION_REF3_OP); }

IfrBuilder &IfrBuilder::QuestionRef3(EFI_STRING_ID devicePath) {
  Bytes payload;
  PutLe(payload, devicePath);
  return Emit(EFI_IFR_QUESTION_REF3_OP, payload, false);
}

IfrBuilder &IfrBuilder::QuestionRef3(EFI_STRING_ID devicePath, const EFI_GUID &formSet) {
  Bytes payload;
  PutLe(payload, devicePath);
  PutGuid(payload, formSet);
  return Emit(EFI_IFR_QUESTION_REF3_OP, payload, false);
}

IfrBuilder &IfrBuilder::RuleRef(uint8_t ruleId) { return Emit(EFI_IFR_RULE_REF_OP, {ruleId}, false); }

IfrBuilder &IfrBuilder::StringRef1(EFI_STRING_ID token) {
  Bytes payload;
  PutLe(payload, token);
  return Emit(EFI_IFR_STRING_REF1_OP, payload, false);
}

IfrBuilder &IfrBuilder::StringRef2() { return Simple(EFI_IFR_STRING_REF2_OP); }
IfrBuilder &IfrBuilder::This() { return Simple(EFI_IFR_THIS_OP); }

IfrBuilder &IfrBuilder::Security(const EFI_GUID &permissions) {
  Bytes payload;
  PutGuid(payload, permissions);
  return Emit(EFI_IFR_SECURITY_OP, payload, false);
}

// `offsetOrName` fills one 16-bit field that is an offset in a buffer store and a name token in a
// name/value store. Set has the same layout.
IfrBuilder &IfrBuilder::Get(EFI_VARSTORE_ID store, uint16_t offsetOrName, uint8_t varStoreType) {
  Bytes payload;
  PutLe(payload, store);
  PutLe(payload, offsetOrName);
  payload.push_back(varStoreType);
  return Emit(EFI_IFR_GET_OP, payload, false);
}

IfrBuilder &IfrBuilder::Set(EFI_VARSTORE_ID store, uint16_t offsetOrName, uint8_t varStoreType) {
  Bytes payload;
  PutLe(payload, store);
  PutLe(payload, offsetOrName);
  payload.push_back(varStoreType);
  return Emit(EFI_IFR_SET_OP, payload, false);
}

IfrBuilder &IfrBuilder::Uint8(uint8_t v) { return Emit(EFI_IFR_UINT8_OP, {v}, false); }
IfrBuilder &IfrBuilder::Uint16(uint16_t v) {
  Bytes payload;
  PutLe(payload, v);
  return Emit(EFI_IFR_UINT16_OP, payload, false);
}
IfrBuilder &IfrBuilder::Uint32(uint32_t v) {
  Bytes payload;
  PutLe(payload, v);
  return Emit(EFI_IFR_UINT32_OP, payload, false);
}
IfrBuilder &IfrBuilder::Uint64(uint64_t v) {
  Bytes payload;
  PutLe(payload, v);
  return Emit(EFI_IFR_UINT64_OP, payload, false);
}

IfrBuilder &IfrBuilder::ToString(uint8_t format) { return Emit(EFI_IFR_TO_STRING_OP, {format}, false); }
IfrBuilder &IfrBuilder::Find(uint8_t format) { return Emit(EFI_IFR_FIND_OP, {format}, false); }
IfrBuilder &IfrBuilder::Span(uint8_t flags) { return Emit(EFI_IFR_SPAN_OP, {flags}, false); }

IfrBuilder &IfrBuilder::Match2(const EFI_GUID &syntax) {
  Bytes payload;
  PutGuid(payload, syntax);
  return Emit(EFI_IFR_MATCH2_OP, payload, false);
}

// The body emits pairs of expressions, a match and then its result; their order in the stream is
// all that pairs them.
IfrBuilder &IfrBuilder::Map(const Body &pairs) {
  Emit(EFI_IFR_MAP_OP, {}, true);
  return RunBody(pairs);
}

// ---------------------------------------------------------------------------------------------
// Escape hatches

IfrBuilder &IfrBuilder::Raw(const Bytes &bytes) {
  ops_.insert(ops_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Writes whatever it is told, for malformed streams: neither the opcode nor the length is checked,
// and a given `length` may disagree with the payload.
IfrBuilder &IfrBuilder::RawOp(uint8_t opcode, const Bytes &payload, bool scope, std::optional<uint8_t> length) {
  last_ = ops_.size();
  ops_.push_back(opcode);
  uint8_t len = length ? *length : static_cast<uint8_t>(2 + payload.size());
  // Only seven bits survive. A 130-byte payload without an explicit length gives 132 & 0x7f = 4,
  // while all 130 bytes are still appended.
  ops_.push_back(static_cast<uint8_t>((len & 0x7f) | (scope ? 0x80 : 0)));
  ops_.insert(ops_.end(), payload.begin(), payload.end());
  if (scope) scopes_.push_back(last_);
  return *this;
}

// Changes only the stated length and keeps the scope bit; no bytes are added or removed, so a
// reader steps to a different place.
IfrBuilder &IfrBuilder::WithLength(uint8_t length) {
  if (last_ == SIZE_MAX) throw std::logic_error("IfrBuilder::WithLength: no opcode yet");
  ops_[last_ + 1] = static_cast<uint8_t>((ops_[last_ + 1] & 0x80) | (length & 0x7f));
  return *this;
}

// Bypasses EndScope and its check for an open scope.
IfrBuilder &IfrBuilder::StrayEnd() { return Simple(EFI_IFR_END_OP); }

// ---------------------------------------------------------------------------------------------
// Output

Bytes IfrBuilder::Finish() { return Finish(FinishOptions{}); }

// Closing scopes changes the builder, but ops_ is kept, so the same stream can be finished again
// with other options.
Bytes IfrBuilder::Finish(const FinishOptions &options) {
  if (options.closeOpenScopes)
    while (!scopes_.empty()) EndScope();
  // Dropping as much as there is, or more, leaves only the package header instead of letting the
  // subtraction wrap around.
  size_t keep = options.dropTailBytes >= ops_.size() ? 0 : ops_.size() - options.dropTailBytes;
  // An explicit length wins over the computed one. With 100 opcode bytes and 10 dropped, the
  // header says 4 + 90 = 94, or 104 when the dropped bytes are counted.
  uint64_t length = options.headerLength ? *options.headerLength
                                         : sizeof(EFI_HII_FORM_PACKAGE_HDR) + (options.lengthCountsDropped ? ops_.size() : keep);
  // The length field has 24 bits; a forced headerLength is held to the same limit.
  if (length > 0xFFFFFF) throw std::length_error("IfrBuilder::Finish: form package over 16 MiB");
  Bytes out;
  out.reserve(sizeof(EFI_HII_FORM_PACKAGE_HDR) + keep);
  out.push_back(static_cast<uint8_t>(length));
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length >> 16));
  // The package type occupies the top byte of the 32-bit header word, above the 24-bit length.
  out.push_back(EFI_HII_PACKAGE_FORMS);
  out.insert(out.end(), ops_.begin(), ops_.begin() + static_cast<ptrdiff_t>(keep));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Strings and package lists

std::u16string Utf8ToUcs2(const std::string &utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<uint8_t>(utf8[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else {
      throw std::invalid_argument("Utf8ToUcs2: bad lead byte");
    }
    // Checked before the continuation bytes are read, so the inner loop stays inside the string.
    if (i + n > utf8.size()) throw std::invalid_argument("Utf8ToUcs2: truncated sequence");
    for (size_t k = 1; k < n; ++k) {
      auto cc = static_cast<uint8_t>(utf8[i + k]);
      if ((cc & 0xC0) != 0x80) throw std::invalid_argument("Utf8ToUcs2: bad continuation byte");
      cp = (cp << 6) | (cc & 0x3F);
    }
    // UCS-2 has no room above the Basic Multilingual Plane.
    out.push_back(cp > 0xFFFF ? u'\xFFFD' : static_cast<char16_t>(cp));
    i += n;
  }
  return out;
}

// The order of the languages is the column order of each row and the order in which Add takes its
// texts.
StringTable::StringTable(std::vector<std::string> languages) : languages_(std::move(languages)) {
  if (languages_.empty()) throw std::invalid_argument("StringTable: no language");
}

size_t StringTable::LanguageIndex(const std::string &language) const {
  for (size_t i = 0; i < languages_.size(); ++i)
    if (languages_[i] == language) return i;
  // SIZE_MAX stands for an unknown language; the match is exact, including case.
  return SIZE_MAX;
}

EFI_STRING_ID StringTable::Add(const std::string &utf8) { return Add(std::vector<std::string>{utf8}); }

// Appends one row and returns its token. Tokens start at 1 because 0 is no valid string id, so
// token n lives in texts_[n - 1].
EFI_STRING_ID StringTable::Add(const std::vector<std::string> &utf8PerLanguage) {
  if (utf8PerLanguage.empty() || utf8PerLanguage.size() > languages_.size())
    throw std::invalid_argument("StringTable::Add: one text per language expected");
  // With 65535 rows the highest 16-bit token is in use, and another would wrap to 0.
  if (texts_.size() >= 0xFFFF) throw std::length_error("StringTable: out of string ids");
  std::vector<std::u16string> row;
  std::u16string first = Utf8ToUcs2(utf8PerLanguage[0]);
  // Languages without a text get the first one, so each token exists in every language. For three
  // languages and two texts, the third column repeats the first.
  for (size_t i = 0; i < languages_.size(); ++i)
    row.push_back(i < utf8PerLanguage.size() ? Utf8ToUcs2(utf8PerLanguage[i]) : first);
  texts_.push_back(std::move(row));
  return static_cast<EFI_STRING_ID>(texts_.size());
}

void StringTable::Set(EFI_STRING_ID id, const std::string &language, const std::string &utf8) {
  size_t lang = LanguageIndex(language);
  if (id == 0 || id > texts_.size() || lang == SIZE_MAX) throw std::out_of_range("StringTable::Set: unknown token or language");
  texts_[id - 1][lang] = Utf8ToUcs2(utf8);
}

// Returns null for an unknown token or language, where Set throws. The pointer refers to the
// table's own string, so it must not outlive the table and it shows later Set calls.
const std::u16string *StringTable::Text(EFI_STRING_ID id, const std::string &language) const {
  size_t lang = LanguageIndex(language);
  if (id == 0 || id > texts_.size() || lang == SIZE_MAX) return nullptr;
  return &texts_[id - 1][lang];
}

std::vector<Bytes> StringTable::Packages() const {
  std::vector<Bytes> out;
  for (size_t lang = 0; lang < languages_.size(); ++lang) {
    std::map<uint16_t, std::u16string> strings;
    // Shifts the row index to the token Add returned, and does so alike for each language, so one
    // token names the same text in every package.
    for (size_t i = 0; i < texts_.size(); ++i) strings[static_cast<uint16_t>(i + 1)] = texts_[i][lang];
    out.push_back(hiibuild::MakeSimpleStringPackage(languages_[lang], strings));
  }
  return out;
}

// Takes a snapshot: strings added or changed in the table afterwards do not reach this list.
PackageListBuilder &PackageListBuilder::AddStrings(const StringTable &strings) {
  for (auto &p : strings.Packages()) packages_.push_back(std::move(p));
  return *this;
}

PackageListBuilder &PackageListBuilder::AddPackage(const Bytes &package) {
  packages_.push_back(package);
  return *this;
}

// Packages go in the order they were added. Nothing is consumed, so more can be added and the list
// built again.
Bytes PackageListBuilder::Build(bool addEnd) const { return hiibuild::MakePackageList(guid_, packages_, addEnd); }

}  // namespace tools
