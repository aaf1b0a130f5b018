// The file objects behind redirected and piped standard streams.

#include "core/file_objects.h"

#include "core/line_editor.h"
#include "core/shell_state.h"
#include "core/variables.h"
#include "support/registry.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// --- Shared members ----------------------------------------------------------

[[nodiscard]] EFI_STATUS EFIAPI WrapperGetPositionUnsupported(EFI_FILE_PROTOCOL *, UINT64 *) { return EFI_UNSUPPORTED; }
// Together with its three neighbours this fills the slots of StaticFile that a stream has no
// answer for, so a caller gets an error code instead of calling through a null pointer.
[[nodiscard]] EFI_STATUS EFIAPI WrapperSetPositionUnsupported(EFI_FILE_PROTOCOL *, UINT64) { return EFI_UNSUPPORTED; }
[[nodiscard]] EFI_STATUS EFIAPI WrapperGetInfoUnsupported(EFI_FILE_PROTOCOL *, const EFI_GUID *, UINTN *, VOID *) {
  return EFI_UNSUPPORTED;
}
[[nodiscard]] EFI_STATUS EFIAPI WrapperSetInfoUnsupported(EFI_FILE_PROTOCOL *, const EFI_GUID *, UINTN, const VOID *) {
  return EFI_UNSUPPORTED;
}

// UCS-2 text from a caller's buffer of Bytes bytes: at most the characters that
// fit in it, up to a NUL. The buffer may be unaligned.
UINTN WideCharsIn(const VOID *Buffer, UINTN Bytes) {
  // The bytes are read one character at a time through Load16Unaligned, because a cast to CHAR16
  // would assume alignment. An odd last byte is ignored: 7 bytes hold at most 3 characters. The
  // bound is tested before the load, so nothing past Bytes is read.
  const UINT8 *bytes = static_cast<const UINT8 *>(Buffer);
  UINTN count = 0;
  while (count < Bytes / sizeof(CHAR16) && Load16Unaligned(bytes + count * sizeof(CHAR16)) != 0) ++count;
  return count;
}

// Low bytes of the first Count characters of Buffer into Dest.
VOID NarrowInto(const VOID *Buffer, UINTN Count, UINT8 *Dest) {
  const UINT8 *bytes = static_cast<const UINT8 *>(Buffer);
  // Characters above 0xFF lose their high byte, so 0x0141 becomes 0x41. Dest needs room for Count
  // bytes, and no terminator is added.
  for (UINTN i = 0; i < Count; ++i) Dest[i] = (UINT8)Load16Unaligned(bytes + i * sizeof(CHAR16));
}

// --- Console and NUL ---------------------------------------------------------

