// The handle database: protocol install and removal, opens and their
// records, the locate services and protocol notifications.

#include <algorithm>
#include <cstring>

#include "host/core/internal.h"

namespace host {
namespace core {
namespace {

// std::map keeps handles in token order, which is creation order.
std::map<EFI_HANDLE, HandleRecord> gHandles;

// One RegisterProtocolNotify call. ProtocolInstalled appends each handle that gains the protocol
// to Pending and signals Event; the locate services take handles off the front.
struct NotifyRegistration {
  const EFI_GUID *Guid;
  EFI_EVENT Event;
  std::deque<EFI_HANDLE> Pending;
};
// Keyed by the token handed to the caller as its registration or search key.
std::map<void *, NotifyRegistration> gRegistrations;

// Whole values that OpenProtocol accepts. BY_DRIVER with EXCLUSIVE is the one permitted
// combination.
constexpr UINT32 kValidOpenAttributes[] = {
    EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL,
    EFI_OPEN_PROTOCOL_GET_PROTOCOL,
    EFI_OPEN_PROTOCOL_TEST_PROTOCOL,
    EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER,
    EFI_OPEN_PROTOCOL_BY_DRIVER,
    EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE,
    EFI_OPEN_PROTOCOL_EXCLUSIVE,
};

// True for opens that stop others from taking the device; child and plain lookup opens do not.
bool HoldsDevice(UINT32 attributes) {
  return attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE);
}

// Asks every agent that holds the protocol by driver or exclusively to let go.
// Returns whether any agent was asked.
bool DisconnectHolders(EFI_HANDLE handle, const EFI_GUID &guid) {
  ProtocolEntry *p = FindProtocol(handle, guid);
  if (!p) return false;
  // Agents are copied out first, because disconnecting makes drivers close their opens and so
  // changes the list being read.
  std::vector<EFI_HANDLE> agents;
  for (const OpenRecord &r : p->Opens)
    if (HoldsDevice(r.Attributes) &&
        std::find(agents.begin(), agents.end(), r.Agent) == agents.end())
      agents.push_back(r.Agent);
  // Whether an agent let go shows in the open records, which the callers look at.
  for (EFI_HANDLE agent : agents) (void)bs::DisconnectController(handle, agent, nullptr);
  return !agents.empty();
}

// Drops the records that do not hold the device (GET, BY_HANDLE, TEST, BY_CHILD
// from agents no longer driving the handle) and tells whether anything is left.
bool ReleaseSoftOpens(ProtocolEntry &p) {
  auto &opens = p.Opens;
  opens.erase(std::remove_if(opens.begin(), opens.end(),
                             [](const OpenRecord &r) {
                               // Compares whole values, so only these three kinds go. A
                               // BY_CHILD_CONTROLLER, BY_DRIVER or EXCLUSIVE record stays and
                               // makes the result true.
                               return r.Attributes == EFI_OPEN_PROTOCOL_GET_PROTOCOL ||
                                      r.Attributes == EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL ||
                                      r.Attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
                             }),
              opens.end());
  return !opens.empty();
}

// Shared search behind LocateHandle and LocateHandleBuffer. An empty result with EFI_SUCCESS means
// nothing matched, which the callers turn into EFI_NOT_FOUND.
std::vector<EFI_HANDLE> Matching(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *protocol,
                                 void *key, EFI_STATUS *status) {
  std::vector<EFI_HANDLE> out;
  *status = EFI_SUCCESS;
  switch (type) {
    case AllHandles:
      for (auto &[h, rec] : gHandles) out.push_back(h);
      break;
    case ByProtocol:
      if (!protocol) {
        *status = EFI_INVALID_PARAMETER;
        break;
      }
      for (auto &[h, rec] : gHandles)
        if (FindProtocol(h, *protocol)) out.push_back(h);
      break;
    case ByRegisterNotify: {
      auto it = key ? gRegistrations.find(key) : gRegistrations.end();
      // A null or unknown key is a bad parameter, unlike a known key with nothing pending.
      if (it == gRegistrations.end()) {
        *status = EFI_INVALID_PARAMETER;
        break;
      }
      // One handle per call, the next one that got the protocol.
      auto &pending = it->second.Pending;
      while (!pending.empty()) {
        EFI_HANDLE h = pending.front();
        pending.pop_front();
        // The handle may have lost the protocol since it was queued; such entries are dropped and
        // the next is tried.
        if (FindProtocol(h, *it->second.Guid)) {
          out.push_back(h);
          break;
        }
      }
      break;
    }
    default:
      *status = EFI_INVALID_PARAMETER;
  }
  return out;
}

// Length of the handle's path (without its end) when it is a prefix of the
// given path, node for node; -1 when it is not.
long PrefixMatch(const EFI_DEVICE_PATH_PROTOCOL *handlePath, const EFI_DEVICE_PATH_PROTOCOL *path) {
  const UINT8 *hp = reinterpret_cast<const UINT8 *>(handlePath);
  const UINT8 *ip = reinterpret_cast<const UINT8 *>(path);
  long matched = 0;
  for (;;) {
    auto *hn = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(hp + matched);
    // The handle's path ended with all its nodes matched. A path holding just an end node
    // therefore matches anything, with length 0.
    if (hn->Type == END_DEVICE_PATH_TYPE) return matched;
    auto *in = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(ip + matched);
    UINT16 length = NodeLength(hn);
    // A node header takes 4 bytes; a smaller length is refused, as zero would keep the loop in
    // place. The given path ending first is no match either.
    if (length < 4 || NodeLength(in) != length || in->Type == END_DEVICE_PATH_TYPE) return -1;
    if (memcmp(hn, in, length) != 0) return -1;
    // Both paths use the same offset, since equal nodes have equal lengths. Nodes of 12 and 6
    // bytes give a result of 18.
    matched += length;
  }
}

// Adds one protocol without announcing it, so a caller can install several and call
// ProtocolInstalled once they are all in place. A null handle is replaced by a new one.
[[nodiscard]] EFI_STATUS InstallOne(EFI_HANDLE *handle, const EFI_GUID &guid, void *interface) {
  if (*handle && !HandleValid(*handle)) return EFI_INVALID_PARAMETER;
  // A handle carries each protocol at most once.
  if (*handle && FindProtocol(*handle, guid)) return EFI_INVALID_PARAMETER;
  if (!*handle) {
    *handle = NewToken();
    gHandles[*handle];
  }
  gHandles[*handle].Protocols.push_back(ProtocolEntry{InternGuid(guid), interface, {}});
  return EFI_SUCCESS;
}

struct Pair {
  const EFI_GUID *Guid;
  void *Interface;
};

// Reads GUID and interface pairs up to a null GUID. The terminator has no interface after it, so
// it is tested before the second argument is read.
std::vector<Pair> CollectPairs(EFI_VA_LIST &args) {
  std::vector<Pair> pairs;
  for (;;) {
    const EFI_GUID *guid = EFI_VA_ARG(args, const EFI_GUID *);
    if (!guid) break;
    void *interface = EFI_VA_ARG(args, void *);
    pairs.push_back({guid, interface});
    // Up to 4096 pairs are accepted; a longer list is taken as one without its null GUID.
    if (pairs.size() > 4096) Fatal("InstallMultipleProtocolInterfaces list is not terminated");
  }
  return pairs;
}

}  // namespace

bool HandleValid(EFI_HANDLE handle) { return handle && gHandles.count(handle) != 0; }

// The record stays at its address while other handles come and go, until this handle is erased.
HandleRecord *FindHandle(EFI_HANDLE handle) {
  if (!handle) return nullptr;
  auto it = gHandles.find(handle);
  return it == gHandles.end() ? nullptr : &it->second;
}

// The pointer leads into the handle's protocol list, so installing or removing a protocol there
// can leave it stale. Code that has run drivers looks it up again.
ProtocolEntry *FindProtocol(EFI_HANDLE handle, const EFI_GUID &guid) {
  HandleRecord *rec = FindHandle(handle);
  if (!rec) return nullptr;
  for (ProtocolEntry &p : rec->Protocols)
    if (*p.Guid == guid) return &p;
  return nullptr;
}

// Returns a copy, so callers may change the database while going through it.
std::vector<EFI_HANDLE> HandlesInOrder() {
  std::vector<EFI_HANDLE> out;
  for (auto &[h, rec] : gHandles) out.push_back(h);
  return out;
}

void ResetHandles() {
  gHandles.clear();
  gRegistrations.clear();
}

// Removes opens across the whole database in which the handle is either the agent or the
// controller, whatever their attributes or count.
void CloseOpensBy(EFI_HANDLE agent) {
  for (auto &[h, rec] : gHandles)
    for (ProtocolEntry &p : rec.Protocols)
      p.Opens.erase(std::remove_if(p.Opens.begin(), p.Opens.end(),
                                   [&](const OpenRecord &r) {
                                     return r.Agent == agent || r.Controller == agent;
                                   }),
                    p.Opens.end());
}

// A handle exists only while it carries a protocol, so this follows a removal. An unknown handle
// is ignored.
void RemoveHandleIfEmpty(EFI_HANDLE handle) {
  auto it = gHandles.find(handle);
  if (it != gHandles.end() && it->second.Protocols.empty()) gHandles.erase(it);
}

// Takes the protocol away without asking its holders and drops its open records with it. The
// handle stays even when nothing is left on it; RemoveHandleIfEmpty does that step.
void ForceRemoveProtocol(EFI_HANDLE handle, const EFI_GUID &guid) {
  HandleRecord *rec = FindHandle(handle);
  if (!rec) return;
  auto &protocols = rec->Protocols;
  protocols.erase(std::remove_if(protocols.begin(), protocols.end(),
                                 [&](const ProtocolEntry &p) { return *p.Guid == guid; }),
                  protocols.end());
}

void DropNotifyRegistrations(EFI_EVENT event) {
  // Erasing yields the next position, which keeps the walk going when one event has several
  // registrations.
  for (auto it = gRegistrations.begin(); it != gRegistrations.end();)
    it = it->second.Event == event ? gRegistrations.erase(it) : std::next(it);
}

// Queues the handle on all matching registrations before signalling any event. Notify functions
// can run inside SignalEvent and may add or drop registrations, so the events are gathered first.
void ProtocolInstalled(const EFI_GUID &guid, EFI_HANDLE handle) {
  std::vector<EFI_EVENT> events;
  for (auto &[key, reg] : gRegistrations)
    if (*reg.Guid == guid) {
      reg.Pending.push_back(handle);
      events.push_back(reg.Event);
    }
  for (EFI_EVENT e : events) (void)bs::SignalEvent(e);  // still open: CloseEvent drops the registrations
}

// Shared removal. The interface has to match the installed one, or nothing is touched. With
// keepHandle the handle survives losing its last protocol, which the multiple services need to
// undo a partial change.
EFI_STATUS UninstallOne(EFI_HANDLE handle, const EFI_GUID &guid, void *interface,
                        bool keepHandle) {
  ProtocolEntry *p = FindProtocol(handle, guid);
  if (!p || p->Interface != interface) return EFI_NOT_FOUND;
  // Runs the Stop functions of the drivers holding the protocol, which can alter the handle.
  bool disconnected = DisconnectHolders(handle, guid);
  p = FindProtocol(handle, guid);  // drivers may have changed the handle
  if (!p || p->Interface != interface) return EFI_NOT_FOUND;
  // Something still holds the protocol, so it stays. The plain lookup records dropped by the check
  // are not put back.
  if (ReleaseSoftOpens(*p)) {
    // Best effort to give the drivers their device back: the uninstall fails either way.
    if (disconnected) (void)bs::ConnectController(handle, nullptr, nullptr, TRUE);
    return EFI_ACCESS_DENIED;
  }
  auto &protocols = FindHandle(handle)->Protocols;
  // The check above only edited the open records inside p, so p still points into this list and
  // gives the index.
  protocols.erase(protocols.begin() + (p - protocols.data()));
  if (!keepHandle) RemoveHandleIfEmpty(handle);
  return EFI_SUCCESS;
}

namespace bs {

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                           EFI_INTERFACE_TYPE InterfaceType, VOID *Interface) {
  if (!Handle || !Protocol || InterfaceType != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = InstallOne(Handle, *Protocol, Interface);
  // Announced after the install, so a notify function can already find the protocol.
  if (!EFI_ERROR(status)) ProtocolInstalled(*Protocol, *Handle);
  return status;
}

// Swaps the interface in place, keeping the entry and its remaining open records. Holders are
// disconnected first so that no driver goes on with the old interface, and drivers are offered the
// handle again afterwards.
EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                             VOID *OldInterface, VOID *NewInterface) {
  if (!HandleValid(Handle) || !Protocol) return EFI_INVALID_PARAMETER;
  ProtocolEntry *p = FindProtocol(Handle, *Protocol);
  if (!p || p->Interface != OldInterface) return EFI_NOT_FOUND;
  DisconnectHolders(Handle, *Protocol);
  p = FindProtocol(Handle, *Protocol);
  // The drivers' Stop functions may have removed or replaced the protocol.
  if (!p || p->Interface != OldInterface) return EFI_NOT_FOUND;
  for (const OpenRecord &r : p->Opens)
    if (HoldsDevice(r.Attributes)) {
      (void)ConnectController(Handle, nullptr, nullptr, TRUE);  // best effort: the reinstall fails anyway
      return EFI_ACCESS_DENIED;
    }
  p->Interface = NewInterface;
  // Registrations see a reinstall just like a first install: the handle is queued again.
  ProtocolInstalled(*Protocol, Handle);
  // Drivers get a chance to bind to the new interface; none binding is no failure.
  (void)ConnectController(Handle, nullptr, nullptr, TRUE);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                             VOID *Interface) {
  if (!HandleValid(Handle) || !Protocol) return EFI_INVALID_PARAMETER;
  return UninstallOne(Handle, *Protocol, Interface, false);
}

EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  if (!Handle) return EFI_INVALID_PARAMETER;
  EFI_VA_LIST args;
  EFI_VA_START(args, Handle);
  std::vector<Pair> pairs = CollectPairs(args);
  EFI_VA_END(args);
  if (*Handle && !HandleValid(*Handle)) return EFI_INVALID_PARAMETER;
  // A device path that some handle already carries in full would make two
  // handles for one device.
  for (const Pair &pair : pairs) {
    // Only real device paths are checked; a null interface has no path to compare.
    if (*pair.Guid != EFI_DEVICE_PATH_PROTOCOL_GUID || !pair.Interface) continue;
    auto *path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(pair.Interface);
    EFI_HANDLE existing = nullptr;
    // LocateDevicePath moves the local path past the matched part. If an end node is left, some
    // handle matched it completely; a partial match, such as a parent device, is fine.
    if (!EFI_ERROR(LocateDevicePath(&EFI_DEVICE_PATH_PROTOCOL_GUID, &path, &existing)) &&
        IsEndNode(path))
      return EFI_ALREADY_STARTED;
  }
  // Work on a copy, so the caller's handle is set only once all pairs are in.
  EFI_HANDLE handle = *Handle;
  const bool fresh = handle == nullptr;
  size_t done = 0;
  EFI_STATUS status = EFI_SUCCESS;
  for (; done < pairs.size(); ++done) {
    // The first pair creates the handle if it was null and the rest join it. A GUID listed twice
    // fails the second time: for A, B, A, done is 2 and B then A are taken off again.
    status = InstallOne(&handle, *pairs[done].Guid, pairs[done].Interface);
    if (EFI_ERROR(status)) break;
  }
  if (EFI_ERROR(status)) {
    // Our own installs, not announced yet, so nobody can hold them.
    for (size_t i = done; i-- > 0;) (void)UninstallOne(handle, *pairs[i].Guid, pairs[i].Interface, true);
    // Goes only if nothing else is on it; a handle that had protocols before the call stays.
    if (handle) RemoveHandleIfEmpty(handle);
    if (fresh) *Handle = nullptr;
    return status;
  }
  *Handle = handle;
  // Announced together at the end, so a notify function for one protocol finds the others already
  // there.
  for (const Pair &pair : pairs) ProtocolInstalled(*pair.Guid, handle);
  return EFI_SUCCESS;
}

