/*
 * Collects variables, pages, form sets and special GUIDs, then serialises them into one byte
 * vector. The Add methods append to member vectors, and the order of the calls fixes the indexes
 * and the order in the output. Build reserves the header, writes the parts one after another while
 * noting their offsets in layout_, and copies those offsets into the header last. It leaves the
 * collected input alone, so more can be added and Build called again; layout_ then describes the
 * newest output.
 */
#include "tools/setupdata/SetupDataBuilder.h"

#include <cstring>
#include <stdexcept>

namespace setupdata {

namespace {

// Pads with zeros up to a multiple of alignment, counted from the start of this vector: 13 bytes
// aligned to 8 become 16. The alignment must not be zero.
void Align(std::vector<uint8_t> &out, size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

// Appends the object's memory as it stands, in host byte order and with any padding inside it, so
// T must be a plain, trivially copyable record.
template <typename T>
void Put(std::vector<uint8_t> &out, const T &value) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Fills a slot reserved earlier; the four bytes at this position must already exist. Taking an
// index instead of a pointer keeps slots valid when the vector reallocates.
void PutU32At(std::vector<uint8_t> &out, size_t at, uint32_t value) { std::memcpy(out.data() + at, &value, 4); }

// A list {count, offsets...} followed by its records; offsets count from the list's start.
template <typename T>
uint32_t PutSelfRelativeList(std::vector<uint8_t> &out, const std::vector<T> &records) {
  Align(out, 8);
  const uint32_t start = static_cast<uint32_t>(out.size());
  Put(out, static_cast<uint32_t>(records.size()));
  const size_t offsetsAt = out.size();
  // All offset slots are reserved before the first record, so records land behind them. With two
  // records the first offset is 4 + 2 * 4 = 12 and the second is 12 plus the record size, as
  // nothing is padded in between.
  out.resize(out.size() + 4 * records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    PutU32At(out, offsetsAt + 4 * i, static_cast<uint32_t>(out.size() - start));
    Put(out, records[i]);
  }
  return start;
}

}  // namespace

SetupDataBuilder::SetupDataBuilder() = default;

void SetupDataBuilder::SetApplicationTokens(uint16_t title, uint16_t header, uint16_t third) {
  tokens_[0] = title;
  tokens_[1] = header;
  tokens_[2] = third;
}

// The length test keeps at least one zero unit after the name, since the record starts zeroed and
// only the name's own units are copied.
VARIABLE_INFO SetupDataBuilder::MakeVariable(const EFI_GUID &guid, const std::u16string &name, uint32_t attributes,
                                             uint32_t flags, uint16_t size, uint32_t storeId) {
  if (name.size() >= VARIABLE_NAME_CHARS) throw std::invalid_argument("variable name longer than 39 characters");
  VARIABLE_INFO variable{};
  variable.VendorGuid = guid;
  std::memcpy(variable.Name, name.data(), name.size() * sizeof(char16_t));
  variable.Attributes = attributes;
  variable.VarStoreId = storeId;
  variable.Flags = flags;
  variable.Size = size;
  return variable;
}

// The index is the position in the variable list that Build writes. Equal entries are not merged;
// each gets its own index.
uint32_t SetupDataBuilder::AddVariable(const VARIABLE_INFO &variable) {
  variables_.push_back(variable);
  return static_cast<uint32_t>(variables_.size() - 1);
}

uint32_t SetupDataBuilder::AddVariable(const EFI_GUID &guid, const std::u16string &name, uint32_t attributes,
                                       uint32_t flags, uint16_t size, uint32_t storeId) {
  return AddVariable(MakeVariable(guid, name, attributes, flags, size, storeId));
}

uint32_t SetupDataBuilder::AddPage(PageSpec page) {
  const uint32_t index = static_cast<uint32_t>(pages_.size());
  // The position replaces whatever PageIndex the caller set, in the page and in its controls, so
  // the two agree.
  page.head.PageIndex = static_cast<uint16_t>(index);
  for (auto &control : page.controls) control.head.PageIndex = static_cast<uint16_t>(index);
  pages_.push_back(std::move(page));
  return index;
}

uint32_t SetupDataBuilder::AddFormSet(const EFI_GUID &guid, uint16_t classId, uint16_t subClass,
                                      uint32_t packageLength) {
  formSets_.push_back(FORMSET_GUID_INFO{guid, classId, subClass});
  // The first form set has no package entry, so its packageLength is dropped. Form set i (from 1)
  // therefore owns entry i - 1, and three form sets give two entries.
  if (formSets_.size() > 1) packageLengths_.push_back(packageLength);
  return static_cast<uint32_t>(formSets_.size() - 1);
}

void SetupDataBuilder::AddSpecialGuid(const EFI_GUID &guid, const std::u16string &text, uint8_t actionFlags,
                                      uint32_t actionKind) {
  if (text.size() >= VARIABLE_NAME_CHARS) throw std::invalid_argument("special text longer than 39 characters");
  SPECIAL_GUID_INFO record{};
  record.Guid = guid;
  std::memcpy(record.Text, text.data(), text.size() * sizeof(char16_t));
  record.ActionFlags = actionFlags;
  record.ActionKind = actionKind;
  specials_.push_back(record);
}

// The size w of failSafe sets both widths in the head, whatever the caller put there. For w = 2
// and one extra default the record is 64 + 2 * 2 + 1 * (2 + 2) = 72 bytes.
std::vector<uint8_t> SetupDataBuilder::ControlRecord(const ControlSpec &control) {
  const size_t w = control.failSafe.size();
  // The limits are those of the head's fields: 16 bits for the width and 8 for the number of extra
  // defaults.
  if (w > 0xFFFF || control.extraDefaults.size() > 0xFF) throw std::invalid_argument("control defaults too large");
  CONTROL_INFO head = control.head;
  head.ValueWidth = static_cast<uint16_t>(w);
  head.DefaultWidth = static_cast<uint16_t>(w);
  head.ExtraDefaultCount = static_cast<uint8_t>(control.extraDefaults.size());
  std::vector<uint8_t> out;
  Put(out, head);
  out.insert(out.end(), control.failSafe.begin(), control.failSafe.end());
  std::vector<uint8_t> optimized = control.optimized;
  // Every default must take exactly w bytes, as the record stores no length for each. Shorter
  // values gain zeros and longer ones are cut.
  optimized.resize(w, 0);
  out.insert(out.end(), optimized.begin(), optimized.end());
  for (const auto &[id, value] : control.extraDefaults) {
    Put(out, id);
    std::vector<uint8_t> v = value;
    v.resize(w, 0);
    out.insert(out.end(), v.begin(), v.end());
  }
  return out;
}

std::vector<uint8_t> SetupDataBuilder::Build() {
  layout_ = Layout{};
  // The header's room is taken now and filled at the end, when the offsets are known.
  std::vector<uint8_t> out(sizeof(SETUP_DATA_HEADER), 0);
  Align(out, 8);

  layout_.applicationOffset = static_cast<uint32_t>(out.size());
  SETUP_APPLICATION_RECORD app{};
  app.PageTitleToken = tokens_[0];
  app.HeaderLineToken = tokens_[1];
  app.ThirdTextToken = tokens_[2];
  Put(out, app);

  // Control data first in memory order is not required; lay the controls out before the pages
  // know their offsets, then write the pages.
  std::vector<uint8_t> controlData;
  // Each page gets an entry here, even one without controls, so the page loop below can index it
  // by page number.
  layout_.controlOffsets.resize(pages_.size());
  for (size_t p = 0; p < pages_.size(); ++p) {
    for (const auto &control : pages_[p].controls) {
      // Offsets count from the start of the control data, so they hold wherever that block ends up
      // after the page list.
      layout_.controlOffsets[p].push_back(static_cast<uint32_t>(controlData.size()));
      auto record = ControlRecord(control);
      controlData.insert(controlData.end(), record.begin(), record.end());
      Align(controlData, CONTROL_RECORD_ALIGNMENT);
    }
  }

  Align(out, 8);
  layout_.pageListOffset = static_cast<uint32_t>(out.size());
  Put(out, static_cast<uint32_t>(pages_.size()));
  const size_t pageOffsetsAt = out.size();
  out.resize(out.size() + 4 * pages_.size());
  for (size_t p = 0; p < pages_.size(); ++p) {
    Align(out, 8);
    const uint32_t at = static_cast<uint32_t>(out.size());
    layout_.pageOffsets.push_back(at);
    // Page offsets count from the start of the output, unlike those of the self-relative lists.
    PutU32At(out, pageOffsetsAt + 4 * p, at);
    PAGE_INFO head = pages_[p].head;
    head.ControlCount = static_cast<uint32_t>(pages_[p].controls.size());
    Put(out, head);
    // The control offsets directly follow the page's head, and ControlCount tells how many there
    // are.
    for (uint32_t offset : layout_.controlOffsets[p]) Put(out, offset);
  }

  Align(out, 8);
  layout_.controlDataOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), controlData.begin(), controlData.end());

