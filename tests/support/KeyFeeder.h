// Types keys one at a time as virtual time passes, as a person would: the key readers drop
// strokes that wait behind the one they take. Before each key it notes what the screen shows,
// so a test can tell which boxes came up. When the keys run out it presses Esc now and then, so
// that a box that missed its key ends (and the test fails on its checks instead of hanging).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/console/Console.h"
#include "emulator/core/Clock.h"

namespace testsupport {

class KeyFeeder {
 public:
  explicit KeyFeeder(std::vector<std::string> keys, uint64_t stepNs = kDefaultStepNs)
      : keys_(std::move(keys)), stepNs_(stepNs) {
    due_ = emu::Clock::NowNs() + stepNs_;
    id_ = emu::Clock::AddDeadlineSource([this] { return due_; }, [this](uint64_t now) { Run(now); });
  }
  ~KeyFeeder() { emu::Clock::RemoveDeadlineSource(id_); }
  KeyFeeder(const KeyFeeder &) = delete;
  KeyFeeder &operator=(const KeyFeeder &) = delete;

  size_t Remaining() const { return keys_.size() - next_; }
  bool Rescued() const { return rescues_ > 0; }
  // TRUE when the screen showed the text before one of the keys was typed.
  bool Seen(const std::u16string &text) const {
    for (const std::u16string &screen : screens_)
      if (screen.find(text) != std::u16string::npos) return true;
    return false;
  }

 private:
  static constexpr uint64_t kDefaultStepNs = 150'000'000;  // 150 ms between strokes
  void Run(uint64_t now) {
    if (now < due_) return;
    if (next_ < keys_.size()) {
      screens_.push_back(Screen());
      emu::console::PushKeyByName(keys_[next_++]);
      due_ = now + stepNs_;
    } else if (rescues_ < 20) {
      ++rescues_;
      emu::console::PushKeyByName("Esc");
      due_ = now + 2'000'000'000ull;
    } else {
      due_ = UINT64_MAX;
    }
  }
  static std::u16string Screen() {
    std::u16string all;
    for (int r = 0; r < emu::console::TextRows(); ++r) all += emu::console::TextRow(r) + u"\n";
    return all;
  }
  std::vector<std::string> keys_;
  uint64_t stepNs_;
  size_t next_ = 0;
  int rescues_ = 0;
  uint64_t due_ = UINT64_MAX;
  int id_ = -1;
  std::vector<std::u16string> screens_;
};

}  // namespace testsupport
