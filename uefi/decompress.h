#pragma once
// Decompress protocol for the UEFI compressed format.

#include "uefi/base.h"

inline constexpr EFI_GUID EFI_DECOMPRESS_PROTOCOL_GUID = {
    0xd8117cfe, 0x94a6, 0x11d4, {0x9a, 0x3a, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

struct EFI_DECOMPRESS_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_DECOMPRESS_GET_INFO)(EFI_DECOMPRESS_PROTOCOL *This,
                                                    const VOID *Source, UINT32 SourceSize,
                                                    UINT32 *DestinationSize,
                                                    UINT32 *ScratchSize);
typedef EFI_STATUS(EFIAPI *EFI_DECOMPRESS_DECOMPRESS)(EFI_DECOMPRESS_PROTOCOL *This,
                                                      const VOID *Source, UINT32 SourceSize,
                                                      VOID *Destination,
                                                      UINT32 DestinationSize, VOID *Scratch,
                                                      UINT32 ScratchSize);

struct EFI_DECOMPRESS_PROTOCOL {
  EFI_DECOMPRESS_GET_INFO GetInfo;
  EFI_DECOMPRESS_DECOMPRESS Decompress;
};
