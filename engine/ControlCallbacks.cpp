// Drivers' callbacks over the controls of the parsed pages.
#include <openssl/crypto.h>
#include <stddef.h>
#include <string.h>

#include "engine/ControlCallbacks.h"

#include "engine/CallbackContext.h"
#include "engine/ConfigRoutingAccess.h"
#include "engine/FormSetChanges.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/IfrAccessors.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Protocol/HiiDatabase.h"
#include "textui/PopupStrings.h"

UINT8 gInCallback;
UINTN gCurrentBrowserAction;
UINT8 gActionRequestDiscarded;
UINTN gOrderedListEntryCount;
EFI_BROWSER_ACTION_REQUEST gLastActionRequest;

namespace {

// The kept values: storage bytes taken before a change, and a typed-in text.
UINT8 *mOldValue;
UINTN mOldValueSize;
CHAR16 *mTypedValue;
UINTN mTypedValueSize;   // bytes, terminator included

// Values may be passwords: they are cleared in a way the compiler keeps, a whole buffer at a
// time (setup entry clears a value for every question it calls back).
VOID Wipe(VOID *Buffer, UINTN Size) {
  if (Buffer != nullptr && Size != 0) OPENSSL_cleanse(Buffer, Size);
}

VOID ZeroAndFree(VOID **Buffer, UINTN *Size) {
  if (*Buffer != nullptr) {
    Wipe(*Buffer, *Size);
    FreePool(*Buffer);
  }
  *Buffer = nullptr;
  *Size = 0;
}

BOOLEAN KindToAction(UINTN Kind, UINTN *Action) {
  switch (Kind) {
    case CALLBACK_CHANGING: *Action = EFI_BROWSER_ACTION_CHANGING; return TRUE;
    case CALLBACK_RETRIEVE: *Action = EFI_BROWSER_ACTION_RETRIEVE; return TRUE;
    case CALLBACK_FORM_OPEN: *Action = EFI_BROWSER_ACTION_FORM_OPEN; return TRUE;
    case CALLBACK_FORM_CLOSE: *Action = EFI_BROWSER_ACTION_FORM_CLOSE; return TRUE;
    case CALLBACK_DEFAULT_STANDARD: *Action = EFI_BROWSER_ACTION_DEFAULT_STANDARD; return TRUE;
    case CALLBACK_DEFAULT_MANUFACTURING: *Action = EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING; return TRUE;
    default: return FALSE;
  }
}

// Bytes of the question's value in storage: the storage width, or for an ordered list the
// element size times the entries.
UINTN ValueWidth(CONTROL_INFO *Control, const UINT8 *Op) {
  if (Op[0] == EFI_IFR_ORDERED_LIST_OP) {
    UINTN entries = gOrderedListEntryCount != 0 ? gOrderedListEntryCount : Op[13];
    UINTN width = GetOrderedListElementSize(Control, nullptr, nullptr) * entries;
    UINT16 storage = GetQuestionStorageWidth(Op);
    return storage != 0 && width > storage ? storage : width;
  }
  return GetQuestionStorageWidth(Op);
}

// Value type the driver receives for the question; FALSE for opcodes that take no callback value.
BOOLEAN ValueType(const UINT8 *Op, UINT8 *Type) {
  switch (Op[0]) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP: {
      UINT8 flags = 0;
      IfrReadU8(Op, 13, &flags);
      *Type = (UINT8)(flags & EFI_IFR_NUMERIC_SIZE);
      return TRUE;
    }
    case EFI_IFR_CHECKBOX_OP: *Type = EFI_IFR_TYPE_BOOLEAN; return TRUE;
    case EFI_IFR_DATE_OP: *Type = EFI_IFR_TYPE_DATE; return TRUE;
    case EFI_IFR_TIME_OP: *Type = EFI_IFR_TYPE_TIME; return TRUE;
    case EFI_IFR_ORDERED_LIST_OP: *Type = EFI_IFR_TYPE_BUFFER; return TRUE;
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_STRING_OP: *Type = EFI_IFR_TYPE_STRING; return TRUE;
    default: return FALSE;
  }
}

BOOLEAN TakesChanged(UINT8 Op) {
  switch (Op) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP: return TRUE;
    default: return FALSE;
  }
}

