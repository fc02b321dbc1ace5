// The POST flow behind post-services member 0 (RunPostFlow), its boot-flow table and the boot
// launch that every boot attempt ends in.
#pragma once

#include "platform/Protocol/DevicePath.h"
#include "platform/Uefi.h"
#include "post/PostFlow.h"

// ---- Boot-flow table ------------------------------------------------------------------------
struct BOOT_FLOW_ENTRY;
typedef EFI_STATUS (*BOOT_FLOW_HANDLER)(BOOT_FLOW_ENTRY *Row);

struct BOOT_FLOW_ENTRY {
  UINT32 FlowId;               // BOOT_FLOW_TABLE_END ends the table
  UINT16 FormSetClass;         // with subclass and form id: the page setup opens on; 0 = none
  UINT16 FormSetSubClass;
  UINT16 FormId;
  UINT16 MessageToken;         // shown at POST when non-zero
  UINT16 MessageTimeout;       // seconds; 0 = the message stays
  UINT8 PageAtPost;
  UINT8 KeepHandlerStatus;
  UINT8 RetryBoot;
  UINT8 RemovableThenShell;
  UINT8 BootWithoutWait;
  BOOT_FLOW_HANDLER Handler;   // may be null
};

#define BOOT_FLOW_TABLE_END 0xFFFFFFFFu
#define BOOT_FLOW_FIRMWARE_UPDATE 0xA001u
#define BOOT_FLOW_RETRY_BOOT 0x0005u

// Writable: only the handler of row 0x1005 changes at run time.
extern BOOT_FLOW_ENTRY gBootFlowTable[];

// "TPMBootFlow", "EnterQyUpdate", "CMOSfailflag", "Setup".
inline EFI_GUID gTpmBootFlowVariableGuid = {0xb6460a49, 0x0ac1, 0x484f, {0xae, 0x58, 0xf1, 0x6e, 0xb2, 0x39, 0xdb, 0x3d}};
inline EFI_GUID gEnterQyUpdateVariableGuid = {0x96569704, 0xfcf8, 0x4d11, {0x99, 0x72, 0x95, 0xc0, 0xe1, 0xff, 0x65, 0xb7}};
inline EFI_GUID gCmosFailFlagVariableGuid = {0xc89dc9c7, 0x5105, 0x472c, {0xa7, 0x43, 0xb1, 0x62, 0x1e, 0x14, 0x2b, 0x41}};
inline EFI_GUID gBoardSetupVariableGuid = {0xec87d643, 0xebb4, 0x4bb5, {0xa1, 0xe5, 0x3f, 0x3e, 0x36, 0xb2, 0x0d, 0xa9}};

// Named events of the flow.
inline EFI_GUID gBeforeCmosChecksEventGuid = {0xfef8e123, 0x4a35, 0x404c, {0x94, 0x95, 0xdc, 0xce, 0x76, 0x37, 0x11, 0xef}};
inline EFI_GUID gBeforeHotKeyWaitEventGuid = {0x1cbfc9b6, 0x7f1e, 0x4e9e, {0x80, 0x1f, 0xfb, 0xce, 0x4d, 0x92, 0xa7, 0x6d}};
inline EFI_GUID gAfterHotKeyWaitEventGuid = {0xcad40d6e, 0xc871, 0x4398, {0x91, 0x0d, 0x2d, 0x74, 0xee, 0x94, 0x71, 0x1a}};
inline EFI_GUID gAfterSetupEventGuid = {0x03ccb061, 0xcda8, 0x4c45, {0x96, 0x09, 0xec, 0xdb, 0xcf, 0xd9, 0xe2, 0x39}};
inline EFI_GUID gAfterFirstBootOrderLaunchEventGuid = {0xc48d651c, 0x9d0e, 0x4ce7, {0xad, 0x39, 0xed, 0xd1, 0xab, 0x83, 0x6b, 0x30}};
inline EFI_GUID gBeforeBuiltInShellEventGuid = {0x06449bc5, 0x4494, 0x4f8c, {0x8d, 0x73, 0x1d, 0x24, 0x64, 0xc0, 0xe7, 0xec}};

