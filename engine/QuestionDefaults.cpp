#include "engine/QuestionDefaults.h"

#include <stddef.h>
#include <string.h>

#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/VariableStores.h"

BOOLEAN ReadIfrValue(UINT8 Type, const UINT8 *Value, UINTN Available, UINT16 *Size, UINT8 *Destination,
                     const UINT8 *Opcode, const UINT8 *End) {
  UINTN size = 0;
  *Size = 0;
  // Callers read Size bytes; a value of no size still reads as a 0 byte.
  Destination[0] = 0;
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8: case EFI_IFR_TYPE_BOOLEAN: size = 1; break;
    case EFI_IFR_TYPE_NUM_SIZE_16: case EFI_IFR_TYPE_STRING: size = 2; break;
    case EFI_IFR_TYPE_NUM_SIZE_32: size = 4; break;
    case EFI_IFR_TYPE_NUM_SIZE_64: size = 8; break;
    case EFI_IFR_TYPE_TIME: size = 3; break;
    case EFI_IFR_TYPE_DATE: size = 4; break;
    case EFI_IFR_TYPE_REF: size = 22; break;
    case EFI_IFR_TYPE_BUFFER: size = Opcode != nullptr && IfrOpLength(Opcode) > 5 ? IfrOpLength(Opcode) - 5 : 0; break;
    case EFI_IFR_TYPE_OTHER: {
      // A constant in a VALUE: VALUE{ UINTn c } and nothing more; anything longer is an
      // expression.
      if (Opcode == nullptr) return TRUE;
      const UINT8 *value = Opcode + IfrOpLength(Opcode);
      UINTN length = IfrCheckedLength(value, End);
      if (length == 0 || value[0] != EFI_IFR_VALUE_OP || !IfrHasScope(value)) return TRUE;
      const UINT8 *constant = value + length;
      length = IfrCheckedLength(constant, End);
      UINTN width = 0;
      if (length != 0) {
        switch (constant[0]) {
          case EFI_IFR_UINT8_OP: width = 1; break;
          case EFI_IFR_UINT16_OP: width = 2; break;
          case EFI_IFR_UINT32_OP: width = 4; break;
          case EFI_IFR_UINT64_OP: width = 8; break;
          default: break;
        }
      }
      if (width == 0 || length < 2 + width) return FALSE;
      const UINT8 *after = constant + length;
      if (IfrCheckedLength(after, End) == 0 || after[0] != EFI_IFR_END_OP) return FALSE;
      memcpy(Destination, constant + 2, width);
      *Size = (UINT16)width;
      return TRUE;
    }
    default:
      return TRUE;
  }
  if (size > Available) size = Available;   // a short opcode gives only what it holds
  if (size > QUESTION_DEFAULT_MAX_WIDTH) size = QUESTION_DEFAULT_MAX_WIDTH;
  memcpy(Destination, Value, size);
  *Size = (UINT16)size;
  return TRUE;
}

static UINT32 QuestionFlagsToControl(UINT8 Flags) {
  UINT32 flags = 0;
  if (Flags & EFI_IFR_FLAG_READ_ONLY) flags |= CONTROL_FLAG_LOCKED;
  if (Flags & EFI_IFR_FLAG_CALLBACK) flags |= CONTROL_FLAG_INTERACTIVE;
  if (Flags & EFI_IFR_FLAG_RESET_REQUIRED) flags |= CONTROL_FLAG_RESET_REQUIRED;
  return flags;
}

static VOID SetRefresh(QUESTION_DEFAULTS *Out, UINT32 Period) {
  Out->Flags = (Out->Flags & ~CONTROL_FLAG_REFRESH_MASK) | ((Period & 0xFF) << CONTROL_FLAG_REFRESH_SHIFT);
}

// The integer and boolean values that options and defaults mostly hold (0 for other types),
// read by ReadScopeValue without ReadIfrValue's dispatch.
static constexpr UINT8 kSmallValueSizes[16] = {1, 2, 4, 8, 1};

