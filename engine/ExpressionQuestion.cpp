// Question values for expressions: lookups through the parsed pages, reads and writes through
// the variable cache, and the question-reference operators.
#include <string.h>

#include "engine/ExpressionInternal.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/VariableCache.h"
#include "platform/Library/Guid.h"

// Reads and writes question values for expressions and runs the question-reference, THIS, GET and
// SET operators. A question id goes through FindQuestionControl to a control, whose opcode gives
// type, width and storage offset for the variable cache. gExpressionCurrentCondition steers that
// lookup: while a condition is current, an id may resolve to the condition's holder, and
// GetQuestionValue then reads the question the holder belongs to. Values are preset by
// ExprReadQuestion, because GetQuestionValue leaves them untouched for an unknown question.
// QUESTION_REF3 first picks another page by form-set GUID or device path, while GET and SET bypass
// questions and address a variable by store id.
#define MAX_QUESTION_NUMBER_WIDTH 8

static const UINT8 *OpcodeOf(const CONTROL_INFO *Control) { return (const UINT8 *)(UINTN)Control->OpcodeAddress; }

static BOOLEAN IsHolder(const CONTROL_INFO *Control) {
  return Control->ControlType == CONTROL_TYPE_INCONSISTENT_IF || Control->ControlType == CONTROL_TYPE_NO_SUBMIT_IF;
}

static BOOLEAN IsTextQuestion(const UINT8 *Op) { return Op[0] == EFI_IFR_STRING_OP || Op[0] == EFI_IFR_PASSWORD_OP; }

static UINT16 StorageOffset(const CONTROL_INFO *Control) {
  PAGE_INFO *page = GetPageInfo(Control->PageIndex);
  // The HII handle of the control's page is preferred; the control's own one serves when the page
  // cannot be found.
  return GetQuestionStorageOffsetForHandle(OpcodeOf(Control), page == nullptr ? (UINT64)Control->HiiHandle : (UINT64)page->HiiHandle);
}

// The first control with the question id in the page, else in every page of the same HII
// handle. With a condition current, that condition's holder answers for the page.
static CONTROL_INFO *FindQuestionControl(UINT16 QuestionId, UINT32 PageIndex, PAGE_INFO **Page, UINT32 *Position) {
  PAGE_INFO *page = GetPageInfo(PageIndex);
  if (page == nullptr || page->HiiHandle == 0) return nullptr;
  for (UINT32 i = 0; i < page->ControlCount; ++i) {
    CONTROL_INFO *control = GetPageControl(page, i);
    if (control == nullptr || control->QuestionId != QuestionId) continue;
    // Without a current condition, holders and controls without an opcode are passed over. With
    // one, just the holder whose ConditionAddress is that very condition counts, since several
    // holders can carry the same question id.
    BOOLEAN match = gExpressionCurrentCondition == nullptr
                        ? !IsHolder(control) && control->OpcodeAddress != 0
                        : (const UINT8 *)(UINTN)control->ConditionAddress == gExpressionCurrentCondition && IsHolder(control);
    if (match) {
      *Page = page;
      *Position = i;
      return control;
    }
  }
  // The fallback looks for real questions whatever the condition. It visits the starting page
  // again on purpose: while a condition was current, the first loop passed over the plain
  // questions there.
  UINT32 pages = GetPageCount();
  for (UINT32 p = 0; p < pages; ++p) {
    PAGE_INFO *other = GetPageInfo(p);
    if (other == nullptr || other->HiiHandle != page->HiiHandle) continue;
    for (UINT32 i = 0; i < other->ControlCount; ++i) {
      CONTROL_INFO *control = GetPageControl(other, i);
      if (control != nullptr && control->QuestionId == QuestionId && control->OpcodeAddress != 0 && !IsHolder(control)) {
        *Page = other;
        *Position = i;
        return control;
      }
    }
  }
  return nullptr;
}

// The text a string or password question holds (storage width, terminated); pool memory.
static CHAR16 *ReadQuestionText(const CONTROL_INFO *Control) {
  UINT16 width = GetQuestionStorageWidth(OpcodeOf(Control));
  // The extra zeroed character terminates a text that fills its storage completely.
  CHAR16 *text = (CHAR16 *)AllocateZeroPool((UINTN)width + sizeof(CHAR16));
  if (text == nullptr) return nullptr;
  // A question without storage skips the read and yields an empty text; a failed read gives null,
  // which callers report as EFI_OUT_OF_RESOURCES.
  if (width != 0 && Control->VariableIndex != VARIABLE_INDEX_NONE &&
      EFI_ERROR(ReadVariableBytes(Control->VariableIndex, StorageOffset(Control), width, text, FALSE))) {
    FreePool(text);
    return nullptr;
  }
  return text;
}

static EFI_STATUS ReadControlValue(const CONTROL_INFO *Control, EFI_HII_HANDLE HiiHandle, EXPRESSION_VALUE *Value) {
  const UINT8 *op = OpcodeOf(Control);
  if (IsTextQuestion(op)) {
    CHAR16 *text = ReadQuestionText(Control);
    if (text == nullptr) return EFI_OUT_OF_RESOURCES;
    EFI_STATUS status = ExprNewString(HiiHandle, text, Value);
    FreePool(text);
    return status;
  }
  UINT16 width = GetQuestionStorageWidth(op);
  // The local buffer has 8 bytes, so wider storage contributes its first 8 bytes.
  if (width > MAX_QUESTION_NUMBER_WIDTH) width = MAX_QUESTION_NUMBER_WIDTH;
  UINT8 bytes[MAX_QUESTION_NUMBER_WIDTH];
  memset(bytes, 0, sizeof bytes);
  if (width != 0 && Control->VariableIndex != VARIABLE_INDEX_NONE) {   // without storage: 0
    EFI_STATUS status = ReadVariableBytes(Control->VariableIndex, StorageOffset(Control), width, bytes, FALSE);
    if (EFI_ERROR(status)) return status;
  }
  // The bytes above the width stay 0.
  memset(Value->Value, 0, sizeof Value->Value);
  memcpy(Value->Value, bytes, sizeof bytes);
  // Other question kinds keep the type the caller put into Value, so it must be set beforehand;
  // ExprReadQuestion presets a 64-bit number.
  if (op[0] == EFI_IFR_CHECKBOX_OP) Value->Type = EFI_IFR_TYPE_BOOLEAN;
  else if (op[0] == EFI_IFR_DATE_OP) Value->Type = EFI_IFR_TYPE_DATE;
  else if (op[0] == EFI_IFR_TIME_OP) Value->Type = EFI_IFR_TYPE_TIME;
  return EFI_SUCCESS;
}

// Does the holder's expression use THIS? Its scope is walked opcode by opcode.
static BOOLEAN HolderUsesThis(const CONTROL_INFO *Holder) {
  const UINT8 *at = (const UINT8 *)(UINTN)Holder->ConditionAddress;
  const UINT8 *end = FindIfrPackageEnd(at);
  UINTN length = IfrCheckedLength(at, end);
  // A length of 0 marks an opcode that cannot be stepped over; going on would never advance.
  if (length == 0) return FALSE;
  // Depth counts open scopes, the holder's own being the first. A nested scope raises it to 2, its
  // END lowers it to 1, and the holder's END brings it to 0 and stops the walk. A holder without a
  // scope has nothing to search.
  UINTN depth = IfrHasScope(at) ? 1 : 0;
  at += length;
  while (depth != 0 && (length = IfrCheckedLength(at, end)) != 0) {
    if (at[0] == EFI_IFR_THIS_OP) return TRUE;
    if (at[0] == EFI_IFR_END_OP) --depth;
    else if (IfrHasScope(at)) ++depth;
    at += length;
  }
  return FALSE;
}

EFI_STATUS GetQuestionValue(UINT16 QuestionId, UINT32 PageIndex, EXPRESSION_VALUE *Value) {
  if (Value == nullptr) return EFI_INVALID_PARAMETER;
  PAGE_INFO *page = GetPageInfo(PageIndex);
  if (page == nullptr || page->HiiHandle == 0) return EFI_NOT_FOUND;
  EFI_HII_HANDLE handle = (EFI_HII_HANDLE)(UINTN)page->HiiHandle;
  PAGE_INFO *found = nullptr;
  UINT32 position = 0;
  CONTROL_INFO *control = FindQuestionControl(QuestionId, PageIndex, &found, &position);
  // An unknown question is no error: Value keeps what the caller put there, which is 0 when the
  // call comes from ExprReadQuestion.
  if (control == nullptr) return EFI_SUCCESS;
  if (!IsHolder(control)) return ReadControlValue(control, handle, Value);

  // A holder stands for the question it belongs to: the nearest earlier control of its page
  // that is no holder.
  if (!HolderUsesThis(control)) return EFI_UNSUPPORTED;
  CONTROL_INFO *owner = nullptr;
  // Testing before the decrement lets the unsigned index end at 0: position 3 visits 2, 1 and 0,
  // and position 0 visits nothing.
  for (UINT32 i = position; i-- > 0;) {
    CONTROL_INFO *candidate = GetPageControl(found, i);
    if (candidate != nullptr && !IsHolder(candidate)) {
      owner = candidate;
      break;
    }
  }
  // With no owner to read, Value again stays as preset.
  if (owner == nullptr || owner->OpcodeAddress == 0) return EFI_SUCCESS;
  if (IsTextQuestion(OpcodeOf(owner))) {
    CHAR16 *text = ReadQuestionText(owner);
    if (text == nullptr) return EFI_OUT_OF_RESOURCES;
    // For a holder's owner an empty text gives EFI_NOT_STARTED, so the caller can tell "nothing
    // entered yet" from a value. A direct read of the same question would make a new string of it.
    EFI_STATUS status = text[0] == 0 ? EFI_NOT_STARTED : ExprNewString(handle, text, Value);
    FreePool(text);
    return status;
  }
  return ReadControlValue(owner, handle, Value);
}

