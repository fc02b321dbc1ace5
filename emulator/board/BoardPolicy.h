// The board policy record that another of the board's drivers publishes as the interface of
// its protocol. The setup driver reads two bytes of it for the user-password check at POST.
// The board's own settings are byte 0 = 1 (the check at POST is left to "CheckUserPSW") and
// byte 69 = 0; the machine may be built with others, and a test may change the bytes in place.
#pragma once

#include "platform/Protocol/BoardPolicy.h"

namespace emu::board {

void InstallBoardPolicy(UINT8 SkipPostPasswordCheck = 1, UINT8 ForcePostPasswordCheck = 0);
void UninstallBoardPolicy();
// The installed record (its bytes may be changed in place).
BOARD_POLICY_RECORD &BoardPolicyRecord();

}  // namespace emu::board
