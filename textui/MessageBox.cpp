/*
 * Builds, draws and runs modal message boxes on top of the popup window class. A message record
 * travels to Initialize inside a control record, which sizes the box from its texts and creates a
 * text area for the body; the box type is set after that and adds the button rows.
 * WaitMessageBoxChoice then loops over draw, read and handle input until the callback stores a
 * button number in its local variable. RunMessageBox does all of this in one call, while
 * OpenMessagePopup leaves a box without buttons on the screen for its caller to destroy.
 */
#include "engine/Globals.h"
#include "post/PostFlow.h"
#include "textui/ActionReader.h"
#include "textui/PopupHooks.h"
#include "textui/PopupStrings.h"
#include "textui/PopupWindow.h"
#include "textui/TextDraw.h"

#define ATTRIBUTE_HIGHLIGHT 0x0F

// The low four bits are the foreground and the high four the background, so selector 4 gives 0x4F:
// foreground 0x0F on background 0x40. Unknown selectors fall back to 0x1F.
UINT8 MessageBoxAttribute(UINT32 ColorSelector) {
  switch (ColorSelector) {
    case 1: return 0x71;
    case 3: return 0x2F;
    case 4: case 5: return 0x4F;
    case 6: case 7: return 0x7F;
    default: return 0x1F;
  }
}

EFI_STATUS MsgBoxSetColorSelector(MESSAGE_BOX *Box, UINT32 Selector) {
  Box->ColorSelector = Selector;
  UINT8 attribute = MessageBoxAttribute(Selector);
  Box->Window.Control.Foreground = attribute & 0x0F;
  // The background stays in the high four bits, so it can be combined with a foreground without a
  // shift.
  Box->Window.Control.Background = attribute & 0xF0;
  return EFI_SUCCESS;
}

VOID BuildMessageControlRecord(CONTROL_INFO *Record, CMessageRecord *Message) {
  memset(Record, 0, sizeof *Record);
  Record->HiiHandle = ~0ull;
  Record->Flags = CONTROL_FLAG_PARSED;
  // The opcode address carries the message record instead of an opcode. MsgBoxInitialize casts it
  // back, so Message must stay valid until that has run.
  Record->OpcodeAddress = (UINT64)(UINTN)Message;
}

// A copy of the label cut to Columns cells.
static CHAR16 *CutLabel(CONST CHAR16 *Label, UINTN Columns) {
  // Even a null label yields an allocated string, so callers free the result in the same way in
  // both cases.
  if (Label == nullptr) return DuplicateString(u"");
  CHAR16 *copy = DuplicateString(Label);
  if (copy != nullptr && TextColumns(copy) > Columns) copy[CountCharsInWidth(copy, Columns)] = 0;
  return copy;
}

CHAR16 *FitButtonLabel(CONST CHAR16 *Label, UINTN Columns) { return CutLabel(Label, Columns > 10 ? 10 : Columns); }

static EFI_STATUS MsgBoxCreate(UI_OBJECT **Object) {
  EFI_STATUS status = UiAllocateObject(Object, sizeof(MESSAGE_BOX));
  if (EFI_ERROR(status)) return status;
  // The object already has the full MESSAGE_BOX size when the base class gets it. The message
  // box's own class table is stored afterwards, so that it is the one left in place.
  status = gPopupWindowClass.Create(Object);
  if (EFI_ERROR(status)) return status;
  (*Object)->Class = &gMessageBoxClass;
  return EFI_SUCCESS;
}

static EFI_STATUS MsgBoxDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  MESSAGE_BOX *box = (MESSAGE_BOX *)Object;
  // The body goes before BodyOpcode, because its record points at that opcode.
  if (box->Body != nullptr) UiDestroy(box->Body, 1);
  box->Body = nullptr;
  FreePoolAndClear((VOID **)&box->BodyOpcode);
  // Outside setup the box stays until its caller redraws; only setup puts its screen back.
  if (box->SavedScreen != nullptr) {
    if (gPostStatus == POST_STATUS_SETUP_RUNNING)
      RestoreScreen(box->SavedScreen);
    else
      FreePool(box->SavedScreen);
    box->SavedScreen = nullptr;
  }
  if (Free) {
    // A footer held by reference belongs to someone else and is left alone.
    if (!box->FooterByReference) FreePoolAndClear((VOID **)&box->Footer);
    FreePoolAndClear((VOID **)&box->ButtonTokens);
  }
  // The base class comes last: with Free set it may release the object, whose fields are still
  // read above.
  return gPopupWindowClass.Destroy(Object, Free);
}

