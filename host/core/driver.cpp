// ConnectController and DisconnectController over the driver-binding
// instances in the handle database.

#include <algorithm>

#include "host/core/internal.h"

namespace host {
namespace core {
namespace {

// Matches controllers with drivers. Connecting takes a snapshot of the driver bindings, puts them
// in order and offers the controller to each through Supported and Start, then may go down into
// the children. Disconnecting works backwards from the open records: they name the agents that
// drive the controller and the children each one made, and Stop is called on those. Drivers can
// change the handle database during any of these calls, so the lists are copies and handles are
// checked again before use.
struct Binding {
  EFI_HANDLE Handle;
  EFI_DRIVER_BINDING_PROTOCOL *Protocol;
};

// A binding installed with a null interface is left out, so later code can use Protocol unchecked.
// The result is in handle order, which later settles version ties.
std::vector<Binding> AllBindings() {
  std::vector<Binding> out;
  for (EFI_HANDLE h : HandlesInOrder())
    if (ProtocolEntry *p = FindProtocol(h, EFI_DRIVER_BINDING_PROTOCOL_GUID))
      if (p->Interface) out.push_back({h, static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(p->Interface)});
  return out;
}

// Appends the bindings that belong to an image handle, whether it is the handle carrying the
// binding, its ImageHandle or its DriverBindingHandle. A protocol already in the order keeps its
// earlier, higher place.
void AddDriversOf(EFI_HANDLE image, const std::vector<Binding> &all, std::vector<Binding> &order) {
  for (const Binding &b : all)
    if (b.Handle == image || b.Protocol->ImageHandle == image ||
        b.Protocol->DriverBindingHandle == image)
      if (std::none_of(order.begin(), order.end(),
                       [&](const Binding &o) { return o.Protocol == b.Protocol; }))
        order.push_back(b);
}

// Drivers in the order they get the controller: the caller's list, the bus's
// own choice, then every other driver by version (highest first).
std::vector<Binding> DriverOrder(EFI_HANDLE controller, EFI_HANDLE *images) {
  const std::vector<Binding> all = AllBindings();
  std::vector<Binding> order;
  // The caller's list ends with a null handle; a null list adds nothing. The cap ends the scan of
  // a list that lacks its terminator.
  for (size_t i = 0; images && images[i]; ++i) {
    if (i > 1024) break;
    AddDriversOf(images[i], all, order);
  }
  if (ProtocolEntry *p = FindProtocol(controller, EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL_GUID)) {
    auto *bus = static_cast<EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL *>(p->Interface);
    EFI_HANDLE image = nullptr;
    // GetDriver takes the previous image and hands back the next, starting from null. The guard
    // ends the loop if an override never reports an error.
    for (int guard = 0; bus && guard < 1024 && !EFI_ERROR(bus->GetDriver(bus, &image)); ++guard)
      AddDriversOf(image, all, order);
  }
  std::vector<Binding> rest;
  for (const Binding &b : all)
    if (std::none_of(order.begin(), order.end(),
                     [&](const Binding &o) { return o.Protocol == b.Protocol; }))
      rest.push_back(b);
  // The sort is stable: versions 16, 32, 16 become 32, 16, 16 with the two 16s still in handle
  // order.
  std::stable_sort(rest.begin(), rest.end(), [](const Binding &a, const Binding &b) {
    return a.Protocol->Version > b.Protocol->Version;
  });
  order.insert(order.end(), rest.begin(), rest.end());
  return order;
}

// Lists each child once, even when it has opened several protocols of the controller. A null agent
// matches children of any driver; child handles that no longer exist are skipped.
std::vector<EFI_HANDLE> Children(EFI_HANDLE controller, EFI_HANDLE agent) {
  std::vector<EFI_HANDLE> out;
  HandleRecord *rec = FindHandle(controller);
  if (!rec) return out;
  for (const ProtocolEntry &p : rec->Protocols)
    for (const OpenRecord &r : p.Opens)
      if ((r.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) && (!agent || r.Agent == agent) &&
          HandleValid(r.Controller) &&
          std::find(out.begin(), out.end(), r.Controller) == out.end())
        out.push_back(r.Controller);
  return out;
}

// An agent that holds several protocols by driver appears once, so it is asked to stop once.
std::vector<EFI_HANDLE> ManagingAgents(EFI_HANDLE controller) {
  std::vector<EFI_HANDLE> out;
  HandleRecord *rec = FindHandle(controller);
  if (!rec) return out;
  for (const ProtocolEntry &p : rec->Protocols)
    for (const OpenRecord &r : p.Opens)
      if ((r.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) &&
          std::find(out.begin(), out.end(), r.Agent) == out.end())
        out.push_back(r.Agent);
  return out;
}

// Nesting level of recursive connects, shared by all calls because the recursion goes through the
// public service.
int gDepth = 0;

}  // namespace

namespace bs {

EFI_STATUS EFIAPI ConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                    const EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath,
                                    BOOLEAN Recursive) {
  if (!HandleValid(ControllerHandle)) return EFI_INVALID_PARAMETER;
  // A size of zero marks a path that cannot be used; a null path is allowed and means no
  // restriction.
  if (RemainingDevicePath && DevicePathSize(RemainingDevicePath) == 0)
    return EFI_INVALID_PARAMETER;
  if (gDepth > 64) return EFI_SUCCESS;  // a child that is its own ancestor
  auto *remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(RemainingDevicePath);
  bool started = false;
  for (const Binding &b : DriverOrder(ControllerHandle, DriverImageHandle)) {
    // An earlier driver in this loop may have removed the binding's handle or the controller.
    if (!HandleValid(b.Handle) || !HandleValid(ControllerHandle)) continue;
    if (EFI_ERROR(b.Protocol->Supported(b.Protocol, ControllerHandle, remaining))) continue;
    // The loop goes on after a success, since several drivers may each manage a different protocol
    // of one controller.
    if (!EFI_ERROR(b.Protocol->Start(b.Protocol, ControllerHandle, remaining))) started = true;
  }
  if (Recursive && HandleValid(ControllerHandle)) {
    ++gDepth;
    // A child no driver takes does not undo the parent's connection.
    for (EFI_HANDLE child : Children(ControllerHandle, nullptr))
      if (HandleValid(child)) (void)ConnectController(child, nullptr, nullptr, TRUE);
    --gDepth;
  }
  // Reports only this controller's own drivers; what happened to the children does not count.
  return started ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                       EFI_HANDLE ChildHandle) {
  if (!HandleValid(ControllerHandle)) return EFI_INVALID_PARAMETER;
  if (DriverImageHandle && !HandleValid(DriverImageHandle)) return EFI_INVALID_PARAMETER;
  if (ChildHandle && !HandleValid(ChildHandle)) return EFI_INVALID_PARAMETER;
  bool failed = false;
  for (EFI_HANDLE agent : ManagingAgents(ControllerHandle)) {
    ProtocolEntry *bp = FindProtocol(agent, EFI_DRIVER_BINDING_PROTOCOL_GUID);
    auto *binding = bp ? static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(bp->Interface) : nullptr;
    // A driver may be named by its binding handle or by its image handle.
    if (DriverImageHandle && agent != DriverImageHandle &&
        !(binding && binding->ImageHandle == DriverImageHandle))
      continue;
    // An agent without a binding has no Stop to call, so it counts as a failure while the other
    // agents are still handled.
    if (!binding) {
      failed = true;
      continue;
    }
    std::vector<EFI_HANDLE> children = Children(ControllerHandle, agent);
    std::vector<EFI_HANDLE> stop = children;
    if (ChildHandle) {
      // The named child belongs to another agent, so this one is left alone.
      if (std::find(children.begin(), children.end(), ChildHandle) == children.end()) continue;
      stop = {ChildHandle};
    }
    if (!stop.empty() &&
        EFI_ERROR(binding->Stop(binding, ControllerHandle, stop.size(), stop.data())))
      failed = true;
    // The driver lets go of the controller itself once it has no children left.
    if (!HandleValid(ControllerHandle)) break;
    // Stop with zero children releases the controller. With a child named, this happens only if it
    // was the agent's sole child: of two children, stopping one leaves the driver attached.
    if (Children(ControllerHandle, agent).empty() &&
        (!ChildHandle || children.size() == 1) &&
        EFI_ERROR(binding->Stop(binding, ControllerHandle, 0, nullptr)))
      failed = true;
  }
  return failed ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

}  // namespace bs
}  // namespace core
}  // namespace host