// ReadIfrValue for an opcode of a question's scope. A value of 1 to 8 bytes is read in one load
// of the 8 bytes that end with it: they lie in the package, whose question opcode comes before
// any opcode of its scope.
static inline BOOLEAN ReadScopeValue(UINT8 Type, const UINT8 *Value, UINTN Available, UINT16 *Size, UINT8 *Destination,
                                     const UINT8 *Opcode, const UINT8 *End) {
  UINTN size = Type < 16 ? kSmallValueSizes[Type] : 0;
  if (size == 0 || Available == 0) return ReadIfrValue(Type, Value, Available, Size, Destination, Opcode, End);
  if (size > Available) size = Available;   // a short opcode gives only what it holds
  UINT64 word;
  memcpy(&word, Value + size - 8, 8);
  word >>= 8 * (8 - size);
  memcpy(Destination, &word, 8);
  *Size = (UINT16)size;
  return TRUE;
}

// Count bytes of Source over the first bytes of Destination (both at least 8 bytes long): the
// usual widths of 1 to 8 bytes in one merged word, without a copy of variable length.
static inline VOID MergeValueBytes(UINT8 *Destination, const UINT8 *Source, UINTN Count) {
  if (Count > 8) {
    memcpy(Destination, Source, Count);
    return;
  }
  const UINT64 mask = Count == 8 ? ~0ull : ((1ull << (8 * Count)) - 1);
  UINT64 to, from;
  memcpy(&to, Destination, 8);
  memcpy(&from, Source, 8);
  to = (to & ~mask) | (from & mask);
  memcpy(Destination, &to, 8);
}

// Clears the value bytes from the last cleared width up to Width, before they are set or exposed.
static VOID ZeroValuesTo(QUESTION_DEFAULTS *Out, UINT16 Width) {
  if (Width <= Out->ValuesZeroed) return;
  memset(Out->FailSafe + Out->ValuesZeroed, 0, Width - Out->ValuesZeroed);
  memset(Out->Optimized + Out->ValuesZeroed, 0, Width - Out->ValuesZeroed);
  Out->ValuesZeroed = Width;
}

// What a question's own opcode gives.
#define QUESTION_RESOLVES 0x01u        // a variable, from its header
#define QUESTION_NO_VARIABLE 0x02u     // none (a REF)
#define QUESTION_FLAGS 0x04u           // control flags, from its question flags
#define QUESTION_NATURAL_SIZE 0x08u    // its width, from its size flags
#define QUESTION_NATURAL_COUNT 0x10u   // its width, from its container count
#define QUESTION_CHECKBOX 0x20u        // width 1 and defaults in its flags

typedef struct {
  UINT8 Kind[256];
} QUESTION_KIND_TABLE;

static constexpr QUESTION_KIND_TABLE MakeQuestionKindTable() {
  QUESTION_KIND_TABLE table = {};
  const UINT8 stored[] = {EFI_IFR_ONE_OF_OP,   EFI_IFR_NUMERIC_OP, EFI_IFR_CHECKBOX_OP, EFI_IFR_PASSWORD_OP,
                          EFI_IFR_STRING_OP,   EFI_IFR_ACTION_OP,  EFI_IFR_DATE_OP,     EFI_IFR_TIME_OP,
                          EFI_IFR_ORDERED_LIST_OP};
  for (UINT8 op : stored) table.Kind[op] = QUESTION_RESOLVES | QUESTION_FLAGS;
  table.Kind[EFI_IFR_REF_OP] = QUESTION_NO_VARIABLE | QUESTION_FLAGS;
  table.Kind[EFI_IFR_ONE_OF_OP] |= QUESTION_NATURAL_SIZE;
  table.Kind[EFI_IFR_NUMERIC_OP] |= QUESTION_NATURAL_SIZE;
  table.Kind[EFI_IFR_ORDERED_LIST_OP] |= QUESTION_NATURAL_COUNT;
  table.Kind[EFI_IFR_CHECKBOX_OP] |= QUESTION_CHECKBOX;
  return table;
}