// Removes all listed protocols or reports failure after reinstalling those already taken off. The
// handle is kept throughout so that there is something to put them back on.
EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  EFI_VA_LIST args;
  EFI_VA_START(args, Handle);
  std::vector<Pair> pairs = CollectPairs(args);
  EFI_VA_END(args);
  if (!HandleValid(Handle)) return EFI_INVALID_PARAMETER;
  size_t done = 0;
  EFI_STATUS status = EFI_SUCCESS;
  for (; done < pairs.size(); ++done) {
    status = UninstallOne(Handle, *pairs[done].Guid, pairs[done].Interface, true);
    if (EFI_ERROR(status)) break;
  }
  if (EFI_ERROR(status)) {
    // Put back what went, in the original order.
    for (size_t i = 0; i < done; ++i) {
      // InstallOne takes a pointer it may write through, so it gets a copy. The entry returns at
      // the end of the handle's list with no open records.
      EFI_HANDLE h = Handle;
      (void)InstallOne(&h, *pairs[i].Guid, pairs[i].Interface);  // the handle held it a moment ago
    }
    // One code for any failed pair, whether it was missing or still held.
    return EFI_INVALID_PARAMETER;
  }
  // The handle was kept during the loop; it goes now if that took its last protocol.
  RemoveHandleIfEmpty(Handle);
  return EFI_SUCCESS;
}

