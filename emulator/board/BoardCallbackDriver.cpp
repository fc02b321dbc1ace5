/*
 * Plays a setup driver whose questions call back into it, and records each call. Installing it
 * stores default settings if there are none, publishes a device path and a config access protocol
 * on one handle, and registers the forms under that handle. A browser then calls Callback, which
 * logs the call, tells the observer, and answers from a script or else from the built-in rules.
 * The settings live in an EFI variable that the browser accesses directly, so extract and route
 * requests are refused. Everything else is in one static state, which uninstalling clears.
 */
#include "emulator/board/BoardCallbackDriver.h"

#include <cstddef>
#include <cstring>
#include <map>

#include "emulator/board/BoardDriversInternal.h"
#include "emulator/core/Core.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/HiiString.h"
#include "tools/ifr/IfrBuilder.h"

namespace emu::board {

namespace {

using tools::IfrBuilder;
using tools::IfrValue;

constexpr EFI_VARSTORE_ID kStore = 1;
constexpr uint32_t kStoreAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
// Turns a field into its offset in the variable, so the questions follow the layout of
// CallbackSetup.
#define CB_AT(field) static_cast<uint16_t>(offsetof(CallbackSetup, field))

// The published protocols point at access and at the bytes of driver.devicePath, so neither may be
// moved or replaced between install and uninstall.
struct State {
  BoardDriver driver;
  EFI_HII_CONFIG_ACCESS_PROTOCOL access{};
  std::vector<CallbackCall> log;
  std::map<std::pair<EFI_QUESTION_ID, EFI_BROWSER_ACTION>, CallbackAnswer> scripts;
  std::function<void(const CallbackCall &)> observer;
  bool installed = false;
};
State &S() {
  static State state;
  return state;
}

EFI_RUNTIME_SERVICES *Rt() {
  EFI_SYSTEM_TABLE *st = core::SystemTable();
  return st ? st->RuntimeServices : nullptr;
}

// Looks the token up in the driver's own string package, in en-US only. A missing protocol, an
// unknown token or a text too long for the buffer gives an empty string.
std::u16string StringText(EFI_STRING_ID token) {
  EFI_HII_STRING_PROTOCOL *strings = nullptr;
  if (core::BootServices()->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, reinterpret_cast<void **>(&strings)) !=
      EFI_SUCCESS)
    return {};
  CHAR16 buffer[128] = {};
  // GetString takes the size in bytes: 128 characters are 256 bytes, including the terminator.
  UINTN size = sizeof buffer;
  char language[] = "en-US";
  if (strings->GetString(strings, language, S().driver.hiiHandle, token, buffer, &size, nullptr) != EFI_SUCCESS) return {};
  return std::u16string(reinterpret_cast<const char16_t *>(buffer));
}

// Built-in answers of the driver.
CallbackAnswer BuiltInAnswer(EFI_BROWSER_ACTION action, EFI_QUESTION_ID question, const EFI_IFR_TYPE_VALUE *value) {
  CallbackAnswer answer;
  if (action >= EFI_BROWSER_ACTION_DEFAULT_STANDARD) {
    answer.status = EFI_UNSUPPORTED;   // the browser's own defaults apply
    return answer;
  }
  // Only a change in progress can be altered or refused here. Other actions that get this far,
  // such as opening a form, receive the default answer.
  if (action != EFI_BROWSER_ACTION_CHANGING) return answer;
  switch (question) {
    case kQFeatureLevel:
      // The form offers levels up to 3, so a too high one can arrive. It is replaced rather than
      // refused.
      if (value->u8 > kCallbackLevelMaximum) answer.newValue = kCallbackLevelMaximum;
      break;
    case kQLimit:
      // The question itself accepts up to 2000, so the driver's tighter limit is applied here, by
      // refusing the value instead of capping it.
      if (value->u16 > kCallbackLimitMaximum) answer.status = EFI_ACCESS_DENIED;
      break;
    // The button stores nothing itself; it asks the browser to submit the pending changes.
    case kQApply: answer.request = EFI_BROWSER_ACTION_REQUEST_SUBMIT; break;
    default: break;
  }
  return answer;
}

EFI_STATUS EFIAPI Callback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                           UINT8 Type, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (Value == nullptr || ActionRequest == nullptr) return EFI_INVALID_PARAMETER;
  // Takes a snapshot of the stored variable at the time of the call. Edits the browser has not
  // saved yet are therefore missing from it.
  CallbackCall call{Action, QuestionId, Type, {}, {}, ReadCallbackSetup()};
  const auto *bytes = reinterpret_cast<const uint8_t *>(Value);
  // Keeps the whole union, not just the part that Type selects, so a reader of the log must go by
  // the type.
  call.value.assign(bytes, bytes + sizeof(EFI_IFR_TYPE_VALUE));
  // A string value is only a token, so the text is resolved now for the log to hold the words.
  if (Type == EFI_IFR_TYPE_STRING) call.text = StringText(Value->string);
  // Logged before the observer runs, so the observer finds this call in the log.
  S().log.push_back(call);
  if (S().observer) S().observer(call);

