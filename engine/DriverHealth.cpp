// Driver and controller lines of the Driver Health protocol, the actions their health asks for,
// and the repair of a boot device.
#include "engine/DriverHealth.h"

#include "SetupStringTokens.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/UcsText.h"
#include "engine/VariableCache.h"
#include "engine/VariableLookup.h"
#include "platform/Library/BaseMemory.h"
#include "platform/Protocol/ComponentName2.h"
#include "platform/Protocol/FormBrowser2.h"
#include "post/PostFlowRun.h"
#include "post/PostServices.h"
#include "textui/TextDraw.h"

// StatusName indexes this table with the protocol's status value, so the order must follow the
// UEFI enumeration: 0 is healthy, 3 failed, 5 reboot required.
CONST CHAR16 gDriverHealthStatusNames[DRIVER_HEALTH_STATUS_COUNT][DRIVER_HEALTH_STATUS_NAME_CHARS] = {
    u"Healthy", u"Repair Required", u"Configuration Required", u"Failed", u"Reconnect Required", u"Reboot Required",
};

// One node per controller or child line, in the order found. NodeAt turns a line number into a
// node by counting along this list.
DRIVER_HEALTH_NODE *gDriverHealthList;
// The driver whose controllers fill the list, with its protocol below. Both are set together by
// CollectDriverHealthControllers, and later queries and repairs of the listed nodes go through
// them.
EFI_HANDLE gDriverHealthHandle;
EFI_DRIVER_HEALTH_PROTOCOL *gDriverHealth;

#define LANGUAGE_CODE_CHARS 40
#define MESSAGE_BOX_OK 1
#define MESSAGE_BOX_OK_CANCEL 2

// An unknown status gives nullptr, which the callers pass on as the second part of the line.
static CONST CHAR16 *StatusName(UINT32 Status) {
  return Status < DRIVER_HEALTH_STATUS_COUNT ? gDriverHealthStatusNames[Status] : nullptr;
}

// The n-th handle (counting only those whose protocol opens) that carries Driver Health.
static BOOLEAN FindDriverHealthDriver(UINTN DriverNumber, EFI_HANDLE *Handle, EFI_DRIVER_HEALTH_PROTOCOL **Health) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiDriverHealthProtocolGuid, nullptr, &count, &handles)))
    return FALSE;
  BOOLEAN found = FALSE;
  UINTN opened = 0;
  for (UINTN i = 0; i < count && !found; ++i) {
    EFI_DRIVER_HEALTH_PROTOCOL *health = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &gEfiDriverHealthProtocolGuid, (VOID **)&health)) ||
        health == nullptr)
      continue;
    // Counts every handle that opened, including this one, then compares the old count. If A fails
    // to open and B and C succeed, number 1 skips B (count 0) and takes C.
    if (opened++ != DriverNumber) continue;
    *Handle = handles[i];
    *Health = health;
    // Ends the loop through its condition rather than a return, so the handle buffer is still
    // freed below.
    found = TRUE;
  }
  FreePool(handles);
  return found;
}

// The first code of a driver's ";"-separated language list, in Language.
static BOOLEAN FirstSupportedLanguage(CONST CHAR8 *Supported, CHAR8 Language[LANGUAGE_CODE_CHARS]) {
  if (Supported == nullptr) return FALSE;
  UINTN length = 0;
  while (Supported[length] != 0 && Supported[length] != ';') {
    // Keeps one place for the terminator: a code of 39 characters fits, a longer one is refused
    // rather than cut, since a cut code would name no supported language.
    if (length + 1 >= LANGUAGE_CODE_CHARS) return FALSE;
    Language[length] = Supported[length];
    ++length;
  }
  Language[length] = 0;
  // "en-US;fr" gives "en-US"; an empty list or one that starts with ";" gives FALSE.
  return length != 0;
}

// Returns the driver's name protocol and fills Language with a code to pass to it. Taking the code
// from the driver's own list makes sure it is one the driver claims to support. Language is
// meaningful only when the result is not null.
static EFI_COMPONENT_NAME2_PROTOCOL *ComponentName2Of(EFI_HANDLE Handle, CHAR8 Language[LANGUAGE_CODE_CHARS]) {
  EFI_COMPONENT_NAME2_PROTOCOL *names = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiComponentName2ProtocolGuid, (VOID **)&names)) || names == nullptr ||
      !FirstSupportedLanguage(names->SupportedLanguages, Language))
    return nullptr;
  return names;
}

