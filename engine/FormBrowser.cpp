// The Form Browser 2 protocol: SendForm, the second road into setup, and BrowserCallback, through
// which a driver's callback reads or changes the browser's copy of its variable store.
#include "engine/FormBrowser.h"

#include "engine/CallbackContext.h"
#include "engine/ConfigRoutingAccess.h"
#include "engine/ConfigStringsInternal.h"
#include "engine/ControlCallbacks.h"
#include "engine/DiscardFlows.h"
#include "engine/FormSetExport.h"
#include "engine/FormSetNotifications.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "platform/Library/BaseMemory.h"
#include "platform/Library/Guid.h"
#include "platform/Protocol/HiiConfigRouting.h"
#include "platform/Protocol/PostServices.h"
#include "post/ConsoleStartup.h"
#include "post/Languages.h"
#include "post/PostFlow.h"
#include "textui/TextApplication.h"

// Offers form display and variable exchange to drivers through one protocol table. SendForm
// narrows the caller's handles to those with forms, leaves them in the gParse globals for the
// front end, runs it and clears the globals again. BrowserCallback finds a variable record and
// builds its configuration header, then either turns the cached bytes into a results string or
// decodes the driver's string over a copy and writes that copy back. Since decoding works on
// copies, a string that fails to decode leaves the cached value as it was.
EFI_FORM_BROWSER2_PROTOCOL gFormBrowser2 = {SendForm, BrowserCallback};

// ---- SendForm ------------------------------------------------------------------------------

