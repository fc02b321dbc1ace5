// The Secure Boot key variables checked after defaults or previous values were loaded: each
// variable's state (absent, present, its default, its default with more, a factory key) goes
// into "SecureVarPresent", and the open setup pages are given the new Secure Boot state.
#include <string.h>

#include "engine/ConfigRoutingAccess.h"
#include "engine/ControlCallbacks.h"
#include "engine/FormBrowser.h"
#include "engine/Globals.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Guid/ImageAuthentication.h"
#include "platform/Library/BaseMemory.h"
#include "platform/Protocol/BoardPlatformProtocols.h"
#include "post/BoardHookSupport.h"
#include "post/BoardHooks.h"
#include "post/LoadOption.h"

CONST UINT8 gFactoryKeyDigests[FACTORY_KEY_DIGEST_COUNT][32] = {
    {0x8a, 0xc2, 0x45, 0x09, 0x82, 0x51, 0x91, 0xd8, 0xbd, 0x19, 0xd9, 0xff, 0x4c, 0x06, 0x4e, 0x2a,
     0xdf, 0xfa, 0xe9, 0x3e, 0x6b, 0x0b, 0x98, 0x97, 0xfb, 0xd9, 0xf1, 0x15, 0xd3, 0x04, 0x62, 0xc4},
    {0x55, 0x2c, 0x0d, 0x97, 0x18, 0x01, 0x89, 0x97, 0xaf, 0x42, 0xf5, 0x13, 0x5f, 0x83, 0x07, 0xb7,
     0x14, 0x97, 0x66, 0xba, 0xd5, 0x06, 0x3a, 0x8a, 0xd5, 0x4d, 0x56, 0x90, 0x67, 0x21, 0xb2, 0xc6},
};

typedef struct {
  CONST CHAR16 *Name;
  CONST CHAR16 *DefaultName;
  EFI_GUID *Guid;
} SECURE_KEY_VARIABLE;

// In the order of the state bytes.
static CONST SECURE_KEY_VARIABLE kSecureKeyVariables[SECURE_KEY_VARIABLE_COUNT] = {
    {u"dbx", u"dbxDefault", &gEfiImageSecurityDatabaseGuid}, {u"dbt", u"dbtDefault", &gEfiImageSecurityDatabaseGuid},
    {u"dbr", u"dbrDefault", &gEfiImageSecurityDatabaseGuid}, {u"db", u"dbDefault", &gEfiImageSecurityDatabaseGuid},
    {u"KEK", u"KEKDefault", &gEfiGlobalVariableGuid},        {u"PK", u"PKDefault", &gEfiGlobalVariableGuid},
};

static EFI_GUID *kAcceptedSignatureTypes[] = {
    &gEfiCertX509Sha256Guid, &gEfiCertX509Sha384Guid,    &gEfiCertX509Sha512Guid,    &gEfiCertSha256Guid,
    &gEfiCertX509Guid,       &gEfiCertRsa2048Guid,       &gEfiCertRsa2048Sha256Guid, &gEfiCertRsa2048Sha1Guid,
    &gEfiCertExternalManagementGuid, &gEfiCertSha1Guid,  &gEfiCertSha224Guid,        &gEfiCertSha384Guid,
    &gEfiCertSha512Guid,
};

static BOOLEAN IsAcceptedSignatureType(CONST EFI_GUID *Type) {
  for (EFI_GUID *accepted : kAcceptedSignatureTypes)
    if (EngineGuidEqual(Type, accepted)) return TRUE;
  return FALSE;
}

static EFI_SIGNATURE_LIST ReadListHeader(CONST UINT8 *At) {
  EFI_SIGNATURE_LIST list;
  memcpy(&list, At, sizeof list);
  return list;
}

