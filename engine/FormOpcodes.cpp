#include "engine/FormOpcodes.h"

#include <string.h>

#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/ParseSeams.h"
#include "engine/QuestionDefaults.h"
#include "engine/VariableStores.h"

// The engine control type of every opcode byte (0: none), looked up once per opcode of a form.
typedef struct {
  UINT16 Type[256];
} CONTROL_TYPE_TABLE;

static constexpr CONTROL_TYPE_TABLE MakeControlTypeTable() {
  CONTROL_TYPE_TABLE table = {};
  table.Type[EFI_IFR_REF_OP] = CONTROL_TYPE_REF;
  table.Type[EFI_IFR_TEXT_OP] = CONTROL_TYPE_TEXT;
  table.Type[EFI_IFR_DATE_OP] = CONTROL_TYPE_DATE;
  table.Type[EFI_IFR_TIME_OP] = CONTROL_TYPE_TIME;
  table.Type[EFI_IFR_ONE_OF_OP] = CONTROL_TYPE_ONE_OF;
  table.Type[EFI_IFR_SUBTITLE_OP] = CONTROL_TYPE_SUBTITLE;
  table.Type[EFI_IFR_CHECKBOX_OP] = CONTROL_TYPE_CHECKBOX;
  table.Type[EFI_IFR_NUMERIC_OP] = CONTROL_TYPE_NUMERIC;
  table.Type[EFI_IFR_PASSWORD_OP] = CONTROL_TYPE_PASSWORD;
  table.Type[EFI_IFR_ORDERED_LIST_OP] = CONTROL_TYPE_ORDERED_LIST;
  table.Type[EFI_IFR_STRING_OP] = CONTROL_TYPE_STRING;
  table.Type[EFI_IFR_ACTION_OP] = CONTROL_TYPE_ACTION;
  table.Type[EFI_IFR_RESET_BUTTON_OP] = CONTROL_TYPE_RESET_BUTTON;
  table.Type[EFI_IFR_RULE_OP] = CONTROL_TYPE_RULE;
  return table;
}

static constexpr CONTROL_TYPE_TABLE kControlTypes = MakeControlTypeTable();

UINT16 EngineControlType(UINT8 Opcode) { return kControlTypes.Type[Opcode]; }

static constexpr BOOLEAN IsConditionOpcode(UINT8 Op) {
  return Op == EFI_IFR_SUPPRESS_IF_OP || Op == EFI_IFR_GRAY_OUT_IF_OP || Op == EFI_IFR_DISABLE_IF_OP ||
         Op == EFI_IFR_INCONSISTENT_IF_OP || Op == EFI_IFR_NO_SUBMIT_IF_OP;
}

// What the form's walk does with each opcode byte, so that the many opcodes it only passes over
// (expressions, options, ENDs of conditions) cost one lookup.
#define RUN_RECORD 0x01u      // a statement or question: a record of its own
#define RUN_CONDITION 0x02u   // opens a condition level when it has a scope
#define RUN_SPECIAL 0x04u     // LOCKED, MODAL_TAG or a variable store
#define RUN_END 0x08u
#define RUN_NO_STORAGE 0x10u  // a record whose opcode alone, without a scope, gives no defaults
#define RUN_FORM_ID 0x20u     // FORM, FORM_MAP or REF: noted for the form-id table


typedef struct {
  UINT8 Class[256];
} RUN_CLASS_TABLE;

static constexpr RUN_CLASS_TABLE MakeRunClassTable() {
  RUN_CLASS_TABLE table = {};
  for (UINTN i = 0; i < 256; ++i) {
    if (kControlTypes.Type[i] != 0) table.Class[i] |= RUN_RECORD;
    if (IsConditionOpcode((UINT8)i)) table.Class[i] |= RUN_CONDITION;
  }
  table.Class[EFI_IFR_LOCKED_OP] |= RUN_SPECIAL;
  table.Class[EFI_IFR_MODAL_TAG_OP] |= RUN_SPECIAL;
  table.Class[EFI_IFR_VARSTORE_OP] |= RUN_SPECIAL;
  table.Class[EFI_IFR_VARSTORE_EFI_OP] |= RUN_SPECIAL;
  table.Class[EFI_IFR_VARSTORE_NAME_VALUE_OP] |= RUN_SPECIAL;
  table.Class[EFI_IFR_END_OP] |= RUN_END;
  table.Class[EFI_IFR_FORM_OP] |= RUN_FORM_ID;
  table.Class[EFI_IFR_FORM_MAP_OP] |= RUN_FORM_ID;
  table.Class[EFI_IFR_REF_OP] |= RUN_FORM_ID;
  // Statements, condition holders and the reset button: the question walk finds nothing in the
  // opcode of these, only in a scope.
  for (UINTN i = 0; i < 256; ++i)
    if (table.Class[i] & (RUN_RECORD | RUN_CONDITION | RUN_SPECIAL))
      if (!IsIfrQuestionOpcode((UINT8)i) || i == EFI_IFR_RESET_BUTTON_OP) table.Class[i] |= RUN_NO_STORAGE;
  return table;
}

static constexpr RUN_CLASS_TABLE kRunClasses = MakeRunClassTable();

// The header fields a record takes from its opcode.
#define FIELD_QUESTION 0x01u   // a question header: question id
#define FIELD_HELP 0x02u
#define FIELD_PROMPT 0x04u

typedef struct {
  UINT8 Fields[256];
} RECORD_FIELD_TABLE;

static constexpr RECORD_FIELD_TABLE MakeRecordFieldTable() {
  RECORD_FIELD_TABLE table = {};
  for (UINTN i = 0; i < 256; ++i)
    if (IsIfrQuestionOpcode((UINT8)i)) table.Fields[i] = FIELD_QUESTION | FIELD_HELP | FIELD_PROMPT;
  table.Fields[EFI_IFR_TEXT_OP] |= FIELD_HELP | FIELD_PROMPT;
  table.Fields[EFI_IFR_RESET_BUTTON_OP] |= FIELD_HELP | FIELD_PROMPT;
  table.Fields[EFI_IFR_SUBTITLE_OP] |= FIELD_PROMPT;
  return table;
}

static constexpr RECORD_FIELD_TABLE kRecordFields = MakeRecordFieldTable();

// Bytes a record's builder may write past the record's end: its 8-byte value stores.
#define RECORD_SLACK 8u

// Default values are 1 to 8 bytes wide but for buffers: such a value is copied in one 8-byte
// store, its bytes from Width on cleared. Source holds at least 8 bytes.
static inline VOID CopyValueWord(UINT8 *Destination, const UINT8 *Source, UINTN Width) {
  const UINT64 mask = Width >= 8 ? ~0ull : ((1ull << (8 * Width)) - 1);
  UINT64 value;
  memcpy(&value, Source, 8);
  value &= mask;
  memcpy(Destination, &value, 8);
}

