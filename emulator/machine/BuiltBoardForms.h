// The board drivers' HII package lists, built with the program (emulator/machine/formsgen).
#pragma once

#include "emulator/board/BoardForms.h"

namespace emu {

// The lists of board::BuildBoardDriverFormPackageLists() as the build made them.
board::BoardFormPackageLists BuiltBoardFormPackageLists();

}  // namespace emu