static constexpr QUESTION_KIND_TABLE kQuestionKinds = MakeQuestionKindTable();

// What the walk of a question's scope does with each opcode byte.
#define SCOPE_UNKNOWN 0x01u   // not an opcode of the IFR reference (counted)
#define SCOPE_ACT 0x02u       // gathered into the defaults, flags or runs
#define SCOPE_END 0x08u

typedef struct {
  UINT8 Class[256];
  UINT8 OptionMask[256];   // the default flags of an option, 0 for other opcodes
} SCOPE_CLASS_TABLE;

static constexpr SCOPE_CLASS_TABLE MakeScopeClassTable() {
  SCOPE_CLASS_TABLE table = {};
  for (UINTN i = 0; i < 256; ++i)
    if (!IsKnownIfrOpcode((UINT8)i)) table.Class[i] |= SCOPE_UNKNOWN;
  const UINT8 acted[] = {EFI_IFR_VARSTORE_DEVICE_OP, EFI_IFR_MAP_OP,        EFI_IFR_READ_OP,
                         EFI_IFR_WRITE_OP,           EFI_IFR_DEFAULT_OP,    EFI_IFR_LOCKED_OP,
                         EFI_IFR_REFRESH_OP,         EFI_IFR_REFRESH_ID_OP, EFI_IFR_INCONSISTENT_IF_OP,
                         EFI_IFR_NO_SUBMIT_IF_OP,    EFI_IFR_FORM_OP,       EFI_IFR_FORM_MAP_OP,
                         EFI_IFR_REF_OP};
  for (UINT8 op : acted) table.Class[op] |= SCOPE_ACT;
  table.OptionMask[EFI_IFR_ONE_OF_OPTION_OP] = EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG;
  table.Class[EFI_IFR_END_OP] |= SCOPE_END;
  return table;
}

static constexpr SCOPE_CLASS_TABLE kScopeClasses = MakeScopeClassTable();

