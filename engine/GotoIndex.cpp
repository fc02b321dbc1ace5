#include "engine/GotoIndex.h"

#include <string.h>

#include "engine/ExpressionEval.h"
#include "engine/Globals.h"
#include "platform/Library/Guid.h"

namespace {

// A page under its form-set GUID and form id; slots are probed linearly, so pages of one key
// are met in page order.
typedef struct {
  EFI_GUID Guid;
  UINT32 PageIndex;
  UINT32 Handle;  // entry in mHandles
  UINT16 FormId;
  BOOLEAN Used;
} PAGE_SLOT;

// One HII handle of the pages, in the order of its first page.
typedef struct {
  UINT64 HiiHandle;
  UINT32 FirstPage;
  UINT32 NextSameText;  // entry + 1 of another handle with the same text; 0: none
  UINT32 Stamp;         // equals mStamp while the handle matches the text of the current query
  UINT32 TextHash;
  CHAR16 *Text;         // the driver's device-path text; null without one
} HANDLE_ENTRY;

#define NO_PAGE 0xFFFFFFFFu
#define PAGE_FETCH_AHEAD 8u
#define SLOT_FETCH_AHEAD 4u

PAGE_SLOT *mPageSlots;
UINTN mPageSlotCount;   // a power of two
UINT32 *mParents;       // by page index: ParentPageIndex, or NO_PAGE for a page the list lacks
UINT32 *mRoots;         // by page index: the root of its tree, valid while mRootEpochs equals mEpoch
UINT32 *mRootEpochs;
UINT32 mEpoch;          // goes up with every change of a parent
UINT32 mPageCount;
HANDLE_ENTRY *mHandles;
UINTN mHandleCount;
UINT32 *mHandleSlots;   // entry + 1 in mHandles, by HII handle; 0: free
UINTN mHandleSlotCount;
UINT32 *mTextSlots;     // entry + 1 of the first handle of each distinct text; 0: free
UINTN mTextSlotCount;
UINTN mTextCount;       // handles with a text
BOOLEAN mBuilt;
BOOLEAN mTextsConverted;
UINT32 mStamp;

UINTN SlotCountFor(UINTN Items) {
  UINTN count = 16;
  while (count < 2 * Items) count *= 2;
  return count;
}

// FNV-1a.
UINT32 HashBytes(UINT32 Hash, const VOID *Bytes, UINTN Length) {
  const UINT8 *b = (const UINT8 *)Bytes;
  for (UINTN i = 0; i < Length; ++i) Hash = (Hash ^ b[i]) * 16777619u;
  return Hash;
}

// The key's GUID in two words and its form id, mixed by multiplication: every page and every
// goto passes here. Where a key lands changes only the order of the probes, never an answer.
UINT32 HashPageKey(const EFI_GUID *Guid, UINT16 FormId) {
  UINT64 low, high;
  memcpy(&low, Guid, 8);
  memcpy(&high, (const UINT8 *)Guid + 8, 8);
  UINT64 mixed = (low ^ (high * 0x9E3779B97F4A7C15ull) ^ FormId) * 0xC2B2AE3D27D4EB4Full;
  return (UINT32)(mixed >> 32);
}

UINT32 HashText(const CHAR16 *Text) {
  UINT32 hash = 2166136261u;
  for (; *Text != 0; ++Text) hash = HashBytes(hash, Text, sizeof *Text);
  return hash;
}

BOOLEAN TextsEqual(const CHAR16 *A, const CHAR16 *B) {
  while (*A != 0 && *A == *B) ++A, ++B;
  return *A == *B;
}

// The entry of the page's HII handle, made at its first page.
UINT32 HandleEntryOf(UINT64 HiiHandle, UINT32 PageIndex) {
  UINT64 mixed = HiiHandle * 0x9E3779B97F4A7C15ull;
  UINTN at = (UINTN)(mixed >> 32) & (mHandleSlotCount - 1);
  while (mHandleSlots[at] != 0) {
    UINT32 entry = mHandleSlots[at] - 1;
    if (mHandles[entry].HiiHandle == HiiHandle) return entry;
    at = (at + 1) & (mHandleSlotCount - 1);
  }
  UINT32 entry = (UINT32)mHandleCount++;
  mHandles[entry].HiiHandle = HiiHandle;
  mHandles[entry].FirstPage = PageIndex;
  mHandleSlots[at] = entry + 1;
  return entry;
}

VOID AddPage(const EFI_GUID *Guid, UINT16 FormId, UINT32 PageIndex, UINT32 Handle) {
  UINTN at = HashPageKey(Guid, FormId) & (mPageSlotCount - 1);
  while (mPageSlots[at].Used) at = (at + 1) & (mPageSlotCount - 1);
  mPageSlots[at].Guid = *Guid;
  mPageSlots[at].FormId = FormId;
  mPageSlots[at].PageIndex = PageIndex;
  mPageSlots[at].Handle = Handle;
  mPageSlots[at].Used = TRUE;
}

// The first page of the key whose handle has the current stamp (any handle when Stamped is
// FALSE); FALSE when there is none.
BOOLEAN FirstPageOfKey(const EFI_GUID *Guid, UINT16 FormId, BOOLEAN Stamped, UINT32 *PageIndex) {
  BOOLEAN found = FALSE;
  for (UINTN at = HashPageKey(Guid, FormId) & (mPageSlotCount - 1); mPageSlots[at].Used;
       at = (at + 1) & (mPageSlotCount - 1)) {
    const PAGE_SLOT *slot = &mPageSlots[at];
    if (slot->FormId != FormId || !CompareGuid(&slot->Guid, Guid)) continue;
    if (Stamped && mHandles[slot->Handle].Stamp != mStamp) continue;
    if (!found || slot->PageIndex < *PageIndex) *PageIndex = slot->PageIndex;
    found = TRUE;
  }
  return found;
}

// Converts the device path of every handle once, at the first query that needs one.
BOOLEAN ConvertTexts() {
  if (mTextsConverted) return mTextSlots != nullptr;
  mTextsConverted = TRUE;
  mTextSlotCount = SlotCountFor(mHandleCount);
  mTextSlots = (UINT32 *)AllocateZeroPool(mTextSlotCount * sizeof(UINT32));
  if (mTextSlots == nullptr) return FALSE;
  for (UINTN i = 0; i < mHandleCount; ++i) {
    HANDLE_ENTRY *entry = &mHandles[i];
    EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
    CHAR16 *text = nullptr;
    if (EFI_ERROR(GetHandleDevicePath((EFI_HII_HANDLE)(UINTN)entry->HiiHandle, &path)) ||
        EFI_ERROR(DevicePathToText(path, &text)) || text == nullptr)
      continue;
    entry->Text = text;
    ++mTextCount;
    entry->TextHash = HashText(text);
    UINTN at = entry->TextHash & (mTextSlotCount - 1);
    while (mTextSlots[at] != 0) {
      HANDLE_ENTRY *head = &mHandles[mTextSlots[at] - 1];
      if (head->TextHash == entry->TextHash && TextsEqual(head->Text, text)) break;
      at = (at + 1) & (mTextSlotCount - 1);
    }
    entry->NextSameText = mTextSlots[at];
    mTextSlots[at] = (UINT32)i + 1;
  }
  return TRUE;
}

}  // namespace

