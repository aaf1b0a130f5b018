// The managed-network child: its mode data reports the NIC's interface type,
// hardware address and media state.

#include "host/machine/network/network_internal.h"

namespace host::network::detail {

// Answers the managed-network calls made on one child of a NIC: mode data and configuration are
// kept per child, while multicast mapping, groups and tokens are refused as unsupported. A child
// is made through the NIC's service binding, enters the shared live set in ChildInstall and leaves
// it in ChildRemove; the calls that use a child look there first. The casts from This work because
// Protocol is the first member of MnpChild.
EFI_STATUS EFIAPI MnpGetModeData(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *Config,
                                 EFI_SIMPLE_NETWORK_MODE *Snp) {
  auto *child = reinterpret_cast<MnpChild *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  // An unconfigured child still fills the outputs: the caller gets the empty configuration
  // together with EFI_NOT_STARTED.
  if (Config) *Config = child->Config;
  if (Snp) SnpMode(*child->Owner, Snp);
  Dispatch();
  return child->Configured ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI MnpConfigure(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *Config) {
  auto *child = reinterpret_cast<MnpChild *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  // A null Config unconfigures the child, and the stored copy is cleared with it.
  child->Configured = Config != nullptr;
  child->Config = Config ? *Config : EFI_MANAGED_NETWORK_CONFIG_DATA{};
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpMcastIpToMac(EFI_MANAGED_NETWORK_PROTOCOL *, BOOLEAN, EFI_IP_ADDRESS *, EFI_MAC_ADDRESS *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI MnpGroups(EFI_MANAGED_NETWORK_PROTOCOL *, BOOLEAN, EFI_MAC_ADDRESS *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI MnpToken(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *) {
  return EFI_UNSUPPORTED;  // frames are not offered to the image
}
EFI_STATUS EFIAPI MnpPoll(EFI_MANAGED_NETWORK_PROTOCOL *This) {
  if (!This || !Alive(This)) return EFI_INVALID_PARAMETER;
  ClockAdvance(kPollStep);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpCreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  if (!This || !ChildHandle) return EFI_INVALID_PARAMETER;
  Nic *nic = reinterpret_cast<ServiceBinding *>(This)->Owner;
  auto *child = new MnpChild;
  child->Protocol = {MnpGetModeData, MnpConfigure, MnpMcastIpToMac, MnpGroups, MnpToken, MnpToken,
                     MnpToken, MnpPoll};
  child->Owner = nic;
  // ChildInstall deletes the child when the protocol can't be installed, so it must not be touched
  // after this call.
  return ChildInstall(ChildHandle, EFI_MANAGED_NETWORK_PROTOCOL_GUID, child, nic->Mnps);
}

EFI_STATUS EFIAPI MnpDestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *nic = reinterpret_cast<ServiceBinding *>(This)->Owner;
  // No reset function is passed, since an MnpChild holds no token lists to abort.
  return ChildRemove<MnpChild>(ChildHandle, EFI_MANAGED_NETWORK_PROTOCOL_GUID, nic->Mnps, nullptr);
}

}  // namespace host::network::detail