// Other drivers' CMOS protocols, as far as the call sites fix them.
inline EFI_GUID gCmosCheckProtocolGuid = {0x3ebbf3e6, 0x455b, 0x4526, {0x86, 0x45, 0xae, 0x5d, 0xf3, 0x27, 0xfb, 0xcd}};
inline EFI_GUID gCmosFailProtocolGuid = {0xe9b69347, 0x0a01, 0x43be, {0x99, 0xc1, 0x85, 0xc0, 0xe1, 0x42, 0xb4, 0x1e}};
typedef VOID(EFIAPI *CMOS_CHECK_FUNCTION)();
typedef struct {
  UINT8 Reserved0;
  UINT8 CheckFailed;       // failure flags
  UINT8 ChecksumFailed;
  UINT8 Reserved1[29];
  CMOS_CHECK_FUNCTION Check;
} CMOS_CHECK_PROTOCOL;
typedef EFI_STATUS(EFIAPI *CMOS_FAIL_ACCEPT)(CMOS_CHECK_PROTOCOL *Record);
typedef EFI_STATUS(EFIAPI *CMOS_FAIL_PROMPT)(UINT8 *EnterSetup);
typedef struct {
  CMOS_FAIL_ACCEPT Accept;
  CMOS_FAIL_PROMPT Prompt;
} CMOS_FAIL_PROTOCOL;
// The prompt's "enter setup" answer (the outside driver's 32-bit code, zero-extended).
#define CMOS_FAIL_ENTER_SETUP ((EFI_STATUS)0x88000001ull)

// Index in PAGE_LIST of the page setup opens on (GotoBootFlowPage).
extern UINT32 gPendingStartPage;
// Set while a boot-flow message shows; its time-out timer.
extern EFI_EVENT gBootFlowMessageTimer;

// The row of the selected flow ("TPMBootFlow" when present and non-zero, else "BootFlow");
// null when no row has that id.
BOOT_FLOW_ENTRY *SelectBootFlowRow();
EFI_STATUS ApplyBootFlowAtPost();
EFI_STATUS ApplyBootFlowAtBoot();
VOID GotoBootFlowPage(BOOT_FLOW_ENTRY *Row);
// The flow-7 exit: clears the flow, leaves the depth and writes "BootFlow" = 0.
VOID ResetBootFlow();
VOID EFIAPI OnPostTimerTick(EFI_EVENT Event, VOID *Context);
VOID EFIAPI OnMessageTimeout(EFI_EVENT Event, VOID *Context);
EFI_STATUS BootFlowBootMenu(BOOT_FLOW_ENTRY *Row);
EFI_STATUS BootFlowBootSavedOption(BOOT_FLOW_ENTRY *Row);
EFI_STATUS BootFlowDelegateBoot(BOOT_FLOW_ENTRY *Row);
// Flow 0x0B's handler (POST hot keys).
EFI_STATUS BootFlowShowPlatformImage(BOOT_FLOW_ENTRY *Row);

// "BootFlow" as stored (0 when absent or of another size), and its write with the attributes
// it already has (boot-service access when absent).
UINT32 ReadStoredBootFlow();
EFI_STATUS WriteStoredBootFlow(UINT32 Flow);

// Hot-key wait from engine variable 2 (seconds; 10 written when absent): tenths of a second,
// POST_WAIT_FOREVER for 0xFFFF, 0 for no wait.
#define POST_WAIT_FOREVER 0xFFFFFFFFu
UINT32 ReadPostWaitTenths();
// Virtual pause of one pass of the hot-key wait loop, in microseconds.
#define POST_WAIT_POLL_US 10000u