// OutputString needs a terminator the caller's buffer may lack: the text goes
// out in terminated pieces.
[[nodiscard]] EFI_STATUS ConsoleWriteText(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, UINTN BufferSize, const VOID *Buffer) {
  // A missing console is reported as unsupported, before the buffer is looked at.
  if (Out == NULL) return EFI_UNSUPPORTED;
  if (Buffer == NULL) return BufferSize == 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  constexpr UINTN PieceChars = 128;
  // The piece lives on the stack, with one extra character for the terminator, so printing needs
  // no pool memory.
  CHAR16 piece[PieceChars + 1];
  const UINT8 *bytes = static_cast<const UINT8 *>(Buffer);
  // Text ends at the first NUL or at the end of the buffer, whichever comes first; what follows a
  // NUL is not printed.
  UINTN left = WideCharsIn(Buffer, BufferSize);
  EFI_STATUS status = EFI_SUCCESS;
  // 300 characters go out as pieces of 128, 128 and 44. The body runs at least once, so empty text
  // still makes one OutputString call with an empty string and returns its status. The first error
  // ends the loop, and pieces already printed stay on the screen.
  do {
    UINTN count = left < PieceChars ? left : PieceChars;
    MemCopyBytes(piece, bytes, count * sizeof(CHAR16));
    piece[count] = 0;
    status = Out->OutputString(Out, piece);
    bytes += count * sizeof(CHAR16);
    left -= count;
  } while (left != 0 && !EFI_ERROR(status));
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI ConsoleInWriteUnsupported(EFI_FILE_PROTOCOL *, UINTN *, const VOID *) {
  return EFI_UNSUPPORTED;
}
[[nodiscard]] EFI_STATUS EFIAPI ConsoleOutReadUnsupported(EFI_FILE_PROTOCOL *, UINTN *, VOID *) {
  return EFI_UNSUPPORTED;
}
[[nodiscard]] EFI_STATUS EFIAPI ConsoleErrReadUnsupported(EFI_FILE_PROTOCOL *, UINTN *, VOID *) {
  return EFI_UNSUPPORTED;
}

[[nodiscard]] EFI_STATUS EFIAPI ConsoleOutWrite(EFI_FILE_PROTOCOL *, UINTN *BufferSize, const VOID *Buffer) {
  // With console output switched off, a write is refused before its arguments are checked.
  // ConsoleErrWrite has no such test, so the option does not silence error output.
  if ((ShellCoreState.Options & SHELL_OPT_NOCONSOLEOUT) != 0) return EFI_UNSUPPORTED;
  if (BufferSize == NULL) return EFI_INVALID_PARAMETER;
  // BufferSize is only read, so the caller sees its full request as written even when the text
  // stopped at a NUL.
  return ConsoleWriteText(LibSystemTable->ConOut, *BufferSize, Buffer);
}

[[nodiscard]] EFI_STATUS EFIAPI ConsoleErrWrite(EFI_FILE_PROTOCOL *, UINTN *BufferSize, const VOID *Buffer) {
  if (BufferSize == NULL) return EFI_INVALID_PARAMETER;
  return ConsoleWriteText(LibSystemTable->StdErr, *BufferSize, Buffer);
}

// Success with zero bytes is how a file protocol signals end of file, so a reader sees an empty
// file.
[[nodiscard]] EFI_STATUS EFIAPI NullDeviceRead(EFI_FILE_PROTOCOL *, UINTN *BufferSize, VOID *) {
  if (BufferSize == NULL) return EFI_INVALID_PARAMETER;
  *BufferSize = 0;
  return EFI_SUCCESS;
}

// BufferSize is left as it was, which tells the caller that the whole request was written. No
// argument is looked at, so null pointers are accepted too.
[[nodiscard]] EFI_STATUS EFIAPI NullDeviceWrite(EFI_FILE_PROTOCOL *, UINTN *, const VOID *) { return EFI_SUCCESS; }

// Which console stream a console file is, for a nested shell that is handed
// its caller's: the one byte of ConsoleFileInfoGuid.
[[nodiscard]] EFI_STATUS ConsoleInfoAnswer(UINT8 Stream, const EFI_GUID *InformationType, UINTN *BufferSize,
                                           VOID *Buffer) {
  if (InformationType == NULL || BufferSize == NULL) return EFI_INVALID_PARAMETER;
  // Other information types, such as the ordinary file information, are refused; a console stream
  // has no size or name to report.
  if (MemCompareBytes(InformationType, &ConsoleFileInfoGuid, sizeof(EFI_GUID)) != 0) return EFI_UNSUPPORTED;
  // Follows the GetInfo convention: a caller may probe with size 0 or no buffer, learns that one
  // byte is needed and calls again.
  if (*BufferSize < 1 || Buffer == NULL) {
    *BufferSize = 1;
    return EFI_BUFFER_TOO_SMALL;
  }
  *static_cast<UINT8 *>(Buffer) = Stream;
  *BufferSize = 1;
  return EFI_SUCCESS;
}
[[nodiscard]] EFI_STATUS EFIAPI ConsoleInGetInfo(EFI_FILE_PROTOCOL *, const EFI_GUID *Type, UINTN *Size, VOID *Buffer) {
  // The numbers 0, 1 and 2 given by the three GetInfo members are a contract with ConsoleFileOwn,
  // which maps them back to the input, output and error objects. Change them only together.
  return ConsoleInfoAnswer(0, Type, Size, Buffer);
}
[[nodiscard]] EFI_STATUS EFIAPI ConsoleOutGetInfo(EFI_FILE_PROTOCOL *, const EFI_GUID *Type, UINTN *Size,
                                                  VOID *Buffer) {
  return ConsoleInfoAnswer(1, Type, Size, Buffer);
}
[[nodiscard]] EFI_STATUS EFIAPI ConsoleErrGetInfo(EFI_FILE_PROTOCOL *, const EFI_GUID *Type, UINTN *Size,
                                                  VOID *Buffer) {
  return ConsoleInfoAnswer(2, Type, Size, Buffer);
}

// Builds a protocol whose Close, Delete and Flush succeed without doing anything, which suits
// objects that are not pool memory. The creators of pool-based files start from this and must then
// replace Close, or their record would never be freed. It is constexpr so that the static objects
// below can be initialised at compile time. The four null members at the end are the Ex calls,
// which the first protocol revision does not have.
constexpr EFI_FILE_PROTOCOL StaticFile(EFI_FILE_READ Read, EFI_FILE_WRITE Write,
                                       EFI_FILE_GET_INFO GetInfo = WrapperGetInfoUnsupported) {
  return {EFI_FILE_PROTOCOL_REVISION,
          WrapperOpenFails,
          WrapperNoOpSuccess,
          WrapperNoOpSuccess,
          Read,
          Write,
          WrapperGetPositionUnsupported,
          WrapperSetPositionUnsupported,
          GetInfo,
          WrapperSetInfoUnsupported,
          WrapperNoOpSuccess,
          NULL,
          NULL,
          NULL,
          NULL};
}

// --- Variable file -----------------------------------------------------------

struct VariableFileRecord {
  // Must stay the first member: the protocol pointer handed out is cast back to the record.
  EFI_FILE_PROTOCOL Protocol;
  // The variable's name follows the record.
};

// Valid only for a This that came from VariableFileCreate, which allocates the record and the name
// as one block. Adding 1 to the record pointer steps over the whole record to the name.
const CHAR16 *VariableFileName(EFI_FILE_PROTOCOL *This) {
  return reinterpret_cast<const CHAR16 *>(reinterpret_cast<VariableFileRecord *>(This) + 1);
}

// Old value (its trailing NULs dropped) followed by the new bytes, stored up
// to and including the first NUL, so readers see the appended text. When the
// old value cannot be read, the new bytes alone are stored.
[[nodiscard]] EFI_STATUS VariableFileAppend(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, const VOID *Buffer,
                                            UINT32 Attributes) {
  if (This == NULL || BufferSize == NULL || (Buffer == NULL && *BufferSize != 0)) return EFI_INVALID_PARAMETER;
  const CHAR16 *name = VariableFileName(This);
  const UINTN added = *BufferSize;
  UINTN oldSize = 0;
  // Asks for the size only. An existing variable answers with buffer too small and sets oldSize;
  // any other answer, such as not found, goes on to the plain store at the end, which creates the
  // variable.
  EFI_STATUS status = LibRuntimeServices->GetVariable(name, &ShellVariableVendorGuid, NULL, &oldSize, NULL);
  if (status == EFI_BUFFER_TOO_SMALL) {
    // Two spare characters, not one: if oldSize + added is odd, the last character is half filled,
    // and a full zero character must still follow it for the scan below to stop.
    const UINTN workSize = oldSize + added + 2 * sizeof(CHAR16);
    PoolPtr<UINT8> work(static_cast<UINT8 *>(PoolAllocCleared(workSize)));
    if (!work) return EFI_OUT_OF_RESOURCES;
    // oldSize still holds the size from the first call, not workSize. If this read fails, control
    // drops to the plain store and the new bytes replace the old value.
    status = LibRuntimeServices->GetVariable(name, &ShellVariableVendorGuid, NULL, &oldSize, work.Get());
    if (!EFI_ERROR(status)) {
      // Rounds down to whole characters, then steps back over trailing NULs, so the new text joins
      // directly onto the old. Without this, readers would stop at the old terminator and miss
      // what was appended.
      UINTN keep = oldSize & ~(UINTN)1;
      while (keep >= sizeof(CHAR16) && Load16Unaligned(work.Get() + keep - sizeof(CHAR16)) == 0)
        keep -= sizeof(CHAR16);
      if (added != 0) MemCopyBytes(work.Get() + keep, Buffer, added);
      // The work buffer ends in at least one zero character.
      UINTN text = 0;
      while (Load16Unaligned(work.Get() + text) != 0) text += sizeof(CHAR16);
      // Example: the old value "ab" with its NUL is 6 bytes and "cd" with its NUL is 6 more. keep
      // drops from 6 to 4, the new bytes land at offset 4, the scan stops at text = 8, and 10
      // bytes are stored: "abcd" and one NUL.
      return LibRuntimeServices->SetVariable(name, &ShellVariableVendorGuid, Attributes, text + sizeof(CHAR16),
                                             work.Get());
    }
  }
  // Here the bytes are stored exactly as given, with no terminator added or trimmed.
  return LibRuntimeServices->SetVariable(name, &ShellVariableVendorGuid, Attributes, added, Buffer);
}

[[nodiscard]] EFI_STATUS EFIAPI VariableFileAppendVolatile(EFI_FILE_PROTOCOL *This, UINTN *BufferSize,
                                                           const VOID *Buffer) {
  return VariableFileAppend(This, BufferSize, Buffer, ShellVariableVolatileAttributes);
}

[[nodiscard]] EFI_STATUS EFIAPI VariableFileAppendPersistent(EFI_FILE_PROTOCOL *This, UINTN *BufferSize,
                                                             const VOID *Buffer) {
  return VariableFileAppend(This, BufferSize, Buffer, ShellVariableNonVolatileAttributes);
}

[[nodiscard]] EFI_STATUS EFIAPI VariableFileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (This == NULL || BufferSize == NULL) return EFI_INVALID_PARAMETER;
  // No position is kept, so each read returns the value from its start again. A buffer that is too
  // small gets the firmware's error, with the needed size in BufferSize.
  return LibRuntimeServices->GetVariable(VariableFileName(This), &ShellVariableVendorGuid, NULL, BufferSize, Buffer);
}

