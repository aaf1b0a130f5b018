// The firmware-wide device-path protocols: to text, from text and utilities,
// each on a handle of its own. Every path or string they return is pool
// memory the caller frees.

#include <cstring>

#include "host/device_path/device_path.h"
#include "host/device_path/device_path_text.h"
#include "host/platform.h"

namespace host::device_path {
namespace {

// A pool copy (BootServices()->AllocatePool); nullptr when it fails.
void *PoolCopy(const void *data, size_t size) {
  void *buffer = nullptr;
  if (EFI_ERROR(BootServices()->AllocatePool(EfiBootServicesData, size, &buffer))) return nullptr;
  std::memcpy(buffer, data, size);
  return buffer;
}

// The extra character carries the terminator, so "ab" takes 6 bytes and an empty string still gets
// a 2-byte buffer.
CHAR16 *PoolText(const std::u16string &text) {
  return static_cast<CHAR16 *>(PoolCopy(text.c_str(), (text.size() + 1) * sizeof(CHAR16)));
}

EFI_DEVICE_PATH_PROTOCOL *PoolPath(const PathBytes &bytes) {
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PoolCopy(bytes.data(), bytes.size()));
}

// --- To text --------------------------------------------------------------------------

CHAR16 *EFIAPI ConvertDeviceNodeToText(const EFI_DEVICE_PATH_PROTOCOL *DeviceNode, BOOLEAN DisplayOnly,
                                       BOOLEAN AllowShortcuts) {
  // The header-length test must come first: GenericText subtracts the four header bytes from the
  // length, and a smaller length would wrap.
  if (DeviceNode == nullptr || NodeLength(DeviceNode) < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return nullptr;
  return PoolText(NodeToText(DeviceNode, DisplayOnly != FALSE, AllowShortcuts != FALSE));
}

CHAR16 *EFIAPI ConvertDevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN DisplayOnly,
                                       BOOLEAN AllowShortcuts) {
  if (DevicePath == nullptr) return nullptr;
  bool ok = false;
  std::u16string text = PathToText(DevicePath, DisplayOnly != FALSE, AllowShortcuts != FALSE, &ok);
  // A null result means a malformed path or a failed allocation. A path that holds just its end
  // node is valid and gives an allocated empty string.
  return ok ? PoolText(text) : nullptr;
}

// --- From text ---------------------------------------------------------------------------

EFI_DEVICE_PATH_PROTOCOL *EFIAPI ConvertTextToDeviceNode(const CHAR16 *TextDeviceNode) {
  if (TextDeviceNode == nullptr) return nullptr;
  PathBytes node;
  // TextToNode appends one node and no end node, so the returned bytes are not a complete path by
  // themselves.
  if (!TextToNode(TextDeviceNode, &node)) return nullptr;
  return PoolPath(node);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI ConvertTextToDevicePath(const CHAR16 *TextDevicePath) {
  if (TextDevicePath == nullptr) return nullptr;
  PathBytes path;
  // TextToPath adds the closing end node itself, so an empty string still produces a valid 4-byte
  // path.
  if (!TextToPath(TextDevicePath, &path)) return nullptr;
  return PoolPath(path);
}

// --- Utilities ---------------------------------------------------------------------------

PathBytes EndOnly() {
  // This is the smallest valid path, used where a caller passes nothing to append.
  PathBytes path;
  AppendEnd(path);
  return path;
}

// The bytes of a path without its final end node.
PathBytes Body(const EFI_DEVICE_PATH_PROTOCOL *path, size_t size) {
  // The size must be a nonzero PathSize result. It then includes the 4-byte end node, so the
  // subtraction can't wrap. Instance ends inside the path are kept.
  const UINT8 *bytes = reinterpret_cast<const UINT8 *>(path);
  return PathBytes(bytes, bytes + size - sizeof(EFI_DEVICE_PATH_PROTOCOL));
}

UINTN EFIAPI GetDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) { return PathSize(DevicePath); }

EFI_DEVICE_PATH_PROTOCOL *EFIAPI DuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  // PathSize gives 0 for both a null and a malformed path, so one test covers the two.
  size_t size = PathSize(DevicePath);
  if (size == 0) return nullptr;
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PoolCopy(DevicePath, size));
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Src1,
                                                  const EFI_DEVICE_PATH_PROTOCOL *Src2) {
  // A null source counts as an empty path: two nulls give a lone end node, and one null gives a
  // copy of the other path.
  if (Src1 == nullptr && Src2 == nullptr) return PoolPath(EndOnly());
  if (Src1 == nullptr) return DuplicateDevicePath(Src2);
  if (Src2 == nullptr) return DuplicateDevicePath(Src1);
  size_t size1 = PathSize(Src1), size2 = PathSize(Src2);
  // A source that is present but malformed fails the call and isn't treated as empty.
  if (size1 == 0 || size2 == 0) return nullptr;
  PathBytes path = Body(Src1, size1);
  const UINT8 *tail = reinterpret_cast<const UINT8 *>(Src2);
  // The second path brings its own end node, which closes the result. Paths of 16 and 10 bytes
  // give 12 + 10 = 22.
  path.insert(path.end(), tail, tail + size2);
  return PoolPath(path);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI AppendDeviceNode(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                  const EFI_DEVICE_PATH_PROTOCOL *DeviceNode) {
  // Without a node there is nothing to add, so the result is a copy of the path, or a lone end
  // node when the path is null too.
  if (DeviceNode == nullptr) return DevicePath == nullptr ? PoolPath(EndOnly()) : DuplicateDevicePath(DevicePath);
  UINT16 length = NodeLength(DeviceNode);
  if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return nullptr;
  PathBytes path;
  // With a null path the body stays empty, and the result is the node followed by an end node.
  if (DevicePath != nullptr) {
    size_t size = PathSize(DevicePath);
    if (size == 0) return nullptr;
    path = Body(DevicePath, size);
  }
  const UINT8 *node = reinterpret_cast<const UINT8 *>(DeviceNode);
  // The node is copied by its own stored length, header included, so AppendNode isn't needed here.
  path.insert(path.end(), node, node + length);
  AppendEnd(path);
  return PoolPath(path);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI AppendDevicePathInstance(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                          const EFI_DEVICE_PATH_PROTOCOL *DevicePathInstance) {
  // Unlike a null path, a null instance is an error.
  if (DevicePathInstance == nullptr) return nullptr;
  if (DevicePath == nullptr) return DuplicateDevicePath(DevicePathInstance);
  size_t size1 = PathSize(DevicePath), size2 = PathSize(DevicePathInstance);
  if (size1 == 0 || size2 == 0) return nullptr;
  PathBytes path = Body(DevicePath, size1);
  // An instance end takes the place of the first path's final end, so the walk continues into the
  // new instance. Paths of 16 and 10 bytes give 12 + 4 + 10 = 26.
  AppendNode(path, END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, nullptr, 0);
  const UINT8 *tail = reinterpret_cast<const UINT8 *>(DevicePathInstance);
  path.insert(path.end(), tail, tail + size2);
  return PoolPath(path);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetNextDevicePathInstance(EFI_DEVICE_PATH_PROTOCOL **DevicePathInstance,
                                                           UINTN *DevicePathInstanceSize) {
  // The size is cleared before the checks so that an early return leaves 0 there.
  if (DevicePathInstanceSize != nullptr) *DevicePathInstanceSize = 0;
  if (DevicePathInstance == nullptr || *DevicePathInstance == nullptr) return nullptr;
  const EFI_DEVICE_PATH_PROTOCOL *start = *DevicePathInstance;
  // This proves that an end node can be reached, which the loop below depends on. On failure the
  // caller's pointer is left as it was.
  if (PathSize(start) == 0) return nullptr;
  const EFI_DEVICE_PATH_PROTOCOL *node = start;
  while (!NodeIsEnd(node)) node = NextNode(node);
  const UINT8 *first = reinterpret_cast<const UINT8 *>(start);
  // The copy stops before the end node that was found and gets a final end of its own, so it
  // stands alone as a path. The caller's pointer then moves past an instance end, or becomes null
  // after the last instance.
  PathBytes instance(first, reinterpret_cast<const UINT8 *>(node));
  AppendEnd(instance);
  *DevicePathInstance = NodeIsEndEntire(node) ? nullptr : const_cast<EFI_DEVICE_PATH_PROTOCOL *>(NextNode(node));
  if (DevicePathInstanceSize != nullptr) *DevicePathInstanceSize = instance.size();
  return PoolPath(instance);
}

BOOLEAN EFIAPI IsDevicePathMultiInstance(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (PathSize(DevicePath) == 0) return FALSE;
  // The loop stops at the final end, so an end node met inside it must separate two instances.
  for (const EFI_DEVICE_PATH_PROTOCOL *node = DevicePath; !NodeIsEndEntire(node); node = NextNode(node))
    if (NodeIsEnd(node)) return TRUE;
  return FALSE;
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI CreateDeviceNode(UINT8 NodeType, UINT8 NodeSubType, UINT16 NodeLength) {
  if (NodeLength < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return nullptr;
  // The payload starts as zeros for the caller to fill in. The parameter hides the NodeLength
  // function in this body.
  PathBytes node(NodeLength, 0);
  node[0] = NodeType;
  node[1] = NodeSubType;
  node[2] = static_cast<UINT8>(NodeLength & 0xFF);
  node[3] = static_cast<UINT8>(NodeLength >> 8);
  return PoolPath(node);
}

// The tables are filled by position, so the order must follow the protocol structures. They have
// static storage because their addresses are handed out at installation.
EFI_DEVICE_PATH_TO_TEXT_PROTOCOL gToText = {ConvertDeviceNodeToText, ConvertDevicePathToText};
EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL gFromText = {ConvertTextToDeviceNode, ConvertTextToDevicePath};
EFI_DEVICE_PATH_UTILITIES_PROTOCOL gUtilities = {
    GetDevicePathSize,         DuplicateDevicePath,       AppendDevicePath, AppendDeviceNode,
    AppendDevicePathInstance,  GetNextDevicePathInstance, IsDevicePathMultiInstance, CreateDeviceNode};

}  // namespace

}  // namespace host::device_path

namespace host {

void InstallDevicePathProtocols() {
  using namespace device_path;
  // The check comes first because the installs below need a running platform.
  if (!PlatformRunning()) Fatal("InstallDevicePathProtocols: the platform is not running");
  InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, &gToText}});
  InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID, &gFromText}});
  InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_UTILITIES_PROTOCOL_GUID, &gUtilities}});
}

}  // namespace host
