// The goto notes a parse takes: a page's notes are kept only when they name exactly the records
// on the page, in order; anything else leaves the page to be read record by record. Gotos that
// their resolution would leave as they are count in that check but are not listed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emulator/machine/Machine.h"
#include "engine/GotoNotes.h"
#include "engine/IfrAccessors.h"
#include "platform/Ifr.h"

namespace {

// A page head followed by the offsets of its controls.
std::vector<UINT8> Page(const std::vector<UINT32> &offsets) {
  std::vector<UINT8> page(PAGE_HEAD_SIZE + offsets.size() * 4);
  PAGE_INFO head{};
  head.ControlCount = static_cast<UINT32>(offsets.size());
  std::memcpy(page.data(), &head, sizeof head);
  if (!offsets.empty()) std::memcpy(page.data() + PAGE_HEAD_SIZE, offsets.data(), offsets.size() * 4);
  return page;
}

TEST(GotoNotes, KeptOnlyWhenTheyNameThePageRecordsInOrder) {
  emu::Machine machine;
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  const std::vector<UINT8> page = Page({0x40, 0x80, 0xC0, 0x100});
  const auto *head = reinterpret_cast<const PAGE_INFO *>(page.data());
  struct Case {
    const char *what;
    std::vector<NOTED_GOTO> notes;
    bool kept;
  } cases[] = {
      {"two gotos", {{0x80, 1}, {0x100, 3}}, true},
      {"a goto its resolution leaves as it is: checked, not listed", {{0x40, 0, 0, GOTO_NOTE_RESOLVED}, {0xC0, 2}}, true},
      {"a goto left as it is, at a position past the controls", {{0x80, 1}, {0x140, 4, 0, GOTO_NOTE_RESOLVED}}, false},
      {"none", {}, true},
      {"a position past the controls", {{0x80, 1}, {0x140, 4}}, false},
      {"a position the page could not tell", {{0x80, GOTO_POSITION_UNKNOWN}}, false},
      {"an offset the position does not hold", {{0xC0, 1}}, false},
      {"positions out of order", {{0x100, 3}, {0x80, 1}}, false},
      {"a position twice", {{0x80, 1}, {0x80, 1}}, false},
  };
  BeginGotoNotes();
  UINT32 index = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    NotePageGotos(index, head, c.notes.data(), c.notes.size());
    const NOTED_REF *gotos = nullptr;
    UINT32 count = 0;
    ASSERT_EQ(NotedGotosOfPage(index, &gotos, &count), c.kept);
    if (c.kept) {
      std::vector<UINT32> listed, positions;
      for (const NOTED_GOTO &note : c.notes)
        if (!(note.Kind & GOTO_NOTE_RESOLVED)) listed.push_back(note.Position);
      for (UINT32 k = 0; k < count; ++k) positions.push_back(gotos[k].Position);
      EXPECT_EQ(positions, listed);
    }
    ++index;
  }
  // A page noted again takes the new notes; pages never noted and notes after the parse count
  // for nothing.
  const NOTED_GOTO bad[] = {{0x40, 2}};
  NotePageGotos(1, head, bad, 1);
  const NOTED_REF *gotos = nullptr;
  UINT32 count = 0;
  EXPECT_FALSE(NotedGotosOfPage(1, &gotos, &count));
  EXPECT_FALSE(NotedGotosOfPage(300, &gotos, &count));
  EndGotoNotes();
  EXPECT_FALSE(NotedGotosOfPage(2, &gotos, &count));
  const NOTED_GOTO good[] = {{0x40, 0}};
  NotePageGotos(5, head, good, 1);
  EXPECT_FALSE(NotedGotosOfPage(5, &gotos, &count));
}

// A listed goto keeps what resolving it reads of its REF, read from the record and opcode as the
// page is noted; what cannot be read there is left for the resolution to read.
TEST(GotoNotes, ListedGotosKeepWhatTheirOpcodesSay) {
  emu::Machine machine;
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  const EFI_GUID guid = {0x5a1b2c3d, 0x4e5f, 0x6071, {0x82, 0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xf9}};
  // A REF4 (35 bytes: form 7, question 9, the GUID, device path token 0x31) and a REF3 whose
  // length runs past its package.
  std::vector<UINT8> package(35 + 33 - 1, 0);
  package[0] = EFI_IFR_REF_OP;
  package[1] = 35;
  package[13] = 7;
  package[15] = 9;
  std::memcpy(&package[17], &guid, sizeof guid);
  package[33] = 0x31;
  package[35] = EFI_IFR_REF_OP;
  package[36] = 33;
  ASSERT_EQ(RegisterIfrPackage(package.data(), package.size()), EFI_SUCCESS);
  std::vector<UINT64> records(3 * sizeof(CONTROL_INFO) / 8, 0);
  auto *controls = reinterpret_cast<CONTROL_INFO *>(records.data());
  controls[0].OpcodeAddress = reinterpret_cast<UINT64>(package.data());
  controls[1].OpcodeAddress = reinterpret_cast<UINT64>(package.data() + 35);
  const GROWABLE_BUFFER saved = gControlDataPiece;
  gControlDataPiece = {reinterpret_cast<UINT8 *>(records.data()), records.size() * 8, 2 * sizeof(CONTROL_INFO)};
  const UINT32 first = 0, second = sizeof(CONTROL_INFO), outside = 2 * sizeof(CONTROL_INFO);
  const std::vector<UINT8> page = Page({first, second, outside});
  const NOTED_GOTO notes[] = {{first, 0}, {second, 1}, {outside, 2}};
  BeginGotoNotes();
  NotePageGotos(1, reinterpret_cast<const PAGE_INFO *>(page.data()), notes, 3);
  const NOTED_REF *gotos = nullptr;
  UINT32 count = 0;
  ASSERT_TRUE(NotedGotosOfPage(1, &gotos, &count));
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(gotos[0].Ref.OpcodeAddress, controls[0].OpcodeAddress);
  EXPECT_EQ(gotos[0].Ref.Length, 35);
  EXPECT_EQ(gotos[0].Ref.FormId, 7);
  EXPECT_EQ(gotos[0].Ref.QuestionId, 9);
  EXPECT_EQ(gotos[0].Ref.DevicePath, 0x31);
  EXPECT_EQ(std::memcmp(&gotos[0].Ref.FormSetGuid, &guid, sizeof guid), 0);
  EXPECT_EQ(gotos[1].Ref.OpcodeAddress, controls[1].OpcodeAddress);
  EXPECT_EQ(gotos[1].Ref.Length, 0) << "an opcode longer than its package is no REF to resolve";
  EXPECT_EQ(gotos[2].Ref.OpcodeAddress, 0u) << "a record past the control data is read at the resolution";
  EXPECT_EQ(gotos[2].Offset, outside);
  EndGotoNotes();
  gControlDataPiece = saved;
  UnregisterIfrPackage(package.data());
}

}  // namespace
