// Shell variables and aliases as firmware variables under the shell's two
// vendor GUIDs. A value is never lost to a failed write: stores replace in
// place, and where the firmware needs a delete first (a change of attributes)
// the old value is written back when the new one is refused.

#include "core/variables.h"

#include "core/command_line.h"
#include "core/shell_state.h"
#include "support/registry.h"
#include "support/text.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// Name buffer size used when the runtime services predate QueryVariableInfo.
constexpr UINTN LegacyNameBufferBytes = 0x4000;
// Attribute bits a rewritten variable keeps; the write-mode bits only make
// sense with the authenticated data the snapshot does not have.
constexpr UINT32 KeptAttributeMask = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                     EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD;

[[nodiscard]] EFI_STATUS VariableDelete(const CHAR16 *Name, const EFI_GUID *Guid) {
  return LibRuntimeServices->SetVariable(Name, Guid, 0, 0, NULL);
}

// The stored data in a new pool buffer with one zero CHAR16 behind it.
[[nodiscard]] EFI_STATUS VariableReadAlloc(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, VOID **Data,
                                           UINTN *DataSize) {
  *Data = NULL;
  UINTN size = 0;
  UINT32 attributes = 0;
  EFI_STATUS status = LibRuntimeServices->GetVariable(Name, Guid, &attributes, &size, NULL);
  if (status != EFI_BUFFER_TOO_SMALL && status != EFI_SUCCESS) return status;
  for (;;) {
    // Rounded up to whole CHAR16s: an odd-sized value still ends on a zero CHAR16.
    if (size > (UINTN)-1 - (sizeof(CHAR16) + 1)) return EFI_OUT_OF_RESOURCES;
    VOID *buffer = PoolAllocCleared((size + sizeof(CHAR16) + 1) & ~(UINTN)1);
    if (buffer == NULL) return EFI_OUT_OF_RESOURCES;
    UINTN read = size;
    status = LibRuntimeServices->GetVariable(Name, Guid, &attributes, &read, buffer);
    if (status == EFI_BUFFER_TOO_SMALL && read > size) {
      // Grew in between: try again with the new size.
      PoolRelease(buffer);
      size = read;
      continue;
    }
    if (EFI_ERROR(status)) {
      PoolRelease(buffer);
      return status;
    }
    *Data = buffer;
    if (DataSize != NULL) *DataSize = read;
    if (Attributes != NULL) *Attributes = attributes;
    return EFI_SUCCESS;
  }
}

// A value read into a buffer on the stack first: most shell variables fit,
// and one read then gives both the attributes and the data.
constexpr UINTN SmallValueBytes = 128;

// Writes Data under Attributes without losing what was there before. Same:
// nothing is written when the variable holds Data under Attributes already
// (for the status variables, which most lines leave as they were).
[[nodiscard]] EFI_STATUS VariableReplace(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize,
                                         const VOID *Data, BOOLEAN KeepSame = FALSE) {
  UINT64 small[SmallValueBytes / sizeof(UINT64)];
  UINTN oldSize = sizeof(small);
  UINT32 oldAttributes = 0;
  EFI_STATUS status = LibRuntimeServices->GetVariable(Name, Guid, &oldAttributes, &oldSize, small);
  PoolPtr<UINT8> allocated;
  const VOID *oldData = small;
  if (status == EFI_BUFFER_TOO_SMALL) {
    VOID *read = NULL;
    status = VariableReadAlloc(Name, Guid, &oldAttributes, &read, &oldSize);
    allocated.Reset(static_cast<UINT8 *>(read));
    oldData = read;
  }
  if (EFI_ERROR(status) || oldAttributes == Attributes) {
    if (KeepSame && !EFI_ERROR(status) && oldSize == DataSize && MemCompareBytes(oldData, Data, DataSize) == 0)
      return EFI_SUCCESS;
    return LibRuntimeServices->SetVariable(Name, Guid, Attributes, DataSize, Data);
  }
  // Firmware refuses to change the attributes of an existing variable in place.
  status = LibRuntimeServices->SetVariable(Name, Guid, Attributes, DataSize, Data);
  if (EFI_ERROR(status)) {
    (void)VariableDelete(Name, Guid);  // the write below tells whether the new value went in
    status = LibRuntimeServices->SetVariable(Name, Guid, Attributes, DataSize, Data);
    // Putting the old value back is all that can be tried; the caller hears
    // why the new one was refused.
    if (EFI_ERROR(status))
      (void)LibRuntimeServices->SetVariable(Name, Guid, oldAttributes, oldSize, const_cast<VOID *>(oldData));
  }
  return status;
}

