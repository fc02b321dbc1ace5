// libFuzzer target: configuration strings from outside. The first byte picks the reader, the
// rest is the UCS-2 string (its own terminator added):
//   0  the engine's check and decoding of a driver's answer (block and name/value forms)
//   1  BrowserCallback taking a driver's submitted blocks into the working cache of "Setup"
//   2  BrowserCallback handing "Setup" to a driver whose buffer size the input gives
//   3  Config Routing: the string as a request routed to the board's drivers, as a
//      configuration routed back to them, and as an answer turned into a block
// The board's forms are parsed once; every variable is put back after each input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/board/BoardSetupData.h"
#include "engine/ConfigRoutingAccess.h"
#include "engine/ControlCallbacks.h"
#include "engine/FormBrowser.h"
#include "engine/Globals.h"
#include "platform/Protocol/HiiConfigRouting.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

void Free(void *p) {
  if (p != nullptr) fuzz::Bs()->FreePool(p);
}

void DecodeAnswer(CHAR16 *text) {
  for (BOOLEAN nameValue : {FALSE, TRUE}) ValidateConfigAnswer(text, nameValue);
  UINT8 *block = nullptr;
  UINTN blockSize = 0;
  ConvertConfigToBlock(&block, &blockSize, text);
  Free(block);
  for (UINTN width : {1, 2, 4, 8, 40}) {
    UINT8 *value = nullptr;
    UINTN valueSize = 0;
    ConvertConfigValue(&value, &valueSize, text, width);
    Free(value);
  }
}

EFI_STATUS CallBrowser(CHAR16 *results, UINTN *size, BOOLEAN retrieve) {
  EFI_GUID guid = emu::board::kBoardSetupVariableGuid;
  gInCallback = 1;
  EFI_STATUS status = BrowserCallback(&gFormBrowser2, size, results, retrieve, &guid, u"Setup");
  gInCallback = 0;
  return status;
}

void Route(CHAR16 *text, uint16_t blockSize) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = gHiiConfigRouting;
  EFI_STRING progress = nullptr;
  EFI_STRING results = nullptr;
  if (!EFI_ERROR(routing->ExtractConfig(routing, text, &progress, &results))) Free(results);
  routing->RouteConfig(routing, text, &progress);
  std::vector<UINT8> block(blockSize);
  UINTN size = block.size();
  routing->ConfigToBlock(routing, text, block.data(), &size, &progress);
  EFI_STRING config = nullptr;
  if (!EFI_ERROR(routing->BlockToConfig(routing, text, block.data(), block.size(), &config, &progress))) Free(config);
  EFI_STRING alternative = nullptr;
  UINT16 standard = 0;
  EFI_GUID guid = emu::board::kBoardSetupVariableGuid;
  if (!EFI_ERROR(routing->GetAltConfig(routing, text, &guid, const_cast<CHAR16 *>(u"Setup"), nullptr, &standard, &alternative)))
    Free(alternative);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16 * 1024) return 0;
  static const bool prepared = [] {
    fuzz::BoardMachine();
    return !EFI_ERROR(InitializeEngineData());
  }();
  if (!prepared) return 0;
  static const fuzz::VariableSnapshot variables;
  fuzz::Reader in(data, size);
  const uint8_t mode = in.U8() % 4;
  const uint16_t number = in.U16();
  std::vector<CHAR16> text = in.RestAsText();
  {
    fuzz::InputScope scope(fuzz::Kept::CacheBuffers);
    switch (mode) {
      case 0:
        DecodeAnswer(text.data());
        break;
      case 1: {
        UINTN bytes = text.size() * sizeof(CHAR16);
        CallBrowser(text.data(), &bytes, FALSE);
        break;
      }
      case 2: {
        std::vector<CHAR16> buffer(number / 2 + 1);
        UINTN bytes = number;
        CallBrowser(number == 0 ? nullptr : buffer.data(), &bytes, TRUE);
        break;
      }
      default:
        Route(text.data(), number % 4096);
        break;
    }
  }
  variables.Restore();
  return 0;
}
