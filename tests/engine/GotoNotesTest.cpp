// The goto notes a parse takes: a page's notes are kept only when they name exactly the records
// on the page, in order; anything else leaves the page to be read record by record. Gotos that
// their resolution would leave as they are count in that check but are not listed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emulator/machine/Machine.h"
#include "engine/GotoNotes.h"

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
    const UINT32 *positions = nullptr;
    UINT32 count = 0;
    ASSERT_EQ(NotedGotosOfPage(index, &positions, &count), c.kept);
    if (c.kept) {
      std::vector<UINT32> listed;
      for (const NOTED_GOTO &note : c.notes)
        if (!(note.Kind & GOTO_NOTE_RESOLVED)) listed.push_back(note.Position);
      EXPECT_EQ(std::vector<UINT32>(positions, positions + count), listed);
    }
    ++index;
  }
  // A page noted again takes the new notes; pages never noted and notes after the parse count
  // for nothing.
  const NOTED_GOTO bad[] = {{0x40, 2}};
  NotePageGotos(1, head, bad, 1);
  const UINT32 *positions = nullptr;
  UINT32 count = 0;
  EXPECT_FALSE(NotedGotosOfPage(1, &positions, &count));
  EXPECT_FALSE(NotedGotosOfPage(300, &positions, &count));
  EndGotoNotes();
  EXPECT_FALSE(NotedGotosOfPage(2, &positions, &count));
  const NOTED_GOTO good[] = {{0x40, 0}};
  NotePageGotos(5, head, good, 1);
  EXPECT_FALSE(NotedGotosOfPage(5, &positions, &count));
}

}  // namespace
