// setup-emu --dump-forms: parse HII form packages as setup entry would and print the tables.
#pragma once

#include <string>
#include <vector>

namespace emu {

// Files: HII package lists or bare packages; none: the board's own forms. A list the HII database
// refuses (one of a GUID given twice) is named on both outputs and not parsed. Returns the exit
// code (0, or 2 when a file cannot be read, 3 when the driver does not load).
int DumpForms(const std::vector<std::string> &files);

}  // namespace emu
