/*
 * Builds the board's setup pages as IFR form sets with their English and French strings, then
 * wraps them as HII package lists. The form set builders append opcodes to an IfrBuilder and draw
 * string ids from a Forms object passed by reference, so form sets built on the same object share
 * one string table. Within a form set the stores are declared first, then the forms, whose
 * questions name a store id and an offset into it. String packages are taken only after the forms
 * that use them are built. The last two functions turn the result into one package list per form
 * set, grouped by driver or flattened.
 */
#include "emulator/board/BoardForms.h"

#include <cstddef>

#include "emulator/board/BoardBootOptions.h"
#include "emulator/board/BoardDrivers.h"
#include "emulator/board/BoardSetupData.h"
#include "platform/Guid/GlobalVariable.h"
#include "tools/ifr/IfrBuilder.h"

namespace emu::board {

namespace {

using tools::IfrBuilder;
using tools::IfrValue;
using tools::Question;

// Store ids are local to a form set, so each form set that edits a store declares it again under
// the same number. Id 0 stays unused because a question with store 0 has no storage, as the gotos
// and actions below do.
constexpr EFI_VARSTORE_ID kSetupStore = 1;
// Stores of the engine's own language, order and count variables (the rows of run-time option
// lists on the main and boot pages).
constexpr EFI_VARSTORE_ID kBootOrderStore = 10, kBootManagerStore = 11, kLegacyOrderStore = 12, kLegacyDevStore = 13,
                          kGroupDevicesStore = 14, kDriverManagerStore = 15, kDriverOrderStore = 16,
                          kLanguageStore = 17, kLanguageCodesStore = 18;
constexpr EFI_VARSTORE_ID kAdvancedStore = 2;
constexpr EFI_VARSTORE_ID kNameValueStore = 3;

// Questions address storage by byte offset. The structs are packed, so the offset is the sum of
// the preceding field sizes: SETUP_AT(PostDelayMs) is 8, after eight one-byte fields. Moving a
// field moves its question with it, but also changes the layout of data already stored.
#define SETUP_AT(field) static_cast<uint16_t>(offsetof(BoardSetup, field))
#define ADV_AT(field) static_cast<uint16_t>(offsetof(AdvancedConfig, field))

// String table and question helpers shared by the form sets of one driver. The ids it hands out
// mean something only together with the packages made from this same table, so forms built with
// one object can't be paired with the strings of another.
struct Forms {
  tools::StringTable strings;
  EFI_STRING_ID disabled, enabled;
  Forms() {
    disabled = strings.Add("Disabled", "Désactivé");
    enabled = strings.Add("Enabled", "Activé");
  }
  EFI_STRING_ID S(const char *en, const char *fr) { return strings.Add(en, fr); }
  // Attributes and size come from the constants and struct in BoardDrivers.h, which keeps the
  // declaration in step with the 256-byte variable. Call it inside the form set before its first
  // form, since questions refer to the store by id.
  void SetupStore(IfrBuilder &b) {
    b.VarstoreEfi(kSetupStore, kBoardSetupVariableGuid, kSetupVariableAttributes, sizeof(BoardSetup), "Setup");
  }
  // One-byte choice between 0 (Disabled) and 1 (Enabled). Both default flags go to the option `on`
  // selects and the other option gets none, so the standard and manufacturing defaults agree:
  // Quiet Boot with `on` true defaults to 1. A field outside BoardSetup needs its own store passed
  // along with its offset.
  void Toggle(IfrBuilder &b, EFI_QUESTION_ID q, uint16_t offset, const char *en, const char *fr, bool on,
              EFI_VARSTORE_ID store = kSetupStore) {
    b.OneOf({S(en, fr), S(en, fr), q, store, offset, 0}, EFI_IFR_NUMERIC_SIZE_1)
        .OneOfOption(disabled, on ? 0 : (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG), IfrValue::U8(0))
        .OneOfOption(enabled, on ? (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG) : 0, IfrValue::U8(1))
        .EndScope();
  }
};

// The rows whose option lists the boot manager fills at run time (language, boot order, the
// legacy groups and their devices, driver order). Each row is one template the front end
// repeats per entry; the value its condition tests is the row's key, and the question that
// condition names (a hidden count) tells the row's kind through the special-control list.
constexpr EFI_QUESTION_ID kBootCount = 0x600, kDriverCount = 0x601, kGroupCount = 0x602, kDeviceCount = 0x603,
                          kLanguageCount = 0x604;
// Variable attribute bits: non-volatile 1, boot service 2, runtime 4. So 7 is all three, and 6 is
// a volatile variable that is still readable at runtime.
constexpr uint32_t kNvBsRt = 7, kBs = 2, kBsRt = 6;

// The row vanishes while its count is 0. The single option, 0xFFFF, only gives the one-of a valid
// body until the real list is filled in. The first EndScope closes the one-of and the second the
// suppress condition, so both are needed to keep later opcodes out of the row's scope.
void Row(Forms &f, IfrBuilder &b, EFI_QUESTION_ID countQuestion, const Question &q) {
  b.SuppressIf().EqIdVal(countQuestion, 0);
  b.OneOf(q, EFI_IFR_NUMERIC_SIZE_2).OneOfOption(f.disabled, 0, IfrValue::U16(0xFFFF)).EndScope();
  b.EndScope();
}

// Hidden counts: of the boot options, ... (one per store and question id given).
void HiddenCounts(Forms &f, IfrBuilder &b, std::initializer_list<std::pair<EFI_QUESTION_ID, EFI_VARSTORE_ID>> counts) {
  // An always-true condition keeps the counts off the page while they remain questions that
  // conditions can test. Each one reads the first two bytes of its store, over the full 16-bit
  // range so that no count is rejected.
  b.SuppressIf().True();
  for (auto [question, store] : counts)
    b.NumericU16({f.S("Count", "Nombre"), 0, question, store, 0, 0}, 0, 0xFFFF);
  b.EndScope();
}

// The 6 bytes of PlatformLang hold a five-character code and its terminator, as in "en-US". A
// longer language code would need a larger store here.
void LanguageStores(IfrBuilder &b) {
  b.VarstoreEfi(kLanguageStore, gEfiGlobalVariableGuid, kNvBsRt, 6, "PlatformLang");
  b.VarstoreEfi(kLanguageCodesStore, gEfiGlobalVariableGuid, kBsRt, 64, "PlatformLangCodes");
}

void LanguageRow(Forms &f, IfrBuilder &b) {
  // The count here is simply the first two bytes of the language code text. Text starting with
  // "en" reads as 0x6E65, which is not 0, so the language row shows whenever the list has text and
  // hides when it starts with zero bytes.
  HiddenCounts(f, b, {{kLanguageCount, kLanguageCodesStore}});
  Row(f, b, kLanguageCount, {f.S("System Language", "Langue du système"), f.S("Language of setup", "Langue du setup"),
                             0x610, kLanguageStore, 0, EFI_IFR_FLAG_RESET_REQUIRED});
}

// The order stores are arrays of 16-bit entries: 64 bytes hold up to 32 boot or driver options.
// The two-byte stores are volatile counts without runtime access, and they feed the hidden count
// questions.
void BootPriorityStores(IfrBuilder &b) {
  b.VarstoreEfi(kBootOrderStore, gEfiGlobalVariableGuid, kNvBsRt, 64, "BootOrder");
  b.VarstoreEfi(kBootManagerStore, kBootManagerVariableGuid, kBs, 2, "BootManager");
  b.VarstoreEfi(kLegacyOrderStore, kLegacyDevOrderGuid, kNvBsRt, 256, "LegacyDevOrder");
  b.VarstoreEfi(kLegacyDevStore, kLegacyDevOrderGuid, kBs, 2, "LegacyDev");
  b.VarstoreEfi(kGroupDevicesStore, kLegacyGroupDevicesGuid, kBs, 2, "LegacyGroupDevs");
  b.VarstoreEfi(kDriverManagerStore, kDriverManagerVariableGuid, kBs, 2, "DriverManager");
  b.VarstoreEfi(kDriverOrderStore, gEfiGlobalVariableGuid, kNvBsRt, 64, "DriverOrder");
}

// The boot and driver order rows and the goto to the legacy devices (form 2).
void BootPriorityRows(Forms &f, IfrBuilder &b) {
  // The counts come before the rows and the goto that test them, so the conditions refer to
  // questions already declared in this form.
  HiddenCounts(f, b, {{kBootCount, kBootManagerStore}, {kDriverCount, kDriverManagerStore}, {kGroupCount, kLegacyDevStore}});
  b.Subtitle(f.S("Boot Option Priorities", "Priorités des options de démarrage"));
  Row(f, b, kBootCount, {f.S("Boot Option #%d", "Option de démarrage n°%d"), f.S("Boot order", "Ordre de démarrage"),
                         0x611, kBootOrderStore, 0, 0});
  // With no legacy groups the goto is hidden, so the user isn't led to a device page with nothing
  // to order.
  b.SuppressIf().EqIdVal(kGroupCount, 0);
  b.Ref({f.S("Legacy Device Priorities", "Priorités des périphériques hérités"), 0, 0x612, 0, 0, 0}, 2);
  b.EndScope();
  b.Subtitle(f.S("Driver Option Priorities", "Priorités des options de pilote"));
  Row(f, b, kDriverCount, {f.S("Driver Option #%d", "Option de pilote n°%d"), f.S("Driver order", "Ordre des pilotes"),
                           0x613, kDriverOrderStore, 0, 0});
}

// The form number must stay 2, the target of the goto in BootPriorityRows. This form declares its
// own device count, as its row depends on the devices of a group and not on the group count tested
// by the goto.
void LegacyDeviceForm(Forms &f, IfrBuilder &b) {
  b.Form(2, f.S("Legacy Device Priorities", "Priorités des périphériques hérités"));
  HiddenCounts(f, b, {{kDeviceCount, kGroupDevicesStore}});
  Row(f, b, kDeviceCount, {f.S("Boot Option #%d", "Option de démarrage n°%d"),
                           f.S("Device order of the group", "Ordre des périphériques du groupe"), 0x620,
                           kLegacyOrderStore, 0, 0});
  b.EndScope();
}

tools::Bytes MainFormSet(Forms &f) {
  IfrBuilder b;
  b.FormSet(kBoardMainFormSetGuid, f.S("Main", "Principal"), f.S("System information", "Informations système"));
  b.GuidClass(1).GuidSubclass(0);
  f.SetupStore(b);
  LanguageStores(b);
  b.Form(1, f.S("Main", "Principal"));
  b.Subtitle(f.S("System", "Système"));
  b.Text(f.S("BIOS Version", "Version du BIOS"), f.S("Firmware build", "Version du micrologiciel"), f.S("1.00", "1.00"));
  b.Text(f.S("Processor", "Processeur"), 0, f.S("Emulated x86-64", "x86-64 émulé"));
  // Date and time have no varstore. The storage flag makes the browser read and set the real-time
  // clock directly, so store and offset are 0.
  b.Date({f.S("System Date", "Date système"), f.S("Month/day/year", "Mois/jour/année"), 0x100, 0, 0, 0}, QF_DATE_STORAGE_TIME);
  b.Time({f.S("System Time", "Heure système"), f.S("Hour:minute:second", "Heure:minute:seconde"), 0x101, 0, 0, 0},
         QF_TIME_STORAGE_TIME);
  b.Subtitle(f.S("Language", "Langue"));
  LanguageRow(f, b);
  // Closes form 1 only. The form set's own scope is left to Finish, as in the other builders.
  b.EndScope();
  return b.Finish();
}

tools::Bytes BootFormSet(Forms &f) {
  IfrBuilder b;
  b.FormSet(kBoardBootFormSetGuid, f.S("Boot", "Démarrage"), f.S("Boot settings", "Paramètres de démarrage"));
  f.SetupStore(b);
  BootPriorityStores(b);
  b.Form(1, f.S("Boot", "Démarrage"));
  // Question id 0x200 is tested further down to hide the USB option, so changing the id or the
  // value of "UEFI only" means changing that condition too.
  b.OneOf({f.S("Boot Mode", "Mode de démarrage"), f.S("UEFI, legacy or both", "UEFI, hérité ou les deux"), 0x200,
           kSetupStore, SETUP_AT(BootMode), EFI_IFR_FLAG_RESET_REQUIRED},
          EFI_IFR_NUMERIC_SIZE_1)
      .OneOfOption(f.S("UEFI only", "UEFI seulement"), EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, IfrValue::U8(0))
      .OneOfOption(f.S("Legacy only", "Hérité seulement"), 0, IfrValue::U8(1))
      .OneOfOption(f.S("UEFI and legacy", "UEFI et hérité"), 0, IfrValue::U8(2))
      .EndScope();
  f.Toggle(b, 0x201, SETUP_AT(QuietBoot), "Quiet Boot", "Démarrage silencieux", true);
  f.Toggle(b, 0x202, SETUP_AT(FastBoot), "Fast Boot", "Démarrage rapide", false);
  b.Checkbox({f.S("NumLock On", "Verr. num. activé"), 0, 0x203, kSetupStore, SETUP_AT(NumLockOn), 0},
             EFI_IFR_CHECKBOX_DEFAULT);
  // Range 0 to 10000 in steps of 100. The default is an opcode nested in the numeric, so it is
  // added through With, while the numeric's scope is still open.
  b.NumericU16({f.S("POST Delay (ms)", "Délai POST (ms)"), f.S("0 to 10000", "0 à 10000"), 0x204, kSetupStore,
                SETUP_AT(PostDelayMs), 0},
               0, 10000, 100)
      .With([](IfrBuilder &s) { s.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::U16(0)); });
  // The number of slots is taken from the array, one byte per class: 4 slots for the values 1 to
  // 4. A fifth class needs a larger array, not just another option.
  b.OrderedList({f.S("Boot Device Class Order", "Ordre des classes de démarrage"),
                 f.S("Order in which the device classes are tried", "Ordre dans lequel les classes sont essayées"),
                 0x206, kSetupStore, SETUP_AT(BootClassOrder), 0},
                sizeof(BoardSetup::BootClassOrder))
      .OneOfOption(f.S("Hard Disk", "Disque dur"), 0, IfrValue::U8(1))
      .OneOfOption(f.S("USB Device", "Périphérique USB"), 0, IfrValue::U8(2))
      .OneOfOption(f.S("Network", "Réseau"), 0, IfrValue::U8(3))
      .OneOfOption(f.S("Optical Drive", "Lecteur optique"), 0, IfrValue::U8(4))
      .EndScope();
  // USB Boot First is hidden while Boot Mode is 0 (UEFI only). As 0 is the default mode, the
  // option appears only after the user picks 1 or 2.
  b.SuppressIf().EqIdVal(0x200, 0);
  f.Toggle(b, 0x205, SETUP_AT(UsbBootFirst), "USB Boot First", "USB en premier", false);
  b.EndScope();
  BootPriorityRows(f, b);
  b.EndScope();
  // Forms are siblings under the form set, so form 1 has to be closed before form 2 is opened.
  LegacyDeviceForm(f, b);
  return b.Finish();
}

tools::Bytes SecurityFormSet(Forms &f) {
  IfrBuilder b;
  b.FormSet(kBoardSecurityFormSetGuid, f.S("Security", "Sécurité"), f.S("Passwords and Secure Boot", "Mots de passe et démarrage sécurisé"));
  f.SetupStore(b);
  b.Form(1, f.S("Security", "Sécurité"));
  // The password has no store, so its value never lands in the Setup variable. The callback flag
  // hands it to the driver's Config Access callback instead. Length is 0 to 20 characters.
  b.Password({f.S("Administrator Password", "Mot de passe administrateur"), f.S("Set the password", "Définir le mot de passe"),
              0x300, 0, 0, EFI_IFR_FLAG_CALLBACK},
             0, 20);
  f.Toggle(b, 0x301, SETUP_AT(SecureBoot), "Secure Boot", "Démarrage sécurisé", false);
  // Secure Boot Mode stays visible but can't be changed while Secure Boot is 0, which is its
  // default.
  b.GrayOutIf().EqIdVal(0x301, 0);
  b.OneOf({f.S("Secure Boot Mode", "Mode de démarrage sécurisé"), 0, 0x302, kSetupStore, SETUP_AT(SecureBootMode), 0},
          EFI_IFR_NUMERIC_SIZE_1)
      .OneOfOption(f.S("Standard", "Standard"), EFI_IFR_OPTION_DEFAULT, IfrValue::U8(0))
      .OneOfOption(f.S("Custom", "Personnalisé"), 0, IfrValue::U8(1))
      .EndScope();
  b.EndScope();
  f.Toggle(b, 0x303, SETUP_AT(TpmEnable), "TPM Device", "Puce TPM", true);
  b.EndScope();
  return b.Finish();
}

// No store is declared because nothing on this page holds a value. The two actions work through
// the driver's callback, and the reset button applies the defaults of the standard class, such as
// the 0 given to POST Delay.
tools::Bytes ExitFormSet(Forms &f) {
  IfrBuilder b;
  b.FormSet(kBoardExitFormSetGuid, f.S("Exit", "Quitter"), f.S("Save and exit", "Enregistrer et quitter"));
  b.Form(1, f.S("Exit", "Quitter"));
  b.Action({f.S("Save Changes and Reset", "Enregistrer et redémarrer"), 0, 0x400, 0, 0, EFI_IFR_FLAG_CALLBACK}, 0);
  b.Action({f.S("Discard Changes and Exit", "Abandonner et quitter"), 0, 0x401, 0, 0, EFI_IFR_FLAG_CALLBACK}, 0);
  b.ResetButton(f.S("Load Optimized Defaults", "Charger les valeurs optimisées"), 0, EFI_HII_DEFAULT_CLASS_STANDARD);
  b.EndScope();
  return b.Finish();
}

// One form set edits three kinds of storage: the Setup variable, the driver's buffer and the
// name/value store. Form 1 is a menu of gotos to forms 2, 3 and 4, and form 2 leads on to form 5,
// so form numbers and goto targets must change together.
tools::Bytes AdvancedFormSet(Forms &f) {
  IfrBuilder b;
  b.FormSet(kBoardAdvancedFormsGuid, f.S("Advanced", "Avancé"), f.S("Advanced settings", "Paramètres avancés"));
  f.SetupStore(b);
  b.Varstore(kAdvancedConfigGuid, kAdvancedStore, sizeof(AdvancedConfig), "AdvancedConfig");
  b.VarstoreNameValue(kNameValueStore, kPlatformNvGuid);
  // Questions on a name/value store pass the string id of the value's name where others pass a
  // byte offset. These strings are keys and not display text, so both languages carry the same
  // spelling; a translated one would no longer match the driver's name.
  EFI_STRING_ID fanProfile = f.S("FanProfile", "FanProfile");
  EFI_STRING_ID powerLimit = f.S("PowerLimit", "PowerLimit");
  EFI_STRING_ID assetTag = f.S("AssetTag", "AssetTag");
  b.Form(1, f.S("Advanced", "Avancé"));
  b.Ref({f.S("CPU Configuration", "Configuration du processeur"), 0, 0x500, 0, 0, 0}, 2);
  b.Ref({f.S("Onboard Devices", "Périphériques intégrés"), 0, 0x501, 0, 0, 0}, 3);
  b.Ref({f.S("Power Management", "Gestion de l'alimentation"), 0, 0x502, 0, 0, 0}, 4);
  b.EndScope();
  b.Form(2, f.S("CPU Configuration", "Configuration du processeur"));
  f.Toggle(b, 0x510, SETUP_AT(HyperThreading), "Hyper-Threading", "Hyper-Threading", true);
  f.Toggle(b, 0x511, SETUP_AT(Virtualization), "Virtualization", "Virtualisation", true);
  b.NumericU8({f.S("CPU Ratio", "Coefficient du processeur"), f.S("0: auto", "0 : auto"), 0x512, kSetupStore,
               SETUP_AT(CpuRatio), EFI_IFR_FLAG_RESET_REQUIRED},
              0, 60);
  // The default of 125 W lies on the step of 5 and within 0 to 500, so it can be reached from the
  // setup page as well.
  b.NumericU16({f.S("Power Limit 1 (W)", "Limite de puissance 1 (W)"), 0, 0x513, kSetupStore, SETUP_AT(PowerLimit1W), 0},
               0, 500, 5)
      .With([](IfrBuilder &s) { s.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::U16(125)); });
  b.Ref({f.S("Memory", "Mémoire"), 0, 0x514, 0, 0, 0}, 5);
  b.EndScope();
  b.Form(3, f.S("Onboard Devices", "Périphériques intégrés"));
  // The store argument matters here: AudioEnable is at offset 4, and with the default store the
  // same offset would write WaitF1OnError in the Setup variable.
  f.Toggle(b, 0x520, ADV_AT(AudioEnable), "HD Audio", "Audio HD", true, kAdvancedStore);
  f.Toggle(b, 0x521, ADV_AT(LanEnable), "Onboard LAN", "Réseau intégré", true, kAdvancedStore);
  b.Checkbox({f.S("Wi-Fi", "Wi-Fi"), 0, 0x522, kAdvancedStore, ADV_AT(WifiEnable), 0}, EFI_IFR_CHECKBOX_DEFAULT)
      .With([](IfrBuilder &s) { s.CheckboxSwitch(); });
  b.String({f.S("Asset Tag", "Numéro d'inventaire"), 0, 0x523, kNameValueStore, assetTag, 0}, 0, 16);
  b.EndScope();
  b.Form(4, f.S("Power Management", "Gestion de l'alimentation"));
  b.OneOf({f.S("Restore on AC Power Loss", "Après coupure de courant"), 0, 0x530, kAdvancedStore, ADV_AT(AcPowerLoss), 0},
          EFI_IFR_NUMERIC_SIZE_1)
      .OneOfOption(f.S("Power Off", "Éteint"), EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, IfrValue::U8(0))
      .OneOfOption(f.S("Power On", "Allumé"), 0, IfrValue::U8(1))
      .OneOfOption(f.S("Last State", "Dernier état"), 0, IfrValue::U8(2))
      .EndScope();
  b.NumericU16({f.S("Fan Profile", "Profil de ventilation"), 0, 0x531, kNameValueStore, fanProfile, 0}, 0, 3);
  // Numeric widths follow the stored values: this limit is four bytes wide, the fan profile two.
  b.NumericU32({f.S("Package Power Limit", "Limite de puissance du boîtier"), 0, 0x532, kNameValueStore, powerLimit, 0},
               0, 500);
  b.NumericU16({f.S("Watchdog (s)", "Chien de garde (s)"), 0, 0x533, kAdvancedStore, ADV_AT(WatchdogSeconds), 0}, 0, 600);
  b.EndScope();
  b.Form(5, f.S("Memory", "Mémoire"));
  b.OneOf({f.S("Memory Profile", "Profil mémoire"), 0, 0x540, kSetupStore, SETUP_AT(MemoryProfile), EFI_IFR_FLAG_RESET_REQUIRED},
          EFI_IFR_NUMERIC_SIZE_1)
      .OneOfOption(f.S("Auto", "Auto"), EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, IfrValue::U8(0))
      .OneOfOption(f.S("Profile 1", "Profil 1"), 0, IfrValue::U8(1))
      .OneOfOption(f.S("Profile 2", "Profil 2"), 0, IfrValue::U8(2))
      .EndScope();
  b.NumericU16({f.S("DRAM Voltage (mV)", "Tension DRAM (mV)"), 0, 0x541, kSetupStore, SETUP_AT(DramVoltageMv), 0}, 1100,
               1500, 5);
  b.EndScope();
  return b.Finish();
}

}  // namespace

