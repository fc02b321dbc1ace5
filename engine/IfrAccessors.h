// Readers of the IFR opcodes that controls point at (UEFI 2.x, "IFR opcode reference"). Forms
// packages come from other drivers, so every fixed-offset field is read only when the opcode
// is long enough, and every walk over a scope stays inside the package that holds it.
#pragma once

#include "engine/SetupData.h"
#include "platform/Ifr.h"
#include "platform/Uefi.h"

#define IFR_SCOPE_BIT 0x80u
#define IFR_LENGTH_MASK 0x7Fu

// ---- package bounds -------------------------------------------------------------------------
// Every package whose opcodes controls point into is registered with its byte range, so that
// a scope walk that starts at a control's opcode knows where the package ends.
EFI_STATUS RegisterIfrPackage(const UINT8 *Start, UINTN Length);
VOID UnregisterIfrPackage(const UINT8 *Start);
VOID ClearIfrPackages();
// End of the registered package that holds Address; null when none does.
const UINT8 *FindIfrPackageEnd(const UINT8 *Address);

// ---- opcode walking -------------------------------------------------------------------------
inline UINT8 IfrOpLength(const UINT8 *Op) { return (UINT8)(Op[1] & IFR_LENGTH_MASK); }
inline BOOLEAN IfrHasScope(const UINT8 *Op) { return (Op[1] & IFR_SCOPE_BIT) != 0; }
// Length of the opcode at Op when its header and all of it lie before End and it is at least
// 2 bytes long; 0 otherwise (the walk must end).
// Inline: every walk calls it once per opcode.
inline UINTN IfrCheckedLength(const UINT8 *Op, const UINT8 *End) {
  if (Op == nullptr || End == nullptr) return 0;
  const INTN left = (INTN)((UINTN)End - (UINTN)Op);   // negative when Op lies past End
  if (left < 2) return 0;
  UINTN length = IfrOpLength(Op);
  if (length < 2 || length > (UINTN)left) return 0;
  return length;
}
// The same for a walk whose Op and End are known to be non-null (checked once before it).
inline UINTN IfrWalkLength(const UINT8 *Op, const UINT8 *End) {
  const INTN left = (INTN)((UINTN)End - (UINTN)Op);
  if (left < 2) return 0;
  UINTN length = IfrOpLength(Op);
  if (length < 2 || length > (UINTN)left) return 0;
  return length;
}
// The opcode after the scope that Op opens (after its closing END), or after Op itself when it
// opens none. Null when the package ends first or an opcode is malformed.
const UINT8 *IfrSkipScope(const UINT8 *Op, const UINT8 *End);
// The same, calling Visit for every opcode inside the scope (its END included) as far as the
// walk gets.
const UINT8 *IfrSkipScopeVisiting(const UINT8 *Op, const UINT8 *End, VOID (*Visit)(const UINT8 *Opcode));
// Fields at fixed offsets; FALSE (and 0) when the opcode is too short for the field.
inline BOOLEAN IfrReadU8(const UINT8 *Op, UINTN Offset, UINT8 *Value) {
  *Value = 0;
  if (Op == nullptr || Offset + 1 > IfrOpLength(Op)) return FALSE;
  *Value = Op[Offset];
  return TRUE;
}
inline BOOLEAN IfrReadU16(const UINT8 *Op, UINTN Offset, UINT16 *Value) {
  *Value = 0;
  if (Op == nullptr || Offset + 2 > IfrOpLength(Op)) return FALSE;
  *Value = (UINT16)(Op[Offset] | (Op[Offset + 1] << 8));
  return TRUE;
}
BOOLEAN IfrReadU32(const UINT8 *Op, UINTN Offset, UINT32 *Value);
BOOLEAN IfrReadU64(const UINT8 *Op, UINTN Offset, UINT64 *Value);
inline UINT16 IfrU16(const UINT8 *Op, UINTN Offset) {   // 0 when too short
  UINT16 value;
  IfrReadU16(Op, Offset, &value);
  return value;
}
constexpr inline BOOLEAN IsIfrQuestionOpcode(UINT8 Opcode) {
  switch (Opcode) {
    case EFI_IFR_ONE_OF_OP: case EFI_IFR_CHECKBOX_OP: case EFI_IFR_NUMERIC_OP: case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP: case EFI_IFR_RESET_BUTTON_OP: case EFI_IFR_REF_OP: case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP: case EFI_IFR_STRING_OP: case EFI_IFR_ORDERED_LIST_OP:
      return TRUE;
    default:
      return FALSE;
  }
}
// Shortest length at which the engine reads every fixed field of the opcode (a table: the
// parse looks it up for every record).
typedef struct {
  UINT8 Length[256];
} IFR_MINIMUM_LENGTH_TABLE;
extern const IFR_MINIMUM_LENGTH_TABLE gIfrMinimumLengths;
inline UINTN IfrMinimumLength(UINT8 Opcode) { return gIfrMinimumLengths.Length[Opcode]; }
// TRUE for opcode numbers the IFR reference defines.
constexpr inline BOOLEAN IsKnownIfrOpcode(UINT8 Opcode) { return Opcode >= EFI_IFR_FORM_OP && Opcode <= EFI_IFR_MATCH2_OP; }