BOOLEAN BuildGotoIndex() {
  FreeGotoIndex();
  UINT32 count = GetPageCount();
  mPageSlotCount = mHandleSlotCount = SlotCountFor(count);
  mPageSlots = (PAGE_SLOT *)AllocateZeroPool(mPageSlotCount * sizeof(PAGE_SLOT));
  mHandleSlots = (UINT32 *)AllocateZeroPool(mHandleSlotCount * sizeof(UINT32));
  mHandles = (HANDLE_ENTRY *)AllocateZeroPool((count == 0 ? 1 : count) * sizeof(HANDLE_ENTRY));
  mParents = (UINT32 *)AllocateZeroPool((count == 0 ? 1 : count) * sizeof(UINT32));
  mRoots = (UINT32 *)AllocateZeroPool((count == 0 ? 1 : count) * sizeof(UINT32));
  mRootEpochs = (UINT32 *)AllocateZeroPool((count == 0 ? 1 : count) * sizeof(UINT32));
  if (mPageSlots == nullptr || mHandleSlots == nullptr || mHandles == nullptr || mParents == nullptr ||
      mRoots == nullptr || mRootEpochs == nullptr) {
    FreeGotoIndex();
    return FALSE;
  }
  mPageCount = count;
  mEpoch = 1;
  for (UINT32 p = 0; p < count; ++p) {
    // The heads of the pages a few ahead are fetched while this one is read: the joined list
    // of a few MB of forms is out of cache, and its pages differ in size.
    if (p + PAGE_FETCH_AHEAD < count) {
      UINT32 ahead;
      memcpy(&ahead, gPageList + 4 + (UINTN)(p + PAGE_FETCH_AHEAD) * 4, 4);
      if (gSetupData != nullptr && ahead < gSetupDataSize) __builtin_prefetch(gSetupData + ahead);
    }
    // So is the slot of the page whose head is here by now: slots are met in no order.
    // Only a hint: the head and record are read without the checks of a lookup.
    if (p + SLOT_FETCH_AHEAD < count && gSetupData != nullptr && gSetupDataSize >= PAGE_HEAD_SIZE) {
      UINT32 at;
      memcpy(&at, gPageList + 4 + (UINTN)(p + SLOT_FETCH_AHEAD) * 4, 4);
      const PAGE_INFO *later = at <= gSetupDataSize - PAGE_HEAD_SIZE ? (const PAGE_INFO *)(gSetupData + at) : nullptr;
      if (later != nullptr && later->FormSetGuidIndex < gFormSetGuidRecordCount) {
        const EFI_GUID *guid = &gFormSetGuidRecords[later->FormSetGuidIndex].Guid;
        __builtin_prefetch(&mPageSlots[HashPageKey(guid, later->FormId) & (mPageSlotCount - 1)], 1);
      }
    }
    PAGE_INFO *page = GetPageInfo(p);
    mParents[p] = page == nullptr ? NO_PAGE : page->ParentPageIndex;
    if (!PageHasFormSetHandle(page)) continue;
    UINT32 handle = HandleEntryOf(page->HiiHandle, p);
    const FORMSET_GUID_INFO *info = PageFormSetRecord(page);
    if (info != nullptr) AddPage(&info->Guid, page->FormId, p, handle);
  }
  mBuilt = TRUE;
  return TRUE;
}