// One Forms object per driver: the four setup form sets share a string table, and the advanced
// form set has its own.
BoardFormPackages BuildBoardFormPackages() {
  BoardFormPackages packages;
  Forms setup;
  // A braced list is evaluated left to right, so string ids are handed out in the order main,
  // boot, security, exit. Packages() must follow, or strings added by a later form set would be
  // missing.
  packages.setup.forms = {MainFormSet(setup), BootFormSet(setup), SecurityFormSet(setup), ExitFormSet(setup)};
  packages.setup.strings = setup.strings.Packages();
  Forms advanced;
  packages.advanced.forms = {AdvancedFormSet(advanced)};
  packages.advanced.strings = advanced.strings.Packages();
  return packages;
}

// Makes one package list per form set, each with a GUID of its own, and keeps the lists apart by
// the driver whose handle they belong to.
BoardFormPackageLists BuildBoardDriverFormPackageLists() {
  BoardFormPackages packages = BuildBoardFormPackages();
  BoardFormPackageLists lists;
  uint32_t n = 0;
  for (const DriverFormPackages *driver : {&packages.setup, &packages.advanced}) {
    auto &out = driver == &packages.setup ? lists.setup : lists.advanced;
    for (const auto &forms : driver->forms) {
      EFI_GUID guid = kBoardMainFormSetGuid;
      // Only the last GUID byte varies. The counter runs on across both drivers, so the setup
      // lists get 0x80 to 0x83 and the advanced one 0x84; restarting it per driver would give two
      // lists the same GUID.
      guid.Data4[7] = static_cast<uint8_t>(0x80 + n++);
      tools::PackageListBuilder list(guid);
      list.AddForms(forms);
      // String ids are resolved within a package list, so each list carries the driver's whole
      // string table, including strings only its sibling form sets use.
      for (const auto &strings : driver->strings) list.AddPackage(strings);
      out.push_back(list.Build());
    }
  }
  return lists;
}

// Flattens the grouping: the setup driver's four lists first, then the advanced one, in the order
// their GUIDs were numbered.
std::vector<std::vector<uint8_t>> BuildBoardFormPackageLists() {
  BoardFormPackageLists lists = BuildBoardDriverFormPackageLists();
  lists.setup.insert(lists.setup.end(), lists.advanced.begin(), lists.advanced.end());
  return lists.setup;
}

}  // namespace emu::board
