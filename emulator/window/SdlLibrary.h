// The SDL2 functions that the window uses, taken from the library when the first window opens:
// a run without a window (a headless boot, every test) never loads SDL2 and the fifty or so
// libraries that it pulls in with it, which cost each process start several milliseconds.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

namespace emu::window {

struct SdlLibrary {
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_CreateWindow) CreateWindow;
  decltype(&SDL_CreateRenderer) CreateRenderer;
  decltype(&SDL_StartTextInput) StartTextInput;
  decltype(&SDL_DestroyTexture) DestroyTexture;
  decltype(&SDL_DestroyRenderer) DestroyRenderer;
  decltype(&SDL_DestroyWindow) DestroyWindow;
  decltype(&SDL_CreateTexture) CreateTexture;
  decltype(&SDL_SetWindowSize) SetWindowSize;
  decltype(&SDL_RenderSetLogicalSize) RenderSetLogicalSize;
  decltype(&SDL_UpdateTexture) UpdateTexture;
  decltype(&SDL_PollEvent) PollEvent;
  decltype(&SDL_GetModState) GetModState;
  decltype(&SDL_RenderClear) RenderClear;
  decltype(&SDL_RenderCopy) RenderCopy;
  decltype(&SDL_RenderPresent) RenderPresent;
  decltype(&SDL_GetWindowWMInfo) GetWindowWMInfo;
};

// The library's functions, loaded at the first call; null, with the reason, when SDL2 cannot be
// loaded or lacks one of them.
const SdlLibrary *LoadSdl(std::string *error);

}  // namespace emu::window
