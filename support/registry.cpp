#include "support/registry.h"

#include "support/binding.h"
#include "support/map.h"
#include "support/text.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/status.h"
#include "utility/string.h"

// The heads point to themselves at load, so a lookup before the constructor
// finds empty lists instead of NULL links.
constinit ListLink CommandList = {&CommandList, &CommandList};
constinit ListLink AliasList = {&AliasList, &AliasList};
constinit ListLink ScriptStack = {&ScriptStack, &ScriptStack};
constinit ListLink MapList = {&MapList, &MapList};
constinit ListLink OpenFileList = {&OpenFileList, &OpenFileList};
constinit BOOLEAN EchoOn = TRUE;
constinit ExitStateRecord ExitState = {};
constinit CHAR16 *ProfileList = NULL;
constinit UINTN ProfileListSize = 0;
constinit UINT64 FsNameCounter = 0;
constinit UINT64 BlkNameCounter = 0;
constinit MapEntry *CurrentMap = NULL;
constinit EFI_STATUS EnvReadStatus = EFI_SUCCESS;
constinit EFI_UNICODE_COLLATION2_PROTOCOL *CollationProtocol = NULL;
constinit EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *PathToTextProtocol = NULL;

namespace {

CHAR16 AsciiFold(CHAR16 Char) { return (Char >= u'a' && Char <= u'z') ? (CHAR16)(Char - u'a' + u'A') : Char; }

// The first registration of a name is the one that counts.
CommandEntry *CommandFind(const CHAR16 *Name) {
  if (Name == NULL) return NULL;
  for (ListLink *node = ListFirst(&CommandList); !ListIsHead(&CommandList, node);
       node = ListNext(&CommandList, node)) {
    auto *entry = reinterpret_cast<CommandEntry *>(node);
    if (RegistryNameCompare(entry->Name, Name) == 0) return entry;
  }
  return NULL;
}

CHAR16 *WStrDuplicate(const CHAR16 *Text) {
  return static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Text), Text));
}

// Command and alias records are carved from shared blocks, freed only with
// the registry: the shell registers about a hundred at start-up, and under
// some firmware every pool block takes a page of its own.
struct RecordBlock {
  RecordBlock *Next;
  UINTN Used;  // bytes carved after the header
  UINTN Size;  // bytes after the header
};
// A page, less room for the firmware's own pool header.
constexpr UINTN RecordBlockBytes = 4096 - 128;
constinit RecordBlock *RecordBlocks = NULL;

UINTN RecordBytes(UINTN Bytes) { return (Bytes + 7) & ~static_cast<UINTN>(7); }

// Makes room for Bytes in the newest block; nothing is taken yet.
[[nodiscard]] BOOLEAN RecordRoomEnsure(UINTN Bytes) {
  if (RecordBlocks != NULL && RecordBlocks->Size - RecordBlocks->Used >= Bytes) return TRUE;
  const UINTN size = Bytes > RecordBlockBytes - sizeof(RecordBlock) ? Bytes : RecordBlockBytes - sizeof(RecordBlock);
  auto *block = static_cast<RecordBlock *>(PoolAllocCleared(sizeof(RecordBlock) + size));
  if (block == NULL) return FALSE;
  block->Next = RecordBlocks;
  block->Size = size;
  RecordBlocks = block;
  return TRUE;
}

VOID *RecordRoomTake(UINTN Bytes) {
  VOID *record = reinterpret_cast<UINT8 *>(RecordBlocks + 1) + RecordBlocks->Used;
  RecordBlocks->Used += Bytes;
  return record;
}

VOID RecordBlocksFree() {
  while (RecordBlocks != NULL) {
    RecordBlock *next = RecordBlocks->Next;
    PoolRelease(RecordBlocks);
    RecordBlocks = next;
  }
}

// A record made by PoolAllocCleared may reach the free before its lists were
// set up; a zero head is an empty list.
BOOLEAN ListUnset(const ListLink *Head) { return Head->Next == NULL || Head->Prev == NULL; }

