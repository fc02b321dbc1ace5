/*
 * Draws a centred popup box, either as one framed area with its title on the border or as a title
 * box, a body box and text lines joined together. PopupDraw picks the layout after PlacePopup has
 * fitted the box to the current screen and written the result back into the control, so the
 * position is known after a draw and a reduced size stays. Text is measured in display cells,
 * which decides where a long line is cut. Create, Destroy, Initialize and Draw pass through
 * gUiControlClass.
 */
#include "textui/PopupWindow.h"

#include "engine/Globals.h"
#include "textui/TextDraw.h"

UINT64 TextColumns(CONST CHAR16 *Text) {
  if (Text == nullptr) return 0;
  return GetStringDisplayWidth(Text) / DISPLAY_WIDTH_UNIT;
}

// A break that ends the text opens no further line, and CR LF counts once: "A\r\nB\n" gives 2.
UINT64 CountTextLines(CONST CHAR16 *Text) {
  if (Text == nullptr || Text[0] == 0) return 0;
  UINT64 lines = 1;
  for (CONST CHAR16 *p = Text; *p != 0; ++p) {
    if (*p == L'\r' && p[1] == L'\n') ++p;
    if ((*p == L'\n' || *p == L'\r') && p[1] != 0) ++lines;
  }
  return lines;
}

EFI_STATUS PopupSetOwnedText(CHAR16 **Field, CONST CHAR16 *Text) {
  // The old text goes first, so Text must not point into *Field. After a failed copy the field is
  // null.
  FreePoolAndClear((VOID **)Field);
  if (Text == nullptr) return EFI_SUCCESS;
  *Field = DuplicateString(Text);
  return *Field == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

VOID DrawPopupText(POPUP_WINDOW *Popup, CONST CHAR16 *Text, UINT64 Row) {
  if (Text == nullptr || Text[0] == 0) return;
  UI_CONTROL *control = &Popup->Control;
  CHAR16 *plain = StripColorEscapes(Text);
  if (plain == nullptr) return;
  // A blank text (a box given no title) leaves its border whole.
  BOOLEAN blank = TRUE;
  for (CONST CHAR16 *p = plain; *p != 0 && blank; ++p) blank = *p == L' ';
  if (blank) {
    FreePool(plain);
    return;
  }
  // With Width 20 the room is 16: a 30-cell text keeps 13 cells and gains three dots, so with its
  // two spaces it fills the 18 cells between the corners.
  UINT64 room = control->Width > 4 ? control->Width - 4 : 0;  // " %s " inside the corners
  UINTN length = TextLength(plain);
  UINTN keep = length;
  BOOLEAN cut = FALSE;
  if (TextColumns(plain) > room) {
    keep = room > 3 ? CountCharsInWidth(plain, room - 3) : 0;
    cut = TRUE;
  }
  CHAR16 *framed = (CHAR16 *)AllocateZeroPool((keep + 6) * sizeof(CHAR16));
  if (framed != nullptr) {
    UINTN n = 0;
    framed[n++] = L' ';
    for (UINTN i = 0; i < keep; ++i) framed[n++] = plain[i];
    if (cut)
      for (int i = 0; i < 3; ++i) framed[n++] = L'.';
    framed[n++] = L' ';
    DrawAlignedText(control->Column, control->Column + control->Width, Row, TEXT_ALIGN_CENTER, framed, 0);
    FreePool(framed);
  }
  FreePool(plain);
}

// Keeps the box inside the screen: at most the screen less 2 columns and 2 rows, and centred.
static VOID PlacePopup(UI_CONTROL *Control, UINT64 ExtraAbove) {
  // On 80 columns a width of 100 becomes 70 here, while 79 passes and is reduced to 78 by the next
  // line.
  if (Control->Width > gScreenColumns) Control->Width = (UINT16)(gScreenColumns > 10 ? gScreenColumns - 10 : gScreenColumns);
  if (Control->Width + 2 > gScreenColumns) Control->Width = (UINT16)(gScreenColumns > 2 ? gScreenColumns - 2 : 1);
  if (Control->Height + ExtraAbove + 2 > gScreenRows)
    Control->Height = (UINT16)(gScreenRows > ExtraAbove + 2 ? gScreenRows - ExtraAbove - 2 : 1);
  UINT64 row = (gScreenRows - Control->Height) / 2;
  // PopupDraw subtracts ExtraAbove from this row to find the top of the title box; a smaller row
  // would wrap the unsigned result.
  if (row < ExtraAbove) row = ExtraAbove;
  Control->Row = (UINT16)row;
  Control->Column = (UINT16)((gScreenColumns - Control->Width) / 2);
}

static EFI_STATUS PopupCreate(UI_OBJECT **Object) {
  EFI_STATUS status = UiAllocateObject(Object, sizeof(POPUP_WINDOW));
  if (EFI_ERROR(status)) return status;
  status = gUiControlClass.Create(Object);
  if (EFI_ERROR(status)) return status;
  (*Object)->Class = &gPopupWindowClass;
  return EFI_SUCCESS;
}

static EFI_STATUS PopupDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  POPUP_WINDOW *window = (POPUP_WINDOW *)Object;
  // The texts are freed before the base Destroy, which may free the object that holds their
  // pointers.
  FreePoolAndClear((VOID **)&window->Title);
  FreePoolAndClear((VOID **)&window->Body);
  return gUiControlClass.Destroy(Object, Free);
}

