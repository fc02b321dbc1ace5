// The setup entry: RunSetupFrontEnd around the graphical setup, the once-per-boot preparation,
// and the engine data that the POST boot phase builds.
#include "tests/engine/FormBrowserFixture.h"

#include <algorithm>
#include <cctype>

#include "emulator/core/Trace.h"
#include "engine/NamedEvents.h"
#include "engine/SetupPassword.h"

namespace fbtest {
namespace {

using namespace emu::board;

// Counts the trace lines that start with prefix and contain needle in either case. Upper-casing
// both sides lets a GUID or hex number match however the trace prints its letters.
size_t TraceCount(const std::string &prefix, std::string needle) {
  std::transform(needle.begin(), needle.end(), needle.begin(), ::toupper);
  size_t count = 0;
  for (std::string line : emu::TraceLines()) {
    // The prefix is compared before the line is upper-cased, so it must be given exactly as the
    // trace writes it.
    if (line.rfind(prefix, 0) != 0) continue;
    std::transform(line.begin(), line.end(), line.begin(), ::toupper);
    if (line.find(needle) != std::string::npos) ++count;
  }
  return count;
}

class SetupEntryTest : public FormBrowserTest {};

TEST_F(SetupEntryTest, RunSetupFrontEndAndTheOneTimePreparation) {
  // The periodic timer has to be running first; otherwise the null check on gPostPollTimer after
  // RunSetupFrontEnd would prove nothing.
  ASSERT_EQ(StartPostPeriodicTimer(), EFI_SUCCESS);
  ASSERT_NE(gPostPollTimer, nullptr);
  EXPECT_EQ(RunSetupFrontEnd(), EFI_NOT_FOUND);   // no graphical front end yet
  ASSERT_FALSE(gProbe.empty());
  // The last probe entry must have been recorded while gInSetup was 1, although the flag is back
  // to 0 once the call returns.
  EXPECT_EQ(gProbe.back().inSetup, 1);   // the version line is rewritten inside setup
  EXPECT_EQ(gInSetup, 0);
  EXPECT_EQ(gPostPollTimer, nullptr);

  const std::string event = emu::runtime::GuidText(gBeforeSetupEventGuid);
  // Called twice on purpose. The before-setup event protocol is installed and uninstalled on both
  // calls, giving two of each, while the progress code is reported only on the first, because
  // gSetupEntryPrepared then stays set.
  PrepareSetupEntry();
  PrepareSetupEntry();
  EXPECT_TRUE(gSetupEntryPrepared);
  EXPECT_EQ(TraceCount("protocol: install", event), 2u);
  EXPECT_EQ(TraceCount("protocol: uninstall", event), 2u);
  EXPECT_EQ(TraceCount("status: progress", "0x03050007"), 1u);
}

// The passwords an 81-byte record holds (bits of GetInstalledPasswords).
UINT32 GetInstalledPasswordsOf(const Bytes &Record) {
  // A slot counts as set when one of its 40 bytes is non-zero: bytes 0 to 39 for the user, 40 to
  // 79 for the administrator. The record must therefore reach index 79.
  auto set = [&](size_t from) {
    for (size_t i = from; i < from + 40; ++i)
      if (Record[i] != 0) return true;
    return false;
  };
  return (set(0) ? PASSWORD_INSTALLED_USER : 0) | (set(40) ? PASSWORD_INSTALLED_ADMIN : 0);
}

class SetupEntryEngineDataTest : public FormBrowserTest {
 protected:
  // Parse answers false because the test has InitializeEngineData do the parsing, once for each
  // row, and frees the result itself.
  bool Parse() const override { return false; }
};

TEST_F(SetupEntryEngineDataTest, InitializeEngineDataBuildsCachesAndStoresAShortPasswordRecord) {
  VARIABLE_INFO *record = GetVariableInfo(VAR_INDEX_PASSWORDS);
  ASSERT_NE(record, nullptr);
  // Name, GUID and attributes are copied out before the loop, so that the rows need nothing from
  // the record pointer after they free the parsed forms and caches.
  const std::u16string name(reinterpret_cast<const char16_t *>(record->Name));
  const EFI_GUID guid = record->VendorGuid;
  const uint32_t attributes = record->Attributes != 0 ? record->Attributes : 7;
  Bytes shortRecord(40, 0);
  // Bytes 1 to 40 are all different, so a shifted or padded copy of the short record would show in
  // the comparison.
  for (size_t i = 0; i < shortRecord.size(); ++i) shortRecord[i] = static_cast<uint8_t>(i + 1);
  Bytes longRecord(90, 0x33);
  Bytes slotsOnly(80, 0x44);
  struct Row {
    const char *name;
    // No value means that the variable is absent when the row starts; the engine is then expected
    // to create it as 81 zero bytes.
    std::optional<Bytes> stored;
    Bytes expected;
    bool damaged;
  } rows[] = {
      {"absent", std::nullopt, Bytes(81, 0), false},
      {"80 bytes: both slots kept, quiet boot off", slotsOnly, [&] { Bytes b = slotsOnly; b.push_back(0); return b; }(),
       false},
      // A damaged record counts as both passwords set; an empty administrator slot would open setup.
      {"40 bytes: damaged, left alone", shortRecord, shortRecord, true},
      {"90 bytes: left alone", longRecord, longRecord, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Storage, callback log and trace are all reset, so that what a row finds comes from its own
    // InitializeEngineData call and not from the row before.
    emu::runtime::Erase(name, guid);
    if (row.stored) emu::runtime::Put(name, guid, attributes, *row.stored);
    BoardCallbackLog().clear();
    emu::ClearTrace();

    ASSERT_EQ(InitializeEngineData(), EFI_SUCCESS);
    EXPECT_TRUE(gFormsParsed);
    ASSERT_NE(gOptimizedDefaults, nullptr);
    ASSERT_NE(gFailSafeDefaults, nullptr);
    ASSERT_NE(gVariableCache, nullptr);
    auto stored = emu::runtime::Find(name, guid);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->data, row.expected);
    EXPECT_EQ(emu::TraceContains("password record is damaged"), row.damaged);
    // The working cache must hold the same bytes and size as storage, including the zero byte
    // added to the 80-byte record.
    const auto *cached = static_cast<const uint8_t *>(gVariableCache[VAR_INDEX_PASSWORDS].Buffer);
    EXPECT_EQ(Bytes(cached, cached + gVariableCache[VAR_INDEX_PASSWORDS].Size), row.expected);
    // GetInstalledPasswordsOf runs only for undamaged rows, whose expected records have at least
    // 81 bytes. The 40-byte record has no administrator slot to read, so its answer is fixed as
    // both passwords.
    EXPECT_EQ(GetInstalledPasswords(), row.damaged ? (PASSWORD_INSTALLED_USER | PASSWORD_INSTALLED_ADMIN)
                                                   : GetInstalledPasswordsOf(row.expected));
    for (VARIABLE_CACHE_ENTRY *cache : {gOptimizedDefaults, gFailSafeDefaults}) {
      // Leaves only this inner loop: the defaults caches are not compared for the damaged row, but
      // the callback check and the cleanup below still run.
      if (row.damaged) break;
      const auto *p = static_cast<const uint8_t *>(cache[VAR_INDEX_PASSWORDS].Buffer);
      EXPECT_EQ(Bytes(p, p + cache[VAR_INDEX_PASSWORDS].Size), row.expected);
    }
    // The driver saw its form opened, then every question retrieved.
    std::vector<EFI_BROWSER_ACTION> actions;
    // Runs of the same action are folded into one entry, so open, retrieve, retrieve becomes open,
    // retrieve. A second open after a retrieve would still appear as a third entry.
    for (const CallbackCall &call : BoardCallbackLog())
      if (actions.empty() || actions.back() != call.action) actions.push_back(call.action);
    EXPECT_EQ(actions, (std::vector<EFI_BROWSER_ACTION>{EFI_BROWSER_ACTION_FORM_OPEN, EFI_BROWSER_ACTION_RETRIEVE}));

    // The caches and forms are released so that the next row builds them again from its own stored
    // record.
    FreeDefaultsCaches();
    FreeVariableCache();
    FreeParsedForms();
  }
}

}  // namespace
}  // namespace fbtest
