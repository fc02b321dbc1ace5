// The split between the frame buffer and what shows it. The frame buffer is host memory that the
// Graphics Output protocol and the text console draw into; a presenter (a window back end) is told
// which rectangle changed after each drawing call. Headless runs have no presenter.
#pragma once

#include <cstdint>

namespace emu::console {

struct Rect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  bool Empty() const { return width == 0 || height == 0; }
};

// The smallest rectangle holding both (an empty one is ignored).
Rect Union(const Rect &a, const Rect &b);

class Presenter {
 public:
  virtual ~Presenter() = default;
  // pixels: 32-bit blue-green-red-reserved pixels, stride pixels per row.
  virtual void Present(const uint32_t *pixels, uint32_t width, uint32_t height, uint32_t stride,
                       const Rect &dirty) = 0;
};

}  // namespace emu::console
