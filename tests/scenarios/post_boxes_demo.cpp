// Test-only program: loads the driver on the emulated machine and opens each POST text box
// through the installed post-services protocol, while a script types the keys and takes the
// screenshots. Exit code 0 when every box gave the answer its keys ask for and the script held.
//   post_boxes_demo SCRIPT SHOT_FOLDER
#include <cstdio>
#include <filesystem>
#include <string>

#include "emulator/console/Console.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"
#include "emulator/machine/Machine.h"
#include "emulator/machine/Script.h"
#include "engine/Globals.h"
#include "platform/Protocol/PostServices.h"
#include "platform/Protocol/SimpleText.h"
#include "post/PostFlow.h"
#include "textui/PostTextPopups.h"
#include "textui/ScreenBuffer.h"

namespace {

// Counts failed checks and a run that ended early; main turns any value but zero into exit code 1.
int gFailures = 0;

// Notes a failure and returns, so one wrong answer does not keep the later boxes from opening.
void Check(bool ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "post_boxes_demo: %s\n", what);
    ++gFailures;
  }
}

// The 100 x 31 text mode that the POST console start-up selects.
void Select100x31(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out) {
  // The loop does not stop at a match, so the last 100 x 31 mode wins. If no mode matches, the
  // console mode and both size globals stay as they were.
  for (UINTN mode = 0; mode < (UINTN)out->Mode->MaxMode; ++mode) {
    UINTN columns = 0, rows = 0;
    if (out->QueryMode(out, mode, &columns, &rows) == EFI_SUCCESS && columns == 100 && rows == 31) {
      out->SetMode(out, mode);
      // The mode is set straight on the console protocol here, so the size globals are set along
      // with it to keep the two in agreement.
      gScreenColumns = 100;
      gScreenRows = 31;
    }
  }
}

void FreshScreen() {
  ClearScreen();
  FlushScreen();
}

void RunBoxes(POST_SERVICES_PROTOCOL *post, EFI_BOOT_SERVICES *bs) {
  // 0xAA is none of the expected answers, so a box that reports success without storing a choice
  // still fails its check.
  UINT8 chosen = 0xAA;
  Check(post->ShowMessageBox((CHAR16 *)u"Exit Setup", (CHAR16 *)u"Save configuration changes and exit?", 3, &chosen) ==
            EFI_SUCCESS && chosen == 0,
        "Yes/No box: Yes expected");

  FreshScreen();
  // The answer is compared as a position in this array, not as a string ID: 1 means buttons[1], ID
  // 59, which is No.
  EFI_STRING_ID buttons[3] = {58, 59, 57};  // Yes, No, Cancel
  chosen = 0xAA;
  Check(post->ShowMessageBoxEx((CHAR16 *)u"Defaults", (CHAR16 *)u"Load optimized defaults?\r\nThe current values are lost.",
                               nullptr, 6, 4, buttons, 3, nullptr, 0, &chosen, nullptr) == EFI_SUCCESS &&
            chosen == 1,
        "custom box: the second button expected");

  FreshScreen();
  // All progress calls share this one variable by address, so it has to outlive the loop and the
  // last call.
  VOID *box = nullptr;
  CHAR16 footer[] = u"Do not switch off the computer";
  Check(post->ShowProgressBox(1, (CHAR16 *)u"Firmware Update", (CHAR16 *)u"Erasing flash blocks", footer, 0, &box,
                              nullptr) == EFI_SUCCESS,
        "progress box did not open");
  // Ten steps, 10 to 100. Steps 10 to 50 pass no text and those from 60 on pass the new one. Stall
  // counts microseconds, so the loop waits 1.5 seconds in total, which gives the script time to
  // act between steps.
  for (int percent = 10; percent <= 100; percent += 10) {
    post->ShowProgressBox(2, nullptr, percent < 60 ? nullptr : (CHAR16 *)u"Writing flash blocks", nullptr,
                          (UINT8)percent, &box, nullptr);
    bs->Stall(150000);
  }
  post->ShowProgressBox(3, nullptr, nullptr, nullptr, 0, &box, nullptr);

  FreshScreen();
  EFI_EVENT timer = nullptr;
  Check(post->ShowInfoBox((CHAR16 *)u"Please Wait", (CHAR16 *)u"Checking the drives...", 2, &timer) == EFI_SUCCESS,
        "info box");
  bs->Stall(2500000);

  FreshScreen();
  // Each buffer has one character more than the length given in its field (16, 6 and 12), which
  // leaves room for the terminating null.
  CHAR16 name[17] = u"", pin[7] = u"", word[13] = u"";
  // The caller's own texts, added to the system's package for the demo.
  EFI_STRING_ID title = AddStringAllLanguages(nullptr, u"Create Account");
  // The fields point at the local buffers above, and the typed texts are read back from there
  // after the call.
  POST_INPUT_FIELD fields[3] = {
      {AddStringAllLanguages(nullptr, u"User name"), 16, 3, 0, {0}, name},
      {AddStringAllLanguages(nullptr, u"PIN"), 6, 1, 0, {0}, pin},
      {AddStringAllLanguages(nullptr, u"Password"), 12, 0, 1, {0}, word},
  };
  Check(post->ShowInputBox(gEngineHiiHandle, title, fields, 3, nullptr) == EFI_SUCCESS, "input box not accepted");
  Check(std::u16string(name) == u"Alice" && std::u16string(pin) == u"1234" && std::u16string(word) == u"secret",
        "input box texts");

  FreshScreen();
  gPostStatus = POST_STATUS_INITIALISED;
  POST_MENU_ITEM items[5] = {};
  // Token 0 makes the third item the separator. It still counts as a position, so "Enter Setup" is
  // selection 3, not 2.
  EFI_STRING_ID tokens[5] = {AddStringAllLanguages(nullptr, u"UEFI: USB Flash Drive"),
                             AddStringAllLanguages(nullptr, u"UEFI: SATA SSD (Windows Boot Manager)"), 0,
                             AddStringAllLanguages(nullptr, u"Enter Setup"),
                             AddStringAllLanguages(nullptr, u"Network Boot (disabled)")};
  for (int i = 0; i < 5; ++i) items[i].TextToken = tokens[i];
  items[4].Type = POST_MENU_ITEM_DISABLED;
  // Starts at a value other than the expected 3, so a menu that stores nothing fails the check.
  UINT16 selection = 0;
  Check(post->ShowPostMenu(nullptr, AddStringAllLanguages(nullptr, u"Boot Menu"),
                           AddStringAllLanguages(nullptr, u"Up/Down: Select  Enter: Boot  Esc: Exit"), items, 5,
                           &selection) == EFI_SUCCESS &&
            selection == 3,
        "POST menu: the fourth item (after the separator) expected");
}

}  // namespace

