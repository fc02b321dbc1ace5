// The board policy record that another of the board's drivers publishes as the interface of
// its protocol. The setup driver reads two bytes of it for the user-password check at POST.
// The board's own settings: byte 0 = 1 (the check at POST is left to "CheckUserPSW"), byte
// 69 = 0; a test may change the bytes before the driver looks.
#pragma once

#include "platform/Protocol/BoardPolicy.h"

namespace emu::board {

void InstallBoardPolicy();
void UninstallBoardPolicy();
// The installed record (its bytes may be changed in place).
BOARD_POLICY_RECORD &BoardPolicyRecord();

}  // namespace emu::board