typedef struct {
  UINT64 HiiHandle;
  const UINT8 *End;
  PAGE_BUILD *Page;
  BOOLEAN Nested;
  UINT16 Key;
  UINTN ConditionDepth;
  const UINT8 *ConditionStart;
  BOOLEAN Locked;
  BOOLEAN Failed;
  UINT16 PageIndex;   // of the page being built: no page is appended while its form is walked
  UINT32 Unknown;     // opcodes the IFR reference does not define, counted by the run itself
  UINTN BaseDepth;    // scopes open around the form at the form-set level
} FORM_RUN;

// A record's offset onto the page: in place while the page has room.
static EFI_STATUS AppendControlOffset(PAGE_BUILD *Page, UINT32 Offset) {
  if (Page->Buffer != nullptr && Page->Used + 4 <= Page->Capacity) {
    memcpy(Page->Buffer + Page->Used, &Offset, 4);
    Page->Used += 4;
    ((PAGE_INFO *)Page->Buffer)->ControlCount += 1;
    return EFI_SUCCESS;
  }
  return AppendToGrowableBuffer(&Page->Buffer, &Page->Capacity, &Page->Used, &Offset, 4);
}

// Extra defaults a record keeps: none unless the width is 1, 2, 4 or 8.
static inline UINTN KeptExtraDefaults(const QUESTION_DEFAULTS *Defaults) {
  const UINTN w = Defaults->Width;
  return (w <= 8 && ((0x116u >> w) & 1)) ? Defaults->ExtraCount : 0;
}

// Bytes the record of a question with these defaults takes, without its padding, when it
// keeps Kept extra defaults.
static inline UINTN RecordLength(const QUESTION_DEFAULTS *Defaults, UINTN Kept) {
  const UINTN w = Defaults->Width;
  return sizeof(CONTROL_INFO) + 2 * w + Kept * (w + 2);
}

// A record's values after its header at At (n extra defaults kept), then 8 cleared bytes: the
// padding up to the next multiple of 8 and RECORD_SLACK.
static inline VOID WriteRecordValues(UINT8 *At, const QUESTION_DEFAULTS *Defaults, UINTN n) {
  const UINTN w = Defaults->Width;
  if (w <= 8) {
    // Each value in one 8-byte store, its bytes past the width cleared: what lands past the
    // value is overwritten by the next one, or is padding or free space (RECORD_SLACK).
    CopyValueWord(At, Defaults->FailSafe, w);
    CopyValueWord(At + w, Defaults->Optimized, w);
  } else {
    memcpy(At, Defaults->FailSafe, w);
    memcpy(At + w, Defaults->Optimized, w);
  }
  At += 2 * w;
  for (UINTN i = 0; i < n; ++i) {
    memcpy(At, &Defaults->Extra[i].DefaultId, 2);
    CopyValueWord(At + 2, Defaults->Extra[i].Value, Defaults->Extra[i].Width < w ? Defaults->Extra[i].Width : w);
    At += 2 + w;
  }
  const UINT64 zero = 0;
  memcpy(At, &zero, 8);
}

// The record of one statement, question or condition holder, written at Buffer: its header,
// its values and the padding up to the next multiple of 8, and up to RECORD_SLACK bytes past
// that. Returns its length without the padding.
static UINTN FillRecord(UINT8 *Buffer, const FORM_RUN *Run, const UINT8 *Op, UINT16 Type,
                        const QUESTION_DEFAULTS *Defaults, const UINT8 *Condition) {
  UINT8 op = Op[0];
  UINT16 w = (UINT16)Defaults->Width;
  CONTROL_INFO *control = (CONTROL_INFO *)Buffer;
  memset(Buffer, 0, sizeof(CONTROL_INFO));
  control->HiiHandle = Run->HiiHandle;
  control->ControlType = Type;
  control->DestinationPage = CONTROL_NO_DESTINATION;
  control->PageIndex = Run->PageIndex;
  control->ControlKey = Run->Key;
  control->Flags = CONTROL_FLAG_PARSED | Defaults->Flags | (Run->Locked ? CONTROL_FLAG_LOCKED : 0);
  control->VariableIndex = Defaults->VariableIndex;
  const UINT8 fields = kRecordFields.Fields[op];
  if (fields & FIELD_QUESTION) control->QuestionId = IfrU16(Op, 6);
  if (op == EFI_IFR_RULE_OP) control->QuestionId = Op[2];
  if (fields & FIELD_HELP) control->HelpToken = IfrU16(Op, 4);
  if (fields & FIELD_PROMPT) control->PromptToken = IfrU16(Op, 2);
  if (Defaults->DevicePath != nullptr) control->DevicePathToken = IfrU16(Defaults->DevicePath, 2);
  if (op == EFI_IFR_REF_OP && IfrOpLength(Op) >= 15) {
    control->DestinationPage = FindPageByFormId(IfrU16(Op, 13));
    if (IfrOpLength(Op) > 16) control->RefQuestionId = IfrU16(Op, 15);
  }
  BOOLEAN holder = Type == CONTROL_TYPE_INCONSISTENT_IF || Type == CONTROL_TYPE_NO_SUBMIT_IF;
  control->OpcodeAddress = holder ? 0 : (UINT64)(UINTN)Op;
  control->ConditionAddress = (UINT64)(UINTN)Condition;
  if (gFormSetParse.StandardFormMap && Type != 0 && IfrHasScope(Op) && Defaults->MapExpression)
    control->Flags |= CONTROL_FLAG_MAP_EXPRESSION;
  control->ValueWidth = w;
  control->DefaultWidth = w;
  const UINTN kept = KeptExtraDefaults(Defaults);
  control->ExtraDefaultCount = (UINT8)kept;
  WriteRecordValues(Buffer + sizeof(CONTROL_INFO), Defaults, kept);
  return RecordLength(Defaults, kept);
}

// What a record needs once it is written: a checkbox's kind, a refresh group's event.
static EFI_STATUS FinishRecord(CONTROL_INFO *Control, UINT8 Op, const QUESTION_DEFAULTS *Defaults) {
  if (Op == EFI_IFR_CHECKBOX_OP) Control->ControlType = CheckboxControlTypeOf(Control, Defaults);
  if (Control->Flags & CONTROL_FLAG_REFRESH_GROUP) return RegisterControlRefreshEvent(Control);
  return EFI_SUCCESS;
}

