// bcfg: lists, adds, removes and moves the firmware's boot and driver
// options (Boot####/Driver#### and the order variables).

#include "support/bcfg.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/handle_info.h"
#include "support/load_option.h"
#include "support/number.h"
#include "support/registry.h"
#include "support/shell_status.h"
#include "uefi/device_path_text.h"
#include "uefi/global_variable.h"
#include "uefi/loaded_image.h"
#include "uefi/runtime_services.h"
#include "utility/device_path.h"
#include "utility/library.h"
#include "utility/list.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"

namespace {

constexpr ParamTableRow BcfgParams[] = {
    {u"-v", ParamRowFlag},
    {u"-opt", ParamRowAllValues},
    {NULL, ParamRowEnd},
};

// Non-volatile, boot-service and run-time access.
constexpr UINT32 OptionAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// OrderBoot and OrderDriver index OrderNames and KindWords below, so their values must match the
// array order. OrderNone lies past the end of both arrays; BcfgRun replaces it before anything
// uses the kind as an index.
enum OrderVariableKind : UINT32 { OrderBoot = 0, OrderDriver = 1, OrderNone = 2 };
enum LoadOptionAction : UINT32 {
  ActionDump,
  ActionAdd,
  ActionAddPartition,
  ActionAddHandle,
  ActionRemove,
  ActionMove,
  ActionExtraData,
  ActionNone,
};

constexpr const CHAR16 *OrderNames[] = {u"BootOrder", u"DriverOrder"};
constexpr const CHAR16 *KindWords[] = {u"Boot", u"Driver"};

// What one run has been asked to do. BcfgRun sets the kind, OrderRead loads the current order,
// OperationsParse fills in the action with its arguments, and BcfgDispatch hands the result to the
// function that carries it out.
struct LoadOptionRequest {
  OrderVariableKind ListKind = OrderNone;
  LoadOptionAction Action = ActionNone;
  UINT16 Position = 0;
  UINT16 NewPosition = 0;
  UINTN HandleNumber = 0;
  const CHAR16 *FileArg = NULL;  // owned by the parsed arguments
  const CHAR16 *Label = NULL;
  // The order as read from the variable, owned here and changed in place by rm and mv. It stays
  // null with Count 0 when the variable does not exist, so it may be indexed only below Count.
  PoolPtr<UINT16> OrderList;
  UINTN Count = 0;
  const CHAR16 *ExtraDataText = NULL;
};

// One run: the group prints, the messages its package gives.
struct Bcfg {
  const CommandGroup &Group;
  const BcfgMessages &Ids;

