#pragma once
// The encoder of the UEFI compressed format (what EFI_DECOMPRESS_PROTOCOL reads).

#include "uefi/uefi.h"

// Compresses Source into Destination. *DestinationSize gives the room and
// comes back as the size the image needs (header, bit stream, final 0 byte),
// also when that is more: EFI_BUFFER_TOO_SMALL then, and the destination holds
// what fitted. Size 0 and no destination is the size query.
// EFI_OUT_OF_RESOURCES (*DestinationSize unchanged) when memory ran short;
// EFI_INVALID_PARAMETER for an input the header's 32-bit size cannot hold.
// Not re-entrant.
[[nodiscard]] EFI_STATUS CompressToUefiFormat(const UINT8 *Source, UINT64 SourceSize, UINT8 *Destination,
                                              UINT64 *DestinationSize);