  layout_.variableListOffset = PutSelfRelativeList(out, variables_);

  Align(out, 8);
  layout_.packageInfoOffset = static_cast<uint32_t>(out.size());
  // These entries have no count in front. With one form set or none the part is empty, and its
  // offset equals that of the special list.
  for (uint32_t length : packageLengths_) Put(out, PACKAGE_INFO_ENTRY{length, 0});

  // The special list starts right after the package information: its offset ends it.
  layout_.specialGuidListOffset = static_cast<uint32_t>(out.size());
  // The list is written by hand because PutSelfRelativeList aligns first, and padding here would
  // be taken for part of the package information.
  Put(out, static_cast<uint32_t>(specials_.size()));
  {
    const uint32_t start = layout_.specialGuidListOffset;
    const size_t offsetsAt = out.size();
    out.resize(out.size() + 4 * specials_.size());
    for (size_t i = 0; i < specials_.size(); ++i) {
      // As in the self-relative lists, offsets count from the list's count field: a single record
      // has offset 8.
      PutU32At(out, offsetsAt + 4 * i, static_cast<uint32_t>(out.size() - start));
      Put(out, specials_[i]);
    }
  }

  layout_.formSetGuidListOffset = PutSelfRelativeList(out, formSets_);
  layout_.size = out.size();

  SETUP_DATA_HEADER header{};
  header.FormSetGuid = formSetGuid_;
  header.ApplicationOffset = layout_.applicationOffset;
  header.PageListOffset = layout_.pageListOffset;
  header.ControlDataOffset = layout_.controlDataOffset;
  header.VariableListOffset = layout_.variableListOffset;
  header.PackageInfoOffset = layout_.packageInfoOffset;
  header.SpecialGuidListOffset = layout_.specialGuidListOffset;
  header.FormSetGuidListOffset = layout_.formSetGuidListOffset;
  std::memcpy(out.data(), &header, sizeof(header));
  return out;
}

// Offsets inside the data still count from the data's own start, so a reader has to step over the
// 16 GUID bytes before using them.
std::vector<uint8_t> WithSectionGuid(const std::vector<uint8_t> &data, const EFI_GUID &subType) {
  std::vector<uint8_t> out(sizeof(EFI_GUID));
  std::memcpy(out.data(), &subType, sizeof(EFI_GUID));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace setupdata
