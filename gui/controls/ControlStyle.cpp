// The control base's style attributes: geometry, per-state colours, texts, images and icon
// references, view switches and the container parameters.
#include "gui/View.h"
#include "gui/controls/Control.h"
#include "gui/controls/WideText.h"

// Image attributes: a path text, a package GUID and an image id per look.
typedef struct {
  // Attribute numbers that ApplyBaseProperty compares with a property's Attribute.
  UINT32 Path, Guid, Id;
  // Index into mImagePaths and mImages for the look that the three attributes describe.
  UINT32 Look;
} IMAGE_ATTRIBUTES;

// The numbers have gaps (369 and 374 belong to no row), so the look is found by searching the rows
// and not by arithmetic. CONTROL_LOOK_INACTIVE has no row, so no attribute handled here gives it
// an image.
static const IMAGE_ATTRIBUTES kImageAttributes[] = {
    {313, 367, 372, CONTROL_LOOK_NORMAL},
    {324, 368, 373, CONTROL_LOOK_FOCUS},
    {326, 370, 375, CONTROL_LOOK_HOVER},
    {327, 371, 376, CONTROL_LOOK_HOVER_FOCUS},
};

// Icon references in their own order: GUIDs 377-381, ids 382-386.
#define ATTRIBUTE_ICON_GUID_FIRST 377
#define ATTRIBUTE_ICON_ID_FIRST 382

// Loads the image that a path names (URLs are ASCII; another character makes the load fail and
// shows the cache's placeholder), or clears the view's image for none.
static VOID ShowPathImage(CView *View, const CHAR16 *Path) {
  if (View == nullptr) return;
  UINTN length = WideTextLength(Path);
  CHAR8 *url = Path != nullptr ? (CHAR8 *)GuiAllocateZeroPool(length + 1) : nullptr;
  // A missing path and a failed allocation both end here and clear the image. An empty path does
  // not: it gets a one-byte buffer and goes on to the load.
  if (url == nullptr) {
    View->SetImage(nullptr);
    return;
  }
  // The buffer is zero-filled and one byte longer than the text, so the URL is terminated without
  // a further write.
  for (UINTN i = 0; i < length; ++i) url[i] = Path[i] < 0x80 ? (CHAR8)Path[i] : '?';
  View->SetImageFromFile(url);
  GuiFreePool(url);
}

static VOID ShowPackageImage(CView *View, const CONTROL_IMAGE_REFERENCE *Image) {
  if (View != nullptr) View->SetImageById(&Image->Package, Image->Id);
}

// An image id of 0 means no package image, even when a GUID has been stored. The range check comes
// first because Look indexes both arrays.
BOOLEAN CControl::HasLookImage(UINT32 Look) const {
  return Look < CONTROL_LOOKS && (mImagePaths[Look] != nullptr || mImages[Look].Id != 0);
}

// A path wins over a package image when a look has both. A look without an image leaves the view
// showing what it had.
VOID CControl::ShowLookImage(CView *View, UINT32 Look) {
  if (View == nullptr || !HasLookImage(Look)) return;
  if (mImagePaths[Look] != nullptr)
    ShowPathImage(View, mImagePaths[Look]);
  else
    ShowPackageImage(View, &mImages[Look]);
}

// Colour attributes that only store a value.
static UINT32 *ColourSlot(CControl *Control, UINT32 Attribute) {
  // The looks do not follow the same order in both groups: 315 is the inactive text colour, but
  // 337 is the hover background. The normal colours 305 and 306 are left out because they must
  // also reach the view.
  switch (Attribute) {
    case 314: return &Control->mTextColors[CONTROL_LOOK_FOCUS];
    case 315: return &Control->mTextColors[CONTROL_LOOK_INACTIVE];
    case 316: return &Control->mTextColors[CONTROL_LOOK_HOVER];
    case 317: return &Control->mTextColors[CONTROL_LOOK_HOVER_FOCUS];
    case 336: return &Control->mBackgroundColors[CONTROL_LOOK_FOCUS];
    case 337: return &Control->mBackgroundColors[CONTROL_LOOK_HOVER];
    case 338: return &Control->mBackgroundColors[CONTROL_LOOK_HOVER_FOCUS];
    case 339: return &Control->mBackgroundColors[CONTROL_LOOK_INACTIVE];
    case 1024: return &Control->mSelectedTextColor;
    default: break;
  }
  // The offset from the first attribute is the array index, so 1003 sets mBorderColors[3].
  if (Attribute >= 1000 && Attribute <= 1004) return &Control->mBorderColors[Attribute - 1000];
  if (Attribute >= 1005 && Attribute <= 1009) return &Control->mFillColors[Attribute - 1005];
  // Container parameters are plain 32-bit stores too and share this path: 345 sets
  // mContainerParameters[5].
  if (Attribute >= 340 && Attribute <= 347) return &Control->mContainerParameters[Attribute - 340];
  return nullptr;
}

