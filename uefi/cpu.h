/*
 * Describes the function table through which firmware code reaches the CPU driver. A caller finds
 * the table by its GUID and calls through its pointers, passing the table itself back as This. The
 * calls cover cache flushing, interrupt control, timers and memory attributes. Field order is a
 * binary contract with the driver that fills the table, so members must stay in place even if a
 * program uses just the timer.
 */
#pragma once
// CPU architecture protocol (the platform's CPU driver; used for its timer).

#include "uefi/base.h"

inline constexpr EFI_GUID EFI_CPU_ARCH_PROTOCOL_GUID = {
    0x26baccb1, 0x6f42, 0x11d4, {0xbc, 0xe7, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};

enum EFI_CPU_FLUSH_TYPE {
  EfiCpuFlushTypeWriteBackInvalidate,
  EfiCpuFlushTypeWriteBack,
  EfiCpuFlushTypeInvalidate,
  EfiCpuMaxFlushType
};

enum EFI_CPU_INIT_TYPE {
  EfiCpuInit,
  EfiCpuMaxInitType
};

typedef INTN EFI_EXCEPTION_TYPE;

struct EFI_SYSTEM_CONTEXT_EBC;
struct EFI_SYSTEM_CONTEXT_IA32;
struct EFI_SYSTEM_CONTEXT_X64;
struct EFI_SYSTEM_CONTEXT_IPF;
struct EFI_SYSTEM_CONTEXT_ARM;
struct EFI_SYSTEM_CONTEXT_AARCH64;
// Holds a single pointer whose meaning depends on the processor in use. The union carries no tag,
// so a handler must know its architecture before it picks a member.
union EFI_SYSTEM_CONTEXT {
  EFI_SYSTEM_CONTEXT_EBC *SystemContextEbc;
  EFI_SYSTEM_CONTEXT_IA32 *SystemContextIa32;
  EFI_SYSTEM_CONTEXT_X64 *SystemContextX64;
  EFI_SYSTEM_CONTEXT_IPF *SystemContextIpf;
  EFI_SYSTEM_CONTEXT_ARM *SystemContextArm;
  EFI_SYSTEM_CONTEXT_AARCH64 *SystemContextAArch64;
};

typedef VOID(EFIAPI *EFI_CPU_INTERRUPT_HANDLER)(EFI_EXCEPTION_TYPE InterruptType,
                                                EFI_SYSTEM_CONTEXT SystemContext);

struct EFI_CPU_ARCH_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_CPU_FLUSH_DATA_CACHE)(EFI_CPU_ARCH_PROTOCOL *This,
                                                     EFI_PHYSICAL_ADDRESS Start, UINT64 Length,
                                                     EFI_CPU_FLUSH_TYPE FlushType);
typedef EFI_STATUS(EFIAPI *EFI_CPU_ENABLE_INTERRUPT)(EFI_CPU_ARCH_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_CPU_DISABLE_INTERRUPT)(EFI_CPU_ARCH_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_CPU_GET_INTERRUPT_STATE)(EFI_CPU_ARCH_PROTOCOL *This,
                                                        BOOLEAN *State);
typedef EFI_STATUS(EFIAPI *EFI_CPU_INIT)(EFI_CPU_ARCH_PROTOCOL *This, EFI_CPU_INIT_TYPE InitType);
typedef EFI_STATUS(EFIAPI *EFI_CPU_REGISTER_INTERRUPT_HANDLER)(
    EFI_CPU_ARCH_PROTOCOL *This, EFI_EXCEPTION_TYPE InterruptType,
    EFI_CPU_INTERRUPT_HANDLER InterruptHandler);
// TimerPeriod is in femtoseconds.
typedef EFI_STATUS(EFIAPI *EFI_CPU_GET_TIMER_VALUE)(EFI_CPU_ARCH_PROTOCOL *This,
                                                    UINT32 TimerIndex, UINT64 *TimerValue,
                                                    UINT64 *TimerPeriod);
typedef EFI_STATUS(EFIAPI *EFI_CPU_SET_MEMORY_ATTRIBUTES)(EFI_CPU_ARCH_PROTOCOL *This,
                                                          EFI_PHYSICAL_ADDRESS BaseAddress,
                                                          UINT64 Length, UINT64 Attributes);

struct EFI_CPU_ARCH_PROTOCOL {
  EFI_CPU_FLUSH_DATA_CACHE FlushDataCache;
  EFI_CPU_ENABLE_INTERRUPT EnableInterrupt;
  EFI_CPU_DISABLE_INTERRUPT DisableInterrupt;
  EFI_CPU_GET_INTERRUPT_STATE GetInterruptState;
  EFI_CPU_INIT Init;
  EFI_CPU_REGISTER_INTERRUPT_HANDLER RegisterInterruptHandler;
  // TimerIndex is zero-based and must be below NumberOfTimers. Elapsed nanoseconds are ticks *
  // TimerPeriod / 1,000,000: with a period of 500,000, 2,000 ticks make 1,000 ns. The product can
  // overflow 64 bits on long intervals, so work with differences, not raw counts.
  EFI_CPU_GET_TIMER_VALUE GetTimerValue;
  EFI_CPU_SET_MEMORY_ATTRIBUTES SetMemoryAttributes;
  UINT32 NumberOfTimers;
  UINT32 DmaBufferAlignment;
};
// Six function pointers come first: 6 * 8 = 48 bytes with 64-bit pointers, 6 * 4 = 24 with 32-bit
// ones.
static_assert(EFI_OFFSET(EFI_CPU_ARCH_PROTOCOL, GetTimerValue) == EFI_WIDTH(48, 24));
