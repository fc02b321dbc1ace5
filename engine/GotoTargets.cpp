// Goto destinations by REF length.
#include <string.h>

#include "engine/GotoTargets.h"

#include "engine/ExpressionEval.h"
#include "engine/Globals.h"
#include "engine/GotoIndex.h"
#include "engine/GotoNotes.h"
#include "engine/HiiStrings.h"
#include "engine/IfrAccessors.h"
#include "engine/PageData.h"
#include "platform/Ifr.h"
#include "platform/Library/Guid.h"

namespace {

#define REF_LENGTH 15u
#define REF2_LENGTH 17u
#define REF3_LENGTH 33u
#define REF4_LENGTH 35u
#define REF5_LENGTH 13u

BOOLEAN TextsEqual(const CHAR16 *A, const CHAR16 *B) {
  while (*A != 0 && *A == *B) ++A, ++B;
  return *A == *B;
}

// The page of the driver whose device-path text is Text: preferably the form FormId of the
// form set Guid (when given), else the driver's first page.
BOOLEAN FindPageByDevicePathText(const CHAR16 *Text, const EFI_GUID *Guid, UINT16 FormId, UINT32 *PageIndex) {
  BOOLEAN indexed = FALSE;
  if (GotoIndexFindByDevicePathText(Text, Guid, FormId, PageIndex, &indexed)) return indexed;
  UINT32 count = GetPageCount();
  BOOLEAN found = FALSE;
  UINT64 lastHandle = 0;
  BOOLEAN lastMatched = FALSE;
  for (UINT32 p = 0; p < count; ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (!PageHasFormSetHandle(page)) continue;
    if (page->HiiHandle != lastHandle) {   // pages of one form set sit together: one lookup each
      lastHandle = page->HiiHandle;
      lastMatched = FALSE;
      EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
      CHAR16 *pathText = nullptr;
      if (!EFI_ERROR(GetHandleDevicePath((EFI_HII_HANDLE)(UINTN)page->HiiHandle, &path)) &&
          !EFI_ERROR(DevicePathToText(path, &pathText))) {
        lastMatched = TextsEqual(pathText, Text);
        FreePool(pathText);
      }
    }
    if (!lastMatched) continue;
    const FORMSET_GUID_INFO *info = PageFormSetRecord(page);
    if (Guid != nullptr && !IsZeroGuid(Guid) && info != nullptr && CompareGuid(&info->Guid, Guid) &&
        page->FormId == FormId) {
      *PageIndex = p;
      return TRUE;
    }
    if (!found) {
      *PageIndex = p;
      found = TRUE;
    }
  }
  return found;
}

// The text of a device-path token; null when it has none or an empty one.
CHAR16 *DevicePathTokenText(UINT64 HiiHandle, UINT16 Token) {
  if (Token == 0) return nullptr;
  CHAR16 *text = GetHiiString((EFI_HII_HANDLE)(UINTN)HiiHandle, Token, nullptr);
  if (text != nullptr && text[0] == 0) {
    FreePool(text);
    text = nullptr;
  }
  return text;
}

// Places Target under Holder unless that closes a circle of parents (a REF cycle), which
// would leave every walk up the page tree without end.
VOID Reparent(UINT32 Target, UINT32 Holder) {
  if (Target == Holder) return;
  PAGE_INFO *target = GetPageInfo(Target);
  if (GotoIndexBuilt()) {
    if (GotoIndexClosesCircle(Target, Holder) || target == nullptr) return;
    target->ParentPageIndex = (UINT16)Holder;
    GotoIndexSetParent(Target, (UINT16)Holder);
    return;
  }
  UINT32 count = GetPageCount();
  UINT32 at = Holder;
  for (UINT32 steps = 0; steps <= count; ++steps) {
    PAGE_INFO *page = GetPageInfo(at);
    if (page == nullptr || page->ParentPageIndex == 0 || page->ParentPageIndex == at) break;
    if (page->ParentPageIndex == Target) return;
    at = page->ParentPageIndex;
    if (steps == count) return;   // a circle already there: leave it alone
  }
  if (target != nullptr) target->ParentPageIndex = (UINT16)Holder;
}

VOID ResolveReference(UINT32 PageIndex, CONTROL_INFO *Control) {
  Control->DestinationPage = (UINT16)PageIndex;
  if (Control->ValueWidth != 22 || Control->DefaultWidth < 22) return;
  const UINT8 *value = ControlOptimizedDefault(Control);
  if (value == nullptr) return;
  EFI_HII_REF reference;
  memcpy(&reference, value, sizeof reference);
  UINT32 page = 0;
  BOOLEAN found = FALSE;
  if (reference.DevicePath != 0) {
    // Without a driver's text to match, the token's own text is not read.
    CHAR16 *text = GotoIndexHoldsNoDevicePathText() ? nullptr
                                                    : DevicePathTokenText(Control->HiiHandle, reference.DevicePath);
    if (text != nullptr) {
      found = FindPageByDevicePathText(text, &reference.FormSetGuid, reference.FormId, &page);
      FreePool(text);
    }
  } else if (!IsZeroGuid(&reference.FormSetGuid)) {
    found = !EFI_ERROR(FindPageByFormSetGuid(&reference.FormSetGuid, reference.FormId, &page));
  } else {
    // No form set named: a form of the goto's own form set.
    PAGE_INFO *holder = GetPageInfo(PageIndex);
    const FORMSET_GUID_INFO *own = holder != nullptr ? PageFormSetRecord(holder) : nullptr;
    found = own != nullptr && !EFI_ERROR(FindPageByFormSetGuid(&own->Guid, reference.FormId, &page));
  }
  UINT32 position;
  if (found && (reference.QuestionId == 0 || !EFI_ERROR(FindControlByQuestionId(page, reference.QuestionId, &position)))) {
    Control->DestinationPage = (UINT16)page;
    Control->RefQuestionId = reference.QuestionId;
  } else {
    Control->RefQuestionId = 0;   // back to the goto's own page, no question selected
  }
}

}  // namespace