// Builds and appends the record of one statement, question or condition holder: in place at
// the end of the control data, or apart (during a reparse) and then copied.
static EFI_STATUS BuildRecord(FORM_RUN *Run, const UINT8 *Op, UINT16 Type, const QUESTION_DEFAULTS *Defaults,
                              const UINT8 *Condition) {
  UINT8 apart[sizeof(CONTROL_INFO) + 2 * QUESTION_DEFAULT_MAX_WIDTH +
              QUESTION_EXTRA_DEFAULTS_MAX * (QUESTION_DEFAULT_MAX_WIDTH + 2) + RECORD_SLACK];
  CONTROL_INFO *control = ReserveControlRecord(RecordLength(Defaults, KeptExtraDefaults(Defaults)) + RECORD_SLACK);
  const BOOLEAN inPlace = control != nullptr;
  if (!inPlace) control = (CONTROL_INFO *)apart;
  UINT8 *buffer = (UINT8 *)control;
  UINTN length = FillRecord(buffer, Run, Op, Type, Defaults, Condition);
  EFI_STATUS status = FinishRecord(control, Op[0], Defaults);
  if (EFI_ERROR(status)) return status;
  UINT32 offset;
  status = inPlace ? CommitControlRecord(AlignControlLength(length), &offset)
                   : AppendControlRecord(buffer, length, &offset);
  if (EFI_ERROR(status)) return status;
  if (Op[0] == EFI_IFR_REF_OP && gFormSetParse.FormIdTableDeferred) NoteWaitingGoto(offset);
  return AppendControlOffset(Run->Page, offset);
}

static const UINT8 *RecordCondition(FORM_RUN *Run) {
  if (!Run->Nested && gFormSetParse.FormSetCondition != nullptr) return gFormSetParse.FormSetCondition;
  return Run->ConditionStart;
}

#define FORM_SCOPE_KINDS 64

// Where the walk of one form stands: the opcode, the scopes open and, for each, whether it is
// a condition level (1) or another scope (0); deeper scopes share the spare last slot, which
// stays 0.
typedef struct {
  const UINT8 *At;
  UINTN Depth;
  UINT8 Kinds[FORM_SCOPE_KINDS + 1];
} FORM_WALK;

static_assert(RUN_END == 0x08u, "the walk's pass-over path shifts the END class down to 1");

// One opcode of the walk, of any kind: the general path, which the walk takes for every opcode
// that its straight path (RunForm) leaves out. TRUE when the run ends there, *Consumed then
// being what RunForm returns.
static BOOLEAN RunOpcode(FORM_RUN *Run, FORM_WALK *Walk, const UINT8 *Start, UINTN Left, UINTN length,
                         UINTN *Consumed) {
  const UINT8 *end = Start + Left;
  const UINT8 *at = Walk->At;
  UINT8 *kinds = Walk->Kinds;
  UINTN depth = Walk->Depth;
  UINT8 op = at[0];
  const UINT8 opClass = kRunClasses.Class[op];
  if ((opClass & ~RUN_END) == 0) {
    // Passed over (only its scope counts) or an END.
    const UINTN isEnd = opClass >> 3;
    if (isEnd & (depth == 0)) {
      // A stray END ends the run. The table's walk ends there too when no scope is open
      // around the form; else it closes a scope there that the form-set walk never sees.
      if (!Run->Nested) {
        if (Run->BaseDepth <= 1) EndFormIdNotes();
        else SpoilFormIdNotes();
      }
      *Consumed = (UINTN)(at + length - Start);
      return TRUE;
    }
    depth -= isEnd;
    const UINTN slot = depth < FORM_SCOPE_KINDS ? depth : FORM_SCOPE_KINDS;
    // The END of a condition level closes it; the last one open takes its start along.
    const UINTN closing = isEnd & kinds[slot] & (UINTN)(Run->ConditionDepth != 0);
    Run->ConditionDepth -= closing;
    const UINT8 *conditionStart = Run->ConditionStart;
    Run->ConditionStart = (closing & (UINTN)(Run->ConditionDepth == 0)) ? nullptr : conditionStart;
    kinds[slot] = 0;   // the slot of a scope opened here, or of the one just closed
    depth += (UINTN)(at[1] >> 7) & (isEnd - 1);   // an END's scope bit counts for nothing
    at += length;
    Walk->At = at;
    Walk->Depth = depth;
    if (isEnd & (depth == 0) & (UINTN)!Run->Nested) {   // the END of the form
      if (Run->BaseDepth == 0) EndFormIdNotes();   // outside every scope: the table's walk ends here
      *Consumed = (UINTN)(at - Start);
      return TRUE;
    }
    return FALSE;
  }
  if ((opClass & RUN_FORM_ID) && !Run->Nested) NoteFormIdOpcode(at);
  UINT16 type = kControlTypes.Type[op];
  BOOLEAN record = type != 0;
  BOOLEAN conditionLevel = FALSE;
  if ((opClass & RUN_CONDITION) && IfrHasScope(at)) {
    conditionLevel = TRUE;
    if (Run->ConditionDepth++ == 0)
      Run->ConditionStart = (!Run->Nested && gFormSetParse.FormSetCondition) ? gFormSetParse.FormSetCondition : at;
    if (op == EFI_IFR_INCONSISTENT_IF_OP) { type = CONTROL_TYPE_INCONSISTENT_IF; record = TRUE; }
    if (op == EFI_IFR_NO_SUBMIT_IF_OP) { type = CONTROL_TYPE_NO_SUBMIT_IF; record = TRUE; }
  }
  if (opClass & RUN_SPECIAL) {
    if (op == EFI_IFR_LOCKED_OP) { Run->Locked = TRUE; record = TRUE; type = 0; }
    if (op == EFI_IFR_MODAL_TAG_OP) { gFormSetParse.PageFlags |= PAGE_FLAG_MODAL; record = TRUE; type = 0; }
    if (op == EFI_IFR_VARSTORE_OP || op == EFI_IFR_VARSTORE_EFI_OP || op == EFI_IFR_VARSTORE_NAME_VALUE_OP)
      AddVariableStore(at, Run->HiiHandle);
  }

  BOOLEAN skipScope = FALSE;
  // The question's own walk over its scope, when it had one; else the scope is walked here.
  const QUESTION_DEFAULTS *walked = nullptr;
  QUESTION_DEFAULTS defaults;
  static const QUESTION_DEFAULTS kNothingGathered = {};
  if (record) {
    if (length < IfrMinimumLength(op)) {
      // Too short for its fixed fields: the question is left out, its scope passed over.
      ++gIfrParseStats.ShortOpcodes;
      record = FALSE;
      skipScope = !conditionLevel && IfrHasScope(at);
    }
  }
  if (record) {
    const UINT8 *condition = RecordCondition(Run);
    // What the walk of the question would give without a scope to read: nothing.
    const QUESTION_DEFAULTS *gathered = &kNothingGathered;
    if (!(opClass & RUN_NO_STORAGE) || IfrHasScope(at)) {
      // The question walk notes the table's opcodes of a scope that this walk then skips.
      const BOOLEAN notes = !Run->Nested && type != 0 && !conditionLevel && op != EFI_IFR_SUBTITLE_OP;
      CollectQuestionDefaults(Run->HiiHandle, at, end, &defaults, Run->ConditionStart, notes);
      gathered = &defaults;
    }
    walked = gathered;
    // A RULE's own record carries its expression; the controls after it do not.
    if (op == EFI_IFR_RULE_OP) condition = at + 3;
    if (EFI_ERROR(BuildRecord(Run, at, type, gathered, condition))) {
      Run->Failed = TRUE;
      if (!Run->Nested) SpoilFormIdNotes();
      *Consumed = Left;
      return TRUE;
    }
    if (type != 0 && !conditionLevel && IfrHasScope(at)) {
      const UINT8 *inside = at + length;
      BOOLEAN emptyScope = IfrCheckedLength(inside, end) != 0 && inside[0] == EFI_IFR_END_OP;
      skipScope = op != EFI_IFR_SUBTITLE_OP || emptyScope;
      // A question's INCONSISTENT_IF and NO_SUBMIT_IF become records of the same page.
      if (skipScope && !Run->Nested && (gathered->WantsInconsistentRun || gathered->WantsNoSubmitRun)) {
        const UINT8 *after = gathered->ScopeEnd;
        if (after != nullptr && after - inside >= 2) {
          // The run stops at the END that closes the question.
          ParseNestedOpcodes(Run->HiiHandle, inside, (UINTN)(after - inside), Run->Page);
          Run->End = end;
        }
      }
    }
  }
  if (skipScope) {
    const UINT8 *after = walked != nullptr ? walked->ScopeEnd
                         : Run->Nested     ? IfrSkipScope(at, end)
                                           : SkipScopeNoting(at, end, Run->BaseDepth + depth);
    if (after == nullptr) {
      ++gIfrParseStats.MalformedWalks;
      *Consumed = Left;
      return TRUE;
    }
    // Every opcode inside the scope, its END included, counts in the key.
    if (walked != nullptr) {
      Run->Key = (UINT16)(Run->Key + walked->ScopeOpcodes);
      if (!Run->Nested) gIfrParseStats.UnknownOpcodes += walked->ScopeUnknownOpcodes;
    } else {
      for (const UINT8 *inner = at + length; inner < after; inner += IfrOpLength(inner)) {
        ++Run->Key;
        if (!Run->Nested && !IsKnownIfrOpcode(inner[0])) ++gIfrParseStats.UnknownOpcodes;
      }
    }
    // The END that closes the scope ends the table's walk when no scope is open around it.
    if (!Run->Nested && Run->BaseDepth + depth == 0) EndFormIdNotes();
    Walk->At = after;
    return FALSE;
  }
  if (IfrHasScope(at)) {
    if (depth < FORM_SCOPE_KINDS) kinds[depth] = conditionLevel ? 1 : 0;
    Walk->Depth = depth + 1;
  }
  Walk->At = at + length;
  return FALSE;
}

