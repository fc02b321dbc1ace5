// Scenario scripts: drive the emulated machine as a person would, and check what it shows.
//
//   # comment
//   key F2            one key stroke by name (F1-F12, Del, Enter, Esc, Tab, Up, Down, ...)
//   text "abc"        typed characters, one every 100 ms
//   wait 500          let 500 virtual milliseconds pass before the next line
//   screenshot NAME   writes NAME.png into the screenshot folder
//   expect-screen "text"   the text screen holds the text somewhere
//   expect-trace "text"    some trace line holds the text
//   pointer-move X Y       the pointer to screen pixel (X, Y)
//   pointer-press [left|right|third]   holds a button (left when none is named)
//   pointer-release        lets the buttons go
//   pointer-click X Y      moves there, presses the left button and lets it go 50 ms later
//   pointer-wheel N        N wheel steps (up when positive, down when negative)
//   formset-install NAME FILE   installs the HII package list in FILE (as the IFR builder writes
//                               it; relative paths from the script's folder) under NAME
//   formset-update NAME FILE    replaces the packages of NAME's list by those of FILE
//   formset-remove NAME         removes NAME's package list
//
// Lines run as the machine's virtual clock reaches them; what is left when the firmware stops
// runs at once. A check that does not hold fails the run with its line number.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace emu {

struct ScriptStep {
  int line = 0;
  std::string verb;
  std::string argument;
  unsigned long long atNs = 0;
};

class ScriptRunner {
 public:
  // Parses a script; on a syntax error answers false with the message.
  bool Load(const std::string &path, std::string *error);
  bool Parse(const std::string &text, std::string *error);
  void SetScreenshotFolder(const std::string &folder) { screenshotFolder_ = folder; }

  // Registers with the clock, so that steps run as virtual time passes; the script's time 0 is
  // OriginNs of the clock (power-on when not given).
  void Start(unsigned long long originNs = 0);
  // Runs the steps that are left, in order (the firmware has stopped).
  void Finish();
  void Stop();

  bool Failed() const { return !failure_.empty(); }
  const std::string &Failure() const { return failure_; }

 private:
  void RunDue(unsigned long long now);
  void RunStep(const ScriptStep &step);
  // The pointer and form-set commands; an error message, or empty.
  std::string RunPointerStep(const ScriptStep &step);
  std::string RunFormSetStep(const ScriptStep &step);

  std::vector<ScriptStep> steps_;
  size_t next_ = 0;
  int clockSource_ = -1;
  unsigned long long originNs_ = 0;
  std::string screenshotFolder_ = ".";
  std::string scriptFolder_ = ".";
  std::map<std::string, EFI_HII_HANDLE> formSets_;  // package lists the script installed
  std::string failure_;
  int screenshotCount_ = 0;
};

}  // namespace emu
