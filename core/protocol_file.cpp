// Files by name, the special names, and file lists from wild-card patterns.

#include "core/protocol_file.h"

#include "core/current_dir.h"
#include "core/file_objects.h"
#include "core/protocol_map.h"
#include "core/shell_state.h"
#include "core/variables.h"
#include "support/path.h"
#include "support/registry.h"
#include "support/text.h"
#include "utility/device_path.h"
#include "utility/file.h"
#include "utility/library.h"
#include "utility/list.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/status.h"
#include "utility/string.h"

namespace {

// Names of the shell's own file objects, compared exactly.
struct SpecialFileName {
  // Compared with WStrCompare, so the whole name has to match, case included; "nul" goes on to be
  // treated as an ordinary path.
  const CHAR16 *Name;
  EFI_FILE_PROTOCOL *Object;  // NULL: the shell's own standard input
  UINT64 RefusedModes;
};

// ">i" has no fixed object because its target is chosen at each open, from the shell's own
// parameters. The others name objects that exist as long as the program, so their addresses can
// sit in a constant table.
constexpr SpecialFileName SpecialFileNames[] = {
    {u">i", NULL, EFI_FILE_MODE_WRITE},
    {u">o", &ConsoleOutFile, EFI_FILE_MODE_READ},
    {u">e", &ConsoleErrFile, EFI_FILE_MODE_READ},
    {u"NUL", &NullDeviceFile, 0},
};

// VariableNameOf compares and skips exactly two characters, so a prefix of another length needs
// its two 2s changed as well.
constexpr const CHAR16 *VariableFilePrefix = u">v";

// Returns a pointer into the table above, so there is nothing to free. FileName must not be NULL;
// SpecialFileNameIs makes that test for its callers.
const SpecialFileName *SpecialFileFind(const CHAR16 *FileName) {
  for (const SpecialFileName &special : SpecialFileNames)
    if (WStrCompare(FileName, special.Name) == 0) return &special;
  return NULL;
}

// The shell's own object for a special name, in a mode it takes.
[[nodiscard]] EFI_STATUS SpecialFileOpen(const SpecialFileName &Special, UINT64 OpenMode,
                                         SHELL_FILE_HANDLE *FileHandle) {
  // One refused bit is enough to fail. Opening ">o" for reading and writing gives 3 & 1 = 1 and is
  // refused, while writing alone gives 2 & 1 = 0 and goes on.
  if ((OpenMode & Special.RefusedModes) != 0) return EFI_INVALID_PARAMETER;
  if (Special.Object != NULL) {
    *FileHandle = Special.Object;
  } else {
    // The shell's own standard input may be a redirected file, so it goes before the console.
    // ConsoleInFile stands in when there are no parameters or no StdIn in them.
    EFI_SHELL_PARAMETERS_PROTOCOL *own = ShellCoreState.Parameters;
    *FileHandle = own != NULL && own->StdIn != NULL ? own->StdIn : &ConsoleInFile;
  }
  return EFI_SUCCESS;
}

// A variable file for writing: never over a read-only or non-volatile variable.
[[nodiscard]] EFI_STATUS VariableFileOpenForWrite(const CHAR16 *Variable, SHELL_FILE_HANDLE *FileHandle) {
  BOOLEAN isVolatile = FALSE;
  // Only the memory failure is returned as such. After another error the value left in isVolatile
  // decides, and it starts as FALSE, which refuses the open.
  if (ShellVariableVolatilityRead(Variable, &isVolatile) == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  if (ShellVariableIsReadOnly(Variable) || !isVolatile) return EFI_INVALID_PARAMETER;
  *FileHandle = VariableFileCreate(Variable);
  return *FileHandle != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// ">vfoo" gives "foo", a pointer into FileName that lives no longer than it does. ">v" alone gives
// an empty name, not NULL, so it still counts as a variable file.
const CHAR16 *VariableNameOf(const CHAR16 *FileName) {
  return WStrCompareN(FileName, VariableFilePrefix, 2) == 0 ? FileName + 2 : NULL;
}

// NodeOf casts a link straight back to its node, which works because Link is the first member of
// EFI_SHELL_FILE_INFO. The list head is a node of the same type whose other fields stay zero.
ListLink *LinkOf(EFI_SHELL_FILE_INFO *Node) { return reinterpret_cast<ListLink *>(&Node->Link); }
EFI_SHELL_FILE_INFO *NodeOf(ListLink *Link) { return reinterpret_cast<EFI_SHELL_FILE_INFO *>(Link); }

// Starting from a NULL buffer makes WStrGrowAppend allocate a new one, and the count of 0 takes
// the whole text. The caller releases the copy; NULL means no memory.
CHAR16 *Duplicate(const CHAR16 *Text) {
  CHAR16 *copy = NULL;
  return WStrGrowAppend(&copy, NULL, Text, 0);
}

// Appends Node to *FileList, making the head when there is none.
[[nodiscard]] EFI_STATUS FileListAppend(EFI_SHELL_FILE_INFO **FileList, EFI_SHELL_FILE_INFO *Node) {
  if (*FileList == NULL) {
    *FileList = static_cast<EFI_SHELL_FILE_INFO *>(PoolAllocCleared(sizeof(EFI_SHELL_FILE_INFO)));
    if (*FileList == NULL) return EFI_OUT_OF_RESOURCES;
    // The head has to be made an empty ring before the first push, since cleared memory holds NULL
    // links.
    ListInit(LinkOf(*FileList));
  }
  ListPushBack(LinkOf(*FileList), LinkOf(Node));
  return EFI_SUCCESS;
}

// Frees the nodes and the head of a list this file made.
VOID FileListDiscard(EFI_SHELL_FILE_INFO *List) {
  if (List == NULL) return;
  (void)ShellFreeFileList(&List);  // a whole list: only frees
  // ShellFreeFileList leaves the head in place for its callers, so the head is released separately
  // here.
  PoolRelease(List);
}

// A colon is what tells a path that names its mapping from a relative one.
BOOLEAN HasColon(const CHAR16 *Text) {
  for (; *Text != 0; ++Text)
    if (*Text == u':') return TRUE;
  return FALSE;
}

// The length test comes first because an empty text has no last character to look at.
BOOLEAN EndsWithBackslash(const CHAR16 *Text) {
  UINTN length = WStrLength(Text);
  return length > 0 && Text[length - 1] == u'\\';
}

// Head with Tail appended, exactly one "\" between them.
CHAR16 *PathJoined(const CHAR16 *Head, const CHAR16 *Tail) {
  // "fs0:\" with "\a", "fs0:" with "\a" and "fs0:" with "a" all give "fs0:\a". An empty Head gets
  // no separator, so "" with "a" stays "a". Each failure after the first append releases what was
  // built, so the caller gets a whole path or NULL.
  CHAR16 *text = NULL;
  UINTN size = 0;
  if (WStrGrowAppend(&text, &size, Head, 0) == NULL) return NULL;
  if (EndsWithBackslash(text)) {
    while (*Tail == u'\\') ++Tail;
  } else if (*Tail != u'\\' && text[0] != 0 && WStrGrowAppend(&text, &size, u"\\", 0) == NULL) {
    PoolRelease(text);
    return NULL;
  }
  if (WStrGrowAppend(&text, &size, Tail, 0) == NULL) {
    PoolRelease(text);
    return NULL;
  }
  return text;
}

// The path text of a media file-path node, NUL-terminated, in a new pool buffer.
CHAR16 *NodeText(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  // The text fills the node after its header. For "\a" the node has 4 header bytes and 6 of text
  // with its NUL, so 6 are copied into 8. The extra cleared character ends the text even when the
  // node holds no NUL.
  const UINTN bytes = DpNodeSize(Node) - DpNodeHeaderSize;
  auto *text = static_cast<CHAR16 *>(PoolAllocCleared(bytes + sizeof(CHAR16)));
  if (text != NULL) MemCopyBytes(text, reinterpret_cast<const UINT8 *>(Node) + DpNodeHeaderSize, bytes);
  return text;
}

BOOLEAN NameIsDotOrDotDot(const CHAR16 *Name) {
  return WStrCompare(Name, u".") == 0 || WStrCompare(Name, u"..") == 0;
}

}  // namespace

// --- Internal operations ------------------------------------------------------

BOOLEAN SpecialFileNameIs(const CHAR16 *FileName) { return FileName != NULL && SpecialFileFind(FileName) != NULL; }

// Opens the volume's root, then one file-path node after another, each relative to the directory
// opened before it. Exactly one handle is open at any moment of the walk, in current, so each
// failure has one handle to close.
[[nodiscard]] EFI_STATUS FileOpenByDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath, SHELL_FILE_HANDLE *FileHandle,
                                              UINT64 OpenMode, UINT64 Attributes) {
  if (FileHandle == NULL || DevicePath == NULL || *DevicePath == NULL) return EFI_INVALID_PARAMETER;
  *FileHandle = NULL;
  SHELL_FILE_HANDLE root = NULL;
  EFI_STATUS status = ShellOpenRoot(*DevicePath, &root);
  if (EFI_ERROR(status)) return status;
  EFI_DEVICE_PATH_PROTOCOL *path = *DevicePath;
  EFI_DEVICE_PATH_PROTOCOL *node = path;
  EFI_HANDLE volume = NULL;
  // ShellOpenRoot does not say where the volume's part of the path ends, so it is located again
  // here. LocateDevicePath moves node to the first node after the volume; *DevicePath itself stays
  // where it was.
  status = LibBootServices->LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &node, &volume);
  if (EFI_ERROR(status)) {
    (void)ShellCloseFile(root);  // opened for reading; the failure above is the one to tell
    return status;
  }
  // The root stays recorded with its mapping names when no file node follows.
  auto *current = static_cast<EFI_FILE_PROTOCOL *>(root);
  // A path that ends at the volume skips this loop, and the root handle becomes the result.
  while (node != NULL && !DpNodeIsAnyEnd(node)) {
    // The following node is needed before the open, because only the last file node gets the
    // caller's mode and attributes.
    EFI_DEVICE_PATH_PROTOCOL *next = DpWalkNext(path, node);
    if (DpNodeType(node) != MEDIA_DEVICE_PATH || DpNodeSubType(node) != MEDIA_FILEPATH_DP || next == NULL) {
      status = EFI_UNSUPPORTED;
      break;
    }
    PoolPtr<CHAR16> text(NodeText(node));
    if (!text) {
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    EFI_FILE_PROTOCOL *opened = NULL;
    if (DpNodeIsAnyEnd(next)) {
      status = current->Open(current, &opened, text.Get(), OpenMode, Attributes);
    } else {
      // A directory on the way is first opened without the create bit, so an existing one is taken
      // as it is: create, read and write become read and write. Only if that fails and creation
      // was asked for is it tried again with the caller's mode and Attributes.
      status = current->Open(current, &opened, text.Get(), OpenMode & ~EFI_FILE_MODE_CREATE, 0);
      if (EFI_ERROR(status) && (OpenMode & EFI_FILE_MODE_CREATE) != 0)
        status = current->Open(current, &opened, text.Get(), OpenMode, Attributes);
    }
    if (EFI_ERROR(status)) break;
    (void)ShellCloseFile(current);  // a directory only walked through
    // The old directory is closed only once the next file is open, because the open is made
    // through it.
    current = opened;
    node = next;
  }
  // The loop also ends on a NULL node, which is no success: there was no end node to stop at.
  if (node == NULL && !EFI_ERROR(status)) status = EFI_UNSUPPORTED;
  if (EFI_ERROR(status)) {
    (void)ShellCloseFile(current);  // as the root above
    return status;
  }
  *FileHandle = current;
  return EFI_SUCCESS;
}

// Info and both names are copied, so the caller keeps its own buffers, while Handle is taken over
// as it is. The parts go into a cleared node, which lets ShellFileInfoFree undo a half-built one
// at whatever point it failed.
EFI_SHELL_FILE_INFO *ShellFileInfoMake(const CHAR16 *BasePath, EFI_STATUS Status, const CHAR16 *FileName,
                                       SHELL_FILE_HANDLE Handle, const EFI_FILE_INFO *Info) {
  auto *node = static_cast<EFI_SHELL_FILE_INFO *>(PoolAllocCleared(sizeof(EFI_SHELL_FILE_INFO)));
  if (node == NULL) return NULL;
  BOOLEAN failed = FALSE;
  if (Info != NULL) {
    // The record ends in a file name of varying length, so the size comes from Info->Size and not
    // from sizeof.
    node->Info = static_cast<EFI_FILE_INFO *>(PoolDuplicate((UINTN)Info->Size, Info));
    failed = node->Info == NULL;
  }
  if (!failed && FileName != NULL) {
    node->FileName = Duplicate(FileName);
    failed = node->FileName == NULL;
  }
  // No separator is put in: "fs0:\dir\" and "a.txt" give "fs0:\dir\a.txt", but without the last
  // "\" the names would run together. With both arguments NULL, FullName stays NULL.
  if (!failed && (BasePath != NULL || FileName != NULL)) {
    CHAR16 *full = NULL;
    UINTN size = 0;
    if (WStrGrowAppend(&full, &size, BasePath != NULL ? BasePath : u"", 0) == NULL ||
        (FileName != NULL && WStrGrowAppend(&full, &size, FileName, 0) == NULL)) {
      if (full != NULL) PoolRelease(full);
      failed = TRUE;
    } else {
      node->FullName = full;
    }
  }
  // Handle is not stored yet, so freeing the failed node does not close the caller's file.
  if (failed) {
    ShellFileInfoFree(node);
    return NULL;
  }
  node->Status = Status;
  node->Handle = Handle;
  return node;
}

EFI_SHELL_FILE_INFO *ShellFileInfoClone(EFI_SHELL_FILE_INFO *Node, BOOLEAN KeepHandle) {
  if (Node == NULL) return NULL;
  EFI_SHELL_FILE_INFO *clone = ShellFileInfoMake(NULL, Node->Status, Node->FileName, NULL, Node->Info);
  if (clone == NULL) return NULL;
  // With no BasePath, ShellFileInfoMake used the bare file name as FullName. It is replaced by the
  // node's own full name, or by NULL if the node has none.
  if (clone->FullName != NULL) {
    PoolRelease(const_cast<CHAR16 *>(clone->FullName));
    clone->FullName = NULL;
  }
  if (Node->FullName != NULL) {
    clone->FullName = Duplicate(Node->FullName);
    if (clone->FullName == NULL) {
      ShellFileInfoFree(clone);
      return NULL;
    }
  }
  // The handle is dealt with last, so a NULL result leaves Node as it was. With KeepHandle TRUE
  // both nodes hold the same handle, and one of them must be cleared before both are freed, or it
  // would be closed twice.
  clone->Handle = Node->Handle;
  if (!KeepHandle) Node->Handle = NULL;
  return clone;
}

// Takes NULL, and a node with some of its fields NULL, which ShellFileInfoMake relies on when it
// gives up halfway.
VOID ShellFileInfoFree(EFI_SHELL_FILE_INFO *Node) {
  if (Node == NULL) return;
  if (Node->Info != NULL) PoolRelease(Node->Info);
  if (Node->FileName != NULL) PoolRelease(const_cast<CHAR16 *>(Node->FileName));
  if (Node->FullName != NULL) PoolRelease(const_cast<CHAR16 *>(Node->FullName));
  if (Node->Handle != NULL) (void)ShellCloseFile(Node->Handle);  // freeing: nobody to tell
  PoolRelease(Node);
}

// Handles one part of the pattern per call and calls itself for the rest. With "\a*\b.txt" the
// first call lists DirHandle, matches "a*" and opens each directory found; the next call matches
// "b.txt" inside it. Matches are appended to *FileList and stay there if a later step fails. No
// match at all is EFI_SUCCESS with the list unchanged.
[[nodiscard]] EFI_STATUS FilePatternWalk(const CHAR16 *Pattern, EFI_UNICODE_COLLATION2_PROTOCOL *Collation,
                                         SHELL_FILE_HANDLE DirHandle, EFI_SHELL_FILE_INFO **FileList,
                                         EFI_SHELL_FILE_INFO *Parent, const CHAR16 *MapName) {
  if (Pattern == NULL || Collation == NULL || FileList == NULL || MapName == NULL) return EFI_INVALID_PARAMETER;
  // The inner call gets the rest with its leading "\", which is dropped here. A pattern straight
  // from the mapping starts the same way.
  if (*Pattern == u'\\') ++Pattern;
  const CHAR16 *rest = Pattern;
  while (*rest != 0 && *rest != u'\\') ++rest;
  if (rest == Pattern && *rest == 0) {
    // The pattern ended in a backslash: the directory itself.
    if (Parent == NULL) return EFI_INVALID_PARAMETER;
    // Parent still needs its handle for the walk that is going on, so it is cloned with KeepHandle
    // TRUE and the clone's copy is cleared. The listed node then has no open file, like the other
    // matches.
    EFI_SHELL_FILE_INFO *clone = ShellFileInfoClone(Parent, TRUE);
    if (clone == NULL) return EFI_OUT_OF_RESOURCES;
    clone->Handle = NULL;
    EFI_STATUS status = FileListAppend(FileList, clone);
    if (EFI_ERROR(status)) ShellFileInfoFree(clone);
    return status;
  }
  // Room for the part and its NUL: "a*" takes 3 characters. The memory is cleared, so the copy is
  // terminated.
  PoolPtr<CHAR16> part(static_cast<CHAR16 *>(PoolAllocCleared(((UINTN)(rest - Pattern) + 1) * sizeof(CHAR16))));
  if (!part) return EFI_OUT_OF_RESOURCES;
  WStrCopyN(part.Get(), Pattern, (UINTN)(rest - Pattern));

  EFI_SHELL_FILE_INFO *entries = NULL;
  EFI_STATUS status = ShellFindFilesInDir(DirHandle, &entries);
  if (EFI_ERROR(status)) return status;
  // An empty directory leaves entries NULL, so there is no head to walk or free.
  if (entries == NULL) return EFI_SUCCESS;
  const BOOLEAN descend = *rest != 0;
  ListLink *head = LinkOf(entries);
  for (ListLink *link = ListFirst(head); !ListIsHead(head, link) && !EFI_ERROR(status);
       link = ListNext(head, link)) {
    EFI_SHELL_FILE_INFO *entry = NodeOf(link);
    if (entry->FileName == NULL || !Collation->MetaiMatch(Collation, entry->FileName, part.Get())) continue;
    // A directory handle with no recorded path gives names without a mapping. "\dir\a" under
    // "fs0:\" becomes "fs0:\dir\a", which can then be opened by name whatever the current
    // directory is.
    if (entry->FullName != NULL && !HasColon(entry->FullName)) {
      CHAR16 *full = PathJoined(MapName, entry->FullName);
      if (full == NULL) {
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
      PoolRelease(const_cast<CHAR16 *>(entry->FullName));
      entry->FullName = full;
    }
    if (descend) {
      // "*" matches these two as well; following them would list the same directory again or climb
      // out of it.
      if (NameIsDotOrDotDot(entry->FileName)) continue;
      // Only a directory can hold the rest of the pattern.
      if (entry->Info != NULL && (entry->Info->Attribute & EFI_FILE_DIRECTORY) == 0) continue;
      // The handle is kept in the entry, so it stays open during the inner walk and is closed when
      // entries is discarded. One directory that cannot be opened ends the whole walk with its
      // status.
      entry->Status = ShellOpenFileByName(entry->FullName, &entry->Handle, EFI_FILE_MODE_READ);
      if (EFI_ERROR(entry->Status)) {
        status = entry->Status;
        break;
      }
      status = FilePatternWalk(rest, Collation, entry->Handle, FileList, entry, MapName);
    } else {
      // The match is cloned and not relinked, so the loop's own list stays whole and can be freed
      // in one go afterwards.
      EFI_SHELL_FILE_INFO *clone = ShellFileInfoClone(entry, FALSE);
      if (clone == NULL) {
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
      status = FileListAppend(FileList, clone);
      if (EFI_ERROR(status)) ShellFileInfoFree(clone);
    }
  }
  // Closes the directories opened on the way.
  FileListDiscard(entries);
  return status;
}

// --- Protocol members ----------------------------------------------------------

BOOLEAN EFIAPI ShellBatchIsActive() { return ScriptStackTop() != NULL; }

// Tries the special names, then ">v" names, then a path on a volume. The first two are settled
// without looking at any mapping. *FileHandle is NULL after a failure, except when FileHandle
// itself is NULL.
[[nodiscard]] EFI_STATUS EFIAPI ShellOpenFileByName(const CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle,
                                                    UINT64 OpenMode) {
  if (FileHandle == NULL) return EFI_INVALID_PARAMETER;
  *FileHandle = NULL;
  if (FileName == NULL) return EFI_INVALID_PARAMETER;
  if (const SpecialFileName *special = SpecialFileFind(FileName)) return SpecialFileOpen(*special, OpenMode, FileHandle);
  if (const CHAR16 *variable = VariableNameOf(FileName)) {
    // Only writing is checked against the variable's state; a read gets its file object without a
    // test here.
    if ((OpenMode & EFI_FILE_MODE_WRITE) != 0) return VariableFileOpenForWrite(variable, FileHandle);
    *FileHandle = VariableFileCreate(variable);
    return *FileHandle != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  EFI_DEVICE_PATH_PROTOCOL *path = NULL;
  RETURN_IF_ERROR(DevicePathOfFilePath(FileName, &path));
  // The path was made for this call and is released whatever the outcome. Attributes are 0 because
  // they matter only for a file being created, which is ShellCreateFile's work.
  EFI_STATUS status = FileOpenByDevicePath(&path, FileHandle, OpenMode, 0);
  PoolRelease(path);
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI ShellCreateFile(const CHAR16 *FileName, UINT64 FileAttribs,
                                                SHELL_FILE_HANDLE *FileHandle) {
  if (FileName == NULL || FileHandle == NULL) return EFI_INVALID_PARAMETER;
  *FileHandle = NULL;
  // Never looked up on a volume: a file of that name there stays as it is.
  if (const SpecialFileName *special = SpecialFileFind(FileName))
    return SpecialFileOpen(*special, EFI_FILE_MODE_WRITE, FileHandle);
  if (const CHAR16 *variable = VariableNameOf(FileName)) return VariableFileOpenForWrite(variable, FileHandle);
  EFI_DEVICE_PATH_PROTOCOL *path = NULL;
  RETURN_IF_ERROR(DevicePathOfFilePath(FileName, &path));
  // UEFI accepts the create bit only together with read and write, so all three are given.
  EFI_STATUS status = FileOpenByDevicePath(
      &path, FileHandle, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, FileAttribs);
  PoolRelease(path);
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI ShellDeleteFileByName(const CHAR16 *FileName) {
  // The shell's own objects cannot be deleted, and a file of that name stays.
  if (SpecialFileNameIs(FileName)) return EFI_WARN_DELETE_FAILURE;
  SHELL_FILE_HANDLE handle = NULL;
  // A NULL name passes the test above and is refused here. ShellCreateFile opens an existing file
  // without truncating it and makes a missing one, so both cases reach the delete with a handle.
  EFI_STATUS status = ShellCreateFile(FileName, 0, &handle);
  if (EFI_ERROR(status)) return status;
  (void)TrackedFileForget(handle);  // untracked handles too
  // The record is dropped first because deleting also closes the handle, after which it must not
  // be used again.
  return DeleteFile(handle);
}

[[nodiscard]] EFI_STATUS EFIAPI ShellFreeFileList(EFI_SHELL_FILE_INFO **FileList) {
  if (FileList == NULL || *FileList == NULL) return EFI_INVALID_PARAMETER;
  ListLink *head = LinkOf(*FileList);
  // The link lies inside the node, so it is taken off the list before the node is freed. The head
  // ends up empty and can be used again.
  while (!ListHasNoEntries(head)) {
    ListLink *link = ListFirst(head);
    ListUnlink(link);
    ShellFileInfoFree(NodeOf(link));
  }
  return EFI_SUCCESS;
}

// Keeps the first node of each name and frees the later ones, so the order of the rest is
// unchanged: A, B, A becomes A, B. Every node is compared with all those after it.
[[nodiscard]] EFI_STATUS EFIAPI ShellRemoveDupInFileList(EFI_SHELL_FILE_INFO **FileList) {
  if (FileList == NULL || *FileList == NULL) return EFI_INVALID_PARAMETER;
  ListLink *head = LinkOf(*FileList);
  for (ListLink *link = ListFirst(head); !ListIsHead(head, link); link = ListNext(head, link)) {
    // Only later nodes are freed below, so this pointer stays good for the whole inner loop.
    const CHAR16 *name = NodeOf(link)->FullName;
    ListLink *later = ListNext(head, link);
    while (!ListIsHead(head, later)) {
      const CHAR16 *other = NodeOf(later)->FullName;
      if (name != NULL && other != NULL && RegistryNameCompare(name, other) == 0) {
        // ListUnlink hands back the following link, which has to be saved before the node holding
        // later is freed.
        ListLink *after = ListUnlink(later);
        ShellFileInfoFree(NodeOf(later));
        later = after;
      } else {
        later = ListNext(head, later);
      }
    }
  }
  return EFI_SUCCESS;
}

// Works out the path that leads the names, then adds one node per directory entry. With a list
// given, nodes go straight onto it; with none, they gather in made, which is handed over only when
// the whole directory was read.
[[nodiscard]] EFI_STATUS EFIAPI ShellFindFilesInDir(SHELL_FILE_HANDLE DirHandle, EFI_SHELL_FILE_INFO **FileList) {
  if (DirHandle == NULL || FileList == NULL) return EFI_INVALID_PARAMETER;
  CHAR16 *full = NULL;
  EFI_STATUS status = RawFileFullPath(DirHandle, &full);
  if (EFI_ERROR(status)) return status;
  PoolPtr<CHAR16> base(full);
  // A recorded "fs0:;blk0:" gives the prefix "fs0:", and with "\dir\" the base becomes
  // "fs0:\dir\". Without a record the base keeps no mapping, and FilePatternWalk adds one.
  if (const CHAR16 *recorded = TrackedFilePathGet(DirHandle)) {
    // A root records its mapping names joined by ";": the first one leads.
    UINTN length = 0;
    while (recorded[length] != 0 && recorded[length] != u';') ++length;
    CHAR16 *prefixed = NULL;
    UINTN size = 0;
    if (WStrGrowAppend(&prefixed, &size, recorded, length) == NULL) return EFI_OUT_OF_RESOURCES;
    PoolPtr<CHAR16> owner(prefixed);
    // full is owned by base, but PathJoined has finished reading it before Reset releases it.
    base.Reset(PathJoined(prefixed, full));
    if (!base) return EFI_OUT_OF_RESOURCES;
  }
  EFI_SHELL_FILE_INFO *list = *FileList;
  EFI_SHELL_FILE_INFO *made = NULL;
  EFI_FILE_INFO *info = NULL;
  status = DirReadFirst(DirHandle, &info);
  BOOLEAN noMore = FALSE;
  // An empty directory reads as one zero-filled entry.
  if (!EFI_ERROR(status) && info->Size == 0) {
    PoolRelease(info);
    noMore = TRUE;
  }
  while (!EFI_ERROR(status) && !noMore) {
    // The node copies info, so the same buffer can take the next entry.
    EFI_SHELL_FILE_INFO *node = ShellFileInfoMake(base.Get(), 0, info->FileName, NULL, info);
    if (node == NULL) {
      PoolRelease(info);
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    if (list == NULL) {
      status = FileListAppend(&made, node);
    } else {
      ListPushBack(LinkOf(list), LinkOf(node));
    }
    if (EFI_ERROR(status)) {
      ShellFileInfoFree(node);
      PoolRelease(info);
      break;
    }
    // After an error the buffer is released here; when noMore is set, this loop does not touch it
    // again.
    status = DirReadNext(DirHandle, info, &noMore);
    if (EFI_ERROR(status)) PoolRelease(info);
  }
  if (EFI_ERROR(status)) {
    FileListDiscard(made);
    return status;
  }
  // For an empty directory made is still NULL, so callers must be ready for success with no list.
  if (list == NULL) *FileList = made;
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI ShellFindFiles(const CHAR16 *FilePattern, EFI_SHELL_FILE_INFO **FileList) {
  // Relative patterns are refused; ShellOpenFileList puts the current directory in front before it
  // calls.
  if (FilePattern == NULL || FileList == NULL || !HasColon(FilePattern)) return EFI_INVALID_PARAMETER;
  PoolPtr<CHAR16> pattern(Duplicate(FilePattern));
  if (!pattern) return EFI_OUT_OF_RESOURCES;
  PathNormalize(pattern.Get());
  UINTN colon = 0;
  while (pattern[colon] != u':') ++colon;
  // The mapping and one "\": names found are joined to it without another.
  CHAR16 *mapName = NULL;
  UINTN size = 0;
  // For "fs0:\a\*.txt" colon is 3, so 4 characters are copied and mapName becomes "fs0:\". The
  // walk later starts at index 4, with "\a\*.txt".
  if (WStrGrowAppend(&mapName, &size, pattern.Get(), colon + 1) == NULL) return EFI_OUT_OF_RESOURCES;
  if (WStrGrowAppend(&mapName, &size, u"\\", 0) == NULL) {
    PoolRelease(mapName);
    return EFI_OUT_OF_RESOURCES;
  }
  PoolPtr<CHAR16> mapOwner(mapName);
  EFI_DEVICE_PATH_PROTOCOL *found = NULL;
  // The whole pattern is translated, wild cards included, but the result only serves to find the
  // volume whose root is opened. A memory failure is passed on; other failures count as a bad
  // pattern.
  EFI_STATUS status = DevicePathOfFilePath(pattern.Get(), &found);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status)) return EFI_INVALID_PARAMETER;
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> path(found);
  SHELL_FILE_HANDLE root = NULL;
  status = ShellOpenRoot(path.Get(), &root);
  if (EFI_ERROR(status)) return status;
  // The root has no entry of its own, so Parent is NULL, and a pattern of just "fs0:\" ends in
  // EFI_INVALID_PARAMETER. root must stay open until the walk is back.
  status = FilePatternWalk(pattern.Get() + colon + 1, CollationProtocol, root, FileList, NULL, mapName);
  (void)ShellCloseFile(root);  // only read
  return status;
}

// Makes Path absolute, lets ShellFindFiles add the matches, then opens the nodes. Nodes already on
// the list are covered too, as the last loop runs over all of it.
[[nodiscard]] EFI_STATUS EFIAPI ShellOpenFileList(const CHAR16 *Path, UINT64 OpenMode, EFI_SHELL_FILE_INFO **FileList) {
  if (Path == NULL || FileList == NULL || *FileList == NULL) return EFI_INVALID_PARAMETER;
  PoolPtr<CHAR16> copy(Duplicate(Path));
  if (!copy) return EFI_OUT_OF_RESOURCES;
  PathNormalize(copy.Get());
  const CHAR16 *relative = copy.Get();
  if (relative[0] == u'.' && relative[1] == u'\\') relative += 2;
  PoolPtr<CHAR16> full;
  const CHAR16 *current = HasColon(relative) ? NULL : ShellGetCurDir(NULL);
  // ShellGetCurDir returns NULL for more than one reason; EnvReadStatus tells a lack of memory
  // from a current directory that is not set.
  if (current == NULL && !HasColon(relative) && EnvReadStatus == EFI_OUT_OF_RESOURCES) return EnvReadStatus;
  if (current == NULL) {
    // A path with a mapping is used as it is. One without, when there is no current directory,
    // goes the same way and is refused by ShellFindFiles for its missing colon.
    full.Reset(Duplicate(relative));
  } else if (relative[0] == u'\\') {
    PoolPtr<CHAR16> root(Duplicate(current));
    if (!root) return EFI_OUT_OF_RESOURCES;
    // Cuts one level at a time until nothing is left to cut. From "fs0:\x\y", the path "\a" ends
    // up as "fs0:\a".
    while (PathToParent(root.Get())) {
    }
    full.Reset(PathJoined(root.Get(), relative + 1));
  } else {
    full.Reset(PathJoined(current, relative));
  }
  if (!full) return EFI_OUT_OF_RESOURCES;
  // Normalised again, because the first pass saw the relative part without the directory now in
  // front of it.
  PathNormalize(full.Get());
  EFI_STATUS status = ShellFindFiles(full.Get(), FileList);
  if (EFI_ERROR(status)) return status;
  BOOLEAN tried = FALSE;
  ListLink *head = LinkOf(*FileList);
  for (ListLink *link = ListFirst(head); !ListIsHead(head, link); link = ListNext(head, link)) {
    EFI_SHELL_FILE_INFO *node = NodeOf(link);
    // Nodes that carry an error or are already open are left alone, so an open handle is not
    // overwritten.
    if (node->Status != EFI_SUCCESS || node->Handle != NULL) continue;
    node->Status = ShellOpenFileByName(node->FullName, &node->Handle, OpenMode);
    tried = TRUE;
  }
  // An open that failed shows only in its node's Status; the call succeeds as soon as one open was
  // tried. EFI_NOT_FOUND means there was nothing to open.
  return tried ? EFI_SUCCESS : EFI_NOT_FOUND;
}