EFI_STATUS SetQuestionValue(UINT16 QuestionId, UINT32 PageIndex, const EXPRESSION_VALUE *Value) {
  if (Value == nullptr) return EFI_INVALID_PARAMETER;
  PAGE_INFO *page = GetPageInfo(PageIndex);
  if (page == nullptr || page->HiiHandle == 0) return EFI_NOT_FOUND;
  // The global is put back right after the lookup, before any return, so the running condition
  // goes on with its own setting.
  const UINT8 *savedCondition = gExpressionCurrentCondition;
  gExpressionCurrentCondition = nullptr;   // a write goes to the question itself
  PAGE_INFO *found = nullptr;
  UINT32 position = 0;
  CONTROL_INFO *control = FindQuestionControl(QuestionId, PageIndex, &found, &position);
  gExpressionCurrentCondition = savedCondition;
  if (control == nullptr) return EFI_NOT_FOUND;
  const UINT8 *op = OpcodeOf(control);
  UINT16 width = GetQuestionStorageWidth(op);
  // Questions without storage can be read as 0 but not written.
  if (width == 0 || control->VariableIndex == VARIABLE_INDEX_NONE) return EFI_UNSUPPORTED;
  if (IsTextQuestion(op) && Value->Type == EFI_IFR_TYPE_STRING) {
    CHAR16 *text = ExprGetText((EFI_HII_HANDLE)(UINTN)page->HiiHandle, ExprGetToken(Value));
    if (text == nullptr) return EFI_NOT_FOUND;
    // The whole width is written from a zeroed buffer, so no rest of a longer old text survives.
    // With a width of 8 bytes, "ab" is stored as 4 bytes of text and 4 zeros.
    UINT8 *bytes = (UINT8 *)AllocateZeroPool(width);
    EFI_STATUS status = EFI_OUT_OF_RESOURCES;
    if (bytes != nullptr) {
      UINTN length = ExprStrLen(text) * sizeof(CHAR16);
      // A text that fills or exceeds the width is cut there and stored without a terminator;
      // ReadQuestionText supplies one when reading.
      memcpy(bytes, text, length < width ? length : width);
      status = WriteVariableBytes(control->VariableIndex, StorageOffset(control), width, bytes);
      FreePool(bytes);
    }
    FreePool(text);
    return status;
  }
  // The value's first bytes are its low ones, so a question of width 2 that gets 0x12345 stores
  // 0x2345.
  UINT8 bytes[sizeof Value->Value];
  memcpy(bytes, Value->Value, sizeof bytes);
  return WriteVariableBytes(control->VariableIndex, StorageOffset(control),
                            width < MAX_QUESTION_NUMBER_WIDTH ? width : MAX_QUESTION_NUMBER_WIDTH, bytes);
}

