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

// Builds and appends the record of one statement, question or condition holder: in place at
// the end of the control data, or apart (during a reparse) and then copied.
static EFI_STATUS BuildRecord(FORM_RUN *Run, const UINT8 *Op, UINT16 Type, const QUESTION_DEFAULTS *Defaults,
                              const UINT8 *Condition) {
  UINT8 op = Op[0];
  UINT16 w = Defaults->Width;
  UINTN n = (w <= 8 && ((0x116u >> w) & 1)) ? Defaults->ExtraCount : 0;   // widths 1, 2, 4 and 8
  UINTN length = sizeof(CONTROL_INFO) + 2 * (UINTN)w + n * ((UINTN)w + 2);
  UINT8 apart[sizeof(CONTROL_INFO) + 2 * QUESTION_DEFAULT_MAX_WIDTH +
              QUESTION_EXTRA_DEFAULTS_MAX * (QUESTION_DEFAULT_MAX_WIDTH + 2) + RECORD_SLACK];
  CONTROL_INFO *control = ReserveControlRecord(length + RECORD_SLACK);
  const BOOLEAN inPlace = control != nullptr;
  if (!inPlace) control = (CONTROL_INFO *)apart;
  UINT8 *buffer = (UINT8 *)control;
  memset(buffer, 0, sizeof(CONTROL_INFO));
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
  control->ExtraDefaultCount = (UINT8)n;
  UINT8 *at = buffer + sizeof(CONTROL_INFO);
  if (w <= 8) {
    // Each value in one 8-byte store, its bytes past the width cleared: what lands past the
    // value is overwritten by the next one, or is padding or free space (RECORD_SLACK).
    CopyValueWord(at, Defaults->FailSafe, w);
    CopyValueWord(at + w, Defaults->Optimized, w);
  } else {
    memcpy(at, Defaults->FailSafe, w);
    memcpy(at + w, Defaults->Optimized, w);
  }
  at += 2 * w;
  for (UINTN i = 0; i < n; ++i) {   // n is 0 unless the width is 1, 2, 4 or 8
    memcpy(at, &Defaults->Extra[i].DefaultId, 2);
    CopyValueWord(at + 2, Defaults->Extra[i].Value, Defaults->Extra[i].Width < w ? Defaults->Extra[i].Width : w);
    at += 2 + w;
  }
  if (op == EFI_IFR_CHECKBOX_OP) control->ControlType = GetCheckboxControlType(control);
  if (control->Flags & CONTROL_FLAG_REFRESH_GROUP) {
    EFI_STATUS status = RegisterControlRefreshEvent(control);
    if (EFI_ERROR(status)) return status;
  }
  // The padding up to the next multiple of 8 is cleared here, in one store.
  const UINT64 zero = 0;
  memcpy(buffer + length, &zero, 8);
  UINT32 offset;
  EFI_STATUS status = inPlace ? CommitControlRecord(AlignControlLength(length), &offset)
                              : AppendControlRecord(buffer, length, &offset);
  if (EFI_ERROR(status)) return status;
  if (op == EFI_IFR_REF_OP && gFormSetParse.FormIdTableDeferred) NoteWaitingGoto(offset);
  return AppendControlOffset(Run->Page, offset);
}

static const UINT8 *RecordCondition(FORM_RUN *Run) {
  if (!Run->Nested && gFormSetParse.FormSetCondition != nullptr) return gFormSetParse.FormSetCondition;
  return Run->ConditionStart;
}

#define FORM_SCOPE_KINDS 64

static_assert(RUN_END == 0x08u, "the walk's fast path shifts the END class down to 1");

static UINTN RunForm(FORM_RUN *Run, const UINT8 *Start, UINTN Left) {
  const UINT8 *end = Start + Left;
  Run->End = end;
  // The scopes the walk is inside: 1 for a condition level, 0 for others; deeper scopes share
  // the spare last slot, which stays 0.
  UINT8 kinds[FORM_SCOPE_KINDS + 1];
  memset(kinds, 0, sizeof(kinds));
  UINTN depth = 0;
  const UINT8 *at = Start;
  while (at < end) {
    UINTN length = IfrWalkLength(at, end);
    if (length == 0) {
      ++gIfrParseStats.MalformedWalks;
      return Left;
    }
    UINT8 op = at[0];
    Run->Unknown += !IsKnownIfrOpcode(op);
    const UINT8 opClass = kRunClasses.Class[op];
    if ((opClass & ~RUN_END) == 0) {
      // Passed over (only its scope counts) or an END: most opcodes of a form, in no pattern,
      // so both take one path whose outcomes are computed rather than branched on.
      const UINTN isEnd = opClass >> 3;
      if (isEnd & (depth == 0)) {
        // A stray END ends the run. The table's walk ends there too when no scope is open
        // around the form; else it closes a scope there that the form-set walk never sees.
        if (!Run->Nested) {
          if (Run->BaseDepth <= 1) EndFormIdNotes();
          else SpoilFormIdNotes();
        }
        return (UINTN)(at + length - Start);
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
      if (isEnd & (depth == 0) & (UINTN)!Run->Nested) {   // the END of the form
        if (Run->BaseDepth == 0) EndFormIdNotes();   // outside every scope: the table's walk ends here
        return (UINTN)(at - Start);
      }
      continue;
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
        return Left;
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
        return Left;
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
      at = after;
      continue;
    }
    if (IfrHasScope(at)) {
      if (depth < FORM_SCOPE_KINDS) kinds[depth] = conditionLevel ? 1 : 0;
      ++depth;
    }
    at += length;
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
