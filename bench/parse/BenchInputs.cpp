/*
 * Makes the inputs of the parse benchmarks. Each maker hands its package lists, taken from the
 * board or generated to a size in kilobytes, to one helper, which adds up the bytes of their forms
 * packages and takes the lists over. Strings and other packages do not count towards that sum, so
 * a rate based on it is per byte of forms.
 */
#include "bench/parse/BenchInputs.h"

#include "emulator/board/BoardForms.h"
#include "platform/HiiPackages.h"
#include "tools/strings/HiiPackageBuilder.h"

namespace bench {

namespace {

constexpr EFI_GUID kBenchList = {0x5E1A2B3C, 0x4D5E, 0x6F70, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};

// Bytes of the forms packages of a package list.
size_t FormsBytes(const tools::Bytes &list) {
  size_t total = 0;
  for (const hiibuild::PackageSpan &package : hiibuild::ListPackages(list))
    if (package.type == EFI_HII_PACKAGE_FORMS) total += package.length;
  return total;
}

// Makes distinct GUIDs from one by adding to its second field: 0x4D5E with n = 1 becomes 0x4D5F.
// The field has 16 bits, so numbers 65536 apart would give the same GUID.
EFI_GUID Numbered(EFI_GUID guid, size_t n) {
  guid.Data2 = static_cast<uint16_t>(guid.Data2 + n);
  return guid;
}

Input Of(std::vector<tools::Bytes> lists) {
  Input input;
  // Counted before the move below, which empties the parameter.
  for (const auto &list : lists) input.ifrBytes += FormsBytes(list);
  input.packageLists = std::move(lists);
  return input;
}

}  // namespace

Input BoardInput() { return Of(emu::board::BuildBoardFormPackageLists()); }

Input LargeFormSetInput(size_t kilobytes) {
  return Of({tools::GenerateLargePackageList(kilobytes * 1024, 7, kBenchList)});
}

Input ManyFormSetsInput(size_t count, size_t kilobytes) {
  std::vector<tools::Bytes> lists;
  for (size_t i = 0; i < count; ++i) {
    tools::LargeFormSetShape shape;
    // Both the form set and its package list get a number of their own, so no two inputs share
    // either GUID.
    shape.formSetGuid = Numbered(shape.formSetGuid, i + 1);
    shape.bufferStores = 2;
    shape.nameValueNames = 4;
    shape.strings = 600;
    lists.push_back(tools::GenerateLargePackageList(kilobytes * 1024, static_cast<uint32_t>(11 + i), Numbered(kBenchList, i + 1), shape));
  }
  return Of(std::move(lists));
}

Input StringHeavyInput(size_t kilobytes) {
  tools::LargeFormSetShape shape;
  shape.mix = tools::LargeFormSetShape::Mix::Strings;
  return Of({tools::GenerateLargePackageList(kilobytes * 1024, 5, kBenchList, shape)});
}

Input VariableLimitInput(size_t kilobytes) {
  tools::LargeFormSetShape shape;
  shape.nameValueNames = 400;
  return Of({tools::GenerateLargePackageList(kilobytes * 1024, 7, kBenchList, shape)});
}

}  // namespace bench
