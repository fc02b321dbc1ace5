// Graphics Output protocol over a frame buffer in host memory (UEFI 2.x, "Graphics Output
// Protocol"): a fixed list of modes, 32-bit blue-green-red-reserved pixels without row padding.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "emulator/console/Presenter.h"
#include "platform/Protocol/GraphicsOutput.h"

namespace emu::console {

class FrameBuffer {
 public:
  // Starts in the mode of size Initial, or in mode 0 when none has it.
  FrameBuffer(std::vector<std::pair<uint32_t, uint32_t>> modes, std::pair<uint32_t, uint32_t> initial);
  FrameBuffer(const FrameBuffer &) = delete;
  FrameBuffer &operator=(const FrameBuffer &) = delete;

  EFI_GRAPHICS_OUTPUT_PROTOCOL *Protocol() { return &instance_.protocol; }

  uint32_t Width() const { return info_.HorizontalResolution; }
  uint32_t Height() const { return info_.VerticalResolution; }
  uint32_t *Pixels() { return pixels_.get(); }
  const uint32_t *Pixels() const { return pixels_.get(); }

  EFI_STATUS SetMode(uint32_t mode);
  // Fills a rectangle, clipped to the screen; no presentation.
  void Fill(int x, int y, int width, int height, uint32_t pixel);
  // Tells the presenter (if any) that a rectangle changed.
  void Present(const Rect &dirty);
  void SetPresenter(Presenter *presenter) { presenter_ = presenter; }
  // Called after every mode set (the text console re-centres its grid).
  void SetModeListener(std::function<void()> listener) { modeListener_ = std::move(listener); }
  // Called after every Blt that changed the screen (the text console's cells there are no
  // longer what the screen shows).
  void SetBltListener(std::function<void()> listener) { bltListener_ = std::move(listener); }

 private:
  struct Instance {
    EFI_GRAPHICS_OUTPUT_PROTOCOL protocol;  // first: This points here
    FrameBuffer *self;
  };
  static FrameBuffer *Self(EFI_GRAPHICS_OUTPUT_PROTOCOL *This);
  static EFI_STATUS EFIAPI QueryModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber, UINTN *SizeOfInfo,
                                          EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);
  static EFI_STATUS EFIAPI SetModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber);
  static EFI_STATUS EFIAPI BltThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                                    EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY,
                                    UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height,
                                    UINTN Delta);
  EFI_STATUS Blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION op, UINTN sx, UINTN sy,
                 UINTN dx, UINTN dy, UINTN width, UINTN height, UINTN delta);
  void FillInfo(uint32_t mode, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info) const;

  std::vector<std::pair<uint32_t, uint32_t>> modes_;
  Instance instance_{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode_{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info_{};
  // Pages of their own, mapped per mode: a new mode's buffer is black (zero) without a pass of
  // its own over it, and a black fill hands whole pages back instead of writing them (video
  // memory costs a firmware nothing; fresh host pages cost a fault each when first touched).
  struct UnmapPixels {
    size_t bytes;
    void operator()(uint32_t *p) const;
  };
  std::unique_ptr<uint32_t[], UnmapPixels> pixels_;
  // A huge page costs as much to fault in as some fifty small ones: the buffer asks for them once
  // a write spans that much (a picture), not for the few cells of a text console.
  void BeforeWrite(UINTN width, UINTN height);
  bool hugePages_ = false;
  Presenter *presenter_ = nullptr;
  std::function<void()> modeListener_;
  std::function<void()> bltListener_;
};

}  // namespace emu::console