// Frees the record and the name stored behind it in one release. The variable itself stays;
// VariableFileDelete is the call that removes it.
[[nodiscard]] EFI_STATUS EFIAPI VariableFileClose(EFI_FILE_PROTOCOL *This) {
  if (This == NULL) return EFI_INVALID_PARAMETER;
  PoolRelease(This);
  return EFI_SUCCESS;
}

// --- Memory file -------------------------------------------------------------

struct MemoryFileRecord {
  // Must stay first, because MemoryFileOf casts the protocol pointer to the record.
  EFI_FILE_PROTOCOL Protocol;
  // Null until the first write that stores data. The file owns it, and growth may move it, so do
  // not keep a pointer into it across a write.
  UINT8 *Buffer;
  // One byte offset shared by reads and writes: after writing, a reader must set the position back
  // to 0 to see the data. Position <= DataEnd <= Size holds between calls.
  UINT64 Position;
  UINT64 Size;     // bytes allocated
  UINT64 DataEnd;  // bytes written: readers stop here, before the growth's zeros
  // TRUE stores the caller's bytes unchanged; FALSE stores one byte per character.
  BOOLEAN Unicode;
};

// Extra bytes added at each growth, so that a few small writes can follow without another resize.
constexpr UINT64 MemoryFileSlack = 10;