// "<Prefix><hex>" built in a local buffer and copied.
static CHAR16 *HandleText(CONST CHAR16 *Prefix, EFI_HANDLE Handle, CONST CHAR16 *Middle, EFI_HANDLE Second,
                          BOOLEAN WithSecond) {
  // The longest text is "Controller " (11), 16 digits, " Child " (7) and 16 digits: 50 characters
  // plus the terminator.
  CHAR16 buffer[64];
  UCS_TEXT text;
  UcsTextInit(&text, buffer, sizeof buffer / sizeof buffer[0]);
  UcsTextAppend(&text, Prefix);
  UcsTextAppendHex(&text, (UINT64)(UINTN)Handle, 1, FALSE);
  if (WithSecond) {
    UcsTextAppend(&text, Middle);
    UcsTextAppendHex(&text, (UINT64)(UINTN)Second, 1, FALSE);
  }
  return UcsTextCopy(&text);
}

// Builds one driver line from the best name there is: the component name, else the device path on
// the driver's handle, else the handle's value. DriverNumber counts as in FindDriverHealthDriver,
// and nullptr comes back when there is no such driver.
CHAR16 *GetDriverHealthText(UINTN DriverNumber) {
  EFI_HANDLE handle = nullptr;
  EFI_DRIVER_HEALTH_PROTOCOL *health = nullptr;
  if (!FindDriverHealthDriver(DriverNumber, &handle, &health)) return nullptr;
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
  // Null controller and child ask for the health of the driver as a whole. If the query fails, the
  // line carries no status name, rather than the "Healthy" the variable starts with.
  BOOLEAN known = !EFI_ERROR(health->GetHealthStatus(health, nullptr, nullptr, &status, nullptr, nullptr));
  CONST CHAR16 *statusName = known ? StatusName(status) : nullptr;

  CHAR8 language[LANGUAGE_CODE_CHARS];
  CHAR16 *name = nullptr;
  EFI_COMPONENT_NAME2_PROTOCOL *names = ComponentName2Of(handle, language);
  // The name belongs to the driver and is not freed here, unlike the fallback text below.
  if (names != nullptr && !EFI_ERROR(names->GetDriverName(names, language, &name)) && name != nullptr)
    return JoinWithFiveSpaces(name, statusName);

  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  CHAR16 *fallback = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(handle, &gEfiDevicePathProtocolGuid, (VOID **)&path)) && path != nullptr)
    fallback = DevicePathToText(path);
  if (fallback == nullptr) fallback = HandleText(u"Driver At Handle ", handle, nullptr, nullptr, FALSE);
  CHAR16 *line = JoinWithFiveSpaces(fallback, statusName);
  FreePool(fallback);
  return line;
}

// Appends at the end, because a node's position is its line number. When memory runs out the list
// stays as it was and nullptr is returned.
DRIVER_HEALTH_NODE *AddDriverHealthNode(EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 Status) {
  DRIVER_HEALTH_NODE *node = (DRIVER_HEALTH_NODE *)AllocateZeroPool(sizeof(DRIVER_HEALTH_NODE));
  if (node == nullptr) return nullptr;
  node->Controller = Controller;
  node->Child = Child;
  node->Status = Status;
  DRIVER_HEALTH_NODE **tail = &gDriverHealthList;
  while (*tail != nullptr) tail = &(*tail)->Next;
  *tail = node;
  return node;
}

// The next pointer is read before the node is freed. The list ends up empty, while
// gDriverHealthHandle and gDriverHealth keep their values.
VOID FreeDriverHealthList() {
  while (gDriverHealthList != nullptr) {
    DRIVER_HEALTH_NODE *next = gDriverHealthList->Next;
    FreePool(gDriverHealthList);
    gDriverHealthList = next;
  }
}

// Only forgets the pointers; freeing the nodes is the work of FreeDriverHealthList.
VOID ResetDriverHealthState() {
  gDriverHealthList = nullptr;
  gDriverHealthHandle = nullptr;
  gDriverHealth = nullptr;
}

