// The walk of one question and its scope, inline (CollectQuestionDefaultsInline): the form's
// straight path takes it once per question, and saves the call and the spills around it. Its
// rarer parts are out of line, in QuestionDefaults.cpp.
#pragma once

#include <stddef.h>
#include <string.h>

#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/QuestionDefaults.h"
#include "engine/VariableStores.h"

static inline VOID SetRefresh(QUESTION_DEFAULTS *Out, UINT32 Period) {
  Out->Flags = (Out->Flags & ~CONTROL_FLAG_REFRESH_MASK) | ((Period & 0xFF) << CONTROL_FLAG_REFRESH_SHIFT);
}

// Widths of the values that options and defaults mostly hold, by type (0: ReadIfrValue reads it).
typedef struct {
  UINT8 Size[256];
} VALUE_SIZE_TABLE;

static constexpr VALUE_SIZE_TABLE MakeValueSizeTable() {
  VALUE_SIZE_TABLE table = {};
  table.Size[EFI_IFR_TYPE_NUM_SIZE_8] = 1;
  table.Size[EFI_IFR_TYPE_NUM_SIZE_16] = 2;
  table.Size[EFI_IFR_TYPE_NUM_SIZE_32] = 4;
  table.Size[EFI_IFR_TYPE_NUM_SIZE_64] = 8;
  table.Size[EFI_IFR_TYPE_BOOLEAN] = 1;
  table.Size[EFI_IFR_TYPE_TIME] = 3;
  table.Size[EFI_IFR_TYPE_DATE] = 4;
  table.Size[EFI_IFR_TYPE_STRING] = 2;
  return table;
}

inline constexpr VALUE_SIZE_TABLE kValueSizes = MakeValueSizeTable();

