// Config Routing access to the drivers' variable stores: configuration strings (UEFI
// <ConfigHdr>, <ConfigRequest>, <ConfigResp>), reads and writes through HII Config Routing,
// name/value reads through the owning driver's HII Config Access, and the two services that
// hand a driver its own configuration text or question key.
#pragma once

#include "platform/Uefi.h"
#include "engine/SetupData.h"
#include "platform/Ifr.h"

// Set while the engine has a driver's Config Routing or Config Access code running; it admits
// BrowserCallback. It nests: whoever set it from clear clears it again (EnterDriverCall /
// LeaveDriverCall), an inner user leaves it set.
extern UINT8 gInDriverCall;
// TRUE when this call set the flag; pass the result to LeaveDriverCall.
BOOLEAN EnterDriverCall();
VOID LeaveDriverCall(BOOLEAN SetHere);

// First size tried for a configuration header, in bytes.
#define CONFIG_HEADER_FIRST_SIZE 50u
// Largest value that a configuration answer may carry, in bytes (VARIABLE_INFO.Size is 16-bit).
#define CONFIG_VALUE_MAX_BYTES 0x10000u
// Longest configuration string the engine scans, in characters, terminator excluded.
#define CONFIG_STRING_MAX_CHARS 0x100000u
// Name/value values up to this many bytes are numbers; longer ones are UCS-2 strings.
#define CONFIG_NUMBER_MAX_BYTES 8u

// Reads Size bytes at Offset of a routed variable (block or name/value store) into a new pool
// buffer (*Buffer, Size bytes on success; the caller frees it). A decoded value whose length is
// not Size (a name/value text value: longer than Size) is refused with EFI_INVALID_PARAMETER; an
// answer without its keys in order, or without the element, with EFI_NOT_FOUND.
EFI_STATUS ReadVariableThroughConfigRouting(VARIABLE_INFO *Variable, VOID **Buffer, UINTN Offset, UINTN Size);
// Writes Size bytes of Value at offset 0 through Config Routing's RouteConfig; Unused is not read.
EFI_STATUS WriteVariableThroughConfigRouting(VARIABLE_INFO *Variable, const VOID *Value, UINTN Unused, UINTN Size);

// Builds "GUID=...&NAME=...&PATH=..." for the variable's store and replaces (frees) *String by
// it; *Size receives the header's size in bytes including the terminator.
EFI_STATUS BuildConfigHeader(VARIABLE_INFO *Variable, CHAR16 **String, UINTN *Size);
// Writes the header into Buffer of *Size bytes. EFI_BUFFER_TOO_SMALL sets *Size to the bytes
// needed. Name null means the record's name; DriverHandle carries the Device Path protocol.
EFI_STATUS FormatConfigHeader(CHAR16 *Buffer, UINTN *Size, const VARIABLE_INFO *Variable, const CHAR16 *Name,
                              EFI_HANDLE DriverHandle);
// Appends "&OFFSET=%x&WIDTH=%x" to *Request (reallocated); *Size receives the new size in bytes.
EFI_STATUS AppendBlockRequest(CHAR16 **Request, UINTN *Size, UINTN Offset, UINTN Width);
// Checks the answer's keys: "GUID=" at the start, then "&NAME=", "&PATH=" and, for block stores,
// "&OFFSET=", "&WIDTH=", "&VALUE=" in this order. EFI_NOT_FOUND otherwise.
EFI_STATUS ValidateConfigAnswer(const CHAR16 *Answer, BOOLEAN NameValue);
// Decodes the hex digits at Hex (up to the first non-digit; 2 per byte, last byte first) into
// *Buffer of *BufferSize bytes. A too small (or null) buffer is replaced once by one of the
// needed size. On success *BufferSize is the decoded byte count. Odd or no digits, or more than
// CONFIG_VALUE_MAX_BYTES, give EFI_INVALID_PARAMETER.
EFI_STATUS ConvertConfigToBlock(UINT8 **Buffer, UINTN *BufferSize, const CHAR16 *Hex);
// Decodes a name/value element's value of Width bytes: a number (Width up to 8) as
// ConvertConfigToBlock, a wider value as UCS-2 text (4 digits per character, first character
// first) into a buffer of at least Width bytes. *BufferSize as in ConvertConfigToBlock.
EFI_STATUS ConvertConfigValue(UINT8 **Buffer, UINTN *BufferSize, const CHAR16 *Hex, UINTN Width);

// Hands an ACTION control's configuration string to Config Routing's RouteConfig.
EFI_STATUS RunActionConfigString(const CONTROL_INFO *Control);
// Calls the owning driver's Config Access Callback (CHANGED, 64-bit value) for a question id;
// returns the status of ApplyPendingFormChanges.
EFI_STATUS CallConfigAccessForKey(EFI_HII_HANDLE HiiHandle, EFI_QUESTION_ID QuestionId, UINT64 Value);

// Driver handle that published HiiHandle (HII Database GetPackageListHandle).
EFI_STATUS GetDriverHandleOfHiiHandle(EFI_HII_HANDLE HiiHandle, EFI_HANDLE *DriverHandle);
