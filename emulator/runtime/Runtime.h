// The emulated machine's runtime services: variables (volatile in memory, non-volatile kept in
// one NVRAM file), the real-time clock and its wake-up alarm, the monotonic count and
// ResetSystem, which ends the run.
//
// NVRAM file format (version 1, every integer little-endian):
//   offset 0   "BVXNVRAM"                magic, 8 bytes
//   offset 8   u32 version               1
//   offset 12  u32 count                 number of records that follow
//   records, each:
//     u32 nameLength                     in UCS-2 characters, without the terminating NUL
//     u16 name[nameLength]
//     u8  guid[16]                       EFI_GUID as laid out in memory
//     u32 attributes                     always with EFI_VARIABLE_NON_VOLATILE
//     u32 dataLength                     at least 1
//     u8  data[dataLength]
//   u32 crc                              CRC-32 (IEEE, as zlib's crc32) of every byte before it
// A file that does not follow this exactly (wrong magic or version, a record past the end,
// bytes after the last record, a CRC mismatch, an empty or duplicate name) is corrupt.
//
// The file is rewritten after each change of a non-volatile variable: the whole store is
// written to FILE.tmp, flushed to the disk with fsync, then renamed over FILE, so a run that ends
// at any moment leaves either the old or the new file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace emu::runtime {

struct Options {
  std::string nvramPath;  // empty: memory only
  EFI_TIME startTime = {2026, 12, 27, 12, 0, 0, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
  // Storage limits reported by QueryVariableInfo and enforced by SetVariable.
  uint64_t nonVolatileStorageSize = 512 * 1024;
  uint64_t volatileStorageSize = 512 * 1024;
  uint64_t maximumVariableSize = 64 * 1024;  // name (with its NUL) plus data
};

struct Variable {
  std::u16string name;
  EFI_GUID guid;
  uint32_t attributes;
  std::vector<uint8_t> data;
};

// Builds the runtime services table (a second Create replaces the first). Loads the NVRAM file
// when one is named and exists; a corrupt file is moved aside to FILE.corrupt and the run starts
// from an empty store.
EFI_RUNTIME_SERVICES *Create(const Options &options);
void Destroy();
// The table of the last Create, or nullptr.
EFI_RUNTIME_SERVICES *Services();

// Direct access for tests and for the machine's seeding. Put writes without the attribute
// rules of SetVariable (it replaces a variable's attributes) and saves the file when the variable
// is non-volatile; empty data deletes. Both are traced like SetVariable.
std::optional<Variable> Find(const std::u16string &name, const EFI_GUID &guid);
void Put(const std::u16string &name, const EFI_GUID &guid, uint32_t attributes, std::vector<uint8_t> data);
bool Erase(const std::u16string &name, const EFI_GUID &guid);
// Every variable, in creation order (the order GetNextVariableName walks).
std::vector<Variable> List();

// The NVRAM file format above without the file: the bytes of the non-volatile variables, and
// back (false with the reason for bytes that are not a valid file).
std::vector<uint8_t> SerializeNvramFile(const std::vector<Variable> &vars);
bool ParseNvramFile(const std::vector<uint8_t> &file, std::vector<Variable> &vars, std::string &why);

// Fault injection. FailWriteAfter(n): the next n writes of the non-volatile store succeed,
// every later one fails (SetVariable answers EFI_DEVICE_ERROR and nothing changes); n < 0 turns
// it off. InterruptSaveAfter(k): the next save stops after k records of the new file are
// written, as if the power went, and the run ends with a reset (emu::RunEnded); the file on disk
// keeps the old store. k < 0 turns it off. Put and Erase take no part in either.
void FailWriteAfter(int n);
void InterruptSaveAfter(int variablesWritten);

// The registry-format text of a GUID, upper case: "8BE4DF61-93CA-11D2-AA0D-00E098032B8C".
std::string GuidText(const EFI_GUID &guid);
// True when the fields of Time are in the ranges the UEFI specification gives for EFI_TIME
// (day within the month, leap years included).
bool IsValidTime(const EFI_TIME &time);

}  // namespace emu::runtime
