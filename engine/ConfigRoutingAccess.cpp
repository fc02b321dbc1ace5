// Reads and writes of the drivers' variable stores through HII Config Routing, name/value
// reads through the owning driver's Config Access, and the services that hand a driver its
// own configuration text or question key.
#include "engine/ConfigRoutingAccess.h"

#include "engine/CallbackContext.h"
#include "engine/ConfigStringsInternal.h"
#include "engine/FormSetChanges.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/ModuleEntry.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Protocol/HiiConfigRouting.h"
#include "platform/Protocol/HiiDatabase.h"

#include <string.h>

// Nonzero while a call into a driver made through EnterDriverCall is running; the outermost such
// call sets and clears it.
UINT8 gInDriverCall;

namespace {

// A store that a network driver owns; its settings are not written from setup.
const EFI_GUID kUndiNvDataGuid = {0xA31ABB16, 0xC627, 0x475B, {0x98, 0x8E, 0x7E, 0xE0, 0x77, 0x67, 0x40, 0xF3}};
const CHAR16 kUndiNvDataName[] = u"UndiNVData";

// Decides the request format and the route: a name/value store is addressed by element name and
// read from its driver's Config Access, any other store is a byte block addressed by OFFSET and
// WIDTH through Config Routing.
BOOLEAN IsNameValue(const VARIABLE_INFO *Variable) { return (Variable->Flags & VARIABLE_FLAG_NAME_VALUE) != 0; }

// Name and GUID must both match. The length (10 characters, the terminator taken off) is compared
// first, so a longer name that merely starts the same does not match and memcmp stays within the
// constant.
BOOLEAN IsUndiNvData(const VARIABLE_INFO *Variable) {
  UINTN length = VariableNameLength(Variable);
  return length == sizeof(kUndiNvDataName) / sizeof(CHAR16) - 1 &&
         memcmp(Variable->Name, kUndiNvDataName, length * sizeof(CHAR16)) == 0 &&
         EngineGuidEqual(&Variable->VendorGuid, &kUndiNvDataGuid);
}

// Index of the record in the variable list in use; 0 when it is a copy from elsewhere.
UINT32 VariableIndexOf(const VARIABLE_INFO *Variable) {
  // The record's own address is tried first, because two records with equal contents can only be
  // told apart by where they are.
  UINT32 count = GetVariableCount();
  for (UINT32 i = 0; i < count; i++) {
    if (GetVariableInfo(i) == Variable) return i;
  }
  // A caller may pass a copy of a listed record. The copy is found by comparing all bytes, so one
  // that was changed since it was taken no longer matches; among equal records the lowest index
  // wins.
  for (UINT32 i = 0; i < count; i++) {
    const VARIABLE_INFO *other = GetVariableInfo(i);
    if (other != nullptr && memcmp(other, Variable, sizeof(VARIABLE_INFO)) == 0) return i;
  }
  return 0;
}

// For callers that use gHiiConfigRouting without building a header first. Locating can succeed and
// still leave that pointer null, hence the second test.
EFI_STATUS EnsureConfigRouting() {
  if (gHiiConfigRouting != nullptr && gHiiDatabase != nullptr) return EFI_SUCCESS;
  EFI_STATUS status = LocateHiiProtocols();
  if (EFI_ERROR(status)) return status;
  return gHiiConfigRouting != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Goes from the HII handle to the driver handle that installed the package list, and from there to
// the protocol on it. Success guarantees a non-null *Access.
EFI_STATUS GetConfigAccess(EFI_HII_HANDLE HiiHandle, EFI_HII_CONFIG_ACCESS_PROTOCOL **Access) {
  EFI_HANDLE driver = nullptr;
  EFI_STATUS status = GetDriverHandleOfHiiHandle(HiiHandle, &driver);
  if (EFI_ERROR(status)) return status;
  status = gBS->HandleProtocol(driver, &gEfiHiiConfigAccessProtocolGuid, (VOID **)Access);
  if (EFI_ERROR(status)) return status;
  return *Access != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Starts B with the configuration header of the variable's store.
EFI_STATUS StartRequest(VARIABLE_INFO *Variable, CONFIG_STRING_BUILDER *B) {
  // Must start as null, because BuildConfigHeader frees whatever the pointer holds before it
  // stores the new header.
  CHAR16 *header = nullptr;
  UINTN headerSize = 0;
  EFI_STATUS status = BuildConfigHeader(Variable, &header, &headerSize);
  if (EFI_ERROR(status)) return status;
  CfgAppendString(B, header);
  FreePool(header);
  // Appending returns no status; a failed allocation shows only in B->Failed. On an error the
  // caller still has to free the builder.
  return B->Failed ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Decodes the answer of a read into a new buffer of exactly Size bytes.
EFI_STATUS DecodeAnswer(const VARIABLE_INFO *Variable, const CHAR16 *Answer, UINTN Size, VOID **Buffer) {
  UINTN length = 0;
  // Measures the answer before anything is searched in it, since the text comes from a driver; an
  // answer whose length cannot be told counts as not found.
  if (!CfgStrLen(Answer, &length)) return EFI_NOT_FOUND;
  BOOLEAN nameValue = IsNameValue(Variable);
  UINTN keysEnd = 0;
  EFI_STATUS status = LocateConfigAnswerKeys(Answer, length, nameValue, &keysEnd);
  if (EFI_ERROR(status)) return status;

  // Zeroed so that the part a short text value does not fill reads as zero characters.
  UINT8 *bytes = (UINT8 *)AllocateZeroPool(Size);
  if (bytes == nullptr) return EFI_OUT_OF_RESOURCES;
  // Goes in as the capacity of the buffer and comes back as the number of bytes decoded, which the
  // width check below compares with Size.
  UINTN decoded = Size;
  if (!nameValue) {
    status = ConvertConfigToBlock(&bytes, &decoded, Answer + keysEnd);
  } else {
    // The element is "&" NAME "=" after the header: matching the whole element keeps a name
    // that occurs inside another element's name (or inside the header) from matching.
    UINTN pathEnd = keysEnd + CfgCountHexDigits(Answer + keysEnd, length - keysEnd);
    // For a name "Ab" the key is "&Ab=", 4 characters, so the value starts at the match position
    // plus 4. The search begins after the hex digits of the header's path, and a result equal to
    // the length means no match.
    UINTN nameLength = VariableNameLength(Variable);
    CHAR16 key[VARIABLE_NAME_CHARS + 2];
    key[0] = u'&';
    memcpy(key + 1, Variable->Name, nameLength * sizeof(CHAR16));
    key[nameLength + 1] = u'=';
    UINTN at = CfgFindText(Answer, length, pathEnd, key, nameLength + 2);
    if (at == length) {
      status = EFI_NOT_FOUND;
    } else {
      status = ConvertConfigValue(&bytes, &decoded, Answer + at + nameLength + 2, Size);
    }
  }
  // Numbers and blocks must have exactly the width asked for. A text value may end before the
  // width (drivers send a string without its padding; the rest stays zero) but never beyond it.
  BOOLEAN text = nameValue && Size > CONFIG_NUMBER_MAX_BYTES;
  // A text read of 20 bytes that decodes to 12 is accepted, as 12 > 20 is false; a block read of
  // 20 that decodes to 12 is refused, as the two differ.
  if (!EFI_ERROR(status) && (text ? decoded > Size : decoded != Size)) status = EFI_INVALID_PARAMETER;
  if (EFI_ERROR(status)) {
    // The converters take the buffer by address, so the pointer is tested again before it is
    // freed. *Buffer is set only on success, and the caller then owns the pool memory.
    if (bytes != nullptr) FreePool(bytes);
    return status;
  }
  *Buffer = bytes;
  return EFI_SUCCESS;
}

}  // namespace

// TRUE means this call set the flag, and the result must be handed to LeaveDriverCall. With nested
// calls the outer gets TRUE and the inner FALSE, so the inner leave keeps the flag at 1 and the
// outer one clears it.
BOOLEAN EnterDriverCall() {
  if (gInDriverCall != 0) return FALSE;
  gInDriverCall = 1;
  return TRUE;
}

VOID LeaveDriverCall(BOOLEAN SetHere) {
  if (SetHere) gInDriverCall = 0;
}

// RouteConfig of a configuration string, marked as a call into other drivers.
static EFI_STATUS RouteConfigAsDriverCall(EFI_STRING Configuration) {
  // Progress points into Configuration and is not a separate allocation, so it is dropped without
  // being freed. The string stays the caller's to free.
  EFI_STRING progress = nullptr;
  BOOLEAN setHere = EnterDriverCall();
  EFI_STATUS status = gHiiConfigRouting->RouteConfig(gHiiConfigRouting, Configuration, &progress);
  LeaveDriverCall(setHere);
  return status;
}

EFI_STATUS GetDriverHandleOfHiiHandle(EFI_HII_HANDLE HiiHandle, EFI_HANDLE *DriverHandle) {
  if (DriverHandle == nullptr) return EFI_INVALID_PARAMETER;
  *DriverHandle = nullptr;
  if (gHiiDatabase == nullptr) {
    EFI_STATUS status = LocateHiiProtocols();
    if (EFI_ERROR(status)) return status;
  }
  EFI_STATUS status = gHiiDatabase->GetPackageListHandle(gHiiDatabase, HiiHandle, DriverHandle);
  if (EFI_ERROR(status)) return status;
  // A lookup that succeeds without giving a handle is turned into not found, so callers need to
  // check only the status.
  return *DriverHandle != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// On success *String is replaced and its old buffer freed, so it must be null or pool memory on
// entry. On failure both outputs stay as they were, and the caller frees the new header.
EFI_STATUS BuildConfigHeader(VARIABLE_INFO *Variable, CHAR16 **String, UINTN *Size) {
  if (Variable == nullptr || String == nullptr || Size == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = LocateHiiProtocols();
  if (EFI_ERROR(status)) return status;
  EFI_HANDLE driver = nullptr;
  status = GetDriverHandleOfHiiHandle((EFI_HII_HANDLE)(UINTN)Variable->HiiHandle, &driver);
  if (EFI_ERROR(status)) return status;

  // A first guess that FormatConfigHeader overwrites with the needed size when it is too small.
  // Only one retry follows; a second failure frees the buffer and is returned.
  UINTN size = CONFIG_HEADER_FIRST_SIZE;
  CHAR16 *header = (CHAR16 *)AllocateZeroPool(size);
  if (header == nullptr) return EFI_OUT_OF_RESOURCES;
  status = FormatConfigHeader(header, &size, Variable, nullptr, driver);
  if (status == EFI_BUFFER_TOO_SMALL) {
    // One retry at the size the first attempt reported.
    FreePool(header);
    header = (CHAR16 *)AllocateZeroPool(size);
    if (header == nullptr) return EFI_OUT_OF_RESOURCES;
    status = FormatConfigHeader(header, &size, Variable, nullptr, driver);
  }
  if (EFI_ERROR(status)) {
    FreePool(header);
    return status;
  }
  if (*String != nullptr) FreePool(*String);
  *String = header;
  *Size = size;
  return EFI_SUCCESS;
}

// Builds a request, has it answered and decodes the answer into a new buffer that the caller
// frees. *Buffer is null after any failure past the argument check. Offset counts for block stores
// only, as a named element is read whole.
EFI_STATUS ReadVariableThroughConfigRouting(VARIABLE_INFO *Variable, VOID **Buffer, UINTN Offset, UINTN Size) {
  if (Variable == nullptr || Buffer == nullptr || Size == 0 || Size > CONFIG_VALUE_MAX_BYTES)
    return EFI_INVALID_PARAMETER;
  *Buffer = nullptr;
  BOOLEAN nameValue = IsNameValue(Variable);
  if (nameValue && VariableNameLength(Variable) == 0) return EFI_NOT_FOUND;   // no element named yet

  CONFIG_STRING_BUILDER b{};
  EFI_STATUS status = StartRequest(Variable, &b);
  if (EFI_ERROR(status)) {
    CfgFree(&b);
    return status;
  }
  if (nameValue) {
    CfgAppendAscii(&b, "&");
    CfgAppend(&b, Variable->Name, VariableNameLength(Variable));
  } else {
    // Both numbers are sent in hexadecimal: an Offset of 16 goes out as hex 10.
    CfgAppendAscii(&b, "&OFFSET=");
    CfgAppendHexNumber(&b, Offset);
    CfgAppendAscii(&b, "&WIDTH=");
    CfgAppendHexNumber(&b, Size);
  }
  CHAR16 *request = CfgTake(&b);
  // The appends above go unchecked because a failure in any of them surfaces here as a null
  // string.
  if (request == nullptr) return EFI_OUT_OF_RESOURCES;

  EFI_HII_HANDLE hiiHandle = (EFI_HII_HANDLE)(UINTN)Variable->HiiHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *access = nullptr;
  // An error here does not return at once: the steps below are skipped on a bad status, and
  // control reaches the end where the request is freed.
  if (nameValue) status = GetConfigAccess(hiiHandle, &access);

  EFI_STRING progress = nullptr;
  // Null from the start, since the clean-up frees it even when the call failed or was never made.
  EFI_STRING answer = nullptr;
  if (!EFI_ERROR(status)) {
    // The driver may call back into the engine while it answers, so the store it is asked about is
    // made current first. The handle cannot be null here, which would pop instead of push:
    // building the header already needed a driver for it.
    SetCallbackContext(hiiHandle, VariableIndexOf(Variable));
    BOOLEAN setHere = EnterDriverCall();
    if (nameValue) {
      status = access->ExtractConfig(access, request, &progress, &answer);
    } else {
      status = gHiiConfigRouting->ExtractConfig(gHiiConfigRouting, request, &progress, &answer);
    }
    LeaveDriverCall(setHere);
    // Pops the pair pushed above on success and failure alike; otherwise the outer call's context
    // would stay hidden.
    ClearCallbackContext();
  }

  if (!EFI_ERROR(status)) {
    status = answer != nullptr ? DecodeAnswer(Variable, answer, Size, Buffer) : EFI_NOT_FOUND;
  }
  if (answer != nullptr) FreePool(answer);
  FreePool(request);
  return status;
}

// Writes the whole store, or the whole named element, from its start.
EFI_STATUS WriteVariableThroughConfigRouting(VARIABLE_INFO *Variable, const VOID *Value, UINTN Unused, UINTN Size) {
  (void)Unused;
  if (Variable == nullptr) return EFI_INVALID_PARAMETER;
  // Tested before the value checks, so a write to this store reports success and sends nothing,
  // whatever Value and Size are.
  if (IsUndiNvData(Variable)) return EFI_SUCCESS;
  if (Value == nullptr || Size == 0 || Size > CONFIG_VALUE_MAX_BYTES) return EFI_INVALID_PARAMETER;
  BOOLEAN nameValue = IsNameValue(Variable);
  if (nameValue && VariableNameLength(Variable) == 0) return EFI_NOT_FOUND;
  // A text value is whole UCS-2 characters.
  if (nameValue && Size > CONFIG_NUMBER_MAX_BYTES && (Size & 1) != 0) return EFI_INVALID_PARAMETER;

  CONFIG_STRING_BUILDER b{};
  EFI_STATUS status = StartRequest(Variable, &b);
  if (EFI_ERROR(status)) {
    CfgFree(&b);
    return status;
  }
  const UINT8 *bytes = (const UINT8 *)Value;
  if (nameValue) {
    CfgAppendAscii(&b, "&");
    CfgAppend(&b, Variable->Name, VariableNameLength(Variable));
    CfgAppendAscii(&b, "=");
    // Numbers and text use different hex encodings, and the same size limit chooses between them
    // when an answer is decoded, so both places must change together.
    if (Size <= CONFIG_NUMBER_MAX_BYTES) {
      CfgAppendValueHex(&b, bytes, Size);
    } else {
      CfgAppendTextHex(&b, bytes, Size);
    }
    CfgAppendAscii(&b, "&");
  } else {
    // The offset is fixed at 0, so Value must hold the store's first Size bytes.
    CfgAppendAscii(&b, "&OFFSET=0&WIDTH=");
    CfgAppendHexNumber(&b, Size);
    CfgAppendAscii(&b, "&VALUE=");
    CfgAppendValueHex(&b, bytes, Size);
  }
  CHAR16 *configuration = CfgTake(&b);
  if (configuration == nullptr) return EFI_OUT_OF_RESOURCES;

  status = RouteConfigAsDriverCall(configuration);
  FreePool(configuration);
  return status;
}

EFI_STATUS RunActionConfigString(const CONTROL_INFO *Control) {
  if (Control == nullptr || Control->OpcodeAddress == 0) return EFI_UNSUPPORTED;
  const UINT8 *opcode = (const UINT8 *)(UINTN)Control->OpcodeAddress;
  // The low 7 bits of the second byte are the opcode's length and the top bit is its scope flag.
  // An action without the configuration field is shorter, and reading the token from it would run
  // into the next opcode.
  if (opcode[0] != EFI_IFR_ACTION_OP || (opcode[1] & 0x7F) != sizeof(EFI_IFR_ACTION)) return EFI_SUCCESS;
  EFI_STRING_ID token = 0;
  // Copied bytewise because IFR opcodes are packed and the field may lie at an odd address.
  memcpy(&token, opcode + offsetof(EFI_IFR_ACTION, QuestionConfig), sizeof(token));
  if (token == 0 || token == 0xFFFF) return EFI_SUCCESS;

  EFI_STATUS status = EnsureConfigRouting();
  if (EFI_ERROR(status)) return status;
  CHAR16 *text = GetHiiString((EFI_HII_HANDLE)(UINTN)Control->HiiHandle, token, nullptr);
  if (text == nullptr) return EFI_SUCCESS;   // no text: nothing to hand over
  if (text[0] == 0) {
    FreePool(text);
    return EFI_SUCCESS;
  }
  status = RouteConfigAsDriverCall(text);
  FreePool(text);
  return status;
}

// Reports Value to the driver as a changed 64-bit question, then applies pending form changes; the
// status returned is that of the second step once the callback has run.
EFI_STATUS CallConfigAccessForKey(EFI_HII_HANDLE HiiHandle, EFI_QUESTION_ID QuestionId, UINT64 Value) {
  EFI_HII_CONFIG_ACCESS_PROTOCOL *access = nullptr;
  EFI_STATUS status = GetConfigAccess(HiiHandle, &access);
  if (EFI_ERROR(status)) return status;
  if (access->Callback == nullptr) return EFI_UNSUPPORTED;

  EFI_IFR_TYPE_VALUE value;
  // The union is larger than the 8 bytes copied into it, so the rest is cleared rather than left
  // as stack contents.
  memset(&value, 0, sizeof(value));
  memcpy(&value, &Value, sizeof(Value));
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  BOOLEAN setHere = EnterDriverCall();
  // The callback's own status and action request are not used.
  access->Callback(access, EFI_BROWSER_ACTION_CHANGED, QuestionId, EFI_IFR_TYPE_NUM_SIZE_64, &value, &request);
  // The flag is dropped before the form changes are applied, so that work does not count as part
  // of the driver call unless an outer call is still running.
  LeaveDriverCall(setHere);
  return ApplyPendingFormChanges();
}