// Adds to the list without emptying it, so WriteDriverHealthCount frees the old nodes first.
// Returns the number of lines added.
UINT16 CollectDriverHealthControllers(UINTN DriverNumber) {
  if (!FindDriverHealthDriver(DriverNumber, &gDriverHealthHandle, &gDriverHealth)) {
    // With gDriverHealth null, GetControllerHealthText and RunDriverHealthAction do nothing.
    gDriverHealthHandle = nullptr;
    gDriverHealth = nullptr;
    return 0;
  }
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  // The protocol cannot list the controllers it manages, so every handle in the system is tried,
  // and an error answer means no line for it.
  if (EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) return 0;
  UINT16 added = 0;
  for (UINTN c = 0; c < count; ++c) {
    EFI_DRIVER_HEALTH_STATUS status;
    if (!EFI_ERROR(gDriverHealth->GetHealthStatus(gDriverHealth, handles[c], nullptr, &status, nullptr, nullptr)) &&
        AddDriverHealthNode(handles[c], nullptr, status) != nullptr)
      ++added;
    // Each handle is also tried as a child of this one, whether or not the controller itself gave
    // a line. That makes n + n * n queries: 200 handles cost 40200. A controller's children follow
    // it directly in the list.
    for (UINTN child = 0; child < count; ++child) {
      if (!EFI_ERROR(gDriverHealth->GetHealthStatus(gDriverHealth, handles[c], handles[child], &status, nullptr,
                                                    nullptr)) &&
          AddDriverHealthNode(handles[c], handles[child], status) != nullptr)
        ++added;
    }
  }
  FreePool(handles);
  return added;
}

// Rebuilds the list for one driver and publishes its length, so node pointers held from before are
// invalid afterwards. The variable has only boot-service access and is not non-volatile, so it
// does not outlive a reset.
EFI_STATUS WriteDriverHealthCount(UINTN DriverNumber) {
  FreeDriverHealthList();
  UINT64 count = CollectDriverHealthControllers(DriverNumber);
  EFI_STATUS status = gRT->SetVariable((CHAR16 *)DRIVER_HEALTH_COUNT_VARIABLE_NAME, &gDriverHealthCountVariableGuid,
                                       EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof count, &count);
  // The driver-health form reads the count through the cache.
  UINT32 index = 0;
  // Without the refresh the cache would go on giving the form the previous driver's count.
  if (!EFI_ERROR(status) && gVariableCache != nullptr &&
      FindVariableIndex(DRIVER_HEALTH_COUNT_VARIABLE_NAME, &gDriverHealthCountVariableGuid, &index))
    RefreshCachedVariable(index);
  return status;
}

CHAR16 *GetControllerHealthText(DRIVER_HEALTH_NODE *Node) {
  if (Node == nullptr || gDriverHealth == nullptr) return nullptr;
  EFI_DRIVER_HEALTH_STATUS status;
  if (EFI_ERROR(gDriverHealth->GetHealthStatus(gDriverHealth, Node->Controller, Node->Child, &status, nullptr,
                                               nullptr)))
    return nullptr;
  // The fresh status is kept in the node because RunDriverHealthAction picks its action from it;
  // the action then matches the line last built.
  Node->Status = status;
  CHAR8 language[LANGUAGE_CODE_CHARS];
  CHAR16 *name = nullptr;
  EFI_COMPONENT_NAME2_PROTOCOL *names = ComponentName2Of(gDriverHealthHandle, language);
  if (names != nullptr &&
      !EFI_ERROR(names->GetControllerName(names, Node->Controller, Node->Child, language, &name)) && name != nullptr)
    return JoinWithFiveSpaces(name, StatusName(status));
  // A node for the controller itself has a null child, which is printed as the number 0.
  CHAR16 *fallback = HandleText(u"Controller ", Node->Controller, u" Child ", Node->Child, TRUE);
  CHAR16 *line = JoinWithFiveSpaces(fallback, StatusName(status));
  FreePool(fallback);
  return line;
}