// Plain lookup that leaves no open record, so this use does not hold up a later uninstall.
EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  if (!Protocol || !Interface) return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  if (!HandleValid(Handle)) return EFI_INVALID_PARAMETER;
  ProtocolEntry *p = FindProtocol(Handle, *Protocol);
  if (!p) return EFI_UNSUPPORTED;
  *Interface = p->Interface;
  return EFI_SUCCESS;
}

// Checks the attributes and handles, settles conflicts with existing opens, then records the open.
// Those records are what uninstall and the driver services later rely on to find holders and
// children.
EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface,
                               EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle,
                               UINT32 Attributes) {
  if (!Protocol) return EFI_INVALID_PARAMETER;
  if (!Interface && Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) return EFI_INVALID_PARAMETER;
  if (!HandleValid(Handle)) return EFI_INVALID_PARAMETER;
  // Matches the whole value, so other mixes of otherwise valid bits are refused.
  if (std::find(std::begin(kValidOpenAttributes), std::end(kValidOpenAttributes), Attributes) ==
      std::end(kValidOpenAttributes))
    return EFI_INVALID_PARAMETER;
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      // The child needs a handle of its own: opening by child on the controller itself would make
      // it its own child.
      if (!HandleValid(AgentHandle) || !HandleValid(ControllerHandle) ||
          Handle == ControllerHandle)
        return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!HandleValid(AgentHandle) || !HandleValid(ControllerHandle))
        return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      // An exclusive open by an application has no controller, so only the agent is required.
      if (!HandleValid(AgentHandle)) return EFI_INVALID_PARAMETER;
      break;
    default:
      break;
  }
  if (Interface && Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) *Interface = nullptr;
  ProtocolEntry *p = FindProtocol(Handle, *Protocol);
  if (!p) return EFI_UNSUPPORTED;
  // A test only answers whether the protocol is there: it leaves no record and does not write
  // Interface.
  if (Attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL) return EFI_SUCCESS;

  const bool byDriver = Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER;
  const bool exclusive = Attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE;
  if (byDriver || exclusive) {
    bool others = false;
    // Only driver and exclusive opens compete here. Lookup and child records are passed over and
    // block nothing.
    for (const OpenRecord &r : p->Opens) {
      const bool sameAgent = r.Agent == AgentHandle;
      if (r.Attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) {
        // The agent already holds the protocol, so it gets the interface along with
        // EFI_ALREADY_STARTED and no second record.
        if (sameAgent) {
          *Interface = p->Interface;
          return EFI_ALREADY_STARTED;
        }
        // Another agent's exclusive open is final; even an exclusive request does not displace it.
        return EFI_ACCESS_DENIED;
      }
      if (r.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) {
        if (sameAgent) {
          *Interface = p->Interface;
          return EFI_ALREADY_STARTED;
        }
        // Two drivers cannot share the protocol. Only an exclusive request goes on, to push the
        // other driver out.
        if (!exclusive) return EFI_ACCESS_DENIED;
        others = true;
      }
    }
    if (others) {
      // An exclusive open takes the device from the drivers that hold it.
      std::vector<EFI_HANDLE> agents;
      for (const OpenRecord &r : p->Opens)
        if ((r.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) && r.Agent != AgentHandle)
          agents.push_back(r.Agent);
      // Whether they let go shows in the open records, checked below.
      for (EFI_HANDLE agent : agents) (void)DisconnectController(Handle, agent, nullptr);
      // Disconnecting runs driver code, which may have removed the protocol or moved its entry.
      p = FindProtocol(Handle, *Protocol);
      if (!p) return EFI_UNSUPPORTED;
      // A driver that did not let go keeps the device, and the exclusive open is refused.
      for (const OpenRecord &r : p->Opens)
        if (r.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) return EFI_ACCESS_DENIED;
    }
  }
  *Interface = p->Interface;
  // Repeating the same open raises a count: two GET_PROTOCOL opens by one agent and controller
  // give one record with OpenCount 2.
  for (OpenRecord &r : p->Opens)
    if (r.Agent == AgentHandle && r.Controller == ControllerHandle &&
        r.Attributes == Attributes) {
      ++r.OpenCount;
      return EFI_SUCCESS;
    }
  p->Opens.push_back(OpenRecord{AgentHandle, ControllerHandle, Attributes, 1});
  return EFI_SUCCESS;
}

