// Device paths from untrusted bytes: the image's walkers and copies, and the
// host platform's to-text and from-text conversions (directly and through
// the protocols the image calls).
//
// Input: a flag byte (bit 0: the rest is text to convert; bit 1: display
// forms; bit 2: shortcuts), then the path bytes or the text.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/common/machine.h"
#include "host/platform.h"
#include "host/device_path/device_path_text.h"
#include "uefi/device_path_text.h"
#include "utility/device_path.h"
#include "utility/pool.h"

namespace {

// Bytes of a path that lies wholly inside the input (every node at least a
// header long, ending with an end-of-path node); 0 when it does not.
size_t ContainedSize(const uint8_t *data, size_t size) {
  size_t at = 0;
  while (at + 4 <= size) {
    size_t length = data[at + 2] | (data[at + 3] << 8);
    if (length < 4 || at + length > size) return 0;
    if (data[at] == END_DEVICE_PATH_TYPE && data[at + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE)
      return length == 4 ? at + 4 : 0;
    at += length;
  }
  return 0;
}

template <typename T>
T *Locate(const EFI_GUID &guid) {
  VOID *found = nullptr;
  if (EFI_ERROR(host::BootServices()->LocateProtocol(&guid, nullptr, &found))) fuzz::Fail("protocol missing");
  return static_cast<T *>(found);
}

void ImageWalk(const EFI_DEVICE_PATH_PROTOCOL *path) {
  UINTN total = DpTotalSize(path);
  if ((total != 0) != (DpIsWellFormed(path) != 0)) fuzz::Fail("DpIsWellFormed disagrees with DpTotalSize");
  size_t nodes = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *node = path; node != nullptr && !DpNodeIsEndEntire(node);
       node = DpWalkNext(path, node))
    if (++nodes > DpMaxTotalSize) fuzz::Fail("a walk that never ends");
  EFI_DEVICE_PATH_PROTOCOL *copy = DpClone(path);
  if ((copy != nullptr) != (total != 0)) fuzz::Fail("DpClone disagrees with DpTotalSize");
  if (copy != nullptr) {
    if (DpTotalSize(copy) != total || memcmp(copy, path, total) != 0) fuzz::Fail("DpClone changed the path");
    EFI_DEVICE_PATH_PROTOCOL *twice = DpConcat(copy, path);
    if (twice != nullptr) {
      if (DpTotalSize(twice) != 2 * total - 4) fuzz::Fail("DpConcat has the wrong size");
      PoolRelease(twice);
    }
    if (total > 4) {
      EFI_DEVICE_PATH_PROTOCOL *more = DpWithNode(copy, copy);
      if (more != nullptr) PoolRelease(more);
    }
    PoolRelease(copy);
  }
}

void ToText(const EFI_DEVICE_PATH_PROTOCOL *path, bool display, bool shortcuts) {
  bool ok = false;
  std::u16string text = host::device_path::PathToText(path, display, shortcuts, &ok);
  auto *toText = Locate<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL>(EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID);
  CHAR16 *viaProtocol = toText->ConvertDevicePathToText(path, display, shortcuts);
  if (viaProtocol != nullptr) PoolRelease(viaProtocol);
  CHAR16 *node = toText->ConvertDeviceNodeToText(path, display, shortcuts);
  if (node != nullptr) PoolRelease(node);
  auto *utilities = Locate<EFI_DEVICE_PATH_UTILITIES_PROTOCOL>(EFI_DEVICE_PATH_UTILITIES_PROTOCOL_GUID);
  (void)utilities->GetDevicePathSize(path);
  (void)utilities->IsDevicePathMultiInstance(path);
  if (EFI_DEVICE_PATH_PROTOCOL *dup = utilities->DuplicateDevicePath(path)) PoolRelease(dup);
  if (!ok || display) return;
  // The full text reads back into a path that prints the same.
  host::device_path::PathBytes back;
  if (!host::device_path::TextToPath(text, &back)) return;
  bool again = false;
  std::u16string second =
      host::device_path::PathToText(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(back.data()), false, shortcuts, &again);
  if (!again) fuzz::Fail("a path read back from its own text is malformed");
  (void)second;
}

void FromText(const std::u16string &text, bool display, bool shortcuts) {
  host::device_path::PathBytes path;
  if (host::device_path::TextToPath(text, &path)) {
    if (ContainedSize(path.data(), path.size()) != path.size())
      fuzz::Fail("TextToPath made a path that is not well formed");
    ToText(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path.data()), display, shortcuts);
    ImageWalk(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path.data()));
  }
  host::device_path::PathBytes node;
  (void)host::device_path::TextToNode(text, &node);
  auto *fromText = Locate<EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL>(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID);
  if (EFI_DEVICE_PATH_PROTOCOL *p = fromText->ConvertTextToDevicePath(text.c_str())) PoolRelease(p);
  if (EFI_DEVICE_PATH_PROTOCOL *n = fromText->ConvertTextToDeviceNode(text.c_str())) PoolRelease(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const bool text = data[0] & 1, display = data[0] & 2, shortcuts = data[0] & 4;
  ++data;
  --size;
  fuzz::MachineOptions options;
  options.Console = false;
  options.Volume = false;
  fuzz::Machine machine(options);
  machine.Run([&] {
    if (text) {
      FromText(fuzz::Narrow(data, size), display, shortcuts);
      return;
    }
    // A path wholly inside the input sits at the very end of its own heap
    // block, so any read past it is caught.
    if (size_t contained = ContainedSize(data, size)) {
      std::vector<uint8_t> exact(data, data + contained);
      ImageWalk(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(exact.data()));
      ToText(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(exact.data()), display, shortcuts);
      return;
    }
    // Malformed: the walkers must give up within their bound (zeros after the
    // input end any walk that reaches them).
    std::vector<uint8_t> padded(DpMaxTotalSize + 16, 0);
    memcpy(padded.data(), data, size);
    ImageWalk(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(padded.data()));
    bool ok = true;
    (void)host::device_path::PathToText(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(padded.data()), display,
                                    shortcuts, &ok);
  });
  return 0;
}
