/*
 * Draws a framed password box on the text screen, reads a masked line in it and shows an error
 * message at the field. Each of these three steps first looks for the alternative front end and
 * hands the whole step over when it offers the matching function. Otherwise DrawPasswordPromptBox
 * sets up the screen and gives the field position that ReadPasswordLine and ShowPasswordError
 * take. Where they wait for keys, both use the same polling reader. Drawing goes to the shared
 * text screen, and the changed rows are then marked and flushed.
 */
#include "post/PasswordBox.h"

#include <openssl/crypto.h>

#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "platform/Protocol/ConsoleControl.h"
#include "post/ConsoleStartup.h"
#include "post/KeyCodeInput.h"
#include "post/PostServices.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextDraw.h"

#define PASSWORD_KEY_POLL_US 10000u  // 10 ms between looks at the key queue

// Size is in bytes, so callers with a character count multiply it and include the terminator.
VOID WipePasswordBuffer(VOID *Buffer, UINTN Size) {
  if (Buffer != nullptr && Size != 0) OPENSSL_cleanse(Buffer, Size);
}

UINTN PasswordTextColumns(EFI_STRING_ID Token) { return (UINTN)GetStringColumns(ENGINE_STRINGS_HANDLE, Token); }

// Blocks without a time limit until a key arrives or the source fails.
EFI_STATUS WaitForPasswordKey(KEY_INPUT_RECORD *Key) {
  KEY_CODE_INPUT_PROTOCOL *input = nullptr;
  if (EFI_ERROR(LocateKeyCodeInput(&input))) return EFI_NOT_READY;
  for (;;) {
    EFI_STATUS status = KeyCodeReadOne(input, Key);
    if (status == EFI_SUCCESS) return EFI_SUCCESS;
    // EFI_NOT_READY from the read means no key yet and keeps the loop going. Any other error ends
    // the wait, and is returned as EFI_NOT_READY so that callers see one failure code.
    if (status != EFI_NOT_READY) return EFI_NOT_READY;
    gBS->Stall(PASSWORD_KEY_POLL_US);
  }
}

// The alternative front end when it is present (looked for, and handed the engine's data, at
// every call as the post-services boxes do).
static ALT_FRONT_END_PROTOCOL *AltFrontEnd() {
  ConnectAltFrontEnd();
  return gAltFrontEnd;
}

static VOID FlushRows(UINTN Top, UINTN Bottom) {
  MarkRowsChanged(Top, Bottom);
  FlushScreen();
}

// Writes Text at (Column, Row) cut to Width cells.
static VOID DrawTextCut(CONST CHAR16 *Text, UINTN Column, UINTN Row, UINTN Width, UINTN Attribute) {
  if (Text == nullptr) return;
  // The cut writes a terminator into the text, so it is done on a copy. When there is no memory
  // for one, nothing is drawn.
  CHAR16 *cut = DuplicateString(Text);
  if (cut == nullptr) return;
  // Width counts cells while the index counts characters, and the two differ for wide characters.
  cut[CountCharsInWidth(cut, Width)] = 0;
  DrawString(Column, Row, cut, Attribute);
  FreePool(cut);
}

VOID DrawPasswordBoxText(EFI_STRING_ID Token, UINTN Column, UINTN Row, UINTN Width) {
  CHAR16 *text = GetHiiString(ENGINE_STRINGS_HANDLE, Token, nullptr);
  DrawTextCut(text, Column, Row, Width, PASSWORD_BOX_ATTRIBUTE);
  FreePool(text);
  FlushRows(Row, Row);
}

