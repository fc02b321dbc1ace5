// Destinations of gotos (IFR REF opcodes of every length, UEFI 2.x "EFI_IFR_REF"): the page a
// REF leads to and the question it selects there, settled when the page list is joined.
#pragma once

#include "engine/GotoNotes.h"
#include "engine/SetupData.h"
#include "platform/Uefi.h"

// Settles the DestinationPage and RefQuestionId of a REF control of the page PageIndex:
//   REF  (15 bytes) the form id the parser resolved;
//   REF2 (17)       and the target question;
//   REF3 (33)       a form of another form set (that page is placed under the goto's page);
//   REF4 (35)       the form set of the driver whose device path the token names;
//   REF5 (13)       the reference held by the question's optimized default value.
// A reference that resolves nowhere leads back to the goto's own page (REF4, REF5) or keeps
// the parser's destination (REF3). EFI_UNSUPPORTED for a control that is no REF of a form set.
EFI_STATUS ResolveGotoTarget(UINT32 PageIndex, CONTROL_INFO *Control);
// What ResolveGotoTarget reads of the control's opcode (Length 0: no REF inside its package;
// OpcodeAddress 0: the control names no opcode).
VOID ReadGotoRefFacts(const CONTROL_INFO *Control, GOTO_REF_FACTS *Facts);
// ResolveGotoTarget for every REF control of every page with an HII handle.
VOID ResolveAllGotoTargets();
// The first page with an HII handle, that form id and a form-set record with that GUID.
// EFI_INVALID_PARAMETER when there is none.
EFI_STATUS FindPageByFormSetGuid(const EFI_GUID *FormSetGuid, UINT16 FormId, UINT32 *PageIndex);