// Widest line of a text split at CR LF (and LF, CR).
static UINT64 WidestLine(CONST CHAR16 *Text) {
  if (Text == nullptr) return 0;
  UINT64 widest = 0;
  for (CONST CHAR16 *p = Text; *p != 0;) {
    CONST CHAR16 *end = p;
    while (*end != 0 && *end != L'\r' && *end != L'\n') ++end;
    UINTN length = (UINTN)(end - p);
    CHAR16 *line = (CHAR16 *)AllocateZeroPool((length + 1) * sizeof(CHAR16));
    // Out of memory ends the scan, and the widest line so far is the answer.
    if (line == nullptr) break;
    memcpy(line, p, length * sizeof(CHAR16));
    // Color escapes take no cells on the screen, so they are removed before measuring. If that
    // fails, the raw line is measured, which can only make the box wider.
    CHAR16 *plain = StripColorEscapes(line);
    UINT64 columns = TextColumns(plain != nullptr ? plain : line);
    if (plain != nullptr) FreePool(plain);
    FreePool(line);
    if (columns > widest) widest = columns;
    p = end;
    // CR LF counts as one break: this step skips the CR and the next the LF. At the terminator
    // neither moves, and the loop ends. "ab", CR LF, "cde" measures 2 and then 3, so the result is
    // 3.
    if (*p == L'\r' && p[1] == L'\n') ++p;
    if (*p != 0) ++p;
  }
  return widest;
}

static UINT64 CustomButtonsWidth(MESSAGE_BOX *Box);

// The width depends on BoxType, Footer and the custom buttons as they are on entry, so a caller
// that wants them counted must set them first. A failure may leave the body or its opcode behind
// in the box, and the caller still has to destroy it.
static EFI_STATUS MsgBoxInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gPopupWindowClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  MESSAGE_BOX *box = (MESSAGE_BOX *)Object;
  POPUP_WINDOW *window = &box->Window;
  UI_CONTROL *control = &window->Control;
  CMessageRecord *message = (CMessageRecord *)(UINTN)control->Record.OpcodeAddress;
  EFI_HII_HANDLE handle = (EFI_HII_HANDLE)(UINTN)message->HiiHandle;
  MsgBoxSetColorSelector(box, box->ColorSelector);
  window->Frame = TRUE;

  if (message->TitleToken != 0) {
    CHAR16 *title = PopupGetString(handle, message->TitleToken);
    if (title == nullptr) title = DuplicateString(u" ");
    FreePoolAndClear((VOID **)&window->Title);
    window->Title = title;
  }
  CHAR16 *text = PopupGetString(handle, message->MessageToken);
  UINT64 width = WidestLine(text);
  if (text != nullptr) FreePool(text);
  UINT64 titleWidth = TextColumns(window->Title);
  if (titleWidth > width) width = titleWidth;
  // Two borders plus a spare column on each side: a 20-cell text gives a box 24 wide with a body
  // area of 22.
  width += 4;
  if ((box->BoxType & 0x0F) == MSGBOX_STYLE_NONE && box->Footer != nullptr && width < TextColumns(box->Footer) + 8)
    width = TextColumns(box->Footer) + 8;
  // Custom buttons get the room their labels need, as far as the widest box allows.
  if ((box->BoxType & 0x0F) == MSGBOX_STYLE_CUSTOM && width < CustomButtonsWidth(box)) width = CustomButtonsWidth(box);
  if (width > MSGBOX_MAX_WIDTH) width = MSGBOX_MAX_WIDTH;
  // Two screen columns stay free: on an 80-column screen the box is at most 78 wide.
  if (width + 2 > gScreenColumns) width = gScreenColumns - 2;
  control->Width = (UINT16)width;

  // Only setup gets its screen back when the box is destroyed, so only then is a copy taken.
  if (gPostStatus == POST_STATUS_SETUP_RUNNING) {
    box->SavedScreen = SaveScreen();
  } else if (gPostStatus == POST_STATUS_BOOTING) {
    ClearScreen();
  }

  // The body: a text area over a synthetic SUBTITLE that carries the message token.
  box->BodyOpcode = (EFI_IFR_SUBTITLE *)AllocateZeroPool(sizeof(EFI_IFR_SUBTITLE));
  if (box->BodyOpcode == nullptr) return EFI_OUT_OF_RESOURCES;
  box->BodyOpcode->Header.OpCode = EFI_IFR_SUBTITLE_OP;
  box->BodyOpcode->Header.LengthAndScope = sizeof(EFI_IFR_SUBTITLE);
  box->BodyOpcode->Statement.Prompt = message->MessageToken;
  // This record lives on the stack, but the opcode it points to belongs to the box and lasts as
  // long as the body does.
  CONTROL_INFO record;
  memset(&record, 0, sizeof record);
  record.HiiHandle = message->HiiHandle;
  record.ControlType = CONTROL_TYPE_SUBTITLE;
  record.Flags = CONTROL_FLAG_PARSED;
  record.OpcodeAddress = (UINT64)(UINTN)box->BodyOpcode;
  UI_OBJECT *body = nullptr;
  status = gTextAreaClass.Create(&body);
  if (EFI_ERROR(status)) return status;
  box->Body = (TEXT_AREA_CONTROL *)body;
  status = body->Class->Initialize(body, &record);
  if (EFI_ERROR(status)) return status;
  // The width has to be set before GetHeight, since it decides how many lines the text wraps into.
  // The height of 1 is a placeholder until the lines are known.
  body->Class->SetSize(body, (UINT16)(width - 2), 1);
  UINT16 lines = 1;
  if (EFI_ERROR(body->Class->GetHeight(body, nullptr, &lines)) || lines == 0) lines = 1;
  // Keep the box on the screen: the body loses the lines that do not fit.
  UINT64 maxLines = gScreenRows > 12 ? gScreenRows - 12 : 1;
  // With 25 rows the body keeps at most 13 lines.
  if (lines > maxLines) lines = (UINT16)maxLines;
  // Three lines give height 7 and a body of 4 rows, drawn from the box's row 2 to row 5. A button
  // style later adds 2 rows, which places the separator on row 6, the buttons on row 7 and the
  // bottom border on row 8.
  control->Height = (UINT16)(lines + 4);
  body->Class->SetColors(body, control->Foreground, control->Background);
  body->Class->SetSize(body, (UINT16)(width - 2), (UINT16)(control->Height - 3));
  body->Class->Specific11(body, TEXT_ALIGN_CENTER);
  return EFI_SUCCESS;
}

