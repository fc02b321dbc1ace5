/*
 * Opens SDL2 at run time and looks up its functions by name into one table. Load runs once, at the
 * first LoadSdl call, and its outcome, good or bad, is kept for the rest of the process. The table
 * is handed out only when every lookup succeeded.
 */
#include "emulator/window/SdlLibrary.h"

#include <dlfcn.h>

namespace emu::window {
namespace {

struct Loaded {
  SdlLibrary functions = {};
  bool ok = false;
  std::string error;
};

// A missing symbol leaves null in the table. The error is written only while still empty, so it
// names the first function missed.
template <typename F>
bool Take(void *library, const char *name, F *function, std::string &error) {
  *function = reinterpret_cast<F>(dlsym(library, name));
  if (*function == nullptr && error.empty()) error = std::string("SDL2 has no ") + name;
  return *function != nullptr;
}

Loaded Load() {
  Loaded loaded;
  // RTLD_NOW makes unresolved function references fail here, where they can be reported, instead
  // of at a later call.
  void *library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char *why = dlerror();
    loaded.error = std::string("SDL2 cannot be loaded: ") + (why != nullptr ? why : "unknown reason");
    return loaded;
  }
  SdlLibrary &f = loaded.functions;
  std::string &e = loaded.error;
  bool ok = Take(library, "SDL_SetHint", &f.SetHint, e);
  // Take stands before "&& ok" so that it runs even after an earlier miss; swapped, the remaining
  // lookups would be skipped.
  ok = Take(library, "SDL_InitSubSystem", &f.InitSubSystem, e) && ok;
  ok = Take(library, "SDL_GetError", &f.GetError, e) && ok;
  ok = Take(library, "SDL_CreateWindow", &f.CreateWindow, e) && ok;
  ok = Take(library, "SDL_CreateRenderer", &f.CreateRenderer, e) && ok;
  ok = Take(library, "SDL_StartTextInput", &f.StartTextInput, e) && ok;
  ok = Take(library, "SDL_DestroyTexture", &f.DestroyTexture, e) && ok;
  ok = Take(library, "SDL_DestroyRenderer", &f.DestroyRenderer, e) && ok;
  ok = Take(library, "SDL_DestroyWindow", &f.DestroyWindow, e) && ok;
  ok = Take(library, "SDL_CreateTexture", &f.CreateTexture, e) && ok;
  ok = Take(library, "SDL_SetWindowSize", &f.SetWindowSize, e) && ok;
  ok = Take(library, "SDL_RenderSetLogicalSize", &f.RenderSetLogicalSize, e) && ok;
  ok = Take(library, "SDL_UpdateTexture", &f.UpdateTexture, e) && ok;
  ok = Take(library, "SDL_PollEvent", &f.PollEvent, e) && ok;
  ok = Take(library, "SDL_GetModState", &f.GetModState, e) && ok;
  ok = Take(library, "SDL_RenderClear", &f.RenderClear, e) && ok;
  ok = Take(library, "SDL_RenderCopy", &f.RenderCopy, e) && ok;
  ok = Take(library, "SDL_RenderPresent", &f.RenderPresent, e) && ok;
  ok = Take(library, "SDL_GetWindowWMInfo", &f.GetWindowWMInfo, e) && ok;
  // The library stays loaded to the end of the process, as SDL's video does (Window.cpp).
  loaded.ok = ok;
  return loaded;
}

}  // namespace

// After a failed load, later calls return null with the same text and do not retry. On success the
// caller's error string is left untouched.
const SdlLibrary *LoadSdl(std::string *error) {
  static const Loaded loaded = Load();
  if (!loaded.ok) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace emu::window
