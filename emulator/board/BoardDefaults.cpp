/*
 * Packs the board's two settings structures as raw bytes into NVRAM image stores and writes each
 * image as a variable through the runtime services. The standard image takes the default
 * structures as they are, while the manufacturing image takes copies with some fields overridden.
 * Both go through the same BuildImage and Publish steps, so they differ only in variable name and
 * setting values.
 */
#include "emulator/board/BoardDefaults.h"

#include "emulator/board/BoardSetupData.h"
#include "emulator/core/Core.h"
#include "tools/nvarimage/NvarImageBuilder.h"

namespace emu::board {

namespace {

// Copies the object's memory as it lies, padding included, so T must be trivially copyable.
template <typename T>
std::vector<uint8_t> Bytes(const T &value) {
  const auto *p = reinterpret_cast<const uint8_t *>(&value);
  return std::vector<uint8_t>(p, p + sizeof value);
}

std::vector<uint8_t> BuildImage(const BoardSetup &setup, const AdvancedConfig &advanced) {
  tools::nvar::NvarImageBuilder builder;
  tools::nvar::Variable s;
  s.name = u"Setup";
  s.guid = kBoardSetupVariableGuid;
  s.value = Bytes(setup);
  s.checksum = true;
  builder.Add(std::move(s));
  tools::nvar::Variable a;
  a.name = kAdvancedConfigName;
  a.guid = kAdvancedConfigGuid;
  a.value = Bytes(advanced);
  a.asciiName = true;
  builder.Add(std::move(a));
  return builder.Build().bytes;
}

void Publish(const char16_t *name, const std::vector<uint8_t> &image) {
  EFI_SYSTEM_TABLE *st = core::SystemTable();
  // Without runtime services nothing is written, and the caller gets no sign of it.
  if (st == nullptr || st->RuntimeServices == nullptr) return;
  EFI_GUID guid = kDefaultsImageGuid;
  st->RuntimeServices->SetVariable(const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(name)), &guid,
                                   EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, image.size(),
                                   const_cast<uint8_t *>(image.data()));
}

}  // namespace

BoardSetup ManufacturingBoardSetup() {
  // Starting from the standard settings keeps the fields not set below equal in both images.
  BoardSetup s = DefaultBoardSetup();
  s.QuietBoot = 0;
  s.FastBoot = 0;
  s.TurboBoost = 0;
  s.MemoryFastBoot = 0;
  s.PostDelayMs = 2000;
  for (auto &f : s.Fan) f = {0, 100, 0, 0};   // every fan at full speed
  return s;
}

AdvancedConfig ManufacturingAdvancedConfig() {
  AdvancedConfig a = DefaultAdvancedConfig();
  a.PcieAspm = 0;
  a.WifiEnable = 0;
  a.BluetoothEnable = 0;
  a.AcPowerLoss = 1;
  return a;
}

std::vector<uint8_t> BuildStdDefaultsImage() { return BuildImage(DefaultBoardSetup(), DefaultAdvancedConfig()); }
std::vector<uint8_t> BuildMfgDefaultsImage() {
  return BuildImage(ManufacturingBoardSetup(), ManufacturingAdvancedConfig());
}

void WriteBoardDefaults() {
  Publish(u"StdDefaults", BuildStdDefaultsImage());
  Publish(u"MfgDefaults", BuildMfgDefaultsImage());
}

}  // namespace emu::board
