// Device-path bytes: walking, sizing and building paths.

#include "host/device_path/device_path.h"

namespace host::device_path {

// The length is stored low byte first and is read byte by byte: 0x2C then 0x01 gives 0x012C, or
// 300.
UINT16 NodeLength(const EFI_DEVICE_PATH_PROTOCOL *node) {
  return static_cast<UINT16>(node->Length[0] | (node->Length[1] << 8));
}

bool NodeIsEnd(const EFI_DEVICE_PATH_PROTOCOL *node) {
  return node->Type == END_DEVICE_PATH_TYPE;
}

bool NodeIsEndEntire(const EFI_DEVICE_PATH_PROTOCOL *node) {
  return node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

const EFI_DEVICE_PATH_PROTOCOL *NextNode(const EFI_DEVICE_PATH_PROTOCOL *node) {
  // The step relies on the stored length, so callers outside PathSize run PathSize first; a length
  // of 0 would return the same node and loop forever.
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
      reinterpret_cast<const UINT8 *>(node) + NodeLength(node));
}

size_t PathSize(const EFI_DEVICE_PATH_PROTOCOL *path) {
  if (path == nullptr) return 0;
  size_t size = 0;
  const EFI_DEVICE_PATH_PROTOCOL *node = path;
  for (;;) {
    UINT16 length = NodeLength(node);
    // The length is tested before it is used to step, which guarantees progress and keeps the
    // running total within the bound.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || size + length > kMaxPathSize) return 0;
    size += length;
    if (NodeIsEndEntire(node)) return size;
    node = NextNode(node);
  }
}

void AppendNode(PathBytes &path, UINT8 type, UINT8 subType, const void *payload,
                size_t payloadSize) {
  // The length counts the four header bytes, so a 6-byte payload is stored as 0A 00. The field has
  // 16 bits, so payloadSize may be at most 65531.
  size_t length = payloadSize + 4;
  path.push_back(type);
  path.push_back(subType);
  path.push_back(static_cast<UINT8>(length & 0xff));
  path.push_back(static_cast<UINT8>(length >> 8));
  const UINT8 *bytes = static_cast<const UINT8 *>(payload);
  path.insert(path.end(), bytes, bytes + payloadSize);
}

void AppendEnd(PathBytes &path) {
  AppendNode(path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, nullptr, 0);
}

PathBytes PathCopy(const EFI_DEVICE_PATH_PROTOCOL *path) {
  size_t size = PathSize(path);
  if (size == 0) return {};
  const UINT8 *bytes = reinterpret_cast<const UINT8 *>(path);
  return PathBytes(bytes, bytes + size);
}

}  // namespace host::device_path
