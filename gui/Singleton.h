// The toolkit's singletons live in module data: created on first use, never destroyed, and never
// missing for want of pool memory.
#pragma once

#include "gui/GuiPlatform.h"

template <typename T>
T *GuiSingleton() {
  alignas(T) static UINT8 storage[sizeof(T)];
  static T *instance;
  if (instance == nullptr) {
    // Published before construction, so that a constructor reaching back finds this one.
    instance = reinterpret_cast<T *>(storage);
    new (storage) T();
  }
  return instance;
}