EFI_STATUS ValidateSignatureLists(CONST VOID *Value, UINTN Size, UINTN *Count) {
  if (Value == nullptr || Size > SIGNATURE_VALUE_MAX_SIZE) return EFI_SECURITY_VIOLATION;
  CONST UINT8 *bytes = (CONST UINT8 *)Value;
  UINTN offset = 0;
  UINTN signatures = 0;
  BOOLEAN accepted = FALSE;
  while (Size - offset >= sizeof(EFI_SIGNATURE_LIST)) {
    EFI_SIGNATURE_LIST list = ReadListHeader(bytes + offset);
    if (!IsAcceptedSignatureType(&list.SignatureType) || list.SignatureListSize < SIGNATURE_LIST_MIN_SIZE ||
        list.SignatureListSize > SIGNATURE_VALUE_MAX_SIZE || list.SignatureListSize > Size - offset ||
        list.SignatureHeaderSize != 0)
      return EFI_SECURITY_VIOLATION;
    // Every signature holds its owner GUID and data, and the list holds whole signatures.
    UINTN body = list.SignatureListSize - sizeof(EFI_SIGNATURE_LIST);
    if (list.SignatureSize <= sizeof(EFI_GUID) || list.SignatureSize > body || body % list.SignatureSize != 0)
      return EFI_SECURITY_VIOLATION;
    signatures += body / list.SignatureSize;
    accepted = TRUE;
    offset += list.SignatureListSize;
  }
  // A value is whole lists: bytes after the last list are not one.
  if (!accepted || offset != Size) return EFI_SECURITY_VIOLATION;
  if (Count != nullptr) *Count = signatures;
  return EFI_SUCCESS;
}

// The default, read into a buffer of the value's size; null when it does not fit or is absent.
static UINT8 *ReadDefaultWithin(CONST CHAR16 *Name, UINTN Limit, UINTN *Size) {
  UINT8 *buffer = (UINT8 *)AllocateZeroPool(Limit);
  *Size = Limit;
  if (buffer != nullptr &&
      EFI_ERROR(gRT->GetVariable((CHAR16 *)Name, &gEfiGlobalVariableGuid, nullptr, Size, buffer))) {
    FreePool(buffer);
    buffer = nullptr;
  }
  return buffer;
}

// State 2 when the default's bytes stand at the start of one of the value's lists, 3 when the
// value holds more than the default.
static UINT8 CompareWithDefault(CONST UINT8 *Value, UINTN Size, CONST UINT8 *Default, UINTN DefaultSize, UINT8 State) {
  for (UINTN offset = 0; Size - offset >= sizeof(EFI_SIGNATURE_LIST);) {
    EFI_SIGNATURE_LIST list = ReadListHeader(Value + offset);
    if (list.SignatureListSize < SIGNATURE_LIST_MIN_SIZE || list.SignatureListSize > SIGNATURE_VALUE_MAX_SIZE) break;
    if (DefaultSize != 0 && DefaultSize <= Size - offset && CompareMem(Value + offset, Default, DefaultSize) == 0)
      return Size > DefaultSize ? SECURE_KEY_DEFAULT_EXTENDED : SECURE_KEY_DEFAULT;
    if (list.SignatureListSize > Size - offset) break;
    offset += list.SignatureListSize;
  }
  return State;
}

static BOOLEAN IsFactoryDigest(CONST UINT8 *Digest) {
  for (UINTN i = 0; i < FACTORY_KEY_DIGEST_COUNT; ++i)
    if (CompareMem(Digest, gFactoryKeyDigests[i], SHA256_DIGEST_BYTES) == 0) return TRUE;
  return FALSE;
}

// State 4 when a certificate list's first signature is a factory key.
static UINT8 CheckFactoryKeys(CONST UINT8 *Value, UINTN Size, UINT8 State) {
  DIGEST_SERVICE_PROTOCOL *digests = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gDigestServiceProtocolGuid, nullptr, (VOID **)&digests)) || digests == nullptr)
    return State;
  for (UINTN offset = 0; Size - offset >= sizeof(EFI_SIGNATURE_LIST);) {
    EFI_SIGNATURE_LIST list = ReadListHeader(Value + offset);
    if (list.SignatureListSize < SIGNATURE_LIST_MIN_CERTIFICATE_SIZE ||
        list.SignatureListSize > SIGNATURE_VALUE_MAX_SIZE || list.SignatureListSize > Size - offset)
      break;
    if (EngineGuidEqual(&list.SignatureType, &gEfiCertX509Guid) ||
        EngineGuidEqual(&list.SignatureType, &gEfiCertRsa2048Guid)) {
      // Validated: the first signature lies inside the list and holds more than its owner.
      CONST UINT8 *data = Value + offset + sizeof(EFI_SIGNATURE_LIST) + sizeof(EFI_GUID);
      UINTN length = list.SignatureSize - sizeof(EFI_GUID);
      UINT8 digest[SHA256_DIGEST_BYTES];
      if (!EFI_ERROR(digests->HashBlocks(digests, &gEfiHashAlgorithmSha256Guid, 1, &data, &length, digest)) &&
          IsFactoryDigest(digest))
        return SECURE_KEY_FACTORY;
    }
    offset += list.SignatureListSize;
  }
  return State;
}