MemoryFileRecord *MemoryFileOf(EFI_FILE_PROTOCOL *This) { return reinterpret_cast<MemoryFileRecord *>(This); }

// Puts Count bytes at the position, growing the buffer when they do not fit.
[[nodiscard]] EFI_STATUS MemoryFileStore(MemoryFileRecord *File, const VOID *Bytes, UINT64 Count) {
  if (File->Position + Count > File->Size) {
    // Since the position never exceeds Size, Size + Count is always enough. Example with 6-byte
    // writes: the first grows 0 to 16 bytes, the second fits at 12, and the third needs 18 and
    // grows the buffer to 16 + 6 + 10 = 32.
    const UINT64 newSize = File->Size + Count + MemoryFileSlack;
    // The sizes are 64-bit, but pool sizes are UINTN; where that is 32 bits, a size that would be
    // cut short is refused.
    if (newSize != (UINTN)newSize) return EFI_OUT_OF_RESOURCES;
    VOID *grown = PoolResize((UINTN)File->Size, (UINTN)newSize, File->Buffer);
    if (grown == NULL) return EFI_OUT_OF_RESOURCES;
    // Buffer and Size change only after the resize succeeded, and always together.
    File->Buffer = static_cast<UINT8 *>(grown);
    File->Size = newSize;
  }
  if (Count != 0) MemCopyBytes(File->Buffer + File->Position, Bytes, (UINTN)Count);
  File->Position += Count;
  // Overwriting earlier data does not move the end; only writing past it does.
  if (File->Position > File->DataEnd) File->DataEnd = File->Position;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI MemoryFileWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, const VOID *Buffer) {
  if (This == NULL || BufferSize == NULL || (Buffer == NULL && *BufferSize != 0)) return EFI_INVALID_PARAMETER;
  MemoryFileRecord *file = MemoryFileOf(This);
  const UINTN n = *BufferSize;
  // Raw bytes, so a NUL inside the buffer is stored as well, unlike in the ASCII branch.
  if (file->Unicode) return MemoryFileStore(file, Buffer, n);
  // ASCII: the text narrowed, no terminator stored.
  const UINTN count = WideCharsIn(Buffer, n);
  // The extra byte keeps the allocation above zero size when there is no text. PoolPtr releases
  // the block on every return.
  PoolPtr<UINT8> narrow(static_cast<UINT8 *>(PoolAllocCleared(count + 1)));
  if (!narrow) return EFI_OUT_OF_RESOURCES;
  NarrowInto(Buffer, count, narrow.Get());
  // "hi" with its NUL arrives as 6 bytes and is stored as 2. BufferSize keeps the caller's 6, so
  // the write does not look short, while the file position advances by 2.
  return MemoryFileStore(file, narrow.Get(), count);
}