// The Size bytes (1 to 8) that end at ValueEnd, in one load of the 8 bytes before it: they lie
// in the package, whose question opcode comes before any opcode of its scope.
static inline UINT64 LoadValueWord(const UINT8 *ValueEnd, UINTN Size) {
  UINT64 word;
  memcpy(&word, ValueEnd - 8, 8);
  return word >> (8 * (8 - Size));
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

// Word over the first bytes of Destination where Mask is set.
static inline VOID MergeValueWord(UINT8 *Destination, UINT64 Word, UINT64 Mask) {
  UINT64 to;
  memcpy(&to, Destination, 8);
  to = (to & ~Mask) | (Word & Mask);
  memcpy(Destination, &to, 8);
}

// Clears the value bytes from the last cleared width up to Width, before they are set or exposed.
static inline VOID ZeroValuesTo(QUESTION_DEFAULTS *Out, UINT16 Width) {
  if (Width <= Out->ValuesZeroed) return;
  memset(Out->FailSafe + Out->ValuesZeroed, 0, Width - Out->ValuesZeroed);
  memset(Out->Optimized + Out->ValuesZeroed, 0, Width - Out->ValuesZeroed);
  Out->ValuesZeroed = Width;
}

// The id of the DEFAULT that gives the fail-safe value (not the manufacturing class's 0x0001).
#define FAIL_SAFE_DEFAULT_ID 0x20u

static inline UINT16 CapWidth(UINTN Width) {
  return (UINT16)(Width > QUESTION_DEFAULT_MAX_WIDTH ? QUESTION_DEFAULT_MAX_WIDTH : Width);
}

// What a question's own opcode gives, as masks over its fields, so that the question kinds,
// which come in no order, take no branch each: natural width =
// ((1 << (flags13 & 3)) & SizeWidth) | (flags13 & CountWidth) | Width.
typedef struct {
  UINT32 ResolvesMask;   // all ones: a variable from its header
  UINT32 NoVariable;     // VARIABLE_INDEX_NONE for a question without one (a REF), else 0
  UINT8 SizeWidth;       // all ones: its width from its size flags
  UINT8 CountWidth;      // all ones: its width from its container count
  UINT8 Width;           // 1: its fixed width (a CHECKBOX)
  UINT8 CheckboxMask;    // the default bits of its flags (a CHECKBOX)
  UINT8 FlagsMask;       // all ones: control flags from its question flags
  UINT8 DateStorage;     // the storage bits of its flags (a DATE or TIME)
  BOOLEAN Action;
} QUESTION_KIND;

typedef struct {
  QUESTION_KIND Kind[256];
} QUESTION_KIND_TABLE;

static constexpr QUESTION_KIND_TABLE MakeQuestionKindTable() {
  QUESTION_KIND_TABLE table = {};
  const UINT8 stored[] = {EFI_IFR_ONE_OF_OP,   EFI_IFR_NUMERIC_OP, EFI_IFR_CHECKBOX_OP, EFI_IFR_PASSWORD_OP,
                          EFI_IFR_STRING_OP,   EFI_IFR_ACTION_OP,  EFI_IFR_DATE_OP,     EFI_IFR_TIME_OP,
                          EFI_IFR_ORDERED_LIST_OP};
  for (UINT8 op : stored) {
    table.Kind[op].ResolvesMask = ~0u;
    table.Kind[op].FlagsMask = 0xFF;
  }
  table.Kind[EFI_IFR_REF_OP].NoVariable = VARIABLE_INDEX_NONE;
  table.Kind[EFI_IFR_REF_OP].FlagsMask = 0xFF;
  table.Kind[EFI_IFR_ONE_OF_OP].SizeWidth = 0xFF;
  table.Kind[EFI_IFR_NUMERIC_OP].SizeWidth = 0xFF;
  table.Kind[EFI_IFR_ORDERED_LIST_OP].CountWidth = 0xFF;
  table.Kind[EFI_IFR_CHECKBOX_OP].Width = 1;
  table.Kind[EFI_IFR_CHECKBOX_OP].CheckboxMask = EFI_IFR_CHECKBOX_DEFAULT | EFI_IFR_CHECKBOX_DEFAULT_MFG;
  table.Kind[EFI_IFR_DATE_OP].DateStorage = EFI_QF_DATE_STORAGE;
  table.Kind[EFI_IFR_TIME_OP].DateStorage = EFI_QF_DATE_STORAGE;
  table.Kind[EFI_IFR_ACTION_OP].Action = TRUE;
  return table;
}

inline constexpr QUESTION_KIND_TABLE kQuestionKinds = MakeQuestionKindTable();

// The control flags of question flags.
typedef struct {
  UINT8 Flags[256];
} CONTROL_FLAGS_TABLE;

static constexpr CONTROL_FLAGS_TABLE MakeControlFlagsTable() {
  CONTROL_FLAGS_TABLE table = {};
  for (UINTN i = 0; i < 256; ++i) {
    UINT32 flags = 0;
    if (i & EFI_IFR_FLAG_READ_ONLY) flags |= CONTROL_FLAG_LOCKED;
    if (i & EFI_IFR_FLAG_CALLBACK) flags |= CONTROL_FLAG_INTERACTIVE;
    if (i & EFI_IFR_FLAG_RESET_REQUIRED) flags |= CONTROL_FLAG_RESET_REQUIRED;
    table.Flags[i] = (UINT8)flags;
  }
  return table;
}

inline constexpr CONTROL_FLAGS_TABLE kControlFlags = MakeControlFlagsTable();
static_assert((CONTROL_FLAG_LOCKED | CONTROL_FLAG_INTERACTIVE | CONTROL_FLAG_RESET_REQUIRED) <= 0xFF,
              "the question's control flags fit the table's bytes");

// What the walk of a question's scope does with each opcode byte.
#define SCOPE_UNKNOWN 0x01u   // not an opcode of the IFR reference (counted)
#define SCOPE_ACT 0x02u       // gathered into the flags or runs (the rarer opcodes)
#define SCOPE_OPTION 0x04u
#define SCOPE_END 0x08u
#define SCOPE_DEFAULT 0x10u

// One entry per opcode byte and scope bit (index: opcode * 2 + scope bit): its class and the
// change of depth it makes (an END's scope bit counts for nothing).
typedef struct {
  UINT8 Class;
  INT8 DepthStep;
} SCOPE_CLASS;

typedef struct {
  SCOPE_CLASS Of[512];
} SCOPE_CLASS_TABLE;

static constexpr SCOPE_CLASS_TABLE MakeScopeClassTable() {
  SCOPE_CLASS_TABLE table = {};
  UINT8 classes[256] = {};
  for (UINTN i = 0; i < 256; ++i)
    if (!IsKnownIfrOpcode((UINT8)i)) classes[i] |= SCOPE_UNKNOWN;
  const UINT8 acted[] = {EFI_IFR_VARSTORE_DEVICE_OP, EFI_IFR_MAP_OP,        EFI_IFR_READ_OP,
                         EFI_IFR_WRITE_OP,           EFI_IFR_LOCKED_OP,     EFI_IFR_REFRESH_OP,
                         EFI_IFR_REFRESH_ID_OP,      EFI_IFR_INCONSISTENT_IF_OP, EFI_IFR_NO_SUBMIT_IF_OP,
                         EFI_IFR_FORM_OP,            EFI_IFR_FORM_MAP_OP,   EFI_IFR_REF_OP,
                         EFI_IFR_GUID_OP};
  for (UINT8 op : acted) classes[op] |= SCOPE_ACT;
  classes[EFI_IFR_ONE_OF_OPTION_OP] |= SCOPE_OPTION;
  classes[EFI_IFR_DEFAULT_OP] |= SCOPE_DEFAULT;
  classes[EFI_IFR_END_OP] |= SCOPE_END;
  for (UINTN i = 0; i < 256; ++i) {
    table.Of[2 * i].Class = table.Of[2 * i + 1].Class = classes[i];
    table.Of[2 * i].DepthStep = (classes[i] & SCOPE_END) ? -1 : 0;
    table.Of[2 * i + 1].DepthStep = (classes[i] & SCOPE_END) ? -1 : 1;
  }
  return table;
}

inline constexpr SCOPE_CLASS_TABLE kScopeClasses = MakeScopeClassTable();

// Out of line, in QuestionDefaults.cpp: an option with a default flag whose value ReadIfrValue
// reads (a buffer, an expression, a value cut short); a DEFAULT whose value ReadIfrValue reads,
// or the rarer opcodes of a scope; a name/value store's record of a question gets its name token
// (and its name once).
VOID GatherIrregularOption(QUESTION_DEFAULTS *Out, const UINT8 *At, UINTN Length, const UINT8 *End, UINT16 Natural);
VOID GatherRareScopeOpcode(QUESTION_DEFAULTS *Out, const UINT8 *At, UINTN Length, const UINT8 *End, UINT16 Natural,
                           BOOLEAN NoteFormIds);
VOID NameNameValueRecord(UINT64 HiiHandle, const UINT8 *Question, UINT32 Index);

// An option of at least 6 bytes that carries a default flag: its value over the defaults it
// names. A value of a type of the table, at least a byte long, is read inline; ReadIfrValue
// reads the others.
static inline __attribute__((always_inline)) VOID GatherOption(QUESTION_DEFAULTS *Out, const UINT8 *At, UINTN Length,
                                                              const UINT8 *End, UINT32 Natural) {
  UINTN size = kValueSizes.Size[At[Length >= 7 ? 5 : 0]];   // byte 0 (the option) has no size
  size = size < Length - 6 ? size : Length - 6;
  if (size == 0) {
    GatherIrregularOption(Out, At, Length, End, (UINT16)Natural);
    return;
  }
  const UINT8 optionFlags = At[4];
  const UINT64 word = LoadValueWord(At + 6 + size, size);
  const UINT16 width = CapWidth(Natural != 0 ? Natural : size);
  ZeroValuesTo(Out, width);
  const UINT64 mask = ~0ull >> (64 - 8 * (size < width ? size : width));
  MergeValueWord(Out->Optimized, word, mask & (0ull - (UINT64)((optionFlags & EFI_IFR_OPTION_DEFAULT) != 0)));
  MergeValueWord(Out->FailSafe, word, mask & (0ull - (UINT64)((optionFlags & EFI_IFR_OPTION_DEFAULT_MFG) != 0)));
  if (width > Out->Width) Out->Width = width;
}

// Whether At starts an option of 6 to 127 bytes without a scope inside the package (End - At
// at least 6).
static inline BOOLEAN IsRunOption(const UINT8 *At, const UINT8 *End) {
  const UINTN length = At[1];   // with the scope bit, which ends the run
  const UINTN isOption = (UINTN)(At[0] ^ EFI_IFR_ONE_OF_OPTION_OP);
  const UINTN outside = (length - 6) > 0x79 ? 1 : 0;
  const UINTN past = length > (UINTN)(End - At) ? 1 : 0;
  return (isOption | outside | past) == 0;
}

// Options come in runs, and most runs hold one option with a default flag, at no set place:
// the options from At on that open no scope are counted (into Count) and passed over in a loop
// of their own, which only notes the last option with a flag and how many have one; they are
// gathered after it, in their order. Returns the first opcode that is not such an option.
static inline __attribute__((always_inline)) const UINT8 *PassOptionRun(QUESTION_DEFAULTS *Out, const UINT8 *At,
                                                                       const UINT8 *End, UINT32 *Count, UINT32 Natural) {
  const UINT8 *const first = At;
  const UINT8 *flaggedAt = At;
  UINT32 count = *Count, flagged = 0;
  while (End - At >= 6 && IsRunOption(At, End)) {
    const UINT32 flag = (At[4] & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG)) != 0;
    flaggedAt = flag ? At : flaggedAt;
    flagged += flag;
    ++count;
    At += At[1];
  }
  *Count = count;
  if (flagged == 1) {
    GatherOption(Out, flaggedAt, flaggedAt[1], End, Natural);
  } else if (flagged != 0) {
    for (const UINT8 *at = first; at != At; at += at[1])
      if (at[4] & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG)) GatherOption(Out, at, at[1], End, Natural);
  }
  return At;
}