UINTN CollectQuestionDefaults(UINT64 HiiHandle, const UINT8 *Question, const UINT8 *End, QUESTION_DEFAULTS *Out,
                              const UINT8 *ConditionStart, BOOLEAN NoteFormIds) {
  // Runs once per statement: the wide value buffers are cleared only as far as a width needs.
  memset(Out, 0, offsetof(QUESTION_DEFAULTS, FailSafe));
  const UINT64 zero = 0;
  memcpy(Out->FailSafe, &zero, 8);
  memcpy(Out->Optimized, &zero, 8);
  Out->ValuesZeroed = 8;
  UINTN length = IfrCheckedLength(Question, End);
  if (length == 0) return 0;
  Out->ScopeEnd = Question + length;
  UINT8 op = Question[0];
  UINT16 natural = 0;
  UINT8 flags13 = 0;
  IfrReadU8(Question, 13, &flags13);
  UINT8 questionFlags = 0;
  IfrReadU8(Question, 12, &questionFlags);
  // The question kinds come in no order: a table, not a dispatch per question.
  const UINT8 kind = kQuestionKinds.Kind[op];
  BOOLEAN nameValue = FALSE;
  if (kind & QUESTION_RESOLVES) Out->VariableIndex = ResolveQuestionVariable(IfrU16(Question, 8), HiiHandle, Question, &nameValue);
  if (kind & QUESTION_NO_VARIABLE) Out->VariableIndex = VARIABLE_INDEX_NONE;
  if (kind & QUESTION_FLAGS) Out->Flags |= QuestionFlagsToControl(questionFlags);
  if (kind & QUESTION_NATURAL_SIZE) natural = (UINT16)(1u << (flags13 & EFI_IFR_NUMERIC_SIZE));
  if (kind & QUESTION_NATURAL_COUNT) natural = flags13;   // the maximum container count
  if (kind & QUESTION_CHECKBOX) {
    natural = 1;
    if (flags13 & EFI_IFR_CHECKBOX_DEFAULT) Out->Optimized[0] = 1;
    if (flags13 & EFI_IFR_CHECKBOX_DEFAULT_MFG) Out->FailSafe[0] = 1;
    if (flags13 & (EFI_IFR_CHECKBOX_DEFAULT | EFI_IFR_CHECKBOX_DEFAULT_MFG)) Out->Width = 1;
  }
  if ((op == EFI_IFR_DATE_OP || op == EFI_IFR_TIME_OP) && (flags13 & EFI_QF_DATE_STORAGE) == QF_DATE_STORAGE_TIME)
    SetRefresh(Out, 5);
  if (op == EFI_IFR_ACTION_OP && ConditionStart != nullptr && GetSuppressIfValue(ConditionStart, Question) == 11)
    SetRefresh(Out, 1);

  if (IfrHasScope(Question)) {
    const UINT8 *at = Question + length;
    UINTN depth = 1;
    UINT8 value[QUESTION_DEFAULT_MAX_WIDTH];
    memset(value, 0, 8);   // its first word is read whole by the merges below
    // Counted apart and stored once: a store to Out at each opcode would be redone before every
    // read of the opcode bytes, which the compiler cannot tell apart from Out.
    UINT32 scopeOpcodes = 0, scopeUnknown = 0;
    Out->ScopeEnd = nullptr;
    while (depth != 0) {
      UINTN l = IfrWalkLength(at, End);   // Question and End were checked above
      if (l == 0) break;
      const UINT8 inner = at[0];
      const UINT8 header = at[1];
      const UINT8 scopeClass = kScopeClasses.Class[inner];
      ++scopeOpcodes;
      scopeUnknown += scopeClass & SCOPE_UNKNOWN;
      // Most opcodes of a scope (expressions, options without a default, ENDs) need nothing
      // but their count and depth: one well-predicted test keeps them off the dispatch.
      // An option needs it only when it carries a default flag: its byte 4, read only when the
      // option is that long (byte 1 stands in otherwise: a length under 6 has none of those bits).
      const UINTN flagsAt = l >= 6 ? 4 : 1;
      if ((scopeClass & SCOPE_ACT) | (at[flagsAt] & kScopeClasses.OptionMask[inner])) {
        UINT16 size = 0;
        // Options and defaults are most of what is gathered, and alternate in no order: tested
        // one after the other rather than through a jump table.
        if (inner == EFI_IFR_ONE_OF_OPTION_OP) {
          if (l >= 6 && (at[4] & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG))) {
            UINT8 optionFlags = at[4];
            ReadScopeValue(at[5], at + 6, l - 6, &size, value, at, End);
            UINT16 width = natural != 0 ? natural : size;
            if (width > QUESTION_DEFAULT_MAX_WIDTH) width = QUESTION_DEFAULT_MAX_WIDTH;
            UINT16 copy = size < width ? size : width;
            ZeroValuesTo(Out, width);
            if (optionFlags & EFI_IFR_OPTION_DEFAULT) MergeValueBytes(Out->Optimized, value, copy);
            if (optionFlags & EFI_IFR_OPTION_DEFAULT_MFG) MergeValueBytes(Out->FailSafe, value, copy);
            if (width > Out->Width) Out->Width = width;
          }
        } else if (inner == EFI_IFR_DEFAULT_OP) {
          if (l >= 5) {
            UINT16 id = IfrU16(at, 2);
            UINT8 type = at[4];
            BOOLEAN constant = ReadScopeValue(type, at + 5, l - 5, &size, value, at, End);
            if ((IfrHasScope(at) && type > EFI_IFR_TYPE_BUFFER) || !constant || (type == EFI_IFR_TYPE_OTHER && size == 0))
              Out->Flags |= CONTROL_FLAG_DEFAULT_EXPRESSION;
            UINT16 width = natural != 0 ? natural : (size > Out->Width ? size : Out->Width);
            if (width > QUESTION_DEFAULT_MAX_WIDTH) width = QUESTION_DEFAULT_MAX_WIDTH;
            UINT16 copy = size < width ? size : width;
            ZeroValuesTo(Out, width);
            if (id == EFI_HII_DEFAULT_CLASS_STANDARD) MergeValueBytes(Out->Optimized, value, copy);
            if (id == 0x20) MergeValueBytes(Out->FailSafe, value, copy);
            if (Out->ExtraCount < QUESTION_EXTRA_DEFAULTS_MAX) {
              EXTRA_DEFAULT *extra = &Out->Extra[Out->ExtraCount++];
              extra->DefaultId = id;
              extra->Width = size;
              // Its readers take Width bytes: a short value moves in one 8-byte copy.
              if (size <= 8) memcpy(extra->Value, value, 8);
              else memcpy(extra->Value, value, size);
            }
            Out->Width = width;
          }
        } else {
          switch (inner) {
            case EFI_IFR_VARSTORE_DEVICE_OP:
              if (l >= 4 && Out->DevicePath == nullptr) Out->DevicePath = at;
              break;
            case EFI_IFR_MAP_OP: case EFI_IFR_READ_OP: case EFI_IFR_WRITE_OP:
              Out->MapExpression = TRUE;
              break;
            case EFI_IFR_LOCKED_OP:
              Out->Flags |= CONTROL_FLAG_LOCKED;
              break;
            case EFI_IFR_REFRESH_OP:
              if (l >= 3) SetRefresh(Out, at[2] < 52 ? at[2] * 5u : 255u);
              break;
            case EFI_IFR_REFRESH_ID_OP:
              if (l >= 18) Out->Flags |= CONTROL_FLAG_REFRESH_GROUP;
              break;
            case EFI_IFR_INCONSISTENT_IF_OP:
              Out->WantsInconsistentRun = TRUE;
              break;
            case EFI_IFR_NO_SUBMIT_IF_OP:
              Out->WantsNoSubmitRun = TRUE;
              break;
            case EFI_IFR_FORM_OP: case EFI_IFR_FORM_MAP_OP: case EFI_IFR_REF_OP:
              if (NoteFormIds) NoteFormIdOpcode(at);
              break;
            default:
              break;
          }
        }
      }
      const UINTN isEnd = (scopeClass & SCOPE_END) != 0;
      depth = depth + ((UINTN)(header >> 7) & (isEnd - 1)) - isEnd;   // an END's scope bit counts for nothing
      at += l;
    }
    Out->ScopeOpcodes = scopeOpcodes;
    Out->ScopeUnknownOpcodes = scopeUnknown;
    if (depth == 0) Out->ScopeEnd = at;
  }

  // Only name/value stores take their names from questions; an EFI or buffer store's
  // VarStoreInfo is an offset, not a token.
  if (nameValue && Out->VariableIndex != 0 && Out->VariableIndex != VARIABLE_INDEX_NONE) {
    VARIABLE_INFO *variable = GetParseVariable(Out->VariableIndex);
    if (variable != nullptr && (variable->Flags & VARIABLE_FLAG_NAME_VALUE)) {
      variable->NameToken = IfrU16(Question, 10);
      if (variable->Name[0] == 0) {
        CHAR16 *text = ReadFormSetString(HiiHandle, variable->NameToken);
        if (text != nullptr) {
          for (UINTN i = 0; i < VARIABLE_NAME_CHARS - 1 && text[i] != 0; ++i) variable->Name[i] = text[i];
          FreePool(text);
          NoteVariableNamed(Out->VariableIndex);
        }
      }
    }
  }
  return Out->ExtraCount;
}