[[nodiscard]] EFI_STATUS EFIAPI MemoryFileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (This == NULL || BufferSize == NULL) return EFI_INVALID_PARAMETER;
  MemoryFileRecord *file = MemoryFileOf(This);
  // Measured against DataEnd, not Size, so the unused tail of the buffer is not returned as data.
  const UINT64 left = file->DataEnd > file->Position ? file->DataEnd - file->Position : 0;
  if (left < *BufferSize) *BufferSize = (UINTN)left;
  // At the end of the data the read succeeds with zero bytes. This comes before the Buffer check,
  // so a null buffer is accepted when there is nothing to copy.
  if (*BufferSize == 0) return EFI_SUCCESS;
  if (Buffer == NULL) return EFI_INVALID_PARAMETER;
  // Stored bytes are returned without widening: a file created with Unicode FALSE yields one byte
  // per character.
  MemCopyBytes(Buffer, file->Buffer + file->Position, *BufferSize);
  file->Position += *BufferSize;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI MemoryFileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  if (This == NULL || Position == NULL) return EFI_INVALID_PARAMETER;
  *Position = MemoryFileOf(This)->Position;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI MemoryFileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  if (This == NULL) return EFI_INVALID_PARAMETER;
  MemoryFileRecord *file = MemoryFileOf(This);
  // Setting the position exactly to DataEnd is allowed, and the next write then appends. Going
  // further is refused, which keeps the bound that MemoryFileStore relies on.
  if (Position > file->DataEnd) return EFI_INVALID_PARAMETER;
  file->Position = Position;
  return EFI_SUCCESS;
}

