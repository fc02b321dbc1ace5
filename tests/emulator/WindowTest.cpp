// The window back end on a virtual X display (Xvfb, started here): the window shows the frame
// buffer's pixels as the X server has them, and window input reaches the key queue and the
// pointer device.
#include <gtest/gtest.h>
// X11's macros (None, Bool, Status) must come after gtest.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>

#include "emulator/console/Console.h"
#include "emulator/console/PointerDevice.h"
#include "emulator/core/Core.h"
#include "emulator/window/Window.h"

namespace {

class WindowOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string xvfb;
    for (const char *dir : {"/usr/bin", "/usr/local/bin"})
      if (access((std::string(dir) + "/Xvfb").c_str(), X_OK) == 0) xvfb = std::string(dir) + "/Xvfb";
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    server_ = fork();
    ASSERT_GE(server_, 0);
    if (server_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
            (char *)nullptr);
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the display number it chose once it accepts clients.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    emu::core::CreateSystemTable();
    emu::console::Options options;
    options.graphicsModes = {{320, 240}};
    consoles_ = emu::console::Install(options);
  }
  void TearDown() override {
    window_.reset();
    if (consoles_.gop) {
      emu::console::SetPresenter(nullptr);
      emu::console::Uninstall();
      emu::core::DestroySystemTable();
    }
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

  void Fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, EFI_GRAPHICS_OUTPUT_BLT_PIXEL colour) {
    consoles_.gop->Blt(consoles_.gop, &colour, EfiBltVideoFill, 0, 0, x, y, w, h, 0);
  }

  pid_t server_ = -1;
  std::string display_;
  emu::console::Consoles consoles_;
  std::unique_ptr<emu::window::Window> window_;
};

// The pixel (0xRRGGBB) of the window as the X server shows it.
uint32_t WindowPixel(Display *display, Window window, int x, int y) {
  XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  uint32_t pixel = (uint32_t)XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

TEST_F(WindowOnXvfb, ShowsTheFrameBufferAndFeedsInput) {
  std::string error;
  window_ = emu::window::Window::Open(320, 240, "setup-emu test", &error);
  ASSERT_NE(window_, nullptr) << error;
  emu::console::SetPresenter(window_.get());
  Fill(0, 0, 160, 120, {0, 0, 0xFF, 0});        // red
  Fill(160, 0, 160, 120, {0, 0xFF, 0, 0});      // green
  Fill(0, 120, 160, 120, {0xFF, 0, 0, 0});      // blue
  Fill(160, 120, 160, 120, {0x40, 0x80, 0xC0, 0});

  Display *display = XOpenDisplay(display_.c_str());
  ASSERT_NE(display, nullptr);
  Window id = (Window)window_->NativeId();
  ASSERT_NE(id, 0u);
  struct Probe {
    int x, y;
    uint32_t rgb;
  } probes[] = {{80, 60, 0xFF0000}, {240, 60, 0x00FF00}, {80, 180, 0x0000FF}, {240, 180, 0xC08040}, {159, 119, 0xFF0000}};
  bool shown = false;
  for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
    ASSERT_TRUE(window_->Pump());
    XSync(display, False);
    shown = true;
    for (const Probe &p : probes) shown = shown && WindowPixel(display, id, p.x, p.y) == p.rgb;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const Probe &p : probes)
    EXPECT_EQ(WindowPixel(display, id, p.x, p.y), p.rgb) << p.x << "," << p.y;
  // A later change of a small area shows too.
  Fill(10, 10, 4, 4, {0xFF, 0xFF, 0xFF, 0});
  for (int attempt = 0; attempt < 100 && WindowPixel(display, id, 11, 11) != 0xFFFFFF; ++attempt) {
    window_->Pump();
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(WindowPixel(display, id, 11, 11), 0xFFFFFFu);
  XCloseDisplay(display);

  // Input as the window receives it: a key, text, a mouse press at a point, a wheel step.
  size_t keys = emu::console::PendingKeys();
  SDL_Event event = {};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = SDLK_F2;
  SDL_PushEvent(&event);
  event = {};
  event.type = SDL_TEXTINPUT;
  strcpy(event.text.text, "a");
  SDL_PushEvent(&event);
  event = {};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = 100, event.motion.y = 50;
  event.motion.state = SDL_BUTTON_LMASK;
  SDL_PushEvent(&event);
  window_->Pump();
  EXPECT_EQ(emu::console::PendingKeys(), keys + 2);
  emu::console::PointerDeviceState pointer = emu::console::GetPointerDeviceState();
  EXPECT_EQ(pointer.x, 100);
  EXPECT_EQ(pointer.y, 50);
  EXPECT_EQ(pointer.buttons, (uint32_t)POINTER_BUTTON_LEFT_DOWN);
  event = {};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.y = 1;
  SDL_PushEvent(&event);
  window_->Pump();
  EXPECT_EQ(emu::console::GetPointerDeviceState().wheelSteps, 1);
}

}  // namespace
