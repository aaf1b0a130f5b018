#pragma once
// Device-path bytes as the host pieces build and walk them, and the
// firmware-wide device-path protocols (to text, from text, utilities).

#include <cstddef>
#include <vector>

#include "uefi/uefi.h"

namespace host::device_path {

using PathBytes = std::vector<UINT8>;

inline constexpr size_t kMaxPathSize = 0x10000;  // sanity bound on a path we walk

UINT16 NodeLength(const EFI_DEVICE_PATH_PROTOCOL *node);
bool NodeIsEnd(const EFI_DEVICE_PATH_PROTOCOL *node);          // either end subtype
bool NodeIsEndEntire(const EFI_DEVICE_PATH_PROTOCOL *node);
const EFI_DEVICE_PATH_PROTOCOL *NextNode(const EFI_DEVICE_PATH_PROTOCOL *node);
// Size in bytes including the end node; 0 when the path is malformed (a node
// shorter than its header, or no end within kMaxPathSize).
size_t PathSize(const EFI_DEVICE_PATH_PROTOCOL *path);

void AppendNode(PathBytes &path, UINT8 type, UINT8 subType, const void *payload,
                size_t payloadSize);
// Appends a fixed node record; its header is filled in here.
template <typename Node>
void AppendRecord(PathBytes &path, UINT8 type, UINT8 subType, const Node &node) {
  AppendNode(path, type, subType, reinterpret_cast<const UINT8 *>(&node) + 4, sizeof(Node) - 4);
}
void AppendEnd(PathBytes &path);
// Copies a path (with its end node) into bytes; empty when malformed.
PathBytes PathCopy(const EFI_DEVICE_PATH_PROTOCOL *path);

}  // namespace host::device_path

namespace host {

// Each protocol on a handle of its own; fails the run when no machine runs.
void InstallDevicePathProtocols();

}  // namespace host
