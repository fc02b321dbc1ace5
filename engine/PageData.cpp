/*
 * Looks up controls by page and moves question bytes between variable storage and gVariableCache.
 * Submit and discard share one recursive walk that follows gotos to further pages, and a file-wide
 * list of visited pages ends it when pages link back to each other. For each question the walk
 * works out an offset and width, reads the whole stored variable, then either overlays the cached
 * bytes and writes it back or reloads the cache from it. A single control is brought up to date
 * with the same helpers. Date and time questions backed by a clock bypass that path and go through
 * the runtime services instead.
 */
#include "engine/PageData.h"

#include <string.h>

#include "engine/ConfigRoutingAccess.h"
#include "engine/ControlCallbacks.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/VariableCache.h"
#include "post/DrivePasswords.h"

static const UINT8 *OpcodeOf(const CONTROL_INFO *Control) { return (const UINT8 *)(UINTN)Control->OpcodeAddress; }

// Refuses a page whose HiiHandle is 0, such as a compiled page whose form set is not installed,
// although GetPageControlCount still counts its controls. *Control is null on every failure after
// the pointer check.
EFI_STATUS GetPageControl(UINT32 PageIndex, UINT32 Position, CONTROL_INFO **Control) {
  if (Control == nullptr) return EFI_INVALID_PARAMETER;
  *Control = nullptr;
  if (gSetupData == nullptr) return EFI_NOT_READY;
  PAGE_INFO *page = GetPageInfo(PageIndex);
  if (page == nullptr || page->HiiHandle == 0) return EFI_NOT_FOUND;
  if (Position >= page->ControlCount) return EFI_INVALID_PARAMETER;
  *Control = GetPageControl(page, Position);
  return *Control == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS GetPageControlCount(UINT32 PageIndex, UINT32 *Count) {
  if (Count == nullptr) return EFI_INVALID_PARAMETER;
  *Count = 0;
  if (gSetupData == nullptr) return EFI_NOT_READY;
  PAGE_INFO *page = GetPageInfo(PageIndex);
  if (page == nullptr) return EFI_NOT_FOUND;
  *Count = page->ControlCount;
  return EFI_SUCCESS;
}

// *Position is written only on a match. Controls without an opcode address are passed over, since
// there is no IFR to compare.
EFI_STATUS FindControlByQuestionId(UINT32 PageIndex, UINT16 QuestionId, UINT32 *Position) {
  PAGE_INFO *page = GetPageInfo(PageIndex);
  if (page == nullptr || Position == nullptr) return EFI_NOT_FOUND;
  for (UINT32 i = 0; i < page->ControlCount; ++i) {
    CONTROL_INFO *control = GetPageControl(page, i);
    if (control == nullptr || control->OpcodeAddress == 0) continue;
    const UINT8 *op = OpcodeOf(control);
    // The opcode test comes first because offset 6 holds a question id only in question opcodes: 2
    // bytes of opcode header, then the 2-byte prompt and help tokens.
    if (IsIfrQuestionOpcode(op[0]) && IfrU16(op, 6) == QuestionId) {
      *Position = i;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// ---- visited pages --------------------------------------------------------------------------

static UINT32 *mVisited;
// Entries below mVisitedCount are in use; mVisitedCapacity counts the UINT32 slots allocated.
static UINTN mVisitedCount;
static UINTN mVisitedCapacity;

BOOLEAN IsPageVisited(UINT32 PageIndex) {
  for (UINTN i = 0; i < mVisitedCount; ++i)
    if (mVisited[i] == PageIndex) return TRUE;
  return FALSE;
}

// Appends without looking for duplicates; IsPageVisited stops at the first match. The list grows
// by 50 entries when full, so the first call allocates 50 and the 51st entry moves it to a buffer
// of 100.
VOID MarkPageVisited(UINT32 PageIndex) {
  if (mVisitedCount == mVisitedCapacity) {
    UINTN capacity = mVisitedCapacity + 50;
    UINT32 *grown = (UINT32 *)AllocateZeroPool(capacity * sizeof(UINT32));
    if (grown == nullptr) return;
    if (mVisited != nullptr) memcpy(grown, mVisited, mVisitedCount * sizeof(UINT32));
    FreePool(mVisited);
    mVisited = grown;
    mVisitedCapacity = capacity;
  }
  mVisited[mVisitedCount++] = PageIndex;
}

// Without this between requests, gotos to pages reached by an earlier submit or discard would be
// skipped. Count and capacity drop to 0 together with the pointer, so the next MarkPageVisited
// allocates anew.
VOID ClearVisitedPages() {
  FreePool(mVisited);
  mVisited = nullptr;
  mVisitedCount = mVisitedCapacity = 0;
}

// ---- storage of one question ----------------------------------------------------------------

// Offset and width of the question's bytes; ORDERED_LIST: element size x entries.
static BOOLEAN QuestionSpan(CONTROL_INFO *Control, UINTN *Offset, UINTN *Width) {
  const UINT8 *op = OpcodeOf(Control);
  // The page's handle takes precedence; the control's own is used only when the page cannot be
  // found.
  PAGE_INFO *page = GetPageInfo(Control->PageIndex);
  *Offset = GetQuestionStorageOffsetForHandle(op, page == nullptr ? Control->HiiHandle : page->HiiHandle);
  if (Control->ControlType == CONTROL_TYPE_ORDERED_LIST) {
    UINT8 entries = 0;
    // Byte 13 follows the 2-byte opcode header and the 11-byte question header and holds the
    // list's entry count. Eight entries of 2 bytes give a width of 16.
    IfrReadU8(op, 13, &entries);
    *Width = (UINTN)GetOrderedListElementSize(Control, nullptr, nullptr) * entries;
  } else {
    *Width = GetControlValueWidth(Control);
  }
  // FALSE means there are no bytes to copy, and callers then leave the question alone.
  return *Width != 0;
}

// The whole stored value of a variable (pool buffer), or null.
static UINT8 *ReadStoredValue(UINT32 Index, UINTN *Size) {
  *Size = 0;
  VARIABLE_INFO *variable = GetVariableInfo(Index);
  if (variable == nullptr || (variable->Flags & VARIABLE_FLAG_NEVER_READ)) return nullptr;
  // On both paths the caller owns the returned buffer and must free it.
  if (IsDirectVariable(Index, variable)) return (UINT8 *)GetNvramVariableByIndex(Index, Size);
  VOID *buffer = nullptr;
  if (variable->Size == 0 || EFI_ERROR(ReadVariableThroughConfigRouting(variable, &buffer, 0, variable->Size))) return nullptr;
  *Size = variable->Size;
  return (UINT8 *)buffer;
}

// Orders and the language are converted in the cache; their raw bytes are never copied
// between storage and cache here.
static BOOLEAN IsConvertedVariable(UINT32 Index) {
  return Index == VAR_INDEX_LANGUAGE || Index == VAR_INDEX_BOOT_ORDER || Index == VAR_INDEX_LEGACY_DEV_ORDER ||
         Index == VAR_INDEX_DRIVER_ORDER;
}

// True for a DATE or TIME whose storage bits select a clock. With normal storage these bits are 0,
// and the question is copied like one of any other type.
static BOOLEAN IsClockControl(CONTROL_INFO *Control) {
  if (Control->ControlType != CONTROL_TYPE_DATE && Control->ControlType != CONTROL_TYPE_TIME) return FALSE;
  UINT8 flags = 0;
  IfrReadU8(OpcodeOf(Control), 13, &flags);
  return (flags & EFI_QF_DATE_STORAGE) != 0;
}

// Storage bytes this layer copies: none for the converted variables or a question without storage.
static BOOLEAN SkipsStorage(CONTROL_INFO *Control) {
  return IsClockControl(Control) || IsConvertedVariable(Control->VariableIndex) ||
         Control->VariableIndex == VARIABLE_INDEX_NONE;
}

// WalkPage follows these controls to their destination page and copies no value for them.
static BOOLEAN IsGoto(const CONTROL_INFO *Control) { return Control->ControlType == CONTROL_TYPE_REF || Control->ControlType == 30; }

typedef EFI_STATUS (*PAGE_WALK)(UINT32);

// Submit TRUE moves cached bytes to storage, FALSE moves stored bytes to the cache. A control that
// cannot be read or written is skipped and the walk goes on; only a missing page gives an error.
static EFI_STATUS WalkPage(UINT32 PageIndex, BOOLEAN Submit) {
  // Marked before its controls are looked at, so that if page A leads to B and B back to A, the
  // second goto is not followed.
  MarkPageVisited(PageIndex);
  PAGE_INFO *page = GetPageInfo(PageIndex);
  if (page == nullptr) return EFI_NOT_FOUND;
  for (UINT32 i = 0; i < page->ControlCount; ++i) {
    CONTROL_INFO *control = GetPageControl(page, i);
    if (control == nullptr || control->OpcodeAddress == 0) continue;
    if (IsGoto(control)) {
      // The result of the nested walk is dropped: a destination that is missing does not stop the
      // rest of this page.
      if (control->DestinationPage != CONTROL_NO_DESTINATION && !IsPageVisited(control->DestinationPage))
        WalkPage(control->DestinationPage, Submit);
      continue;
    }
    if (SkipsStorage(control)) continue;
    UINTN offset, width;
    if (!QuestionSpan(control, &offset, &width)) continue;
    UINTN size;
    UINT8 *stored = ReadStoredValue(control->VariableIndex, &size);
    if (stored == nullptr) continue;
    // The stored value must hold the question's bytes.
    if (offset > size || width > size - offset) {
      // With a stored size of 12, offset 10 and width 4, only 2 bytes remain and the question is
      // skipped. The subtraction is reached only when offset <= size, so it cannot wrap.
      FreePool(stored);
      continue;
    }
    if (Submit) {
      VARIABLE_INFO *variable = GetVariableInfo(control->VariableIndex);
      // Only this question's bytes are overlaid on the stored value, so unsubmitted edits of other
      // questions in the same variable stay out of the write.
      if (!EFI_ERROR(AccessCachedVariable(FALSE, gVariableCache, control->VariableIndex, offset, width, stored + offset)) &&
          variable != nullptr && !(variable->Flags & VARIABLE_FLAG_NEVER_WRITE)) {
        // A plain write: reloading the cache entry here would drop the page's later edits.
        if (control->VariableIndex == VAR_INDEX_DRIVE_SECURITY) ScrubDriveSecurityValue(stored, size);
        if (IsDirectVariable(control->VariableIndex, variable))
          gRT->SetVariable(variable->Name, &variable->VendorGuid,
                           variable->Attributes != 0 ? variable->Attributes : DEFAULT_VARIABLE_ATTRIBUTES, size, stored);
        else
          WriteVariableThroughConfigRouting(variable, stored, 0, size);
      }
    } else {
      // Overwrites the cached edit with what storage holds.
      AccessCachedVariable(TRUE, gVariableCache, control->VariableIndex, offset, width, stored + offset);
    }
    FreePool(stored);
  }
  return EFI_SUCCESS;
}

EFI_STATUS SubmitFormValues(UINT32 PageIndex) { return WalkPage(PageIndex, TRUE); }
EFI_STATUS DiscardFormValues(UINT32 PageIndex) { return WalkPage(PageIndex, FALSE); }

// Reloads the control's cached bytes when storage differs from them. A question with nothing to
// copy, or whose variable cannot be read, counts as success.
EFI_STATUS SyncControlWithStorage(CONTROL_INFO *Control) {
  if (Control == nullptr || Control->OpcodeAddress == 0) return EFI_INVALID_PARAMETER;
  switch (Control->ControlType) {
    case 4: case 5: case 6: case 10: case 11: case 13: case 15: case 19: break;
    default: return EFI_UNSUPPORTED;
  }
  if (SkipsStorage(Control)) return EFI_SUCCESS;
  UINTN offset, width;
  if (!QuestionSpan(Control, &offset, &width)) return EFI_SUCCESS;
  UINTN size;
  UINT8 *stored = ReadStoredValue(Control->VariableIndex, &size);
  if (stored == nullptr) return EFI_SUCCESS;
  // Stays FALSE when the stored value is too short or the buffer cannot be allocated, so the
  // callback below runs only after a real comparison found no difference.
  BOOLEAN equal = FALSE;
  if (offset <= size && width <= size - offset) {
    UINT8 *cached = (UINT8 *)AllocateZeroPool(width);
    if (cached != nullptr) {
      AccessCachedVariable(FALSE, gVariableCache, Control->VariableIndex, offset, width, cached);
      equal = memcmp(cached, stored + offset, width) == 0;
      if (!equal) AccessCachedVariable(TRUE, gVariableCache, Control->VariableIndex, offset, width, stored + offset);
      FreePool(cached);
    }
  }
  FreePool(stored);
  // Storage has nothing new: the driver may have a live value.
  if (equal && (Control->Flags & CONTROL_FLAG_INTERACTIVE))
    InvokeControlCallback(Control, Control->QuestionId, CALLBACK_RETRIEVE);
  return EFI_SUCCESS;
}

// ---- date and time --------------------------------------------------------------------------

UINT8 DaysInMonth(UINT16 Year, UINT8 Month) {
  static const UINT8 days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Keeps Month - 1 inside the table. The resulting 0 also makes each day fail a "Day > days"
  // check.
  if (Month < 1 || Month > 12) return 0;
  // 2024 and 2000 give 29; 1900 is divisible by 100 but not by 400 and gives 28.
  if (Month == 2 && ((Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0)) return 29;
  return days[Month - 1];
}

// The control must have an opcode address; callers test for 0 beforehand.
static UINT8 StorageOf(CONTROL_INFO *Control) {
  UINT8 flags = 0;
  IfrReadU8(OpcodeOf(Control), 13, &flags);
  return (UINT8)(flags & EFI_QF_DATE_STORAGE);
}

// A control without an opcode address reads the real-time clock. With normal storage only the
// three fields of the control's type are written, so a caller that uses the others must initialise
// the record first.
EFI_STATUS GetDateTimeValue(CONTROL_INFO *Control, EFI_TIME *Time) {
  if (Control == nullptr || Time == nullptr) return EFI_INVALID_PARAMETER;
  if (Control->OpcodeAddress == 0) return gRT->GetTime(Time, nullptr);
  UINT8 storage = StorageOf(Control);
  if (storage == QF_DATE_STORAGE_TIME) return gRT->GetTime(Time, nullptr);
  if (storage == QF_DATE_STORAGE_WAKEUP) {
    BOOLEAN enabled, pending;
    return gRT->GetWakeupTime(&enabled, &pending, Time);
  }
  if (storage != QF_DATE_STORAGE_NORMAL) return EFI_UNSUPPORTED;
  UINTN offset = GetQuestionStorageOffsetForHandle(OpcodeOf(Control), Control->HiiHandle);
  UINT8 bytes[4] = {0};
  BOOLEAN date = Control->ControlType == CONTROL_TYPE_DATE;
  // A date takes 4 bytes: a 2-byte year, then month and day. A time takes 3: hour, minute, second.
  EFI_STATUS status = ReadVariableBytes(Control->VariableIndex, offset, date ? 4 : 3, bytes, FALSE);
  if (EFI_ERROR(status)) return status;
  if (date) {
    memcpy(&Time->Year, bytes, 2);
    Time->Month = bytes[2];
    Time->Day = bytes[3];
  } else {
    Time->Hour = bytes[0];
    Time->Minute = bytes[1];
    Time->Second = bytes[2];
  }
  return EFI_SUCCESS;
}

// Out-of-range fields take the current value when that is valid, else a fixed one. Days are
// checked against the month and leap years.
static VOID FixDateTime(CONTROL_INFO *Control, EFI_TIME *Time, BOOLEAN Date, BOOLEAN Clock) {
  EFI_TIME current;
  memset(&current, 0, sizeof(current));
  BOOLEAN haveCurrent = !EFI_ERROR(GetDateTimeValue(Control, &current));
  if (Date || Clock) {
    // The month is settled before the day, because the day's limit depends on it. For 31 February
    // 2023 the limit is 28, so the day becomes the current one if that is 1 to 28, else 1.
    if (Time->Month < 1 || Time->Month > 12)
      Time->Month = haveCurrent && current.Month >= 1 && current.Month <= 12 ? current.Month : 1;
    UINT8 days = DaysInMonth(Time->Year, Time->Month);
    if (Time->Day < 1 || Time->Day > days)
      Time->Day = haveCurrent && current.Day >= 1 && current.Day <= days ? current.Day : 1;
  }
  // Clock makes both halves checked whichever one the control edits, since a clock receives the
  // full record.
  if (!Date || Clock) {
    if (Time->Hour > 23) Time->Hour = haveCurrent && current.Hour <= 23 ? current.Hour : 0;
    if (Time->Minute > 59) Time->Minute = haveCurrent && current.Minute <= 59 ? current.Minute : 0;
    if (Time->Second > 59) Time->Second = haveCurrent && current.Second <= 59 ? current.Second : 0;
  }
}

EFI_STATUS SetDateTimeValue(CONTROL_INFO *Control, EFI_TIME *Time) {
  if (Control == nullptr || Time == nullptr) return EFI_INVALID_PARAMETER;
  BOOLEAN date = Control->ControlType == CONTROL_TYPE_DATE;
  UINT8 storage = Control->OpcodeAddress == 0 ? QF_DATE_STORAGE_TIME : StorageOf(Control);
  if (storage == QF_DATE_STORAGE_TIME || storage == QF_DATE_STORAGE_WAKEUP) {
    // The clocks take a whole record: the half this control does not edit is the current one.
    EFI_TIME merged;
    memset(&merged, 0, sizeof(merged));
    // Cleared again because a failed read may have left part of a record. The zero month and day
    // are then raised to valid values by FixDateTime.
    if (EFI_ERROR(GetDateTimeValue(Control, &merged))) memset(&merged, 0, sizeof(merged));
    if (date) {
      merged.Year = Time->Year;
      merged.Month = Time->Month;
      merged.Day = Time->Day;
    } else {
      merged.Hour = Time->Hour;
      merged.Minute = Time->Minute;
      merged.Second = Time->Second;
    }
    FixDateTime(Control, &merged, date, TRUE);
    if (storage == QF_DATE_STORAGE_TIME) return gRT->SetTime(&merged);
    // TRUE enables the wakeup alarm, so storing a wakeup date or time also arms it.
    return gRT->SetWakeupTime(TRUE, &merged);
  }
  if (storage != QF_DATE_STORAGE_NORMAL) return EFI_UNSUPPORTED;
  // Corrections go into a copy; the caller's record keeps the values it passed.
  EFI_TIME fixed = *Time;
  FixDateTime(Control, &fixed, date, FALSE);
  UINTN offset = GetQuestionStorageOffsetForHandle(OpcodeOf(Control), Control->HiiHandle);
  UINT8 bytes[4];
  if (date) {
    // Same layout as GetDateTimeValue reads: 17 May 2023 becomes E7 07 05 11.
    memcpy(bytes, &fixed.Year, 2);
    bytes[2] = fixed.Month;
    bytes[3] = fixed.Day;
  } else {
    bytes[0] = fixed.Hour;
    bytes[1] = fixed.Minute;
    bytes[2] = fixed.Second;
  }
  // For a time the fourth byte is never set, and the length of 3 keeps it out of the write.
  return WriteVariableBytes(Control->VariableIndex, offset, date ? 4 : 3, bytes);
}
