// Handle numbers, driver/controller/child relations and handle lists.

#include "support/handle_info.h"

#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"

// Gives handles small lasting numbers, works out how drivers, controllers and children relate, and
// builds handle lists that end in NULL. The numbers live in one shared list and counter, brought
// up to date from a fresh firmware snapshot before a handle or number is looked up. Relations are
// computed anew on each request: a scan fills an array of masks parallel to the handle array, and
// HandlesByRelation filters it. The two child queries run that filter once to find drivers or
// controllers and again for each one found.
ListLink HandleNumberList = {&HandleNumberList, &HandleNumberList};
// Zero means the list is not built yet. Building it sets this to 1, so no handle is numbered 0 and
// 0 stays free to mean that there is no number.
UINTN NextHandleNumber = 0;

namespace {

// --- Handle numbers ----------------------------------------------------------

// The firmware's buffer of all handles at one moment, owned.
struct HandleSnapshot {
  EFI_HANDLE *Handles = NULL;
  UINTN Count = 0;
  EFI_STATUS Status = EFI_NOT_FOUND;

  HandleSnapshot() {
    Status = LibBootServices->LocateHandleBuffer(AllHandles, NULL, NULL, &Count, &Handles);
    // Without a buffer the count must be zero, since Holds and the update loops index Handles by
    // it alone.
    if (Handles == NULL) Count = 0;
  }
  ~HandleSnapshot() {
    if (Handles != NULL) PoolRelease(Handles);
  }
  HandleSnapshot(const HandleSnapshot &) = delete;
  HandleSnapshot &operator=(const HandleSnapshot &) = delete;