  template <typename... Args>
  VOID Say(EFI_STRING_ID Id, Args... Arguments) const {
    CommandMessage(Group, Id, Arguments...);
  }
};

// All writes go through here, so options and order variables share one vendor GUID and one set of
// attributes. A Size of 0 deletes the variable, which rm relies on for the option and OrderWrite
// for an emptied list.
[[nodiscard]] EFI_STATUS VariableWrite(const CHAR16 *Name, UINTN Size, const VOID *Data) {
  return LibRuntimeServices->SetVariable(Name, &EFI_GLOBAL_VARIABLE, OptionAttributes, Size, Data);
}

// A whole variable in a new pool buffer (at least one byte, so an empty
// variable is not mistaken for a missing one).
[[nodiscard]] EFI_STATUS VariableRead(const CHAR16 *Name, PoolPtr<UINT8> *Data, UINTN *Size) {
  UINTN size = 0;
  // The first call passes no buffer and only asks for the size: EFI_BUFFER_TOO_SMALL is the normal
  // answer for a variable with content, and plain success means there is nothing to fetch.
  EFI_STATUS status = LibRuntimeServices->GetVariable(Name, &EFI_GLOBAL_VARIABLE, NULL, &size, NULL);
  if (status == EFI_SUCCESS) size = 0;
  else if (status != EFI_BUFFER_TOO_SMALL) return status;
  PoolPtr<UINT8> buffer(static_cast<UINT8 *>(PoolAllocCleared(size + 1)));
  if (!buffer) return EFI_OUT_OF_RESOURCES;
  if (size != 0) {
    status = LibRuntimeServices->GetVariable(Name, &EFI_GLOBAL_VARIABLE, NULL, &size, buffer.Get());
    // Data and Size are assigned only after both calls have succeeded, so on failure the caller's
    // values are untouched and the buffer is freed on return.
    if (EFI_ERROR(status)) return status;
  }
  *Data = static_cast<PoolPtr<UINT8> &&>(buffer);
  *Size = size;
  return EFI_SUCCESS;
}

// A missing order variable is an empty list. NOTE: any other failure is
// reported: taking it for an empty list would let an add overwrite the order.
[[nodiscard]] UINT32 OrderRead(const Bcfg &Run, LoadOptionRequest *Request) {
  const CHAR16 *name = OrderNames[Request->ListKind];
  PoolPtr<UINT8> data;
  UINTN size = 0;
  EFI_STATUS status = VariableRead(name, &data, &size);
  if (status == EFI_NOT_FOUND) return SHELL_SUCCESS;
  if (EFI_ERROR(status)) {
    Run.Say(Run.Ids.ReadFailed, name, status);
    return SHELL_INVALID_PARAMETER;
  }
  // Ownership of the bytes passes to the request. Entries are 16 bits wide, so 6 bytes give a
  // Count of 3; an odd trailing byte is dropped by the division.
  Request->OrderList.Reset(reinterpret_cast<UINT16 *>(data.Release()));
  Request->Count = size / sizeof(UINT16);
  return SHELL_SUCCESS;
}

// --- dump --------------------------------------------------------------------------

VOID OptionalBytesPrint(const LoadOptionView &View) {
  for (UINTN i = 0; i < View.OptionalDataSize; ++i)
    (void)StdOutPrintAt(-1, -1, u"%02x", (UINT32)View.OptionalData[i]);  // a refused print changes no result
  (void)StdOutPrintAt(-1, -1, u"\r\n");
}

// Prints the options in the sequence of the order list, not by option number. A variable that
// cannot be read stops the listing at once, whereas a malformed record is reported and skipped.
[[nodiscard]] UINT32 LoadOptionsShow(const Bcfg &Run, const CHAR16 *KindWord, UINTN Count, const UINT16 *OrderList,
                                     BOOLEAN Verbose) {
  if (Count == 0) {
    Run.Say(Run.Ids.NoOptions);
    return SHELL_SUCCESS;
  }
  UINT32 result = SHELL_SUCCESS;
  for (UINTN i = 0; i < Count; ++i) {
    CHAR16 name[LoadOptionNameChars];
    // The order holds option numbers, and the name is built from the kind word and that number:
    // entry 0x0003 of the boot list is Boot0003.
    LoadOptionName(KindWord, OrderList[i], name);
    PoolPtr<UINT8> record;
    UINTN size = 0;
    EFI_STATUS status = VariableRead(name, &record, &size);
    if (EFI_ERROR(status)) {
      Run.Say(Run.Ids.ReadFailed, name, status);
      return SHELL_INVALID_PARAMETER;
    }
    // The view points into record, so the record buffer has to outlive every use of the view in
    // this pass.
    LoadOptionView view;
    if (EFI_ERROR(LoadOptionParse(record.Get(), size, &view))) {
      // The others are still shown; the command fails at the end.
      Run.Say(Run.Ids.Malformed, name);
      result = SHELL_INVALID_PARAMETER;
      continue;
    }
    // Stays null when the option has no path, when no text converter is registered or when memory
    // runs out; the line is then printed with an empty path instead of failing.
    PoolPtr<CHAR16> text;
    if (view.FilePath != NULL && RegistryDevicePathToText != NULL) {
      // A copy: the record's path may sit at any alignment.
      PoolPtr<EFI_DEVICE_PATH_PROTOCOL> path(
          static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PoolDuplicate(view.FilePathListLength, view.FilePath)));
      if (path) text.Reset(RegistryDevicePathToText->ConvertDevicePathToText(path.Get(), TRUE, FALSE));
    }
    Run.Say(Run.Ids.Option, (UINT32)i, name, view.Description, text ? text.Get() : u"",
            (int)(view.OptionalDataSize != 0 ? u'Y' : u'N'));
    if (Verbose) OptionalBytesPrint(view);
  }
  return result;
}