// What the walk's straight path (RunForm) does with each opcode byte. Everything it leaves out
// takes RunOpcode: statements with a scope, records too short for their fixed fields, holders
// without a scope, the reset button, RULE, FORM, FORM_MAP, LOCKED, MODAL_TAG, variable stores,
// opcodes the IFR reference does not define, and the END that ends the run.
#define STEP_END 0x01u              // closes a scope
#define STEP_CONDITION 0x02u        // opens a condition level when it has a scope
#define STEP_RECORD 0x04u           // a statement whose record is its header alone (no scope)
#define STEP_HELP 0x08u             // the statement has a help token
#define STEP_GENERAL 0x10u          // always the general path
#define STEP_QUESTION 0x40u         // a question or holder whose record the straight path builds
#define STEP_HOLDER 0x80u           // INCONSISTENT_IF or NO_SUBMIT_IF: a condition level and a record
#define STEP_REF 0x100u             // the REF: a form-id table's opcode, its record a goto
#define STEP_FIELDS 0x200u          // the record takes question id, help and prompt from the opcode
#define STEP_TYPE_SHIFT 16          // bits 16-23: the record's control type
#define STEP_TYPE(Step) (((Step) >> STEP_TYPE_SHIFT) & 0xFFu)
// The straight path shifts these bits down to 1.
static_assert(STEP_CONDITION == 1u << 1 && STEP_HELP == 1u << 3 && STEP_HOLDER == 1u << 7 && STEP_FIELDS == 1u << 9,
              "the straight path's step bits");

typedef struct {
  UINT32 Step[256];
} FORM_STEP_TABLE;

// The statements the straight path makes records of: those without a scope, in which the
// question walk would find nothing.
static constexpr UINT8 kStraightStatements[] = {EFI_IFR_SUBTITLE_OP, EFI_IFR_TEXT_OP};
static_assert((EFI_IFR_SUBTITLE_OP & 1) == 0 && EFI_IFR_TEXT_OP == EFI_IFR_SUBTITLE_OP + 1 &&
                  sizeof(kStraightStatements) == 2,
              "the walk tells its straight statements from other opcodes by one masked compare");

static constexpr FORM_STEP_TABLE MakeFormStepTable() {
  FORM_STEP_TABLE table = {};
  for (UINTN i = 0; i < 256; ++i) {
    const UINT8 opClass = kRunClasses.Class[i];
    UINT32 step = 0;
    if (opClass & RUN_END) step |= STEP_END;
    if (opClass & (RUN_RECORD | RUN_SPECIAL | RUN_FORM_ID)) step |= STEP_GENERAL;
    if (opClass & RUN_CONDITION) step |= STEP_CONDITION;
    if (!IsKnownIfrOpcode((UINT8)i)) step |= STEP_GENERAL;   // counted there
    table.Step[i] = step;
  }
  // Holders become records of their own when they have a scope.
  table.Step[EFI_IFR_INCONSISTENT_IF_OP] = STEP_QUESTION | STEP_HOLDER | (CONTROL_TYPE_INCONSISTENT_IF << STEP_TYPE_SHIFT);
  table.Step[EFI_IFR_NO_SUBMIT_IF_OP] = STEP_QUESTION | STEP_HOLDER | (CONTROL_TYPE_NO_SUBMIT_IF << STEP_TYPE_SHIFT);
  // Questions but the reset button, whose opcode gives nothing without a scope.
  for (UINTN i = 0; i < 256; ++i)
    if (IsIfrQuestionOpcode((UINT8)i) && (kRunClasses.Class[i] & ~RUN_FORM_ID) == RUN_RECORD)
      table.Step[i] = STEP_QUESTION | STEP_FIELDS | ((UINT32)kControlTypes.Type[i] << STEP_TYPE_SHIFT);
  table.Step[EFI_IFR_REF_OP] |= STEP_REF;
  for (UINT8 op : kStraightStatements) {
    UINT32 step = STEP_RECORD | ((UINT32)kControlTypes.Type[op] << STEP_TYPE_SHIFT);
    if (kRecordFields.Fields[op] & FIELD_HELP) step |= STEP_HELP;
    table.Step[op] = step;
  }
  return table;
}

