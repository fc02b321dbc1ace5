#include "engine/QuestionDefaults.h"

#include <stddef.h>
#include <string.h>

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

// Clears the value bytes from the last cleared width up to Width, before they are set or exposed.
static VOID ZeroValuesTo(QUESTION_DEFAULTS *Out, UINT16 Width) {
  if (Width <= Out->ValuesZeroed) return;
  memset(Out->FailSafe + Out->ValuesZeroed, 0, Width - Out->ValuesZeroed);
  memset(Out->Optimized + Out->ValuesZeroed, 0, Width - Out->ValuesZeroed);
  Out->ValuesZeroed = Width;
}

UINTN CollectQuestionDefaults(UINT64 HiiHandle, const UINT8 *Question, const UINT8 *End, QUESTION_DEFAULTS *Out,
                              const UINT8 *ConditionStart) {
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
  switch (op) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
      natural = (UINT16)(1u << (flags13 & EFI_IFR_NUMERIC_SIZE));
      Out->VariableIndex = ResolveQuestionVariable(IfrU16(Question, 8), HiiHandle, Question);
      Out->Flags |= QuestionFlagsToControl(questionFlags);
      break;
    case EFI_IFR_CHECKBOX_OP:
      natural = 1;
      Out->VariableIndex = ResolveQuestionVariable(IfrU16(Question, 8), HiiHandle, Question);
      Out->Flags |= QuestionFlagsToControl(questionFlags);
      if (flags13 & EFI_IFR_CHECKBOX_DEFAULT) Out->Optimized[0] = 1;
      if (flags13 & EFI_IFR_CHECKBOX_DEFAULT_MFG) Out->FailSafe[0] = 1;
      if (flags13 & (EFI_IFR_CHECKBOX_DEFAULT | EFI_IFR_CHECKBOX_DEFAULT_MFG)) Out->Width = 1;
      break;
    case EFI_IFR_PASSWORD_OP: case EFI_IFR_STRING_OP: case EFI_IFR_ACTION_OP:
    case EFI_IFR_DATE_OP: case EFI_IFR_TIME_OP:
      Out->VariableIndex = ResolveQuestionVariable(IfrU16(Question, 8), HiiHandle, Question);
      Out->Flags |= QuestionFlagsToControl(questionFlags);
      break;
    case EFI_IFR_ORDERED_LIST_OP:
      natural = flags13;   // the maximum container count
      Out->VariableIndex = ResolveQuestionVariable(IfrU16(Question, 8), HiiHandle, Question);
      Out->Flags |= QuestionFlagsToControl(questionFlags);
      break;
    case EFI_IFR_REF_OP:
      Out->VariableIndex = VARIABLE_INDEX_NONE;
      Out->Flags |= QuestionFlagsToControl(questionFlags);
      break;
    default:
      break;
  }
  if ((op == EFI_IFR_DATE_OP || op == EFI_IFR_TIME_OP) && (flags13 & EFI_QF_DATE_STORAGE) == QF_DATE_STORAGE_TIME)
    SetRefresh(Out, 5);
  if (op == EFI_IFR_ACTION_OP && ConditionStart != nullptr && GetSuppressIfValue(ConditionStart, Question) == 11)
    SetRefresh(Out, 1);

  if (IfrHasScope(Question)) {
    const UINT8 *at = Question + length;
    UINTN depth = 1;
    UINT8 value[QUESTION_DEFAULT_MAX_WIDTH];
    // Counted apart and stored once: a store to Out at each opcode would be redone before every
    // read of the opcode bytes, which the compiler cannot tell apart from Out.
    UINT32 scopeOpcodes = 0, scopeUnknown = 0;
    Out->ScopeEnd = nullptr;
    while (depth != 0) {
      UINTN l = IfrWalkLength(at, End);   // Question and End were checked above
      if (l == 0) break;
      UINT8 inner = at[0];
      UINT16 size = 0;
      ++scopeOpcodes;
      if (!IsKnownIfrOpcode(inner)) ++scopeUnknown;
      // One dispatch per opcode: most opcodes of a scope (expressions, options without a
      // default) need nothing here.
      switch (inner) {
        case EFI_IFR_VARSTORE_DEVICE_OP:
          if (l >= 4 && Out->DevicePath == nullptr) Out->DevicePath = at;
          break;
        case EFI_IFR_MAP_OP: case EFI_IFR_READ_OP: case EFI_IFR_WRITE_OP:
          Out->MapExpression = TRUE;
          break;
        case EFI_IFR_ONE_OF_OPTION_OP:
          if (l >= 6 && (at[4] & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG))) {
            UINT8 optionFlags = at[4];
            ReadIfrValue(at[5], at + 6, l - 6, &size, value, at, End);
            UINT16 width = natural != 0 ? natural : size;
            if (width > QUESTION_DEFAULT_MAX_WIDTH) width = QUESTION_DEFAULT_MAX_WIDTH;
            UINT16 copy = size < width ? size : width;
            ZeroValuesTo(Out, width);
            if (optionFlags & EFI_IFR_OPTION_DEFAULT) memcpy(Out->Optimized, value, copy);
            if (optionFlags & EFI_IFR_OPTION_DEFAULT_MFG) memcpy(Out->FailSafe, value, copy);
            if (width > Out->Width) Out->Width = width;
          }
          break;
        case EFI_IFR_DEFAULT_OP:
          if (l >= 5) {
            UINT16 id = IfrU16(at, 2);
            UINT8 type = at[4];
            BOOLEAN constant = ReadIfrValue(type, at + 5, l - 5, &size, value, at, End);
            if ((IfrHasScope(at) && type > EFI_IFR_TYPE_BUFFER) || !constant || (type == EFI_IFR_TYPE_OTHER && size == 0))
              Out->Flags |= CONTROL_FLAG_DEFAULT_EXPRESSION;
            UINT16 width = natural != 0 ? natural : (size > Out->Width ? size : Out->Width);
            if (width > QUESTION_DEFAULT_MAX_WIDTH) width = QUESTION_DEFAULT_MAX_WIDTH;
            UINT16 copy = size < width ? size : width;
            ZeroValuesTo(Out, width);
            if (id == EFI_HII_DEFAULT_CLASS_STANDARD) memcpy(Out->Optimized, value, copy);
            if (id == 0x20) memcpy(Out->FailSafe, value, copy);
            if (Out->ExtraCount < QUESTION_EXTRA_DEFAULTS_MAX) {
              EXTRA_DEFAULT *extra = &Out->Extra[Out->ExtraCount++];
              extra->DefaultId = id;
              extra->Width = size;
              memcpy(extra->Value, value, size);
            }
            Out->Width = width;
          }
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
        case EFI_IFR_END_OP:
          --depth;
          break;
        default:
          break;
      }
      if (inner != EFI_IFR_END_OP && IfrHasScope(at)) ++depth;
      at += l;
    }
    Out->ScopeOpcodes = scopeOpcodes;
    Out->ScopeUnknownOpcodes = scopeUnknown;
    if (depth == 0) Out->ScopeEnd = at;
  }

  // Only name/value stores take their names from questions; an EFI or buffer store's
  // VarStoreInfo is an offset, not a token.
  if (Out->VariableIndex != 0 && Out->VariableIndex != VARIABLE_INDEX_NONE) {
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