// Undoes opens by agent and controller, not by attributes. Both have to match the record, so an
// open made with a null controller is closed with a null controller.
EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle) {
  if (!Protocol || !HandleValid(Handle) || !HandleValid(AgentHandle))
    return EFI_INVALID_PARAMETER;
  if (ControllerHandle && !HandleValid(ControllerHandle)) return EFI_INVALID_PARAMETER;
  ProtocolEntry *p = FindProtocol(Handle, *Protocol);
  if (!p) return EFI_NOT_FOUND;
  auto &opens = p->Opens;
  // One close removes all matching records, whatever their OpenCount.
  auto end = std::remove_if(opens.begin(), opens.end(), [&](const OpenRecord &r) {
    return r.Agent == AgentHandle && r.Controller == ControllerHandle;
  });
  if (end == opens.end()) return EFI_NOT_FOUND;
  opens.erase(end, opens.end());
  return EFI_SUCCESS;
}

// Hands out a pool copy of the open records, so later opens and closes do not change what the
// caller holds.
EFI_STATUS EFIAPI OpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                          UINTN *EntryCount) {
  if (!Protocol || !EntryBuffer || !EntryCount || !HandleValid(Handle))
    return EFI_INVALID_PARAMETER;
  ProtocolEntry *p = FindProtocol(Handle, *Protocol);
  if (!p) return EFI_NOT_FOUND;
  const size_t count = p->Opens.size();
  auto *entries = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(
      PoolAllocate(EfiBootServicesData, count * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY)));
  if (!entries) return EFI_OUT_OF_RESOURCES;
  for (size_t i = 0; i < count; ++i) {
    const OpenRecord &r = p->Opens[i];
    entries[i] = {r.Agent, r.Controller, r.Attributes, r.OpenCount};
  }
  *EntryBuffer = entries;
  *EntryCount = count;
  return EFI_SUCCESS;
}