// File information with the written size, so that line readers know where the
// pipe's data ends.
[[nodiscard]] EFI_STATUS EFIAPI MemoryFileGetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType,
                                                  UINTN *BufferSize, VOID *Buffer) {
  if (This == NULL || InformationType == NULL || BufferSize == NULL) return EFI_INVALID_PARAMETER;
  if (!GuidEquals(InformationType, &EFI_FILE_INFO_ID)) return EFI_UNSUPPORTED;
  // The fixed part of EFI_FILE_INFO plus one character, the terminator of an empty file name.
  constexpr UINTN needed = SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16);
  if (*BufferSize < needed || Buffer == NULL) {
    *BufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Clearing the block also supplies the empty name, zero times and zero attributes, so only the
  // sizes need to be set.
  MemFillZero(Buffer, needed);
  auto *info = static_cast<EFI_FILE_INFO *>(Buffer);
  info->Size = needed;
  info->FileSize = MemoryFileOf(This)->DataEnd;
  info->PhysicalSize = MemoryFileOf(This)->Size;
  *BufferSize = needed;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI MemoryFileClose(EFI_FILE_PROTOCOL *This) {
  if (This == NULL) return EFI_INVALID_PARAMETER;
  MemoryFileRecord *file = MemoryFileOf(This);
  // A file that was never written to has no buffer to release.
  if (file->Buffer != NULL) PoolRelease(file->Buffer);
  PoolRelease(file);
  return EFI_SUCCESS;
}

// --- Converting wrapper ------------------------------------------------------

struct TextConvFileRecord {
  // Must stay first, because the members cast the protocol pointer back to this record.
  EFI_FILE_PROTOCOL Protocol;
  // TRUE passes data through unchanged; FALSE keeps one byte per character in the wrapped file
  // while callers see UCS-2.
  BOOLEAN Unicode;
  // Closed or deleted along with the wrapper, so whoever handed it over must not close it again.
  EFI_FILE_PROTOCOL *Wrapped;
};

EFI_FILE_PROTOCOL *WrappedOf(EFI_FILE_PROTOCOL *This) { return reinterpret_cast<TextConvFileRecord *>(This)->Wrapped; }

[[nodiscard]] EFI_STATUS EFIAPI TextConvFileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle,
                                                 const CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes) {
  if (This == NULL) return EFI_INVALID_PARAMETER;
  EFI_FILE_PROTOCOL *wrapped = WrappedOf(This);
  // The new handle comes straight from the wrapped file and has no converting wrapper around it.
  return wrapped->Open(wrapped, NewHandle, FileName, OpenMode, Attributes);
}

// Close and Delete end the wrapped file and the wrapper.
[[nodiscard]] EFI_STATUS TextConvFileEnd(EFI_FILE_PROTOCOL *This, BOOLEAN Delete) {
  if (This == NULL) return EFI_INVALID_PARAMETER;
  // Fetched first, because the record holding it is released below. The tracking entry is dropped
  // while the handle is still open. The wrapper is freed even if closing fails, so This is invalid
  // after either call.
  EFI_FILE_PROTOCOL *wrapped = WrappedOf(This);
  (void)TrackedFileForget(wrapped);  // untracked handles too
  EFI_STATUS status = Delete ? wrapped->Delete(wrapped) : wrapped->Close(wrapped);
  PoolRelease(This);
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI TextConvFileClose(EFI_FILE_PROTOCOL *This) { return TextConvFileEnd(This, FALSE); }
[[nodiscard]] EFI_STATUS EFIAPI TextConvFileDelete(EFI_FILE_PROTOCOL *This) { return TextConvFileEnd(This, TRUE); }

[[nodiscard]] EFI_STATUS EFIAPI TextConvFileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (This == NULL || BufferSize == NULL) return EFI_INVALID_PARAMETER;
  auto *conv = reinterpret_cast<TextConvFileRecord *>(This);
  if (conv->Unicode) return conv->Wrapped->Read(conv->Wrapped, BufferSize, Buffer);
  // Each byte read becomes two in the caller's buffer, so only half the size may be requested.
  // With 7 bytes of room, count is 3 and at most 6 bytes are returned.
  UINTN count = *BufferSize / sizeof(CHAR16);
  PoolPtr<UINT8> narrow(static_cast<UINT8 *>(PoolAllocCleared(count + 1)));
  if (!narrow) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = conv->Wrapped->Read(conv->Wrapped, &count, narrow.Get());
  // After a failed read count is not to be relied on; zero makes the loop copy nothing and reports
  // an empty result along with the error.
  if (EFI_ERROR(status)) count = 0;
  UINT8 *out = static_cast<UINT8 *>(Buffer);
  for (UINTN i = 0; i < count; ++i) Store16Unaligned(out + i * sizeof(CHAR16), narrow[i]);
  *BufferSize = count * sizeof(CHAR16);
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI TextConvFileWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, const VOID *Buffer) {
  if (This == NULL || BufferSize == NULL || (Buffer == NULL && *BufferSize != 0)) return EFI_INVALID_PARAMETER;
  auto *conv = reinterpret_cast<TextConvFileRecord *>(This);
  if (conv->Unicode) return conv->Wrapped->Write(conv->Wrapped, BufferSize, Buffer);
  // The text ends at the first NUL, so neither the terminator nor anything after it reaches the
  // wrapped file.
  UINTN count = WideCharsIn(Buffer, *BufferSize);
  PoolPtr<UINT8> narrow(static_cast<UINT8 *>(PoolAllocCleared(count + 1)));
  if (!narrow) return EFI_OUT_OF_RESOURCES;
  NarrowInto(Buffer, count, narrow.Get());
  // The caller's UCS-2 bytes count as written.
  return conv->Wrapped->Write(conv->Wrapped, &count, narrow.Get());
}

