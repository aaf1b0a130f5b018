// Simple pointer: relative movement gathered since the last GetState.

#include "host/console/console_internal.h"
#include "host/platform.h"

namespace host::console {

namespace {

// Serves the simple pointer protocol from movement and button state kept in the console object.
// GetState calls PointerLook only when no change is pending, then hands over the gathered state
// and clears the pending mark. PointerWaitNotify signals the wait event on that same mark, and
// FillPointer wires the functions into the protocol record.
[[nodiscard]] EFI_STATUS EFIAPI PointerReset(EFI_SIMPLE_POINTER_PROTOCOL *This,
                                             BOOLEAN ExtendedVerification) {
  ConsoleImpl *c = FromPointer(This);
  if (!c) return EFI_INVALID_PARAMETER;
  c->PointerX = c->PointerY = c->PointerZ = 0;
  c->PointerLeft = c->PointerRight = false;
  c->PointerChanged = false;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI GetState(EFI_SIMPLE_POINTER_PROTOCOL *This, EFI_SIMPLE_POINTER_STATE *State) {
  ConsoleImpl *c = FromPointer(This);
  if (!c || !State) return EFI_INVALID_PARAMETER;
  if (!c->PointerChanged) c->PointerLook();
  if (!c->PointerChanged) return EFI_NOT_READY;
  State->RelativeMovementX = c->PointerX;
  State->RelativeMovementY = c->PointerY;
  State->RelativeMovementZ = c->PointerZ;
  State->LeftButton = c->PointerLeft;
  State->RightButton = c->PointerRight;
  // Movement is relative and restarts from zero once reported; the buttons are levels and keep
  // their value for the next report.
  c->PointerX = c->PointerY = c->PointerZ = 0;
  c->PointerChanged = false;
  return EFI_SUCCESS;
}

}  // namespace

VOID EFIAPI PointerWaitNotify(EFI_EVENT Event, VOID *Context) {
  // The console is looked up afresh and Context is not used; with no live console the event stays
  // unsignalled.
  ConsoleImpl *c = LiveConsole();
  if (!c) return;
  c->KeyEventChecked();
  if (c->PointerChanged) (void)BootServices()->SignalEvent(Event);  // the event being waited on is open
}

void FillPointer(EFI_SIMPLE_POINTER_PROTOCOL *pointer, EFI_SIMPLE_POINTER_MODE *mode,
                 EFI_EVENT waitForInput) {
  pointer->Reset = PointerReset;
  pointer->GetState = GetState;
  pointer->WaitForInput = waitForInput;
  pointer->Mode = mode;
}

}  // namespace host::console