// Overwrites a value token in every language it was written in: a typed password must not
// stay readable in the HII database once the driver has seen it.
VOID EraseValueString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token) {
  static CHAR16 empty[] = {0};
  EFI_STRING_ID token = Token;
  SetStringAllLanguages(HiiHandle, &token, empty);
}

struct CallState {
  CONTROL_INFO control;       // copy: a reparse after the call may move the record
  UINT8 op;
  UINTN offset;
  UINTN width;
  UINT8 type;
  UINT8 *value;               // EFI_IFR_TYPE_VALUE, room for width bytes at least
  UINTN valueSize;
  CHAR16 *text;               // STRING and PASSWORD: the text handed over
  UINTN textSize;
  EFI_STRING_ID token;
  // Most values and every string's text fit here (a string holds at most 255 characters):
  // setup entry calls back every interactive question twice, and a pool allocation and free for
  // each call cost more than the call's own work.
  UINT8 inlineValue[64];      // the last members: InvokeControlCallback clears the rest only
  CHAR16 inlineText[256 + 1];
};

// Zeroed room of Call->valueSize bytes for the value; null when the pool has none.
UINT8 *NewCallValue(CallState *Call) {
  if (Call->valueSize <= sizeof Call->inlineValue) {
    memset(Call->inlineValue, 0, Call->valueSize);
    return Call->inlineValue;
  }
  return (UINT8 *)AllocateZeroPool(Call->valueSize);
}

VOID ReleaseCall(CallState *Call) {
  if (Call->op == EFI_IFR_PASSWORD_OP && Call->token != 0)
    EraseValueString((EFI_HII_HANDLE)(UINTN)Call->control.HiiHandle, Call->token);
  if (Call->value == Call->inlineValue) {
    Wipe(Call->inlineValue, Call->valueSize);
    Call->value = nullptr;
    Call->valueSize = 0;
  }
  ZeroAndFree((VOID **)&Call->value, &Call->valueSize);
  if (Call->text == Call->inlineText) {
    Wipe(Call->inlineText, Call->textSize);
    Call->text = nullptr;
    Call->textSize = 0;
  }
  ZeroAndFree((VOID **)&Call->text, &Call->textSize);
  if (mOldValue != nullptr || mTypedValue != nullptr) FreeKeptControlValues();
}