// CollectQuestionDefaults, inline.
static inline __attribute__((always_inline)) UINTN CollectQuestionDefaultsInline(UINT64 HiiHandle, const UINT8 *Question,
                                                                                const UINT8 *End, QUESTION_DEFAULTS *Out,
                                                                                const UINT8 *ConditionStart,
                                                                                BOOLEAN NoteFormIds) {
  // Runs once per statement: the wide value buffers are cleared only as far as a width needs.
  memset(Out, 0, offsetof(QUESTION_DEFAULTS, FailSafe));
  const UINT64 zero = 0;
  memcpy(Out->FailSafe, &zero, 8);
  memcpy(Out->Optimized, &zero, 8);
  Out->ValuesZeroed = 8;
  Out->Walked = Question;
  Out->WalkEnd = End;
  const UINTN length = IfrCheckedLength(Question, End);
  if (length == 0) return 0;
  Out->ScopeEnd = Question + length;
  const UINT8 op = Question[0];
  // Fields past the opcode's length read as 0; a question's opcode is mostly long enough for all.
  const QUESTION_KIND *kind = &kQuestionKinds.Kind[op];
  UINT8 flags13, questionFlags;
  UINT16 storeId;
  if (__builtin_expect(length > 13, 1)) {
    flags13 = Question[13];
    questionFlags = Question[12];
    storeId = (UINT16)(Question[8] | (Question[9] << 8));
  } else {
    flags13 = 0;
    questionFlags = (UINT8)(Question[length > 12 ? 12 : 0] & (0u - (UINT32)(length > 12)));
    storeId = (UINT16)((Question[length > 9 ? 8 : 0] | (Question[length > 9 ? 9 : 0] << 8)) & (0u - (UINT32)(length > 9)));
  }
  const UINT32 checkbox = flags13 & kind->CheckboxMask;
  Out->Optimized[0] = (UINT8)(checkbox & EFI_IFR_CHECKBOX_DEFAULT);
  Out->FailSafe[0] = (UINT8)(checkbox >> 1);
  Out->Width = checkbox != 0;
  // A DATE or TIME kept in the real-time clock refreshes every 5 seconds by itself.
  Out->Flags = kControlFlags.Flags[questionFlags & kind->FlagsMask] |
               ((UINT32)((flags13 & kind->DateStorage) == QF_DATE_STORAGE_TIME) * (5u << CONTROL_FLAG_REFRESH_SHIFT));

  // A store that resolves without the question answers from the memo.
  BOOLEAN nameValue = FALSE;
  const VARSTORE_MEMO_SLOT *memo = &gVarStoreMemo[storeId % VARSTORE_MEMO_SLOTS];
  const UINT32 remembered = (memo->Key == (storeId | VARSTORE_MEMO_KEPT)) & (memo->HiiHandle == HiiHandle);
  UINT32 variable = (memo->VariableIndex & kind->ResolvesMask) | kind->NoVariable;
  if (kind->ResolvesMask & (remembered - 1)) variable = ResolveQuestionVariable(storeId, HiiHandle, Question, &nameValue);
  Out->VariableIndex = variable;

  if (kind->Action && ConditionStart != nullptr && GetSuppressIfValue(ConditionStart, Question) == 11) SetRefresh(Out, 1);

  if (IfrHasScope(Question)) {
    // Only the scope's values take the question's natural width.
    const UINT32 natural = ((1u << (flags13 & EFI_IFR_NUMERIC_SIZE)) & kind->SizeWidth) | (flags13 & kind->CountWidth) | kind->Width;
    const UINT8 *at = Question + length;
    UINTN depth = 1;
    // Counted apart and stored once: a store to Out at each opcode would be redone before every
    // read of the opcode bytes, which the compiler cannot tell apart from Out.
    UINT32 scopeOpcodes = 0, scopeUnknown = 0;
    Out->ScopeEnd = nullptr;
    // A ONE_OF or ORDERED_LIST opens on its options.
    at = PassOptionRun(Out, at, End, &scopeOpcodes, natural);
    while (depth != 0) {
      // IfrWalkLength with one test of the length (Question and End were checked above): a
      // length under 2 wraps past any room left.
      const INTN left = End - at;
      if (left < 2) break;
      const UINT8 header = at[1];
      const UINTN l = header & IFR_LENGTH_MASK;
      if (l - 2 > (UINTN)left - 2) break;
      const SCOPE_CLASS entry = kScopeClasses.Of[2 * at[0] + (header >> 7)];
      const UINT8 scopeClass = entry.Class;
      ++scopeOpcodes;
      // Most opcodes of a scope (expressions, ENDs) need nothing but their count and depth: one
      // well-predicted test keeps them off the dispatch. Options mostly pass in the tight loop.
      if (scopeClass & (SCOPE_OPTION | SCOPE_DEFAULT | SCOPE_ACT | SCOPE_UNKNOWN)) {
        // Options and defaults are most of what is gathered, and alternate in no order: tested
        // one after the other rather than through a jump table. An option gathers only when it
        // carries a default flag (in its byte 4).
        if (scopeClass & SCOPE_OPTION) {
          if (l >= 6 && (at[4] & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG)) != 0)
            GatherOption(Out, at, l, End, natural);
          depth += (UINTN)(INTN)entry.DepthStep;
          at = PassOptionRun(Out, at + l, End, &scopeOpcodes, natural);
          continue;
        } else if ((scopeClass & SCOPE_DEFAULT) && l >= 6 && kValueSizes.Size[at[4]] != 0) {
          // A constant default: the STANDARD and fail-safe ids merged under masks, every one
          // kept among the extra defaults.
          UINTN size = kValueSizes.Size[at[4]];
          size = size < l - 5 ? size : l - 5;
          const UINT16 id = (UINT16)(at[2] | (at[3] << 8));
          const UINT64 word = LoadValueWord(at + 5 + size, size);
          const UINT32 kept = Out->Width;
          const UINT16 width = CapWidth(natural != 0 ? natural : (size > kept ? size : kept));
          ZeroValuesTo(Out, width);
          const UINT64 mask = ~0ull >> (64 - 8 * (size < width ? size : width));
          MergeValueWord(Out->Optimized, word, mask & (0ull - (UINT64)(id == EFI_HII_DEFAULT_CLASS_STANDARD)));
          MergeValueWord(Out->FailSafe, word, mask & (0ull - (UINT64)(id == FAIL_SAFE_DEFAULT_ID)));
          if (Out->ExtraCount < QUESTION_EXTRA_DEFAULTS_MAX) {
            EXTRA_DEFAULT *extra = &Out->Extra[Out->ExtraCount++];
            extra->DefaultId = id;
            extra->Width = (UINT16)size;
            memcpy(extra->Value, &word, 8);
          }
          Out->Width = width;
        } else {
          scopeUnknown += scopeClass & SCOPE_UNKNOWN;   // rare: counted off the common path
          GatherRareScopeOpcode(Out, at, l, End, (UINT16)natural, NoteFormIds);
        }
      }
      depth += (UINTN)(INTN)entry.DepthStep;
      at += l;
    }
    Out->ScopeOpcodes = scopeOpcodes;
    Out->ScopeUnknownOpcodes = scopeUnknown;
    if (depth == 0) Out->ScopeEnd = at;
  }

  // Only name/value stores take their names from questions; an EFI or buffer store's
  // VarStoreInfo is an offset, not a token.
  if (nameValue && variable != 0 && variable != VARIABLE_INDEX_NONE) NameNameValueRecord(HiiHandle, Question, variable);
  return Out->ExtraCount;
}
