// The CPU architecture protocol, for its timer: GetTimerValue reads the
// virtual clock (100 ns a tick).

#include "host/machine/network/network_internal.h"

namespace host::network::detail {

// Serves a CPU architecture protocol whose timer is real and whose other members give fixed
// answers. CpuMembers puts the functions into the protocol's order.
EFI_STATUS EFIAPI CpuFlush(EFI_CPU_ARCH_PROTOCOL *, EFI_PHYSICAL_ADDRESS, UINT64, EFI_CPU_FLUSH_TYPE) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI CpuInterrupts(EFI_CPU_ARCH_PROTOCOL *) { return EFI_SUCCESS; }
// The interrupt calls keep no state, so the answer is TRUE whatever was called before.
EFI_STATUS EFIAPI CpuInterruptState(EFI_CPU_ARCH_PROTOCOL *, BOOLEAN *State) {
  if (!State) return EFI_INVALID_PARAMETER;
  *State = TRUE;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI CpuInit(EFI_CPU_ARCH_PROTOCOL *, EFI_CPU_INIT_TYPE) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI CpuHandler(EFI_CPU_ARCH_PROTOCOL *, EFI_EXCEPTION_TYPE, EFI_CPU_INTERRUPT_HANDLER) {
  return EFI_UNSUPPORTED;
}
// Index 0 is the single timer. Period is optional and counts femtoseconds, of which a 100 ns tick
// has 100,000,000.
EFI_STATUS EFIAPI CpuTimerValue(EFI_CPU_ARCH_PROTOCOL *, UINT32 Index, UINT64 *Value, UINT64 *Period) {
  if (Index != 0 || !Value) return EFI_INVALID_PARAMETER;
  *Value = ClockNow();
  if (Period) *Period = kTimerPeriodFs;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI CpuAttributes(EFI_CPU_ARCH_PROTOCOL *, EFI_PHYSICAL_ADDRESS, UINT64, UINT64) {
  return EFI_UNSUPPORTED;
}

// CpuInterrupts fills both the enable and the disable slot; the closing numbers are the timer
// count and the DMA buffer alignment.
EFI_CPU_ARCH_PROTOCOL CpuMembers() {
  return {CpuFlush, CpuInterrupts, CpuInterrupts, CpuInterruptState, CpuInit, CpuHandler, CpuTimerValue,
          CpuAttributes, 1, 4};
}

}  // namespace host::network::detail
