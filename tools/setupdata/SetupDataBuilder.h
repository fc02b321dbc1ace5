// Builds compiled setup data in the engine's record layouts (engine/SetupData.h): header,
// application record, page list with the root page first, control data, variable list,
// package information, special-GUID list and form-set GUID list.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/SetupData.h"

namespace setupdata {

struct ControlSpec {
  CONTROL_INFO head{};               // widths and the extra-default count are derived below
  std::vector<uint8_t> failSafe;     // w bytes; its size is the default width
  std::vector<uint8_t> optimized;    // w bytes (zero-filled when shorter)
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> extraDefaults;
};

struct PageSpec {
  PAGE_INFO head{};                  // ControlCount is derived from controls
  std::vector<ControlSpec> controls;
};

// Where each part landed in the last Build(), for tests that corrupt the output.
struct Layout {
  uint32_t applicationOffset = 0;
  uint32_t pageListOffset = 0;
  std::vector<uint32_t> pageOffsets;              // from the header
  uint32_t controlDataOffset = 0;
  std::vector<std::vector<uint32_t>> controlOffsets;  // per page, from the control data
  uint32_t variableListOffset = 0;
  uint32_t packageInfoOffset = 0;
  uint32_t specialGuidListOffset = 0;
  uint32_t formSetGuidListOffset = 0;
  size_t size = 0;
};

class SetupDataBuilder {
 public:
  SetupDataBuilder();

  void SetFormSetGuid(const EFI_GUID &guid) { formSetGuid_ = guid; }
  void SetApplicationTokens(uint16_t title, uint16_t header, uint16_t third);

  // Returns the variable's index.
  uint32_t AddVariable(const VARIABLE_INFO &variable);
  uint32_t AddVariable(const EFI_GUID &guid, const std::u16string &name, uint32_t attributes, uint32_t flags,
                       uint16_t size, uint32_t storeId = 0);
  // The first page added is the root page (index 0). Returns the page's index; the page's
  // PageIndex field is set to it.
  uint32_t AddPage(PageSpec page);
  // Returns the record's index in the form-set GUID list. Records after the first carry a
  // package-information entry with the given forms-package length.
  uint32_t AddFormSet(const EFI_GUID &guid, uint16_t classId = 0, uint16_t subClass = 0, uint32_t packageLength = 0);
  void AddSpecialGuid(const EFI_GUID &guid, const std::u16string &text, uint8_t actionFlags, uint32_t actionKind);

  std::vector<uint8_t> Build();
  const Layout &LastLayout() const { return layout_; }

  // The bytes of one control record: 64 + 2w + n(w + 2), not padded.
  static std::vector<uint8_t> ControlRecord(const ControlSpec &control);
  static VARIABLE_INFO MakeVariable(const EFI_GUID &guid, const std::u16string &name, uint32_t attributes,
                                    uint32_t flags, uint16_t size, uint32_t storeId = 0);

 private:
  EFI_GUID formSetGuid_{};
  uint16_t tokens_[3] = {3, 4, 22};
  std::vector<VARIABLE_INFO> variables_;
  std::vector<PageSpec> pages_;
  std::vector<FORMSET_GUID_INFO> formSets_;
  std::vector<uint32_t> packageLengths_;
  std::vector<SPECIAL_GUID_INFO> specials_;
  Layout layout_;
};

// Wraps setup data in a freeform sub-type GUID section body: the 16-byte sub-type GUID, then
// the data (what ReadSection hands back).
std::vector<uint8_t> WithSectionGuid(const std::vector<uint8_t> &data, const EFI_GUID &subType = gSetupDataSectionGuid);

}  // namespace setupdata
