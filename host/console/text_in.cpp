// Simple text input and input-ex over one key buffer, with key notifications.

#include <algorithm>

#include "host/console/console_internal.h"
#include "host/platform.h"

namespace host::console {

namespace {

// Implements simple text input and input-ex on top of one console object. Both read functions call
// the same Read and pick their own view from the TypedKey it fills, and both resets empty the same
// buffer, so a reset through one protocol also drops keys waiting for the other. Toggle state and
// key registrations are kept in the console as well and survive a reset. KeyWaitNotify ties the
// wait event to the buffer, and the two fill functions connect everything to the protocol records.
constexpr EFI_KEY_TOGGLE_STATE kKnownToggles = EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED |
                                               EFI_SCROLL_LOCK_ACTIVE | EFI_NUM_LOCK_ACTIVE |
                                               EFI_CAPS_LOCK_ACTIVE;

[[nodiscard]] EFI_STATUS EFIAPI InReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  ConsoleImpl *c = FromIn(This);
  if (!c) return EFI_INVALID_PARAMETER;
  c->Buffer.clear();
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  ConsoleImpl *c = FromIn(This);
  if (!c || !Key) return EFI_INVALID_PARAMETER;
  TypedKey typed;
  const EFI_STATUS status = c->Read(&typed);
  // The caller's key is written only on success; after an error it keeps its old content.
  if (!EFI_ERROR(status)) *Key = typed.Plain;
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI InExReset(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                          BOOLEAN ExtendedVerification) {
  ConsoleImpl *c = FromInEx(This);
  if (!c) return EFI_INVALID_PARAMETER;
  c->Buffer.clear();
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI ReadKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                EFI_KEY_DATA *KeyData) {
  ConsoleImpl *c = FromInEx(This);
  if (!c || !KeyData) return EFI_INVALID_PARAMETER;
  TypedKey typed;
  const EFI_STATUS status = c->Read(&typed);
  if (!EFI_ERROR(status)) *KeyData = typed.Ex;
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI SetState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                         EFI_KEY_TOGGLE_STATE *KeyToggleState) {
  ConsoleImpl *c = FromInEx(This);
  if (!c || !KeyToggleState) return EFI_INVALID_PARAMETER;
  // The valid bit is required and a bit outside the known set is refused, in both cases before
  // Toggle is touched.
  if (!(*KeyToggleState & EFI_TOGGLE_STATE_VALID) || (*KeyToggleState & ~kKnownToggles))
    return EFI_UNSUPPORTED;
  c->Toggle = *KeyToggleState;
  return EFI_SUCCESS;
}

// Stricter than KeyMatches: shift and toggle states must be equal even without their valid bits,
// so registrations of one key that differ only there stay separate.
bool SameKeyData(const EFI_KEY_DATA &a, const EFI_KEY_DATA &b) {
  return a.Key.ScanCode == b.Key.ScanCode && a.Key.UnicodeChar == b.Key.UnicodeChar &&
         a.KeyState.KeyShiftState == b.KeyState.KeyShiftState &&
         a.KeyState.KeyToggleState == b.KeyState.KeyToggleState;
}

// Registering the same pair again returns the existing handle and adds no record, so a single
// UnregisterKeyNotify removes it however often it was registered.
[[nodiscard]] EFI_STATUS EFIAPI RegisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                  EFI_KEY_DATA *KeyData,
                                                  EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction,
                                                  VOID **NotifyHandle) {
  ConsoleImpl *c = FromInEx(This);
  if (!c || !KeyData || !KeyNotificationFunction || !NotifyHandle) return EFI_INVALID_PARAMETER;
  // The same key with the same function is one registration.
  for (const auto &record : c->Notifies)
    if (record->Function == KeyNotificationFunction && SameKeyData(record->Key, *KeyData)) {
      *NotifyHandle = record.get();
      return EFI_SUCCESS;
    }
  // The handle is the record's address. Each record is allocated on its own, so the address stays
  // good when the list grows or other records are erased.
  c->Notifies.push_back(std::make_unique<NotifyRecord>(NotifyRecord{*KeyData, KeyNotificationFunction}));
  *NotifyHandle = c->Notifies.back().get();
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI UnregisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                    VOID *NotificationHandle) {
  ConsoleImpl *c = FromInEx(This);
  if (!c || !NotificationHandle) return EFI_INVALID_PARAMETER;
  // The handle is only compared with the addresses in the list and not read through, so an unknown
  // pointer ends in EFI_INVALID_PARAMETER.
  auto it = std::find_if(c->Notifies.begin(), c->Notifies.end(),
                         [&](const auto &record) { return record.get() == NotificationHandle; });
  if (it == c->Notifies.end()) return EFI_INVALID_PARAMETER;
  c->Notifies.erase(it);
  return EFI_SUCCESS;
}

}  // namespace

VOID EFIAPI KeyWaitNotify(EFI_EVENT Event, VOID *Context) {
  // The console comes from LiveConsole and not from Context; when there is none, the event is left
  // unsignalled.
  ConsoleImpl *c = LiveConsole();
  if (!c) return;
  c->KeyEventChecked();
  if (!c->Buffer.empty()) (void)BootServices()->SignalEvent(Event);  // the event being waited on is open
}

void FillTextIn(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in, EFI_EVENT waitForKey) {
  in->Reset = InReset;
  in->ReadKeyStroke = ReadKeyStroke;
  in->WaitForKey = waitForKey;
}

// The event is created by the caller and only stored here.
void FillTextInEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *in, EFI_EVENT waitForKey) {
  in->Reset = InExReset;
  in->ReadKeyStrokeEx = ReadKeyStrokeEx;
  in->WaitForKeyEx = waitForKey;
  in->SetState = SetState;
  in->RegisterKeyNotify = RegisterKeyNotify;
  in->UnregisterKeyNotify = UnregisterKeyNotify;
}

}  // namespace host::console