// ---- Boot launch ----------------------------------------------------------------------------
inline EFI_GUID gEfiEventReadyToBootGuid = {0x7ce88fb3, 0x4bd7, 0x4679, {0x87, 0xa8, 0xa8, 0xd8, 0xde, 0xe5, 0x0d, 0x2b}};
#define EFI_EVENT_GROUP_READY_TO_BOOT gEfiEventReadyToBootGuid
inline EFI_GUID gBeforeEfiImageStartEventGuid = {0x3677770f, 0xefb2, 0x43b2, {0xb8, 0xae, 0xb3, 0x02, 0xe9, 0x60, 0x48, 0x82}};
inline EFI_GUID gAfterBootOptionEventGuid = {0x8c12a959, 0x70bc, 0x4362, {0xb4, 0x37, 0xb8, 0x05, 0x14, 0xa1, 0x91, 0x6e}};
inline EFI_GUID gBootListLaunchGuid = {0xc8ac3a9a, 0x3aea, 0x4526, {0xa2, 0xa3, 0xb5, 0x7e, 0x7f, 0x68, 0xc3, 0x7e}};
inline EFI_GUID gBootDelegationProtocolGuid = {0x30cb7768, 0xecde, 0x445a, {0xba, 0xac, 0x66, 0x54, 0x45, 0x09, 0x55, 0x22}};
inline EFI_GUID gShellProtocolGuid = {0x47c7b223, 0xc42a, 0x11d2, {0x8e, 0x57, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
inline EFI_GUID gShell2ProtocolGuid = {0x6302d008, 0x7f9b, 0x4f30, {0x87, 0xac, 0x60, 0xc9, 0xfe, 0xf5, 0xda, 0x4e}};
inline EFI_GUID gBuiltInShellFileGuid = {0xc57ad6b7, 0x0515, 0x40a8, {0x9d, 0x21, 0x55, 0x16, 0x52, 0x85, 0x4e, 0x37}};
typedef EFI_STATUS(EFIAPI *BOOT_DELEGATION_BOOT)();
typedef struct {
  BOOT_DELEGATION_BOOT Boot;
} BOOT_DELEGATION_PROTOCOL;

#define PROGRESS_CODE_BOOT_LAUNCH 0x03051001u
#define ERROR_CODE_BOOT_LOAD_FAILED 0x03051002u
#define ERROR_CODE_BOOT_RETURNED_ERROR 0x03051003u

#define REMOVABLE_MEDIA_BOOT_FILE u"\\EFI\\BOOT\\BOOTX64.EFI"

EFI_STATUS LaunchBootOption(EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *LoadOptions, UINT32 LoadOptionsSize,
                            BOOLEAN IsBootOption);
// EFI_NOT_FOUND when no Boot#### option has the number. OrderList may be null.
EFI_STATUS BootByOptionNumber(UINT16 OptionNumber, CONST UINT16 *OrderList, UINTN ListLength);
// Boot list entry N in table order.
EFI_STATUS BootFromBootList(UINTN N);
EFI_STATUS BootFirmwareFile(CONST EFI_GUID *FileGuid);
EFI_STATUS BootFileOnFileSystems(CONST CHAR16 *FileName);
// A new device path: the handle's path followed by a file-path node of Name (null: no memory
// or no device path on the handle).
EFI_DEVICE_PATH_PROTOCOL *NextFileSystemPath(EFI_HANDLE Handle, CONST CHAR16 *Name);
// For a path that starts with a USB class or USB WWID node: the file-system handle of the first
// matching USB device that holds the removable-media boot file, or null.
EFI_HANDLE FindUsbBootFileSystem(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// The full path of a short-form hard-drive path (new pool path), or null.
EFI_DEVICE_PATH_PROTOCOL *ExpandHardDriveDevicePath(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath);
VOID WatchForShellStart();
VOID CloseShellWatch();
VOID EFIAPI OnShellStarted(EFI_EVENT Event, VOID *Context);
// Launches that Secure Boot refused (each showed the Secure Boot box) since the driver loaded.
extern UINTN gSecureBootRefusals;
// The Secure Boot box, for EFI_SECURITY_VIOLATION only.
VOID ShowSecurityViolation(EFI_STATUS Status);
// The same box for EFI_SECURITY_VIOLATION and EFI_ACCESS_DENIED, with the POST status at
// POST_STATUS_SETUP_RUNNING while it shows.
VOID ReportLaunchFailure(EFI_STATUS Status);
// Puts the console in text mode and in the text screen's mode (100 x 31 during a launch) and
// clears it, so that a box of the launch is drawn where it is laid out.
VOID PrepareTextConsoleForBox();
// The raw section of the file from the first of the volumes that has it. *Buffer (pool, the
// caller frees) and *Size. The handle buffer (pool) is always freed, so the caller hands it over.
EFI_STATUS ReadFvRawSection(CONST EFI_GUID *FileGuid, VOID **Buffer, UINTN *Size, UINTN HandleCount,
                            EFI_HANDLE *HandleBuffer);

// The exit-action table of the special controls: {code, handler}, ended by code 0xFF.
typedef VOID (*EXIT_ACTION_HANDLER)();
typedef struct {
  UINT8 Code;
  EXIT_ACTION_HANDLER Handler;
} EXIT_ACTION_ENTRY;
#define EXIT_ACTION_END 0xFFu
extern CONST EXIT_ACTION_ENTRY gExitActionTable[];
// Runs the first row with the code; FALSE when none has it.
BOOLEAN RunExitAction(UINT8 Code);

// ---- Seams: parts that other work completes (post/PostFlowSeams.cpp holds weak bodies) -------
// Status byte of the keyboard controller (port 0x64); 0 where there is none.
UINT8 ReadKeyboardControllerStatus();
VOID WritePostCode(UINT8 Code);
// Stores a default setup-password record (engine start data).
EFI_STATUS InitializeEngineData();
// BBS priorities for a legacy option and the order list after it, and the device of the legacy
// option that boots first (the legacy device order's, post/LegacyDevOrder.h).
EFI_STATUS SetLegacyBootPriorities(UINT16 OptionNumber, CONST UINT16 *OrderList, UINTN ListLength);
EFI_STATUS MoveLegacyDeviceFirst(VOID *Option, UINTN DeviceIndex);
// Makes the N-th legacy option of gBootOptions (counting legacy options only) the current
// legacy group (gCurrentLegacyOption).
VOID SelectLegacyGroup(UINTN N);