EFI_STATUS FindPageOfFormSet(const EFI_GUID *Guid, UINT32 *PageIndex) {
  if (Guid == nullptr || PageIndex == nullptr) return EFI_INVALID_PARAMETER;
  UINT32 pages = GetPageCount();
  // The first page of the form set wins; the reference then searches the other pages of the same
  // HII handle through FindQuestionControl.
  for (UINT32 p = 0; p < pages; ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (page == nullptr) continue;
    FORMSET_GUID_INFO *info = (FORMSET_GUID_INFO *)SetupListRecord(
        gFormSetGuidList, gFormSetGuidListSize, gFormSetGuidList, gFormSetGuidListSize, page->FormSetGuidIndex,
        sizeof(FORMSET_GUID_INFO));
    if (info != nullptr && CompareGuid(&info->Guid, Guid)) {
      *PageIndex = p;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS ExprReadQuestion(UINT16 QuestionId, UINT32 PageIndex, EXPRESSION_VALUE *Value) {
  // The preset decides what an unknown question and one without storage read as: a 64-bit 0. It
  // also gives numeric questions their type.
  ExprSetUint(Value, EFI_IFR_TYPE_NUM_SIZE_64, 0);
  return GetQuestionValue(QuestionId, PageIndex, Value);
}

static EFI_STATUS PushQuestion(UINT16 QuestionId, UINT32 PageIndex) {
  EXPRESSION_VALUE value;
  EFI_STATUS status = ExprReadQuestion(QuestionId, PageIndex, &value);
  if (EFI_ERROR(status)) return status;
  return PushExpressionValue(&value);
}

// Pops a question id for QUESTION_REF2 and QUESTION_REF3: an integer up to 0xFFFF.
static EFI_STATUS PopQuestionId(UINT16 *QuestionId, BOOLEAN *Undefined) {
  EXPRESSION_VALUE v;
  EFI_STATUS status = ExprPop(&v, 1);
  if (EFI_ERROR(status)) return status;
  *Undefined = ExprIsUndefined(&v);
  // QuestionId is not set in this case, so callers must look at Undefined before they use it.
  if (*Undefined) return EFI_SUCCESS;
  // Question ids have 16 bits; without the range test 0x10001 would be cut to question 1.
  if (!ExprIsInteger(&v) || ExprGetUint(&v) > 0xFFFF) return EFI_NOT_FOUND;
  *QuestionId = (UINT16)ExprGetUint(&v);
  return EFI_SUCCESS;
}

// Does the driver behind the page's HII handle have a device path whose text is Text?
static BOOLEAN PageDeviceMatches(const PAGE_INFO *Page, const CHAR16 *Text) {
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  if (EFI_ERROR(GetHandleDevicePath((EFI_HII_HANDLE)(UINTN)Page->HiiHandle, &path))) return FALSE;
  CHAR16 *pathText = nullptr;
  if (EFI_ERROR(DevicePathToText(path, &pathText))) return FALSE;
  UINTN n = ExprStrLen(Text);
  // Lengths are compared first, so a path that merely begins with Text does not match; upper and
  // lower case count as different.
  BOOLEAN same = ExprStrLen(pathText) == n && memcmp(pathText, Text, n * sizeof(CHAR16)) == 0;
  FreePool(pathText);
  return same;
}

// The opcode's length decides how the page is chosen: below 4 bytes it is the current one, from 4
// a device-path string id is present at 2, and from 20 a form-set GUID at 4. A GUID that is not
// zero takes precedence over the device path.
static EFI_STATUS QuestionRef3(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length) {
  UINT16 questionId = 0;
  BOOLEAN undefined = FALSE;
  EFI_STATUS status = PopQuestionId(&questionId, &undefined);
  if (EFI_ERROR(status)) return status;
  if (undefined) return ExprPushUndefined();
  UINT32 page = Ctx->PageIndex;
  if (Length >= 4) {
    static const EFI_GUID zero = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    EFI_GUID guid = zero;
    // In a shorter opcode the GUID stays zero, which sends the choice on to the device path.
    if (Length >= 20) memcpy(&guid, Op + 4, sizeof guid);
    UINT16 devicePath = IfrU16(Op, 2);
    if (!CompareGuid(&guid, &zero)) {
      status = FindPageOfFormSet(&guid, &page);
      if (EFI_ERROR(status)) return status;
    } else if (devicePath != 0) {
      CHAR16 *text = ExprGetText(Ctx->HiiHandle, devicePath);
      if (text == nullptr) return EFI_NOT_FOUND;
      UINT32 matches = 0, matched = 0, pages = GetPageCount();
      for (UINT32 p = 0; p < pages; ++p) {
        PAGE_INFO *candidate = GetPageInfo(p);
        // Pages with a parent are left out. They share their root page's handle and device path,
        // and counting them would make one form set look ambiguous.
        if (candidate == nullptr || candidate->HiiHandle == 0 || candidate->ParentPageIndex != 0) continue;
        if (PageDeviceMatches(candidate, text)) {
          ++matches;
          matched = p;
        }
      }
      FreePool(text);
      // Two drivers with that device path: the reference is ambiguous.
      if (matches > 1) return EFI_NOT_FOUND;
      // Without a match the current page stays in use and the reference behaves like
      // QUESTION_REF2.
      if (matches == 1) page = matched;
    }
  }
  return PushQuestion(questionId, page);
}

EFI_STATUS ExprQuestionOperator(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length, BOOLEAN *Handled) {
  *Handled = TRUE;
  switch (Op[0]) {
    case EFI_IFR_QUESTION_REF1_OP:
      if (Length < 4) return EFI_INVALID_PARAMETER;
      return PushQuestion(IfrU16(Op, 2), Ctx->PageIndex);
    case EFI_IFR_QUESTION_REF2_OP: {
      UINT16 questionId = 0;
      BOOLEAN undefined = FALSE;
      EFI_STATUS status = PopQuestionId(&questionId, &undefined);
      if (EFI_ERROR(status)) return status;
      if (undefined) return ExprPushUndefined();
      return PushQuestion(questionId, Ctx->PageIndex);
    }
    case EFI_IFR_QUESTION_REF3_OP: return QuestionRef3(Ctx, Op, Length);
    // THIS is read like an ordinary reference, with the id taken from the context; inside a
    // condition the lookup can therefore land on the holder.
    case EFI_IFR_THIS_OP: return PushQuestion(Ctx->QuestionId, Ctx->PageIndex);
    default:
      *Handled = FALSE;
      return EFI_SUCCESS;
  }
}

UINTN ExprFixedTypeWidth(UINT8 Type) {
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN: return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_STRING: return 2;
    // TIME is three single bytes for hour, minute and second; DATE has a 16-bit year, a month and
    // a day.
    case EFI_IFR_TYPE_TIME: return 3;
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_DATE: return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
    default: return 0;
  }
}

// Width of a GET/SET value type; 8 for types without a fixed width.
static UINTN VarStoreValueWidth(UINT8 Type) {
  // A buffer or reference type reports 0 and is moved as 8 bytes.
  UINTN width = ExprFixedTypeWidth(Type);
  return width != 0 ? width : 8;
}

// GET and SET of form-map expressions: the variable of the control's form set with the store
// id at 2, the offset at 4 and the value type at 6.
EFI_STATUS ExprFormMapOperator(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length, BOOLEAN *Handled) {
  *Handled = Op[0] == EFI_IFR_GET_OP || Op[0] == EFI_IFR_SET_OP;
  if (!*Handled) return EFI_SUCCESS;
  // The value type at 6 is the last byte needed, so seven bytes must be present.
  if (Length < 7) return EFI_INVALID_PARAMETER;
  UINT32 index = 0;
  // The store id is looked up within the form set of the control, so an equal id elsewhere does
  // not interfere.
  EFI_STATUS status = FindVariableByStoreId(IfrU16(Op, 2), Ctx->Control, &index);
  if (EFI_ERROR(status)) return status;
  UINT8 type = Op[6];
  UINTN width = VarStoreValueWidth(type);
  EXPRESSION_VALUE value;
  if (Op[0] == EFI_IFR_GET_OP) {
    // Zeroed first because the read fills just width bytes: a 16-bit GET sets two, and the higher
    // ones must be 0 for the number to be right.
    memset(&value, 0, sizeof value);
    // Types numbered after STRING are pushed as a 64-bit number, in line with the 8 bytes read for
    // them.
    value.Type = type <= EFI_IFR_TYPE_STRING ? type : EFI_IFR_TYPE_NUM_SIZE_64;
    status = ReadVariableBytes(index, IfrU16(Op, 4), width, value.Value, FALSE);
    if (EFI_ERROR(status)) return status;
    return PushExpressionValue(&value);
  }
  status = ExprPop(&value, 1);
  if (EFI_ERROR(status)) return status;
  // UNDEFINED has no bytes to store, so the variable stays as it is.
  if (!ExprIsUndefined(&value)) {
    UINT8 bytes[sizeof value.Value];
    // The type in the opcode, not that of the popped value, fixes how many bytes are written: a
    // 64-bit 0x1FF set as an 8-bit type stores 0xFF.
    memcpy(bytes, value.Value, sizeof bytes);
    status = WriteVariableBytes(index, IfrU16(Op, 4), width, bytes);
    if (EFI_ERROR(status)) return status;
  }
  // The popped value goes back on the stack uncut, so a SET leaves the stack as deep as it found
  // it.
  return PushExpressionValue(&value);
}
