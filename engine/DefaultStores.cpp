// Loading a default store into a page.
#include <string.h>

#include "engine/DefaultStores.h"

#include "engine/Defaults.h"
#include "engine/ExpressionDefaults.h"
#include "engine/IfrAccessors.h"
#include "engine/VariableCache.h"
#include "platform/Ifr.h"

// Control only selects the page: its questions are walked in order, and a failed write does not
// stop the walk.
EFI_STATUS LoadPageDefaultStore(CONTROL_INFO *Control, UINT16 DefaultId) {
  if (Control == nullptr) return EFI_INVALID_PARAMETER;
  PAGE_INFO *page = GetPageInfo(Control->PageIndex);
  if (page == nullptr || page->HiiHandle == 0 || page->HiiHandle == PAGE_REMOVED_HANDLE) return EFI_UNSUPPORTED;
  EFI_STATUS status = EFI_SUCCESS;
  for (UINT32 i = 0; i < page->ControlCount; ++i) {
    CONTROL_INFO *control = GetPageControl(page, i);
    if (control == nullptr || control->OpcodeAddress == 0 || control->VariableIndex == VARIABLE_INDEX_NONE) continue;
    const UINT8 *op = (const UINT8 *)(UINTN)control->OpcodeAddress;
    if (!IsIfrQuestionOpcode(op[0])) continue;
    UINT16 offset = GetQuestionStorageOffsetForHandle(op, control->HiiHandle);
    UINT16 width = GetQuestionStorageWidth(op);
    if (width == 0) continue;
    // The value buffers below hold EXPRESSION_DEFAULT_MAX_WIDTH bytes, so this clamp keeps the
    // copy and the write inside them.
    if (width > EXPRESSION_DEFAULT_MAX_WIDTH) width = EXPRESSION_DEFAULT_MAX_WIDTH;

    // The question's DEFAULT of this id, kept with the control at parse time.
    UINT16 w = control->DefaultWidth;
    const UINT8 *extra = ControlOptimizedDefault(control);
    if (extra != nullptr && w != 0) {
      // Steps over the optimized slot to the extra defaults, packed records of a 2-byte id and w
      // value bytes. With w = 1 they start 3 bytes apart.
      extra += w;
      for (UINT8 n = 0; n < control->ExtraDefaultCount; ++n, extra += 2u + w) {
        UINT16 id;
        memcpy(&id, extra, 2);
        if (id != DefaultId) continue;
        // Zeroed so that a value narrower than the question is zero-extended: w = 1 with width = 2
        // writes the byte, then 0.
        UINT8 value[EXPRESSION_DEFAULT_MAX_WIDTH] = {0};
        memcpy(value, extra + 2, w < width ? w : width);
        status = WriteVariableBytes(control->VariableIndex, offset, width, value);
      }
    }

    // Runs whatever DefaultId is, and after the loop, so an evaluated default replaces the bytes
    // an extra default just wrote. Size 0 leaves those in place.
    if (control->Flags & CONTROL_FLAG_DEFAULT_EXPRESSION) {
      UINT8 value[EXPRESSION_DEFAULT_MAX_WIDTH] = {0};
      UINT16 size = EvaluateDefaultExpression(control, value);
      if (size == 0) continue;
      status = WriteVariableBytes(control->VariableIndex, offset, size, value);
      if (DefaultId == DEFAULT_STORE_OPTIMIZED_ID && gOptimizedDefaults != nullptr &&
          control->VariableIndex < gOptimizedDefaultsCount)
        status = AccessCachedVariable(TRUE, gOptimizedDefaults, control->VariableIndex, offset, size, value);
    }
  }
  return status;
}