static constexpr FORM_STEP_TABLE kFormSteps = MakeFormStepTable();

#define STEP_SCOPE 0x400u           // opens a scope that the walk goes through
static_assert(STEP_SCOPE == 1u << 10, "the straight path shifts the scope bit down to 1");

// The straight path's step of each opcode byte and scope bit (index 2 * opcode + scope), with
// what the scope bit decides already taken: an opcode that neither makes a record nor opens or
// closes a scope has step 0; a condition opcode opens a level only with its scope; a holder
// without a scope takes the general path. The path tells its statements without a scope
// before it reads this table; any statement that reaches it takes the general path.
typedef struct {
  UINT32 Step[512];
} FORM_WALK_STEP_TABLE;

static constexpr FORM_WALK_STEP_TABLE MakeFormWalkStepTable() {
  FORM_WALK_STEP_TABLE table = {};
  for (UINTN i = 0; i < 256; ++i) {
    const UINT32 step = kFormSteps.Step[i];
    for (UINTN scope = 0; scope < 2; ++scope) {
      UINT32 walkStep;
      if (step & STEP_RECORD) walkStep = STEP_GENERAL;
      else if (step & STEP_QUESTION) walkStep = ((step & STEP_HOLDER) && !scope) ? STEP_GENERAL : step;
      else if (step & STEP_GENERAL) walkStep = step;
      else if (step & STEP_END) walkStep = STEP_END;
      else walkStep = scope ? (STEP_SCOPE | (step & STEP_CONDITION)) : 0;
      table.Step[2 * i + scope] = walkStep;
    }
  }
  return table;
}

static constexpr FORM_WALK_STEP_TABLE kFormWalkSteps = MakeFormWalkStepTable();

// Shortest length of a straight statement record: its prompt and help tokens, and what the
// opcodes' own minimum asks. Shorter ones take the general path, which leaves them out.
static UINTN StraightRecordMinimum() {
  UINTN minimum = 6;
  for (UINT8 op : kStraightStatements)
    if (IfrMinimumLength(op) > minimum) minimum = IfrMinimumLength(op);
  return minimum;
}

// Where the straight path writes: the end of the control data and of the page's offsets, and
// how far each may go. Taken from the buffers before the path runs and given back before
// anything else appends to them. No room at all during a reparse, which reuses freed records.
typedef struct {
  UINT8 *Controls;
  UINT8 *Control;
  UINT8 *ControlsLimit;
  UINT8 *FirstOffset;
  UINT8 *Offset;
  UINT8 *OffsetsLimit;
} RECORD_ROOM;

static inline VOID TakeRecordRoom(RECORD_ROOM *Room, const PAGE_BUILD *Page) {
  memset(Room, 0, sizeof(*Room));
  if (gReparseInProgress || gControlDataPiece.Buffer == nullptr || Page->Buffer == nullptr) return;
  const UINTN capacity = gControlDataPiece.Capacity < 0xFFFFFFFFull ? gControlDataPiece.Capacity : 0xFFFFFFFFull;
  if (capacity < gControlDataPiece.Used) return;
  Room->Controls = gControlDataPiece.Buffer;
  Room->Control = Room->Controls + gControlDataPiece.Used;
  Room->ControlsLimit = Room->Controls + capacity;
  Room->FirstOffset = Page->Buffer + Page->Used;
  Room->Offset = Room->FirstOffset;
  Room->OffsetsLimit = Page->Buffer + Page->Capacity;
}

// TRUE when a record of Length bytes (without padding) and its offset fit.
static inline BOOLEAN RecordFits(const RECORD_ROOM *Room, UINTN Length) {
  return (UINTN)(Room->ControlsLimit - Room->Control) >= AlignControlLength(Length + RECORD_SLACK) &&
         (UINTN)(Room->OffsetsLimit - Room->Offset) >= 4;
}

// Takes the record just written at Room->Control, Length bytes without padding.
static inline UINT32 CommitStraightRecord(RECORD_ROOM *Room, UINTN Length) {
  const UINT32 offset = (UINT32)(Room->Control - Room->Controls);
  memcpy(Room->Offset, &offset, 4);
  Room->Control += AlignControlLength(Length);
  Room->Offset += 4;
  return offset;
}

static inline VOID GiveBackRecordRoom(const RECORD_ROOM *Room, PAGE_BUILD *Page) {
  if (Room->Offset == Room->FirstOffset) return;
  gControlDataPiece.Used = (UINTN)(Room->Control - Room->Controls);
  gControlData = Room->Controls;
  gControlDataSize = gControlDataPiece.Used;
  Page->Used += (UINTN)(Room->Offset - Room->FirstOffset);
  ((PAGE_INFO *)Page->Buffer)->ControlCount += (UINT32)((Room->Offset - Room->FirstOffset) / 4);
}

// A 16-bit field of an opcode known to be long enough for it.
static inline UINT16 FieldU16(const UINT8 *Op, UINTN Offset) { return (UINT16)(Op[Offset] | (Op[Offset + 1] << 8)); }

// The record of a question or holder of the straight path (its opcode as long as its fixed
// fields ask; n extra defaults kept), as FillRecord writes it but for a REF's destination: the
// header in eight words, from the words the run keeps for the page, the handle, the lock and
// the key.
static inline VOID FillQuestionRecord(UINT8 *Buffer, const UINT8 *Op, UINT32 Step, const QUESTION_DEFAULTS *Defaults,
                                      UINTN n, UINTN Condition, UINT64 HandleWord, UINT64 PageWord, UINT64 FlagsWord,
                                      UINT64 KeyWord) {
  const UINTN w = Defaults->Width;
  const UINT64 devicePath = Defaults->DevicePath != nullptr ? IfrU16(Defaults->DevicePath, 2) : 0;
  UINT32 flags = Defaults->Flags;
  if (gFormSetParse.StandardFormMap && IfrHasScope(Op) && Defaults->MapExpression) flags |= CONTROL_FLAG_MAP_EXPRESSION;
  // A holder's record has no opcode and takes no field of it; a question's opcode is long
  // enough for its question id, help and prompt.
  static const UINT8 kNoFields[8] = {};
  const UINT8 *fields = (Step & STEP_FIELDS) ? Op : kNoFields;
  const UINT64 opcode = (UINT64)(UINTN)Op & (((UINT64)((Step >> 7) & 1u)) - 1);
  const UINT64 word1 = Defaults->VariableIndex | ((UINT64)FieldU16(fields, 6) << 32) | (devicePath << 48);
  const UINT64 word2 = n | ((UINT64)(Step & (0xFFu << STEP_TYPE_SHIFT)) << (32 - STEP_TYPE_SHIFT)) | PageWord;
  const UINT64 word3 = FlagsWord | ((UINT64)flags << 32);
  const UINT64 word4 = FieldU16(fields, 4) | KeyWord;
  const UINT64 word7 = w | (w << 16) | ((UINT64)FieldU16(fields, 2) << 32);
  // Each word stored as it stands: gathered first in an array they would go through the stack.
  memcpy(Buffer, &HandleWord, 8);
  memcpy(Buffer + 8, &word1, 8);
  memcpy(Buffer + 16, &word2, 8);
  memcpy(Buffer + 24, &word3, 8);
  memcpy(Buffer + 32, &word4, 8);
  memcpy(Buffer + 40, &opcode, 8);
  const UINT64 condition = (UINT64)Condition;
  memcpy(Buffer + 48, &condition, 8);
  memcpy(Buffer + 56, &word7, 8);
  WriteRecordValues(Buffer + sizeof(CONTROL_INFO), Defaults, n);
}

