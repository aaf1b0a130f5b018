#pragma once
// The firmware's decompressor for the UEFI compressed format (8 KiB window,
// blocks that carry their own Huffman tables).

#include "uefi/base.h"
#include "uefi/decompress.h"

namespace host::services {

// The protocol instance InstallDecompress publishes (usable without a machine).
EFI_DECOMPRESS_PROTOCOL *DecompressProtocol();

}  // namespace host::services

namespace host {

void InstallDecompress();  // on a handle of its own

}  // namespace host