UINT32 AttributesFor(BOOLEAN Volatile) {
  return Volatile ? ShellVariableVolatileAttributes : ShellVariableNonVolatileAttributes;
}

BOOLEAN TextIsEmpty(const CHAR16 *Text) { return Text == NULL || Text[0] == 0; }

// The size of the name buffer the enumeration needs.
[[nodiscard]] EFI_STATUS NameBufferBytes(UINTN *Bytes) {
  if (LibRuntimeServices->Hdr.Revision < 0x20000) {
    *Bytes = LegacyNameBufferBytes;
    return EFI_SUCCESS;
  }
  UINT64 storage = 0, remaining = 0, maximum = 0;
  EFI_STATUS status = LibRuntimeServices->QueryVariableInfo(ShellVariableNonVolatileAttributes, &storage,
                                                            &remaining, &maximum);
  if (EFI_ERROR(status)) return status;
  if (maximum < sizeof(CHAR16)) maximum = LegacyNameBufferBytes;
  *Bytes = static_cast<UINTN>(maximum);
  return EFI_SUCCESS;
}

ShellVariableEntry *EntryNew(const CHAR16 *Name, UINTN NameChars, const CHAR16 *Value, UINTN ValueBytes,
                             UINT32 Attributes) {
  PoolPtr<ShellVariableEntry> entry = PoolNewCleared<ShellVariableEntry>();
  PoolPtr<CHAR16> name(static_cast<CHAR16 *>(PoolAllocCleared((NameChars + 1) * sizeof(CHAR16))));
  PoolPtr<CHAR16> value(static_cast<CHAR16 *>(PoolAllocCleared(ValueBytes + sizeof(CHAR16))));
  if (!entry || !name || !value) return NULL;
  MemCopyBytes(name.Get(), Name, NameChars * sizeof(CHAR16));
  MemCopyBytes(value.Get(), Value, ValueBytes);
  entry->Name = name.Release();
  entry->Value = value.Release();
  entry->ValueBytes = ValueBytes;
  entry->Attributes = Attributes;
  return entry.Release();
}

BOOLEAN ListHoldsName(ListLink *Head, const CHAR16 *Name) {
  for (ListLink *link = ListFirst(Head); !ListIsHead(Head, link); link = ListNext(Head, link))
    if (WStrCompare(reinterpret_cast<ShellVariableEntry *>(link)->Name, Name) == 0) return TRUE;
  return FALSE;
}

// The name after *Name in the enumeration, into a buffer that grows to fit
// (a first buffer as large as the firmware's largest variable would be zeroed
// on every call for nothing).
[[nodiscard]] EFI_STATUS NextNameGet(PoolPtr<CHAR16> &Name, UINTN *Bytes, EFI_GUID *Guid) {
  for (;;) {
    UINTN size = *Bytes;
    EFI_STATUS status = LibRuntimeServices->GetNextVariableName(&size, Name.Get(), Guid);
    if (status != EFI_BUFFER_TOO_SMALL) return status;
    if (size <= *Bytes) return EFI_DEVICE_ERROR;
    auto *grown = static_cast<CHAR16 *>(PoolResize(*Bytes, size, Name.Get()));
    if (grown == NULL) return EFI_OUT_OF_RESOURCES;
    Name.Release();  // the resize freed it
    Name.Reset(grown);
    *Bytes = size;
  }
}

}  // namespace

BOOLEAN ShellVariableIsReadOnly(const CHAR16 *Name) {
  for (const CHAR16 *readOnly : ShellReadOnlyVariables)
    if (RegistryNameCompare(Name, readOnly) == 0) return TRUE;
  return FALSE;
}

[[nodiscard]] EFI_STATUS ShellVariableStore(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile) {
  if (TextIsEmpty(Value)) return VariableDelete(Name, &ShellVariableVendorGuid);
  return VariableReplace(Name, &ShellVariableVendorGuid, AttributesFor(Volatile), WStrBytes(Value), Value);
}

[[nodiscard]] EFI_STATUS ShellStatusVariableStore(const CHAR16 *Name, const CHAR16 *Value) {
  return VariableReplace(Name, &ShellVariableVendorGuid, ShellVariableVolatileAttributes, WStrBytes(Value), Value,
                         TRUE);
}

