// The page data layer: controls by page and question, date and time values, re-reading a
// control from storage, and the page-wise submit and discard of driver action requests.
#pragma once

#include "engine/SetupData.h"
#include "platform/Uefi.h"

EFI_STATUS FindControlByQuestionId(UINT32 PageIndex, UINT16 QuestionId, UINT32 *Position);
EFI_STATUS GetPageControl(UINT32 PageIndex, UINT32 Position, CONTROL_INFO **Control);
EFI_STATUS GetPageControlCount(UINT32 PageIndex, UINT32 *Count);

BOOLEAN IsPageVisited(UINT32 PageIndex);
VOID MarkPageVisited(UINT32 PageIndex);
// Empties the visited-page list (after each action request).
VOID ClearVisitedPages();

EFI_STATUS SubmitFormValues(UINT32 PageIndex);
EFI_STATUS DiscardFormValues(UINT32 PageIndex);
EFI_STATUS SyncControlWithStorage(CONTROL_INFO *Control);

// DATE: Year, Month, Day; TIME: Hour, Minute, Second of the record are used.
EFI_STATUS GetDateTimeValue(CONTROL_INFO *Control, EFI_TIME *Time);
EFI_STATUS SetDateTimeValue(CONTROL_INFO *Control, EFI_TIME *Time);
UINT8 DaysInMonth(UINT16 Year, UINT8 Month);   // 0 for a month out of range
