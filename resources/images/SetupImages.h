// The setup program's own images (resources/images), PNG files drawn at build time.
#pragma once

#include <cstddef>

struct SETUP_IMAGE {
  int id;            // in the setup image package; 0 for the placeholder
  const char *name;  // file name
  const unsigned char *bytes;
  size_t size;
};

extern const SETUP_IMAGE kSetupImages[];
extern const unsigned kSetupImageCount;