[[nodiscard]] EFI_STATUS AliasStore(const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Volatile) {
  if (Alias == NULL) return VariableDelete(Command, &ShellAliasVendorGuid);
  return VariableReplace(Alias, &ShellAliasVendorGuid, AttributesFor(Volatile), WStrBytes(Command), Command);
}

[[nodiscard]] EFI_STATUS ShellVariableVolatilityRead(const CHAR16 *Name, BOOLEAN *Volatile) {
  UINT32 attributes = 0;
  VOID *data = NULL;
  EFI_STATUS status = VariableReadAlloc(Name, &ShellVariableVendorGuid, &attributes, &data, NULL);
  if (data != NULL) PoolRelease(data);
  // An unreadable variable counts as non-volatile, so that nobody writes over it.
  *Volatile = status == EFI_NOT_FOUND || (!EFI_ERROR(status) && (attributes & EFI_VARIABLE_NON_VOLATILE) == 0);
  return status == EFI_NOT_FOUND ? EFI_SUCCESS : status;
}

BOOLEAN ShellVariableIsVolatile(const CHAR16 *Name) {
  BOOLEAN result = FALSE;
  (void)ShellVariableVolatilityRead(Name, &result);  // an unreadable one answers FALSE
  return result;
}

[[nodiscard]] EFI_STATUS ShellVariableSnapshot(ListLink *ListHead) {
  if (ListHead == NULL) return EFI_INVALID_PARAMETER;
  UINTN bufferBytes = 0;
  EFI_STATUS status = NameBufferBytes(&bufferBytes);
  if (EFI_ERROR(status)) return status;
  PoolPtr<CHAR16> name(static_cast<CHAR16 *>(PoolAllocCleared(bufferBytes)));
  if (!name) return EFI_OUT_OF_RESOURCES;
  ListLink added;
  ListInit(&added);
  EFI_GUID guid = {};
  for (;;) {
    UINTN size = bufferBytes;
    status = LibRuntimeServices->GetNextVariableName(&size, name.Get(), &guid);
    if (status == EFI_NOT_FOUND) {
      status = EFI_SUCCESS;
      break;
    }
    if (EFI_ERROR(status)) break;
    if (!GuidEquals(&guid, &ShellVariableVendorGuid)) continue;
    UINT32 attributes = 0;
    VOID *data = NULL;
    UINTN dataSize = 0;
    EFI_STATUS read = VariableReadAlloc(name.Get(), &guid, &attributes, &data, &dataSize);
    if (read == EFI_OUT_OF_RESOURCES) {
      status = read;
      break;
    }
    if (EFI_ERROR(read)) continue;  // vanished or unreadable: not part of the set
    ShellVariableEntry *entry =
        EntryNew(name.Get(), WStrLength(name.Get()), static_cast<CHAR16 *>(data), dataSize, attributes);
    PoolRelease(data);
    if (entry == NULL) {
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    ListPushBack(&added, &entry->Link);
  }
  if (EFI_ERROR(status)) {
    ShellVariableListFree(&added);
    return status;
  }
  // Hand the new entries over at the tail of the caller's list.
  while (!ListHasNoEntries(&added)) {
    ListLink *link = ListFirst(&added);
    ListUnlink(link);
    ListPushBack(ListHead, link);
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS ShellVariableRead(const CHAR16 *Name, CHAR16 **Value) {
  if (Name == NULL || Value == NULL) return EFI_INVALID_PARAMETER;
  VOID *data = NULL;
  EFI_STATUS status = VariableReadAlloc(Name, &ShellVariableVendorGuid, NULL, &data, NULL);
  *Value = static_cast<CHAR16 *>(data);
  return status;
}

[[nodiscard]] EFI_STATUS ShellVariableNames(ListLink *ListHead) {
  if (ListHead == NULL) return EFI_INVALID_PARAMETER;
  constexpr UINTN FirstNameBytes = 64 * sizeof(CHAR16);
  UINTN bytes = FirstNameBytes;
  PoolPtr<CHAR16> name(static_cast<CHAR16 *>(PoolAllocCleared(bytes)));
  if (!name) return EFI_OUT_OF_RESOURCES;
  ShellVariableList added;
  EFI_GUID guid = {};
  for (;;) {
    EFI_STATUS status = NextNameGet(name, &bytes, &guid);
    if (status == EFI_NOT_FOUND) break;
    if (EFI_ERROR(status)) return status;
    if (!GuidEquals(&guid, &ShellVariableVendorGuid)) continue;
    ShellVariableEntry *entry = EntryNew(name.Get(), WStrLength(name.Get()), u"", 0, 0);
    if (entry == NULL) return EFI_OUT_OF_RESOURCES;
    ListPushBack(added.Head(), &entry->Link);
  }
  while (!ListHasNoEntries(added.Head())) {
    ListLink *link = ListFirst(added.Head());
    ListUnlink(link);
    ListPushBack(ListHead, link);
  }
  return EFI_SUCCESS;
}

VOID ShellVariableListFree(ListLink *ListHead) {
  if (ListHead == NULL) return;
  while (!ListHasNoEntries(ListHead)) {
    auto *entry = reinterpret_cast<ShellVariableEntry *>(ListFirst(ListHead));
    ListUnlink(&entry->Link);
    if (entry->Name != NULL) PoolRelease(entry->Name);
    if (entry->Value != NULL) PoolRelease(entry->Value);
    PoolRelease(entry);
  }
}

[[nodiscard]] EFI_STATUS ShellVariablesReplaceAll(ListLink *ListHead) {
  if (ListHead == NULL) return EFI_INVALID_PARAMETER;
  // Without the current set nothing could be deleted: change nothing then.
  ShellVariableList current;
  EFI_STATUS status = ShellVariableSnapshot(current.Head());
  if (EFI_ERROR(status)) {
    ShellVariableListFree(ListHead);
    return status;
  }
  // New values first, so a variable in both sets is replaced, never dropped.
  // Every entry is tried; the first failure is returned.
  for (ListLink *link = ListFirst(ListHead); !ListIsHead(ListHead, link); link = ListNext(ListHead, link)) {
    auto *entry = reinterpret_cast<ShellVariableEntry *>(link);
    UINT32 attributes = entry->Attributes & KeptAttributeMask;
    if ((attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) attributes |= EFI_VARIABLE_BOOTSERVICE_ACCESS;
    EFI_STATUS replaced =
        VariableReplace(entry->Name, &ShellVariableVendorGuid, attributes, entry->ValueBytes, entry->Value);
    if (!EFI_ERROR(status)) status = replaced;
  }
  ListLink *head = current.Head();
  for (ListLink *link = ListFirst(head); !ListIsHead(head, link); link = ListNext(head, link)) {
    auto *entry = reinterpret_cast<ShellVariableEntry *>(link);
    if (entry->Name[0] == 0 || ListHoldsName(ListHead, entry->Name)) continue;
    EFI_STATUS deleted = VariableDelete(entry->Name, &ShellVariableVendorGuid);
    // Gone already is what the delete was for.
    if (!EFI_ERROR(status) && deleted != EFI_NOT_FOUND) status = deleted;
  }
  ShellVariableListFree(ListHead);
  return status;
}

[[nodiscard]] EFI_STATUS ShellVariablesFromPairs(CHAR16 *const *Pairs) {
  if (Pairs == NULL) return EFI_INVALID_PARAMETER;
  ListLink list;
  ListInit(&list);
  for (UINTN index = 0; Pairs[index] != NULL; ++index) {
    const CHAR16 *pair = Pairs[index];
    const CHAR16 *equals = WStrFind(pair, u"=");
    // A string without "=" names a variable with an empty value: it is dropped.
    if (equals == NULL || equals == pair) continue;
    const CHAR16 *value = equals + 1;
    ShellVariableEntry *entry = EntryNew(pair, static_cast<UINTN>(equals - pair), value, WStrBytes(value),
                                         ShellVariableVolatileAttributes);
    if (entry == NULL) {
      ShellVariableListFree(&list);
      return EFI_OUT_OF_RESOURCES;
    }
    ListPushBack(&list, &entry->Link);
  }
  return ShellVariablesReplaceAll(&list);
}

CHAR16 *AliasNameList() {
  UINT64 storage = 0, remaining = 0, maximum = 0;
  UINTN bufferBytes = LegacyNameBufferBytes;
  if (LibRuntimeServices->Hdr.Revision >= 0x20000 &&
      !EFI_ERROR(LibRuntimeServices->QueryVariableInfo(ShellVariableNonVolatileAttributes, &storage, &remaining,
                                                       &maximum)) &&
      maximum >= sizeof(CHAR16))
    bufferBytes = static_cast<UINTN>(maximum);
  PoolPtr<CHAR16> name(static_cast<CHAR16 *>(PoolAllocCleared(bufferBytes)));
  if (!name) return NULL;
  CHAR16 *result = NULL;
  UINTN resultSize = 0;
  EFI_GUID guid = {};
  for (;;) {
    UINTN size = bufferBytes;
    if (EFI_ERROR(LibRuntimeServices->GetNextVariableName(&size, name.Get(), &guid))) break;
    if (!GuidEquals(&guid, &ShellAliasVendorGuid)) continue;
    if (WStrGrowAppend(&result, &resultSize, name.Get(), 0) == NULL ||
        WStrGrowAppend(&result, &resultSize, u";", 0) == NULL) {
      if (result != NULL) PoolRelease(result);
      return NULL;
    }
  }
  return result;
}

// --- Protocol members ---------------------------------------------------------

namespace {

// The answer of a read, with what it meant kept for ShellEnvRead.
const CHAR16 *EnvReadAnswer(EFI_STATUS Status, CHAR16 *Value) {
  if (EFI_ERROR(Status)) {
    EnvReadStatus = Status;
    return NULL;
  }
  const CHAR16 *kept = FreeListAdd(Value);
  EnvReadStatus = kept != NULL || Value == NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  return kept;
}

}  // namespace

const CHAR16 *EFIAPI ShellGetEnv(const CHAR16 *Name) {
  if (Name != NULL) {
    VOID *data = NULL;
    EFI_STATUS status = VariableReadAlloc(Name, &ShellVariableVendorGuid, NULL, &data, NULL);
    return EnvReadAnswer(status, static_cast<CHAR16 *>(data));
  }
  ListLink list;
  ListInit(&list);
  EFI_STATUS status = ShellVariableSnapshot(&list);
  if (EFI_ERROR(status)) return EnvReadAnswer(status, NULL);
  UINTN total = 2 * sizeof(CHAR16);
  for (ListLink *link = ListFirst(&list); !ListIsHead(&list, link); link = ListNext(&list, link))
    total += WStrBytes(reinterpret_cast<ShellVariableEntry *>(link)->Name);
  auto *names = static_cast<CHAR16 *>(PoolAllocCleared(total));
  if (names != NULL) {
    CHAR16 *next = names;
    for (ListLink *link = ListFirst(&list); !ListIsHead(&list, link); link = ListNext(&list, link)) {
      const CHAR16 *entryName = reinterpret_cast<ShellVariableEntry *>(link)->Name;
      WStrCopy(next, entryName);
      next += WStrLength(entryName) + 1;
    }
  }
  ShellVariableListFree(&list);
  return EnvReadAnswer(names == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS, names);
}

[[nodiscard]] EFI_STATUS EFIAPI ShellSetEnv(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile) {
  if (TextIsEmpty(Name)) return EFI_INVALID_PARAMETER;
  if (ShellVariableIsReadOnly(Name)) return EFI_INVALID_PARAMETER;
  return ShellVariableStore(Name, Value, Volatile);
}

const CHAR16 *EFIAPI ShellGetAlias(const CHAR16 *Alias, BOOLEAN *Volatile) {
  if (Alias == NULL) {
    CHAR16 *names = AliasNameList();
    // No memory and no aliases look alike here.
    return EnvReadAnswer(names == NULL ? EFI_NOT_FOUND : EFI_SUCCESS, names);
  }
  UINT32 attributes = 0;
  VOID *data = NULL;
  EFI_STATUS status = VariableReadAlloc(Alias, &ShellAliasVendorGuid, &attributes, &data, NULL);
  if (!EFI_ERROR(status) && Volatile != NULL) *Volatile = (attributes & EFI_VARIABLE_NON_VOLATILE) == 0;
  return EnvReadAnswer(status, static_cast<CHAR16 *>(data));
}

[[nodiscard]] EFI_STATUS EFIAPI ShellSetAlias(const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Replace,
                                              BOOLEAN Volatile) {
  const CHAR16 *word = Alias != NULL ? Alias : Command;
  if (word != NULL && AliasIsKnown(word)) return EFI_ACCESS_DENIED;
  if (TextIsEmpty(Command)) return EFI_INVALID_PARAMETER;
  if (!Replace && ShellGetAlias(word, NULL) != NULL) return EFI_ACCESS_DENIED;
  return AliasStore(Command, Alias, Volatile);
}