// --- rm and mv ------------------------------------------------------------------------

[[nodiscard]] UINT32 OrderWrite(const Bcfg &Run, OrderVariableKind Kind, const UINT16 *List, UINTN Count) {
  // Writes the whole list in one call. An empty list is passed as size 0 with no data, which
  // deletes the order variable instead of storing an empty one.
  EFI_STATUS status = VariableWrite(OrderNames[Kind], Count * sizeof(UINT16), Count != 0 ? List : NULL);
  // Deleting an order variable that is already gone leaves what was asked for.
  if (Count == 0 && status == EFI_NOT_FOUND) status = EFI_SUCCESS;
  if (EFI_ERROR(status)) {
    Run.Say(Run.Ids.WriteFailed, OrderNames[Kind], status);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// Deletes the option variable first and then takes its entry out of the order. Position must be
// below Count; OperationsParse checks that, and there is no second check here.
[[nodiscard]] UINT32 LoadOptionRemove(const Bcfg &Run, OrderVariableKind Kind, UINT16 *OrderList, UINTN Count,
                                      UINT16 Position) {
  CHAR16 name[LoadOptionNameChars];
  LoadOptionName(KindWords[Kind], OrderList[Position], name);
  EFI_STATUS status = VariableWrite(name, 0, NULL);
  // NOTE: an entry whose option is already gone must still leave the order.
  if (EFI_ERROR(status) && status != EFI_NOT_FOUND) {
    Run.Say(Run.Ids.WriteFailed, name, status);
    return SHELL_INVALID_PARAMETER;
  }
  // Closes the gap in place: removing position 1 from {A, B, C} gives {A, C, C}, of which the
  // first Count - 1 entries are written.
  for (UINTN i = Position; i + 1 < Count; ++i) OrderList[i] = OrderList[i + 1];
  return OrderWrite(Run, Kind, OrderList, Count - 1);
}

// Moves one entry within the order; the option variables themselves are not touched. Both
// positions must be below Count, which OperationsParse has checked, and To is the index the entry
// has after the move.
[[nodiscard]] UINT32 LoadOptionMove(const Bcfg &Run, OrderVariableKind Kind, UINT16 *OrderList, UINTN Count,
                                    UINT16 From, UINT16 To) {
  const UINT16 moved = OrderList[From];
  // Close the gap at From, then open one at To. With {A, B, C, D}, From 0 and To 2, the first loop
  // gives {B, C, D, D}, the second leaves D in the last slot, and storing A at 2 gives {B, C, A,
  // D}. The moved value is saved beforehand because the first loop overwrites it.
  for (UINTN i = From; i + 1 < Count; ++i) OrderList[i] = OrderList[i + 1];
  for (UINTN i = Count - 1; i > To; --i) OrderList[i] = OrderList[i - 1];
  OrderList[To] = moved;
  return OrderWrite(Run, Kind, OrderList, Count);
}

// --- add ------------------------------------------------------------------------------

// The loaded image's device path followed by its file path.
[[nodiscard]] EFI_STATUS DriverImagePathOf(EFI_HANDLE Image, PoolPtr<EFI_DEVICE_PATH_PROTOCOL> *Path) {
  EFI_LOADED_IMAGE_PROTOCOL *loaded = NULL;
  EFI_STATUS status = LibBootServices->OpenProtocol(Image, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                                    reinterpret_cast<VOID **>(&loaded), LibImageHandle, NULL,
                                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(status)) return status;
  EFI_DEVICE_PATH_PROTOCOL *device = NULL;
  // The image's FilePath covers only the part below its device, so the path of the device handle
  // it was loaded from has to come first to make a full path.
  status = LibBootServices->OpenProtocol(loaded->DeviceHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                         reinterpret_cast<VOID **>(&device), LibImageHandle, NULL,
                                         EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!EFI_ERROR(status)) {
    Path->Reset(DpConcat(device, loaded->FilePath));
    if (!*Path) status = EFI_OUT_OF_RESOURCES;
    // A get-protocol open holds nothing that closing could fail to release.
    (void)LibBootServices->CloseProtocol(loaded->DeviceHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID, LibImageHandle, NULL);
  }
  (void)LibBootServices->CloseProtocol(Image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, LibImageHandle, NULL);  // as above
  return status;
}

// How many drivers manage a handle, how many parents and children it has.
UINTN HandleRelationCount(EFI_HANDLE Handle) {
  // The sum is only compared with zero by HandlePathGet, so a handle counted under more than one
  // relation does no harm.
  UINTN drivers = 0, parents = 0, children = 0;
  // NOTE: a failed query leaves its count 0, which is what a handle without
  // that relation shows; the path checks below still hold.
  (void)HandlesByRelation(NULL, Handle, HandleRelationManagingDriver, &drivers, NULL);
  (void)HandlesByRelation(NULL, Handle, HandleRelationParent, &parents, NULL);
  (void)ChildControllersOf(Handle, &children, NULL);
  return drivers + parents + children;
}

// The option's path from a handle (addh). *Path is the handle's own
// protocol instance (boot list) or a pool path in *Owned (driver list).
[[nodiscard]] UINT32 HandlePathGet(const Bcfg &Run, OrderVariableKind Kind, UINTN HandleNumber,
                                   const EFI_DEVICE_PATH_PROTOCOL **Path, PoolPtr<EFI_DEVICE_PATH_PROTOCOL> *Owned) {
  // The two lists want opposite kinds of handle. A boot option needs one that has a device path
  // and at least one relation; a driver option needs one that has neither, and its path is then
  // built from the loaded image.
  EFI_HANDLE handle = HandleWithNumber(HandleNumber);
  if (handle == NULL) {
    Run.Say(Run.Ids.Incorrect, u"Handle Number");
    return SHELL_INVALID_PARAMETER;
  }
  const UINTN related = HandleRelationCount(handle);
  EFI_DEVICE_PATH_PROTOCOL *own = NULL;
  EFI_STATUS status =
      LibBootServices->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, reinterpret_cast<VOID **>(&own));
  // A missing device path is not an error yet: it disqualifies a boot handle but is required of a
  // driver handle.
  if (EFI_ERROR(status)) own = NULL;
  if (Kind == OrderBoot) {
    if (related == 0 || own == NULL) {
      Run.Say(Run.Ids.NoDevicePath, (UINT32)HandleNumber);
      return SHELL_INVALID_PARAMETER;
    }
    *Path = own;
    return SHELL_SUCCESS;
  }
  // A driver option names a bare driver image, not a device.
  if (related != 0 || own != NULL) {
    Run.Say(Run.Ids.Incorrect, u"Handle Number");
    return SHELL_INVALID_PARAMETER;
  }
  if (EFI_ERROR(DriverImagePathOf(handle, Owned))) {
    Run.Say(Run.Ids.NoDevicePath, (UINT32)HandleNumber);
    return SHELL_INVALID_PARAMETER;
  }
  *Path = Owned->Get();
  return SHELL_SUCCESS;
}

// The option's path from a file name (add, addp): exactly one file that opens.
[[nodiscard]] UINT32 FilePathGet(const Bcfg &Run, const CHAR16 *FileArg, PoolPtr<EFI_DEVICE_PATH_PROTOCOL> *Owned) {
  // Expands the argument, which may be a pattern, and insists on a single match. Each branch sets
  // result instead of returning, so that the list is released at the one exit below.
  EFI_SHELL_FILE_INFO *list = NULL;
  EFI_STATUS status = ShellExpandFileArg(FileArg, EFI_FILE_MODE_READ, &list);
  UINT32 result = SHELL_SUCCESS;
  // The first element of the expanded list serves as its head and carries no file; the files are
  // the entries linked after it.
  ListLink *head = list != NULL ? reinterpret_cast<ListLink *>(&list->Link) : NULL;
  if (EFI_ERROR(status) || head == NULL || ListHasNoEntries(head)) {
    Run.Say(Run.Ids.FileNotOpen, FileArg);
    result = SHELL_INVALID_PARAMETER;
  } else if (!ListIsLast(head, ListFirst(head))) {
    Run.Say(Run.Ids.MultipleFiles, FileArg);
    result = SHELL_INVALID_PARAMETER;
  } else {
    // The cast from link to file record works because Link is the first member of
    // EFI_SHELL_FILE_INFO.
    auto *file = reinterpret_cast<EFI_SHELL_FILE_INFO *>(ListFirst(head));
    if (EFI_ERROR(file->Status)) {
      Run.Say(Run.Ids.FileOpenFailed, FileArg, file->Status);
      result = SHELL_INVALID_PARAMETER;
    } else {
      PoolPtr<EFI_DEVICE_PATH_PROTOCOL> path(ShellBinding.Shell->GetDevicePathFromFilePath(file->FullName));
      if (!path) {
        Run.Say(Run.Ids.NoDevicePathOfFile, file->FullName);
        result = SHELL_UNSUPPORTED;
      } else {
        // The caller gets a copy of its own; the path returned by the shell is freed when this
        // block ends.
        Owned->Reset(DpClone(path.Get()));
        if (!*Owned) result = SHELL_OUT_OF_RESOURCES;
      }
    }
  }
  // Closing files opened only for reading loses nothing.
  if (list != NULL) (void)ShellExpandedListFree(&list);
  return result;
}

// Stores a new option variable and then inserts its number into the order. The number names the
// variable and the position is its slot in the list, and the two are independent: option 0005 may
// well stand at position 0.
[[nodiscard]] UINT32 LoadOptionAdd(const Bcfg &Run, const LoadOptionRequest &Request) {
  const BOOLEAN useHandle = Request.Action == ActionAddHandle;
  // An add by handle needs a handle number other than 0, while an add by file needs both the file
  // and the label.
  if (useHandle ? Request.HandleNumber == 0 : Request.FileArg == NULL || Request.Label == NULL)
    return SHELL_INVALID_PARAMETER;
  // A position past the end means append: with 3 entries, position 9 becomes 3.
  const UINTN position = Request.Position > Request.Count ? Request.Count : Request.Position;
  const CHAR16 *label = Request.Label != NULL ? Request.Label : u"";

  const EFI_DEVICE_PATH_PROTOCOL *path = NULL;
  // Declared here so that a path built for this call lives until the record has been made. For a
  // boot handle it stays empty, and path points at the handle's own protocol, which must not be
  // freed.
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> owned;
  UINT32 result = useHandle ? HandlePathGet(Run, Request.ListKind, Request.HandleNumber, &path, &owned)
                            : FilePathGet(Run, Request.FileArg, &owned);
  if (result != SHELL_SUCCESS) return result;
  if (!useHandle) path = owned.Get();

  UINT16 number = 0;
  if (!LoadOptionNumberUnused(KindWords[Request.ListKind], Request.OrderList.Get(), Request.Count, &number)) {
    Run.Say(Run.Ids.NoUnusedTarget);
    return SHELL_INVALID_PARAMETER;
  }
  Run.Say(Run.Ids.Target, (UINT32)number);

  CHAR16 name[LoadOptionNameChars];
  LoadOptionName(KindWords[Request.ListKind], number, name);
  UINTN size = 0;
  PoolPtr<UINT8> record(LoadOptionBuild(label, path, &size));
  // The new order is made before anything is written, so that a shortage
  // of memory leaves no option behind that no order names.
  PoolPtr<UINT16> order(static_cast<UINT16 *>(PoolAllocCleared((Request.Count + 1) * sizeof(UINT16))));
  // Nothing is written unless both buffers exist. The option goes in before the order, so the
  // order does not name an option that has yet to be stored.
  EFI_STATUS status = record && order ? VariableWrite(name, size, record.Get()) : EFI_OUT_OF_RESOURCES;
  if (EFI_ERROR(status)) {
    Run.Say(Run.Ids.SetFailed, name, status);
    return SHELL_INVALID_PARAMETER;
  }
  // Copies the old list around the new entry. With {A, B} and position 1, i = 0 takes A, i = 1
  // takes the new number and i = 2 takes B; from does not advance at the new slot. With an empty
  // list only the new number is stored and OrderList is not read.
  for (UINTN i = 0, from = 0; i <= Request.Count; ++i)
    order[i] = i == position ? number : Request.OrderList[from++];
  result = OrderWrite(Run, Request.ListKind, order.Get(), Request.Count + 1);
  if (result != SHELL_SUCCESS) return result;
  // To the console itself, so that a pipe does not carry it.
  ConsolePrintChecked(u"bcfg: Add %s as %x\n", name, (UINT32)position);
  return SHELL_SUCCESS;
}

// --- arguments ----------------------------------------------------------------------

BOOLEAN WordIs(const CHAR16 *Word, const CHAR16 *Name) { return RegistryNameCompare(Word, Name) == 0; }

// A hexadecimal positional, 16 bits kept; reported when it is none.
[[nodiscard]] BOOLEAN HexArgument(const Bcfg &Run, const CHAR16 *Text, UINT16 *Value) {
  UINT64 value = 0;
  // The text is checked before it is converted, and Value is left alone when either step fails.
  if (!ShellScanNumberCheck(Text, TRUE, FALSE) || EFI_ERROR(ShellScanNumber(Text, &value, TRUE, FALSE))) {
    Run.Say(Run.Ids.Incorrect, Text);
    return FALSE;
  }
  *Value = (UINT16)value;
  return TRUE;
}

// Reads the operation words from positional 2 on; the first problem is
// reported and ends the walk.
[[nodiscard]] UINT32 OperationsParse(const Bcfg &Run, const CommandParams &Params, LoadOptionRequest *Request) {
  const UINTN count = Params.Count();
  const BOOLEAN verbose = Params.Has(u"-v");
  for (UINTN i = 2; i < count;) {
    const CHAR16 *word = Params.Positional(i);
    // Number of words following the operation. In "bcfg boot add 1 app.efi Label" the count is 6
    // and add is at 2, which leaves 3, just what add needs. Each branch tests this before it reads
    // its arguments.
    const UINTN after = count - i - 1;
    if (WordIs(word, u"dump")) {
      Request->Action = ActionDump;
      i += 1;
      continue;
    }
    // The dump branch has already continued by now, so any other word combined with -v ends up
    // here and is refused.
    if (verbose) {
      Run.Say(Run.Ids.Incorrect, u"-v (without dump)");
      return SHELL_INVALID_PARAMETER;
    }
    const BOOLEAN add = WordIs(word, u"add"), addp = WordIs(word, u"addp"), addh = WordIs(word, u"addh");
    if (add || addp || addh) {
      if (after < 3) {
        Run.Say(Run.Ids.TooFew);
        return SHELL_INVALID_PARAMETER;
      }
      Request->Action = add ? ActionAdd : addp ? ActionAddPartition : ActionAddHandle;
      // No upper limit is checked for an add, because LoadOptionAdd reduces a position past the
      // end to the end of the list.
      if (!HexArgument(Run, Params.Positional(i + 1), &Request->Position)) return SHELL_INVALID_PARAMETER;
      if (addh) {
        UINT16 handle = 0;
        if (!HexArgument(Run, Params.Positional(i + 2), &handle)) return SHELL_INVALID_PARAMETER;
        Request->HandleNumber = handle;
      } else {
        Request->FileArg = Params.Positional(i + 2);
      }
      Request->Label = Params.Positional(i + 3);
      i += 4;
    } else if (WordIs(word, u"rm")) {
      if (after < 1) {
        Run.Say(Run.Ids.TooFew);
        return SHELL_INVALID_PARAMETER;
      }
      Request->Action = ActionRemove;
      if (!HexArgument(Run, Params.Positional(i + 1), &Request->Position)) return SHELL_INVALID_PARAMETER;
      // Unlike add, rm must name an existing entry: with 3 options the valid positions are 0 to 2.
      // LoadOptionRemove indexes the list with this value unchecked.
      if (Request->Position >= Request->Count) {
        Run.Say(Run.Ids.NumbersUnder, (INT32)Request->Count);
        return SHELL_INVALID_PARAMETER;
      }
      i += 2;
    } else if (WordIs(word, u"mv")) {
      if (after < 2) {
        Run.Say(Run.Ids.TooFew);
        return SHELL_INVALID_PARAMETER;
      }
      Request->Action = ActionMove;
      if (!HexArgument(Run, Params.Positional(i + 1), &Request->Position) ||
          !HexArgument(Run, Params.Positional(i + 2), &Request->NewPosition))
        return SHELL_INVALID_PARAMETER;
      // Both positions must name existing entries, since LoadOptionMove indexes with them
      // directly. Moving an entry onto itself is refused with the same message.
      if (Request->Position >= Request->Count || Request->NewPosition >= Request->Count ||
          Request->Position == Request->NewPosition) {
        Run.Say(Run.Ids.NumbersUnder, (INT32)Request->Count);
        return SHELL_INVALID_PARAMETER;
      }
      i += 3;
    } else {
      Run.Say(Run.Ids.Incorrect, word);
      return SHELL_INVALID_PARAMETER;
    }
  }
  return SHELL_SUCCESS;
}

[[nodiscard]] UINT32 BcfgDispatch(const Bcfg &Run, LoadOptionRequest *Request, BOOLEAN Verbose) {
  const OrderVariableKind kind = Request->ListKind;
  switch (Request->Action) {
    case ActionDump:
      return LoadOptionsShow(Run, KindWords[kind], Request->Count, Request->OrderList.Get(), Verbose);
    case ActionAdd:
    case ActionAddPartition:  // the same option: the file's whole path
    case ActionAddHandle:
      return LoadOptionAdd(Run, *Request);
    case ActionRemove:
      return LoadOptionRemove(Run, kind, Request->OrderList.Get(), Request->Count, Request->Position);
    case ActionMove:
      return LoadOptionMove(Run, kind, Request->OrderList.Get(), Request->Count, Request->Position,
                            Request->NewPosition);
    case ActionExtraData:  // accepted and not acted on
    case ActionNone:
      return SHELL_SUCCESS;
  }
  return SHELL_SUCCESS;
}

}  // namespace

