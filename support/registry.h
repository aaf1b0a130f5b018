#pragma once
// The command registry: what the built-in commands and the shell core share at
// run time. Commands, built-in aliases, profiles, the echo and exit state, the
// script stack, the mappings, the open shell files and the two firmware
// protocols names are compared and device paths shown with.
//
// The registry owns every record in its lists and every string copied into
// them; getters hand out pointers that stay valid until the record goes.

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "uefi/shell.h"
#include "uefi/unicode_collation.h"
#include "uefi/device_path_text.h"
#include "utility/list.h"
#include "support/script_records.h"

struct MapEntry;  // support/map.h

// Support level of this build: 0 "Minimal" ... 3 "Interactive".
inline constexpr UINT32 ShellSupportLevel = 3;

// A command handler; returns a shell status.
typedef UINT32 (*CommandHandler)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Returns the group's help-file name, a constant nobody frees.
typedef const CHAR16 *(*CommandManFileGetter)();

struct CommandEntry {
  ListLink Link;
  CHAR16 *Name;  // its copy, after the record
  CommandManFileGetter ManFileGetter;
  CommandHandler Handler;
  BOOLEAN CanAffectLastError;
  EFI_HII_HANDLE HiiHandle;
  UINT16 HelpStringId;
};

struct AliasEntry {
  ListLink Link;
  CHAR16 *Command;  // after the record: a command word or a whole line ("cd ..")
  CHAR16 *Alias;    // after the command
};

struct ScriptStackNode {
  ListLink Link;
  ActiveScript *Script;  // owned
};

// A list node that owns one pool buffer.
struct BufferEntry {
  ListLink Link;
  VOID *Buffer;
};

// Held as the Buffer of an OpenFileList entry.
struct TrackedFileRecord {
  SHELL_FILE_HANDLE Handle;  // not owned
  CHAR16 *Path;              // owned copy
};

struct ExitStateRecord {
  BOOLEAN Pending;
  BOOLEAN ScriptOnly;
  UINT64 Code;
};

// --- Registry variables ------------------------------------------------------

extern ListLink CommandList;   // CommandEntry, in registration order
extern ListLink AliasList;     // AliasEntry, in the order added
extern ListLink ScriptStack;   // ScriptStackNode, the running script first
extern ListLink MapList;       // MapEntry, in the order added
extern ListLink OpenFileList;  // BufferEntry of TrackedFileRecord, newest first
extern BOOLEAN EchoOn;
extern ExitStateRecord ExitState;
extern CHAR16 *ProfileList;  // ";Driver1;Debug1;" or NULL
extern UINTN ProfileListSize;
extern UINT64 FsNameCounter;
extern UINT64 BlkNameCounter;
extern MapEntry *CurrentMap;  // the mapping holding the current directory
// What the shell's last GetEnv, GetAlias, GetCurDir, GetMapFromDevicePath,
// GetDevicePathFromFilePath or GetFilePathFromDevicePath answer meant: EFI_SUCCESS, or why it was NULL (EFI_NOT_FOUND,
// EFI_OUT_OF_RESOURCES, ...). See ShellEnvRead, ShellCwdRead.
extern EFI_STATUS EnvReadStatus;
// Case-insensitive compares and wild-card matches; NULL when the firmware has none.
extern EFI_UNICODE_COLLATION2_PROTOCOL *CollationProtocol;
// NULL when the firmware has none.
extern EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *PathToTextProtocol;

// The names the commands of the later groups know them by.
inline constexpr EFI_UNICODE_COLLATION2_PROTOCOL *&RegistryCollation = CollationProtocol;
inline constexpr EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *&RegistryDevicePathToText = PathToTextProtocol;

// Names compared without case (0 when equal): by an ASCII fold while both are
// ASCII, else through CollationProtocol, or the fold when the firmware has no
// collation protocol.
INTN RegistryNameCompare(const CHAR16 *A, const CHAR16 *B);

// --- Library life ------------------------------------------------------------