VOID ScriptLinesFree(ListLink *Lines) {
  if (ListUnset(Lines)) return;
  while (!ListHasNoEntries(Lines)) {
    auto *line = reinterpret_cast<ScriptStatement *>(ListFirst(Lines));
    ListUnlink(&line->Link);
    if (line->Text != NULL) PoolRelease(line->Text);
    if (line->Data != NULL) PoolRelease(line->Data);
    PoolRelease(line);
  }
}

VOID IndexVariablesFree(ListLink *Variables) {
  if (ListUnset(Variables)) return;
  while (!ListHasNoEntries(Variables)) {
    auto *variable = reinterpret_cast<IndexVariable *>(ListFirst(Variables));
    ListUnlink(&variable->Link);
    if (variable->Name != NULL) PoolRelease(variable->Name);
    if (variable->Value != NULL) PoolRelease(variable->Value);
    PoolRelease(variable);
  }
}

BufferEntry *TrackedEntryOf(SHELL_FILE_HANDLE Handle) {
  for (ListLink *node = ListFirst(&OpenFileList); !ListIsHead(&OpenFileList, node);
       node = ListNext(&OpenFileList, node)) {
    auto *entry = reinterpret_cast<BufferEntry *>(node);
    auto *record = static_cast<TrackedFileRecord *>(entry->Buffer);
    if (record != NULL && record->Handle == Handle) return entry;
  }
  return NULL;
}

[[nodiscard]] EFI_STATUS LocateCollation() {
  if (CollationProtocol != NULL) return EFI_SUCCESS;
  VOID *interface = NULL;
  EFI_GUID guid = EFI_UNICODE_COLLATION_PROTOCOL2_GUID;
  if (LibBootServices == NULL || EFI_ERROR(LibBootServices->LocateProtocol(&guid, NULL, &interface)) ||
      interface == NULL)
    return EFI_DEVICE_ERROR;
  CollationProtocol = static_cast<EFI_UNICODE_COLLATION2_PROTOCOL *>(interface);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS LocatePathToText() {
  if (PathToTextProtocol != NULL) return EFI_SUCCESS;
  VOID *interface = NULL;
  EFI_GUID guid = EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID;
  if (LibBootServices == NULL || EFI_ERROR(LibBootServices->LocateProtocol(&guid, NULL, &interface)) ||
      interface == NULL)
    return EFI_DEVICE_ERROR;
  PathToTextProtocol = static_cast<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *>(interface);
  return EFI_SUCCESS;
}

}  // namespace

INTN RegistryNameCompare(const CHAR16 *A, const CHAR16 *B) {
  if (A == NULL || B == NULL) return A == B ? 0 : (A == NULL ? -1 : 1);
  // ASCII up to the first difference decides by the fold, as any collation
  // would: this runs for every registered command on every line, and a
  // firmware call each time is most of a lookup's cost.
  const CHAR16 *a = A;
  const CHAR16 *b = B;
  while (*a != 0 && *a < 0x80 && *b < 0x80 && AsciiFold(*a) == AsciiFold(*b)) {
    a++;
    b++;
  }
  if (CollationProtocol == NULL || (*a < 0x80 && *b < 0x80)) return (INTN)AsciiFold(*a) - (INTN)AsciiFold(*b);
  return CollationProtocol->StriColl(CollationProtocol, A, B);
}

// --- Library life ------------------------------------------------------------

[[nodiscard]] EFI_STATUS CommandRegistryInit(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ListInit(&CommandList);
  ListInit(&AliasList);
  ListInit(&ScriptStack);
  ListInit(&MapList);
  ListInit(&OpenFileList);
  EchoOn = TRUE;
  ExitState.Pending = FALSE;
  ExitState.ScriptOnly = FALSE;
  ProfileList = NULL;
  ProfileListSize = 0;
  return LocateCollation();
}

