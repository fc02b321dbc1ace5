// libFuzzer target: the expression evaluator on arbitrary opcode streams, as the condition or
// VALUE of a control of the board's parsed forms. The input: a byte that picks the opening
// opcode (a condition or VALUE) and the form-map evaluator, two bytes for the control (page and
// position), then the opcodes; an END is added. The stream is registered as a package of its
// own, so the evaluator reads it only within its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "emulator/hii/Hii.h"
#include "engine/ExpressionEval.h"
#include "engine/ExpressionDefaults.h"
#include "engine/ExpressionStack.h"
#include "engine/FormBrowser.h"
#include "engine/IfrAccessors.h"
#include "engine/SetupData.h"
#include "platform/Ifr.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// A control of the parsed board forms, or the first one of any page.
CONTROL_INFO *PickControl(uint8_t page, uint8_t position) {
  UINT32 pages = GetPageCount();
  for (UINT32 tries = 0; tries < pages; ++tries) {
    PAGE_INFO *info = GetPageInfo((page + tries) % pages);
    if (info == nullptr || info->ControlCount == 0) continue;
    return GetPageControl(info, position % info->ControlCount);
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 8 * 1024) return 0;
  static const bool prepared = [] {
    fuzz::BoardMachine();
    // Room in the package table for the input's stream, taken now rather than by an input.
    static const UINT8 room[2] = {EFI_IFR_END_OP, 0x02};
    RegisterIfrPackage(room, sizeof room);
    UnregisterIfrPackage(room);
    return !EFI_ERROR(InitializeEngineData());
  }();
  if (!prepared) return 0;
  static const fuzz::VariableSnapshot variables;
  // String operators add strings to the control's form set.
  static const emu::hii::StringsSnapshot strings;
  fuzz::Reader in(data, size);
  const uint8_t how = in.U8();
  const uint8_t page = in.U8();
  const uint8_t position = in.U8();
  static const uint8_t kOpeners[] = {EFI_IFR_SUPPRESS_IF_OP, EFI_IFR_GRAY_OUT_IF_OP, EFI_IFR_DISABLE_IF_OP,
                                     EFI_IFR_INCONSISTENT_IF_OP, EFI_IFR_NO_SUBMIT_IF_OP, EFI_IFR_VALUE_OP,
                                     EFI_IFR_READ_OP, EFI_IFR_WRITE_OP};
  const uint8_t opener = kOpeners[how % sizeof kOpeners];
  std::vector<uint8_t> stream;
  if (opener == EFI_IFR_INCONSISTENT_IF_OP || opener == EFI_IFR_NO_SUBMIT_IF_OP) stream = {opener, 0x84, 0, 0};  // error token
  else stream = {opener, 0x82};
  const std::vector<uint8_t> body = in.Rest();
  stream.insert(stream.end(), body.begin(), body.end());
  stream.insert(stream.end(), {EFI_IFR_END_OP, 0x02});

  CONTROL_INFO *chosen = PickControl(page, position);
  if (chosen == nullptr) return 0;
  {
    fuzz::InputScope scope(fuzz::Kept::CacheBuffers);
    CONTROL_INFO control;
    std::memcpy(&control, chosen, sizeof control);
    control.ConditionAddress = reinterpret_cast<UINT64>(stream.data());
    if (!EFI_ERROR(RegisterIfrPackage(stream.data(), stream.size()))) {
      EXPRESSION_VALUE result;
      UINTN consumed = 0;
      if (how & 0x80) EvaluateQuestionExpression(stream.data(), &control, &result);
      else EvaluateExpression(&control, &result, &consumed);
      UnregisterIfrPackage(stream.data());
    }
    // The value stacks grow as an evaluation needs and are kept for the next one.
    FreeExpressionStacks();
  }
  variables.Restore();
  strings.Restore();
  return 0;
}