// Exit code 2 means bad arguments or a script that did not load, 3 a driver or protocol that is
// not there, and 1 a failed check or script.
int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: post_boxes_demo SCRIPT SHOT_FOLDER\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(argv[2], error);
  emu::ScriptRunner script;
  script.SetScreenshotFolder(argv[2]);
  std::string message;
  // Loading comes before the machine is built, so a bad script ends the program without starting
  // the driver.
  if (!script.Load(argv[1], &message)) {
    fprintf(stderr, "post_boxes_demo: %s\n", message.c_str());
    return 2;
  }
  {
    // The inner block destroys the machine before the script's result is read, while the script,
    // declared outside, outlives it.
    emu::Machine machine;
    if (EFI_ERROR(machine.LoadDriver())) {
      fprintf(stderr, "post_boxes_demo: the driver did not load\n");
      return 3;
    }
    POST_SERVICES_PROTOCOL *post = nullptr;
    if (EFI_ERROR(machine.BootServices()->LocateProtocol(&gPostServicesProtocolGuid, nullptr, (VOID **)&post))) {
      fprintf(stderr, "post_boxes_demo: no post-services protocol\n");
      return 3;
    }
    Select100x31(machine.SystemTable()->ConOut);
    FreshScreen();
    // Started only once the text mode is set and the screen is cleared, so the script's run begins
    // with the first box and not with the driver's loading.
    script.Start();
    try {
      RunBoxes(post, machine.BootServices());
      script.Finish();
    } catch (const emu::RunEnded &end) {
      // A script check that did not hold ends the run; its line is in the failure.
      ++gFailures;
    }
    // Stands after the catch, so the last screen is saved even when the run ended early.
    machine.SaveScreenshot(std::string(argv[2]) + "/final.png");
  }
  if (script.Failed()) {
    fprintf(stderr, "post_boxes_demo: %s\n", script.Failure().c_str());
    return 1;
  }
  return gFailures == 0 ? 0 : 1;
}
