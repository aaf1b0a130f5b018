// Where the hex document's bytes come from and go back to: a file, a range
// of disk blocks, a range of memory; the document's start, release and
// snapshot; and the cut buffer.
//
// Disk and memory are written back with exactly their own length: a buffer
// whose length changed is refused, never padded or cut on the device.

#include "commands/debug1/hexedit/hex_editor.h"

#include "commands/debug1/debug1_routines.h"
#include "commands/debug1/editor_save.h"
#include "support/memory_window.h"
#include "support/binding.h"
#include "support/path.h"
#include "uefi/block_io.h"
#include "utility/device_path.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/sort.h"
#include "utility/string.h"

namespace {

// Moves bytes between the row list and a file, a block device or memory, and keeps a record of
// where they came from. HexDocumentOpen and HexDocumentSave choose a loader or a store by kind.
// The loaders read into a buffer before they release the old rows, then build new ones and finish
// in Fill, which resets the caret; the stores flatten the rows and clear Changed once the write
// succeeded. HexDocumentInit has to run first, since it creates the list head and ties the
// document and its snapshot to separate source records. The cut buffer is a single block of bytes
// held apart from the document.
constinit HexFileSource FileLive = {};
constinit HexFileSource FileSnap = {};
constinit HexDiskSource DiskLive = {};
constinit HexDiskSource DiskSnap = {};
constinit HexMemorySource MemoryLive = {};
constinit HexMemorySource MemorySnap = {};

// Owns Bytes, a pool block; an empty cut buffer has NULL and 0.
struct CutBuffer {
  UINT8 *Bytes;
  UINTN Count;
};
constinit CutBuffer Cut = {};

constexpr UINT64 OpenReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr UINT64 OpenCreate = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr CHAR16 LengthWarning[] = u"Disk/Mem Buffer Length should not be changed";

// The caller owns the result. NULL comes back both for a NULL Text and when memory runs out.
CHAR16 *Copy(const CHAR16 *Text) {
  return Text == NULL ? NULL : static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Text), Text));
}

// Clears the pointer as well, so that a second call does nothing and no freed name stays behind.
VOID Free(CHAR16 **Text) {
  if (*Text != NULL) PoolRelease(*Text);
  *Text = NULL;
}

// A missing name matches nothing, not even another missing name.
BOOLEAN Same(const CHAR16 *A, const CHAR16 *B) { return A != NULL && B != NULL && WStrCompare(A, B) == 0; }

// The common end of every load: the caret at the first byte, the rows shown
// from the top.
[[nodiscard]] EFI_STATUS Fill(BOOLEAN Reopening) {
  // Needs the new rows in place, since it reads RowCount and LeadRow. The values agree with one
  // another: place row 1 on screen row 2 gives TopRow 1 - 2 + 2 = 1.
  HexDocument &d = HexDoc();
  d.CaretCell = {2, HexFirstDigitColumn};
  d.PointerCell = {2, HexFirstDigitColumn};
  d.TopRow = 1;
  d.OnHighDigit = TRUE;
  d.CaretPlace = {1, 1};
  // Reopening leaves the status message and the selection as they are, so the message of the
  // command that failed is not replaced by a row count.
  if (!Reopening) {
    // The count is of 16-byte rows, not text lines: 20 bytes report 2.
    PoolPtr<CHAR16> message(WStrConcatFormat(NULL, u"%d Lines Read", static_cast<INT32>(d.RowCount)));
    if (!message) return EFI_OUT_OF_RESOURCES;
    RETURN_IF_ERROR(EditorStatusSetMessage(message.Get()));
    HexEditor.MarkFirst = 0;
    HexEditor.MarkLast = 0;
  }
  // Releasing the rows left ActiveRow NULL, and the caret moves depend on it.
  d.ActiveRow = d.LeadRow != NULL ? d.LeadRow : HexLineAppend();
  if (d.ActiveRow == NULL) return EFI_OUT_OF_RESOURCES;
  d.Changed = FALSE;
  HexRedrawAllRows = TRUE;
  HexRedrawPointerCell = TRUE;
  HexRedrawCaretRow = FALSE;
  return EFI_SUCCESS;
}