// EFI_DEVICE_ERROR when the collation protocol cannot be located.
[[nodiscard]] EFI_STATUS CommandRegistryInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Locates whichever of the two protocols is still missing.
[[nodiscard]] EFI_STATUS CommandRegistryEnsureProtocols();
[[nodiscard]] EFI_STATUS CommandRegistryTeardown(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// --- Commands ----------------------------------------------------------------

// EFI_UNSUPPORTED (MinLevel above the support level), EFI_ALREADY_STARTED (the
// name is registered, in any case), EFI_OUT_OF_RESOURCES; the list is then unchanged.
[[nodiscard]] EFI_STATUS CommandAdd(const CHAR16 *Name, CommandHandler Handler, CommandManFileGetter ManFileGetter,
                                    UINT32 MinLevel, const CHAR16 *ProfileName, BOOLEAN CanAffectLastError,
                                    EFI_HII_HANDLE HiiHandle, UINT16 HelpStringId);
BOOLEAN CommandIsRegistered(const CHAR16 *Name);
// Runs the handler with a NULL image handle; EFI_SUCCESS whatever it returned,
// EFI_NOT_FOUND (outputs untouched) for an unknown name.
[[nodiscard]] EFI_STATUS CommandRun(const CHAR16 *Name, UINT32 *Status, BOOLEAN *CanAffectLastError);
// New pool string, or NULL.
CHAR16 *CommandBuiltInHelp(const CHAR16 *Name);
// As CommandBuiltInHelp, telling why there is none: EFI_NOT_FOUND for an
// unknown name or a command without a page, EFI_OUT_OF_RESOURCES for memory.
[[nodiscard]] EFI_STATUS CommandBuiltInHelpRead(const CHAR16 *Name, CHAR16 **Text);
// Constant, not freed; NULL for an unknown name.
const CHAR16 *CommandManFileGet(const CHAR16 *Name);
const CHAR16 *CommandProfilesGet();
ListLink *CommandListHead();

// --- Aliases -----------------------------------------------------------------

[[nodiscard]] EFI_STATUS AliasAdd(const CHAR16 *Command, const CHAR16 *Alias);
ListLink *AliasListHead();
// Text equals the Command or the Alias of a built-in pair, ignoring case.
BOOLEAN AliasIsKnown(const CHAR16 *Text);

// --- Echo and exit -----------------------------------------------------------

BOOLEAN ScriptEchoGet();
VOID ScriptEchoSet(BOOLEAN On);
// Flips the pending request; ScriptOnly holds only while it is pending.
VOID ExitRequestToggle(BOOLEAN ScriptOnly, UINT64 Code);
BOOLEAN ExitRequested();
UINT64 ExitRequestCode();
BOOLEAN ExitScriptOnly();

// --- Scripts -----------------------------------------------------------------

ActiveScript *ScriptStackTop();
// Script: pushed, the stack owns it (NULL when no memory, nothing pushed).
// NULL: the running script is popped and freed. Returns the new top.
ActiveScript *ScriptStackPushPop(ActiveScript *Script);
// Frees the arguments, the lines with their loop data, the loop variables and
// the record. Also takes a record whose lists were never initialised.
VOID ActiveScriptFree(ActiveScript *Script);

// --- Open shell files --------------------------------------------------------

// The shell handle is the file protocol itself; with a Path it is recorded.
// NULL when the record cannot be made.
SHELL_FILE_HANDLE TrackedFileWrap(EFI_FILE_PROTOCOL *FileProtocol, const CHAR16 *Path);
EFI_FILE_PROTOCOL *TrackedFileUnwrap(SHELL_FILE_HANDLE ShellHandle);
// Owned by the record; NULL when the handle has none.
const CHAR16 *TrackedFilePathGet(SHELL_FILE_HANDLE Handle);
BOOLEAN TrackedFileForget(SHELL_FILE_HANDLE Handle);
// *AtEnd: the position has reached the file's size. EFI_OUT_OF_RESOURCES
// when the file's information could not be had (*AtEnd TRUE on any failure).
[[nodiscard]] EFI_STATUS ShellHandleAtEnd(SHELL_FILE_HANDLE Handle, BOOLEAN *AtEnd);
// The same where a failure may end the read: it counts as read to its end.
BOOLEAN ShellHandleFullyRead(SHELL_FILE_HANDLE Handle);
// Frees every entry with its buffer; the head stays, empty. NULL allowed.
VOID BufferEntriesRelease(ListLink *ListHead);
