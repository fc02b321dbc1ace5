#include "emulator/machine/Script.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "emulator/console/Console.h"
#include "emulator/core/Clock.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"
#include "emulator/core/Ucs2.h"

namespace emu {
namespace {

constexpr unsigned long long kKeyIntervalNs = 100'000'000ull;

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
  return Parse(text.str(), error);
}

bool ScriptRunner::Parse(const std::string &text, std::string *error) {
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  unsigned long long at = 0;
  while (std::getline(in, raw)) {
    ++line;
    std::string s = Trim(raw);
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
        at += kKeyIntervalNs;
      }
      continue;
    }
    steps_.push_back(step);
  }
  return true;
}

void ScriptRunner::Start() {
  clockSource_ = Clock::AddDeadlineSource(
      [this]() -> uint64_t { return next_ < steps_.size() ? steps_[next_].atNs : UINT64_MAX; },
      [this](uint64_t now) { RunDue(now); });
}

void ScriptRunner::Stop() {
  if (clockSource_ >= 0) Clock::RemoveDeadlineSource(clockSource_);
  clockSource_ = -1;
}

void ScriptRunner::RunDue(unsigned long long now) {
  while (next_ < steps_.size() && steps_[next_].atNs <= now) {
    RunStep(steps_[next_++]);
    // A check that fails while the firmware runs ends the run there.
    if (Failed()) EndRun(RunEnded::kScenarioEnd, 1, failure_);
  }
}

void ScriptRunner::Finish() {
  Stop();
  while (next_ < steps_.size()) RunStep(steps_[next_++]);
}

void ScriptRunner::RunStep(const ScriptStep &step) {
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
  }
}

}  // namespace emu
