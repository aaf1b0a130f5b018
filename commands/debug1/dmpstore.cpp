// dmpstore: shows, deletes, saves to a file or sets from a file the firmware
// variables a name pattern and a vendor GUID select.

#include "commands/debug1/debug1.h"
#include "commands/debug1/debug1_routines.h"
#include "commands/debug1/variable_records.h"
#include "strings/debug1_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/registry.h"
#include "support/shell_status.h"
#include "uefi/file.h"
#include "uefi/global_variable.h"
#include "uefi/runtime_services.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// Turns the command line into one selection, a name pattern and a vendor GUID, and one of four
// jobs. Show, delete and save share a single walk over the firmware's variable names, which hands
// each match to a dump, a queue of deletes or a file record. Loading goes the other way and sets
// variables from the records of a file. Deletes run after the walk has ended, a load checks the
// whole file before it sets anything, and conflicting options are refused before a file or
// variable is touched.
constexpr ParamTableRow DmpStoreParams[] = {
    {u"-d", ParamRowFlag},   {u"-l", ParamRowValue}, {u"-s", ParamRowValue},
    {u"-all", ParamRowFlag}, {u"-guid", ParamRowValue}, {NULL, ParamRowEnd},
};

// The name buffer's first size (the file buffer setting of cp and type); a
// longer name makes it grow.
constexpr UINTN NameBufferBytes = 1000;

// Indexed by the low three attribute bits: 1 is non-volatile, 2 boot service access, 4 runtime
// access. So 3 reads NV+BS and 7 reads NV+RT+BS. Runtime access without boot service access (4 or
// 5) gets the same text as with it, and the two values with neither access bit read invalid.
constexpr const CHAR16 *VariableAttributeText[8] = {u"invalid", u"invalid", u"BS",     u"NV+BS",
                                                    u"RT+BS",   u"NV+RT+BS", u"RT+BS", u"NV+RT+BS"};

// What a walk or a load takes: NULL for any name or any GUID.
struct Selection {
  const CHAR16 *Pattern;
  const EFI_GUID *Guid;
};

// With a collation protocol the pattern may hold wildcards and case is ignored, as MetaiMatch
// defines; without one, RegistryNameCompare has to call the two names equal.
BOOLEAN NameMatches(const CHAR16 *Name, const CHAR16 *Pattern) {
  if (CollationProtocol != NULL) return CollationProtocol->MetaiMatch(CollationProtocol, Name, Pattern);
  return RegistryNameCompare(Name, Pattern) == 0;
}

BOOLEAN Selected(const Selection &Select, const CHAR16 *Name, const EFI_GUID *Guid) {
  if (Select.Pattern != NULL && !NameMatches(Name, Select.Pattern)) return FALSE;
  return Select.Guid == NULL || GuidEquals(Select.Guid, Guid);
}

UINT32 NothingMatched(const Selection &Select) {
  if (Select.Pattern != NULL && Select.Guid == NULL)
    CommandMessage(Debug1Group, STR_DMPSTORE_NO_VAR_FOUND_N, Select.Pattern);
  else if (Select.Pattern != NULL)
    CommandMessage(Debug1Group, STR_DMPSTORE_NO_VAR_FOUND_GN, Select.Guid, Select.Pattern);
  else if (Select.Guid == NULL)
    CommandMessage(Debug1Group, STR_DMPSTORE_NO_VAR_FOUND);
  else
    CommandMessage(Debug1Group, STR_DMPSTORE_NO_VAR_FOUND_G, Select.Guid);
  return SHELL_NOT_FOUND;
}

// CTRL-C during one command; checking consumes the signal, so it is remembered.
class BreakWatch {
 public:
  BOOLEAN Requested() {
    if (!Seen_) Seen_ = ShellBreakRequested();
    return Seen_;
  }

 private:
  BOOLEAN Seen_ = FALSE;
};

// A pool buffer that grows to what the firmware asks for.
struct GrowingBuffer {
  PoolPtr<UINT8> Data;
  UINTN Size = 0;