  // Looked up after the observer, which can thus script the answer to the very call it is seeing.
  // A script replaces the built-in answer completely, status and request included.
  auto scripted = S().scripts.find({QuestionId, Action});
  CallbackAnswer answer = scripted != S().scripts.end() ? scripted->second : BuiltInAnswer(Action, QuestionId, Value);
  if (answer.newValue) {
    // Writes eight bytes whatever the width of the question. In little-endian order a new value of
    // 2 is 02 followed by zeros, so it reads as 2 through the u8, u16, u32 and u64 members alike.
    uint64_t v = *answer.newValue;
    std::memcpy(Value, &v, sizeof v);
  }
  *ActionRequest = answer.request;
  return answer.status;
}

// Pointing Progress at the start of the request tells the caller that none of it was processed.
EFI_STATUS EFIAPI NoExtract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING Request, EFI_STRING *Progress,
                            EFI_STRING *Results) {
  // An EFI varstore: the browser reads the variable itself.
  if (Progress) *Progress = Request;
  if (Results) *Results = nullptr;
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI NoRoute(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING Configuration, EFI_STRING *Progress) {
  if (Progress) *Progress = Configuration;
  return EFI_NOT_FOUND;
}

}  // namespace

// Feature, level and Allow Save match the defaults marked in the form, so keep the two in step.
// The values also pass the form's own checks: the limit of 100 is not below the threshold of 10,
// and Allow Save is on, so saving is not blocked. Fields not named here are zero.
CallbackSetup DefaultCallbackSetup() {
  CallbackSetup value{};
  value.FeatureEnable = 1;
  value.FeatureLevel = 1;
  value.AllowSave = 1;
  value.Threshold = 10;
  value.Limit = 100;
  return value;
}

