// The defaults, flags and variable of one question, gathered from its opcode and its scope.
#pragma once

#include "engine/SetupData.h"
#include "platform/Uefi.h"

#define QUESTION_DEFAULT_MAX_WIDTH 128   // an opcode is at most 127 bytes long
#define QUESTION_EXTRA_DEFAULTS_MAX 8

typedef struct {
  UINT16 DefaultId;
  UINT16 Width;
  UINT8 Value[QUESTION_DEFAULT_MAX_WIDTH];
} EXTRA_DEFAULT;

typedef struct {
  UINT32 VariableIndex;
  UINT32 Width;                 // 0: no default (a whole word: read right after it is written)
  UINT32 ExtraCount;
  UINT32 Flags;                 // control flags
  BOOLEAN WantsInconsistentRun;
  BOOLEAN WantsNoSubmitRun;
  // What the one walk over the question's scope found, so that the form's walk needs no other.
  const UINT8 *ScopeEnd;        // after the END that closes the scope (after the opcode without
                                // one); null when the scope runs past the end or is malformed
  UINT32 ScopeOpcodes;          // opcodes inside the scope, its END included
  UINT32 ScopeUnknownOpcodes;   // those of them that the IFR reference does not define
  const UINT8 *DevicePath;      // first VARSTORE_DEVICE of the scope, or null
  BOOLEAN MapExpression;        // a MAP, READ or WRITE stands in the scope
  BOOLEAN CheckboxSwitch;       // a GUID opcode of the extended checkbox stands in the scope
  const UINT8 *Walked;          // the question and the package end that the walk was given
  const UINT8 *WalkEnd;
  UINT16 ValuesZeroed;          // FailSafe and Optimized hold no stale bytes below this width
  // The value buffers come last: only the bytes up to the width are ever set or read.
  UINT8 FailSafe[QUESTION_DEFAULT_MAX_WIDTH];
  UINT8 Optimized[QUESTION_DEFAULT_MAX_WIDTH];
  EXTRA_DEFAULT Extra[QUESTION_EXTRA_DEFAULTS_MAX];
} QUESTION_DEFAULTS;

// A checkbox record's control type (CONTROL_TYPE_CHECKBOX or _EX), as GetCheckboxControlType
// finds it: from what the walk of its question found (Defaults) when that walk went through the
// same opcodes, else by a walk of its own.
UINT16 CheckboxControlTypeOf(CONTROL_INFO *Control, const QUESTION_DEFAULTS *Defaults);
// Copies the value of Type at Value (Available bytes readable) into Destination (room for
// QUESTION_DEFAULT_MAX_WIDTH bytes; the bytes past Size are left as they were, the first is 0
// when Size is 0); Size is the value's width. Opcode is the DEFAULT (for
// BUFFER, REF and OTHER); FALSE when an OTHER value is an expression rather than a constant.
BOOLEAN ReadIfrValue(UINT8 Type, const UINT8 *Value, UINTN Available, UINT16 *Size, UINT8 *Destination,
                     const UINT8 *Opcode, const UINT8 *End);

// Walks the question at Question (inside a package ending at End) and its scope. Returns the
// number of extra defaults. NoteFormIds: the form-id table's opcodes of the scope are noted
// (NoteFormIdOpcode), for a scope that the form's walk passes over. Out of line, for the walks
// that take it now and then; CollectQuestionDefaultsInline is the same walk, inline.
UINTN CollectQuestionDefaults(UINT64 HiiHandle, const UINT8 *Question, const UINT8 *End, QUESTION_DEFAULTS *Out,
                              const UINT8 *ConditionStart, BOOLEAN NoteFormIds);

#include "engine/QuestionWalk.h"