// What the straight path keeps outside the walk's registers: where records go and the header
// words the run gives them, and the walk's scope state while a question is built.
typedef struct {
  FORM_RUN *Run;
  const UINT8 *End;
  FORM_WALK *Walk;
  RECORD_ROOM Room;
  UINT64 HandleWord;
  UINT64 PageWord;
  UINT64 FlagsWord;
  UINT64 KeyWord;
  UINTN FixedCondition;    // the form set's open condition, for every record of a form's run;
                           // while it is set, every level starts at it, so a record's condition
                           // is the two or-ed
  UINTN Depth;
  UINTN ConditionDepth;
  UINTN ConditionStart;
  QUESTION_DEFAULTS Defaults;
} STRAIGHT_PATH;

// The scope of a question (from Inside to After, the END that closes it included) walked as
// ParseNestedOpcodes would, for the shape nearly every such scope has: passed-over opcodes and
// holders, no holder inside another, nothing else that opens a condition level or makes a
// record. Its holders' records go where the straight path writes. FALSE, with nothing done,
// for any other shape: the nested run takes it.
static __attribute__((noinline)) BOOLEAN RunPlainHolders(STRAIGHT_PATH *Path, const UINT8 *Inside, const UINT8 *After) {
  // One scan for the shape first, so that no record is written before it fails.
  const UINT8 *holders[4];
  UINTN holderCount = 0;
  UINTN depth = 0, holderDepth = 0;
  BOOLEAN holderOpen = FALSE;
  for (const UINT8 *at = Inside;;) {
    const UINTN length = (UINTN)(at[1] & IFR_LENGTH_MASK);
    if (length < 2 || length > (UINTN)(After - at)) return FALSE;
    const UINT32 step = kFormSteps.Step[at[0]];
    const UINTN scope = (UINTN)(at[1] >> 7);
    if (step & (STEP_RECORD | STEP_GENERAL)) return FALSE;
    if (step & STEP_QUESTION) {
      if (!(step & STEP_HOLDER) || !scope || holderOpen || length < IfrMinimumLength(at[0])) return FALSE;
      if (holderCount == sizeof(holders) / sizeof(holders[0])) return FALSE;
      holders[holderCount++] = at;
      holderOpen = TRUE;
      holderDepth = depth++;
    } else if (step & STEP_END) {
      if (depth == 0) {
        if (at + length != After) return FALSE;
        break;   // the question's own END, which ends the nested run
      }
      --depth;
      holderOpen = holderOpen && depth != holderDepth;
    } else {
      if ((step & STEP_CONDITION) && scope) return FALSE;
      depth += scope;
    }
    at += length;
    if (at >= After) return FALSE;
  }
  // The records as the nested run makes them: a run of its own (key 0, no lock, no condition
  // of the form set), each holder its own condition level, its walk bounded by After.
  FORM_RUN *run = Path->Run;
  const UINT16 pageIndex = NextPageIndex();
  const UINT64 pageWord = (UINT64)pageIndex << 48;
  const UINT64 flagsWord = CONTROL_NO_DESTINATION | ((UINT64)CONTROL_FLAG_PARSED << 32);
  QUESTION_DEFAULTS *defaults = &Path->Defaults;
  for (UINTN i = 0; i < holderCount; ++i) {
    const UINT8 *at = holders[i];
    const UINT32 step = kFormSteps.Step[at[0]];
    CollectQuestionDefaults(Path->HandleWord, at, After, defaults, at, FALSE);
    const UINTN kept = KeptExtraDefaults(defaults);
    const UINTN recordLength = RecordLength(defaults, kept);
    if (RecordFits(&Path->Room, recordLength)) {
      CONTROL_INFO *control = (CONTROL_INFO *)Path->Room.Control;
      FillQuestionRecord(Path->Room.Control, at, step, defaults, kept, (UINTN)at, Path->HandleWord, pageWord, flagsWord, 0);
      if (EFI_ERROR(FinishRecord(control, at[0], defaults))) return TRUE;   // the nested run ends there
      CommitStraightRecord(&Path->Room, recordLength);
    } else {
      FORM_RUN nested;
      memset(&nested, 0, sizeof(nested));
      nested.HiiHandle = Path->HandleWord;
      nested.Page = run->Page;
      nested.Nested = TRUE;
      nested.PageIndex = pageIndex;
      GiveBackRecordRoom(&Path->Room, run->Page);
      EFI_STATUS status = BuildRecord(&nested, at, (UINT16)STEP_TYPE(step), defaults, at);
      TakeRecordRoom(&Path->Room, run->Page);
      if (EFI_ERROR(status)) return TRUE;
    }
  }
  return TRUE;
}

