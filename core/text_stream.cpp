// Console input and output over shell files.

#include "core/text_stream.h"

#include "utility/file.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// Lets a shell file stand in for the console: one half serves keys read from a file, the other
// writes console text to one. Each Create function builds a pool record holding the file and a
// protocol table, installs the table on a new handle and returns a pointer to it. The callbacks
// cast that protocol pointer back to the record, so Protocol must stay the first member of both
// record types. The matching Destroy function takes the same pointer, uninstalls the table and
// frees the record, and the file handle stays open for its owner to close.
FileKeySource *KeySourceOf(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This) { return reinterpret_cast<FileKeySource *>(This); }
FileTextSink *SinkOf(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) { return reinterpret_cast<FileTextSink *>(This); }

// Succeeds without touching the file, so a reset neither rewinds the input nor drops keys still to
// be read.
[[nodiscard]] EFI_STATUS EFIAPI FileKeySourceReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }

// Every 2 bytes of the file are one key. At the end there is no key and never
// will be: EFI_END_OF_FILE, not "not ready", so that no reader waits for ever.
[[nodiscard]] EFI_STATUS EFIAPI FileKeySourceReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  if (This == NULL || Key == NULL) return EFI_INVALID_PARAMETER;
  Key->ScanCode = 0;
  CHAR16 character = 0;
  UINTN size = sizeof(character);
  // On a read error only ScanCode has been written; UnicodeChar keeps the caller's old value.
  EFI_STATUS status = ReadFile(KeySourceOf(This)->File, &size, &character);
  if (EFI_ERROR(status)) return status;
  // A 5-byte file gives two keys; the third read gets a single byte and counts as the end, as does
  // a read of 0 bytes.
  if (size != sizeof(character)) return EFI_END_OF_FILE;
  Key->UnicodeChar = character;
  return EFI_SUCCESS;
}

// A key is ready, or the end is reached and ReadKeyStroke says so: either way
// a waiter must wake. No file call here, whatever the caller's TPL. A notify
// function has no one to report to.
VOID EFIAPI FileKeySourceWaitNotify(EFI_EVENT Event, VOID *) { (void)LibBootServices->SignalEvent(Event); }

[[nodiscard]] EFI_STATUS EFIAPI FileTextSinkReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }

[[nodiscard]] EFI_STATUS EFIAPI FileTextSinkOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
  if (This == NULL || String == NULL) return EFI_INVALID_PARAMETER;
  // Size in bytes without the terminator, so "AB" writes 4 bytes and no null character lands in
  // the file.
  UINTN size = WStrLength(String) * sizeof(CHAR16);
  return WriteFile(SinkOf(This)->File, &size, String);
}

[[nodiscard]] EFI_STATUS EFIAPI FileTextSinkTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, const CHAR16 *) {
  return EFI_SUCCESS;
}
// A file has no columns or rows to report, so the output parameters are left unwritten and callers
// must check the status.
[[nodiscard]] EFI_STATUS EFIAPI FileTextSinkQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN, UINTN *, UINTN *) {
  return EFI_UNSUPPORTED;
}
[[nodiscard]] EFI_STATUS EFIAPI FileTextSinkSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN) {
  return EFI_UNSUPPORTED;
}
// Attribute, clear and cursor calls succeed with no effect, so a program that uses them keeps
// running and only its text reaches the file.
[[nodiscard]] EFI_STATUS EFIAPI FileTextSinkSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN) {
  return EFI_SUCCESS;
}
[[nodiscard]] EFI_STATUS EFIAPI FileTextSinkClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *) { return EFI_SUCCESS; }
[[nodiscard]] EFI_STATUS EFIAPI FileTextSinkSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN, UINTN) {
  return EFI_SUCCESS;
}
[[nodiscard]] EFI_STATUS EFIAPI FileTextSinkEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN) {
  return EFI_SUCCESS;
}

}  // namespace

