// eficompress and efidecompress: a whole file read, transformed in one call
// and written to the output file in one write.

#include "commands/debug1/compress.h"
#include "commands/debug1/debug1.h"
#include "strings/debug1_strings.h"
#include "support/binding.h"
#include "support/path.h"
#include "support/shell_status.h"
#include "uefi/decompress.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/status.h"

namespace {

constexpr UINT64 MaxImageField = 0xFFFFFFFFull;  // the format's sizes are 32-bit
constexpr UINT64 MaxBuffer = (UINTN)-1;

// The transformed bytes, or the shell status of a failure already reported.
struct TransformResult {
  UINT32 Status;
  PoolPtr<UINT8> Data;
  // The bytes of Data that count. It can be 0 while Data still points at a one-byte buffer.
  UINTN Size;
};

// A buffer of Size bytes; an empty one still gets a buffer to point at.
PoolPtr<UINT8> ByteBuffer(UINT64 Size) {
  // A size that UINTN cannot hold gives an empty pointer, which the callers report just like a
  // failed allocation.
  if (Size > MaxBuffer) return PoolPtr<UINT8>();
  return PoolPtr<UINT8>(static_cast<UINT8 *>(PoolAllocCleared(Size == 0 ? 1 : (UINTN)Size)));
}

// Stores the status and returns the same value, so that a transform can leave in one statement
// with the field and the return value in agreement. DecompressFailed works the same way.
UINT32 OutOfMemory(TransformResult *Result) {
  CommandMessage(Debug1Group, STR_GEN_OUT_MEM);
  return Result->Status = SHELL_OUT_OF_RESOURCES;
}

// Calls the compressor twice: the first call has no buffer and learns the size, the second fills a
// buffer of that size. If the first call ends with anything but EFI_BUFFER_TOO_SMALL, the second
// is skipped and the first status goes to the check below.
UINT32 CompressTransform(const UINT8 *Input, UINTN InputSize, TransformResult *Result) {
  UINT64 needed = 0;
  EFI_STATUS status = CompressToUefiFormat(Input, InputSize, NULL, &needed);
  if (status == EFI_BUFFER_TOO_SMALL) {
    Result->Data = ByteBuffer(needed);
    if (!Result->Data) return OutOfMemory(Result);
    status = CompressToUefiFormat(Input, InputSize, Result->Data.Get(), &needed);
  }
  if (EFI_ERROR(status)) {
    CommandMessage(Debug1Group, STR_COMPRESS_FAILED, status);
    return Result->Status = SHELL_DEVICE_ERROR;
  }
  Result->Size = (UINTN)needed;
  return Result->Status = SHELL_SUCCESS;
}

UINT32 DecompressFailed(TransformResult *Result, EFI_STATUS Status) {
  CommandMessage(Debug1Group, STR_DECOMPRESS_FAILED, Status);
  return Result->Status = SHELL_DEVICE_ERROR;
}

UINT32 DecompressTransform(const UINT8 *Input, UINTN InputSize, TransformResult *Result) {
  // The protocol takes the source size as 32 bits. Refusing longer input here means the casts
  // below lose nothing.
  if ((UINT64)InputSize > MaxImageField) return DecompressFailed(Result, EFI_BAD_BUFFER_SIZE);
  EFI_DECOMPRESS_PROTOCOL *decompress = NULL;
  EFI_STATUS status =
      LibBootServices->LocateProtocol(&EFI_DECOMPRESS_PROTOCOL_GUID, NULL, reinterpret_cast<VOID **>(&decompress));
  // A lookup that succeeds without giving an interface is turned into EFI_NOT_FOUND, so the
  // failure message does not show a success code.
  if (EFI_ERROR(status) || decompress == NULL) return DecompressFailed(Result, EFI_ERROR(status) ? status : EFI_NOT_FOUND);

  UINT32 outputSize = 0, scratchSize = 0;
  // GetInfo takes both buffer sizes from the compressed data, and Decompress must be given the
  // same two sizes.
  status = decompress->GetInfo(decompress, Input, (UINT32)InputSize, &outputSize, &scratchSize);
  if (EFI_ERROR(status)) return DecompressFailed(Result, status);
  Result->Data = ByteBuffer(outputSize);
  PoolPtr<UINT8> scratch = ByteBuffer(scratchSize);
  if (!Result->Data || !scratch) return OutOfMemory(Result);
  status = decompress->Decompress(decompress, Input, (UINT32)InputSize, Result->Data.Get(), outputSize, scratch.Get(),
                                  scratchSize);
  if (EFI_ERROR(status)) return DecompressFailed(Result, status);
  Result->Size = outputSize;
  return Result->Status = SHELL_SUCCESS;
}

using FileTransform = UINT32 (*)(const UINT8 *Input, UINTN InputSize, TransformResult *Result);

// The whole input file in a pool buffer; reports what goes wrong.
UINT32 InputRead(SHELL_FILE_HANDLE Handle, const CHAR16 *Name, PoolPtr<UINT8> *Data, UINTN *Size) {
  UINT64 fileSize = 0;
  EFI_STATUS status = ShellHandleSizeGet(Handle, &fileSize);
  if (EFI_ERROR(status)) {
    CommandMessage(Debug1Group, STR_GEN_READ_FAIL, Name, status);
    return SHELL_DEVICE_ERROR;
  }
  *Data = ByteBuffer(fileSize);
  if (!*Data) {
    CommandMessage(Debug1Group, STR_GEN_OUT_MEM);
    return SHELL_OUT_OF_RESOURCES;
  }
  *Size = (UINTN)fileSize;
  // Size goes in as the room in the buffer and comes back as the bytes read, so the transform
  // works on what was really read.
  status = ShellHandleRead(Handle, Size, Data->Get());
  if (EFI_ERROR(status)) {
    CommandMessage(Debug1Group, STR_GEN_READ_FAIL, Name, status);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

// Writes Size bytes at the start and cuts off what an older, longer file
// left behind.
[[nodiscard]] EFI_STATUS OutputWrite(SHELL_FILE_HANDLE Handle, const UINT8 *Data, UINTN Size) {
  RETURN_IF_ERROR(ShellHandleSeek(Handle, 0));
  UINTN written = Size;
  RETURN_IF_ERROR(ShellHandleWrite(Handle, &written, Data));
  // A write that reports success but stored fewer bytes still counts as a failure.
  if (written != Size) return EFI_DEVICE_ERROR;
  PoolPtr<EFI_FILE_INFO> info(ShellHandleInfoGet(Handle));
  if (!info) return EFI_DEVICE_ERROR;
  // Writing does not shorten a file: 100 bytes written over a 250-byte file leave it at 250, and
  // setting FileSize below brings it down to 100. A file that is no longer than the data needs no
  // change.
  if (info->FileSize <= Size) return EFI_SUCCESS;
  info->FileSize = Size;
  return ShellHandleInfoSet(Handle, info.Get());
}

// Both commands run through here and differ only in Transform. The order matters for the output:
// its content is not touched until the input has been read and transformed, so a failure before
// that leaves the bytes of an existing output file as they were.
UINT32 FileTransformRun(FileTransform Transform) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Debug1Group, EmptyParamTable, FALSE, &params, &result)) return result;
  // Position 0 is counted too, so the two file names at positions 1 and 2 make a count of 3.
  if (params.Count() > 3) {
    CommandMessage(Debug1Group, STR_GEN_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() < 3) {
    CommandMessage(Debug1Group, STR_GEN_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *inputName = params.Positional(1), *outputName = params.Positional(2);
  // The located path is the one probed and opened, while the not-found and open messages show the
  // name as it was typed.
  PoolPtr<CHAR16> located(ShellLocateFile(inputName));
  if (!located) {
    CommandMessage(Debug1Group, STR_GEN_FILE_NF, inputName);
    return SHELL_NOT_FOUND;
  }
  const CHAR16 *const names[] = {located.Get(), outputName};
  for (const CHAR16 *name : names) {
    if (ShellDirProbe(name) == EFI_SUCCESS) {
      CommandMessage(Debug1Group, STR_GEN_NO_DIR, name);
      return SHELL_INVALID_PARAMETER;
    }
  }

  // The output is opened (and made) even when the input did not open.
  ShellHandleGuard input, output;
  EFI_STATUS status = ShellHandleOpen(located.Get(), input.Receive(), EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(status)) {
    CommandMessage(Debug1Group, STR_GEN_FILE_OPEN_FAIL, inputName, status);
    result = SHELL_NOT_FOUND;
  }
  status = ShellHandleOpen(outputName, output.Receive(),
                           EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  if (EFI_ERROR(status)) {
    CommandMessage(Debug1Group, STR_GEN_FILE_OPEN_FAIL, outputName, status);
    result = SHELL_NOT_FOUND;
  }
  // Tested after both opens, so that one run can report a problem with each file.
  if (result != SHELL_SUCCESS) return result;

  PoolPtr<UINT8> data;
  UINTN size = 0;
  result = InputRead(input.Get(), located.Get(), &data, &size);
  if (result != SHELL_SUCCESS) return result;
  // The content is in memory by now, so the handle need not stay open through the transform and
  // the write.
  input.Reset();

  TransformResult transformed = {SHELL_SUCCESS, PoolPtr<UINT8>(), 0};
  if (Transform(data.Get(), size, &transformed) != SHELL_SUCCESS) return transformed.Status;
  // Frees the input copy before the write, which needs only the transformed bytes.
  data.Reset();

  status = OutputWrite(output.Get(), transformed.Data.Get(), transformed.Size);
  // The close writes what the file system still holds back.
  const EFI_STATUS closed = output.Close();
  // A write error takes precedence; the status of the close counts only when the write went well.
  if (!EFI_ERROR(status)) status = closed;
  if (EFI_ERROR(status)) {
    CommandMessage(Debug1Group, STR_GEN_WRITE_FAIL, outputName, status);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

}  // namespace

[[nodiscard]] UINT32 CommandEfiCompress(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return FileTransformRun(CompressTransform); }

[[nodiscard]] UINT32 CommandEfiDecompress(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return FileTransformRun(DecompressTransform);
}