  // TRUE when the buffer tells which handles exist (no handle at all counts).
  BOOLEAN Complete() const { return (!EFI_ERROR(Status) && Handles != NULL) || Status == EFI_NOT_FOUND; }
  BOOLEAN Holds(EFI_HANDLE Handle) const {
    for (UINTN index = 0; index < Count; ++index)
      if (Handles[index] == Handle) return TRUE;
    return FALSE;
  }
};

HandleNumberEntry *HandleNumberAppend(EFI_HANDLE Handle) {
  auto *entry = static_cast<HandleNumberEntry *>(PoolAllocCleared(sizeof(HandleNumberEntry)));
  if (entry == NULL) return NULL;
  entry->Handle = Handle;
  entry->Number = NextHandleNumber++;
  ListPushBack(&HandleNumberList, &entry->Link);
  return entry;
}

// Builds the table on first use; later, forgets the handles that are gone so
// that their numbers never point at a handle made since. Current is the
// firmware's handle buffer of this moment.
VOID HandleNumbersUpdate(const HandleSnapshot &Current) {
  // The counter is set before the loop, so the list counts as built even if the snapshot was empty
  // or memory ran out halfway. Handles left out then get a number when HandleNumberOf first meets
  // them.
  if (NextHandleNumber == 0) {
    ListInit(&HandleNumberList);
    NextHandleNumber = 1;
    for (UINTN index = 0; index < Current.Count; ++index)
      if (HandleNumberAppend(Current.Handles[index]) == NULL) break;
    return;
  }
  // A snapshot that may miss handles cannot prove that one is gone; clearing entries by it would
  // cost live handles their numbers.
  if (!Current.Complete()) return;
  // Both lists mostly share their order, so each search starts where the
  // previous one ended.
  UINTN cursor = 0;
  for (ListLink *node = ListFirst(&HandleNumberList); !ListIsHead(&HandleNumberList, node);
       node = ListNext(&HandleNumberList, node)) {
    // The cast holds only while Link is the first member of HandleNumberEntry.
    // HandleNumbersRelease relies on the same when it frees a node as the whole entry.
    auto *entry = reinterpret_cast<HandleNumberEntry *>(node);
    if (entry->Handle == NULL) continue;
    BOOLEAN present = FALSE;
    for (UINTN step = 0; step < Current.Count; ++step) {
      // The search wraps round: with Count 4 and cursor 2 it looks at 2, 3, 0 and 1. A cursor
      // equal to Count comes back to 0 through the remainder.
      const UINTN index = (cursor + step) % Current.Count;
      if (Current.Handles[index] == entry->Handle) {
        present = TRUE;
        cursor = index + 1;
        break;
      }
    }
    // The entry stays in the list without a handle, so its number is not given out again and
    // resolves to NULL. If the same handle value turns up later, HandleNumberOf appends a new
    // entry for it.
    if (!present) entry->Handle = NULL;
  }
}

// --- Relations -----------------------------------------------------------------

struct ProtocolRelation {
  const EFI_GUID *Guid;
  HandleRelationMask Bit;
};

// Bits a handle gets from the protocols it carries, tested in this order.
constexpr ProtocolRelation ProtocolRelations[] = {
    {&EFI_LOADED_IMAGE_PROTOCOL_GUID, HandleRelationImage},
    {&EFI_DRIVER_BINDING_PROTOCOL_GUID, HandleRelationDriverBinding},
    {&EFI_DRIVER_CONFIGURATION2_PROTOCOL_GUID, HandleRelationDriverConfiguration},
    {&EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID, HandleRelationDriverConfiguration},
    {&EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID, HandleRelationDriverDiagnostics},
    {&EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID, HandleRelationDriverDiagnostics},
    {&EFI_COMPONENT_NAME2_PROTOCOL_GUID, HandleRelationComponentName},
    {&EFI_COMPONENT_NAME_PROTOCOL_GUID, HandleRelationComponentName},
    {&EFI_DEVICE_PATH_PROTOCOL_GUID, HandleRelationDevice},
};

HandleRelationMask ProtocolRelationOf(const EFI_GUID *Guid) {
  for (const ProtocolRelation &relation : ProtocolRelations)
    if (GuidEquals(relation.Guid, Guid)) return relation.Bit;
  return 0;
}

// A Target that is not among Handles marks nothing, so an agent or child that appeared after the
// buffer was taken is passed over.
VOID RelationMark(const EFI_HANDLE *Handles, HandleRelationMask *Masks, UINTN Count, EFI_HANDLE Target,
                  HandleRelationMask Bits) {
  for (UINTN index = 0; index < Count; ++index)
    if (Handles[index] == Target) Masks[index] |= Bits;
}

// Applies the opens of one protocol Guid of the handle at Index.
VOID RelationApplyOpens(EFI_HANDLE Driver, EFI_HANDLE Controller, const EFI_HANDLE *Handles,
                        HandleRelationMask *Masks, UINTN Count, UINTN Index,
                        const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Opens, UINTN OpenCount) {
  const EFI_HANDLE handle = Handles[Index];
  for (UINTN open = 0; open < OpenCount; ++open) {
    const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &entry = Opens[open];
    const BOOLEAN byDriver = (entry.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0;
    const BOOLEAN byChild = (entry.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0;
    // With a driver given, only opens made by that driver count. With none, the question turns
    // round: opens made on behalf of Controller tell which drivers and parents belong to it.
    if (Driver != NULL) {
      if (entry.AgentHandle != Driver) continue;
      if (byDriver) Masks[Index] |= HandleRelationManagedController;
      // A bus driver opens a protocol on the parent and names the child as ControllerHandle. So
      // while the parent is scanned, the mark goes into another handle's mask, and both Driver and
      // Controller must be known to tell a child.
      if (Controller != NULL && handle == Controller && byChild)
        RelationMark(Handles, Masks, Count, entry.ControllerHandle, HandleRelationChildDevice);
    } else if (entry.ControllerHandle == Controller) {
      if (byDriver) RelationMark(Handles, Masks, Count, entry.AgentHandle, HandleRelationDeviceDriver);
      // Here Controller is itself the child in the open, which makes the handle at Index its
      // parent and the opening agent its bus driver.
      if (byChild) {
        Masks[Index] |= HandleRelationParent;
        RelationMark(Handles, Masks, Count, entry.AgentHandle, HandleRelationBusDriver);
      }
    }
  }
}

// The relations of the handle at Index; only running out of memory fails.
[[nodiscard]] EFI_STATUS RelationScanHandle(EFI_HANDLE Driver, EFI_HANDLE Controller, const EFI_HANDLE *Handles,
                                            HandleRelationMask *Masks, UINTN Count, UINTN Index) {
  EFI_GUID **guids = NULL;
  UINTN guidCount = 0;
  EFI_STATUS status = LibBootServices->ProtocolsPerHandle(Handles[Index], &guids, &guidCount);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status) || guids == NULL) return EFI_SUCCESS;
  PoolPtr<EFI_GUID *> ownedGuids(guids);
  for (UINTN g = 0; g < guidCount; ++g) {
    Masks[Index] |= ProtocolRelationOf(guids[g]);
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *opens = NULL;
    UINTN openCount = 0;
    status = LibBootServices->OpenProtocolInformation(Handles[Index], guids[g], &opens, &openCount);
    if (status == EFI_OUT_OF_RESOURCES) return status;
    if (EFI_ERROR(status) || opens == NULL) continue;
    RelationApplyOpens(Driver, Controller, Handles, Masks, Count, Index, opens, openCount);
    PoolRelease(opens);
  }
  return EFI_SUCCESS;
}

// Appends Count handles to a pool array that keeps a NULL after its *Total
// entries; the array is freed when it cannot grow.
[[nodiscard]] EFI_STATUS HandleArrayAppend(EFI_HANDLE **Array, UINTN *Total, const EFI_HANDLE *Handles, UINTN Count) {
  // The old size includes the terminator cell. Appending 3 handles to 2 grows the array from 3
  // cells to 6, and the copy starts at cell 2, over the old terminator.
  const UINTN oldSize = *Array == NULL ? 0 : (*Total + 1) * sizeof(EFI_HANDLE);
  auto *grown = static_cast<EFI_HANDLE *>(PoolResize(oldSize, (*Total + Count + 1) * sizeof(EFI_HANDLE), *Array));
  if (grown == NULL) {
    if (*Array != NULL) PoolRelease(*Array);
    *Array = NULL;
    *Total = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  MemCopyBytes(grown + *Total, Handles, Count * sizeof(EFI_HANDLE));
  *Total += Count;
  *Array = grown;
  return EFI_SUCCESS;
}

// Hands the collected children to the caller or frees them.
VOID HandleArrayDeliver(EFI_HANDLE *Array, EFI_HANDLE **Buffer) {
  if (Buffer != NULL)
    *Buffer = Array;
  else if (Array != NULL)
    PoolRelease(Array);
}

// For each of Parents (Count entries) the children by relation; the driver of
// each lookup is the parent itself when ParentIsDriver, else Other, and the
// controller the other one. A parent without children is passed over.
[[nodiscard]] EFI_STATUS ChildrenCollect(const EFI_HANDLE *Parents, UINTN Count, EFI_HANDLE Other,
                                         BOOLEAN ParentIsDriver, UINTN *Total, EFI_HANDLE **Array) {
  for (UINTN index = 0; index < Count; ++index) {
    // ParentIsDriver decides which side of the pair varies: ChildControllersOf walks drivers
    // against a fixed controller, ChildDevicesOfDriver walks controllers against a fixed driver.
    const EFI_HANDLE driver = ParentIsDriver ? Parents[index] : Other;
    const EFI_HANDLE controller = ParentIsDriver ? Other : Parents[index];
    UINTN childCount = 0;
    EFI_HANDLE *children = NULL;
    EFI_STATUS status = HandlesByRelation(driver, controller, HandleRelationChildDevice, &childCount, &children);
    if (status == EFI_NOT_FOUND) continue;
    if (EFI_ERROR(status)) {
      if (*Array != NULL) PoolRelease(*Array);
      *Array = NULL;
      *Total = 0;
      return status;
    }
    status = HandleArrayAppend(Array, Total, children, childCount);
    PoolRelease(children);
    // HandleArrayAppend has freed the array by now, so each failing exit leaves *Array NULL and
    // the callers have nothing to release.
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

}  // namespace

// --- Handle numbers ----------------------------------------------------------

UINTN HandleNumberOf(EFI_HANDLE Handle) {
  // NULL must be turned away first: entries of handles that are gone hold NULL and would match,
  // giving back a dead number.
  if (Handle == NULL) return 0;
  HandleSnapshot current;
  HandleNumbersUpdate(current);
  for (ListLink *node = ListFirst(&HandleNumberList); !ListIsHead(&HandleNumberList, node);
       node = ListNext(&HandleNumberList, node)) {
    auto *entry = reinterpret_cast<HandleNumberEntry *>(node);
    if (entry->Handle == Handle) return entry->Number;
  }
  // A handle that is not there gets no number; when the firmware could not
  // say, it is numbered as met.
  if (current.Complete() && !current.Holds(Handle)) return 0;
  HandleNumberEntry *entry = HandleNumberAppend(Handle);
  return entry == NULL ? 0 : entry->Number;
}

EFI_HANDLE HandleWithNumber(UINTN Number) {
  HandleSnapshot current;
  HandleNumbersUpdate(current);
  // Without the firmware's list the handle cannot be vouched for.
  if (!current.Complete() || Number == 0 || Number >= NextHandleNumber) return NULL;
  for (ListLink *node = ListFirst(&HandleNumberList); !ListIsHead(&HandleNumberList, node);
       node = ListNext(&HandleNumberList, node)) {
    auto *entry = reinterpret_cast<HandleNumberEntry *>(node);
    if (entry->Number == Number) return entry->Handle;
  }
  return NULL;
}

UINTN HandleNumberHighest() {
  if (NextHandleNumber == 0) {
    HandleSnapshot current;
    HandleNumbersUpdate(current);
  }
  // This bounds the numbers and does not count live handles, as numbers of gone handles are
  // included. Once the list is built the counter is at least 1, so without handles the result is 0
  // and cannot wrap.
  return NextHandleNumber - 1;
}

VOID HandleNumbersRelease() {
  if (NextHandleNumber != 0) {
    ListLink *node = ListFirst(&HandleNumberList);
    while (!ListIsHead(&HandleNumberList, node)) {
      ListLink *next = ListNext(&HandleNumberList, node);
      PoolRelease(node);
      node = next;
    }
  }
  ListInit(&HandleNumberList);
  // With the counter back at 0, the next use builds the list afresh and numbers from 1 again, so
  // numbers handed out earlier no longer hold.
  NextHandleNumber = 0;
}

// --- Relations -----------------------------------------------------------------

[[nodiscard]] EFI_STATUS HandleRelationScan(EFI_HANDLE DriverHandle, EFI_HANDLE ControllerHandle, UINTN *Count,
                                            EFI_HANDLE **Handles, HandleRelationMask **Masks) {
  if (Count == NULL || Handles == NULL || Masks == NULL) return EFI_INVALID_PARAMETER;
  *Count = 0;
  *Handles = NULL;
  *Masks = NULL;
  UINTN count = 0;
  EFI_HANDLE *handles = NULL;
  EFI_STATUS status = LibBootServices->LocateHandleBuffer(AllHandles, NULL, NULL, &count, &handles);
  if (EFI_ERROR(status)) return status;
  if (handles == NULL) return EFI_NOT_FOUND;
  // Masks must start at zero and are final only after the whole loop, because scanning one handle
  // can set bits of handles before or after it.
  auto *masks = static_cast<HandleRelationMask *>(PoolAllocCleared(count * sizeof(HandleRelationMask)));
  if (masks == NULL) {
    PoolRelease(handles);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN index = 0; index < count; ++index) {
    status = RelationScanHandle(DriverHandle, ControllerHandle, handles, masks, count, index);
    if (EFI_ERROR(status)) {
      PoolRelease(masks);
      PoolRelease(handles);
      return status;
    }
  }
  *Count = count;
  *Handles = handles;
  *Masks = masks;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HandlesByRelation(EFI_HANDLE DriverHandle, EFI_HANDLE ControllerHandle,
                                           HandleRelationMask Mask, UINTN *Count, EFI_HANDLE **Buffer) {
  if (Count == NULL) return EFI_INVALID_PARAMETER;
  if ((Mask & ~HandleRelationValidBits) != 0 || ((Mask & HandleRelationChild) != 0 && DriverHandle == NULL))
    return EFI_INVALID_PARAMETER;
  *Count = 0;
  if (Buffer != NULL) *Buffer = NULL;

  UINTN count = 0;
  EFI_HANDLE *handles = NULL;
  HandleRelationMask *masks = NULL;
  EFI_STATUS status = HandleRelationScan(DriverHandle, ControllerHandle, &count, &handles, &masks);
  if (EFI_ERROR(status)) return status;
  PoolPtr<EFI_HANDLE> ownedHandles(handles);
  PoolPtr<HandleRelationMask> ownedMasks(masks);

  UINTN matches = 0;
  // A handle must have all bits of Mask; one with only some of them is left out. A Mask of 0
  // passes the checks above and matches each handle.
  for (UINTN index = 0; index < count; ++index)
    if ((masks[index] & Mask) == Mask) ++matches;
  if (matches == 0) return EFI_NOT_FOUND;
  if (Buffer != NULL) {
    // The cleared extra cell ends the array with NULL, so callers may walk it without the count.
    auto *found = static_cast<EFI_HANDLE *>(PoolAllocCleared((matches + 1) * sizeof(EFI_HANDLE)));
    if (found == NULL) return EFI_OUT_OF_RESOURCES;
    UINTN next = 0;
    for (UINTN index = 0; index < count; ++index)
      if ((masks[index] & Mask) == Mask) found[next++] = handles[index];
    *Buffer = found;
  }
  *Count = matches;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS ChildControllersOf(EFI_HANDLE ControllerHandle, UINTN *Count, EFI_HANDLE **Buffer) {
  if (Count == NULL) return EFI_INVALID_PARAMETER;
  *Count = 0;
  if (Buffer != NULL) *Buffer = NULL;
  UINTN driverCount = 0;
  EFI_HANDLE *drivers = NULL;
  EFI_STATUS status = HandlesByRelation(NULL, ControllerHandle, HandleRelationManagingDriver, &driverCount, &drivers);
  // No managing driver gives EFI_NOT_FOUND, whereas managing drivers without children end in
  // EFI_SUCCESS with a count of 0 and a NULL *Buffer.
  if (EFI_ERROR(status)) return status;
  PoolPtr<EFI_HANDLE> ownedDrivers(drivers);

  PoolPtr<EFI_HANDLE> devices(HandlesWithProtocol(&EFI_DEVICE_PATH_PROTOCOL_GUID));
  if (!devices) return EFI_NOT_FOUND;

  UINTN total = 0;
  EFI_HANDLE *children = NULL;
  status = ChildrenCollect(drivers, driverCount, ControllerHandle, TRUE, &total, &children);
  if (EFI_ERROR(status)) return status;
  *Count = total;
  HandleArrayDeliver(children, Buffer);
  return EFI_SUCCESS;
}

// The mirror of ChildControllersOf: a NULL controller first finds what the driver manages, then
// the children are asked for one controller at a time.
[[nodiscard]] EFI_STATUS ChildDevicesOfDriver(EFI_HANDLE DriverHandle, UINTN *Count, EFI_HANDLE **Buffer) {
  if (Count == NULL) return EFI_INVALID_PARAMETER;
  *Count = 0;
  if (Buffer != NULL) *Buffer = NULL;
  UINTN controllerCount = 0;
  EFI_HANDLE *controllers = NULL;
  EFI_STATUS status =
      HandlesByRelation(DriverHandle, NULL, HandleRelationManagedController, &controllerCount, &controllers);
  if (EFI_ERROR(status)) return status;
  PoolPtr<EFI_HANDLE> ownedControllers(controllers);

  UINTN total = 0;
  EFI_HANDLE *children = NULL;
  status = ChildrenCollect(controllers, controllerCount, DriverHandle, FALSE, &total, &children);
  if (EFI_ERROR(status)) return status;
  *Count = total;
  HandleArrayDeliver(children, Buffer);
  return EFI_SUCCESS;
}

// --- Handle lists --------------------------------------------------------------

EFI_HANDLE *HandlesWithProtocol(const EFI_GUID *Guid) {
  const EFI_LOCATE_SEARCH_TYPE search = Guid == NULL ? AllHandles : ByProtocol;
  UINTN size = 0;
  // The first call, with no room, only asks for the size. When no handle is found the status is
  // not EFI_BUFFER_TOO_SMALL, so the caller gets NULL and not an empty list.
  if (LibBootServices->LocateHandle(search, Guid, NULL, &size, NULL) != EFI_BUFFER_TOO_SMALL) return NULL;
  auto *handles = static_cast<EFI_HANDLE *>(PoolAllocCleared(size + sizeof(EFI_HANDLE)));
  if (handles == NULL) return NULL;
  if (EFI_ERROR(LibBootServices->LocateHandle(search, Guid, NULL, &size, handles))) {
    PoolRelease(handles);
    return NULL;
  }
  return handles;
}

EFI_HANDLE *HandlesWithAnyProtocol(const EFI_GUID *const *Guids) {
  if (Guids == NULL) return NULL;
  // One cell is counted from the start for the terminator, so a total still at one cell after the
  // loop means that no handle was found.
  UINTN total = sizeof(EFI_HANDLE);
  for (const EFI_GUID *const *guid = Guids; *guid != NULL; ++guid) {
    UINTN size = 0;
    if (LibBootServices->LocateHandle(ByProtocol, *guid, NULL, &size, NULL) == EFI_BUFFER_TOO_SMALL) total += size;
  }
  if (total == sizeof(EFI_HANDLE)) return NULL;
  auto *handles = static_cast<EFI_HANDLE *>(PoolAllocCleared(total));
  if (handles == NULL) return NULL;

  // The last cell always stays NULL.
  UINTN filled = 0;
  const UINTN room = total - sizeof(EFI_HANDLE);
  for (const EFI_GUID *const *guid = Guids; *guid != NULL; ++guid) {
    // Each call is offered just the cells left. With room for 5 handles and 2 filled, size starts
    // as 3 cells, and LocateHandle sets it to the bytes it wrote.
    UINTN size = room - filled * sizeof(EFI_HANDLE);
    if (size == 0) break;
    if (!EFI_ERROR(LibBootServices->LocateHandle(ByProtocol, *guid, NULL, &size, handles + filled)))
      filled += size / sizeof(EFI_HANDLE);
  }

  // Each handle keeps its first place.
  UINTN kept = 0;
  // The list is packed in place: A, B, A, C becomes A, B, C, and the loop after this one clears
  // the fourth cell so that the first NULL still ends the list.
  for (UINTN index = 0; index < filled; ++index) {
    BOOLEAN seen = FALSE;
    for (UINTN earlier = 0; earlier < kept && !seen; ++earlier) seen = handles[earlier] == handles[index];
    if (!seen) handles[kept++] = handles[index];
  }
  for (UINTN index = kept; index < filled; ++index) handles[index] = NULL;
  return handles;
}