// The array is allocated from the pool, but its elements are the records' own GUID pointers, not
// copies to be freed one by one.
EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer,
                                     UINTN *ProtocolBufferCount) {
  if (!ProtocolBuffer || !ProtocolBufferCount) return EFI_INVALID_PARAMETER;
  HandleRecord *rec = FindHandle(Handle);
  if (!rec) return EFI_INVALID_PARAMETER;
  const size_t count = rec->Protocols.size();
  auto **guids = static_cast<EFI_GUID **>(PoolAllocate(EfiBootServicesData, count * sizeof(void *)));
  if (!guids) return EFI_OUT_OF_RESOURCES;
  for (size_t i = 0; i < count; ++i) guids[i] = const_cast<EFI_GUID *>(rec->Protocols[i].Guid);
  *ProtocolBuffer = guids;
  *ProtocolBufferCount = count;
  return EFI_SUCCESS;
}

// Pending starts empty: handles that already carry the protocol are not reported, only installs
// from now on. Closing the event ends the registration.
EFI_STATUS EFIAPI RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event,
                                         VOID **Registration) {
  if (!Protocol || !Registration || !EventValid(Event)) return EFI_INVALID_PARAMETER;
  void *key = NewToken();
  gRegistrations[key] = NotifyRegistration{InternGuid(*Protocol), Event, {}};
  *Registration = key;
  return EFI_SUCCESS;
}

