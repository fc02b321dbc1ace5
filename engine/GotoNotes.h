// The gotos of each page a parse builds, noted as their records are built, so that resolving
// the gotos after the join reads only their records instead of the head of every record.
#pragma once

#include "engine/SetupData.h"
#include "platform/Uefi.h"

// A goto record of the page being built: its offset in the control data and its position on
// the page (GOTO_POSITION_UNKNOWN when the page could not be seen), and what its record and
// opcode say, read as it is built: the record and the opcode are read again only where the
// note does not tell (Kind 0).
typedef struct {
  UINT32 Offset;
  UINT32 Position;
  UINT16 FormId;   // the form it names, with GOTO_NOTE_FORM
  UINT8 Kind;      // GOTO_NOTE_*
} NOTED_GOTO;
#define GOTO_POSITION_UNKNOWN 0xFFFFFFFFu
#define GOTO_NOTE_FORM 1u       // a REF of at least 15 bytes: its destination is the form FormId
#define GOTO_NOTE_NO_FORM 2u    // no form to look up: the table leaves its destination alone
#define GOTO_NOTE_RESOLVED 4u   // the resolution after the join would leave its record as it is
#define GOTO_NOTE_REFRESH 8u    // its record is in a refresh group: a refresh event keeps a copy

// What resolving a goto reads of its REF opcode, read while the opcode is still in cache: the
// resolution after the join then reads the record alone, of a form set parsed long before.
typedef struct {
  UINT64 OpcodeAddress;   // the opcode the facts were read from; 0: none (the opcode is read again)
  EFI_GUID FormSetGuid;   // REF3 and longer
  UINT16 FormId;          // REF and longer
  UINT16 QuestionId;      // REF2 and longer
  UINT16 DevicePath;      // REF4 and longer
  UINT8 Length;           // its length inside its package; 0: no REF to resolve
} GOTO_REF_FACTS;

// A listed goto of a noted page: its position and its opcode's facts.
typedef struct {
  UINT32 Position;
  UINT32 Offset;   // of its record in the control data, as it was noted
  GOTO_REF_FACTS Ref;
} NOTED_REF;

// From Begin to End (one parse of every form set) pages can be noted.
VOID BeginGotoNotes();
VOID EndGotoNotes();
BOOLEAN TakingGotoNotes();
// The page just appended at PageIndex holds exactly the gotos Gotos[0..Count-1], in order.
// They are checked against the page; a page whose notes do not match it, or that cannot be
// noted (memory is short), is left unnoted.
VOID NotePageGotos(UINT32 PageIndex, const PAGE_INFO *Page, const NOTED_GOTO *Gotos, UINTN Count);
// The gotos, in order of position, of the page that the resolution may change (those not noted
// GOTO_NOTE_RESOLVED); FALSE when the page was not noted (its controls are to be looked at one
// by one).
BOOLEAN NotedGotosOfPage(UINT32 PageIndex, const NOTED_REF **Gotos, UINT32 *Count);
// One past the last goto noted: those of later pages follow a page's own.
const NOTED_REF *NotedGotosEnd();