  BOOLEAN Grow(UINTN NewSize) {
    VOID *grown = PoolResize(Size, NewSize, Data.Get());
    if (grown == NULL) return FALSE;
    (void)Data.Release();  // PoolResize freed it
    // Reset comes after the Release, since a reset while the old pointer is still held would free
    // that block a second time.
    Data.Reset(static_cast<UINT8 *>(grown));
    Size = NewSize;
    return TRUE;
  }
};

// One variable to delete once the walk is over, so that the walk never steps
// from a name that is gone.
struct PendingDelete {
  // An owned copy: the walk overwrites its name buffer at the next step, so the queue cannot point
  // into it.
  CHAR16 *Name;
  EFI_GUID Guid;
  UINT32 Attributes;
};

class PendingDeletes {
 public:
  PendingDeletes() = default;
  PendingDeletes(const PendingDeletes &) = delete;
  PendingDeletes &operator=(const PendingDeletes &) = delete;
  ~PendingDeletes() {
    for (UINTN i = 0; i < Count_; ++i) PoolRelease(Items_[i].Name);
  }

  // Doubles the array when it is full, from 16 to 32 to 64 items, and copies the name. Count_
  // rises after the copy has succeeded, so when this returns FALSE the destructor still sees
  // complete entries alone.
  BOOLEAN Add(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes) {
    if (Count_ == Capacity_) {
      UINTN capacity = Capacity_ == 0 ? 16 : Capacity_ * 2;
      VOID *grown = PoolResize(Capacity_ * sizeof(PendingDelete), capacity * sizeof(PendingDelete), Items_.Get());
      if (grown == NULL) return FALSE;
      (void)Items_.Release();  // PoolResize freed it
      Items_.Reset(static_cast<PendingDelete *>(grown));
      Capacity_ = capacity;
    }
    CHAR16 *name = static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Name), Name));
    if (name == NULL) return FALSE;
    Items_[Count_++] = PendingDelete{name, *Guid, Attributes};
    return TRUE;
  }

  // The status of the deletes: SHELL_ABORTED when CTRL-C stopped them; a
  // failed delete is reported by its own line only.
  UINT32 Run(BreakWatch *Break) {
    for (UINTN i = 0; i < Count_; ++i) {
      if (Break->Requested()) return SHELL_ABORTED;
      const PendingDelete &item = Items_[i];
      CommandMessage(Debug1Group, STR_DMPSTORE_DELETE_LINE, &item.Guid, item.Name);
      // A data size of 0 with no data is how SetVariable is told to delete a variable.
      EFI_STATUS status = LibRuntimeServices->SetVariable(item.Name, &item.Guid, item.Attributes, 0, NULL);
      CommandMessage(Debug1Group, STR_DMPSTORE_DELETE_DONE, status);
    }
    return SHELL_SUCCESS;
  }

 private:
  PoolPtr<PendingDelete> Items_;
  UINTN Count_ = 0;
  UINTN Capacity_ = 0;
};

enum class WalkAction { Show, Delete, Save };

struct SaveTarget {
  SHELL_FILE_HANDLE File;
  const CHAR16 *FileName;
};

// Builds the record in memory and writes it in one call. A write that reports success but took
// fewer bytes becomes EFI_VOLUME_FULL, so a truncated record does not count as saved.
[[nodiscard]] EFI_STATUS RecordWrite(SHELL_FILE_HANDLE File, const CHAR16 *Name, const EFI_GUID *Guid,
                                     UINT32 Attributes, const UINT8 *Data, UINTN DataSize) {
  UINTN size = 0;
  PoolPtr<UINT8> record(VariableRecordBuild(Name, Guid, Attributes, Data, DataSize, &size));
  if (!record) return EFI_OUT_OF_RESOURCES;
  UINTN written = size;
  EFI_STATUS status = ShellHandleWrite(File, &written, record.Get());
  if (!EFI_ERROR(status) && written != size) status = EFI_VOLUME_FULL;
  return status;
}

