/*
 * Feeds two text input protocols from one key queue. Push is the entry point: while locked it only
 * compares typed characters with the password, otherwise it queues the key and then runs the
 * matching notifications. Reads through either protocol remove keys from the front, so each key
 * reaches one reader. The static thunks find their object through the self pointer stored behind
 * the protocol structure, and the wait events use a context that names the reader.
 */
#include "emulator/console/TextInput.h"

#include <algorithm>

#include "emulator/console/ConsoleServices.h"
#include "emulator/core/Clock.h"

namespace emu::console {
namespace {

bool IsPartial(const EFI_KEY_DATA &key) { return key.Key.ScanCode == SCAN_NULL && key.Key.UnicodeChar == CHAR_NULL; }

// A registered key matches a stroke with the same scan code and character; shift and toggle
// states count only when the registration marks them valid. A registration of all zeros stands
// for the partial key strokes (UEFI 2.x, RegisterKeyNotify).
bool Matches(const EFI_KEY_DATA &registered, const EFI_KEY_DATA &key) {
  if (registered.Key.ScanCode != key.Key.ScanCode || registered.Key.UnicodeChar != key.Key.UnicodeChar) return false;
  // The whole state must be equal, not just the bits registered: a registration for left shift
  // does not match left shift with control. Without the valid bit, any shift state matches.
  if ((registered.KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) &&
      registered.KeyState.KeyShiftState != key.KeyState.KeyShiftState)
    return false;
  if ((registered.KeyState.KeyToggleState & EFI_TOGGLE_STATE_VALID) &&
      registered.KeyState.KeyToggleState != key.KeyState.KeyToggleState)
    return false;
  return true;
}

}  // namespace

TextInput::TextInput() {
  instance_.protocol.Reset = ResetThunk;
  instance_.protocol.ReadKeyStroke = ReadKeyStrokeThunk;
  instance_.self = this;
  auto &ex = instanceEx_.protocol;
  ex.Reset = ResetExThunk;
  ex.ReadKeyStrokeEx = ReadKeyStrokeExThunk;
  ex.SetState = SetStateThunk;
  ex.RegisterKeyNotify = RegisterKeyNotifyThunk;
  ex.UnregisterKeyNotify = UnregisterKeyNotifyThunk;
  instanceEx_.self = this;
  EFI_BOOT_SERVICES *bs = BootServices();
  // The context tells the notify which reader it serves: plain readers never see partial keys.
  bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitNotify, &wait_, &instance_.protocol.WaitForKey);
  bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitNotify, &waitEx_, &ex.WaitForKeyEx);
}

TextInput::~TextInput() {
  EFI_BOOT_SERVICES *bs = BootServices();
  // Without boot services the events cannot be closed and are left as they are.
  if (!bs) return;
  if (emu::core::IsValidEvent(instance_.protocol.WaitForKey)) bs->CloseEvent(instance_.protocol.WaitForKey);
  if (emu::core::IsValidEvent(instanceEx_.protocol.WaitForKeyEx)) bs->CloseEvent(instanceEx_.protocol.WaitForKeyEx);
}

void TextInput::Lock(const std::u16string &password) {
  // An empty password unlocks. Either way the queue is emptied below, so keys typed before the
  // call cannot be read after it.
  locked_ = !password.empty();
  password_ = password;
  typed_.clear();
  queue_.clear();
}

void TextInput::Push(const EFI_KEY_DATA &key) {
  if (locked_) {
    if (key.Key.UnicodeChar) typed_.push_back(key.Key.UnicodeChar);
    // Keeps only as many trailing characters as the password has, so wrong keys before it do no
    // harm: for "abc", typing "xabc" leaves "abc" and unlocks. The key that completes the password
    // is swallowed too.
    if (typed_.size() > password_.size()) typed_.erase(0, typed_.size() - password_.size());
    if (typed_ == password_) locked_ = false;
    return;
  }
  // Queued before the notifications run, so a notification function that reads input already finds
  // the key.
  queue_.push_back(key);
  Clock::NoteKeyQueued();
  // A notification may unregister itself (or others): call from a snapshot, skipping records
  // that are gone by the time their turn comes.
  std::vector<Notify *> snapshot;
  for (auto &n : notifies_) snapshot.push_back(n.get());
  for (Notify *n : snapshot) {
    // Compares addresses without dereferencing n, which may point to a record that an earlier
    // callback removed.
    bool live = std::any_of(notifies_.begin(), notifies_.end(), [n](const auto &p) { return p.get() == n; });
    if (!live || !Matches(n->key, key)) continue;
    // The function gets its own copy, so changing it affects neither the queued key nor later
    // notifications.
    EFI_KEY_DATA copy = key;
    n->function(&copy);
  }
}

bool TextInput::HasKey(bool partialKeys) const {
  return std::any_of(queue_.begin(), queue_.end(), [&](const EFI_KEY_DATA &k) { return partialKeys || !IsPartial(k); });
}