// Reads the value to hand over (steps of the storage questions); EFI_UNSUPPORTED for an
// opcode that takes none.
EFI_STATUS PrepareStorageValue(CallState *Call, const UINT8 *Op) {
  if (!ValueType(Op, &Call->type)) return EFI_UNSUPPORTED;
  Call->offset = GetQuestionStorageOffsetForHandle(Op, Call->control.HiiHandle);
  Call->width = ValueWidth(&Call->control, Op);
  BOOLEAN isText = Call->type == EFI_IFR_TYPE_STRING;
  // A text goes in its own buffer; the value holds its string token only.
  const UINTN valueWidth = isText ? 0 : Call->width;
  Call->valueSize = (valueWidth > sizeof(EFI_IFR_TYPE_VALUE) ? valueWidth : sizeof(EFI_IFR_TYPE_VALUE)) + 2;
  Call->value = NewCallValue(Call);
  if (Call->value == nullptr) return EFI_OUT_OF_RESOURCES;
  UINT32 index = Call->control.VariableIndex;
  if (isText) {
    Call->textSize = Call->width + sizeof(CHAR16);
    if (Call->textSize <= sizeof Call->inlineText) {
      memset(Call->inlineText, 0, Call->textSize);
      Call->text = Call->inlineText;
    } else {
      Call->text = (CHAR16 *)AllocateZeroPool(Call->textSize);
    }
    if (Call->text == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *into = isText ? (UINT8 *)Call->text : Call->value;
  const BOOLEAN stored = index != VARIABLE_INDEX_NONE;   // without storage the driver gets zeros
  if (Call->op == EFI_IFR_PASSWORD_OP && mTypedValue != nullptr) {
    memcpy(into, mTypedValue, mTypedValueSize - sizeof(CHAR16) < Call->width ? mTypedValueSize - sizeof(CHAR16) : Call->width);
  } else if (Call->width != 0 && stored) {
    ReadVariableBytes(index, Call->offset, Call->width, into, FALSE);
  }
  // The driver sees the old value in storage and the new one in the call.
  if (mOldValue != nullptr && Call->width != 0 && stored)
    WriteVariableBytesQuietly(index, Call->offset, mOldValueSize < Call->width ? mOldValueSize : Call->width, mOldValue);
  if (isText) {
    Call->token = AddStringAllLanguages((EFI_HII_HANDLE)(UINTN)Call->control.HiiHandle, Call->text);
    if (Call->token == INVALID_STRING_TOKEN) {
      Call->token = 0;
      return EFI_OUT_OF_RESOURCES;
    }
    memcpy(Call->value, &Call->token, sizeof Call->token);
  }
  return EFI_SUCCESS;
}

// Writes the value the driver left back into the cache.
VOID WriteBack(CallState *Call) {
  UINT32 index = Call->control.VariableIndex;
  if (Call->width == 0 || index == VARIABLE_INDEX_NONE) return;
  if (Call->type != EFI_IFR_TYPE_STRING) {
    WriteVariableBytes(index, Call->offset, Call->width, Call->value);
    return;
  }
  EFI_STRING_ID token;
  memcpy(&token, Call->value, sizeof token);
  CHAR16 *text = GetHiiString((EFI_HII_HANDLE)(UINTN)Call->control.HiiHandle, token, nullptr);
  UINT8 local[128];
  UINT8 *buffer = Call->width <= sizeof local ? local : (UINT8 *)AllocateZeroPool(Call->width);
  if (buffer == local) memset(local, 0, Call->width);
  if (buffer != nullptr) {
    if (text != nullptr) {
      UINTN bytes = 0;
      while (text[bytes / 2] != 0) bytes += 2;
      memcpy(buffer, text, bytes < Call->width ? bytes : Call->width);
    }
    if (Call->op == EFI_IFR_PASSWORD_OP && IsPasswordEncoded(&Call->control))
      EncodePasswordHook((CHAR16 *)buffer, Call->width);
    WriteVariableBytes(index, Call->offset, Call->width, buffer);
    Wipe(buffer, Call->width);
    if (buffer != local) FreePool(buffer);
  }
  if (text != nullptr) {
    UINTN chars = 0;
    while (text[chars] != 0) ++chars;
    Wipe(text, chars * sizeof(CHAR16));
    FreePool(text);
  }
}

}  // namespace

VOID FreeKeptControlValues() {
  ZeroAndFree((VOID **)&mOldValue, &mOldValueSize);
  ZeroAndFree((VOID **)&mTypedValue, &mTypedValueSize);
}

VOID SaveControlOldValue(CONTROL_INFO *Control) {
  ZeroAndFree((VOID **)&mOldValue, &mOldValueSize);
  if (Control == nullptr || !(Control->Flags & CONTROL_FLAG_INTERACTIVE) || Control->OpcodeAddress == 0 ||
      Control->VariableIndex == VARIABLE_INDEX_NONE)
    return;
  const UINT8 *op = (const UINT8 *)(UINTN)Control->OpcodeAddress;
  UINTN width = ValueWidth(Control, op);
  if (width == 0) return;
  mOldValue = (UINT8 *)AllocateZeroPool(width);
  if (mOldValue == nullptr) return;
  mOldValueSize = width;
  ReadVariableBytes(Control->VariableIndex, GetQuestionStorageOffsetForHandle(op, Control->HiiHandle), width, mOldValue,
                    FALSE);
}

VOID SaveControlNewValue(CONTROL_INFO *Control, const CHAR16 *Text) {
  ZeroAndFree((VOID **)&mTypedValue, &mTypedValueSize);
  if (Control == nullptr || Text == nullptr || !(Control->Flags & CONTROL_FLAG_INTERACTIVE) || Control->OpcodeAddress == 0)
    return;
  UINTN width = GetQuestionStorageWidth((const UINT8 *)(UINTN)Control->OpcodeAddress) & ~(UINTN)1;
  mTypedValue = (CHAR16 *)AllocateZeroPool(width + sizeof(CHAR16));
  if (mTypedValue == nullptr) return;
  mTypedValueSize = width + sizeof(CHAR16);
  for (UINTN i = 0; i < width / sizeof(CHAR16) && Text[i] != 0; ++i) mTypedValue[i] = Text[i];
}

EFI_STATUS CallConfigAccessCallback(EFI_HII_HANDLE HiiHandle, UINT16 QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                    UINTN Action) {
  if (gHiiDatabase == nullptr) return EFI_NOT_READY;
  EFI_HANDLE driver = nullptr;
  EFI_STATUS status = gHiiDatabase->GetPackageListHandle(gHiiDatabase, HiiHandle, &driver);
  if (EFI_ERROR(status)) return status;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *access = nullptr;
  status = gBS->HandleProtocol(driver, &gEfiHiiConfigAccessProtocolGuid, (VOID **)&access);
  if (EFI_ERROR(status)) return status;
  if (access == nullptr || access->Callback == nullptr) return EFI_UNSUPPORTED;

  UINT8 wasInDriverCall = gInDriverCall;
  UINT8 wasInCallback = gInCallback;
  UINTN previousAction = gCurrentBrowserAction;
  gInDriverCall = 1;
  gInCallback = 1;
  gCurrentBrowserAction = Action;
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  status = access->Callback(access, Action, QuestionId, Type, Value, &request);
  gCurrentBrowserAction = previousAction;
  gInCallback = wasInCallback;   // a sweep keeps it set
  if (!wasInDriverCall) gInDriverCall = 0;
  if (EFI_ERROR(status)) return status;
  ApplyPendingFormChanges();
  if (request != EFI_BROWSER_ACTION_REQUEST_NONE) return ProcessActionRequest(request);
  return status;
}

EFI_STATUS InvokeControlCallback(CONTROL_INFO *Control, UINT16 QuestionId, UINTN Kind) {
  UINTN action;
  if (Control == nullptr) return EFI_INVALID_PARAMETER;
  if (!KindToAction(Kind, &action)) return EFI_UNSUPPORTED;
  if (Control->HiiHandle == ~(UINT64)0) return EFI_SUCCESS;
  CallState call;
  // The inline buffers are cleared as far as a value or text takes them: clearing the whole
  // record for every call costs more than the call.
  memset(&call, 0, offsetof(CallState, inlineValue));
  memcpy(&call.control, Control, sizeof call.control);
  const UINT8 *op = (const UINT8 *)(UINTN)Control->OpcodeAddress;
  call.op = op != nullptr ? op[0] : 0;

  EFI_STATUS status = EFI_SUCCESS;
  BOOLEAN storage = FALSE;
  call.valueSize = sizeof(EFI_IFR_TYPE_VALUE);
  if (Kind == CALLBACK_FORM_OPEN || op == nullptr) {
    call.type = EFI_IFR_TYPE_UNDEFINED;
  } else if (call.op == EFI_IFR_ACTION_OP) {
    call.type = EFI_IFR_TYPE_ACTION;
  } else if (call.op == EFI_IFR_REF_OP) {
    call.type = EFI_IFR_TYPE_REF;
  } else {
    storage = TRUE;
  }
  if (storage) {
    status = PrepareStorageValue(&call, op);
    if (EFI_ERROR(status)) {
      ReleaseCall(&call);
      return status == EFI_UNSUPPORTED ? EFI_SUCCESS : status;   // no value to hand over
    }
  } else {
    call.value = NewCallValue(&call);
    if (call.value == nullptr) {
      ReleaseCall(&call);
      return EFI_OUT_OF_RESOURCES;
    }
    if (call.type == EFI_IFR_TYPE_ACTION) {
      UINT16 config = IfrU16(op, 13);
      memcpy(call.value, &config, sizeof config);
    }
  }

  EFI_HII_HANDLE handle = (EFI_HII_HANDLE)(UINTN)call.control.HiiHandle;
  SetCallbackContext(handle, call.control.VariableIndex);
  gActionRequestDiscarded = 0;
  status = CallConfigAccessCallback(handle, QuestionId, call.type, (EFI_IFR_TYPE_VALUE *)call.value, action);
  ClearCallbackContext();

  if (call.control.ControlType != CONTROL_TYPE_REF && storage && Kind != CALLBACK_FORM_OPEN &&
      !gActionRequestDiscarded && (status == EFI_SUCCESS || status == EFI_NOT_FOUND))
    WriteBack(&call);
  if (call.control.ControlType != CONTROL_TYPE_REF && Kind == CALLBACK_CHANGING && status == EFI_SUCCESS &&
      TakesChanged(call.op)) {
    SetCallbackContext(handle, call.control.VariableIndex);
    CallConfigAccessCallback(handle, QuestionId, call.type, (EFI_IFR_TYPE_VALUE *)call.value,
                             EFI_BROWSER_ACTION_CHANGED);
    ClearCallbackContext();
    status = EFI_SUCCESS;
  }
  ReleaseCall(&call);
  return status;
}

EFI_STATUS InvokeControlSelectCallback(CONTROL_INFO *Control, UINT16 QuestionId) {
  if (Control == nullptr) return EFI_INVALID_PARAMETER;
  EFI_IFR_TYPE_VALUE value;
  memset(&value, 0, sizeof value);
  value.u16 = Control->PromptToken;
  EFI_HII_HANDLE handle = (EFI_HII_HANDLE)(UINTN)Control->HiiHandle;
  SetCallbackContext(handle, Control->VariableIndex);
  EFI_STATUS status = CallConfigAccessCallback(handle, QuestionId, EFI_IFR_TYPE_OTHER, &value, EFI_BROWSER_ACTION_CHANGING);
  ClearCallbackContext();
  return status;
}

namespace {

// The control data that a page's control offsets count from, as the walk over the controls
// reads it: set again after every callback, which may reparse and move it.
struct CONTROL_WALK {
  const UINT8 *Offsets;
  const UINT8 *Base;      // null when no record head fits the control data
  UINT64 LastStart;       // the last offset a record head fits at
};

VOID StartControlWalk(CONTROL_WALK *Walk, PAGE_INFO *Page) {
  Walk->Offsets = (const UINT8 *)Page + PAGE_HEAD_SIZE;
  UINT64 limit;
  Walk->Base = PageControlData(&limit);
  if (limit < sizeof(CONTROL_INFO)) Walk->Base = nullptr;
  Walk->LastStart = Walk->Base != nullptr ? limit - sizeof(CONTROL_INFO) : 0;
}

// The first position from First on whose record is interactive, or Count. Records are read
// without the whole record's checks: most controls are not interactive, and GetPageControl checks
// the few that are. An offset past the control data reads the first record's flags instead and
// is then passed over, so that each control costs one branch.
UINT32 NextInteractive(const CONTROL_WALK *Walk, UINT32 First, UINT32 Count) {
  if (Walk->Base == nullptr) return Count;
  for (UINT32 i = First; i < Count; ++i) {
    UINT32 offset;
    memcpy(&offset, Walk->Offsets + (UINTN)i * 4, sizeof offset);
    const UINT32 fits = offset <= Walk->LastStart;
    UINT32 flags;
    memcpy(&flags, Walk->Base + (fits ? offset : 0) + offsetof(CONTROL_INFO, Flags), sizeof flags);
    const UINT32 interactive = (flags & CONTROL_FLAG_INTERACTIVE) != 0;
    if ((fits & interactive) != 0) return i;
  }
  return Count;
}

}  // namespace

VOID InvokeAllControlCallbacks(UINTN Kind) {
  UINTN action;
  if (!KindToAction(Kind, &action)) return;
  UINT8 wasInCallback = gInCallback;
  gInCallback = 1;
  FreeKeptControlValues();
  // Counts are read anew each time: a driver's callback may change the form sets.
  for (UINT32 p = 0; p < GetPageCount(); ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (page == nullptr || page->HiiHandle == 0 || page->HiiHandle == PAGE_REMOVED_HANDLE) continue;
    CONTROL_WALK walk;
    StartControlWalk(&walk, page);
    for (UINT32 i = NextInteractive(&walk, 0, page->ControlCount); i < page->ControlCount;
         i = NextInteractive(&walk, i + 1, page->ControlCount)) {
      CONTROL_INFO *control = GetPageControl(page, i);
      if (control == nullptr) continue;
      // The next control's opcode is read from the form package, most likely out of cache: the
      // read starts while this control is called back. Only a hint: a callback may reparse.
      CONTROL_INFO *ahead = GetPageControl(page, i + 1);
      if (ahead != nullptr) __builtin_prefetch((const VOID *)(UINTN)ahead->OpcodeAddress);
      InvokeControlCallback(control, control->QuestionId, Kind);
      page = GetPageInfo(p);
      if (page == nullptr) break;
      StartControlWalk(&walk, page);
    }
  }
  gInCallback = wasInCallback;
}