// The bytes of every row, in order.
UINT8 *DocumentBytes(UINTN *Size) {
  *Size = HexDocumentSize();
  // One byte is allocated for an empty document, so that NULL means only lack of memory.
  UINT8 *buffer = static_cast<UINT8 *>(PoolAllocCleared(*Size == 0 ? 1 : *Size));
  if (buffer != NULL) (void)HexLinesToBytes(buffer, *Size);  // always succeeds
  return buffer;
}

// --- The block device of a mapping -----------------------------------------------------

[[nodiscard]] EFI_STATUS BlockDeviceOf(const CHAR16 *Device, EFI_BLOCK_IO_PROTOCOL **BlockIo) {
  // Turns a shell mapping name into its Block I/O protocol. An unknown name gives
  // EFI_INVALID_PARAMETER, which HexDiskLoad reports apart from the other failures.
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  const EFI_DEVICE_PATH_PROTOCOL *path = shell == NULL || Device == NULL ? NULL : shell->GetDevicePathFromMap(Device);
  if (path == NULL) return EFI_INVALID_PARAMETER;
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> clone(DpClone(path));
  if (!clone) return EFI_OUT_OF_RESOURCES;
  // LocateDevicePath advances the pointer it is given to the unmatched rest of the path. It gets
  // walk, so that clone still holds the start of the block to free.
  EFI_DEVICE_PATH_PROTOCOL *walk = clone.Get();
  EFI_HANDLE handle = NULL;
  RETURN_IF_ERROR(LibBootServices->LocateDevicePath(&EFI_BLOCK_IO_PROTOCOL_GUID, &walk, &handle));
  // An open with GET_PROTOCOL needs no matching close.
  return LibBootServices->OpenProtocol(handle, &EFI_BLOCK_IO_PROTOCOL_GUID, reinterpret_cast<VOID **>(BlockIo),
                                       LibImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
}

// The bytes of BlockCount blocks from FirstBlock, when the whole range lies
// on the medium and its length fits this image's numbers.
BOOLEAN BlockRangeBytes(const EFI_BLOCK_IO_MEDIA *Media, UINT64 FirstBlock, UINT64 BlockCount, UINTN *Bytes) {
  UINT64 lastBlock = Media->LastBlock;
  // Written with subtractions so that FirstBlock + BlockCount cannot wrap. With LastBlock 99 and
  // FirstBlock 98, 2 blocks pass (1 is not above 1) and 3 are refused.
  if (BlockCount == 0 || FirstBlock > lastBlock || BlockCount - 1 > lastBlock - FirstBlock) return FALSE;
  // Dividing first shows whether the product fits in UINTN; the zero test protects the division.
  if (Media->BlockSize == 0 || BlockCount > static_cast<UINT64>(static_cast<UINTN>(-1)) / Media->BlockSize)
    return FALSE;
  *Bytes = static_cast<UINTN>(BlockCount * Media->BlockSize);
  return TRUE;
}

// A pool buffer for block transfers, aligned as the medium asks (IoAlign,
// a power of two; 0 and 1 ask nothing). U-Boot's disks refuse others.
class BlockBuffer {
 public:
  // Leaves Data_ NULL when the size would overflow or memory runs out, so callers test Get before
  // use.
  BlockBuffer(UINTN Bytes, UINT32 IoAlign) {
    // An IoAlign that is not a power of two is treated as asking nothing.
    UINTN align = IoAlign > 1 && (IoAlign & (IoAlign - 1)) == 0 ? IoAlign : 1;
    if (Bytes > static_cast<UINTN>(-1) - align) return;
    Raw_.Reset(static_cast<UINT8 *>(PoolAllocCleared(Bytes + align)));
    // Skips to the next aligned address inside the align spare bytes: for alignment 0x1000 and an
    // address ending in 0x018 it adds 0xFE8. The outer remainder makes the step 0 when the address
    // is aligned already.
    if (Raw_) Data_ = Raw_.Get() + (align - reinterpret_cast<UINTN>(Raw_.Get()) % align) % align;
  }
  UINT8 *Get() const { return Data_; }

 private:
  // Owns the allocation; Data_ points into it and must not be freed itself.
  PoolPtr<UINT8> Raw_;
  UINT8 *Data_ = NULL;
};

// --- Memory ------------------------------------------------------------------------------

// NOTE: the address comes from the user: it is touched only when the memory
// map lists every byte of the range.
[[nodiscard]] EFI_STATUS MemoryCopy(UINT64 Address, UINTN Length, UINT8 *Buffer, BOOLEAN Write) {
  // Both directions pass this check before the range is touched. Write copies Buffer into memory,
  // otherwise memory is copied into Buffer.
  RETURN_IF_ERROR(MemoryRangePublished(Address, Length));
  if (Length == 0) return EFI_SUCCESS;
  UINT8 *memory = reinterpret_cast<UINT8 *>(static_cast<UINTN>(Address));
  if (Write)
    MemCopyBytes(memory, Buffer, Length);
  else
    MemCopyBytes(Buffer, memory, Length);
  return EFI_SUCCESS;
}

// --- Files -------------------------------------------------------------------------------

VOID NameDelete(const CHAR16 *Name) {
  ShellHandleGuard file;
  if (EFI_ERROR(ShellHandleOpen(Name, file.Receive(), OpenReadWrite, 0))) return;
  // Taken out of the guard because deleting also closes the handle; the guard would otherwise
  // close it again.
  SHELL_FILE_HANDLE handle = file.Release();
  // The file is being given up; a delete that fails leaves nothing better to do.
  (void)ShellHandleDelete(&handle);
}

// Creates Name and writes Size bytes into it; a file that could not be
// written whole is deleted again.
[[nodiscard]] EFI_STATUS BytesWriteNew(const CHAR16 *Name, const UINT8 *Data, UINTN Size, UINT64 Attributes) {
  ShellHandleGuard file;
  if (EFI_ERROR(ShellHandleOpen(Name, file.Receive(), OpenCreate, Attributes)) || !file) {
    HexMessage(u"Create File Failed");
    return EFI_LOAD_ERROR;
  }
  // In: the bytes wanted; out: the bytes written. A short write can come back without an error, as
  // on a full volume, so the count is compared too.
  UINTN written = Size;
  if (EFI_ERROR(ShellHandleWrite(file.Get(), &written, Data)) || written != Size) {
    SHELL_FILE_HANDLE handle = file.Release();
    (void)ShellHandleDelete(&handle);  // as above
    HexMessage(u"Write File Failed");
    return EFI_LOAD_ERROR;
  }
  // After a failed close there is no handle left to delete through, so the file is opened again by
  // name.
  if (EFI_ERROR(file.Close())) {  // the close writes what the file still holds back
    NameDelete(Name);
    HexMessage(u"Write File Failed");
    return EFI_LOAD_ERROR;
  }
  return EFI_SUCCESS;
}

// Carries the write's arguments through the VOID pointer of the callback. Data is borrowed and
// must outlive the job.
struct BytesJob {
  const UINT8 *Data;
  UINTN Size;
  UINT64 Attributes;
};

// Fits BytesWriteNew to the callback form that EditorFileReplace takes; Context must point to a
// BytesJob.
EFI_STATUS BytesJobWrite(const CHAR16 *Name, VOID *Context) {
  const BytesJob *job = static_cast<const BytesJob *>(Context);
  return BytesWriteNew(Name, job->Data, job->Size, job->Attributes);
}

[[nodiscard]] EFI_STATUS BytesReplace(const CHAR16 *Name, const UINT8 *Data, UINTN Size, UINT64 Attributes) {
  // The job lives on this stack frame, so it is valid only until the call returns.
  BytesJob job = {Data, Size, Attributes};
  return EditorFileReplace(Name, u"HEXED%03d.TMP", BytesJobWrite, &job, HexMessage);
}

}  // namespace