// The straight path's question or holder at At (as long as its fixed fields ask; a holder
// with a scope): its own walk gathers what its scope holds and the form's walk passes over
// that scope; a holder is a condition level, opened before its record, whose scope the form's
// walk goes through. Returns the opcode after it, or null when the run ends there (a failed
// record, Run->Failed set, or a malformed scope). IsRef: At is a REF (a constant at each of
// the two callers below, so that a goto's three steps of its own take one test).
static inline __attribute__((always_inline)) const UINT8 *StraightQuestion(STRAIGHT_PATH *Path, const UINT8 *At,
                                                                           UINTN Length, UINT32 Step,
                                                                           const BOOLEAN isRef) {
  FORM_RUN *run = Path->Run;
  QUESTION_DEFAULTS *defaults = &Path->Defaults;
  const UINTN holder = (Step >> 7) & 1u;
  if (holder) {
    if (Path->ConditionDepth++ == 0) Path->ConditionStart = Path->FixedCondition != 0 ? Path->FixedCondition : (UINTN)At;
    if (Path->Depth < FORM_SCOPE_KINDS) Path->Walk->Kinds[Path->Depth] = 1;
    ++Path->Depth;
  }
  const UINTN condition = Path->FixedCondition | Path->ConditionStart;
  if (isRef && !run->Nested) NoteFormIdOpcode(At);
  const UINT16 type = (UINT16)STEP_TYPE(Step);
  CollectQuestionDefaultsInline(Path->HandleWord, At, Path->End, defaults, (const UINT8 *)Path->ConditionStart,
                                !run->Nested && !holder);
  const UINTN kept = KeptExtraDefaults(defaults);
  const UINTN recordLength = RecordLength(defaults, kept);
  if (RecordFits(&Path->Room, recordLength)) {
    CONTROL_INFO *control = (CONTROL_INFO *)Path->Room.Control;
    FillQuestionRecord(Path->Room.Control, At, Step, defaults, kept, condition, Path->HandleWord, Path->PageWord,
                       Path->FlagsWord, Path->KeyWord);
    if (isRef && Length >= 15) {
      control->DestinationPage = FindPageByFormId(IfrU16(At, 13));
      if (Length > 16) control->RefQuestionId = IfrU16(At, 15);
    }
    if (EFI_ERROR(FinishRecord(control, At[0], defaults))) {
      run->Failed = TRUE;
      return nullptr;
    }
    if (isRef && gFormSetParse.FormIdTableDeferred) {
      // A goto is noted with its position on the page: the page takes the straight path's
      // records first, so that its count of controls is the goto's position.
      GiveBackRecordRoom(&Path->Room, run->Page);
      TakeRecordRoom(&Path->Room, run->Page);
      NoteWaitingGoto((UINT32)(Path->Room.Control - Path->Room.Controls));
    }
    CommitStraightRecord(&Path->Room, recordLength);
  } else {
    // The buffers grow, or the record is built apart: the general builder does both.
    GiveBackRecordRoom(&Path->Room, run->Page);
    EFI_STATUS status = BuildRecord(run, At, type, defaults, (const UINT8 *)condition);
    TakeRecordRoom(&Path->Room, run->Page);
    if (EFI_ERROR(status)) {
      run->Failed = TRUE;
      return nullptr;
    }
  }
  const UINT8 *inside = At + Length;
  if (holder || !IfrHasScope(At)) return inside;
  const UINT8 *after = defaults->ScopeEnd;
  // A question's INCONSISTENT_IF and NO_SUBMIT_IF become records of the same page.
  if (!run->Nested && (defaults->WantsInconsistentRun || defaults->WantsNoSubmitRun) && after != nullptr &&
      after - inside >= 2) {
    // The run stops at the END that closes the question.
    const UINT32 scopeOpcodes = defaults->ScopeOpcodes, scopeUnknown = defaults->ScopeUnknownOpcodes;
    if (!RunPlainHolders(Path, inside, after)) {
      GiveBackRecordRoom(&Path->Room, run->Page);
      ParseNestedOpcodes(Path->HandleWord, inside, (UINTN)(after - inside), run->Page);
      TakeRecordRoom(&Path->Room, run->Page);
      run->End = Path->End;
    }
    defaults->ScopeOpcodes = scopeOpcodes;
    defaults->ScopeUnknownOpcodes = scopeUnknown;
  }
  if (after == nullptr) {
    ++gIfrParseStats.MalformedWalks;
    return nullptr;
  }
  // Every opcode inside the scope, its END included, counts in the key.
  run->Key = (UINT16)(run->Key + defaults->ScopeOpcodes);
  Path->KeyWord = (UINT64)run->Key << 32;
  if (!run->Nested) gIfrParseStats.UnknownOpcodes += defaults->ScopeUnknownOpcodes;
  // The END that closes the scope ends the table's walk when no scope is open around it.
  if (!run->Nested && run->BaseDepth + Path->Depth == 0) EndFormIdNotes();
  return after;
}

static __attribute__((noinline)) const UINT8 *RunStraightQuestion(STRAIGHT_PATH *Path, const UINT8 *At, UINTN Length,
                                                                   UINT32 Step) {
  return StraightQuestion(Path, At, Length, Step, FALSE);
}

static __attribute__((noinline)) const UINT8 *RunStraightRef(STRAIGHT_PATH *Path, const UINT8 *At, UINTN Length,
                                                              UINT32 Step) {
  return StraightQuestion(Path, At, Length, Step, TRUE);
}

// What a straight statement's record takes from its opcode kind: its type and page word, and
// whether it has a help token.
typedef struct {
  UINT64 TypeWord;
  UINT64 HelpMask;
} STATEMENT_WORDS;