bool TextInput::Take(EFI_KEY_DATA *key, bool partialKeys) {
  while (!queue_.empty()) {
    EFI_KEY_DATA next = queue_.front();
    queue_.pop_front();
    // The skipped stroke is already off the queue, so a plain read also takes it away from the Ex
    // reader.
    if (!partialKeys && IsPartial(next)) continue;  // a lone shift press: nothing to read
    *key = next;
    return true;
  }
  // Also reached when the queue held only partial strokes that this reader skips.
  Clock::NoteKeyPolledEmpty();
  return false;
}

VOID EFIAPI TextInput::WaitNotify(EFI_EVENT Event, VOID *Context) {
  auto *wait = static_cast<WaitContext *>(Context);
  TextInput *self = wait->self;
  // The exposed bit is looked up at each check, so a SetState call takes effect on an existing
  // event. The test agrees with what the matching read would return, so a signalled key can be
  // read.
  if (self->HasKey(wait->ex && (self->toggleState_ & EFI_KEY_STATE_EXPOSED))) BootServices()->SignalEvent(Event);
}

TextInput *TextInput::Self(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This) {
  // The cast is valid because protocol is the first member of Instance, giving both the same
  // address.
  return This ? reinterpret_cast<Instance *>(This)->self : nullptr;
}

TextInput *TextInput::SelfEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This) {
  return This ? reinterpret_cast<InstanceEx *>(This)->self : nullptr;
}

EFI_STATUS EFIAPI TextInput::ResetThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  TextInput *self = Self(This);
  if (!self) return EFI_INVALID_PARAMETER;
  // Empties the queue for both protocols; lock, toggle state and notifications stay.
  self->queue_.clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextInput::ReadKeyStrokeThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  TextInput *self = Self(This);
  if (!self || !Key) return EFI_INVALID_PARAMETER;
  PumpInput();
  EFI_KEY_DATA data;
  // Read into a full record first, because this protocol passes on only scan code and character;
  // the shift and toggle states are dropped.
  if (!self->Take(&data, false)) return EFI_NOT_READY;
  *Key = data.Key;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextInput::ResetExThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  TextInput *self = SelfEx(This);
  if (!self) return EFI_INVALID_PARAMETER;
  self->queue_.clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextInput::ReadKeyStrokeExThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData) {
  TextInput *self = SelfEx(This);
  if (!self || !KeyData) return EFI_INVALID_PARAMETER;
  PumpInput();
  if (!self->Take(KeyData, (self->toggleState_ & EFI_KEY_STATE_EXPOSED) != 0)) return EFI_NOT_READY;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextInput::SetStateThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                           EFI_KEY_TOGGLE_STATE *KeyToggleState) {
  TextInput *self = SelfEx(This);
  if (!self || !KeyToggleState) return EFI_INVALID_PARAMETER;
  if (!(*KeyToggleState & EFI_TOGGLE_STATE_VALID)) return EFI_UNSUPPORTED;
  // Stored whole, including the exposed bit that later decides whether Ex reads and waits see
  // partial strokes.
  self->toggleState_ = *KeyToggleState;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextInput::RegisterKeyNotifyThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData,
                                                    EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction,
                                                    VOID **NotifyHandle) {
  TextInput *self = SelfEx(This);
  if (!self || !KeyData || !KeyNotificationFunction || !NotifyHandle) return EFI_INVALID_PARAMETER;
  // The same key with the same function is registered once; its handle is returned again.
  for (auto &n : self->notifies_) {
    // Matching in both directions tells a general registration from a narrower one. If a key is
    // registered for any shift state and now comes with a valid left-shift state, the first test
    // passes but the second fails, so it gets a record of its own.
    if (n->function == KeyNotificationFunction && Matches(n->key, *KeyData) && Matches(*KeyData, n->key)) {
      *NotifyHandle = n.get();
      return EFI_SUCCESS;
    }
  }
  // Each record is allocated separately, so its address, which serves as the handle, survives
  // growth of the vector.
  self->notifies_.push_back(std::make_unique<Notify>(Notify{*KeyData, KeyNotificationFunction}));
  *NotifyHandle = self->notifies_.back().get();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextInput::UnregisterKeyNotifyThunk(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                      VOID *NotificationHandle) {
  TextInput *self = SelfEx(This);
  if (!self || !NotificationHandle) return EFI_INVALID_PARAMETER;
  auto it = std::find_if(self->notifies_.begin(), self->notifies_.end(),
                         [&](const auto &n) { return n.get() == NotificationHandle; });
  // Handles are only compared, so an unknown or already removed one ends here without being
  // dereferenced.
  if (it == self->notifies_.end()) return EFI_INVALID_PARAMETER;
  self->notifies_.erase(it);
  return EFI_SUCCESS;
}

}  // namespace emu::console