// --- The document ------------------------------------------------------------------------

[[nodiscard]] EFI_STATUS HexDocumentInit() {
  // Frees nothing: the record and the source names are simply overwritten, so an earlier document
  // must have gone through HexDocumentCleanup.
  HexDocument &d = HexDoc();
  d = {};
  d.OnHighDigit = TRUE;
  // The list head is a pool block of its own, which stays while rows come and go. No row exists
  // yet, and ActiveRow is NULL until a load or an append.
  d.RowList = static_cast<ListLink *>(PoolAllocCleared(sizeof(ListLink)));
  if (d.RowList == NULL) return EFI_LOAD_ERROR;
  ListInit(d.RowList);
  d.CaretCell = {2, HexFirstDigitColumn};
  d.PointerCell = {2, HexFirstDigitColumn};
  d.FileSource = &FileLive;
  d.DiskSource = &DiskLive;
  d.MemorySource = &MemoryLive;
  HexDocSnapshot = {};
  // The snapshot gets its own source records; sharing the live ones would make the two always look
  // equal.
  HexDocSnapshot.FileSource = &FileSnap;
  HexDocSnapshot.DiskSource = &DiskSnap;
  HexDocSnapshot.MemorySource = &MemorySnap;
  HexRedrawAllRows = FALSE;
  HexRedrawCaretRow = FALSE;
  HexRedrawPointerCell = FALSE;
  FileLive = {};
  FileSnap = {};
  DiskLive = {};
  DiskSnap = {};
  MemoryLive = {};
  MemorySnap = {};
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexDocumentCleanup() {
  HexDocument &d = HexDoc();
  (void)HexLinesRelease();  // always succeeds
  // Freed after the rows, because HexLinesRelease walks the list from this head. Clearing the
  // pointer lets a second cleanup pass it by.
  if (d.RowList != NULL) PoolRelease(d.RowList);
  d.RowList = NULL;
  Free(&FileLive.Path);
  Free(&FileSnap.Path);
  Free(&DiskLive.Device);
  Free(&DiskSnap.Device);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexDocumentSnapshot() {
  // Copies the position, the flags and the current source, but no row pointers, since the rows may
  // be freed before the snapshot is read.
  const HexDocument &d = HexDoc();
  HexDocument &s = HexDocSnapshot;
  s.PointerCell = d.PointerCell;
  s.CaretPlace = d.CaretPlace;
  s.Changed = d.Changed;
  s.Kind = d.Kind;
  s.TopRow = d.TopRow;
  s.OnHighDigit = d.OnHighDigit;
  // Without memory a snapshot has no name, and the title is drawn again.
  switch (d.Kind) {
    case EditorFileBytes:
      Free(&FileSnap.Path);
      // A copy of its own, because the live name is freed when another source is loaded or saved.
      FileSnap.Path = Copy(FileLive.Path);
      FileSnap.ReadOnly = FileLive.ReadOnly;
      break;
    case EditorFileDisk:
      Free(&DiskSnap.Device);
      DiskSnap.Device = Copy(DiskLive.Device);
      DiskSnap.FirstBlock = DiskLive.FirstBlock;
      DiskSnap.BlockCount = DiskLive.BlockCount;
      break;
    case EditorFileMemory:
      // Plain assignment is enough: this record holds no pointers.
      MemorySnap = MemoryLive;
      break;
    default:
      break;
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexDocumentOpen(const CHAR16 *Path, const CHAR16 *Device, UINT64 FirstBlock,
                                         UINT64 BlockCount, UINT64 Address, UINTN Length, EditorFileKind Kind,
                                         BOOLEAN Reopening) {
  HexDocument &d = HexDoc();
  // Remembered because the loaders may set Kind before they know whether they succeed. On failure
  // only Kind is put back, not rows that were already released.
  EditorFileKind previous = d.Kind;
  d.Kind = Kind;
  // The result for a kind that has no loader.
  EFI_STATUS status = EFI_NOT_FOUND;
  switch (Kind) {
    case EditorFileBytes: status = HexFileLoad(Path, Reopening); break;
    case EditorFileDisk: status = HexDiskLoad(Device, FirstBlock, BlockCount, Reopening); break;
    case EditorFileMemory: status = HexMemoryLoad(Address, Length, Reopening); break;
    default: break;
  }
  if (EFI_ERROR(status)) d.Kind = previous;
  return status;
}

[[nodiscard]] EFI_STATUS HexDocumentSave(const CHAR16 *Path, const CHAR16 *Device, UINT64 FirstBlock,
                                         UINT64 BlockCount, UINT64 Address, UINTN Length) {
  HexDocument &d = HexDoc();
  // The stores set Kind as well, so a failed save restores it here.
  EditorFileKind previous = d.Kind;
  EFI_STATUS status = EFI_NOT_FOUND;
  switch (d.Kind) {
    case EditorFileBytes: status = HexFileStore(Path); break;
    case EditorFileDisk: status = HexDiskStore(Device, FirstBlock, BlockCount); break;
    case EditorFileMemory: status = HexMemoryStore(Address, Length); break;
    default: break;
  }
  if (EFI_ERROR(status)) d.Kind = previous;
  return status;
}

[[nodiscard]] EFI_STATUS HexDocumentReopen(EditorFileKind Kind) {
  // The live records supply all three sources, and Kind decides which of them is read.
  return HexDocumentOpen(FileLive.Path, DiskLive.Device, DiskLive.FirstBlock, DiskLive.BlockCount,
                         MemoryLive.Address, MemoryLive.Length, Kind, TRUE);
}

UINTN HexSourceLength() {
  switch (HexDoc().Kind) {
    // Uses the block size recorded at loading: 4 blocks of 512 bytes give 2048.
    case EditorFileDisk: return DiskLive.BlockBytes * static_cast<UINTN>(DiskLive.BlockCount);
    case EditorFileMemory: return MemoryLive.Length;
    default: return 0;
  }
}

BOOLEAN HexLengthKept() {
  EditorFileKind kind = HexDoc().Kind;
  // A file may grow or shrink freely; a disk or memory range has a fixed length.
  if (kind != EditorFileDisk && kind != EditorFileMemory) return TRUE;
  return HexSourceLength() == HexDocumentSize();
}

// --- Disk blocks -------------------------------------------------------------------------

[[nodiscard]] EFI_STATUS HexDiskLoad(const CHAR16 *Device, UINT64 FirstBlock, UINT64 BlockCount,
                                     BOOLEAN Reopening) {
  // The device, the range, the buffer and the read are all dealt with before the rows are
  // released, so a failure in any of them leaves the old rows in place.
  HexDoc().Kind = EditorFileDisk;
  EFI_BLOCK_IO_PROTOCOL *blockIo = NULL;
  EFI_STATUS status = BlockDeviceOf(Device, &blockIo);
  if (status == EFI_INVALID_PARAMETER) {
    HexMessage(u"Cannot Find Device");
    return status;
  }
  if (EFI_ERROR(status)) {
    HexMessage(u"Read Disk Failed");
    return status;
  }
  UINTN bytes = 0;
  // Sets bytes to a whole number of blocks, as ReadBlocks requires.
  if (!BlockRangeBytes(blockIo->Media, FirstBlock, BlockCount, &bytes)) {
    HexMessage(u"Invalid Offset + Size");
    return EFI_INVALID_PARAMETER;
  }
  BlockBuffer buffer(bytes, blockIo->Media->IoAlign);
  if (buffer.Get() == NULL) {
    HexMessage(u"Read Disk Failed");
    return EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(blockIo->ReadBlocks(blockIo, blockIo->Media->MediaId, FirstBlock, bytes, buffer.Get()))) {
    HexMessage(u"Read Disk Failed");
    return EFI_DEVICE_ERROR;
  }
  (void)HexLinesRelease();  // always succeeds
  status = HexLinesFromBytes(buffer.Get(), bytes);
  if (!EFI_ERROR(status)) {
    Free(&DiskLive.Device);
    DiskLive.Device = Copy(Device);
    if (DiskLive.Device == NULL) status = EFI_OUT_OF_RESOURCES;
  }
  if (!EFI_ERROR(status)) {
    // The range is recorded once the rows and the name are in place; HexSourceLength and a later
    // save depend on these values.
    DiskLive.FirstBlock = FirstBlock;
    DiskLive.BlockCount = BlockCount;
    DiskLive.BlockBytes = blockIo->Media->BlockSize;
    status = Fill(Reopening);
  }
  if (EFI_ERROR(status)) HexMessage(u"Read Disk Failed");
  return status;
}

[[nodiscard]] EFI_STATUS HexDiskStore(const CHAR16 *Device, UINT64 FirstBlock, UINT64 BlockCount) {
  // An unchanged document counts as saved and the device is not touched.
  HexDocument &d = HexDoc();
  if (!d.Changed) return EFI_SUCCESS;
  d.Kind = EditorFileDisk;
  EFI_BLOCK_IO_PROTOCOL *blockIo = NULL;
  RETURN_IF_ERROR(BlockDeviceOf(Device, &blockIo));
  UINTN bytes = 0;
  if (!BlockRangeBytes(blockIo->Media, FirstBlock, BlockCount, &bytes)) {
    HexMessage(u"Invalid Offset + Size");
    return EFI_INVALID_PARAMETER;
  }
  // The length is compared with the range asked for here, using the medium's present block size.
  // One byte too many or too few refuses the save before anything is written.
  if (HexDocumentSize() != bytes) {
    HexMessage(LengthWarning);
    return EFI_BAD_BUFFER_SIZE;
  }
  BlockBuffer buffer(bytes, blockIo->Media->IoAlign);
  if (buffer.Get() == NULL) return EFI_OUT_OF_RESOURCES;
  (void)HexLinesToBytes(buffer.Get(), bytes);  // always succeeds
  if (EFI_ERROR(blockIo->WriteBlocks(blockIo, blockIo->Media->MediaId, FirstBlock, bytes, buffer.Get())))
    return EFI_LOAD_ERROR;
  // Reached only after a successful write, so a failed save leaves the document marked as changed.
  d.Changed = FALSE;
  return EFI_SUCCESS;
}

// --- Memory ------------------------------------------------------------------------------

[[nodiscard]] EFI_STATUS HexMemoryLoad(UINT64 Address, UINTN Length, BOOLEAN Reopening) {
  HexDoc().Kind = EditorFileMemory;
  // Adding Length - 1 gives the last byte's address, so a range ending at the very top passes
  // while one that wraps is refused: at the highest address, length 1 is accepted and length 2
  // wraps to 0.
  if (Length == 0 || Address + (Length - 1) < Address) {
    HexMessage(u"Invalid parameter");
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status = MemoryRangePublished(Address, Length);
  // Running out of memory during the check says nothing about the range, so it gets a message of
  // its own.
  if (status == EFI_OUT_OF_RESOURCES) {
    HexMessage(u"Read Memory Failed");
    return status;
  }
  if (EFI_ERROR(status)) {
    HexMessage(u"Memory Specified Not Accessible");
    return EFI_ACCESS_DENIED;
  }
  PoolPtr<UINT8> buffer(static_cast<UINT8 *>(PoolAllocCleared(Length)));
  if (!buffer) {
    HexMessage(u"Read Memory Failed");
    return EFI_OUT_OF_RESOURCES;
  }
  // Copied out before the old rows go, so a refused range leaves them in place.
  if (EFI_ERROR(MemoryCopy(Address, Length, buffer.Get(), FALSE))) {
    HexMessage(u"Memory Specified Not Accessible");
    return EFI_ACCESS_DENIED;
  }
  (void)HexLinesRelease();  // always succeeds
  status = HexLinesFromBytes(buffer.Get(), Length);
  if (!EFI_ERROR(status)) {
    MemoryLive.Address = Address;
    MemoryLive.Length = Length;
    status = Fill(Reopening);
  }
  if (EFI_ERROR(status)) HexMessage(u"Read Memory Failed");
  return status;
}

[[nodiscard]] EFI_STATUS HexMemoryStore(UINT64 Address, UINTN Length) {
  // Unchanged bytes are not written back, so the memory is not touched.
  HexDocument &d = HexDoc();
  if (!d.Changed) return EFI_SUCCESS;
  d.Kind = EditorFileMemory;
  // Ensures that the flattened buffer holds the Length bytes MemoryCopy will read from it.
  if (HexDocumentSize() != Length) {
    HexMessage(LengthWarning);
    return EFI_BAD_BUFFER_SIZE;
  }
  UINTN size = 0;
  PoolPtr<UINT8> buffer(DocumentBytes(&size));
  if (!buffer) return EFI_OUT_OF_RESOURCES;
  if (EFI_ERROR(MemoryCopy(Address, Length, buffer.Get(), TRUE))) {
    HexMessage(u"Memory Specified Not Accessible");
    return EFI_ACCESS_DENIED;
  }
  d.Changed = FALSE;
  return EFI_SUCCESS;
}

// --- Files -------------------------------------------------------------------------------

[[nodiscard]] EFI_STATUS HexFileLoad(const CHAR16 *Path, BOOLEAN Reopening) {
  VOID *data = NULL;
  UINTN length = 0;
  BOOLEAN readOnly = FALSE;
  EFI_STATUS status = LoadFileForEditing(Path, &data, &length, &readOnly);
  // Takes over the loaded block, so every return below frees it.
  PoolPtr<UINT8> buffer(static_cast<UINT8 *>(data));
  // An empty file may come without a buffer; a missing buffer is an error only when a length was
  // reported.
  if (EFI_ERROR(status) || (!buffer && length != 0)) {
    CHAR16 *message = status == EFI_INVALID_PARAMETER
                          ? WStrConcatFormat(NULL, u"%s: Directory Can Not Be Edited", Path)
                          : WStrConcatFormat(NULL, u"%s: %r", Path, status);
    if (message != NULL) {
      HexMessage(message);
      PoolRelease(message);
    }
    // Data missing despite a success status must still reach the caller as a failure.
    if (!EFI_ERROR(status)) status = EFI_LOAD_ERROR;
    return status;
  }
  FileLive.Length = length;
  FileLive.ReadOnly = readOnly;
  // Copied before the old name is freed, since Path may be that very string: HexDocumentReopen
  // passes FileLive.Path.
  CHAR16 *name = Copy(Path);
  if (name != NULL) {  // without memory the document keeps its old name
    Free(&FileLive.Path);
    FileLive.Path = name;
  }
  (void)HexLinesRelease();  // always succeeds
  status = HexLinesFromBytes(buffer.Get(), length);
  if (EFI_ERROR(status)) {
    HexMessage(u"Error parsing file.");
    return status;
  }
  // Set only now, so a file that could not be read or split into rows does not change the kind
  // here.
  HexDoc().Kind = EditorFileBytes;
  return Fill(Reopening);
}

// Writes the document to Path and makes that the document's file. Path may be the current file,
// another existing file or a new name.
[[nodiscard]] EFI_STATUS HexFileStore(const CHAR16 *Path) {
  HexDocument &d = HexDoc();
  EditorFileKind previous = d.Kind;
  d.Kind = EditorFileBytes;
  // The shortcuts apply only while the file still exists under its own name. An unchanged document
  // is therefore still written to another name, or when its file has vanished.
  if (Same(FileLive.Path, Path) && !EFI_ERROR(ShellFileProbe(Path))) {
    if (!d.Changed) return EFI_SUCCESS;
    if (FileLive.ReadOnly) {
      HexMessage(u"Read Only File Can Not Be Saved");
      // Returns success, but Changed stays set, so the document still counts as unsaved.
      return EFI_SUCCESS;
    }
  }
  if (!EFI_ERROR(ShellDirProbe(Path))) {
    HexMessage(u"Directory Can Not Be Saved");
    return EFI_LOAD_ERROR;
  }
  UINT64 attributes = 0;
  BOOLEAN exists = FALSE;
  {
    // The inner block closes this handle before the file is replaced below.
    ShellHandleGuard file;
    EFI_STATUS status = ShellHandleOpen(Path, file.Receive(), OpenReadWrite, 0);
    if (!EFI_ERROR(status) && file) {
      PoolPtr<EFI_FILE_INFO> info(ShellHandleInfoGet(file.Get()));
      // The old file's attributes pass to the new one, without the read-only and directory bits.
      // If the information cannot be had they stay 0, and the file still counts as existing.
      if (info) attributes = info->Attribute & ~(EFI_FILE_READ_ONLY | EFI_FILE_DIRECTORY);
      exists = TRUE;
    } else if (status != EFI_NOT_FOUND) {
      // What cannot be opened for writing cannot be written either.
      HexMessage(u"Write File Failed");
      return EFI_LOAD_ERROR;
    }
  }
  UINTN size = 0;
  PoolPtr<UINT8> buffer(DocumentBytes(&size));
  if (!buffer) return EFI_OUT_OF_RESOURCES;
  // An existing file goes through EditorFileReplace with a temporary name; a new one is written
  // directly.
  RETURN_IF_ERROR(exists ? BytesReplace(Path, buffer.Get(), size, attributes)
                         : BytesWriteNew(Path, buffer.Get(), size, attributes));
  d.Changed = FALSE;
  PoolPtr<CHAR16> message(WStrConcatFormat(NULL, u"%d Lines Wrote", static_cast<INT32>(d.RowCount)));
  if (message) HexMessage(message.Get());
  // The name is taken over when the document came from disk or memory, had no file name, or was
  // saved under a different one.
  if ((previous != EditorFileBytes && Path != NULL) ||
      (FileLive.Path == NULL || WStrPtrCollate(&Path, &FileLive.Path) != 0)) {
    CHAR16 *name = Copy(Path);
    if (name == NULL) return EFI_OUT_OF_RESOURCES;
    // Freed after the copy is made, because Path may point to the same string.
    Free(&FileLive.Path);
    FileLive.Path = name;
  }
  // The file was just written, and without the read-only attribute.
  FileLive.ReadOnly = FALSE;
  return EFI_SUCCESS;
}

// --- Cut buffer --------------------------------------------------------------------------

[[nodiscard]] EFI_STATUS HexCutBufferInit() {
  // Only clears the record; bytes still held must go through HexCutBufferRelease instead.
  Cut = {};
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexCutBufferRelease() {
  if (Cut.Bytes != NULL) PoolRelease(Cut.Bytes);
  Cut = {};
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexCutBufferSet(UINT8 *Bytes, UINTN Count) {
  // Setting the block that is already held must not free it, as it is stored again on the next
  // line.
  if (Cut.Bytes != NULL && Cut.Bytes != Bytes) PoolRelease(Cut.Bytes);
  Cut.Bytes = Bytes;
  Cut.Count = Count;
  return EFI_SUCCESS;
}

// Lends the block: it stays owned by the cut buffer and is valid until the next set or release. An
// empty buffer gives NULL and 0.
UINTN HexCutBufferGet(UINT8 **Bytes) {
  *Bytes = Cut.Bytes;
  return Cut.Count;
}