// Text mode on the console, of the size the text screen has (80 x 24 when the console cannot
// say), and the text screen shown over a cleared graphics screen.
static VOID PrepareTextConsole() {
  EFI_CONSOLE_CONTROL_PROTOCOL *control = (EFI_CONSOLE_CONTROL_PROTOCOL *)gConsoleControl;
  // Done before the console is asked for its size, so that the answer is for text mode.
  if (control != nullptr && control->SetMode != nullptr) control->SetMode(control, EfiConsoleControlScreenText);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  if (out != nullptr) {
    UINTN columns = 0, rows = 0;
    if (out->Mode == nullptr || EFI_ERROR(out->QueryMode(out, (UINTN)out->Mode->Mode, &columns, &rows)))
      ShrinkTextScreen(80, 24);
    else if (columns != gScreenColumns || rows != gScreenRows)
      SelectTextMode();
  }
  ClearGraphicsScreen();
  // The cleared graphics took the console's characters with it: draw every row again.
  InvalidateScreenShadow();
  FlushScreen();
}

VOID DrawPasswordPromptBox(EFI_STRING_ID TitleToken, UINTN FieldWidth, UINTN *Column, UINTN *Row) {
  ALT_FRONT_END_PROTOCOL *alt = AltFrontEnd();
  if (alt != nullptr && alt->DrawPasswordBox != nullptr) {
    alt->DrawPasswordBox(TitleToken, FieldWidth, Column, Row);
    return;
  }
  PrepareTextConsole();
  const UINTN columns = (UINTN)gScreenColumns, rows = (UINTN)gScreenRows;
  CHAR16 *title =
      TitleToken == PASSWORD_TITLE_NONE ? nullptr : GetHiiString(ENGINE_STRINGS_HANDLE, TitleToken, nullptr);
  // The box takes the wider of field plus 4 and title plus 6 cells: a field of 20 and a title of
  // 30 give 36.
  UINTN width = FieldWidth + 4;
  if (title != nullptr) {
    const UINTN titleWidth = (UINTN)(GetStringDisplayWidth(title) / DISPLAY_WIDTH_UNIT) + 6;
    if (titleWidth > width) width = titleWidth;
  }
  UINTN titleLines = 1;
  if (width >= columns - 2) {
    // Rounds up to the number of title lines. On 80 columns a width of 100 gives (100 + 77) / 78 =
    // 2 lines, and the box is then held to 78.
    titleLines = (width + columns - 3) / (columns - 2);
    width = columns - 2;
  }
  const UINTN height = titleLines + 4;
  // Centred as for a one-line title, so extra title lines extend the box downwards. With 24 rows
  // the top is 9, and the field is on row 11 under a one-line title.
  const UINTN top = rows > 5 ? (rows - 5) / 2 : 0;
  const UINTN left = columns > width + 2 ? (columns - width - 2) / 2 : 0;
  FillScreenArea(left, top, width, height, PASSWORD_BOX_ATTRIBUTE);
  DrawBox(left, top, width, height);
  if (title != nullptr) DrawTextBlock(left + 2, top, width - 3, titleLines, title, PASSWORD_BOX_ATTRIBUTE);
  FreePool(title);
  // The same column as the title text, left + 2: a width of 24 on 80 columns gives left 27 and
  // field column 29.
  if (Column != nullptr) *Column = columns > width ? (columns - width) / 2 + 1 : 1;
  if (Row != nullptr) *Row = top + titleLines + 1;
  FlushRows(top, top + height);
}

// The field as typed so far: '*' per character, blanks for the rest; the cursor after the
// last character, or on it when the field is full.
static VOID DrawPasswordField(CHAR16 *Line, UINTN Length, UINTN MaxChars, UINTN Column, UINTN Row) {
  // The whole field is rewritten each time, so a character removed by backspace disappears. Line
  // needs room for MaxChars + 1 characters.
  for (UINTN i = 0; i < MaxChars; ++i) Line[i] = i < Length ? u'*' : u' ';
  Line[MaxChars] = 0;
  DrawString(Column, Row, Line, PASSWORD_FIELD_ATTRIBUTE);
  FlushRows(Row, Row);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  // With no characters allowed, MaxChars - 1 below would wrap.
  if (out == nullptr || MaxChars == 0) return;
  out->SetCursorPosition(out, Column + (Length < MaxChars ? Length : MaxChars - 1), Row);
  out->EnableCursor(out, TRUE);
}

