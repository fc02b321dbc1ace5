#include "engine/QuestionDefaults.h"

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

// An option with a default flag whose value ReadIfrValue reads (a buffer, an expression, a
// value cut short): out of line, as are the rarer opcodes below.
VOID GatherIrregularOption(QUESTION_DEFAULTS *Out, const UINT8 *At, UINTN Length, const UINT8 *End, UINT16 Natural) {
  UINT8 value[QUESTION_DEFAULT_MAX_WIDTH];
  memset(value, 0, 8);   // its first word is read whole by the merges
  UINT16 size = 0;
  const UINT8 optionFlags = At[4];
  ReadIfrValue(At[5], At + 6, Length - 6, &size, value, At, End);
  const UINT16 width = CapWidth(Natural != 0 ? Natural : size);
  const UINT16 copy = size < width ? size : width;
  ZeroValuesTo(Out, width);
  if (optionFlags & EFI_IFR_OPTION_DEFAULT) MergeValueBytes(Out->Optimized, value, copy);
  if (optionFlags & EFI_IFR_OPTION_DEFAULT_MFG) MergeValueBytes(Out->FailSafe, value, copy);
  if (width > Out->Width) Out->Width = width;
}

// A DEFAULT whose value ReadIfrValue reads, or the rarer opcodes of a scope.
VOID GatherRareScopeOpcode(QUESTION_DEFAULTS *Out, const UINT8 *At, UINTN Length, const UINT8 *End, UINT16 Natural,
                           BOOLEAN NoteFormIds) {
  switch (At[0]) {
    case EFI_IFR_DEFAULT_OP: {
      if (Length < 5) break;
      UINT8 value[QUESTION_DEFAULT_MAX_WIDTH];
      memset(value, 0, 8);   // its first word is read whole by the merges
      UINT16 size = 0;
      const UINT16 id = IfrU16(At, 2);
      const UINT8 type = At[4];
      const BOOLEAN constant = ReadIfrValue(type, At + 5, Length - 5, &size, value, At, End);
      if ((IfrHasScope(At) && type > EFI_IFR_TYPE_BUFFER) || !constant || (type == EFI_IFR_TYPE_OTHER && size == 0))
        Out->Flags |= CONTROL_FLAG_DEFAULT_EXPRESSION;
      const UINT16 width = CapWidth(Natural != 0 ? Natural : (size > Out->Width ? size : Out->Width));
      const UINT16 copy = size < width ? size : width;
      ZeroValuesTo(Out, width);
      if (id == EFI_HII_DEFAULT_CLASS_STANDARD) MergeValueBytes(Out->Optimized, value, copy);
      if (id == FAIL_SAFE_DEFAULT_ID) MergeValueBytes(Out->FailSafe, value, copy);
      if (Out->ExtraCount < QUESTION_EXTRA_DEFAULTS_MAX) {
        EXTRA_DEFAULT *extra = &Out->Extra[Out->ExtraCount++];
        extra->DefaultId = id;
        extra->Width = size;
        // Its readers take Width bytes: a short value moves in one 8-byte copy.
        if (size <= 8) memcpy(extra->Value, value, 8);
        else memcpy(extra->Value, value, size);
      }
      Out->Width = width;
      break;
    }
    case EFI_IFR_VARSTORE_DEVICE_OP:
      if (Length >= 4 && Out->DevicePath == nullptr) Out->DevicePath = At;
      break;
    case EFI_IFR_MAP_OP: case EFI_IFR_READ_OP: case EFI_IFR_WRITE_OP:
      Out->MapExpression = TRUE;
      break;
    case EFI_IFR_LOCKED_OP:
      Out->Flags |= CONTROL_FLAG_LOCKED;
      break;
    case EFI_IFR_REFRESH_OP:
      if (Length >= 3) SetRefresh(Out, At[2] < 52 ? At[2] * 5u : 255u);
      break;
    case EFI_IFR_REFRESH_ID_OP:
      if (Length >= 18) Out->Flags |= CONTROL_FLAG_REFRESH_GROUP;
      break;
    case EFI_IFR_INCONSISTENT_IF_OP:
      Out->WantsInconsistentRun = TRUE;
      break;
    case EFI_IFR_NO_SUBMIT_IF_OP:
      Out->WantsNoSubmitRun = TRUE;
      break;
    case EFI_IFR_FORM_OP: case EFI_IFR_FORM_MAP_OP: case EFI_IFR_REF_OP:
      if (NoteFormIds) NoteFormIdOpcode(At);
      break;
    case EFI_IFR_GUID_OP:
      if (Length >= 18) {
        EFI_GUID guid;
        memcpy(&guid, At + 2, sizeof(guid));
        if (EngineGuidEqual(&guid, &gCheckboxSwitchGuid)) Out->CheckboxSwitch = TRUE;
      }
      break;
    default:
      break;
  }
}

// The name/value store's record of a question gets its name token (and its name once).
VOID NameNameValueRecord(UINT64 HiiHandle, const UINT8 *Question, UINT32 Index) {
  VARIABLE_INFO *variable = GetParseVariable(Index);
  if (variable == nullptr || !(variable->Flags & VARIABLE_FLAG_NAME_VALUE)) return;
  variable->NameToken = IfrU16(Question, 10);
  if (variable->Name[0] != 0) return;
  CHAR16 name[VARIABLE_NAME_CHARS];
  if (!ReadFormSetName(HiiHandle, variable->NameToken, name)) return;
  for (UINTN i = 0; i < VARIABLE_NAME_CHARS - 1 && name[i] != 0; ++i) variable->Name[i] = name[i];
  NoteVariableNamed(Index);
}

UINTN CollectQuestionDefaults(UINT64 HiiHandle, const UINT8 *Question, const UINT8 *End, QUESTION_DEFAULTS *Out,
                              const UINT8 *ConditionStart, BOOLEAN NoteFormIds) {
  return CollectQuestionDefaultsInline(HiiHandle, Question, End, Out, ConditionStart, NoteFormIds);
}

UINT16 CheckboxControlTypeOf(CONTROL_INFO *Control, const QUESTION_DEFAULTS *Defaults) {
  // The walk of the question from the same opcode to the end of the package that holds it
  // passed the opcodes that GetCheckboxControlType's walk reads, and stopped where that one
  // stops (at the scope's END or a malformed opcode).
  const UINT8 *op = (const UINT8 *)(UINTN)Control->OpcodeAddress;
  if (op != nullptr && op == Defaults->Walked && Defaults->WalkEnd == FindIfrPackageEnd(op))
    return Defaults->CheckboxSwitch ? CONTROL_TYPE_CHECKBOX_EX : CONTROL_TYPE_CHECKBOX;
  return GetCheckboxControlType(Control);
}
