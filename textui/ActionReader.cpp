/*
 * Merges key strokes and a periodic timer into one stream of input actions. The timer's notify
 * counts ticks inside the reader; GetAction hands out the collected ticks first and looks for a
 * key only when there are none. An action stays pending, and GetAction keeps reporting it, until
 * ClearAction resets Kind, so a consumer must clear one action before it can get the next.
 */
#include "textui/ActionReader.h"

#include "engine/Globals.h"
#include "post/KeyCodeInput.h"

ACTION_READER *gActionReader = nullptr;

#define ACTION_TICK_PERIOD 1000000ull   // 100 ms in 100 ns units
#define KEY_WAIT_TIMEOUT 500000ull      // 50 ms
#define KEY_POLL_STEP_US 10000u         // 10 ms per poll when waiting is not allowed

VOID EFIAPI OnActionTick(EFI_EVENT Event, VOID *Context) {
  if (Context != nullptr) *(volatile UINT32 *)Context += 1;
}

EFI_TPL CurrentTplLevel() {
  EFI_TPL old = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(old);
  return old;
}

EFI_STATUS ReadKeyWithTimeout(KEY_INPUT_RECORD *Key) {
  KEY_CODE_INPUT_PROTOCOL *input = nullptr;
  EFI_STATUS status = LocateKeyCodeInput(&input);
  if (EFI_ERROR(status)) return status;

  if (CurrentTplLevel() > TPL_APPLICATION) {
    // Notify functions cannot wait: poll the queue for up to 50 ms.
    for (UINTN waited = 0;; waited += KEY_POLL_STEP_US) {
      status = KeyCodeReadOne(input, Key);
      if (status == EFI_SUCCESS) break;
      // KEY_WAIT_TIMEOUT / 10 turns 100 ns units into microseconds: 50000, so the queue is read at
      // 0, 10000 and so on up to 50000, six reads around five stalls.
      if (waited >= KEY_WAIT_TIMEOUT / 10) return EFI_NOT_READY;
      gBS->Stall(KEY_POLL_STEP_US);
    }
  } else {
    EFI_EVENT timer = nullptr;
    status = StartTimerEvent(&timer, nullptr, nullptr, TimerRelative, KEY_WAIT_TIMEOUT, TPL_CALLBACK);
    if (EFI_ERROR(status)) return status;
    // The key event comes first because WaitForEvent checks the array in order, so a waiting key
    // wins over an expired timer.
    EFI_EVENT events[2] = {input->WaitForKey, timer};
    UINTN index = 0;
    status = gBS->WaitForEvent(2, events, &index);
    CloseTimerEvent(&timer);
    if (EFI_ERROR(status)) return status;
    if (index == 1) return EFI_NOT_READY;
    status = KeyCodeReadOne(input, Key);
    if (status != EFI_SUCCESS) return status;
  }
  KeyCodeDrainAfterKey(input);
  return EFI_SUCCESS;
}

static EFI_STATUS ReaderCreate(ACTION_READER **Reader) {
  if (Reader == nullptr) return EFI_INVALID_PARAMETER;
  // A caller may pass its own storage in *Reader; only a null one is allocated here.
  if (*Reader == nullptr) {
    *Reader = (ACTION_READER *)AllocateZeroPool(sizeof(ACTION_READER));
    if (*Reader == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  ACTION_READER *reader = *Reader;
  reader->Class = &gActionReaderClass;
  // Without ticks the reader still delivers keys.
  StartTimerEvent(&reader->TimerEvent, OnActionTick, (VOID *)&reader->TickCount, TimerPeriodic, ACTION_TICK_PERIOD,
                  TPL_CALLBACK);
  return EFI_SUCCESS;
}

static EFI_STATUS ReaderDestroy(ACTION_READER *Reader, UINT8 Free) {
  if (Reader == nullptr) return EFI_SUCCESS;
  // The timer must go before the memory, since its notify writes to TickCount inside the reader.
  CloseTimerEvent(&Reader->TimerEvent);
  if (Free) FreePool(Reader);
  return EFI_SUCCESS;
}

static EFI_STATUS ReaderGetAction(ACTION_READER *Reader) {
  if (Reader->Kind != ACTION_NONE) return EFI_SUCCESS;
  // Read and reset under TPL_CALLBACK so that no tick is lost between the two.
  BOOLEAN raise = CurrentTplLevel() < TPL_CALLBACK;
  // The tick notify runs at TPL_CALLBACK, so this level holds it off. RaiseTPL must not be given a
  // level below the current one, hence the check.
  EFI_TPL old = raise ? gBS->RaiseTPL(TPL_CALLBACK) : 0;
  UINT32 ticks = Reader->TickCount;
  Reader->TickCount = 0;
  if (raise) gBS->RestoreTPL(old);
  if (ticks != 0) {
    memset(&Reader->Data, 0, sizeof Reader->Data);
    Reader->Kind = ACTION_TIMER;
    Reader->Data.Ticks = ticks;
    return EFI_SUCCESS;
  }
  KEY_INPUT_RECORD key;
  memset(&key, 0, sizeof key);
  EFI_STATUS status = ReadKeyWithTimeout(&key);
  // A timeout and a read error look the same to the caller, and Kind stays ACTION_NONE.
  if (status == EFI_NOT_READY || EFI_ERROR(status)) return EFI_UNSUPPORTED;
  Reader->Kind = ACTION_KEY;
  Reader->Data.Key = key;
  return status;
}

static EFI_STATUS ReaderClearAction(ACTION_READER *Reader) {
  Reader->Kind = ACTION_NONE;
  memset(&Reader->Data, 0, sizeof Reader->Data);
  return EFI_SUCCESS;
}

ACTION_READER_CLASS gActionReaderClass = {ReaderCreate, ReaderDestroy, ReaderGetAction, ReaderClearAction};

EFI_STATUS CreateActionReader(ACTION_READER **Reader) { return gActionReaderClass.Create(Reader); }

VOID DestroyActionReader(ACTION_READER **Reader) {
  if (Reader == nullptr || *Reader == nullptr) return;
  (*Reader)->Class->Destroy(*Reader, 1);
  *Reader = nullptr;
}