UINT32 BcfgRun(const CommandGroup &Group, const BcfgMessages &Messages) {
  const Bcfg run{Group, Messages};
  LoadOptionRequest request;
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  // When CommandStart returns false the run is over, and result already holds the status to
  // return.
  if (!CommandStart(Group, BcfgParams, FALSE, &params, &result)) return result;

  if (params.Has(u"-opt")) {
    request.Action = ActionExtraData;
    request.ExtraDataText = params.Value(u"-opt");
    if (request.ExtraDataText == NULL) {
      run.Say(Messages.IncorrectValue, u"-opt");
      return SHELL_INVALID_PARAMETER;
    }
  }
  // The kind is positional 1 and the operation starts at 2, so an ordinary command needs 3 words,
  // such as "bcfg boot dump". With -opt the operation may be absent, and 2 are enough.
  if (params.Count() < (request.Action == ActionExtraData ? 2u : 3u)) {
    run.Say(Messages.TooFew);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *kind = params.Positional(1);
  if (WordIs(kind, u"driver")) {
    request.ListKind = OrderDriver;
  } else if (WordIs(kind, u"boot")) {
    request.ListKind = OrderBoot;
  } else {
    run.Say(Messages.DriverOrBoot);
    return SHELL_INVALID_PARAMETER;
  }
  // The order has to be loaded before the operations are parsed, because rm and mv check their
  // positions against Count.
  if (request.Action != ActionExtraData) {
    result = OrderRead(run, &request);
    if (result != SHELL_SUCCESS) return result;
  }
  result = OperationsParse(run, params, &request);
  if (result != SHELL_SUCCESS) return result;
  return BcfgDispatch(run, &request, params.Has(u"-v"));
}