EFI_STATUS FindPageByFormSetGuid(const EFI_GUID *FormSetGuid, UINT16 FormId, UINT32 *PageIndex) {
  if (FormSetGuid == nullptr || PageIndex == nullptr) return EFI_INVALID_PARAMETER;
  if (GotoIndexBuilt()) return GotoIndexFindPage(FormSetGuid, FormId, PageIndex) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  UINT32 count = GetPageCount();
  for (UINT32 p = 0; p < count; ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (!PageHasFormSetHandle(page) || page->FormId != FormId) continue;
    const FORMSET_GUID_INFO *info = PageFormSetRecord(page);
    if (info != nullptr && CompareGuid(&info->Guid, FormSetGuid)) {
      *PageIndex = p;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

VOID ReadGotoRefFacts(const CONTROL_INFO *Control, GOTO_REF_FACTS *Facts) {
  memset(Facts, 0, sizeof *Facts);
  if (Control == nullptr || Control->OpcodeAddress == 0) return;
  const UINT8 *op = (const UINT8 *)(UINTN)Control->OpcodeAddress;
  Facts->OpcodeAddress = Control->OpcodeAddress;
  const UINTN length = IfrCheckedLength(op, FindIfrPackageEnd(op));
  if (length == 0 || op[0] != EFI_IFR_REF_OP) return;
  Facts->Length = (UINT8)length;
  if (length >= REF_LENGTH) Facts->FormId = IfrU16(op, 13);
  if (length >= REF2_LENGTH) Facts->QuestionId = IfrU16(op, 15);
  if (length >= REF3_LENGTH) memcpy(&Facts->FormSetGuid, op + 17, sizeof Facts->FormSetGuid);
  if (length >= REF4_LENGTH) Facts->DevicePath = IfrU16(op, 33);
}

// ResolveGotoTarget once the control is known to be a REF of a form set, from its opcode's facts.
static EFI_STATUS ResolveFromFacts(UINT32 PageIndex, CONTROL_INFO *Control, const GOTO_REF_FACTS *Ref) {
  const UINTN length = Ref->Length;
  if (length == 0) return EFI_UNSUPPORTED;
  if (length == REF5_LENGTH) {
    ResolveReference(PageIndex, Control);
    return EFI_SUCCESS;
  }
  if (length < REF_LENGTH) return EFI_SUCCESS;
  if (length >= REF2_LENGTH) Control->RefQuestionId = Ref->QuestionId;
  if (length < REF3_LENGTH) return EFI_SUCCESS;

  const UINT16 formId = Ref->FormId;
  const EFI_GUID guid = Ref->FormSetGuid;
  UINT32 page = 0;
  BOOLEAN found = FALSE;
  if (!IsZeroGuid(&guid) && !EFI_ERROR(FindPageByFormSetGuid(&guid, formId, &page))) {
    Control->DestinationPage = (UINT16)page;
    Reparent(page, PageIndex);
    found = TRUE;
  }
  if (!found && length == REF3_LENGTH) {
    PAGE_INFO *holder = GetPageInfo(PageIndex);
    const FORMSET_GUID_INFO *own = holder != nullptr ? PageFormSetRecord(holder) : nullptr;
    if (own != nullptr && !EFI_ERROR(FindPageByFormSetGuid(&own->Guid, formId, &page)))
      Control->DestinationPage = (UINT16)page;
  }
  if (length >= REF4_LENGTH) {
    const UINT16 token = Ref->DevicePath;
    // Without a driver's text to match, the token's own text is not read.
    CHAR16 *text = token == 0 || GotoIndexHoldsNoDevicePathText() ? nullptr : DevicePathTokenText(Control->HiiHandle, token);
    BOOLEAN matched = text != nullptr && FindPageByDevicePathText(text, &guid, formId, &page);
    if (text != nullptr) FreePool(text);
    Control->DestinationPage = (UINT16)(matched ? page : PageIndex);
  }
  return EFI_SUCCESS;
}

static BOOLEAN IsFormSetGoto(const CONTROL_INFO *Control) {
  return Control != nullptr && Control->HiiHandle != 0 && Control->HiiHandle != PAGE_REMOVED_HANDLE &&
         Control->OpcodeAddress != 0;
}

EFI_STATUS ResolveGotoTarget(UINT32 PageIndex, CONTROL_INFO *Control) {
  if (!IsFormSetGoto(Control)) return EFI_UNSUPPORTED;
  GOTO_REF_FACTS facts;
  ReadGotoRefFacts(Control, &facts);
  return ResolveFromFacts(PageIndex, Control, &facts);
}

// The positions among First..Last-1 of the page's controls that may be gotos, from the heads of
// their records read in place (only gotos need the check of the whole record). Every control of
// every page passes here and gotos come in no pattern, so none of them costs a branch.
static UINT32 CollectGotoPositions(const PAGE_INFO *Page, UINT32 First, UINT32 Last, UINT32 *Positions) {
  UINT64 limit;
  const UINT8 *base = PageControlData(&limit);
  if (base == nullptr || limit < sizeof(CONTROL_INFO)) return 0;
  const UINT64 lastHead = limit - sizeof(CONTROL_INFO);
  const UINT8 *offsets = (const UINT8 *)Page + PAGE_HEAD_SIZE;
  UINT32 found = 0;
  for (UINT32 i = First; i < Last; ++i) {
    UINT32 offset;
    memcpy(&offset, offsets + (UINTN)i * 4, 4);
    const BOOLEAN inside = offset <= lastHead;
    const UINTN at = inside ? offset : 0;   // a record outside the data reads the first one's head
    UINT16 type;
    memcpy(&type, base + at + offsetof(CONTROL_INFO, ControlType), sizeof type);
    Positions[found] = i;
    found += (UINT32)(inside & (type == CONTROL_TYPE_REF));
  }
  return found;
}

#define GOTO_SCAN_BLOCK 64u
#define GOTO_FETCH_AHEAD 8u

// Resolves the gotos among the page's controls at Positions[0..Count-1].
static VOID ResolveGotosAt(UINT32 PageIndex, PAGE_INFO *Page, const UINT32 *Positions, UINT32 Count) {
  for (UINT32 k = 0; k < Count; ++k) {
    CONTROL_INFO *control = ::GetPageControl(Page, Positions[k]);
    if (control != nullptr && control->ControlType == CONTROL_TYPE_REF) ResolveGotoTarget(PageIndex, control);
  }
}

// The same for the noted gotos of a page, from the facts noted of their opcodes where the
// record still names the opcode they were read from.
static VOID ResolveNotedGotos(UINT32 PageIndex, PAGE_INFO *Page, const NOTED_REF *Gotos, UINT32 Count) {
  // The records of gotos a few ahead, of this page or later ones, are fetched while these are
  // resolved: records of a form set parsed long before are far out of cache.
  UINT64 limit;
  const UINT8 *base = PageControlData(&limit);
  const NOTED_REF *end = NotedGotosEnd();
  for (UINT32 k = 0; k < Count; ++k) {
    const NOTED_REF *ahead = Gotos + k + GOTO_FETCH_AHEAD;
    if (base != nullptr && ahead < end && ahead->Offset < limit) __builtin_prefetch(base + ahead->Offset, 1);
    CONTROL_INFO *control = ::GetPageControl(Page, Gotos[k].Position);
    if (control == nullptr || control->ControlType != CONTROL_TYPE_REF || !IsFormSetGoto(control)) continue;
    if (Gotos[k].Ref.OpcodeAddress == control->OpcodeAddress) ResolveFromFacts(PageIndex, control, &Gotos[k].Ref);
    else ResolveGotoTarget(PageIndex, control);
  }
}

VOID ResolveAllGotoTargets() {
  // Without memory for the index every lookup walks the pages: slower, the same result.
  BuildGotoIndex();
  UINT32 count = GetPageCount();
  for (UINT32 p = 0; p < count; ++p) {
    // A page whose gotos were noted as it was built: only their records are read, and the page
    // not at all when none of them can change.
    const NOTED_REF *noted = nullptr;
    UINT32 notedCount = 0;
    const BOOLEAN wasNoted = NotedGotosOfPage(p, &noted, &notedCount);
    if (wasNoted && notedCount == 0) continue;
    PAGE_INFO *page = GetPageInfo(p);
    if (!PageHasFormSetHandle(page)) continue;
    if (wasNoted) {
      ResolveNotedGotos(p, page, noted, notedCount);
      continue;
    }
    // Resolving changes no page's control count.
    const UINT32 controls = page->ControlCount;
    for (UINT32 first = 0; first < controls; first += GOTO_SCAN_BLOCK) {
      UINT32 positions[GOTO_SCAN_BLOCK];
      const UINT32 last = controls - first < GOTO_SCAN_BLOCK ? controls : first + GOTO_SCAN_BLOCK;
      ResolveGotosAt(p, page, positions, CollectGotoPositions(page, first, last, positions));
    }
  }
  FreeGotoIndex();
}