// Joins the messages into one box, one per line. The array ends at the first null handle or at the
// maximum count; it stays the caller's to free.
VOID ShowDriverHealthMessages(CONST EFI_DRIVER_HEALTH_HII_MESSAGE *Messages) {
  if (Messages == nullptr) return;
  CHAR16 *texts[DRIVER_HEALTH_MAX_MESSAGES] = {};
  UINTN total = 0;
  UINTN count = 0;
  for (UINTN i = 0; i < DRIVER_HEALTH_MAX_MESSAGES && Messages[i].HiiHandle != nullptr; ++i) {
    if (Messages[i].StringId == INVALID_STRING_TOKEN) continue;
    CHAR16 *text = GetHiiString(Messages[i].HiiHandle, Messages[i].StringId, nullptr);
    if (text == nullptr) continue;
    texts[count++] = text;
    // One extra character for each line break, and one more below for the terminator: texts of 5
    // and 7 characters make a total of 14 and a buffer of 15.
    total += TextLength(text) + 1;
  }
  // When no message has a readable text, no box is shown.
  CHAR16 *joined = count != 0 ? (CHAR16 *)AllocateZeroPool((total + 1) * sizeof(CHAR16)) : nullptr;
  if (joined != nullptr) {
    UCS_TEXT text;
    UcsTextInit(&text, joined, total + 1);
    for (UINTN i = 0; i < count; ++i) {
      UcsTextAppend(&text, texts[i]);
      UcsTextAppend(&text, u"\n");
    }
    CHAR16 *title = GetHiiString(ENGINE_STRINGS_HANDLE, STR_DRIVER_HEALTH_TITLE, nullptr);
    UINT8 chosen = 0;
    gPostServices.ShowMessageBox(title, joined, MESSAGE_BOX_OK, &chosen);
    FreePool(title);
    FreePool(joined);
  }
  // Stands outside the block above so that the texts are freed even when the joined buffer could
  // not be allocated.
  for (UINTN i = 0; i < count; ++i) FreePool(texts[i]);
}

// A question of the driver-health title: TRUE when the first button was chosen.
static BOOLEAN AskDriverHealthQuestion(EFI_STRING_ID Message) {
  CHAR16 *title = GetHiiString(ENGINE_STRINGS_HANDLE, STR_DRIVER_HEALTH_TITLE, nullptr);
  CHAR16 *text = GetHiiString(ENGINE_STRINGS_HANDLE, Message, nullptr);
  // Starts as "no button", so a box that ends without a choice is not taken for the first button,
  // which is 0.
  UINT8 chosen = POST_MESSAGE_BOX_NO_BUTTON;
  EFI_STATUS status = text != nullptr ? gPostServices.ShowMessageBox(title, text, MESSAGE_BOX_OK_CANCEL, &chosen)
                                      : EFI_NOT_FOUND;
  FreePool(title);
  FreePool(text);
  return !EFI_ERROR(status) && chosen == 0;
}

// The control leads to the first page of the configuration form's package, which becomes a
// visible child of the control's page.
static VOID OpenConfigurationForm(CONTROL_INFO *Control, EFI_HII_HANDLE FormHiiHandle) {
  if (Control == nullptr || FormHiiHandle == nullptr) return;
  UINT32 pages = GetPageCount();
  for (UINT32 p = 0; p < pages; ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    // Pages keep the handle as a 64-bit number, hence the cast. The first match is used; with no
    // match the control keeps its old destination.
    if (page == nullptr || page->HiiHandle != (UINT64)(UINTN)FormHiiHandle) continue;
    Control->DestinationPage = (UINT16)p;
    page->Flags &= ~PAGE_FLAG_HIDDEN;
    page->ParentPageIndex = Control->PageIndex;
    return;
  }
}

static DRIVER_HEALTH_NODE *NodeAt(UINTN LineNumber) {
  DRIVER_HEALTH_NODE *node = gDriverHealthList;
  for (UINTN i = 0; node != nullptr && i < LineNumber; ++i) node = node->Next;
  return node;
}

// Reads the node's health with its messages (freed by the caller) and configuration form.
static BOOLEAN ReadNodeHealth(DRIVER_HEALTH_NODE *Node, EFI_DRIVER_HEALTH_STATUS *Status,
                              EFI_DRIVER_HEALTH_HII_MESSAGE **Messages, EFI_HII_HANDLE *Form) {
  *Messages = nullptr;
  // Cleared before the call, so a failed query leaves null pointers rather than stray values. Form
  // may be null when the caller does not need it.
  if (Form != nullptr) *Form = nullptr;
  return !EFI_ERROR(gDriverHealth->GetHealthStatus(gDriverHealth, Node->Controller, Node->Child, Status, Messages, Form));
}

// Asks again instead of reusing earlier messages, so that after a repair the user sees what the
// driver says about the new state.
static VOID ShowNodeMessages(DRIVER_HEALTH_NODE *Node) {
  EFI_DRIVER_HEALTH_STATUS status;
  EFI_DRIVER_HEALTH_HII_MESSAGE *messages = nullptr;
  if (ReadNodeHealth(Node, &status, &messages, nullptr)) ShowDriverHealthMessages(messages);
  FreePool(messages);
}