// Copies matches into the caller's buffer. A short buffer gets the needed size and
// EFI_BUFFER_TOO_SMALL, so the usual pattern is to ask with size 0 and call again.
EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                               VOID *SearchKey, UINTN *BufferSize, EFI_HANDLE *Buffer) {
  if (SearchType == ByRegisterNotify && !SearchKey) return EFI_INVALID_PARAMETER;
  if (SearchType == ByProtocol && !Protocol) return EFI_INVALID_PARAMETER;
  if (!BufferSize) return EFI_INVALID_PARAMETER;
  // A notify search consumes its handle, so check the buffer before searching.
  if (SearchType == ByRegisterNotify && *BufferSize < sizeof(EFI_HANDLE)) {
    auto it = gRegistrations.find(SearchKey);
    if (it == gRegistrations.end()) return EFI_INVALID_PARAMETER;
    // Nothing is taken off the queue here, so the repeated call still finds the handle.
    if (it->second.Pending.empty()) return EFI_NOT_FOUND;
    *BufferSize = sizeof(EFI_HANDLE);
    return EFI_BUFFER_TOO_SMALL;
  }
  // Also checked ahead of the search, which would otherwise use up a pending handle with nowhere
  // to put it.
  if (SearchType == ByRegisterNotify && !Buffer) return EFI_INVALID_PARAMETER;
  EFI_STATUS status;
  std::vector<EFI_HANDLE> found = Matching(SearchType, Protocol, SearchKey, &status);
  if (EFI_ERROR(status)) return status;
  if (found.empty()) return EFI_NOT_FOUND;
  const UINTN needed = found.size() * sizeof(EFI_HANDLE);
  // With 8-byte handles, three matches need 24 bytes: a size of 16 is replaced by 24 and nothing
  // is copied.
  if (*BufferSize < needed) {
    *BufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!Buffer) return EFI_INVALID_PARAMETER;
  memcpy(Buffer, found.data(), needed);
  *BufferSize = needed;
  return EFI_SUCCESS;
}