static VOID DrawLabel(UINT64 Column, UINT64 Row, CONST CHAR16 *Label, UINTN Columns, UINT8 Attribute) {
  CHAR16 *fitted = FitButtonLabel(Label, Columns);
  if (fitted == nullptr) return;
  DrawString(Column, Row, fitted, Attribute);
  FreePool(fitted);
}

// The caller frees the label. A custom index past ButtonCount, or a missing token array, falls
// back to the OK text, and a string that can't be found becomes "?".
static CHAR16 *ButtonLabel(MESSAGE_BOX *Box, UINTN Index) {
  UINT8 style = Box->BoxType & 0x0F;
  EFI_STRING_ID token = 0;
  if (style == MSGBOX_STYLE_OK_CANCEL) token = Index == 0 ? STR_TOKEN_OK : STR_TOKEN_CANCEL;
  else if (style == MSGBOX_STYLE_YES_NO) token = Index == 0 ? STR_TOKEN_YES : STR_TOKEN_NO;
  else if (style == MSGBOX_STYLE_CUSTOM && Box->ButtonTokens != nullptr && Index < Box->ButtonCount)
    token = Box->ButtonTokens[Index];
  else token = STR_TOKEN_OK;
  CHAR16 *label = PopupGetString(POPUP_OWN_PACKAGE, token);
  return label != nullptr ? label : DuplicateString(u"?");
}

// Box width at which every custom label fits its slot with a column to spare.
static UINT64 CustomButtonsWidth(MESSAGE_BOX *Box) {
  UINT64 widest = 0;
  for (UINTN i = 0; i < Box->ButtonCount; ++i) {
    CHAR16 *label = ButtonLabel(Box, i);
    if (label == nullptr) continue;
    UINT64 columns = TextColumns(label);
    FreePool(label);
    if (columns > widest) widest = columns;
  }
  UINT64 count = Box->ButtonCount == 0 ? 1 : Box->ButtonCount;
  // Labels of 4 and 6 columns need 2 * (6 + 1) + 2 = 16: two borders and two slots of 7, each with
  // 6 columns for text. A single button needs no spare column.
  return count * (widest + (count > 1 ? 1 : 0)) + 2;
}

