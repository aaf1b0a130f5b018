// dblk: up to 16 consecutive blocks of the block device behind a mapping,
// shown as one hex dump.

#include "commands/debug1/debug1.h"
#include "commands/debug1/debug1_routines.h"
#include "strings/debug1_strings.h"
#include "support/binding.h"
#include "support/number.h"
#include "support/shell_status.h"
#include "uefi/block_io.h"
#include "utility/library.h"
#include "utility/pool.h"

namespace {

// The count is typed in hexadecimal, so "10" already means 16 blocks and "20" (32) is cut to 16
// without a message.
constexpr UINT64 MaxBlocks = 16;

// Returns SHELL_NOT_FOUND before the protocol is open. After that every outcome runs down to the
// CloseProtocol call, so a new early return in between would skip it.
UINT32 BlockRangeDump(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINT64 Lba, UINT8 BlockCount) {
  // LocateDevicePath moves the pointer it is given to the unmatched rest of the path, so it gets a
  // local copy and DevicePath stays at the start.
  auto *remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
  EFI_HANDLE device = NULL;
  if (EFI_ERROR(LibBootServices->LocateDevicePath(&EFI_BLOCK_IO_PROTOCOL_GUID, &remaining, &device)))
    return SHELL_NOT_FOUND;
  EFI_BLOCK_IO_PROTOCOL *blockIo = NULL;
  if (EFI_ERROR(LibBootServices->OpenProtocol(device, &EFI_BLOCK_IO_PROTOCOL_GUID, reinterpret_cast<VOID **>(&blockIo),
                                              LibImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      blockIo == NULL || blockIo->Media == NULL)
    return SHELL_NOT_FOUND;

  // Failure is the default; only a completed read and dump replaces it with SHELL_SUCCESS.
  UINT32 result = SHELL_DEVICE_ERROR;
  UINT32 size = blockIo->Media->BlockSize * (UINT32)BlockCount;
  PoolPtr<UINT8> buffer;
  UINT8 *aligned = NULL;
  // Stands for the zero-size case, which makes no read: after its own message the shared failure
  // branch below still prints this status.
  EFI_STATUS status = EFI_BAD_BUFFER_SIZE;
  if (size == 0) {
    CommandMessage(Debug1Group, STR_DBLK_ZERO_SIZE, blockIo->Media->BlockSize, (UINT32)BlockCount);
  } else {
    // NOTE: a medium may ask for an aligned buffer (IoAlign, a power of two);
    // pool memory is aligned to 8 bytes only.
    UINT32 align = blockIo->Media->IoAlign > 1 ? blockIo->Media->IoAlign : 1;
    // The align - 1 spare bytes leave room to move the start up to an aligned address and still
    // have size bytes behind it: 4096 bytes at alignment 512 take 4607.
    if ((UINT64)size + align - 1 <= (UINTN)-1) buffer.Reset(static_cast<UINT8 *>(PoolAllocCleared(size + align - 1)));
    // Reported only if the allocation gave nothing; otherwise ReadBlocks overwrites it.
    status = EFI_OUT_OF_RESOURCES;
    // Rounds up to the next multiple of align: with align 16, 0x1008 + 15 = 0x1017, masked to
    // 0x1010. The mask works only for powers of two. buffer keeps the original pointer, the one
    // that has to be freed.
    if (buffer) aligned = reinterpret_cast<UINT8 *>(((UINTN)buffer.Get() + align - 1) & ~(UINTN)(align - 1));
  }
  // NOTE: the read is never given a missing buffer: the failure is reported as it.
  if (aligned != NULL) status = blockIo->ReadBlocks(blockIo, blockIo->Media->MediaId, Lba, size, aligned);
  if (aligned != NULL && !EFI_ERROR(status)) {
    CommandMessage(Debug1Group, STR_DBLK_HEADER, Lba, size, (UINT32)(UINTN)blockIo);
    HexAsciiDump(2, 0, size, aligned);
    result = SHELL_SUCCESS;
  } else {
    CommandMessage(Debug1Group, STR_GEN_READ_FAIL, u"BlockIo", status);
  }
  // Opened for get-protocol access only: a failed close leaves nothing held.
  (void)LibBootServices->CloseProtocol(device, &EFI_BLOCK_IO_PROTOCOL_GUID, LibImageHandle, NULL);
  return result;
}

// A hexadecimal argument; FALSE when it is refused (reported).
BOOLEAN HexArgument(const CHAR16 *Text, UINT64 *Value) {
  // The text is checked before it is converted, and a failure of either step gives the same
  // message, so callers only pass the refusal on.
  if (!ShellScanNumberCheck(Text, TRUE, FALSE) || EFI_ERROR(ShellScanNumber(Text, Value, TRUE, FALSE))) {
    CommandMessage(Debug1Group, STR_GEN_PARAM_INV, Text);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

UINT32 CommandDblk(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Debug1Group, EmptyParamTable, FALSE, &params, &result)) return result;
  // The count includes the command name at position 0, so 4 means a mapping, a block address and a
  // block count.
  if (params.Count() > 4) {
    CommandMessage(Debug1Group, STR_GEN_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() <= 1) {
    CommandMessage(Debug1Group, STR_GEN_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *mapName = params.Positional(1);
  const CHAR16 *lbaText = params.Positional(2);
  const CHAR16 *countText = params.Positional(3);
  // What an omitted argument leaves in place: one block, starting at block 0.
  UINT64 lba = 0, count = 1;
  if (lbaText != NULL && !HexArgument(lbaText, &lba)) return SHELL_INVALID_PARAMETER;
  if (countText != NULL) {
    if (!HexArgument(countText, &count)) return SHELL_INVALID_PARAMETER;
    // Zero is refused as a bad argument, while a count that is too large is only reduced.
    if (count == 0) {
      CommandMessage(Debug1Group, STR_GEN_PARAM_INV, countText);
      return SHELL_INVALID_PARAMETER;
    }
    if (count > MaxBlocks) count = MaxBlocks;
  }

  // Without the shell protocol no mapping can be resolved, and the user sees the same message as
  // for an unknown mapping name.
  const EFI_DEVICE_PATH_PROTOCOL *path =
      ShellBinding.Shell != NULL ? ShellBinding.Shell->GetDevicePathFromMap(mapName) : NULL;
  if (path == NULL) {
    CommandMessage(Debug1Group, STR_GEN_PARAM_INV, mapName);
    return SHELL_INVALID_PARAMETER;
  }
  auto *remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
  EFI_HANDLE device = NULL;
  // Looks ahead only to name the mapping in the message; the handle found here is dropped and
  // BlockRangeDump searches again. An error other than EFI_NOT_FOUND goes on to that second
  // search, which returns SHELL_NOT_FOUND without a message.
  if (LibBootServices->LocateDevicePath(&EFI_BLOCK_IO_PROTOCOL_GUID, &remaining, &device) == EFI_NOT_FOUND) {
    CommandMessage(Debug1Group, STR_GEN_MAP_PROTOCOL, mapName, u"BlockIo");
    return SHELL_INVALID_PARAMETER;
  }
  // count is 1 to 16 here, so the narrowing to UINT8 loses nothing.
  return BlockRangeDump(path, lba, (UINT8)count);
}