namespace {

VOID ShowNestingRefusal() {
  POST_SERVICES_PROTOCOL *post = nullptr;
  // Without the message service the refusal is silent; SendForm returns EFI_UNSUPPORTED either
  // way.
  if (EFI_ERROR(gBS->LocateProtocol(&gPostServicesProtocolGuid, nullptr, (VOID **)&post)) || post == nullptr ||
      post->ShowMessageBox == nullptr)
    return;
  UINT8 button = 0;
  post->ShowMessageBox((CHAR16 *)u"SendForm Unsupported",
                       (CHAR16 *)u"SendForm Not suppored Nestedly or from Valid Setup Context!", 1, &button);
}

VOID ClearSendFormHandles() {
  if (gParseHandles != nullptr) FreePool(gParseHandles);
  gParseHandles = nullptr;
  gParseHandleCount = 0;
  // This is the caller's pointer, not a pool copy, so it is dropped rather than freed and must not
  // stay set once SendForm returns.
  gParseFormSetGuid = nullptr;
  gParseInSendForm = FALSE;
}

// Keeps, in the given order, the handles whose package list exports a forms package.
EFI_STATUS KeepHandlesWithForms(EFI_HII_HANDLE *Handles, UINTN HandleCount, EFI_GUID *FormSetGuid) {
  // Keeps the size product below from wrapping, which would allocate fewer slots than the loop may
  // fill.
  if (HandleCount > ((UINTN)-1) / sizeof(EFI_HII_HANDLE)) return EFI_INVALID_PARAMETER;
  EFI_HII_HANDLE *kept = (EFI_HII_HANDLE *)AllocateZeroPool(HandleCount * sizeof(EFI_HII_HANDLE));
  if (kept == nullptr) return EFI_OUT_OF_RESOURCES;
  UINTN count = 0;
  for (UINTN i = 0; i < HandleCount; ++i) {
    if (Handles[i] == nullptr) continue;
    UINTN exportSize = 0, packageSize = 0;
    // The export serves only as a test for forms, so its buffer is released at once.
    UINT8 *package = ExportFormPackages(Handles[i], &exportSize, &packageSize);
    if (package == nullptr) continue;
    FreePool(package);
    kept[count++] = Handles[i];
  }
  if (count == 0) {
    FreePool(kept);
    return EFI_NOT_FOUND;
  }
  // The globals are set only when at least one handle was kept. Ownership of the array passes to
  // them, and ClearSendFormHandles frees it; the failure returns above leave nothing to clear.
  gParseHandles = kept;
  gParseHandleCount = count;
  gParseFormSetGuid = FormSetGuid;
  gParseInSendForm = TRUE;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI SendForm(CONST EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (gTextApplication != nullptr || gInSetup) {
    ShowNestingRefusal();
    return EFI_UNSUPPORTED;
  }
  // This is the answer for a null handle array or a zero count.
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  if (Handles != nullptr && HandleCount != 0) {
    if (!gPostScreenReady) {
      InitPostScreen();
      gPostScreenReady = 1;
    }
    status = KeepHandlesWithForms(Handles, HandleCount, FormSetGuid);
    if (!EFI_ERROR(status)) {
      // A cache that already exists is used as it stands.
      if (gVariableCache == nullptr) {
        FreeNvramSnapshot();
        BuildVariableCache(nullptr, nullptr);
      }
      // Setup is user interaction: it runs at TPL_APPLICATION whatever level the caller is at,
      // and the caller gets its own level back.
      EFI_TPL callerTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
      // RaiseTPL returned the level that was current, which is how the caller's level is learned.
      // This call then lowers to TPL_APPLICATION, whichever level that was.
      gBS->RestoreTPL(TPL_APPLICATION);
      UpdateVersionString();
      if (gST->ConIn != nullptr) gST->ConIn->Reset(gST->ConIn, FALSE);
      ClosePostPollTimer();
      // The flag is put back after the run, so whatever the front end does to it does not reach
      // the caller.
      UINT8 setupRequested = gSetupRequested;
      status = RunSetupFrontEnd();
      gSetupRequested = setupRequested;
      ClearSendFormHandles();
      // Going back up needs RaiseTPL, since RestoreTPL only lowers. A caller at TPL_APPLICATION is
      // already where it belongs.
      if (callerTpl > TPL_APPLICATION) gBS->RaiseTPL(callerTpl);
    }
  }
  // This and the snapshot release also run when the handles were refused; only the nesting refusal
  // skips them.
  if (FormPackageNotificationsPending()) PurgeFormPackageNotifications();
  FreeNvramSnapshot();
  return status;
}

// ---- BrowserCallback -----------------------------------------------------------------------

namespace {

BOOLEAN SameName(const VARIABLE_INFO *Variable, const CHAR16 *Name) {
  for (UINTN i = 0; i < VARIABLE_NAME_CHARS; ++i) {
    // Comparing before testing for the end makes both terminators fall at the same index: "AB" and
    // "ABC" differ at index 2. Name is not read past its own terminator.
    if (Variable->Name[i] != Name[i]) return FALSE;
    if (Name[i] == 0) return TRUE;
  }
  return FALSE;   // the given name is longer than any record's
}

// BrowserCallback writes these four through AccessCachedVariable, and other variables through
// WriteVariableBytes.
BOOLEAN IsConvertedIndex(UINT32 Index) {
  return Index == VAR_INDEX_LANGUAGE || Index == VAR_INDEX_BOOT_ORDER || Index == VAR_INDEX_LEGACY_DEV_ORDER ||
         Index == VAR_INDEX_DRIVER_ORDER;
}

// Reads the hex number of a "KEY=" value at Text[At..Length); FALSE without digits or on overflow.
BOOLEAN ReadHexNumber(const CHAR16 *Text, UINTN Length, UINTN At, UINTN *Value, UINTN *End) {
  UINTN value = 0, i = At;
  for (; i < Length; ++i) {
    CHAR16 c = Text[i];
    UINTN digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else break;
    // The top four bits must be free before another digit is shifted in. Leading zeros cost
    // nothing, and with a 64-bit UINTN a seventeenth significant digit is refused.
    if (value > (((UINTN)-1) >> 4)) return FALSE;
    value = (value << 4) | digit;
  }
  // The loop ends at the first character that is not a hex digit, and *End points there, so the
  // caller can demand that the next field starts at that place. Both outputs are written only on
  // success.
  if (i == At) return FALSE;
  *Value = value;
  *End = i;
  return TRUE;
}

}  // namespace

EFI_STATUS FindBrowserCallbackVariable(CONST EFI_GUID *VariableGuid, CONST CHAR16 *VariableName, UINT32 *Index) {
  // A null GUID stands for the variable of the callback now running, so it needs an active
  // callback context with a valid index.
  if (VariableGuid == nullptr) {
    if (GetCallbackContextDepth() == 0 || GetVariableInfo(GetCallbackVariableIndex()) == nullptr)
      return EFI_NOT_FOUND;
    *Index = GetCallbackVariableIndex();
    return EFI_SUCCESS;
  }
  if (VariableName == nullptr) return EFI_NOT_FOUND;
  UINT64 callbackHandle = (UINT64)(UINTN)GetCallbackHiiHandle();
  BOOLEAN found = FALSE;
  UINT32 count = GetVariableCount();
  for (UINT32 i = 0; i < count; ++i) {
    VARIABLE_INFO *variable = GetVariableInfo(i);
    if (variable == nullptr || (variable->Flags & (VARIABLE_FLAG_EFI_VARSTORE | VARIABLE_FLAG_NAME_VALUE)) != 0)
      continue;
    if (!CompareGuid(&variable->VendorGuid, VariableGuid) || !SameName(variable, VariableName)) continue;
    *Index = i;
    found = TRUE;
    // Several records may share GUID and name. The first one that belongs to the callback's own
    // handle ends the search; without one, the last match stays. With matches at 3, 7 and 9, the
    // result is 7 if only 7 has the handle, and 9 if none has.
    if (callbackHandle != 0 && variable->HiiHandle == callbackHandle) break;
  }
  return found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS BuildBrowserCallbackResults(VARIABLE_INFO *Variable, CONST UINT8 *Value, UINTN Size, CONST CHAR16 *Header,
                                       CHAR16 **Results) {
  *Results = nullptr;
  if (Variable->Flags & VARIABLE_FLAG_NAME_VALUE) return EFI_UNSUPPORTED;
  if (gHiiConfigRouting == nullptr) return EFI_NOT_READY;
  UINTN headerChars = 0;
  if (!CfgStrLen(Header, &headerChars)) return EFI_INVALID_PARAMETER;
  CHAR16 *request = (CHAR16 *)AllocateZeroPool((headerChars + 1) * sizeof(CHAR16));
  if (request == nullptr) return EFI_OUT_OF_RESOURCES;
  CopyMem(request, Header, headerChars * sizeof(CHAR16));
  UINTN requestSize = 0;
  // The request is the header extended by one block that covers Size bytes from offset 0. It is
  // passed by address, so the pointer to free later is the one that this call leaves behind.
  EFI_STATUS status = AppendBlockRequest(&request, &requestSize, 0, Size);
  if (!EFI_ERROR(status)) {
    EFI_STRING progress = nullptr;
    status = gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, request, Value, Size, Results, &progress);
    // Dropping any partial string here means that the caller gets no results together with an
    // error.
    if (EFI_ERROR(status)) {
      if (*Results != nullptr) FreePool(*Results);
      *Results = nullptr;
    }
  }
  if (request != nullptr) FreePool(request);
  return status;
}

EFI_STATUS ApplyBrowserCallbackResults(UINT8 *Value, UINTN Size, CONST CHAR16 *Configuration) {
  UINTN length = 0;
  if (Value == nullptr || Configuration == nullptr || !CfgStrLen(Configuration, &length)) return EFI_INVALID_PARAMETER;
  // Decode every block first so that a bad one leaves the value untouched.
  UINT8 *work = (UINT8 *)AllocateZeroPool(Size == 0 ? 1 : Size);
  if (work == nullptr) return EFI_OUT_OF_RESOURCES;
  CopyMem(work, Value, Size);
  EFI_STATUS status = EFI_SUCCESS;
  // Two forms are accepted: a series of OFFSET, WIDTH and VALUE blocks, or, when no OFFSET occurs,
  // one VALUE that applies from the start of the buffer. A position at or beyond length means not
  // found.
  UINTN at = CfgFind(Configuration, length, 0, "&OFFSET=");
  BOOLEAN blocks = at < length;
  if (!blocks) at = CfgFind(Configuration, length, 0, "&VALUE=");
  if (at >= length) status = EFI_NOT_FOUND;
  while (!EFI_ERROR(status) && at < length) {
    UINTN offset = 0, width = 0, end = 0, valueAt;
    if (blocks) {
      UINTN widthAt;
      // The added 8 and 7 are the lengths of the tags. In "&OFFSET=4&WIDTH=2&VALUE=..." the offset
      // reads as 4 and end lands on the "&" of WIDTH; comparing each find with end demands that
      // the three fields follow one another without a gap.
      if (!ReadHexNumber(Configuration, length, at + 8, &offset, &end) ||
          end >= length || (widthAt = CfgFind(Configuration, length, end, "&WIDTH=")) != end ||
          !ReadHexNumber(Configuration, length, widthAt + 7, &width, &end) || end >= length ||
          CfgFind(Configuration, length, end, "&VALUE=") != end) {
        status = EFI_INVALID_PARAMETER;
        break;
      }
      valueAt = end + 7;
      // Subtracting avoids the wrap that offset + width could have. With Size 16 and offset 12, a
      // width of 4 fits and 5 is refused.
      if (offset > Size || width > Size - offset) {
        status = EFI_INVALID_PARAMETER;
        break;
      }
    } else {
      valueAt = at + 7;
      width = Size;
    }
    UINT8 *decoded = nullptr;
    UINTN decodedSize = 0;
    status = ConvertConfigToBlock(&decoded, &decodedSize, Configuration + valueAt);
    if (EFI_ERROR(status)) break;
    // A short value changes only the bytes it carries; a long one only the block's.
    CopyMem(work + offset, decoded, decodedSize < width ? decodedSize : width);
    FreePool(decoded);
    if (!blocks) break;
    // Blocks are applied in string order, so where two overlap the later one wins.
    at = CfgFind(Configuration, length, valueAt, "&OFFSET=");
  }
  // The only write to the caller's buffer, reached with every block decoded.
  if (!EFI_ERROR(status)) CopyMem(Value, work, Size);
  FreePool(work);
  return status;
}

EFI_STATUS EFIAPI BrowserCallback(CONST EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, CONST EFI_GUID *VariableGuid,
                                  CONST CHAR16 *VariableName) {
  if (!gInDriverCall && !gInCallback) return EFI_UNSUPPORTED;
  // A null ResultsData is accepted only with a size of 0, which is how a driver asks for the size
  // it needs.
  if (ResultsDataSize == nullptr || (*ResultsDataSize != 0 && ResultsData == nullptr)) return EFI_INVALID_PARAMETER;

  UINT32 index = 0;
  EFI_STATUS status = FindBrowserCallbackVariable(VariableGuid, VariableName, &index);
  if (EFI_ERROR(status)) return status;
  VARIABLE_INFO *variable = GetVariableInfo(index);
  // The search by GUID and name skips such records, so only a lookup with a null GUID can bring
  // one here. The same holds for the name/value test below.
  if (variable->Flags & VARIABLE_FLAG_EFI_VARSTORE) return EFI_INVALID_PARAMETER;
  if (gVariableCache == nullptr || index >= gVariableCacheCount || gVariableCache[index].Size == 0 ||
      gVariableCache[index].Buffer == nullptr)
    return EFI_SUCCESS;
  VARIABLE_CACHE_ENTRY *entry = &gVariableCache[index];
  if (variable->Flags & VARIABLE_FLAG_NAME_VALUE) return EFI_UNSUPPORTED;

  CHAR16 *header = nullptr;
  UINTN headerSize = 0;
  status = BuildConfigHeader(variable, &header, &headerSize);
  if (EFI_ERROR(status)) {
    if (header != nullptr) FreePool(header);
    return status;
  }

  if (RetrieveData) {
    // The record's size, bounded by what the cache holds.
    UINTN size = variable->Size < entry->Size ? variable->Size : (UINTN)entry->Size;
    CHAR16 *answer = nullptr;
    status = BuildBrowserCallbackResults(variable, (const UINT8 *)entry->Buffer, size, header, &answer);
    if (!EFI_ERROR(status)) {
      UINTN length = 0;
      UINTN start = 0;
      if (!CfgStrLen(answer, &length) || (start = CfgFind(answer, length, 0, "&OFFSET=")) >= length) {
        status = EFI_DEVICE_ERROR;
      } else {
        ++start;   // past the "&" that ends the header
        // Counts bytes and includes the terminator: length 60 with start 40 needs 21 characters,
        // or 42 bytes.
        UINTN needed = (length - start + 1) * sizeof(CHAR16);
        // The needed size is reported in both cases, so a driver can call with 0, read the size
        // and call again.
        if (*ResultsDataSize < needed) {
          status = EFI_BUFFER_TOO_SMALL;
        } else {
          CopyMem(ResultsData, answer + start, needed);
        }
        *ResultsDataSize = needed;
      }
    }
    if (answer != nullptr) FreePool(answer);
    FreePool(header);
    return status;
  }

  // Submit: header + "&" + the driver's results, applied over a copy of the cached value. The
  // results end at their terminator or where the size the driver gave ends.
  UINTN headerChars = 0, resultsChars = 0;
  // An odd last byte is dropped: 7 bytes hold 3 characters.
  const UINTN resultsLimit = *ResultsDataSize / sizeof(CHAR16);
  // The size limit is tested before the character is read, since the driver's buffer need not be
  // terminated. The count may reach CONFIG_STRING_MAX_CHARS + 1, which tells an overlong string
  // from one of exactly the maximum length.
  while (ResultsData != nullptr && resultsChars < resultsLimit && resultsChars <= CONFIG_STRING_MAX_CHARS &&
         ResultsData[resultsChars] != 0)
    ++resultsChars;
  if (ResultsData == nullptr || !CfgStrLen(header, &headerChars) || resultsChars > CONFIG_STRING_MAX_CHARS) {
    FreePool(header);
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *results = ResultsData;
  // An "&" is added after the header below, so one that the driver supplied is skipped. Retrieved
  // results come without it, and both spellings give the same joined string.
  if (resultsChars != 0 && results[0] == u'&') {
    ++results;
    --resultsChars;
  }
  // The two extra characters are the joining "&" and the terminator, which the zeroed allocation
  // provides.
  CHAR16 *config = (CHAR16 *)AllocateZeroPool((headerChars + 1 + resultsChars + 1) * sizeof(CHAR16));
  UINTN size = (UINTN)entry->Size;
  UINT8 *copy = (UINT8 *)AllocateZeroPool(size);
  if (config == nullptr || copy == nullptr) {
    status = EFI_OUT_OF_RESOURCES;
  } else {
    CopyMem(config, header, headerChars * sizeof(CHAR16));
    config[headerChars] = u'&';
    CopyMem(config + headerChars + 1, results, resultsChars * sizeof(CHAR16));
    // Starting from the cached bytes keeps those that no block in the results mentions.
    CopyMem(copy, entry->Buffer, size);
    status = ApplyBrowserCallbackResults(copy, size, config);
  }
  if (!EFI_ERROR(status)) {
    if (IsConvertedIndex(index)) {
      // The cache holds these in their converted form already: write the bytes as they are.
      UINT16 option = 0;
      // The selected legacy group is noted before the write and handed back after it, whether or
      // not the write succeeded.
      BOOLEAN noted = index == VAR_INDEX_LEGACY_DEV_ORDER && NoteSelectedLegacyGroup(&option);
      status = AccessCachedVariable(TRUE, gVariableCache, index, 0, size, copy);
      if (!EFI_ERROR(status)) gCacheModified = 1;
      if (index == VAR_INDEX_LEGACY_DEV_ORDER) ReselectLegacyGroup(noted, option);
    } else {
      status = WriteVariableBytes(index, 0, size, copy);
    }
  }
  if (copy != nullptr) FreePool(copy);
  if (config != nullptr) FreePool(config);
  FreePool(header);
  return status;
}