// The walk over the whole store; each selected variable is shown, saved or
// queued for deletion.
UINT32 VariableStoreWalk(const Selection &Select, WalkAction Action, const SaveTarget *Save) {
  UINT64 maximumStorage = 0, remaining = 0, maximumVariable = 0;
  // The query covers non-volatile variables with boot and runtime access, and its largest variable
  // size becomes the first size of the data buffer. Variables of other kinds may be larger, which
  // the retry after GetVariable handles.
  if (EFI_ERROR(LibRuntimeServices->QueryVariableInfo(
          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, &maximumStorage,
          &remaining, &maximumVariable)))
    return SHELL_DEVICE_ERROR;
  GrowingBuffer name, data;
  // On a 32-bit build UINTN cannot hold every 64-bit size, so the value is capped before the cast.
  // A reported maximum of 0 still gives a one-byte buffer instead of an empty request.
  if (maximumVariable > (UINT64)(UINTN)-1) maximumVariable = (UINTN)-1;
  if (!name.Grow(NameBufferBytes) || !data.Grow(maximumVariable == 0 ? 1 : (UINTN)maximumVariable))
    return SHELL_OUT_OF_RESOURCES;

  BreakWatch breakWatch;
  PendingDeletes deletes;
  BOOLEAN matched = FALSE;
  UINT32 result = SHELL_SUCCESS;
  EFI_GUID guid = {};
  for (;;) {
    if (breakWatch.Requested()) return SHELL_ABORTED;
    // GetNextVariableName overwrites the size, so each pass starts again from the buffer's full
    // size. The name and guid left by the last step are the input of the next one and must not be
    // altered in between.
    UINTN nameSize = name.Size;
    auto *current = reinterpret_cast<CHAR16 *>(name.Data.Get());
    EFI_STATUS status = LibRuntimeServices->GetNextVariableName(&nameSize, current, &guid);
    if (status == EFI_BUFFER_TOO_SMALL && nameSize > name.Size) {
      if (!name.Grow(nameSize)) return SHELL_OUT_OF_RESOURCES;
      continue;  // the buffer still holds the name to step from
    }
    if (status == EFI_NOT_FOUND) break;
    if (EFI_ERROR(status)) {
      CommandMessage(Debug1Group, STR_DMPSTORE_WALK_FAIL, status);
      result = SHELL_DEVICE_ERROR;
      break;
    }
    if (!Selected(Select, current, &guid)) continue;
    // Set before the data is read, so a variable that cannot be read is reported as such and not
    // as nothing found.
    matched = TRUE;

    UINT32 attributes = 0;
    UINTN dataSize = data.Size;
    status = LibRuntimeServices->GetVariable(current, &guid, &attributes, &dataSize, data.Data.Get());
    // The firmware has put the size it needs into dataSize, so one retry with a buffer of that
    // size follows. A variable of 3000 bytes met with a 1024-byte buffer makes it grow to 3000.
    if (status == EFI_BUFFER_TOO_SMALL && dataSize > data.Size) {
      if (!data.Grow(dataSize)) return SHELL_OUT_OF_RESOURCES;
      status = LibRuntimeServices->GetVariable(current, &guid, &attributes, &dataSize, data.Data.Get());
    }
    if (EFI_ERROR(status)) {
      CommandMessage(Debug1Group, STR_DMPSTORE_GET_FAIL, &guid, current, status);
      result = SHELL_DEVICE_ERROR;
      continue;
    }
    if (Action == WalkAction::Show) {
      CommandMessage(Debug1Group, STR_DMPSTORE_HEADER_LINE, VariableAttributeText[attributes & 7], &guid, current,
                     (UINT32)dataSize);
      HexAsciiDump(2, 0, dataSize, data.Data.Get());
    } else if (Action == WalkAction::Save) {
      status = RecordWrite(Save->File, current, &guid, attributes, data.Data.Get(), dataSize);
      if (EFI_ERROR(status)) {
        CommandMessage(Debug1Group, STR_GEN_WRITE_FAIL, Save->FileName, status);
        return SHELL_DEVICE_ERROR;
      }
    } else if (!deletes.Add(current, &guid, attributes)) {
      return SHELL_OUT_OF_RESOURCES;
    }
  }
  if (Action == WalkAction::Delete) {
    UINT32 deleted = deletes.Run(&breakWatch);
    if (deleted != SHELL_SUCCESS) return deleted;
  }
  if (!matched) return NothingMatched(Select);
  return result;
}