VOID FreeGotoIndex() {
  for (UINTN i = 0; mHandles != nullptr && i < mHandleCount; ++i) FreePool(mHandles[i].Text);
  FreePool(mPageSlots);
  FreePool(mHandleSlots);
  FreePool(mHandles);
  FreePool(mTextSlots);
  FreePool(mParents);
  FreePool(mRoots);
  FreePool(mRootEpochs);
  mParents = mRoots = mRootEpochs = nullptr;
  mPageCount = 0;
  mPageSlots = nullptr;
  mHandleSlots = mTextSlots = nullptr;
  mHandles = nullptr;
  mPageSlotCount = mHandleSlotCount = mTextSlotCount = mHandleCount = mTextCount = 0;
  mBuilt = mTextsConverted = FALSE;
  mStamp = 0;
}

BOOLEAN GotoIndexBuilt() { return mBuilt; }

// The parent of a page, FALSE for a page the list does not hold.
static BOOLEAN ParentOf(UINT32 PageIndex, UINT32 *Parent) {
  if (PageIndex >= mPageCount || mParents[PageIndex] == NO_PAGE) return FALSE;
  *Parent = mParents[PageIndex];
  return TRUE;
}

// The first page up from PageIndex whose parent is 0 or itself, or that the list does not hold;
// FALSE when the walk runs in a circle. Every page passed takes the root for later walks.
static BOOLEAN RootOf(UINT32 PageIndex, UINT32 *Root) {
  UINT32 at = PageIndex, root = 0;
  for (UINT32 steps = 0;; ++steps) {
    UINT32 parent = 0;
    if (at < mPageCount && mRootEpochs[at] == mEpoch) {
      root = mRoots[at];
      break;
    }
    if (!ParentOf(at, &parent) || parent == 0 || parent == at) {
      root = at;
      break;
    }
    if (steps >= mPageCount) return FALSE;
    at = parent;
  }
  for (UINT32 p = PageIndex; p < mPageCount && mRootEpochs[p] != mEpoch;) {
    mRoots[p] = root;
    mRootEpochs[p] = mEpoch;
    UINT32 parent = 0;
    if (p == root || !ParentOf(p, &parent)) break;
    p = parent;
  }
  *Root = root;
  return TRUE;
}