// Carries out what the chosen line calls for. Required configuration is handled first, from the
// stored or the current status; the other actions follow the status stored in the node, the one
// shown on the line.
VOID RunDriverHealthAction(CONTROL_INFO *Control, UINTN LineNumber) {
  DRIVER_HEALTH_NODE *node = NodeAt(LineNumber);
  if (node == nullptr || gDriverHealth == nullptr) return;
  EFI_DRIVER_HEALTH_STATUS current;
  EFI_DRIVER_HEALTH_HII_MESSAGE *messages = nullptr;
  EFI_HII_HANDLE form = nullptr;
  BOOLEAN read = ReadNodeHealth(node, &current, &messages, &form);
  // If the stored status asks for configuration but the query failed, there is neither message nor
  // form, and the function ends without an action.
  if (node->Status == EfiDriverHealthStatusConfigurationRequired ||
      (read && current == EfiDriverHealthStatusConfigurationRequired)) {
    if (read) {
      ShowDriverHealthMessages(messages);
      OpenConfigurationForm(Control, form);
    }
    FreePool(messages);
    return;
  }
  // Not needed past this point: the cases below that show messages query the driver for new ones.
  FreePool(messages);
  switch (node->Status) {
    case EfiDriverHealthStatusHealthy:
    case EfiDriverHealthStatusFailed:
      ShowNodeMessages(node);
      break;
    case EfiDriverHealthStatusRepairRequired:
      // No progress callback is passed here, and messages are shown only after a repair that
      // succeeded.
      if (!EFI_ERROR(gDriverHealth->Repair(gDriverHealth, node->Controller, node->Child, nullptr)))
        ShowNodeMessages(node);
      break;
    case EfiDriverHealthStatusReconnectRequired:
      if (AskDriverHealthQuestion(STR_DRIVER_HEALTH_RECONNECT)) {
        // The null arguments detach all drivers from the controller. The reconnect is recursive,
        // so that the child devices come back too.
        gBS->DisconnectController(node->Controller, nullptr, nullptr);
        gBS->ConnectController(node->Controller, nullptr, nullptr, TRUE);
      }
      break;
    case EfiDriverHealthStatusRebootRequired:
      if (AskDriverHealthQuestion(STR_DRIVER_HEALTH_REBOOT)) {
        // Repairs still outstanding on other lines are run before the reset, and their results do
        // not stop it.
        for (DRIVER_HEALTH_NODE *n = gDriverHealthList; n != nullptr; n = n->Next)
          if (n->Status == EfiDriverHealthStatusRepairRequired)
            gDriverHealth->Repair(gDriverHealth, n->Controller, n->Child, nullptr);
        // Freed only after the loop has walked the list, and before the reset, which does not
        // return.
        FreeDriverHealthList();
        gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
      }
      break;
    default:
      break;
  }
}

// ---- Repair of a boot device, with its progress in a box -----------------------------------

static VOID *gRepairProgressBox;

// The protocol's callback has no context argument, so the open box is reached through the file's
// static pointer. With no box open it reports success and the repair goes on.
static EFI_STATUS EFIAPI ShowRepairProgress(UINTN Value, UINTN Limit) {
  if (gRepairProgressBox == nullptr) return EFI_SUCCESS;
  // A limit of 0 gives 0 instead of a division by zero, and a value at or over the limit gives
  // 100. 3 of 8 gives 300 / 8 = 37.
  UINT8 percent = (UINT8)(Limit == 0 ? 0 : Value >= Limit ? 100 : (Value * 100) / Limit);
  gPostServices.ShowProgressBox(POST_PROGRESS_BOX_UPDATE, nullptr, nullptr, nullptr, percent, &gRepairProgressBox,
                                nullptr);
  return EFI_SUCCESS;
}

