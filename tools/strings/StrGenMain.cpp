// strgen: compiles the system's string sources into an HII package list (see StringCompiler.h).
#include <cstdio>

#include "tools/strings/StringCompiler.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  int status = strgen::RunStrgen(args, out, err);
  fputs(out.c_str(), stdout);
  fputs(err.c_str(), stderr);
  return status;
}
