/*
 * Turns a scenario script into a list of timed steps and plays them against the emulated console,
 * pointer and HII database. Load reads the file and hands its text to Parse, which checks the
 * syntax of the whole script before anything runs and gives each step its virtual time. Start
 * hooks the runner into the clock, which then calls RunDue when the next step falls due; Finish
 * plays whatever is left without waiting. Both advance the same next_ index, so a step is taken
 * once. The first failure is kept in failure_ and turns the steps after it into no-ops.
 */
#include "emulator/machine/Script.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "emulator/console/Console.h"
#include "emulator/console/PointerDevice.h"
#include "emulator/core/Core.h"
#include "emulator/core/Clock.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"
#include "emulator/core/Ucs2.h"
#include "platform/Protocol/HiiDatabase.h"

namespace emu {
namespace {

constexpr unsigned long long kKeyIntervalNs = 100'000'000ull;
// A scripted click holds the button this long, so that a polling loop sees press and release.
constexpr unsigned long long kClickHoldNs = 50'000'000ull;

// The carriage return counts as a blank here, so a script saved with CRLF line ends parses like
// one with LF. A string of blanks alone gives an empty string.
std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// A quoted argument loses its quotes; \" and \\ are the only escapes.
bool Unquote(const std::string &arg, std::string *out) {
  if (arg.size() < 2 || arg.front() != '"' || arg.back() != '"') return false;
  out->clear();
  for (size_t i = 1; i + 1 < arg.size(); ++i) {
    if (arg[i] == '\\' && i + 2 < arg.size()) ++i;
    out->push_back(arg[i]);
  }
  return true;
}

// The words of an argument, split at blanks.
std::vector<std::string> Words(const std::string &arg) {
  std::vector<std::string> words;
  std::istringstream in(arg);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Decimal only, and the whole text must be the number: "12" and "-3" pass, "12px" fails because
// parsing stops at the p, and an empty text fails before strtoll could take it as 0.
bool ParseInt(const std::string &text, long long *value) {
  if (text.empty()) return false;
  char *end = nullptr;
  *value = strtoll(text.c_str(), &end, 10);
  return *end == 0;
}

// Checks a pointer or form-set command's arguments; an error message, or empty.
std::string CheckArguments(const std::string &verb, const std::string &arg) {
  // The checks made here are what lets RunPointerStep and RunFormSetStep index the words without
  // testing their number again. A file name ends at the first blank, so "formset-install NAME my
  // file" has three words and is refused.
  std::vector<std::string> w = Words(arg);
  long long a = 0, b = 0;
  if (verb == "pointer-move" || verb == "pointer-click")
    return w.size() == 2 && ParseInt(w[0], &a) && ParseInt(w[1], &b) && a >= 0 && b >= 0 ? "" : "needs X Y";
  if (verb == "pointer-press")
    return w.empty() || (w.size() == 1 && (w[0] == "left" || w[0] == "right" || w[0] == "third")) ? ""
                                                                                                   : "takes left, right or third";
  if (verb == "pointer-release") return w.empty() ? "" : "takes no argument";
  if (verb == "pointer-wheel") return w.size() == 1 && ParseInt(w[0], &a) && a != 0 ? "" : "needs a step count";
  if (verb == "formset-install" || verb == "formset-update") return w.size() == 2 ? "" : "needs NAME FILE";
  return w.size() == 1 ? "" : "needs NAME";  // formset-remove
}

// The verbs whose arguments CheckArguments knows. A verb added here needs a branch there too, or
// it falls through to the formset-remove rule. The internal verbs "char" and "pointer-down" are
// left out, so Parse rejects them when a script writes them itself.
bool IsDeviceCommand(const std::string &verb) {
  static const char *const kVerbs[] = {"pointer-move",    "pointer-press",  "pointer-release", "pointer-click",
                                       "pointer-wheel",   "formset-install", "formset-update",  "formset-remove"};
  for (const char *known : kVerbs)
    if (verb == known) return true;
  return false;
}

}  // namespace

bool ScriptRunner::Load(const std::string &path, std::string *error) {
  std::error_code fileError;
  if (!std::filesystem::is_regular_file(path, fileError)) {
    *error = "the script " + path + " is not a file";
    return false;
  }
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open script " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Kept for the relative file names of the form-set commands. A bare script name has an empty
  // parent path, which becomes the current folder; a script given straight to Parse keeps the
  // default, also the current folder.
  scriptFolder_ = std::filesystem::path(path).parent_path().string();
  if (scriptFolder_.empty()) scriptFolder_ = ".";
  return Parse(text.str(), error);
}

bool ScriptRunner::Parse(const std::string &text, std::string *error) {
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  // Script time so far, in nanoseconds. It only grows while parsing, through waits, typed keys and
  // clicks, so steps_ ends up sorted by atNs, which RunDue relies on when it stops at the first
  // step that is not due.
  unsigned long long at = 0;
  while (std::getline(in, raw)) {
    ++line;
    std::string s = Trim(raw);
    // A # starts a comment only at the beginning of a line; further along it belongs to the
    // argument.
    if (s.empty() || s[0] == '#') continue;
    size_t space = s.find_first_of(" \t");
    ScriptStep step;
    step.line = line;
    step.verb = s.substr(0, space);
    step.argument = space == std::string::npos ? "" : Trim(s.substr(space));
    if (step.verb == "wait") {
      char *end = nullptr;
      unsigned long long ms = strtoull(step.argument.c_str(), &end, 10);
      if (step.argument.empty() || *end) {
        *error = "line " + std::to_string(line) + ": wait needs milliseconds";
        return false;
      }
      // A wait adds no step of its own; it shifts everything after it. "wait 500" adds 500,000,000
      // ns.
      at += ms * 1'000'000ull;
      continue;
    }
    bool quoted = step.verb == "text" || step.verb == "expect-screen" || step.verb == "expect-trace";
    if (quoted) {
      std::string unq;
      if (!Unquote(step.argument, &unq)) {
        *error = "line " + std::to_string(line) + ": " + step.verb + " needs a quoted text";
        return false;
      }
      step.argument = unq;
    } else if (IsDeviceCommand(step.verb)) {
      std::string why = CheckArguments(step.verb, step.argument);
      if (!why.empty()) {
        *error = "line " + std::to_string(line) + ": " + step.verb + " " + why;
        return false;
      }
    } else if (step.verb != "key" && step.verb != "screenshot") {
      *error = "line " + std::to_string(line) + ": unknown command '" + step.verb + "'";
      return false;
    }
    if ((step.verb == "key" || step.verb == "screenshot") && step.argument.empty()) {
      *error = "line " + std::to_string(line) + ": " + step.verb + " needs an argument";
      return false;
    }
    step.atNs = at;
    if (step.verb == "text") {
      // Typed as a person types: one key stroke every 100 ms, since the firmware's key readers
      // take one stroke and may drop what is queued behind it.
      std::u16string typed = Ucs2FromUtf8(step.argument);
      for (size_t i = 0; i < typed.size(); ++i) {
        ScriptStep key = step;
        key.verb = "char";
        key.argument = Utf8FromUcs2(typed.substr(i, 1));
        key.atNs = at;
        steps_.push_back(key);
        // The time also advances after the last character: "abc" typed at 0 gives keys at 0, 100
        // and 200 ms, and the next line runs at 300 ms. An empty text adds no step and takes no
        // time.
        at += kKeyIntervalNs;
      }
      continue;
    }
    if (step.verb == "pointer-click") {
      // A click becomes two steps. One at 200 ms presses at 200 ms and releases at 250 ms, and the
      // following line is due at 250 ms as well, after the release because it comes later in the
      // list.
      ScriptStep down = step;
      down.verb = "pointer-down";
      steps_.push_back(down);
      at += kClickHoldNs;
      ScriptStep up = step;
      up.verb = "pointer-release";
      up.argument.clear();
      up.atNs = at;
      steps_.push_back(up);
      continue;
    }
    steps_.push_back(step);
  }
  return true;
}

void ScriptRunner::Start(unsigned long long originNs) {
  originNs_ = originNs;
  // The first callback tells the clock when to wake the runner, with UINT64_MAX meaning no step is
  // left; the second runs what is due. Both hold this, so the runner must stay alive and in place
  // until Stop or Finish removes the source.
  clockSource_ = Clock::AddDeadlineSource(
      [this]() -> uint64_t { return next_ < steps_.size() ? originNs_ + steps_[next_].atNs : UINT64_MAX; },
      [this](uint64_t now) { RunDue(now); });
}

void ScriptRunner::Stop() {
  if (clockSource_ >= 0) Clock::RemoveDeadlineSource(clockSource_);
  // Back to -1, so that a second Stop, or Finish after Stop, removes nothing.
  clockSource_ = -1;
}

void ScriptRunner::RunDue(unsigned long long now) {
  // One wake-up may run several steps, since lines without a wait between them share the same
  // time.
  while (next_ < steps_.size() && originNs_ + steps_[next_].atNs <= now) {
    // The index moves on before the step runs, so a step that has begun is not picked again,
    // whatever happens inside it.
    RunStep(steps_[next_++]);
    // A check that fails while the firmware runs ends the run there.
    if (Failed()) EndRun(RunEnded::kScenarioEnd, 1, failure_);
  }
}

void ScriptRunner::Finish() {
  // Leaving the clock first keeps RunDue from taking steps while the loop below goes through the
  // same list. After a failure the loop still reaches the end, but RunStep does nothing.
  Stop();
  while (next_ < steps_.size()) RunStep(steps_[next_++]);
}

void ScriptRunner::RunStep(const ScriptStep &step) {
  // Only the first failure is kept; a later one would hide the line that caused it.
  if (Failed()) return;
  auto fail = [&](const std::string &why) {
    failure_ = "script line " + std::to_string(step.line) + ": " + why;
    Trace("script", "%s", failure_.c_str());
  };
  Trace("script", "line %d: %s %s", step.line, step.verb.c_str(), step.argument.c_str());
  if (step.verb == "key") {
    if (!console::PushKeyByName(step.argument)) fail("unknown key '" + step.argument + "'");
  } else if (step.verb == "char") {
    console::PushText(Ucs2FromUtf8(step.argument));
  } else if (step.verb == "screenshot") {
    std::string path = screenshotFolder_ + "/" + step.argument + ".png";
    if (!console::SaveScreenshot(path)) fail("cannot write " + path);
  } else if (step.verb == "expect-screen") {
    if (!console::ScreenContains(Ucs2FromUtf8(step.argument)))
      fail("the screen does not show \"" + step.argument + "\"");
  } else if (step.verb == "expect-trace") {
    if (!TraceContains(step.argument)) fail("no trace line holds \"" + step.argument + "\"");
  } else if (step.verb.rfind("pointer-", 0) == 0) {
    std::string why = RunPointerStep(step);
    if (!why.empty()) fail(why);
  } else if (step.verb.rfind("formset-", 0) == 0) {
    std::string why = RunFormSetStep(step);
    if (!why.empty()) fail(why);
  }
}

// Parse has already split "pointer-click" into "pointer-down" and "pointer-release", so those are
// the verbs that arrive here. For "pointer-down" the move comes before the button, so that the
// press lands on the new position.
std::string ScriptRunner::RunPointerStep(const ScriptStep &step) {
  std::vector<std::string> w = Words(step.argument);
  if (step.verb == "pointer-move" || step.verb == "pointer-down") {
    console::MovePointer(std::stoi(w[0]), std::stoi(w[1]));
    if (step.verb == "pointer-down") console::SetPointerButtons(POINTER_BUTTON_LEFT_DOWN);
  } else if (step.verb == "pointer-press") {
    std::string button = w.empty() ? "left" : w[0];
    console::SetPointerButtons(button == "right"   ? POINTER_BUTTON_RIGHT_DOWN
                               : button == "third" ? POINTER_BUTTON_THIRD
                                                   : POINTER_BUTTON_LEFT_DOWN);
  } else if (step.verb == "pointer-release") {
    console::SetPointerButtons(POINTER_BUTTON_NONE);
  } else if (step.verb == "pointer-wheel") {
    console::PushPointerWheel(std::stoi(w[0]));
  }
  return "";
}

std::string ScriptRunner::RunFormSetStep(const ScriptStep &step) {
  std::vector<std::string> w = Words(step.argument);
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  EFI_BOOT_SERVICES *bs = core::BootServices();
  if (bs == nullptr || EFI_ERROR(bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&database)))
    return "no HII database";
  const std::string &name = w[0];
  auto known = formSets_.find(name);
  if (step.verb == "formset-remove") {
    if (known == formSets_.end()) return "no form set named " + name;
    EFI_STATUS status = database->RemovePackageList(database, known->second);
    // The name is forgotten even when the database reports an error, so a later formset-install
    // may use it again.
    formSets_.erase(known);
    return EFI_ERROR(status) ? "the form set " + name + " could not be removed" : "";
  }
  std::filesystem::path file = w[1];
  if (file.is_relative()) file = std::filesystem::path(scriptFolder_) / file;
  std::ifstream in(file, std::ios::binary);
  if (!in) return "cannot read " + file.string();
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The database is handed a pointer to a list header, so a file shorter than that header is
  // turned away first.
  if (bytes.size() < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) return file.string() + " holds no package list";
  auto *list = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(bytes.data());
  if (step.verb == "formset-install") {
    if (known != formSets_.end()) return "a form set named " + name + " is installed already";
    EFI_HII_HANDLE handle = nullptr;
    if (EFI_ERROR(database->NewPackageList(database, list, nullptr, &handle))) return "the HII database refused " + file.string();
    // The handle is stored only after the database took the list; update and remove find the list
    // again through this name.
    formSets_[name] = handle;
    return "";
  }
  if (known == formSets_.end()) return "no form set named " + name;
  return EFI_ERROR(database->UpdatePackageList(database, known->second, list)) ? "the HII database refused " + file.string()
                                                                               : "";
}

}  // namespace emu