VOID CheckSecureBootKeys() {
  UINT8 states[SECURE_KEY_VARIABLE_COUNT] = {};
  for (UINTN i = 0; i < SECURE_KEY_VARIABLE_COUNT; ++i) {
    CONST SECURE_KEY_VARIABLE *key = &kSecureKeyVariables[i];
    UINTN size = 0;
    UINT8 *value = (UINT8 *)ReadVariableAlloc(key->Name, key->Guid, &size, nullptr);
    if (value == nullptr) continue;
    states[i] = SECURE_KEY_PRESENT;
    // A malformed key variable leaves "SecureVarPresent" as it was.
    if (EFI_ERROR(ValidateSignatureLists(value, size, nullptr))) {
      FreePool(value);
      return;
    }
    UINTN defaultSize = 0;
    UINT8 *defaults = ReadDefaultWithin(key->DefaultName, size, &defaultSize);
    if (defaults != nullptr) states[i] = CompareWithDefault(value, size, defaults, defaultSize, states[i]);
    FreePool(defaults);
    states[i] = CheckFactoryKeys(value, size, states[i]);
    FreePool(value);
  }
  gRT->SetVariable((CHAR16 *)SECURE_VAR_PRESENT_NAME, &gSecureBootSetupGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                   sizeof states, states);
  UpdateSecureBootState();
}

// Submits Value as the whole of the browser's copy of the variable, when setup shows it.
static VOID PutIntoFormBrowser(CONST CHAR16 *Name, EFI_GUID *Guid, CONST UINT8 *Value, UINTN Size) {
  UINT32 index = 0;
  if (EFI_ERROR(FindBrowserCallbackVariable(Guid, Name, &index))) return;
  VARIABLE_INFO *variable = GetVariableInfo(index);
  CHAR16 *header = nullptr;
  UINTN headerSize = 0;
  CHAR16 *results = nullptr;
  if (variable != nullptr && !EFI_ERROR(BuildConfigHeader(variable, &header, &headerSize)) &&
      !EFI_ERROR(BuildBrowserCallbackResults(variable, Value, Size, header, &results))) {
    // The browser puts the header back itself: hand it what follows.
    CHAR16 *blocks = results + headerSize / sizeof(CHAR16) - 1;
    UINTN blocksSize = 0;
    while (blocks[blocksSize / sizeof(CHAR16)] != 0) blocksSize += sizeof(CHAR16);
    blocksSize += sizeof(CHAR16);
    BrowserCallback(&gFormBrowser2, &blocksSize, blocks, FALSE, Guid, Name);
  }
  FreePool(results);
  FreePool(header);
}

VOID UpdateSecureBootState() {
  UINT8 saved = gInCallback;
  gInCallback = 1;
  UINT8 states[SECURE_KEY_VARIABLE_COUNT];
  UINTN size = sizeof states;
  if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)SECURE_VAR_PRESENT_NAME, &gSecureBootSetupGuid, nullptr, &size, states)) &&
      size == sizeof states)
    PutIntoFormBrowser(SECURE_VAR_PRESENT_NAME, &gSecureBootSetupGuid, states, sizeof states);
  CONST CHAR16 *modes[] = {u"SetupMode", u"SecureBoot", u"VendorKeys", u"AuditMode", u"DeployedMode"};
  for (CONST CHAR16 *name : modes) {
    UINT8 value = 0;
    size = sizeof value;
    if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)name, &gEfiGlobalVariableGuid, nullptr, &size, &value)) && size == 1)
      PutIntoFormBrowser(name, &gEfiGlobalVariableGuid, &value, 1);
  }
  gInCallback = saved;
}
