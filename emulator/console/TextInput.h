// Simple Text Input and Simple Text Input Ex over one key queue (UEFI 2.x, "Simple Text Input
// Protocol" and "Simple Text Input Ex Protocol"). The emulator pushes keys; both protocols read
// the same queue, and the wait events of both are EVT_NOTIFY_WAIT events that signal themselves
// while a key is queued.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/Protocol/SimpleText.h"

namespace emu::console {

class TextInput {
 public:
  TextInput();  // creates the two wait events through the boot services
  ~TextInput();  // closes them
  TextInput(const TextInput &) = delete;
  TextInput &operator=(const TextInput &) = delete;

  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Protocol() { return &instance_.protocol; }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *ProtocolEx() { return &instanceEx_.protocol; }

  // Queues a key (a key stroke of the keyboard) and calls the matching key notifications.
  void Push(const EFI_KEY_DATA &key);
  size_t Pending() const { return queue_.size(); }
  // The key-code input reader: takes the next record, partial strokes included.
  bool TakeAny(EFI_KEY_DATA *key) { return Take(key, true); }
  EFI_KEY_TOGGLE_STATE ToggleState() const { return toggleState_; }
  // Console Control's LockStdIn: keys are swallowed until the password has been typed.
  void Lock(const std::u16string &password);
  bool Locked() const { return locked_; }

 private:
  struct Instance {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL protocol;  // first: This points here
    TextInput *self;
  };
  struct InstanceEx {
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL protocol;
    TextInput *self;
  };
  struct WaitContext {
    TextInput *self;
    bool ex;  // the Ex reader (sees partial keys when they are exposed)
  };
  struct Notify {
    EFI_KEY_DATA key;
    EFI_KEY_NOTIFY_FUNCTION function;
  };

  static TextInput *Self(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This);
  static TextInput *SelfEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This);
  static EFI_STATUS EFIAPI ResetThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI ReadKeyStrokeThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key);
  static EFI_STATUS EFIAPI ResetExThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI ReadKeyStrokeExThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData);
  static EFI_STATUS EFIAPI SetStateThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                         EFI_KEY_TOGGLE_STATE *KeyToggleState);
  static EFI_STATUS EFIAPI RegisterKeyNotifyThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData,
                                                  EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction,
                                                  VOID **NotifyHandle);
  static EFI_STATUS EFIAPI UnregisterKeyNotifyThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                    VOID *NotificationHandle);
  static VOID EFIAPI WaitNotify(EFI_EVENT Event, VOID *Context);

  // Takes the next key; partial keys (no scan code, no character) only when asked.
  bool Take(EFI_KEY_DATA *key, bool partialKeys);
  bool HasKey(bool partialKeys) const;

  Instance instance_{};
  InstanceEx instanceEx_{};
  WaitContext wait_{this, false}, waitEx_{this, true};
  std::deque<EFI_KEY_DATA> queue_;
  EFI_KEY_TOGGLE_STATE toggleState_ = EFI_TOGGLE_STATE_VALID;
  std::vector<std::unique_ptr<Notify>> notifies_;
  bool locked_ = false;
  std::u16string password_, typed_;  // the handle is the record's address
};

}  // namespace emu::console