static EFI_STATUS PopupInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gUiControlClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  ((POPUP_WINDOW *)Object)->Initialised = TRUE;
  return EFI_SUCCESS;
}

static VOID DrawJoin(UINT64 Column, UINT64 Row, UINT64 Width) {
  static CONST CHAR16 left[] = {0x251C, 0}, right[] = {0x2524, 0};
  DrawString(Column, Row, left, 0);
  DrawString(Column + Width - 1, Row, right, 0);
}

static EFI_STATUS PopupDraw(UI_OBJECT *Object) {
  POPUP_WINDOW *window = (POPUP_WINDOW *)Object;
  UI_CONTROL *control = &window->Control;
  UINT8 attribute = PopupAttribute(window);
  if (!window->Sectioned) {
    PlacePopup(control, 0);
    DrawFramedArea(control->Column, control->Row, control->Width, control->Height, attribute, window->Frame, TRUE);
    if (window->Title != nullptr) DrawPopupText(window, window->Title, control->Row);
  } else {
    // Control.Row and Height cover the body box alone; the title's border and text row lie above
    // it, the lines and closing border below. With a title, two lines, height 5 and Row 10, the
    // box runs from row 8 to 17, with joins at 10 and 14 and text at 15 and 16.
    UINT64 t = window->Title != nullptr ? 2 : 0;
    UINT64 bodyLines = CountTextLines(window->Body);
    UINT64 n = bodyLines != 0 ? bodyLines + 1 : 0;
    PlacePopup(control, t);
    UINT64 top = control->Row - t;
    UINT64 column = control->Column, width = control->Width, height = control->Height;
    FillScreenArea(column, top, width, height + t + n, attribute);
    if (window->Frame) {
      DrawBox(column, top, width, height + t + n);
      if (t != 0) DrawJoin(column, control->Row, width);
      if (n != 0) DrawJoin(column, control->Row + height - 1, width);
      for (UINT64 x = 1; x + 1 < width; ++x) {
        static CONST CHAR16 line[] = {0x2500, 0};
        if (t != 0) DrawString(column + x, control->Row, line, 0);
        if (n != 0) DrawString(column + x, control->Row + height - 1, line, 0);
      }
    }
    if (window->Title != nullptr) {
      CHAR16 *plain = StripColorEscapes(window->Title);
      if (plain != nullptr) {
        DrawAlignedText(column + 1, column + width - 1, control->Row - 1, TEXT_ALIGN_CENTER, plain, 0);
        FreePool(plain);
      }
    }
    // Text lines below the body, cut with "..." when wider than the box.
    CONST CHAR16 *p = window->Body;
    for (UINT64 i = 0; p != nullptr && *p != 0 && i < bodyLines; ++i) {
      CONST CHAR16 *end = p;
      while (*end != 0 && *end != L'\n' && *end != L'\r') ++end;
      UINTN length = (UINTN)(end - p);
      CHAR16 *line = (CHAR16 *)AllocateZeroPool((length + 4) * sizeof(CHAR16));
      if (line != nullptr) {
        memcpy(line, p, length * sizeof(CHAR16));
        // The inner width is width - 2 and the dots take 3 of it: at width 20 a line over 18 cells
        // keeps 15. The guard keeps width - 5 above zero.
        if (width > 5 && TextColumns(line) > width - 2) {
          UINTN keep = CountCharsInWidth(line, width - 5);
          line[keep] = line[keep + 1] = line[keep + 2] = L'.';
          line[keep + 3] = 0;
        }
        DrawString(column + 1, control->Row + height + i, line, 0);
        FreePool(line);
      }
      // Moves on even when the line could not be allocated. CR LF is passed as one break, in step
      // with CountTextLines, and an empty line keeps its row.
      p = end;
      if (*p == L'\r' && p[1] == L'\n') ++p;
      if (*p != 0) ++p;
    }
    MarkRowsChanged(top, control->Row + height + n);
  }
  return gUiControlClass.Draw(Object);
}

UI_CLASS gPopupWindowClass = {
    PopupCreate,       PopupDestroy, PopupInitialize, PopupDraw,      MethodUnsupported, ForwardSetCallback,
    MethodNoOp,        ForwardSetPosition, ForwardSetSize, ForwardSetColors, MethodUnsupported,
    MethodUnsupported, MethodUnsupported,
};
