// KEY_ACTION: the navigation and editing command of one key stroke or pointer event, which the
// text controls and the graphical toolkit's controls consume alike.
#pragma once

#include "platform/UefiTypes.h"

typedef UINT8 KEY_ACTION;

#define KEY_ACTION_NONE 0        // no row, no letter, no digit (function keys among them)
#define KEY_ACTION_LEFT 1
#define KEY_ACTION_RIGHT 2
#define KEY_ACTION_UP 3          // also a wheel step up in the graphical toolkit
#define KEY_ACTION_DOWN 4        // also a wheel step down
#define KEY_ACTION_PAGE_UP 5
#define KEY_ACTION_PAGE_DOWN 6
#define KEY_ACTION_NEXT 7        // Tab
#define KEY_ACTION_PREVIOUS 8    // Shift+Tab
#define KEY_ACTION_SELECT 9      // Enter; pointer event kind 4
#define KEY_ACTION_INCREASE 10   // '+'
#define KEY_ACTION_DECREASE 11   // '-'
#define KEY_ACTION_BACKSPACE 12
#define KEY_ACTION_ESCAPE 13     // Esc; pointer event kind 1
#define KEY_ACTION_LETTER 14     // A-Z, a-z without a row of its own
#define KEY_ACTION_DIGIT 15      // 0-9
#define KEY_ACTION_KEY_K 16      // lower-case k only
#define KEY_ACTION_KEY_M 17      // lower-case m only
#define KEY_ACTION_HOME 18
#define KEY_ACTION_END 19
#define KEY_ACTION_POINTER_20 20  // pointer event kind 2
#define KEY_ACTION_POINTER_21 21  // pointer event kind 6
#define KEY_ACTION_POINTER_22 22  // pointer event kind 9
#define KEY_ACTION_SPACE 24