// Drops the strokes still queued in the console input, so that they do not reach whatever reads it
// next.
static VOID ResetConsoleInput() {
  if (gST->ConIn != nullptr) gST->ConIn->Reset(gST->ConIn, FALSE);
}

EFI_STATUS ReadPasswordLine(CHAR16 *Buffer, UINTN MaxChars, UINTN Column, UINTN Row, UINTN InitialLength) {
  ALT_FRONT_END_PROTOCOL *alt = AltFrontEnd();
  if (alt != nullptr && alt->ReadPasswordLine != nullptr)
    return alt->ReadPasswordLine(Buffer, MaxChars, Column, Row, InitialLength);
  if (Buffer == nullptr) return EFI_INVALID_PARAMETER;
  // Also keeps the text terminated: at most MaxChars characters are stored, and backspace puts a
  // zero back.
  WipePasswordBuffer(Buffer, (MaxChars + 1) * sizeof(CHAR16));
  // Holds only asterisks and blanks for drawing, never the typed characters.
  CHAR16 *line = (CHAR16 *)AllocateZeroPool((MaxChars + 1) * sizeof(CHAR16));
  if (line == nullptr) return EFI_OUT_OF_RESOURCES;
  UINTN length = 0;
  DrawPasswordField(line, length, MaxChars, Column, Row);
  EFI_STATUS result = EFI_NOT_READY;
  for (;;) {
    KEY_INPUT_RECORD key;
    // Leaves with EFI_NOT_READY, the result set before the loop.
    if (EFI_ERROR(WaitForPasswordKey(&key))) break;
    if (key.ScanCode == SCAN_ESC) {
      ResetConsoleInput();
      WipePasswordBuffer(Buffer, (MaxChars + 1) * sizeof(CHAR16));
      result = EFI_ABORTED;
      break;
    }
    // A record with neither a scan code nor a character goes to the hook and does not change the
    // line.
    if (key.ScanCode == SCAN_NULL && key.UnicodeChar == CHAR_NULL) {
      InvalidKeyHook();
    } else if (key.UnicodeChar == CHAR_BACKSPACE) {
      if (length > 0) Buffer[--length] = 0;
    } else if (key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      ResetConsoleInput();
      result = EFI_SUCCESS;
      break;
    } else if (key.UnicodeChar >= 0x20 && key.UnicodeChar <= 0x7E && length < MaxChars) {
      // Only printable ASCII gets here, and only while there is room; further characters are
      // dropped.
      Buffer[length++] = key.UnicodeChar;
    }
    WipePasswordBuffer(&key, sizeof key);
    DrawPasswordField(line, length, MaxChars, Column, Row);
  }
  FreePool(line);
  return result;
}

VOID ShowPasswordError(UINTN Width, EFI_STRING_ID MessageToken, UINTN Column, UINTN Row, UINT8 WaitForEnter) {
  ALT_FRONT_END_PROTOCOL *alt = AltFrontEnd();
  if (alt != nullptr && alt->ShowPasswordError != nullptr) {
    alt->ShowPasswordError(Width, MessageToken, Column, Row, WaitForEnter);
    return;
  }
  // Blanks the row first, so that a message shorter than the field leaves none of it showing.
  FillScreenArea(Column, Row, Width, 1, PASSWORD_BOX_ATTRIBUTE);
  DrawPasswordBoxText(MessageToken, Column, Row, Width);
  // Without the wait the message stays on the screen after the return.
  if (!WaitForEnter) return;
  KEY_INPUT_RECORD key;
  // A failing key source ends the wait too, so the prompt does not hang without a keyboard.
  while (!EFI_ERROR(WaitForPasswordKey(&key)) && key.UnicodeChar != CHAR_CARRIAGE_RETURN) {
  }
  WipePasswordBuffer(&key, sizeof key);
  FillScreenArea(Column, Row, Width, 1, PASSWORD_BOX_ATTRIBUTE);
  FlushRows(Row, Row);
}
