/*
 * Polls the device, compares the reading with the one kept from the last reported change, and
 * turns a difference into a cleared state with at most one button flag set.
 */
#include "gui/PointerSource.h"

EFI_STATUS CPointerSource::TranslatePointerState(POINTER_STATE *State) {
  if (State == nullptr || mDevice == nullptr || mDevice->GetPosition == nullptr || mDevice->GetButtons == nullptr)
    return EFI_NOT_READY;
  INT32 x = 0, y = 0, z = 0;
  UINT32 buttons = POINTER_BUTTON_NONE;
  if (EFI_ERROR(mDevice->GetPosition(mDevice, &x, &y, &z)) || EFI_ERROR(mDevice->GetButtons(mDevice, &buttons)))
    return EFI_NOT_READY;
  BOOLEAN wheel = buttons == POINTER_BUTTON_WHEEL_UP || buttons == POINTER_BUTTON_WHEEL_DOWN;
  if (!wheel && x == mLastX && y == mLastY && buttons == mLastButtons) return EFI_NOT_READY;
  // The values are kept as read, before clamping, so a move from -5 to -3 still counts as a change
  // although both give X as 0.
  mLastX = x, mLastY = y, mLastButtons = buttons;
  *State = {};
  State->X = x < 0 ? 0 : (UINT32)x;
  State->Y = y < 0 ? 0 : (UINT32)y;
  switch (buttons) {
    case POINTER_BUTTON_LEFT_DOWN: State->LeftDown = 1; break;
    case POINTER_BUTTON_RIGHT_DOWN: State->RightDown = 1; break;
    case POINTER_BUTTON_THIRD: State->ThirdState = 1; break;
    case POINTER_BUTTON_WHEEL_UP: State->WheelUp = 1; break;
    case POINTER_BUTTON_WHEEL_DOWN: State->WheelDown = 1; break;
    default: break;
  }
  return EFI_SUCCESS;
}