// --- -s and -l ---------------------------------------------------------------------

// A new, empty file of that name: an existing one is deleted first.
[[nodiscard]] EFI_STATUS SaveFileCreate(const CHAR16 *Name, SHELL_FILE_HANDLE *File) {
  SHELL_FILE_HANDLE old = NULL;
  // Opening an existing file for writing does not cut it, so old bytes beyond the new content
  // would remain and later be read as records. Deleting it first avoids that.
  EFI_STATUS status = ShellHandleOpen(Name, &old, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  if (!EFI_ERROR(status)) {
    status = ShellHandleDelete(&old);
    // EFI_WARN_DELETE_FAILURE is a warning, which EFI_ERROR does not count as an error, so it is
    // tested on its own. Otherwise the create below would open the old file that is still there.
    if (status == EFI_WARN_DELETE_FAILURE) return EFI_ACCESS_DENIED;
    if (EFI_ERROR(status)) return status;
  } else if (status != EFI_NOT_FOUND) {
    return status;
  }
  return ShellHandleOpen(Name, File, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
}

UINT32 VariablesSave(const Selection &Select, const CHAR16 *FileName) {
  SHELL_FILE_HANDLE file = NULL;
  EFI_STATUS status = SaveFileCreate(FileName, &file);
  if (EFI_ERROR(status)) {
    CommandMessage(Debug1Group, STR_GEN_FILE_OPEN_FAIL, FileName, status);
    return SHELL_NOT_FOUND;
  }
  SaveTarget target{file, FileName};
  UINT32 result = VariableStoreWalk(Select, WalkAction::Save, &target);
  // The close can still fail on data the file system held back, so its status counts. It is
  // reported only when the walk succeeded, so that an earlier failure keeps its own status.
  status = ShellHandleClose(&file);
  if (EFI_ERROR(status) && result == SHELL_SUCCESS) {
    CommandMessage(Debug1Group, STR_GEN_WRITE_FAIL, FileName, status);
    result = SHELL_DEVICE_ERROR;
  }
  return result;
}

// The whole file in a pool buffer (one byte more, so an empty file has one).
UINT32 LoadFileRead(const CHAR16 *FileName, PoolPtr<UINT8> *Buffer, UINTN *Size) {
  SHELL_FILE_HANDLE file = NULL;
  EFI_STATUS status = ShellHandleOpen(FileName, &file, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(status)) {
    CommandMessage(Debug1Group, STR_GEN_FILE_OPEN_FAIL, FileName, status);
    return SHELL_NOT_FOUND;
  }
  UINT64 fileSize = 0;
  status = ShellHandleSizeGet(file, &fileSize);
  UINT32 result = SHELL_SUCCESS;
  // Leaves room for the extra byte: fileSize + 1 must not wrap to 0 and, on a 32-bit build, has to
  // fit UINTN.
  if (!EFI_ERROR(status) && fileSize >= (UINT64)(UINTN)-1) status = EFI_OUT_OF_RESOURCES;
  if (!EFI_ERROR(status)) {
    Buffer->Reset(static_cast<UINT8 *>(PoolAlloc((UINTN)fileSize + 1)));
    if (!*Buffer) status = EFI_OUT_OF_RESOURCES;
  }
  if (!EFI_ERROR(status)) {
    *Size = (UINTN)fileSize;
    status = ShellHandleRead(file, Size, Buffer->Get());
    if (!EFI_ERROR(status) && *Size != (UINTN)fileSize) status = EFI_END_OF_FILE;
  }
  if (EFI_ERROR(status)) {
    CommandMessage(Debug1Group, STR_GEN_READ_FAIL, FileName, status);
    result = status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_DEVICE_ERROR;
  }
  // Read only: nothing written can be lost at the close.
  (void)ShellHandleClose(&file);
  return result;
}

UINT32 VariablesLoad(const Selection &Select, const CHAR16 *FileName) {
  PoolPtr<UINT8> file;
  UINTN size = 0;
  UINT32 result = LoadFileRead(FileName, &file, &size);
  if (result != SHELL_SUCCESS) return result;

  // Every record is checked before the first is set.
  UINTN offset = 0, index = 0;
  while (offset < size) {
    ++index;
    UINTN recordSize = 0;
    // The check is given just the bytes that remain and returns the record's size, which leads to
    // the next record. For records of 60 and 80 bytes offset goes 0, 60, 140, and the loop ends
    // because the file's size is 140 too. An empty file runs no pass.
    if (!VariableRecordCheck(file.Get() + offset, size - offset, &recordSize)) {
      CommandMessage(Debug1Group, STR_DMPSTORE_LOAD_DAMAGED, (INT32)index, FileName, (UINT32)offset);
      return SHELL_INVALID_PARAMETER;
    }
    offset += recordSize;
  }

  BreakWatch breakWatch;
  BOOLEAN matched = FALSE;
  for (offset = 0; offset < size;) {
    if (breakWatch.Requested()) return SHELL_ABORTED;
    VariableRecordView record;
    if (!VariableRecordOpen(file.Get() + offset, size - offset, &record)) return SHELL_OUT_OF_RESOURCES;
    // Advanced before the selection test: the continue below would otherwise come back to this
    // record without end.
    offset += record.RecordSize;
    if (!Selected(Select, record.Name.Get(), &record.Guid)) continue;
    matched = TRUE;
    EFI_STATUS status =
        LibRuntimeServices->SetVariable(record.Name.Get(), &record.Guid, record.Attributes, record.DataSize, record.Data);
    if (EFI_ERROR(status)) {
      CommandMessage(Debug1Group, STR_DMPSTORE_SET_FAIL, &record.Guid, record.Name.Get(), status);
      // A refused variable does not stop the load; later records are still set, and the command's
      // status tells of the failure.
      result = SHELL_ACCESS_DENIED;
    }
  }
  if (!matched) return NothingMatched(Select);
  return result;
}

}  // namespace

UINT32 CommandDmpStore(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandParse(Debug1Group, DmpStoreParams, FALSE, &params, &result)) return result;
  // The count includes position 0, which is not an argument, so a limit of 2 allows one variable
  // name.
  if (params.Count() > 2) {
    CommandMessage(Debug1Group, STR_GEN_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Has(u"-all") && params.Has(u"-guid")) {
    CommandMessage(Debug1Group, STR_GEN_PARAM_CONFLICT, u"-all", u"-guid");
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN save = params.Has(u"-s"), load = params.Has(u"-l");
  if ((save || load) && params.Has(u"-d")) {
    CommandMessage(Debug1Group, STR_GEN_PARAM_CONFLICT, u"-l or -s", u"-d");
    return SHELL_INVALID_PARAMETER;
  }
  if (save && load) {
    CommandMessage(Debug1Group, STR_GEN_PARAM_CONFLICT, u"-l", u"-s");
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *fileName = save ? params.Value(u"-s") : load ? params.Value(u"-l") : NULL;
  if ((save || load) && fileName == NULL) {
    CommandMessage(Debug1Group, STR_GEN_NO_VALUE, save ? u"-s" : u"-l");
    return SHELL_INVALID_PARAMETER;
  }

  // NOTE: a name given beside -all still selects, so that -all -d NAME
  // deletes only what NAME matches.
  EFI_GUID guid = EFI_GLOBAL_VARIABLE;
  // Without -all or -guid the selection is limited to the EFI global variable GUID. Guid points at
  // the local, so what -guid parses into it below takes effect without touching select again.
  Selection select{params.Positional(1), &guid};
  if (params.Has(u"-all")) {
    select.Guid = NULL;
  } else if (params.Has(u"-guid")) {
    const CHAR16 *text = params.Value(u"-guid");
    if (EFI_ERROR(ParseGuidText(text, &guid))) {
      CommandMessage(Debug1Group, STR_GEN_PARAM_INV, text != NULL ? text : u"-guid");
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (save || load) {
    CommandProtocolsBind();
    return save ? VariablesSave(select, fileName) : VariablesLoad(select, fileName);
  }
  return VariableStoreWalk(select, params.Has(u"-d") ? WalkAction::Delete : WalkAction::Show, NULL);
}