VOID DrawMessageBoxButtons(MESSAGE_BOX *Box) {
  UINT8 style = Box->BoxType & 0x0F;
  if (style == MSGBOX_STYLE_NONE) return;
  UI_CONTROL *control = &Box->Window.Control;
  UINT8 attribute = PopupAttribute(&Box->Window);
  UINT64 column = control->Column, width = control->Width;
  // Both rows count from the bottom edge, so they rely on Height already including the 2 rows that
  // MsgBoxSetBoxType adds.
  UINT64 separatorRow = control->Row + control->Height - 3, buttonRow = control->Row + control->Height - 2;
  CHAR16 *separator = (CHAR16 *)AllocateZeroPool((width + 1) * sizeof(CHAR16));
  if (separator != nullptr) {
    for (UINT64 i = 0; i < width; ++i) separator[i] = 0x2500;
    // The end cells are tees that join the line to the side borders.
    separator[0] = 0x251C;
    separator[width - 1] = 0x2524;
    DrawString(column, separatorRow, separator, attribute);
    FreePool(separator);
  }
  if (style == MSGBOX_STYLE_OK_CANCEL || style == MSGBOX_STYLE_YES_NO) {
    for (UINTN i = 0; i < 2; ++i) {
      CHAR16 *label = ButtonLabel(Box, i);
      if (label == nullptr) continue;
      // Each label starts two columns left of a third of the width: in a box 30 wide, at offsets 8
      // and 18.
      UINT64 at = column + (i + 1) * (width / 3) - 2;
      DrawLabel(at, buttonRow, label, 10, Box->CurrentButton == i ? ATTRIBUTE_HIGHLIGHT : attribute);
      FreePool(label);
    }
  } else if (style == MSGBOX_STYLE_CUSTOM) {
    UINTN count = Box->ButtonCount == 0 ? 1 : Box->ButtonCount;
    // The borders are left out, and what the division leaves over stays empty at the right: width
    // 31 with three buttons gives slots of 9 and 2 unused columns.
    UINT64 slot = (width - 2) / count;
    // Each label takes its whole slot but one column, so that two labels never run together.
    UINT64 room = count > 1 && slot > 1 ? slot - 1 : slot;
    for (UINTN i = 0; i < Box->ButtonCount; ++i) {
      CHAR16 *label = ButtonLabel(Box, i);
      if (label == nullptr) continue;
      // CutLabel is used directly because FitButtonLabel would cap the label at 10 columns even in
      // a wider slot.
      CHAR16 *fitted = CutLabel(label, room);
      FreePool(label);
      if (fitted == nullptr) continue;
      UINT64 start = column + 1 + i * slot;
      DrawAlignedText(start, start + slot, buttonRow, TEXT_ALIGN_CENTER, fitted,
                      Box->CurrentButton == i ? ATTRIBUTE_HIGHLIGHT : attribute);
      FreePool(fitted);
    }
  } else if (style == MSGBOX_STYLE_PROGRESS) {
    UINT64 percent = Box->Progress > 100 ? 100 : Box->Progress;
    CHAR16 digits[6];
    UINTN n = 0;
    // 7 becomes "7%", 42 "42%" and 100 "100%"; the longest needs five of the six cells with its
    // terminator.
    if (percent >= 100) digits[n++] = L'1';
    if (percent >= 10) digits[n++] = (CHAR16)(L'0' + (percent / 10) % 10);
    digits[n++] = (CHAR16)(L'0' + percent % 10);
    digits[n++] = L'%';
    digits[n] = 0;
    // The percentage is written over the middle of the separator, so it must be drawn after it.
    DrawAlignedText(column, column + width, separatorRow, TEXT_ALIGN_CENTER, digits, attribute);
    // d: the widest bar not above width - 2 whose blocks are whole steps of percent.
    UINT64 d = width > 2 ? width - 2 : 1;
    while (d > 1 && 100 % d != 0 && 99 % d != 0 && 98 % d != 0) --d;
    // In a box 60 wide, d drops from 58 to 50, the first width that divides 100, and 42 percent
    // fills 42 * 50 / 100 = 21 blocks. Rounding down keeps the bar short of full until 100.
    UINT64 blocks = percent >= 100 ? d : percent * d / 100;
    UINT64 start = column + 1 + (width - 2 - d) / 2;
    // The bar keeps the box's background and changes only the foreground.
    UINT8 barAttribute = (UINT8)((attribute & 0xF0) | 0x03);
    CHAR16 cell[2] = {0, 0};
    for (UINT64 i = 0; i < d; ++i) {
      cell[0] = i < blocks ? 0x2588 : 0x2591;  // a shaded track shows the part still to come
      DrawString(start + i, buttonRow, cell, barAttribute);
    }
    if (Box->Footer != nullptr) DrawPopupText(&Box->Window, Box->Footer, control->Row + control->Height - 1);
  } else {
    CHAR16 *label = ButtonLabel(Box, 0);
    if (label != nullptr) {
      // A lone button is always highlighted, as there is nothing else to select.
      DrawLabel(column + width / 2 - TextColumns(label) / 2, buttonRow, label, 10, ATTRIBUTE_HIGHLIGHT);
      FreePool(label);
    }
  }
  MarkRowsChanged(separatorRow, buttonRow);
}

