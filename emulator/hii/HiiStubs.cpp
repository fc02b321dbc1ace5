// HII Font and HII Image: present so that drivers find them; their members answer
// EFI_UNSUPPORTED until glyphs and images are built. Config Routing is in ConfigRouting.cpp.
#include "emulator/hii/HiiInternal.h"

namespace emu::hii::internal {
namespace {

// Two protocol tables whose entries ignore their arguments and return one fixed status, so a
// caller can locate the interface and call through it without meeting a null pointer. The
// functions have internal linkage and are reached through gFont and gImage; they share no state
// and need no order of calls.
EFI_STATUS EFIAPI StringToImage(CONST EFI_HII_FONT_PROTOCOL *, EFI_HII_OUT_FLAGS, CONST EFI_STRING,
                                CONST EFI_FONT_DISPLAY_INFO *, EFI_IMAGE_OUTPUT **, UINTN, UINTN, EFI_HII_ROW_INFO **,
                                UINTN *, UINTN *) {
  return EFI_UNSUPPORTED;
}
// The handle and string id are not looked up, so an unknown id gets the same answer as a valid
// one.
EFI_STATUS EFIAPI StringIdToImage(CONST EFI_HII_FONT_PROTOCOL *, EFI_HII_OUT_FLAGS, EFI_HII_HANDLE, EFI_STRING_ID,
                                  CONST CHAR8 *, CONST EFI_FONT_DISPLAY_INFO *, EFI_IMAGE_OUTPUT **, UINTN, UINTN,
                                  EFI_HII_ROW_INFO **, UINTN *, UINTN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetGlyph(CONST EFI_HII_FONT_PROTOCOL *, CONST CHAR16, CONST EFI_FONT_DISPLAY_INFO *,
                           EFI_IMAGE_OUTPUT **, UINTN *) {
  return EFI_UNSUPPORTED;
}
// The font handle is not advanced, so a caller listing fonts until an error stops at its first
// call.
EFI_STATUS EFIAPI GetFontInfo(CONST EFI_HII_FONT_PROTOCOL *, EFI_FONT_HANDLE *, CONST EFI_FONT_DISPLAY_INFO *,
                              EFI_FONT_DISPLAY_INFO **, CONST EFI_STRING) {
  return EFI_UNSUPPORTED;
}

// No id is written through the EFI_IMAGE_ID pointer; the caller's variable keeps its old value.
EFI_STATUS EFIAPI NewImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE, EFI_IMAGE_ID *, CONST EFI_IMAGE_INPUT *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE, EFI_IMAGE_ID, EFI_IMAGE_INPUT *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI SetImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE, EFI_IMAGE_ID, CONST EFI_IMAGE_INPUT *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI DrawImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_DRAW_FLAGS, CONST EFI_IMAGE_INPUT *,
                            EFI_IMAGE_OUTPUT **, UINTN, UINTN) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI DrawImageId(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_DRAW_FLAGS, EFI_HII_HANDLE, EFI_IMAGE_ID,
                              EFI_IMAGE_OUTPUT **, UINTN, UINTN) {
  return EFI_UNSUPPORTED;
}

}  // namespace

// Filled by position, so the order must follow the protocol's declaration; the signatures all
// differ, and a swapped pair would not compile.
EFI_HII_FONT_PROTOCOL gFont = {StringToImage, StringIdToImage, GetGlyph, GetFontInfo};
EFI_HII_IMAGE_PROTOCOL gImage = {NewImage, GetImage, SetImage, DrawImage, DrawImageId};

}  // namespace emu::hii::internal
