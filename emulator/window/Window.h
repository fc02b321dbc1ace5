// The emulated machine's screen in a window on the host's display: the frame buffer is shown as
// it changes, and the window's keyboard and mouse feed the machine's key queue and pointer device
// (the mouse in frame-buffer pixels, whatever size the window has).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "emulator/console/Presenter.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace emu::window {

class Window : public console::Presenter {
 public:
  // Null, with the reason, when no display can be opened.
  static std::unique_ptr<Window> Open(uint32_t width, uint32_t height, const std::string &title, std::string *error);
  ~Window() override;
  Window(const Window &) = delete;
  Window &operator=(const Window &) = delete;

  void Present(const uint32_t *pixels, uint32_t width, uint32_t height, uint32_t stride,
               const console::Rect &dirty) override;
  // Takes the window's pending events and shows what was presented since the last call. False
  // once the user closed the window.
  bool Pump();
  // The host window system's id of the window (an X11 window), 0 when unknown.
  unsigned long NativeId() const;

 private:
  Window() = default;
  bool Resize(uint32_t width, uint32_t height);
  void HandleKey(int key, uint16_t modifiers);
  void HandleMouse(int32_t x, int32_t y, uint32_t buttons);

  SDL_Window *window_ = nullptr;
  SDL_Renderer *renderer_ = nullptr;
  SDL_Texture *texture_ = nullptr;
  uint32_t width_ = 0, height_ = 0;
  bool pending_ = false;
  bool closed_ = false;
  uint32_t buttons_ = 0;  // SDL button mask held
};

}  // namespace emu::window
