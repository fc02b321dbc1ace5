// The hot-key table (KEY_BINDING_ENTRY): the graphical front end's handlers by key.
#include "frontend/FrontEndServices.h"
#include "textui/TextApplication.h"

// The front end's handlers that take no arguments, in the table's one handler shape.
static VOID FavouritesHotKey(VOID *, VOID *, VOID *) { OnFavouritesHotKey(); }
static VOID BootMenuHotKey(VOID *, VOID *, VOID *) { OnBootMenuHotKey(); }
static VOID ScreenCaptureHotKey(VOID *, VOID *, VOID *) { OnScreenCaptureHotKey(); }
static VOID FanTuningHotKey(VOID *, VOID *, VOID *) { OnFanTuningHotKey(); }
static VOID PreviousValuesHotKey(VOID *, VOID *, VOID *) { OnPreviousValuesHotKey(); }
static VOID DefaultsHotKey(VOID *, VOID *, VOID *) { OnDefaultsHotKey(); }
static VOID EscapeHotKey(VOID *, VOID *, VOID *) { OnEscapeHotKey(); }
// F11 is bound and does nothing.
static VOID NothingHotKey(VOID *, VOID *, VOID *) {}

const KEY_BINDING_ENTRY gKeyBindingTable[KEY_BINDING_COUNT] = {
    {0x0D, 0, 0, FavouritesHotKey, 0},      // F3
    {0x11, 0, 0, OnModeSwitchHotKey, 0},    // F7
    {0x12, 0, 0, BootMenuHotKey, 0},        // F8
    {0x16, 0, 0, ScreenCaptureHotKey, 0},   // F12
    {0x10, 0, 0, FanTuningHotKey, 0},       // F6
    {0x14, 0, 0, OnSaveAndExitHotKey, 0},   // F10
    {0x0C, 0, 0, PreviousValuesHotKey, 1},  // F2
    {0x0F, 0, 0, DefaultsHotKey, 1},        // F5
    {0x0B, 0, 0, OnHelpHotKey, 1},          // F1
    {0x17, 0, 0, EscapeHotKey, 0},          // ESC
    {0x15, 0, 0, NothingHotKey, 0},         // F11
};

