#pragma once
// What reset, set, mkdir, cd, cp, rm, mv, attrib and vol share beyond the
// group's record: the start of a handler, path and name helpers, and the inner
// steps of cp, rm and mv.

#include "commands/level2/level2.h"
#include "support/file_names.h"
#include "support/param.h"
#include "support/print.h"
#include "support/prompt.h"
#include "uefi/shell.h"

// CommandStart without numbers, then requires the bound shell protocol. FALSE
// ends the handler with *Result: CommandStart's, or SHELL_UNSUPPORTED without
// the protocol.
[[nodiscard]] BOOLEAN FileCmdStart(const ParamTableRow *Table, CommandParams *Params, UINT32 *Result);

// The shell status that matches a firmware status (its low bits).
[[nodiscard]] UINT32 FileCmdShellStatus(EFI_STATUS Status);
// "Memory is not available." and SHELL_OUT_OF_RESOURCES: what a file command
// ends with when memory ran out on its way.
[[nodiscard]] UINT32 FileCmdNoMemory();

// Names compared without case (collation protocol, ASCII fold without one).
BOOLEAN FileCmdSameName(const CHAR16 *A, const CHAR16 *B);
// Text begins with Prefix, compared without case and literally (no wild cards).
BOOLEAN FileCmdHasPrefix(const CHAR16 *Text, const CHAR16 *Prefix);
// A pool string: A, then B; with OneSeparator exactly one "\" between them.
CHAR16 *FileCmdJoin(const CHAR16 *A, const CHAR16 *B, BOOLEAN OneSeparator);
// A pool copy of the root of Path's mapping ("fs0:\"), or NULL.
CHAR16 *FileCmdMappingRoot(const CHAR16 *Path);
// Both full names lie on one volume, perhaps through two of its mapping names
// (FS0: and its consistent name); *RestA and *RestB receive where the paths on
// the volume begin (the "\" after the ":").
BOOLEAN FileCmdSameVolume(const CHAR16 *A, const CHAR16 *B, const CHAR16 **RestA, const CHAR16 **RestB);
// A and B open one file: the same path as the volume resolves names
// (PathResolvedCopy), on one volume whichever of its mapping names they use.
BOOLEAN FileCmdSameFile(const CHAR16 *A, const CHAR16 *B);
// Inner opens Outer or a file below it, compared as FileCmdSameFile does.
BOOLEAN FileCmdInside(const CHAR16 *Inner, const CHAR16 *Outer);

// --- cp ----------------------------------------------------------------------

// Bytes cp moves per Read and Write: each call costs a firmware's file
// protocol milliseconds (FAT under U-Boot), so few large ones; the smaller
// size when the large buffer cannot be had.
inline constexpr UINTN CpChunkBytes = 1024 * 1024;
inline constexpr UINTN CpFallbackChunkBytes = 64 * 1024;

[[nodiscard]] UINT32 CpCopyToDestination(EFI_SHELL_FILE_INFO *FileList, const CHAR16 *Dest, BOOLEAN Quiet, BOOLEAN Recursive);
// Answer NULL: the top-level call, which owns the command's shared answer.
[[nodiscard]] UINT32 CpCopyList(EFI_SHELL_FILE_INFO *FileList, const CHAR16 *Dest, BOOLEAN Quiet, BOOLEAN Recursive,
                  AskUserReply **Answer);
[[nodiscard]] UINT32 CpOneFile(const CHAR16 *Source, const CHAR16 *Dest, AskUserReply **Answer, BOOLEAN Quiet);

// --- rm ----------------------------------------------------------------------

BOOLEAN DirEmptyTest(SHELL_FILE_HANDLE DirHandle);
[[nodiscard]] UINT32 RmTreeDelete(EFI_SHELL_FILE_INFO *Node, BOOLEAN Quiet);
BOOLEAN RmTargetCheck(const EFI_SHELL_FILE_INFO *ListHead, const EFI_SHELL_FILE_INFO *Node,
                      const ParsedArgList *ParamList);

// --- mv ----------------------------------------------------------------------

[[nodiscard]] UINT32 MvDestResolve(const CHAR16 *DestArg, CHAR16 **DestPath, const CHAR16 *Cwd);
BOOLEAN MvMoveCheck(const CHAR16 *SourceFullName, const CHAR16 *Cwd, const CHAR16 *DestPath, UINT64 Attribute);
[[nodiscard]] UINT32 MvFileList(EFI_SHELL_FILE_INFO *FileList, AskUserReply **SharedReply, const CHAR16 *DestArg);

// --- vol ---------------------------------------------------------------------

[[nodiscard]] UINT32 VolumeLabelUpdate(const CHAR16 *RootPath, BOOLEAN Delete, const CHAR16 *NewLabel);
