#include "emulator/window/Window.h"

#include <string>

#include "emulator/console/Console.h"
#include "emulator/console/PointerDevice.h"
#include "emulator/core/Ucs2.h"
#include "emulator/window/SdlLibrary.h"

namespace emu::window {
namespace {

// Keys that are not text, by the names the console's key queue takes.
const char *KeyName(SDL_Keycode key) {
  switch (key) {
    case SDLK_F1: return "F1";
    case SDLK_F2: return "F2";
    case SDLK_F3: return "F3";
    case SDLK_F4: return "F4";
    case SDLK_F5: return "F5";
    case SDLK_F6: return "F6";
    case SDLK_F7: return "F7";
    case SDLK_F8: return "F8";
    case SDLK_F9: return "F9";
    case SDLK_F10: return "F10";
    case SDLK_F11: return "F11";
    case SDLK_F12: return "F12";
    case SDLK_UP: return "Up";
    case SDLK_DOWN: return "Down";
    case SDLK_LEFT: return "Left";
    case SDLK_RIGHT: return "Right";
    case SDLK_HOME: return "Home";
    case SDLK_END: return "End";
    case SDLK_PAGEUP: return "PgUp";
    case SDLK_PAGEDOWN: return "PgDn";
    case SDLK_INSERT: return "Ins";
    case SDLK_DELETE: return "Del";
    case SDLK_ESCAPE: return "Esc";
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return "Enter";
    case SDLK_TAB: return "Tab";
    case SDLK_BACKSPACE: return "Backspace";
    default: return nullptr;
  }
}

// Set by the first Open that loaded SDL2; every window exists only after that.
const SdlLibrary *gSdl = nullptr;

}  // namespace

std::unique_ptr<Window> Window::Open(uint32_t width, uint32_t height, const std::string &title, std::string *error) {
  gSdl = LoadSdl(error);
  if (gSdl == nullptr) return nullptr;
  // The emulator handles its own signals (Ctrl+C ends the run as before).
  gSdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The machine's screen may go dark: SDL need not hold the host's screensaver off (over D-Bus).
  gSdl->SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (gSdl->InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = gSdl->GetError();
    return nullptr;
  }
  std::unique_ptr<Window> w(new Window());
  w->window_ = gSdl->CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(width), int(height),
                                SDL_WINDOW_SHOWN);
  if (w->window_) w->renderer_ = gSdl->CreateRenderer(w->window_, -1, 0);
  if (w->window_ && !w->renderer_) w->renderer_ = gSdl->CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
  if (!w->renderer_ || !w->Resize(width, height)) {
    if (error) *error = gSdl->GetError();
    return nullptr;
  }
  gSdl->StartTextInput();
  w->Pump();
  return w;
}

Window::~Window() {
  if (texture_) gSdl->DestroyTexture(texture_);
  if (renderer_) gSdl->DestroyRenderer(renderer_);
  if (window_) gSdl->DestroyWindow(window_);
  // SDL's video stays up until the process ends: quitting it unloads the libraries it opened,
  // together with what they still hold.
}

bool Window::Resize(uint32_t width, uint32_t height) {
  if (texture_) gSdl->DestroyTexture(texture_);
  // 32-bit 0xAARRGGBB words: the frame buffer's blue-green-red-reserved bytes as they lie.
  texture_ = gSdl->CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, int(width), int(height));
  if (!texture_) return false;
  width_ = width, height_ = height;
  gSdl->SetWindowSize(window_, int(width), int(height));
  // Mouse positions then come in frame-buffer pixels.
  gSdl->RenderSetLogicalSize(renderer_, int(width), int(height));
  pending_ = true;
  return true;
}

void Window::Present(const uint32_t *pixels, uint32_t width, uint32_t height, uint32_t stride,
                     const console::Rect &dirty) {
  if (!pixels || width == 0 || height == 0) return;
  console::Rect area = dirty;
  if (width != width_ || height != height_) {
    if (!Resize(width, height)) return;
    area = {0, 0, width, height};  // a new mode: all of it
  }
  if (area.Empty() || area.x >= width || area.y >= height) return;
  if (area.x + area.width > width) area.width = width - area.x;
  if (area.y + area.height > height) area.height = height - area.y;
  SDL_Rect r = {int(area.x), int(area.y), int(area.width), int(area.height)};
  gSdl->UpdateTexture(texture_, &r, pixels + size_t(area.y) * stride + area.x, int(stride * 4));
  pending_ = true;
}

void Window::HandleKey(int key, uint16_t modifiers) {
  std::string prefix;
  if (modifiers & KMOD_CTRL) prefix += "Ctrl+";
  if (modifiers & KMOD_ALT) prefix += "Alt+";
  if (const char *name = KeyName(SDL_Keycode(key))) {
    if (modifiers & KMOD_SHIFT) prefix = "Shift+" + prefix;
    console::PushKeyByName(prefix + name);
    return;
  }
  // Plain characters arrive as text input; with Ctrl or Alt held they come only as key presses.
  if (!prefix.empty() && key > 0 && key < 0x7F) console::PushKeyByName(prefix + char(key));
}

// Event positions come in frame-buffer pixels (the renderer's logical size maps them).
void Window::HandleMouse(int32_t x, int32_t y, uint32_t buttons) {
  console::MovePointer(x, y);
  uint32_t code = POINTER_BUTTON_NONE;
  if (buttons & SDL_BUTTON_LMASK)
    code = POINTER_BUTTON_LEFT_DOWN;
  else if (buttons & SDL_BUTTON_RMASK)
    code = POINTER_BUTTON_RIGHT_DOWN;
  else if (buttons & SDL_BUTTON_MMASK)
    code = POINTER_BUTTON_THIRD;
  console::SetPointerButtons(code);
}

bool Window::Pump() {
  SDL_Event event;
  while (gSdl->PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT: closed_ = true; break;
      case SDL_KEYDOWN: HandleKey(event.key.keysym.sym, event.key.keysym.mod); break;
      case SDL_TEXTINPUT: {
        if (gSdl->GetModState() & (KMOD_CTRL | KMOD_ALT)) break;
        console::PushText(Ucs2FromUtf8(event.text.text));
        break;
      }
      case SDL_MOUSEMOTION:
        buttons_ = event.motion.state;
        HandleMouse(event.motion.x, event.motion.y, buttons_);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (event.type == SDL_MOUSEBUTTONDOWN)
          buttons_ |= SDL_BUTTON(event.button.button);
        else
          buttons_ &= ~SDL_BUTTON(event.button.button);
        HandleMouse(event.button.x, event.button.y, buttons_);
        break;
      case SDL_MOUSEWHEEL:
        if (event.wheel.y != 0) console::PushPointerWheel(event.wheel.y);
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) pending_ = true;
        break;
      default: break;
    }
  }
  if (pending_) {
    gSdl->RenderClear(renderer_);
    gSdl->RenderCopy(renderer_, texture_, nullptr, nullptr);
    gSdl->RenderPresent(renderer_);
    pending_ = false;
  }
  return !closed_;
}

unsigned long Window::NativeId() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!gSdl->GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return (unsigned long)info.info.x11.window;
}

}  // namespace emu::window