static EFI_STATUS MsgBoxDraw(UI_OBJECT *Object) {
  MESSAGE_BOX *box = (MESSAGE_BOX *)Object;
  UI_CONTROL *control = &box->Window.Control;
  // The base class draws the window first; the buttons and the body then go on top of it.
  gPopupWindowClass.Draw(Object);
  DrawMessageBoxButtons(box);
  if (box->Body != nullptr) {
    UI_OBJECT *body = (UI_OBJECT *)box->Body;
    // The body is placed again on each draw, so it follows the box when its position changes.
    body->Class->SetPosition(body, (UINT16)(control->Column + 1), (UINT16)(control->Row + 2));
    // The high four bits of BoxType choose the alignment and the low four the style. This replaces
    // the centering set by MsgBoxInitialize.
    UINT8 justify = (UINT8)(box->BoxType >> 4);
    body->Class->Specific11(body, justify == 1 ? TEXT_ALIGN_LEFT : justify == 2 ? TEXT_ALIGN_RIGHT : TEXT_ALIGN_CENTER);
    body->Class->Draw(body);
  }
  if ((box->BoxType & 0x0F) == MSGBOX_STYLE_NONE && box->Footer != nullptr)
    DrawPopupText(&box->Window, box->Footer, control->Row + control->Height - 1);
  MarkRowsChanged(control->Row, control->Row + control->Height + 1);
  FlushScreen();
  return EFI_SUCCESS;
}

static VOID ReportChoice(MESSAGE_BOX *Box) {
  UI_OBJECT *object = &Box->Window.Control.Object;
  if (object->Callback == nullptr) return;
  CONTROL_MESSAGE_BOX_CHOICE *message = (CONTROL_MESSAGE_BOX_CHOICE *)object->Message;
  // The message was registered with the callback and already has its header; only the button
  // number is filled in here.
  if (message != nullptr) message->ChosenButton = Box->CurrentButton;
  object->Callback(object->Container, object, message);
}