// Builds the opcodes in order, where each condition stays open and covers what follows until its
// EndScope. Moving a question across an EndScope changes when it is shown. Strings are collected
// on the way, so the string package can be added only after the last form text.
std::vector<uint8_t> BuildCallbackFormPackageList() {
  tools::StringTable s;
  auto S2 = [&s](const char *en, const char *fr) { return s.Add(en, fr); };
  IfrBuilder b;
  b.FormSet(kBoardCallbackFormSetGuid, S2("Driver Callbacks", "Rappels du pilote"),
            S2("Settings answered by their driver", "Réglages traités par leur pilote"));
  b.GuidClass(1).GuidSubclass(0);
  // Uses the same GUID, attributes and size as WriteCallbackSetup, so that what the browser saves
  // is what ReadCallbackSetup accepts.
  b.VarstoreEfi(kStore, kCallbackStoreGuid, kStoreAttributes, sizeof(CallbackSetup), "CallbackSetup");
  b.Form(1, S2("Driver Callbacks", "Rappels du pilote"));
  b.Checkbox({S2("Feature", "Fonction"), 0, kQFeatureEnable, kStore, CB_AT(FeatureEnable), EFI_IFR_FLAG_CALLBACK},
             EFI_IFR_CHECKBOX_DEFAULT);
  b.GrayOutIf().EqIdVal(kQFeatureEnable, 0);
  b.OneOf({S2("Feature Level", "Niveau de la fonction"), S2("Levels above 2 are capped", "Les niveaux au-delà de 2 sont plafonnés"),
           kQFeatureLevel, kStore, CB_AT(FeatureLevel), EFI_IFR_FLAG_CALLBACK},
          EFI_IFR_NUMERIC_SIZE_1)
      .OneOfOption(S2("Level 0", "Niveau 0"), 0, IfrValue::U8(0))
      .OneOfOption(S2("Level 1", "Niveau 1"), EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, IfrValue::U8(1))
      .OneOfOption(S2("Level 2", "Niveau 2"), 0, IfrValue::U8(2))
      .OneOfOption(S2("Level 3", "Niveau 3"), 0, IfrValue::U8(3))
      .EndScope();
  // Ends the gray-out; the EndScope in the chain above closed only the one-of.
  b.EndScope();
  b.SuppressIf().EqIdVal(kQFeatureEnable, 0);
  b.Checkbox({S2("Advanced Mode", "Mode avancé"), 0, kQAdvancedMode, kStore, CB_AT(AdvancedMode), EFI_IFR_FLAG_CALLBACK});
  // Nested in the suppress-if: the threshold is hidden while the feature is off, and shown but not
  // editable while only Advanced Mode is off. The two EndScope calls below close the inner
  // condition first.
  b.GrayOutIf().EqIdVal(kQAdvancedMode, 0);
  b.NumericU16({S2("Threshold", "Seuil"), 0, kQThreshold, kStore, CB_AT(Threshold), EFI_IFR_FLAG_CALLBACK}, 0, 2000);
  b.EndScope();
  b.EndScope();
  b.NumericU16({S2("Limit", "Limite"), S2("Up to 1000", "Jusqu'à 1000"), kQLimit, kStore, CB_AT(Limit), EFI_IFR_FLAG_CALLBACK},
               0, 2000)
      .With([&](IfrBuilder &q) {
        // The operands are pushed in order, so this tests limit < threshold. A limit of 100 with a
        // threshold of 200 is true and rejected; equal values pass.
        q.InconsistentIf(S2("The limit must not be below the threshold", "La limite ne doit pas être inférieure au seuil"))
            .QuestionRef1(kQLimit)
            .QuestionRef1(kQThreshold)
            .LessThan()
            .EndScope();
      });
  b.Checkbox({S2("Allow Save", "Autoriser l'enregistrement"), 0, kQAllowSave, kStore, CB_AT(AllowSave), 0},
             EFI_IFR_CHECKBOX_DEFAULT)
      .With([&](IfrBuilder &q) {
        q.NoSubmitIf(S2("Saving is blocked until Allow Save is on", "Enregistrement bloqué tant que l'autorisation est désactivée"))
            .EqIdVal(kQAllowSave, 0)
            .EndScope();
      });
  // Store and offset are 0 because an action has no stored value. Its callback does the work,
  // through the kQApply case of BuiltInAnswer.
  b.Action({S2("Apply and Save", "Appliquer et enregistrer"), 0, kQApply, 0, 0, EFI_IFR_FLAG_CALLBACK},
           S2("Apply", "Appliquer"));
  // Advanced Mode is 0 in the default settings, so the button starts out disabled. When pressed it
  // is logged, but it has no built-in case and gets the default answer.
  b.DisableIf().EqIdVal(kQAdvancedMode, 0);
  b.Action({S2("Reset Counters", "Remettre les compteurs à zéro"), 0, kQReset, 0, 0, EFI_IFR_FLAG_CALLBACK},
           S2("Reset", "Remise à zéro"));
  b.EndScope();
  b.Password({S2("Feature Password", "Mot de passe de la fonction"), 0, kQPassword, kStore, CB_AT(Password),
              EFI_IFR_FLAG_CALLBACK},
             0, 8);
  // Read-only, so its value does not come from the user. The refresh group lets a signalled event
  // make the browser read the question again.
  b.NumericU16({S2("Sensor Reading", "Valeur du capteur"), 0, kQSensor, kStore, CB_AT(Sensor),
                EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_READ_ONLY},
               0, 0xFFFF)
      .With([](IfrBuilder &q) { q.RefreshId(kCallbackRefreshGroup); });
  b.EndScope();
  tools::PackageListBuilder list(kCallbackPackageListGuid);
  list.AddForms(b.Finish());
  list.AddStrings(s);
  return list.Build();
}