// ---- token and limit accessors --------------------------------------------------------------
UINT16 GetHelpToken(const UINT8 *Opcode);
UINT16 GetPromptToken(const UINT8 *Opcode);
UINT16 GetTitleToken(const UINT8 *Opcode);
UINT64 GetQuestionMinimum(const UINT8 *Opcode);
UINT64 GetQuestionMaximum(const UINT8 *Opcode);
UINT64 GetNumericStep(const UINT8 *Opcode);
UINT16 GetQuestionStorageWidth(const UINT8 *Opcode);
// The page whose form set's name/value stores address their values from 0.
extern UINT32 gStoragePageIndex;
UINT16 GetQuestionStorageOffset(const UINT8 *Opcode);
// The same for a given form set (callers that know the page pass its handle).
UINT16 GetQuestionStorageOffsetForHandle(const UINT8 *Opcode, UINT64 HiiHandle);
// For a stretch of work that asks for many questions' offsets (setup entry's callbacks and
// defaults caches): the name/value stores are gathered once, so that each question's offset
// no longer scans the whole list. The stretches nest; once the variable list is set again
// (a reparse joined a new one) lookups scan as before. FALSE (lookups scan) when memory is short.
BOOLEAN BeginStorageOffsetLookups();
VOID EndStorageOffsetLookups();

// ---- options --------------------------------------------------------------------------------
EFI_STATUS GetOptionList(CONTROL_INFO *Control, EFI_HII_HANDLE *HiiHandle, UINT16 **Tokens, UINT64 **Values,
                         UINTN *Count, BOOLEAN *HasCallback, UINT16 *QuestionId);
// Appends the control's ONE_OF_OPTIONs that no SUPPRESS_IF inside the question hides; the
// arrays grow by 10 entries.
VOID CollectOneOfOptions(CONTROL_INFO *Control, UINT16 **Tokens, UINT64 **Values, UINTN *Count, UINTN *Capacity);
UINT8 GetOrderedListElementSize(CONTROL_INFO *Control, UINT8 *ValueType, UINT8 *Size);
// Value of the first EQ_ID_VAL in the innermost SUPPRESS_IF opened from Start before End; -1
// when there is none.
INT32 GetSuppressIfValue(const UINT8 *Start, const UINT8 *End);
UINT32 GetConditionVariableIndex(CONTROL_INFO *Control);
const UINT8 *FindSpecialGuidRecord(CONTROL_INFO *Control, UINT32 *VariableIndex, SPECIAL_GUID_INFO **Record);
UINT16 GetSpecialControlKey(CONTROL_INFO *Control, SPECIAL_GUID_INFO **Record);
#define SPECIAL_CONTROL_KEY_NONE 0xFFFEu
// A private copy of the control's condition bytes and question opcode with room for Count more
// 28-byte ONE_OF_OPTIONs and 40 bytes; the control points at it. Returns the copied question
// opcode, or null.
UINT8 *CopyControlOpcodes(UINTN Count, CONTROL_INFO *Control);
VOID FreeControlOpcodeCopies();
UINT16 GetControlValueWidth(CONTROL_INFO *Control);
BOOLEAN IsPasswordEncoded(CONTROL_INFO *Control);
// The GUID opcode in a checkbox's scope that makes it an extended checkbox.
extern const EFI_GUID gCheckboxSwitchGuid;
UINT16 GetCheckboxControlType(CONTROL_INFO *Control);