static EFI_STATUS MsgBoxHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  MESSAGE_BOX *box = (MESSAGE_BOX *)Object;
  if (Reader->Kind != ACTION_KEY) return EFI_UNSUPPORTED;
  UINT8 style = box->BoxType & 0x0F;
  // Index of the rightmost button. Left and right stop at the ends and do not wrap around.
  UINT8 last = style == MSGBOX_STYLE_CUSTOM ? (UINT8)(box->ButtonCount ? box->ButtonCount - 1 : 0)
               : (style == MSGBOX_STYLE_OK_CANCEL || style == MSGBOX_STYLE_YES_NO) ? 1 : 0;
  switch (MapKeyActionHook(&Reader->Data.Key)) {
    case KEY_ACTION_LEFT:
      if (box->CurrentButton > 0) --box->CurrentButton;
      MsgBoxDraw(Object);
      break;
    case KEY_ACTION_RIGHT:
      if (box->CurrentButton < last) ++box->CurrentButton;
      MsgBoxDraw(Object);
      break;
    case KEY_ACTION_SELECT:
      if (style != MSGBOX_STYLE_NONE) ReportChoice(box);
      break;
    case KEY_ACTION_ESCAPE:
      // Escape reports button 1 whatever the style. That is Cancel or No in a two-button box, but
      // a box with a lone OK reports 1 here as well, and 0 when the button is selected.
      box->CurrentButton = 1;
      ReportChoice(box);
      Reader->Class->ClearAction(Reader);
      break;
    default:
      return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS MsgBoxSetBoxType(UI_OBJECT *Object, UINTN BoxType) {
  MESSAGE_BOX *box = (MESSAGE_BOX *)Object;
  box->BoxType = (UINT8)BoxType;
  // Room for the separator and the button row. Initialize overwrites Height, so this must run
  // after it, and only once per box, because each call with a button style adds 2 more.
  if ((BoxType & 0x0F) != 0) box->Window.Control.Height += 2;
  return EFI_SUCCESS;
}

// The entries are positional. Specific11 sets the box type here, whereas on the text area used as
// the body it sets the alignment.
UI_CLASS gMessageBoxClass = {
    MsgBoxCreate,      MsgBoxDestroy,    MsgBoxInitialize,  MsgBoxDraw,     MsgBoxHandleInput,
    ForwardSetCallback, PopupSetFocus,   ForwardSetPosition, ForwardSetSize, ForwardSetColors,
    MethodUnsupported, MsgBoxSetBoxType, MethodUnsupported,
};

// ---- Running a box --------------------------------------------------------------------------

EFI_STATUS OnMessageBoxChoice(VOID *Container, UI_OBJECT *Box, VOID *Message) {
  CONTROL_MESSAGE_BOX_CHOICE *choice = (CONTROL_MESSAGE_BOX_CHOICE *)Message;
  // Container is the address of the waiting loop's result byte; other kinds of message leave it
  // unchanged.
  if (choice == nullptr || choice->Head.Kind != CONTROL_MSG_BOX_CHOICE || Container == nullptr) return EFI_SUCCESS;
  *(UINT8 *)Container = choice->ChosenButton;
  return EFI_SUCCESS;
}

// The result byte and the message live in this frame, so the callback registered here is meant
// only for the loop below. Without a reader the function returns at once, with no button and
// nothing drawn.
UINT8 WaitMessageBoxChoice(MESSAGE_BOX *Box) {
  CONTROL_MESSAGE_BOX_CHOICE message = {{CONTROL_MSG_BOX_CHOICE, sizeof(CONTROL_MESSAGE_BOX_CHOICE)}, 0, {0}};
  UINT8 chosen = POST_MESSAGE_BOX_NO_BUTTON;
  UI_OBJECT *object = &Box->Window.Control.Object;
  object->Class->SetCallback(object, &chosen, OnMessageBoxChoice, &message);
  ACTION_READER *reader = gActionReader;
  if (reader == nullptr) return chosen;
  while (chosen == POST_MESSAGE_BOX_NO_BUTTON) {
    // GetAction returns a pending action again, so the previous one has to be cleared before each
    // read.
    reader->Class->ClearAction(reader);
    object->Class->Draw(object);
    // GetAction waits for a key for a limited time, which paces the loop; when nothing came, the
    // box is simply redrawn.
    if (reader->Class->GetAction(reader) != EFI_SUCCESS) continue;
    if (reader->Kind == ACTION_KEY && (Box->BoxType & 0x0F) == MSGBOX_STYLE_NONE) {
      break;  // a box without buttons closes at any key and reports no button
    }
    object->Class->HandleInput(object, reader);
    FlushScreen();
  }
  return chosen;
}

UINT8 RunMessageBox(CMessageRecord *Message, UINT8 Style) {
  CONTROL_INFO record;
  BuildMessageControlRecord(&record, Message);
  UI_OBJECT *object = nullptr;
  EFI_STATUS status = gMessageBoxClass.Create(&object);
  // OR with 0xFF makes the low byte 0xFF whatever the status was.
  if (EFI_ERROR(status)) return (UINT8)(status | 0xFF);
  UINT8 chosen = POST_MESSAGE_BOX_NO_BUTTON;
  if (!EFI_ERROR(object->Class->Initialize(object, &record))) {
    // The style follows Initialize because the extra button rows are added to the height computed
    // there.
    object->Class->Specific11(object, Style);
    chosen = WaitMessageBoxChoice((MESSAGE_BOX *)object);
  }
  UiDestroy(object, 1);
  return chosen;
}

// On success the caller owns the drawn box and must destroy it. *Box is null after each failure.
EFI_STATUS OpenMessagePopup(CMessageRecord *Text, MESSAGE_BOX **Box) {
  *Box = nullptr;
  UI_OBJECT *object = nullptr;
  if (EFI_ERROR(gMessageBoxClass.Create(&object))) return (EFI_STATUS)1;
  CONTROL_INFO record;
  BuildMessageControlRecord(&record, Text);
  EFI_STATUS status = object->Class->Initialize(object, &record);
  if (EFI_ERROR(status)) {
    UiDestroy(object, 1);
    return status;
  }
  object->Class->Specific11(object, MSGBOX_STYLE_NONE);
  object->Class->Draw(object);
  *Box = (MESSAGE_BOX *)object;
  return EFI_SUCCESS;
}
