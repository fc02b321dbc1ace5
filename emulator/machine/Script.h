// Scenario scripts: drive the emulated machine as a person would, and check what it shows.
//
//   # comment
//   key F2            one key stroke by name (F1-F12, Del, Enter, Esc, Tab, Up, Down, ...)
//   text "abc"        typed characters, one every 100 ms
//   wait 500          let 500 virtual milliseconds pass before the next line
//   screenshot NAME   writes NAME.png into the screenshot folder
//   expect-screen "text"   the text screen holds the text somewhere
//   expect-trace "text"    some trace line holds the text
//
// Lines run as the machine's virtual clock reaches them; what is left when the firmware stops
// runs at once. A check that does not hold fails the run with its line number.
#pragma once

#include <string>
#include <vector>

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

  // Registers with the clock, so that steps run as virtual time passes.
  void Start();
  // Runs the steps that are left, in order (the firmware has stopped).
  void Finish();
  void Stop();

  bool Failed() const { return !failure_.empty(); }
  const std::string &Failure() const { return failure_; }

 private:
  void RunDue(unsigned long long now);
  void RunStep(const ScriptStep &step);

  std::vector<ScriptStep> steps_;
  size_t next_ = 0;
  int clockSource_ = -1;
  std::string screenshotFolder_ = ".";
  std::string failure_;
  int screenshotCount_ = 0;
};

}  // namespace emu