[[nodiscard]] EFI_STATUS CommandRegistryEnsureProtocols() {
  EFI_STATUS collation = LocateCollation();
  EFI_STATUS toText = LocatePathToText();
  return (EFI_ERROR(collation) || EFI_ERROR(toText)) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS CommandRegistryTeardown(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ListInit(&CommandList);
  ListInit(&AliasList);
  RecordBlocksFree();
  while (!ListHasNoEntries(&ScriptStack)) ScriptStackPushPop(NULL);
  MapListClear();
  // NOTE: the entries' buffers are records that own a path of their own.
  for (ListLink *node = ListFirst(&OpenFileList); !ListIsHead(&OpenFileList, node);
       node = ListNext(&OpenFileList, node)) {
    auto *record = static_cast<TrackedFileRecord *>(reinterpret_cast<BufferEntry *>(node)->Buffer);
    if (record != NULL && record->Path != NULL) {
      PoolRelease(record->Path);
      record->Path = NULL;
    }
  }
  BufferEntriesRelease(&OpenFileList);
  if (ProfileList != NULL) PoolRelease(ProfileList);
  ProfileList = NULL;
  ProfileListSize = 0;
  CollationProtocol = NULL;
  PathToTextProtocol = NULL;
  CurrentMap = NULL;
  return EFI_SUCCESS;
}

// --- Commands ----------------------------------------------------------------

[[nodiscard]] EFI_STATUS CommandAdd(const CHAR16 *Name, CommandHandler Handler, CommandManFileGetter ManFileGetter,
                                    UINT32 MinLevel, const CHAR16 *ProfileName, BOOLEAN CanAffectLastError,
                                    EFI_HII_HANDLE HiiHandle, UINT16 HelpStringId) {
  if (MinLevel > ShellSupportLevel) return EFI_UNSUPPORTED;
  if (Name == NULL || Handler == NULL) return EFI_INVALID_PARAMETER;
  if (CommandIsRegistered(Name)) return EFI_ALREADY_STARTED;

  // The record, then its copy of the name. The room is made first and taken
  // last, so that a failure leaves no half-made command.
  const UINTN nameBytes = WStrBytes(Name);
  const UINTN recordBytes = RecordBytes(sizeof(CommandEntry) + nameBytes);
  if (!RecordRoomEnsure(recordBytes)) return EFI_OUT_OF_RESOURCES;

  // NOTE: a plain substring test: "Debug" after "Debug1" is not added.
  if (ProfileName != NULL && ProfileName[0] != 0 &&
      (ProfileList == NULL || WStrFind(ProfileList, ProfileName) == NULL)) {
    // Grown as a new copy, so that running out of memory never leaves the list half-extended.
    CHAR16 *grown = NULL;
    UINTN size = 0;
    if (WStrGrowAppend(&grown, &size, ProfileList != NULL ? ProfileList : u";", 0) == NULL ||
        WStrGrowAppend(&grown, &size, ProfileName, 0) == NULL || WStrGrowAppend(&grown, &size, u";", 0) == NULL) {
      if (grown != NULL) PoolRelease(grown);
      return EFI_OUT_OF_RESOURCES;
    }
    if (ProfileList != NULL) PoolRelease(ProfileList);
    ProfileList = grown;
    ProfileListSize = size;
  }

  auto *entry = static_cast<CommandEntry *>(RecordRoomTake(recordBytes));
  entry->Name = reinterpret_cast<CHAR16 *>(entry + 1);
  MemCopyBytes(entry->Name, Name, nameBytes);
  entry->Handler = Handler;
  entry->ManFileGetter = ManFileGetter;
  entry->CanAffectLastError = CanAffectLastError;
  entry->HiiHandle = HiiHandle;
  entry->HelpStringId = HelpStringId;
  ListPushBack(&CommandList, &entry->Link);
  return EFI_SUCCESS;
}

BOOLEAN CommandIsRegistered(const CHAR16 *Name) { return CommandFind(Name) != NULL; }

[[nodiscard]] EFI_STATUS CommandRun(const CHAR16 *Name, UINT32 *Status, BOOLEAN *CanAffectLastError) {
  CommandEntry *entry = CommandFind(Name);
  if (entry == NULL) return EFI_NOT_FOUND;
  if (CanAffectLastError != NULL) *CanAffectLastError = entry->CanAffectLastError;
  UINT32 result = entry->Handler(NULL, LibSystemTable);
  if (Status != NULL) *Status = result;
  return EFI_SUCCESS;
}

CHAR16 *CommandBuiltInHelp(const CHAR16 *Name) {
  CHAR16 *text = NULL;
  return EFI_ERROR(CommandBuiltInHelpRead(Name, &text)) ? NULL : text;
}

EFI_STATUS CommandBuiltInHelpRead(const CHAR16 *Name, CHAR16 **Text) {
  *Text = NULL;
  CommandEntry *entry = CommandFind(Name);
  if (entry == NULL || entry->HelpStringId == 0) return EFI_NOT_FOUND;
  EFI_STATUS status = HiiStringRead(entry->HiiHandle, entry->HelpStringId, NULL, Text);
  // Only memory tells the caller anything: a page the package lacks is no page.
  return status == EFI_OUT_OF_RESOURCES ? status : EFI_ERROR(status) ? EFI_NOT_FOUND : EFI_SUCCESS;
}

const CHAR16 *CommandManFileGet(const CHAR16 *Name) {
  CommandEntry *entry = CommandFind(Name);
  if (entry == NULL || entry->ManFileGetter == NULL) return NULL;
  return entry->ManFileGetter();
}

const CHAR16 *CommandProfilesGet() { return ProfileList; }

ListLink *CommandListHead() { return &CommandList; }

// --- Aliases -----------------------------------------------------------------

[[nodiscard]] EFI_STATUS AliasAdd(const CHAR16 *Command, const CHAR16 *Alias) {
  if (Command == NULL || Alias == NULL) return EFI_INVALID_PARAMETER;
  // The record, then both texts.
  const UINTN commandBytes = WStrBytes(Command);
  const UINTN aliasBytes = WStrBytes(Alias);
  const UINTN recordBytes = RecordBytes(sizeof(AliasEntry) + commandBytes + aliasBytes);
  if (!RecordRoomEnsure(recordBytes)) return EFI_OUT_OF_RESOURCES;
  auto *entry = static_cast<AliasEntry *>(RecordRoomTake(recordBytes));
  entry->Command = reinterpret_cast<CHAR16 *>(entry + 1);
  MemCopyBytes(entry->Command, Command, commandBytes);
  entry->Alias = reinterpret_cast<CHAR16 *>(reinterpret_cast<UINT8 *>(entry->Command) + commandBytes);
  MemCopyBytes(entry->Alias, Alias, aliasBytes);
  ListPushBack(&AliasList, &entry->Link);
  return EFI_SUCCESS;
}

ListLink *AliasListHead() { return &AliasList; }

BOOLEAN AliasIsKnown(const CHAR16 *Text) {
  if (Text == NULL) return FALSE;
  for (ListLink *node = ListFirst(&AliasList); !ListIsHead(&AliasList, node); node = ListNext(&AliasList, node)) {
    auto *entry = reinterpret_cast<AliasEntry *>(node);
    if (RegistryNameCompare(entry->Command, Text) == 0 || RegistryNameCompare(entry->Alias, Text) == 0) return TRUE;
  }
  return FALSE;
}

// --- Echo and exit -----------------------------------------------------------

BOOLEAN ScriptEchoGet() { return EchoOn; }
VOID ScriptEchoSet(BOOLEAN On) { EchoOn = On; }

VOID ExitRequestToggle(BOOLEAN ScriptOnly, UINT64 Code) {
  ExitState.Pending = !ExitState.Pending;
  ExitState.ScriptOnly = ExitState.Pending ? ScriptOnly : FALSE;
  ExitState.Code = Code;
}

BOOLEAN ExitRequested() { return ExitState.Pending; }
UINT64 ExitRequestCode() { return ExitState.Code; }
BOOLEAN ExitScriptOnly() { return ExitState.ScriptOnly; }

// --- Scripts -----------------------------------------------------------------

ActiveScript *ScriptStackTop() {
  if (ListHasNoEntries(&ScriptStack)) return NULL;
  return reinterpret_cast<ScriptStackNode *>(ListFirst(&ScriptStack))->Script;
}

ActiveScript *ScriptStackPushPop(ActiveScript *Script) {
  if (Script != NULL) {
    auto *node = static_cast<ScriptStackNode *>(PoolAllocCleared(sizeof(ScriptStackNode)));
    if (node == NULL) return NULL;
    node->Script = Script;
    ListPushFront(&ScriptStack, &node->Link);
  } else {
    if (ListHasNoEntries(&ScriptStack)) return NULL;
    auto *node = reinterpret_cast<ScriptStackNode *>(ListFirst(&ScriptStack));
    ListUnlink(&node->Link);
    ActiveScriptFree(node->Script);
    PoolRelease(node);
  }
  return ScriptStackTop();
}

VOID ActiveScriptFree(ActiveScript *Script) {
  if (Script == NULL) return;
  if (Script->Argv != NULL) {
    for (UINTN index = 0; index < Script->Argc; index++)
      if (Script->Argv[index] != NULL) PoolRelease(Script->Argv[index]);
    PoolRelease(Script->Argv);
  }
  ScriptLinesFree(&Script->Lines);
  // A script that ends inside a loop still holds its loop variables.
  IndexVariablesFree(&Script->IndexVariables);
  if (Script->Name != NULL) PoolRelease(Script->Name);
  PoolRelease(Script);
}

// --- Open shell files --------------------------------------------------------

SHELL_FILE_HANDLE TrackedFileWrap(EFI_FILE_PROTOCOL *FileProtocol, const CHAR16 *Path) {
  if (Path == NULL) return FileProtocol;
  PoolPtr<TrackedFileRecord> record = PoolNewCleared<TrackedFileRecord>();
  PoolPtr<BufferEntry> entry = PoolNewCleared<BufferEntry>();
  PoolPtr<CHAR16> path(WStrDuplicate(Path));
  if (!record || !entry || !path) return NULL;
  record->Handle = FileProtocol;
  record->Path = path.Release();
  entry->Buffer = record.Release();
  ListPushFront(&OpenFileList, &entry.Release()->Link);
  return FileProtocol;
}

EFI_FILE_PROTOCOL *TrackedFileUnwrap(SHELL_FILE_HANDLE ShellHandle) {
  return static_cast<EFI_FILE_PROTOCOL *>(ShellHandle);
}

const CHAR16 *TrackedFilePathGet(SHELL_FILE_HANDLE Handle) {
  BufferEntry *entry = TrackedEntryOf(Handle);
  return entry == NULL ? NULL : static_cast<TrackedFileRecord *>(entry->Buffer)->Path;
}

BOOLEAN TrackedFileForget(SHELL_FILE_HANDLE Handle) {
  BufferEntry *entry = TrackedEntryOf(Handle);
  if (entry == NULL) return FALSE;
  ListUnlink(&entry->Link);
  auto *record = static_cast<TrackedFileRecord *>(entry->Buffer);
  if (record->Path != NULL) PoolRelease(record->Path);
  PoolRelease(record);
  PoolRelease(entry);
  return TRUE;
}

[[nodiscard]] EFI_STATUS ShellHandleAtEnd(SHELL_FILE_HANDLE Handle, BOOLEAN *AtEnd) {
  *AtEnd = TRUE;
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  if (shell == NULL || Handle == NULL) return EFI_INVALID_PARAMETER;
  UINT64 position = 0;
  RETURN_IF_ERROR(shell->GetFilePosition(Handle, &position));
  EFI_FILE_INFO *info = shell->GetFileInfo(Handle);
  (void)shell->SetFilePosition(Handle, position);  // back where it was; the info read moved nothing
  // The info is a pool copy: without it, memory ran out.
  if (info == NULL) return EFI_OUT_OF_RESOURCES;
  *AtEnd = info->FileSize == position;
  PoolRelease(info);
  return EFI_SUCCESS;
}

BOOLEAN ShellHandleFullyRead(SHELL_FILE_HANDLE Handle) {
  // NOTE: "not at the end" on a failure would make every reader loop forever.
  BOOLEAN atEnd = TRUE;
  (void)ShellHandleAtEnd(Handle, &atEnd);  // TRUE on any failure
  return atEnd;
}

VOID BufferEntriesRelease(ListLink *ListHead) {
  if (ListHead == NULL) return;
  while (!ListHasNoEntries(ListHead)) {
    auto *entry = reinterpret_cast<BufferEntry *>(ListFirst(ListHead));
    ListUnlink(&entry->Link);
    if (entry->Buffer != NULL) PoolRelease(entry->Buffer);
    PoolRelease(entry);
  }
}