// Same search as LocateHandle, but the array comes from the pool. The outputs are cleared first,
// so failures after that point leave a zero count and a null buffer.
EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                     VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer) {
  if (!NoHandles || !Buffer) return EFI_INVALID_PARAMETER;
  *NoHandles = 0;
  *Buffer = nullptr;
  if (SearchType == ByRegisterNotify && !SearchKey) return EFI_INVALID_PARAMETER;
  if (SearchType == ByProtocol && !Protocol) return EFI_INVALID_PARAMETER;
  EFI_STATUS status;
  std::vector<EFI_HANDLE> found = Matching(SearchType, Protocol, SearchKey, &status);
  if (EFI_ERROR(status)) return status;
  if (found.empty()) return EFI_NOT_FOUND;
  auto *out = static_cast<EFI_HANDLE *>(
      PoolAllocate(EfiBootServicesData, found.size() * sizeof(EFI_HANDLE)));
  if (!out) return EFI_OUT_OF_RESOURCES;
  memcpy(out, found.data(), found.size() * sizeof(EFI_HANDLE));
  *Buffer = out;
  *NoHandles = found.size();
  return EFI_SUCCESS;
}

// Gives the first interface found, in handle order, or the next one from a registration. The
// interface itself may be null, since installs accept that.
EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (!Protocol || !Interface) return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  if (Registration) {
    auto it = gRegistrations.find(Registration);
    if (it == gRegistrations.end()) return EFI_NOT_FOUND;
    auto &pending = it->second.Pending;
    // Takes handles off the registration as it searches, so each call moves on. Handles without
    // the requested protocol are discarded.
    while (!pending.empty()) {
      EFI_HANDLE h = pending.front();
      pending.pop_front();
      if (ProtocolEntry *p = FindProtocol(h, *Protocol)) {
        *Interface = p->Interface;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  for (auto &[h, rec] : gHandles)
    if (ProtocolEntry *p = FindProtocol(h, *Protocol)) {
      *Interface = p->Interface;
      return EFI_SUCCESS;
    }
  return EFI_NOT_FOUND;
}

// Finds the handle with the longest device path that is a prefix of the given one and that also
// carries Protocol. On success the caller's pointer moves to the unmatched rest; on failure it is
// left as it was.
EFI_STATUS EFIAPI LocateDevicePath(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                   EFI_HANDLE *Device) {
  if (!Protocol || !DevicePath || !*DevicePath || !Device) return EFI_INVALID_PARAMETER;
  if (DevicePathSize(*DevicePath) == 0) return EFI_INVALID_PARAMETER;
  EFI_HANDLE best = nullptr;
  long bestLength = -1;
  for (auto &[h, rec] : gHandles) {
    if (!FindProtocol(h, *Protocol)) continue;
    ProtocolEntry *dp = FindProtocol(h, EFI_DEVICE_PATH_PROTOCOL_GUID);
    if (!dp || !dp->Interface) continue;
    auto *handlePath = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(dp->Interface);
    // A handle whose path has no usable size is skipped, so PrefixMatch does not walk it.
    if (DevicePathSize(handlePath) == 0) continue;
    long length = PrefixMatch(handlePath, *DevicePath);
    // Starting from -1 lets a match of length 0 count and rules out mismatches. The strict
    // comparison keeps the earliest handle on a tie: lengths 12, 18, 18 pick the second.
    if (length > bestLength) {
      bestLength = length;
      best = h;
    }
  }
  if (!best) return EFI_NOT_FOUND;
  *Device = best;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(
      reinterpret_cast<UINT8 *>(*DevicePath) + bestLength);
  return EFI_SUCCESS;
}

}  // namespace bs
}  // namespace core

bool HandleIsValid(EFI_HANDLE handle) { return core::HandleValid(handle); }
std::vector<EFI_HANDLE> Handles() { return core::HandlesInOrder(); }

}  // namespace host
