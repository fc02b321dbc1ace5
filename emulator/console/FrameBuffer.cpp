/*
 * Holds the pixels behind Graphics Output: one packed 32-bit buffer, replaced whole by each
 * successful mode set and written by Fill and Blt. Protocol calls enter through static thunks that
 * recover the object and forward to it. A write clips or checks its rectangle first, then lets
 * BeforeWrite ask for huge pages, then touches memory. Blt and SetMode notify their listener and
 * present the changed area; Fill does neither, so a direct caller has to present its own changes.
 */
#include "emulator/console/FrameBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "emulator/console/ConsoleServices.h"
#include "emulator/core/HugePages.h"
#include "emulator/core/Trace.h"

namespace emu::console {

// The smallest rectangle covering both. An empty one is dropped first, as its position would
// otherwise stretch the result. {8,16,8,16} with {24,0,8,16} spans x 8 to 32 and y 0 to 32, giving
// {8,0,24,32}.
Rect Union(const Rect &a, const Rect &b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  uint32_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

FrameBuffer::FrameBuffer(std::vector<std::pair<uint32_t, uint32_t>> modes, std::pair<uint32_t, uint32_t> initial)
    : modes_(std::move(modes)) {
  instance_.protocol.QueryMode = QueryModeThunk;
  instance_.protocol.SetMode = SetModeThunk;
  instance_.protocol.Blt = BltThunk;
  // The protocol points at mode_, which points at info_, both inside this object. SetMode rewrites
  // them in place, so a pointer a client has kept shows the new mode, and the object must stay at
  // its address.
  instance_.protocol.Mode = &mode_;
  instance_.self = this;
  mode_.MaxMode = static_cast<UINT32>(modes_.size());
  mode_.Info = &info_;
  mode_.SizeOfInfo = sizeof(info_);
  const auto start = std::find(modes_.begin(), modes_.end(), initial);
  // An initial size that is not in the list falls back to mode 0.
  SetMode(start == modes_.end() ? 0 : uint32_t(start - modes_.begin()));
}

void FrameBuffer::FillInfo(uint32_t mode, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info) const {
  *info = {};
  info->Version = 0;
  info->HorizontalResolution = modes_[mode].first;
  info->VerticalResolution = modes_[mode].second;
  info->PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  // Rows carry no padding, so the scan line equals the width; the row arithmetic in Fill and Blt
  // depends on this.
  info->PixelsPerScanLine = modes_[mode].first;
}

EFI_STATUS FrameBuffer::SetMode(uint32_t mode) {
  // Checked before anything changes, so a refused mode leaves the current one and its pixels in
  // place.
  if (mode >= modes_.size()) return EFI_UNSUPPORTED;
  FillInfo(mode, &info_);
  mode_.Mode = mode;
  // A new buffer, cleared to black, as a mode set does.
  const size_t count = static_cast<size_t>(info_.HorizontalResolution) * info_.VerticalResolution;
  // The old buffer goes before the new one is mapped, so the two never take up memory together.
  // Pixel pointers obtained earlier are dead from here on.
  pixels_.reset();
  // At least one pixel is mapped, since a mapping of zero bytes would fail.
  const size_t bytes = std::max<size_t>(count, 1) * sizeof(uint32_t);
  // Huge pages where the host has them, once a picture is drawn: a drawn screen faults a few
  // times instead of thousands.
  void *mapped = core::MapHugeBacked(bytes, false);
  if (!mapped) std::abort();  // as a std::vector would have thrown
  // The advice belonged to the old mapping; BeforeWrite must give it again for this one.
  hugePages_ = false;
  pixels_ = std::unique_ptr<uint32_t[], UnmapPixels>(static_cast<uint32_t *>(mapped), UnmapPixels{bytes});
  mode_.FrameBufferBase = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(pixels_.get());
  mode_.FrameBufferSize = count * sizeof(uint32_t);
  Trace("console", "graphics mode %u: %ux%u", mode, info_.HorizontalResolution, info_.VerticalResolution);
  // Runs once the mode record and the buffer are both new, and before Present, so anything the
  // listener draws is part of the full-screen update.
  if (modeListener_) modeListener_();
  Present({0, 0, Width(), Height()});
  return EFI_SUCCESS;
}

void FrameBuffer::UnmapPixels::operator()(uint32_t *p) const { core::UnmapHugeBacked(p, bytes); }

// Asks for huge pages once per buffer, ahead of the first large write, because the advice helps
// only pages not yet touched. At a width of 1024, 64 full rows span exactly 262144 bytes and
// qualify; an 8x16 cell spans (15 * 1024 + 8) * 4 = 61472 and does not.
void FrameBuffer::BeforeWrite(UINTN width, UINTN height) {
  constexpr UINTN kHugePagesFrom = 256 * 1024;  // bytes of the buffer a write spans
  // The zero test also keeps height - 1 from wrapping around.
  if (hugePages_ || width == 0 || height == 0) return;
  const UINTN span = ((height - 1) * Width() + width) * sizeof(uint32_t);
  if (span < kHugePagesFrom) return;
  core::AdviseHugeBacked(pixels_.get(), size_t(Width()) * Height() * sizeof(uint32_t));
  hugePages_ = true;
}

void FrameBuffer::Fill(int x, int y, int width, int height, uint32_t pixel) {
  // Clips to the screen: x = -8 with width 16 leaves columns 0 to 7. The sums are made in 64 bits
  // so that a large width cannot overflow int.
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min<int64_t>(int64_t{x} + width, Width()), y1 = std::min<int64_t>(int64_t{y} + height, Height());
  if (x0 >= x1 || y0 >= y1) return;
  // One past the last pixel of the last row, not the start of the row after it.
  uint32_t *begin = &pixels_[size_t(y0) * Width() + x0], *end = &pixels_[size_t(y1 - 1) * Width() + x1];
  // Black over whole rows is one run of memory: its whole pages are handed back (they read as
  // zero again), only the partial pages at its ends are written.
  static const uintptr_t kPage = uintptr_t(sysconf(_SC_PAGESIZE));
  // The start rounds up and the end rounds down, so only pages wholly inside the run are dropped.
  // With 4096-byte pages, 0x1010 to 0x5008 gives 0x2000 to 0x5000, and the two fills below write
  // the rest.
  const uintptr_t pageBegin = (reinterpret_cast<uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
  const uintptr_t pageEnd = reinterpret_cast<uintptr_t>(end) & ~(kPage - 1);
  // The run is unbroken only for full-width rows or a single row; a narrower block would lose the
  // pixels beside it. If madvise fails, the ordinary fill below does the work.
  if (pixel == 0 && (x1 - x0 == int(Width()) || y1 - y0 == 1) && pageEnd > pageBegin &&
      madvise(reinterpret_cast<void *>(pageBegin), pageEnd - pageBegin, MADV_DONTNEED) == 0) {
    std::fill(begin, reinterpret_cast<uint32_t *>(pageBegin), 0u);
    std::fill(reinterpret_cast<uint32_t *>(pageEnd), end, 0u);
    return;
  }
  BeforeWrite(UINTN(x1 - x0), UINTN(y1 - y0));
  for (int row = y0; row < y1; ++row) std::fill(&pixels_[size_t(row) * Width() + x0], &pixels_[size_t(row) * Width() + x1], pixel);
}

void FrameBuffer::Present(const Rect &dirty) {
  if (presenter_ && !dirty.Empty()) presenter_->Present(pixels_.get(), Width(), Height(), Width(), dirty);
}

FrameBuffer *FrameBuffer::Self(EFI_GRAPHICS_OUTPUT_PROTOCOL *This) {
  return This ? reinterpret_cast<Instance *>(This)->self : nullptr;
}

EFI_STATUS EFIAPI FrameBuffer::QueryModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber,
                                              UINTN *SizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  FrameBuffer *self = Self(This);
  if (!self || !SizeOfInfo || !Info || ModeNumber >= self->modes_.size()) return EFI_INVALID_PARAMETER;
  // The caller frees the record with FreePool.
  void *buffer = nullptr;
  // Allocated after all arguments are checked, so no error return leaves a record behind, and a
  // failed allocation leaves the caller's outputs untouched.
  EFI_STATUS status = BootServices()->AllocatePool(EfiBootServicesData, sizeof(**Info), &buffer);
  if (EFI_ERROR(status)) return status;
  self->FillInfo(ModeNumber, static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(buffer));
  *Info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(buffer);
  *SizeOfInfo = sizeof(**Info);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FrameBuffer::SetModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber) {
  FrameBuffer *self = Self(This);
  if (!self) return EFI_INVALID_PARAMETER;
  return self->SetMode(ModeNumber);
}

EFI_STATUS EFIAPI FrameBuffer::BltThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                                        EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX,
                                        UINTN SourceY, UINTN DestinationX, UINTN DestinationY, UINTN Width,
                                        UINTN Height, UINTN Delta) {
  FrameBuffer *self = Self(This);
  if (!self) return EFI_INVALID_PARAMETER;
  return self->Blt(BltBuffer, BltOperation, SourceX, SourceY, DestinationX, DestinationY, Width, Height, Delta);
}

namespace {
// x + width <= limit without overflow.
bool Inside(UINTN x, UINTN width, UINTN limit) { return x <= limit && width <= limit - x; }
}  // namespace

EFI_STATUS FrameBuffer::Blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION op, UINTN sx,
                            UINTN sy, UINTN dx, UINTN dy, UINTN width, UINTN height, UINTN delta) {
  if (width == 0 || height == 0) return EFI_INVALID_PARAMETER;
  const UINTN w = Width(), h = Height();
  constexpr UINTN kPixel = sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  // A Delta of 0 means rows of exactly Width pixels; a Delta that is not whole pixels or is
  // shorter than the copied rows would run rows into each other.
  if (delta == 0) delta = width * kPixel;
  // Tests that bx + width pixels fit in one buffer row, by subtraction so that huge values cannot
  // wrap. A delta of 40 bytes is 10 pixels: bx = 4 with width 6 fits, width 7 does not.
  auto bufferDeltaOk = [&](UINTN bx) {
    return delta % kPixel == 0 && bx <= delta / kPixel && width <= delta / kPixel - bx;
  };
  uint32_t *fb = pixels_.get();
  Rect dirty;
  switch (op) {
    case EfiBltVideoFill: {
      // Delta is not tested here, as a fill reads just the first pixel of the buffer.
      if (!buffer || !Inside(dx, width, w) || !Inside(dy, height, h)) return EFI_INVALID_PARAMETER;
      uint32_t pixel;
      std::memcpy(&pixel, buffer, sizeof pixel);
      // The casts to int lose nothing, because Inside has already bounded the values by the screen
      // size.
      Fill(int(dx), int(dy), int(width), int(height), pixel);
      dirty = {uint32_t(dx), uint32_t(dy), uint32_t(width), uint32_t(height)};
      break;
    }
    case EfiBltVideoToBltBuffer: {
      if (!buffer || !Inside(sx, width, w) || !Inside(sy, height, h) || !bufferDeltaOk(dx))
        return EFI_INVALID_PARAMETER;
      auto *out = reinterpret_cast<uint8_t *>(buffer);
      for (UINTN row = 0; row < height; ++row)
        std::memcpy(out + (dy + row) * delta + dx * kPixel, fb + (sy + row) * w + sx, width * kPixel);
      return EFI_SUCCESS;  // the screen did not change
    }
    case EfiBltBufferToVideo: {
      if (!buffer || !Inside(dx, width, w) || !Inside(dy, height, h) || !bufferDeltaOk(sx))
        return EFI_INVALID_PARAMETER;
      const auto *in = reinterpret_cast<const uint8_t *>(buffer);
      BeforeWrite(width, height);
      for (UINTN row = 0; row < height; ++row)
        std::memcpy(fb + (dy + row) * w + dx, in + (sy + row) * delta + sx * kPixel, width * kPixel);
      dirty = {uint32_t(dx), uint32_t(dy), uint32_t(width), uint32_t(height)};
      break;
    }
    case EfiBltVideoToVideo: {
      if (!Inside(sx, width, w) || !Inside(sy, height, h) || !Inside(dx, width, w) || !Inside(dy, height, h))
        return EFI_INVALID_PARAMETER;
      // Overlapping rectangles: copy rows in the direction that reads each row before it is
      // overwritten; memmove handles the overlap within a row.
      BeforeWrite(width, height);
      // Moving 32 rows from 0 to 16 starts with row 31 going to 47; going upwards, row 0 would
      // overwrite row 16 before it was copied.
      if (dy <= sy) {
        for (UINTN row = 0; row < height; ++row)
          std::memmove(fb + (dy + row) * w + dx, fb + (sy + row) * w + sx, width * kPixel);
      } else {
        for (UINTN row = height; row-- > 0;)
          std::memmove(fb + (dy + row) * w + dx, fb + (sy + row) * w + sx, width * kPixel);
      }
      dirty = {uint32_t(dx), uint32_t(dy), uint32_t(width), uint32_t(height)};
      break;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
  // Reached only after the screen was written: failed calls and reads into the caller's buffer
  // have returned already.
  if (bltListener_) bltListener_();
  Present(dirty);
  return EFI_SUCCESS;
}

}  // namespace emu::console