// Returns NULL on any failure, after undoing the steps already made; *Handle is written only on
// success.
EFI_SIMPLE_TEXT_INPUT_PROTOCOL *FileKeySourceCreate(SHELL_FILE_HANDLE File, EFI_HANDLE *Handle) {
  if (File == NULL || Handle == NULL) return NULL;
  auto *source = static_cast<FileKeySource *>(PoolAllocCleared(sizeof(FileKeySource)));
  if (source == NULL) return NULL;
  source->File = File;
  source->Protocol.Reset = FileKeySourceReset;
  source->Protocol.ReadKeyStroke = FileKeySourceReadKeyStroke;
  // File reads are not allowed above TPL_CALLBACK; the notify makes none anyway.
  EFI_STATUS status = LibBootServices->CreateEvent(EVT_NOTIFY_WAIT, TPL_CALLBACK, FileKeySourceWaitNotify, source,
                                                   &source->Protocol.WaitForKey);
  if (EFI_ERROR(status)) {
    PoolRelease(source);
    return NULL;
  }
  // The cleared record leaves Handle NULL, which makes the firmware create a new handle. This step
  // comes last because the protocol can be found and called as soon as it is installed.
  status = LibBootServices->InstallProtocolInterface(&source->Handle, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID,
                                                     EFI_NATIVE_INTERFACE, &source->Protocol);
  if (EFI_ERROR(status)) {
    (void)LibBootServices->CloseEvent(source->Protocol.WaitForKey);  // the install's failure is the one to tell
    PoolRelease(source);
    return NULL;
  }
  *Handle = source->Handle;
  return &source->Protocol;
}

// Both steps are tried even if the first fails, and the event's error takes precedence over the
// uninstall's. Source is invalid afterwards, whatever the status.
[[nodiscard]] EFI_STATUS FileKeySourceDestroy(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Source) {
  if (Source == NULL) return EFI_INVALID_PARAMETER;
  FileKeySource *source = KeySourceOf(Source);
  EFI_STATUS closed = LibBootServices->CloseEvent(source->Protocol.WaitForKey);
  EFI_STATUS removed = LibBootServices->UninstallProtocolInterface(
      source->Handle, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, &source->Protocol);
  PoolRelease(source);
  return EFI_ERROR(closed) ? closed : removed;
}

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *FileTextSinkCreate(SHELL_FILE_HANDLE File, EFI_HANDLE *Handle) {
  if (File == NULL || Handle == NULL) return NULL;
  auto *sink = static_cast<FileTextSink *>(PoolAllocCleared(sizeof(FileTextSink)));
  if (sink == NULL) return NULL;
  sink->File = File;
  sink->Protocol.Reset = FileTextSinkReset;
  sink->Protocol.OutputString = FileTextSinkOutputString;
  sink->Protocol.TestString = FileTextSinkTestString;
  sink->Protocol.QueryMode = FileTextSinkQueryMode;
  sink->Protocol.SetMode = FileTextSinkSetMode;
  sink->Protocol.SetAttribute = FileTextSinkSetAttribute;
  sink->Protocol.ClearScreen = FileTextSinkClearScreen;
  sink->Protocol.SetCursorPosition = FileTextSinkSetCursorPosition;
  sink->Protocol.EnableCursor = FileTextSinkEnableCursor;
  // Mode is a separate pool block, zeroed and never updated by the callbacks; it has to be
  // released on its own, before the sink that points to it.
  sink->Protocol.Mode = static_cast<EFI_SIMPLE_TEXT_OUTPUT_MODE *>(PoolAllocCleared(sizeof(EFI_SIMPLE_TEXT_OUTPUT_MODE)));
  if (sink->Protocol.Mode == NULL) {
    PoolRelease(sink);
    return NULL;
  }
  EFI_STATUS status = LibBootServices->InstallProtocolInterface(&sink->Handle, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID,
                                                                EFI_NATIVE_INTERFACE, &sink->Protocol);
  if (EFI_ERROR(status)) {
    PoolRelease(sink->Protocol.Mode);
    PoolRelease(sink);
    return NULL;
  }
  *Handle = sink->Handle;
  return &sink->Protocol;
}

[[nodiscard]] EFI_STATUS FileTextSinkDestroy(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Sink) {
  if (Sink == NULL) return EFI_INVALID_PARAMETER;
  FileTextSink *sink = SinkOf(Sink);
  EFI_STATUS status = LibBootServices->UninstallProtocolInterface(sink->Handle, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID,
                                                                  &sink->Protocol);
  // Mode goes first, since its pointer is read from the sink.
  PoolRelease(sink->Protocol.Mode);
  PoolRelease(sink);
  return status;
}