// "Repairing the boot device: <the driver's name of it>".
static CHAR16 *RepairMessage(EFI_HANDLE Driver, EFI_HANDLE Device) {
  CHAR16 *prefix = GetHiiString(ENGINE_STRINGS_HANDLE, STR_DRIVER_HEALTH_REPAIRING, nullptr);
  CHAR8 language[LANGUAGE_CODE_CHARS];
  CHAR16 *name = nullptr;
  EFI_COMPONENT_NAME2_PROTOCOL *names = ComponentName2Of(Driver, language);
  // Reset on failure, so that a value left by a failed call is not used as a name.
  if (names == nullptr || EFI_ERROR(names->GetControllerName(names, Device, nullptr, language, &name))) name = nullptr;
  // The two parts and the terminator: 27 and 10 characters need 38.
  UINTN length = TextLength(prefix) + TextLength(name) + 1;
  CHAR16 *message = (CHAR16 *)AllocateZeroPool(length * sizeof(CHAR16));
  if (message != nullptr) {
    UCS_TEXT text;
    UcsTextInit(&text, message, length);
    UcsTextAppend(&text, prefix);
    UcsTextAppend(&text, name);
  }
  // Only the prefix is freed; the name remains the driver's.
  FreePool(prefix);
  return message;
}

static EFI_STATUS RepairWithProgress(EFI_DRIVER_HEALTH_PROTOCOL *Health, EFI_HANDLE Driver, EFI_HANDLE Device) {
  CHAR16 *title = GetHiiString(ENGINE_STRINGS_HANDLE, STR_DRIVER_HEALTH_TITLE, nullptr);
  CHAR16 *message = RepairMessage(Driver, Device);
  // The box is laid out for the launch's text screen.
  PrepareTextConsoleForBox();
  gRepairProgressBox = nullptr;
  // The box is only decoration: if it cannot be opened, the pointer is cleared, updates and
  // closing are skipped, and the repair still runs.
  if (EFI_ERROR(gPostServices.ShowProgressBox(POST_PROGRESS_BOX_OPEN, title, message, nullptr, 0, &gRepairProgressBox,
                                              nullptr)))
    gRepairProgressBox = nullptr;
  // The driver calls ShowRepairProgress while this call runs, so the box must be open before it
  // and closed after it.
  EFI_STATUS status = Health->Repair(Health, Device, nullptr, ShowRepairProgress);
  if (gRepairProgressBox != nullptr)
    gPostServices.ShowProgressBox(POST_PROGRESS_BOX_CLOSE, nullptr, nullptr, nullptr, 100, &gRepairProgressBox, nullptr);
  gRepairProgressBox = nullptr;
  FreePool(title);
  FreePool(message);
  return status;
}

// Succeeds only when the device is healthy at the end, whether it was so already or became so by
// the repair. A device with no health driver gives EFI_UNSUPPORTED.
EFI_STATUS RepairBootDeviceHealth(EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr) return EFI_INVALID_PARAMETER;
  // LocateDevicePath moves this pointer to the part it could not match, so a copy is passed. That
  // rest is not examined, and a boot path ending in a file name still finds its device.
  EFI_DEVICE_PATH_PROTOCOL *remaining = DevicePath;
  EFI_HANDLE device = nullptr;
  EFI_STATUS status = gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &remaining, &device);
  if (EFI_ERROR(status)) return status;
  EFI_HANDLE driver = nullptr;
  if (!FindDriverHealthForHandle(device, &driver)) return EFI_UNSUPPORTED;
  EFI_DRIVER_HEALTH_PROTOCOL *health = nullptr;
  status = gBS->HandleProtocol(driver, &gEfiDriverHealthProtocolGuid, (VOID **)&health);
  if (EFI_ERROR(status) || health == nullptr) return EFI_UNSUPPORTED;
  EFI_DRIVER_HEALTH_STATUS state;
  if (EFI_ERROR(health->GetHealthStatus(health, device, nullptr, &state, nullptr, nullptr))) return EFI_UNSUPPORTED;
  VOID *browser = nullptr;
  // The interface itself is not used; the call only makes sure a form browser is present before a
  // repair begins.
  status = gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, &browser);
  if (EFI_ERROR(status)) return status;
  // Other states skip the repair and go to the check below, where one such as "Configuration
  // Required" ends as unsupported.
  if (state == EfiDriverHealthStatusRepairRequired && EFI_ERROR(RepairWithProgress(health, driver, device)))
    return EFI_UNSUPPORTED;
  // A successful Repair call is not proof enough, so the driver is asked for the state once more.
  if (EFI_ERROR(health->GetHealthStatus(health, device, nullptr, &state, nullptr, nullptr)) ||
      state != EfiDriverHealthStatusHealthy)
    return EFI_UNSUPPORTED;
  return EFI_SUCCESS;
}