[[nodiscard]] EFI_STATUS EFIAPI TextConvFileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  if (This == NULL) return EFI_INVALID_PARAMETER;
  // Positions are those of the wrapped file. With Unicode FALSE, writing two characters moves the
  // position by 2, although the caller passed 4 bytes.
  return WrappedOf(This)->GetPosition(WrappedOf(This), Position);
}

[[nodiscard]] EFI_STATUS EFIAPI TextConvFileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  if (This == NULL) return EFI_INVALID_PARAMETER;
  return WrappedOf(This)->SetPosition(WrappedOf(This), Position);
}

[[nodiscard]] EFI_STATUS EFIAPI TextConvFileGetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType,
                                                    UINTN *BufferSize, VOID *Buffer) {
  if (This == NULL) return EFI_INVALID_PARAMETER;
  return WrappedOf(This)->GetInfo(WrappedOf(This), InformationType, BufferSize, Buffer);
}

[[nodiscard]] EFI_STATUS EFIAPI TextConvFileSetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType,
                                                    UINTN BufferSize, const VOID *Buffer) {
  if (This == NULL) return EFI_INVALID_PARAMETER;
  return WrappedOf(This)->SetInfo(WrappedOf(This), InformationType, BufferSize, Buffer);
}

[[nodiscard]] EFI_STATUS EFIAPI TextConvFileFlush(EFI_FILE_PROTOCOL *This) {
  if (This == NULL) return EFI_INVALID_PARAMETER;
  return WrappedOf(This)->Flush(WrappedOf(This));
}

}  // namespace