void InstallBoardCallbackDriver() {
  State &state = S();
  // A second call changes nothing and keeps the log and scripts.
  if (state.installed) return;
  EFI_BOOT_SERVICES *bs = core::BootServices();
  EFI_RUNTIME_SERVICES *rt = Rt();
  if (bs == nullptr || rt == nullptr) return;
  EFI_GUID guid = kCallbackStoreGuid;
  // Size 0 without a buffer only asks whether the variable exists. An existing one answers that
  // the buffer is too small, so only a missing one gets the defaults and saved settings are kept.
  UINTN size = 0;
  if (rt->GetVariable(const_cast<CHAR16 *>(kCallbackStoreName), &guid, nullptr, &size, nullptr) == EFI_NOT_FOUND)
    WriteCallbackSetup(DefaultCallbackSetup());
  state.access = {NoExtract, NoRoute, Callback};
  // Set up before publishing, since the handle will refer to these bytes where they lie.
  state.driver.devicePath = internal::VendorDevicePath(kCallbackDriverPathGuid);
  state.driver.driverHandle = nullptr;
  if (bs->InstallMultipleProtocolInterfaces(&state.driver.driverHandle, &gEfiDevicePathProtocolGuid,
                                            state.driver.devicePath.data(), &gEfiHiiConfigAccessProtocolGuid,
                                            &state.access, nullptr) != EFI_SUCCESS) {
    state.driver.driverHandle = nullptr;
    return;
  }
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  // Without an HII database the driver still counts as installed, just without forms.
  if (bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<void **>(&db)) == EFI_SUCCESS) {
    std::vector<uint8_t> list = BuildCallbackFormPackageList();
    db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), state.driver.driverHandle,
                       &state.driver.hiiHandle);
  }
  state.installed = true;
}

// Works backwards: the forms go first because they are registered under the driver's handle, then
// the protocols, and only then the memory that those point to. The settings variable stays, so a
// later install finds it.
void UninstallBoardCallbackDriver() {
  State &state = S();
  if (!state.installed) return;
  EFI_BOOT_SERVICES *bs = core::BootServices();
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  if (state.driver.hiiHandle != nullptr &&
      bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<void **>(&db)) == EFI_SUCCESS)
    db->RemovePackageList(db, state.driver.hiiHandle);
  if (state.driver.driverHandle != nullptr)
    bs->UninstallMultipleProtocolInterfaces(state.driver.driverHandle, &gEfiDevicePathProtocolGuid,
                                            state.driver.devicePath.data(), &gEfiHiiConfigAccessProtocolGuid,
                                            &state.access, nullptr);
  // Frees the device path bytes, so it must follow the uninstall above. The log is emptied too, so
  // read it before uninstalling.
  state.driver = BoardDriver{};
  state.log.clear();
  state.scripts.clear();
  state.observer = nullptr;
  state.installed = false;
}

const BoardDriver &BoardCallbackDriver() { return S().driver; }
// Gives the live log, not a copy, so a caller can clear it between steps.
std::vector<CallbackCall> &BoardCallbackLog() { return S().log; }
// A script answers every matching call until it is replaced or cleared, and a second one for the
// same question and action overwrites the first. It may be set before the driver is installed.
void ScriptBoardCallback(EFI_QUESTION_ID questionId, EFI_BROWSER_ACTION action, const CallbackAnswer &answer) {
  S().scripts[{questionId, action}] = answer;
}
void ClearBoardCallbackScripts() { S().scripts.clear(); }
void SetBoardCallbackObserver(std::function<void(const CallbackCall &)> observer) { S().observer = std::move(observer); }

// Returns the defaults unless the variable has exactly the size of the structure. A larger one
// fails to fit the buffer, and a shorter one is caught by the size test. Reading into a separate
// value keeps partial data out of the result.
CallbackSetup ReadCallbackSetup() {
  CallbackSetup value = DefaultCallbackSetup();
  EFI_RUNTIME_SERVICES *rt = Rt();
  if (rt == nullptr) return value;
  EFI_GUID guid = kCallbackStoreGuid;
  CallbackSetup stored{};
  UINTN size = sizeof stored;
  if (rt->GetVariable(const_cast<CHAR16 *>(kCallbackStoreName), &guid, nullptr, &size, &stored) == EFI_SUCCESS &&
      size == sizeof stored)
    value = stored;
  return value;
}

void WriteCallbackSetup(const CallbackSetup &value) {
  EFI_RUNTIME_SERVICES *rt = Rt();
  if (rt == nullptr) return;
  EFI_GUID guid = kCallbackStoreGuid;
  // SetVariable takes a non-const pointer, so it gets a copy.
  CallbackSetup copy = value;
  rt->SetVariable(const_cast<CHAR16 *>(kCallbackStoreName), &guid, kStoreAttributes, sizeof copy, &copy);
}

}  // namespace emu::board