static UINTN RunForm(FORM_RUN *Run, const UINT8 *Start, UINTN Left) {
  const UINT8 *end = Start + Left;
  Run->End = end;
  FORM_WALK walk;
  walk.Kinds[FORM_SCOPE_KINDS] = 0;   // every other slot is set when its scope opens
  // A run-ending END lies at depth 0, or at depth 1 for a form's own run.
  const UINTN exitDepth = Run->Nested ? 0 : 1;
  const UINTN fixedCondition = (UINTN)(Run->Nested ? nullptr : gFormSetParse.FormSetCondition);
  const UINTN atMask = fixedCondition != 0 ? 0 : ~(UINTN)0;   // a level opened starts at its opcode
  const UINTN recordMinimum = StraightRecordMinimum();
  PAGE_BUILD *const page = Run->Page;
  STRAIGHT_PATH path;
  path.Run = Run;
  path.End = end;
  path.Walk = &walk;
  path.FixedCondition = fixedCondition;
  path.HandleWord = Run->HiiHandle;
  path.PageWord = (UINT64)Run->PageIndex << 48;
  // The two straight statements' record words that depend on the opcode, by its lowest bit.
  STATEMENT_WORDS statementWords[2];
  for (UINT8 op : kStraightStatements) {
    const UINT32 step = kFormSteps.Step[op];
    statementWords[op & 1].TypeWord = ((UINT64)(step & (0xFFu << STEP_TYPE_SHIFT)) << (32 - STEP_TYPE_SHIFT)) | path.PageWord;
    statementWords[op & 1].HelpMask = (step & STEP_HELP) ? 0xFFFFu : 0;
  }
  const UINT8 *at = Start;
  const UINT8 *const safeEnd = Left > IFR_LENGTH_MASK ? end - IFR_LENGTH_MASK : Start;
  UINTN depth = 0;
  while (at < end) {
    // The straight path's state, taken from the run and the buffers it writes into.
    TakeRecordRoom(&path.Room, page);
    path.FlagsWord = CONTROL_NO_DESTINATION | ((UINT64)(CONTROL_FLAG_PARSED | (Run->Locked ? CONTROL_FLAG_LOCKED : 0)) << 32);
    path.KeyWord = (UINT64)Run->Key << 32;
    UINTN conditionDepth = Run->ConditionDepth;
    UINTN conditionStart = (UINTN)Run->ConditionStart;
    UINTN length = 0;
    BOOLEAN ended = FALSE;   // the run ends here, all of Left taken
    // Where statement records and their offsets go, in registers: stores to the records could
    // otherwise be the path's own fields, which would be read again after each one.
    UINT8 *record = path.Room.Control;
    UINT8 *offset = path.Room.Offset;
    for (;;) {
      // IfrWalkLength's tests: a header before the end, a length of at least 2 that stays
      // before it (one compare). Further than an opcode's longest from the end only the
      // length's lower bound is left to test; nearer, the header is read only after the tests
      // (a length of 0 stands in for it and takes them).
      static const UINT8 kNearEnd = 0;
      length = (UINTN)(*(at < safeEnd ? at + 1 : &kNearEnd) & IFR_LENGTH_MASK);
      if (length < 2) {
        if ((UINTN)(end - at) < 2) break;
        length = (UINTN)(at[1] & IFR_LENGTH_MASK);
        if (length - 2 > (UINTN)(end - at) - 2) {
          length = 0;
          break;
        }
      }
      const UINT8 op = at[0];
      const UINTN header = at[1];
      // Whether an opcode is a straight statement (SUBTITLE or TEXT without a scope) is the
      // walk's least predictable outcome: tested first, on the opcode byte but its lowest bit
      // and on the scope bit, so that a wrong guess is found before any table is read.
      if (((op | (header << 8)) & 0x80FEu) == EFI_IFR_SUBTITLE_OP) {
        // A statement without a scope: its record is its header alone.
        const STATEMENT_WORDS *kind = &statementWords[op & 1];
        if (length < recordMinimum ||
            (UINTN)(path.Room.ControlsLimit - record) < AlignControlLength(sizeof(CONTROL_INFO) + RECORD_SLACK) ||
            (UINTN)(path.Room.OffsetsLimit - offset) < 4)
          break;
        const UINT64 words[8] = {path.HandleWord,
                                 0,
                                 kind->TypeWord,
                                 path.FlagsWord,
                                 ((UINT64)FieldU16(at, 4) & kind->HelpMask) | path.KeyWord,
                                 (UINT64)(UINTN)at,
                                 (UINT64)(fixedCondition | conditionStart),
                                 (UINT64)FieldU16(at, 2) << 32};
        for (UINTN i = 0; i < 8; ++i) memcpy(record + 8 * i, &words[i], 8);
        const UINT32 recordOffset = (UINT32)(record - path.Room.Controls);
        memcpy(offset, &recordOffset, 4);
        record += sizeof(CONTROL_INFO);
        offset += 4;
        at += length;
        continue;
      }
      const UINT32 step = kFormWalkSteps.Step[2 * (UINTN)op + (header >> 7)];
      if ((step & (STEP_QUESTION | STEP_GENERAL)) == 0) {
        // The opcodes it passes over, the ENDs and the condition levels, in no pattern: one
        // path, its outcomes computed.
        if (step == 0) {   // most of them: expressions, options, defaults
          at += length;
          continue;
        }
        const UINTN isEnd = step & STEP_END;
        if (isEnd & (UINTN)(depth <= exitDepth)) break;
        const UINTN opening = (step >> 1) & 1u;
        depth -= isEnd;
        const UINTN slot = depth < FORM_SCOPE_KINDS ? depth : FORM_SCOPE_KINDS;
        // A slot marks a condition level only while the level counts in conditionDepth.
        const UINTN closing = isEnd & walk.Kinds[slot];
        conditionDepth -= closing;
        // The last condition level closed takes its start along; the first one opened sets it.
        const UINTN edge = (closing | opening) & (UINTN)(conditionDepth == 0);
        const UINTN newStart = (fixedCondition | ((UINTN)at & atMask)) & (0 - opening);
        conditionStart ^= (conditionStart ^ newStart) & (0 - edge);   // computed, not branched on
        conditionDepth += opening;
        walk.Kinds[slot] = (UINT8)(opening & (UINTN)(depth < FORM_SCOPE_KINDS));
        depth += (step >> 10) & 1u;
        at += length;
        continue;
      }
      if (!(step & STEP_QUESTION) || length < IfrMinimumLength(op)) break;
      path.Depth = depth;
      path.ConditionDepth = conditionDepth;
      path.ConditionStart = conditionStart;
      path.Room.Control = record;
      path.Room.Offset = offset;
      at = (step & STEP_REF) ? RunStraightRef(&path, at, length, step) : RunStraightQuestion(&path, at, length, step);
      record = path.Room.Control;
      offset = path.Room.Offset;
      depth = path.Depth;
      conditionDepth = path.ConditionDepth;
      conditionStart = path.ConditionStart;
      if (at == nullptr) {
        ended = TRUE;
        break;
      }
    }
    // Back into the run and the buffers, for the general path and for the run's end.
    path.Room.Control = record;
    path.Room.Offset = offset;
    Run->ConditionDepth = conditionDepth;
    Run->ConditionStart = (const UINT8 *)conditionStart;
    GiveBackRecordRoom(&path.Room, page);
    if (ended) {
      if (Run->Failed && !Run->Nested) SpoilFormIdNotes();
      return Left;
    }
    if (at >= end) break;
    if (length == 0 || (UINTN)(end - at) < 2) {
      ++gIfrParseStats.MalformedWalks;
      return Left;
    }
    Run->Unknown += !IsKnownIfrOpcode(at[0]);
    walk.At = at;
    walk.Depth = depth;
    UINTN consumed;
    if (RunOpcode(Run, &walk, Start, Left, length, &consumed)) return consumed;
    at = walk.At;
    depth = walk.Depth;
  }
  return Left;
}

UINTN ParseFormOpcodes(UINT64 HiiHandle, const UINT8 *Form, UINTN Left, PAGE_BUILD *Page) {
  FORM_RUN run;
  memset(&run, 0, sizeof(run));
  run.HiiHandle = HiiHandle;
  run.Page = Page;
  run.PageIndex = NextPageIndex();
  run.BaseDepth = gFormSetParse.FormDepth;
  UINTN consumed = RunForm(&run, Form, Left);
  gIfrParseStats.UnknownOpcodes += run.Unknown;
  return consumed;
}

UINTN ParseNestedOpcodes(UINT64 HiiHandle, const UINT8 *Start, UINTN Left, PAGE_BUILD *Page) {
  FORM_RUN run;
  memset(&run, 0, sizeof(run));
  run.HiiHandle = HiiHandle;
  run.Page = Page;
  run.Nested = TRUE;
  run.PageIndex = NextPageIndex();
  return RunForm(&run, Start, Left);
}