[[nodiscard]] EFI_STATUS EFIAPI WrapperOpenFails(EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **, const CHAR16 *, UINT64,
                                                 UINT64) {
  return EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS EFIAPI WrapperNoOpSuccess(EFI_FILE_PROTOCOL *) { return EFI_SUCCESS; }

// The three console objects are static and shared by all their users. Closing one does nothing, so
// a handle stays usable after any of them closes it.
constinit EFI_FILE_PROTOCOL ConsoleInFile = StaticFile(ConsoleInReadLine, ConsoleInWriteUnsupported, ConsoleInGetInfo);
constinit EFI_FILE_PROTOCOL ConsoleOutFile = StaticFile(ConsoleOutReadUnsupported, ConsoleOutWrite, ConsoleOutGetInfo);
constinit EFI_FILE_PROTOCOL ConsoleErrFile = StaticFile(ConsoleErrReadUnsupported, ConsoleErrWrite, ConsoleErrGetInfo);

// Swaps a console file received from another shell instance for this instance's own object;
// anything else comes back unchanged, including null.
SHELL_FILE_HANDLE ConsoleFileOwn(SHELL_FILE_HANDLE Handle) {
  auto *file = static_cast<EFI_FILE_PROTOCOL *>(Handle);
  if (file == NULL || file->GetInfo == NULL) return Handle;
  // Matches no stream number, so a GetInfo that succeeds without writing the byte leaves the
  // handle as it was.
  UINT8 stream = 0xFF;
  UINTN size = sizeof(stream);
  // An ordinary file is expected to refuse this information type, which marks it as no console.
  // The size is compared as well, so an answer of another length is not taken for a stream number.
  if (EFI_ERROR(file->GetInfo(file, &ConsoleFileInfoGuid, &size, &stream)) || size != sizeof(stream)) return Handle;
  if (stream == 0) return &ConsoleInFile;
  if (stream == 1) return &ConsoleOutFile;
  return stream == 2 ? &ConsoleErrFile : Handle;
}
constinit EFI_FILE_PROTOCOL NullDeviceFile = StaticFile(NullDeviceRead, NullDeviceWrite);

SHELL_FILE_HANDLE VariableFileCreate(const CHAR16 *Name) {
  if (Name == NULL) return NULL;
  const UINTN nameBytes = WStrBytes(Name);
  auto *file = static_cast<VariableFileRecord *>(PoolAllocCleared(sizeof(VariableFileRecord) + nameBytes));
  if (file == NULL) return NULL;
  // Whether the variable is volatile is looked up once, here, and fixed in the choice of Write
  // member for the life of the handle.
  file->Protocol = StaticFile(VariableFileRead, ShellVariableIsVolatile(Name) ? VariableFileAppendVolatile
                                                                             : VariableFileAppendPersistent);
  file->Protocol.Close = VariableFileClose;
  file->Protocol.Delete = VariableFileDelete;
  // The name is copied into the same block, so the caller's string need not outlive this call.
  MemCopyBytes(file + 1, Name, nameBytes);
  return &file->Protocol;
}

[[nodiscard]] EFI_STATUS EFIAPI VariableFileDelete(EFI_FILE_PROTOCOL *This) {
  if (This == NULL) return EFI_INVALID_PARAMETER;
  // A size of zero with no attributes is how the variable services delete a variable.
  EFI_STATUS status = LibRuntimeServices->SetVariable(VariableFileName(This), &ShellVariableVendorGuid, 0, 0, NULL);
  PoolRelease(This);
  // Closed either way; a variable that is absent is as good as deleted.
  return EFI_ERROR(status) && status != EFI_NOT_FOUND ? EFI_WARN_DELETE_FAILURE : EFI_SUCCESS;
}

SHELL_FILE_HANDLE MemoryFileCreate(BOOLEAN Unicode) {
  auto *file = static_cast<MemoryFileRecord *>(PoolAllocCleared(sizeof(MemoryFileRecord)));
  if (file == NULL) return NULL;
  // The cleared record is already a valid empty file: no buffer, position 0 and all sizes 0. Close
  // must be replaced, since the default one would leak the record and its data.
  file->Protocol = StaticFile(MemoryFileRead, MemoryFileWrite);
  file->Protocol.Close = MemoryFileClose;
  file->Protocol.GetPosition = MemoryFileGetPosition;
  file->Protocol.SetPosition = MemoryFileSetPosition;
  file->Protocol.GetInfo = MemoryFileGetInfo;
  file->Unicode = Unicode;
  return &file->Protocol;
}

BOOLEAN MemoryFileIs(SHELL_FILE_HANDLE Handle) {
  // The Read member serves as the type tag, as only MemoryFileCreate installs MemoryFileRead. A
  // converting wrapper around a memory file therefore does not count as one.
  return Handle != NULL && static_cast<EFI_FILE_PROTOCOL *>(Handle)->Read == MemoryFileRead;
}

UINT64 MemoryFileDataSize(SHELL_FILE_HANDLE Handle) {
  // The handle is checked before the cast, so other files and null give 0. The result does not
  // depend on the current position.
  return MemoryFileIs(Handle) ? MemoryFileOf(static_cast<EFI_FILE_PROTOCOL *>(Handle))->DataEnd : 0;
}

SHELL_FILE_HANDLE TextConvFileCreate(SHELL_FILE_HANDLE Wrapped, BOOLEAN Unicode) {
  if (Wrapped == NULL) return NULL;
  auto *file = static_cast<TextConvFileRecord *>(PoolAllocCleared(sizeof(TextConvFileRecord)));
  // On failure the wrapped handle is untouched and still belongs to the caller.
  if (file == NULL) return NULL;
  auto *wrapped = static_cast<EFI_FILE_PROTOCOL *>(Wrapped);
  // No Ex members here, so never claim a later revision than the first.
  file->Protocol = {wrapped->Revision < EFI_FILE_PROTOCOL_REVISION ? wrapped->Revision : EFI_FILE_PROTOCOL_REVISION,
                    TextConvFileOpen,
                    TextConvFileClose,
                    TextConvFileDelete,
                    TextConvFileRead,
                    TextConvFileWrite,
                    TextConvFileGetPosition,
                    TextConvFileSetPosition,
                    TextConvFileGetInfo,
                    TextConvFileSetInfo,
                    TextConvFileFlush,
                    NULL,
                    NULL,
                    NULL,
                    NULL};
  file->Unicode = Unicode;
  file->Wrapped = wrapped;
  return &file->Protocol;
}