// Image attributes, icon GUIDs and texts are handled first, each reading its value in its own
// form. Everything after them is read as an unsigned number, so a new attribute with another
// payload must be placed before that read.
VOID CControl::ApplyBaseProperty(const CStyleProperty *Property) {
  UINT32 attribute = Property->Attribute;
  CView *view = mView, *content = mInnerView;

  for (const IMAGE_ATTRIBUTES &image : kImageAttributes) {
    CONTROL_IMAGE_REFERENCE *reference = &mImages[image.Look];
    if (attribute == image.Path) {
      // The old path goes even if the new copy fails; the entry is then none, and HasLookImage
      // falls back to the package id.
      GuiFreePool(mImagePaths[image.Look]);
      mImagePaths[image.Look] = CopyStyleText(Property);
      // Shown even when the copy failed: then no image.
      ShowPathImage(view, mImagePaths[image.Look]);
      return;
    }
    if (attribute == image.Guid || attribute == image.Id) {
      UINT64 id;
      // An unreadable GUID or id ends the work here, before anything is shown.
      if (attribute == image.Guid && !ReadStyleGuid(Property, &reference->Package)) return;
      if (attribute == image.Id) {
        if (!ReadStyleUnsigned(Property, &id)) return;
        reference->Id = (UINT16)id;
      }
      // Whichever of the two comes last shows the image.
      if (reference->Id != 0) ShowPackageImage(view, reference);
      return;
    }
  }
  if (attribute >= ATTRIBUTE_ICON_GUID_FIRST && attribute < ATTRIBUTE_ICON_GUID_FIRST + CONTROL_ICONS) {
    ReadStyleGuid(Property, &mIcons[attribute - ATTRIBUTE_ICON_GUID_FIRST].Package);
    return;
  }

  // Texts.
  if (attribute == 308 || attribute == 309) {
    CHAR16 **text = attribute == 308 ? &mTitle : &mFontName;
    GuiFreePool(*text);
    *text = CopyStyleText(Property);
    // The size is taken from the property and reset to 0 with a failed copy, so that it never
    // describes a missing name.
    if (attribute == 309) mFontNameSize = mFontName != nullptr ? Property->ValueSize : 0;
    return;
  }

  UINT64 value;
  if (!ReadStyleUnsigned(Property, &value)) return;  // too short to hold a number
  UINT32 number = (UINT32)value;
  // Switches test the full 64-bit value, while the other settings use its low 32 bits.
  UINT8 on = value != 0 ? 1 : 0;
  if (attribute >= ATTRIBUTE_ICON_ID_FIRST && attribute < ATTRIBUTE_ICON_ID_FIRST + CONTROL_ICONS) {
    mIcons[attribute - ATTRIBUTE_ICON_ID_FIRST].Id = (UINT16)value;
    return;
  }
  // These values are only stored; the view is not told about them here.
  UINT32 *slot = ColourSlot(this, attribute);
  if (slot != nullptr) {
    *slot = number;
    return;
  }
  // Settings that act only on the view are dropped when there is none, whereas those with a field
  // in the control are still stored.
  switch (attribute) {
    case 301: if (view) view->SetX((INT32)number); return;
    case 302: if (view) view->SetY((INT32)number); return;
    case 303: if (view) view->SetWidth((INT32)number); return;
    case 304: if (view) view->SetHeight((INT32)number); return;
    case 305:
      mTextColors[CONTROL_LOOK_NORMAL] = number;
      if (view) view->SetForegroundColor(number);
      return;
    case 306:
      mBackgroundColors[CONTROL_LOOK_NORMAL] = number;
      if (view) view->SetBackgroundColor(number);
      return;
    case 310: mFontSize = number; return;
    case 312: mAlignment = number; return;
    case 322:
      if (view) view->SetMarginX((INT32)number);
      // The comma keeps both calls under the check: the content view gets the margin and is also
      // moved by it.
      if (content) content->SetMarginX((INT32)number), content->SetX((INT32)number);
      return;
    case 323:
      if (view) view->SetMarginY((INT32)number);
      if (content) content->SetMarginY((INT32)number), content->SetY((INT32)number);
      return;
    case 329: if (view) view->SetAlpha((UINT8)number); return;
    case 330: if (view) view->SetSizeToContentHeight(on); return;
    case 331: if (view) view->SetSizeToContentWidth(on); return;
    case 332: if (view) view->SetSizeToContent(on); return;
    case 335: if (view) view->SetFocusable(on); return;
    case 366: if (view) view->SetHighlightPath(on); return;
    case 393: if (view) view->SetFill(on); return;
    case 394: if (view) view->SetBorder(on); return;
    case 395: if (view) view->SetShadow(on); return;
    case 409: if (view) view->SetForwardsCommands(on); return;
    default: return;
  }
}

VOID CControl::ApplyStyleProperties(const CStyleProperty *List) {
  // A new list starts without the texts of the last one; ids, GUIDs and colours stay.
  FreeTexts();
  mPropertyList = List;
  // Properties take effect in list order, so the later of two with the same attribute wins.
  for (const CStyleProperty *p = FirstStyleProperty(List); p != nullptr; p = NextStyleProperty(p)) ApplyBaseProperty(p);
}