BOOLEAN GotoIndexClosesCircle(UINT32 Target, UINT32 Holder) {
  if (Target == Holder) return TRUE;
  UINT32 targetParent = 0;
  if (ParentOf(Target, &targetParent) && (targetParent == 0 || targetParent == Target)) {
    // A root is an ancestor of Holder only as the root of Holder's tree.
    UINT32 root = 0;
    return !RootOf(Holder, &root) || root == Target;
  }
  // Target hangs under another page: walk up from Holder looking for it.
  UINT32 at = Holder;
  for (UINT32 steps = 0; steps <= mPageCount; ++steps) {
    UINT32 parent = 0;
    if (!ParentOf(at, &parent) || parent == 0 || parent == at) return FALSE;
    if (parent == Target) return TRUE;
    at = parent;
  }
  return TRUE;   // a circle already there
}

VOID GotoIndexSetParent(UINT32 PageIndex, UINT16 Parent) {
  if (!mBuilt || PageIndex >= mPageCount || mParents[PageIndex] == NO_PAGE) return;
  mParents[PageIndex] = Parent;
  ++mEpoch;
}

BOOLEAN GotoIndexFindPage(const EFI_GUID *FormSetGuid, UINT16 FormId, UINT32 *PageIndex) {
  return mBuilt && FirstPageOfKey(FormSetGuid, FormId, FALSE, PageIndex);
}

BOOLEAN GotoIndexFindByDevicePathText(const CHAR16 *Text, const EFI_GUID *Guid, UINT16 FormId, UINT32 *PageIndex,
                                      BOOLEAN *Found) {
  *Found = FALSE;
  if (!mBuilt || !ConvertTexts()) return FALSE;
  UINT32 hash = HashText(Text);
  UINT32 first = 0;
  for (UINTN at = hash & (mTextSlotCount - 1); mTextSlots[at] != 0; at = (at + 1) & (mTextSlotCount - 1)) {
    const HANDLE_ENTRY *head = &mHandles[mTextSlots[at] - 1];
    if (head->TextHash == hash && TextsEqual(head->Text, Text)) {
      first = mTextSlots[at];
      break;
    }
  }
  if (first == 0) return TRUE;
  ++mStamp;
  UINT32 firstPage = 0;
  for (UINT32 e = first; e != 0; e = mHandles[e - 1].NextSameText) {
    HANDLE_ENTRY *entry = &mHandles[e - 1];
    entry->Stamp = mStamp;
    if (!*Found || entry->FirstPage < firstPage) firstPage = entry->FirstPage;
    *Found = TRUE;
  }
  if (Guid == nullptr || IsZeroGuid(Guid) || !FirstPageOfKey(Guid, FormId, TRUE, PageIndex)) *PageIndex = firstPage;
  return TRUE;
}

BOOLEAN GotoIndexHoldsNoDevicePathText() { return mBuilt && ConvertTexts() && mTextCount == 0; }
