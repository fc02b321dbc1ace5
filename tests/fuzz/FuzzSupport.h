// What the fuzz targets share: one emulated machine per process with the driver loaded (built at
// the first input, never torn down), package lists in and out of its HII database, the check that
// an input gave back every pool block it took, and a reader of the input's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "platform/Uefi.h"

namespace fuzz {

// The machine of this process, made at the first call with the driver loaded; aborts when the
// driver does not load (no input could then reach the code under test). A process uses one of
// the two: the board's whole machine, or one without the board's form sets and drivers, where
// the input brings what the code reads.
emu::Machine &BoardMachine();
emu::Machine &BareMachine();

EFI_BOOT_SERVICES *Bs();
EFI_RUNTIME_SERVICES *Rt();

// A package list of the input: the input itself when it starts with a list header whose length
// is the input's size, else the input as one package of a new list (list GUID 0x46...).
std::vector<uint8_t> AsPackageList(const uint8_t *data, size_t size);

// NewPackageList on no driver handle; null when the database refuses the list.
EFI_HII_HANDLE InstallPackageList(const std::vector<uint8_t> &list);
void RemovePackageList(EFI_HII_HANDLE handle);

// Which blocks are kept on purpose.
enum class Kept {
  Nothing,
  // The buffers of the variable caches: an input may write a cached variable (its entry then
  // takes a new buffer, as a write past its end does) and the cache keeps it.
  CacheBuffers,
};

// The span of one input: when it ends, every pool block taken since it began must be free again
// or kept on purpose (else it aborts, a finding), and the trace lines of the input are dropped
// (the machine keeps them in memory, which would grow without end).
class InputScope {
 public:
  explicit InputScope(Kept kept = Kept::Nothing);
  ~InputScope();
  InputScope(const InputScope &) = delete;
  InputScope &operator=(const InputScope &) = delete;

 private:
  uint64_t mark_;
  Kept kept_;
};

// The machine's variables as they were when it was made; Restore puts them back (and removes
// any added since), so that what one input wrote does not reach the next.
class VariableSnapshot {
 public:
  VariableSnapshot();
  void Restore() const;

 private:
  std::vector<emu::runtime::Variable> variables_;
};

// Reads the input front to back; past the end every read gives zeros.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  // The next n bytes (fewer at the end).
  std::vector<uint8_t> Bytes(size_t n);
  // Everything not read yet.
  std::vector<uint8_t> Rest();
  // The rest as UCS-2 characters, with a terminating 0 of the harness's own.
  std::vector<CHAR16> RestAsText();
  size_t Left() const { return size_ - at_; }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzz
