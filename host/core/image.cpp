// Images: a PE loader for EFI images of the platform's width (PE32+ for x64 on
// a 64-bit host, PE32 for IA32 on a 32-bit one), the loaded-image protocol, and
// StartImage/Exit/UnloadImage. Each LoadImage maps a fresh copy (own globals);
// each StartImage has its own jump buffer so that Exit returns from it, and
// ResetSystem unwinds to the outermost StartImage.

#include <sys/mman.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "host/core/internal.h"

namespace host {
namespace core {
namespace {

// The image's width is the platform's: the two call each other directly.
struct PeFormat {
  UINT16 Machine;
  UINT16 Magic;
  UINT32 BaseOffset;       // ImageBase in the optional header
  UINT32 BaseSize;         // its width
  UINT32 RvaCountOffset;   // NumberOfRvaAndSizes; the data directories follow
};
#if defined(__x86_64__)
constexpr PeFormat kFormat = {0x8664, 0x20B, 24, 8, 108};  // x64, PE32+
#elif defined(__i386__)
constexpr PeFormat kFormat = {0x014C, 0x10B, 28, 4, 92};  // IA32, PE32
#else
#error "the host platform runs x64 or IA32 images only"
#endif
// The data directories start right after the 4-byte count: 108 + 4 = 112 for PE32+, 92 + 4 = 96
// for PE32. MapImage also uses this as the smallest optional header it accepts.
constexpr UINT32 kDirectories = kFormat.RvaCountOffset + 4;
constexpr UINT16 kSubsystemApplication = 10;
constexpr UINT16 kSubsystemBootDriver = 11;
constexpr UINT16 kSubsystemRuntimeDriver = 12;
// 256 MiB. It bounds both the SizeOfImage a header may ask for and the size of a file read through
// a file system, so a bad length can't cause a huge allocation.
constexpr UINT32 kMaxImageSize = 256u << 20;

// The firmware volume that stands for files shell-host loads from the host:
// images loaded again by their device path (a nested shell) come from here.
constexpr EFI_GUID kHostVolumeGuid = {
    0x6f1c5a2e, 0x3d4b, 0x4e8a, {0x9b, 0x21, 0x7c, 0x55, 0x10, 0xa3, 0x42, 0xe1}};

// ImageSize is SizeOfImage from the header and goes into the loaded-image protocol. MappedSize is
// that value rounded up to whole pages and is what munmap needs: 0x1234 maps 0x2000 bytes.
struct Mapped {
  UINT8 *Base = nullptr;
  size_t MappedSize = 0;
  UINT32 ImageSize = 0;
  UINT32 EntryRva = 0;
  UINT16 Subsystem = 0;
};

// Load installs pointers to Loaded and to the bytes of FullPath as protocol interfaces, and
// Loaded.FilePath points into FilePath. The record therefore must not move, and these vectors must
// not be resized, while the image is loaded.
struct ImageRecord {
  EFI_HANDLE Handle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL Loaded{};
  std::vector<UINT8> FilePath;
  std::vector<UINT8> FullPath;
  std::vector<UINT8> Options;
  Mapped Image;
  // Set by Start and not cleared when the entry point returns, so an image runs at most once, and
  // UnloadImage can tell a resident driver from an image that has not run.
  bool Started = false;
};

// One active StartImage. Exit and UnwindForReset fill in the result here before they jump, and
// Start reads it afterwards. Each frame is a heap object of its own, so Jump keeps its address
// when gRuns grows.
struct RunFrame {
  EFI_HANDLE Image;
  jmp_buf Jump;
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  // The TPL at the time of the start, put back when the run ends, however it ends.
  EFI_TPL Tpl = TPL_APPLICATION;
};

std::map<EFI_HANDLE, std::unique_ptr<ImageRecord>> gImages;
// A stack: front is the outermost StartImage, back is the innermost one running now.
std::vector<std::unique_ptr<RunFrame>> gRuns;
// The key is the exact bytes of the path, end node included, so a lookup matches only a path that
// is equal byte for byte.
std::map<std::vector<UINT8>, std::vector<UINT8>> gHostFiles;  // full device path -> file
EFI_HANDLE gHostVolume = nullptr;
std::vector<UINT8> gHostVolumePath;

// Bounded reads from the file: a corrupt header never reads past the end.
struct Reader {
  const UINT8 *Data;
  size_t Size;
  template <typename T>
  bool Get(size_t offset, T *out) const {
    // Subtracting from Size instead of adding to offset keeps the test from wrapping. With Size
    // 100 and offset 98, a 4-byte read fails because 4 > 2.
    if (offset > Size || sizeof(T) > Size - offset) return false;
    memcpy(out, Data + offset, sizeof(T));
    return true;
  }
  bool Fits(size_t offset, size_t length) const { return offset <= Size && length <= Size - offset; }
};

// Checks the headers before mapping anything, then copies headers and sections and applies
// relocations. *out is written only on success, and the caller then owns the mapping; on failure
// nothing stays mapped.
[[nodiscard]] EFI_STATUS MapImage(const std::vector<UINT8> &file, Mapped *out) {
  Reader r{file.data(), file.size()};
  UINT16 mz;
  UINT32 peOffset, signature;
  if (!r.Get(0, &mz) || mz != 0x5A4D || !r.Get(0x3C, &peOffset)) return EFI_LOAD_ERROR;
  if (!r.Get(peOffset, &signature) || signature != 0x00004550) return EFI_LOAD_ERROR;
  // The signature read succeeded, so peOffset + 4 lies within the file and this sum can't wrap.
  // The COFF header is 20 bytes long, and the optional header follows it.
  const size_t coff = static_cast<size_t>(peOffset) + 4;
  UINT16 machine, sections, optionalSize, characteristics, magic, subsystem;
  if (!r.Get(coff, &machine) || !r.Get(coff + 2, &sections) || !r.Get(coff + 16, &optionalSize) ||
      !r.Get(coff + 18, &characteristics))
    return EFI_LOAD_ERROR;
  const bool relocsStripped = characteristics & 0x0001;
  const size_t opt = coff + 20;
  if (!r.Get(opt, &magic)) return EFI_LOAD_ERROR;
  if (machine != kFormat.Machine || magic != kFormat.Magic) return EFI_UNSUPPORTED;
  UINT32 entry, sizeOfImage, sizeOfHeaders, rvaCount;
  UINT64 preferredBase = 0;
  if (optionalSize < kDirectories || !r.Get(opt + 16, &entry) ||
      !r.Fits(opt + kFormat.BaseOffset, kFormat.BaseSize) || !r.Get(opt + 56, &sizeOfImage) ||
      !r.Get(opt + 60, &sizeOfHeaders) || !r.Get(opt + 68, &subsystem) ||
      !r.Get(opt + kFormat.RvaCountOffset, &rvaCount))
    return EFI_LOAD_ERROR;
  // preferredBase starts at zero, so copying 4 bytes for PE32 fills the low half of the
  // little-endian value and leaves the high half zero.
  memcpy(&preferredBase, file.data() + opt + kFormat.BaseOffset, kFormat.BaseSize);
  if (subsystem != kSubsystemApplication && subsystem != kSubsystemBootDriver &&
      subsystem != kSubsystemRuntimeDriver)
    return EFI_UNSUPPORTED;
  // Rejecting these values here is what lets the header copy below run unchecked: the headers must
  // fit both in the file and in the image. An entry of 0 means there is no entry point to start.
  if (sizeOfImage == 0 || sizeOfImage > kMaxImageSize || sizeOfHeaders > sizeOfImage ||
      !r.Fits(0, sizeOfHeaders) || entry == 0 || entry >= sizeOfImage)
    return EFI_LOAD_ERROR;
  UINT32 relocRva = 0, relocSize = 0;
  // Directory 5 is the base relocation table and each directory takes 8 bytes, so for PE32+ it
  // sits at 112 + 40 = 152 in the optional header.
  const size_t relocDirectory = opt + kDirectories + 5 * 8;
  // Both the count and the header size must cover the entry. If either does not, relocSize stays 0
  // and no fixups are applied.
  if (rvaCount > 5 && optionalSize >= kDirectories + 6 * 8) {
    if (!r.Get(relocDirectory, &relocRva) || !r.Get(relocDirectory + 4, &relocSize))
      return EFI_LOAD_ERROR;
  }
  // The table is located by the declared size of the optional header, not by a fixed one. Section
  // headers take 40 bytes each, and checking the whole table once here is why the loop below can
  // ignore the results of Get.
  const size_t sectionTable = opt + optionalSize;
  if (!r.Fits(sectionTable, static_cast<size_t>(sections) * 40)) return EFI_LOAD_ERROR;

  const size_t mappedSize = EFI_PAGES_TO_SIZE(EFI_SIZE_TO_PAGES(sizeOfImage));
  // An image without relocation information can only run where it was linked.
  if (relocsStripped && preferredBase > UINTPTR_MAX - mappedSize) return EFI_LOAD_ERROR;
  void *want = relocsStripped ? reinterpret_cast<void *>(static_cast<uintptr_t>(preferredBase)) : nullptr;
  // One mapping is written during loading and executed afterwards, and the image's own data lives
  // in it too, so it has all three permissions. Section permissions are not applied. Anonymous
  // memory starts zeroed, which the section copy relies on.
  void *block = mmap(want, mappedSize, PROT_READ | PROT_WRITE | PROT_EXEC,
                     MAP_PRIVATE | MAP_ANONYMOUS | (want ? MAP_FIXED_NOREPLACE : 0), -1, 0);
  if (block == MAP_FAILED) return relocsStripped ? EFI_LOAD_ERROR : EFI_OUT_OF_RESOURCES;
  // A kernel that doesn't know MAP_FIXED_NOREPLACE treats the address as a hint and may place the
  // block elsewhere, where an image without relocations can't run.
  if (want && block != want) {
    munmap(block, mappedSize);
    return EFI_LOAD_ERROR;
  }
  UINT8 *base = static_cast<UINT8 *>(block);
  // Every failure after the mmap has to leave through this helper, or the mapping leaks.
  auto fail = [&](EFI_STATUS status) {
    munmap(block, mappedSize);
    return status;
  };
  memcpy(base, file.data(), sizeOfHeaders);
  for (UINT16 i = 0; i < sections; ++i) {
    const size_t s = sectionTable + static_cast<size_t>(i) * 40;
    UINT32 virtualSize, virtualAddress, rawSize, rawPointer;
    r.Get(s + 8, &virtualSize);
    r.Get(s + 12, &virtualAddress);
    r.Get(s + 16, &rawSize);
    r.Get(s + 20, &rawPointer);
    // A virtual size of 0 means the raw size is used. With virtual 0x1800 and raw 0x1000, 0x1000
    // bytes are copied; with virtual 0x1234 and raw 0x1400, only 0x1234 are, which drops the file
    // padding.
    const UINT64 span = virtualSize ? virtualSize : rawSize;
    // Added in 64 bits, because two large 32-bit values would wrap and pass the test.
    if (static_cast<UINT64>(virtualAddress) + span > sizeOfImage) return fail(EFI_LOAD_ERROR);
    const UINT32 copy = static_cast<UINT32>(std::min<UINT64>(rawSize, span));
    if (copy) {
      // The file range is checked only when there is something to copy, so the raw pointer of a
      // section without file data doesn't matter.
      if (!r.Fits(rawPointer, copy)) return fail(EFI_LOAD_ERROR);
      memcpy(base + virtualAddress, file.data() + rawPointer, copy);
    }
    // The rest of the section (bss) stays zero from mmap.
  }
  // Unsigned wraparound handles a load below the preferred base. Linked at 0x400000 and loaded at
  // 0x300000, delta is 2^64 - 0x100000, and adding it to 0x401000 gives 0x301000.
  const UINT64 delta = static_cast<UINT64>(reinterpret_cast<uintptr_t>(base)) - preferredBase;
  // The relocation table is read from the mapped image by RVA, so this must come after the
  // sections have been copied.
  if (relocSize) {
    if (static_cast<UINT64>(relocRva) + relocSize > sizeOfImage) return fail(EFI_LOAD_ERROR);
    size_t at = relocRva;
    const size_t end = static_cast<size_t>(relocRva) + relocSize;
    while (at + 8 <= end) {
      UINT32 page, blockSize;
      memcpy(&page, base + at, 4);
      memcpy(&blockSize, base + at + 4, 4);
      // A block includes its own 8-byte header. A smaller size, above all 0, would keep the loop
      // from advancing, and a larger one than what is left would read past the table. A size of 12
      // holds (12 - 8) / 2 = 2 entries.
      if (blockSize < 8 || blockSize > end - at) return fail(EFI_LOAD_ERROR);
      for (size_t e = at + 8; e + 2 <= at + blockSize; e += 2) {
        UINT16 item;
        memcpy(&item, base + e, 2);
        // The top 4 bits are the type and the low 12 the offset in the page: item 0xA123 on page
        // 0x2000 is a type 10 fixup at RVA 0x2123.
        const unsigned type = item >> 12;
        const UINT64 target = static_cast<UINT64>(page) + (item & 0xfff);
        if (type == 0) continue;  // padding
        if (type == 10) {         // DIR64
          if (target + 8 > sizeOfImage) return fail(EFI_LOAD_ERROR);
          UINT64 value;
          memcpy(&value, base + target, 8);
          value += delta;
          memcpy(base + target, &value, 8);
        } else if (type == 3) {  // HIGHLOW
          if (target + 4 > sizeOfImage) return fail(EFI_LOAD_ERROR);
          UINT32 value;
          memcpy(&value, base + target, 4);
          value += static_cast<UINT32>(delta);
          memcpy(base + target, &value, 4);
        } else {
          // Skipping an unknown type would leave a wrong address in the image, so the load is
          // refused instead.
          return fail(EFI_UNSUPPORTED);
        }
      }
      at += blockSize;
    }
  }
  out->Base = base;
  out->MappedSize = mappedSize;
  out->ImageSize = sizeOfImage;
  out->EntryRva = entry;
  out->Subsystem = subsystem;
  return EFI_SUCCESS;
}

// Makes a copy, so the result doesn't depend on how long the caller's path lives. A path whose
// size comes back as 0 gives an empty vector.
std::vector<UINT8> PathBytes(const EFI_DEVICE_PATH_PROTOCOL *path) {
  size_t size = DevicePathSize(path);
  const UINT8 *p = reinterpret_cast<const UINT8 *>(path);
  return size ? std::vector<UINT8>(p, p + size) : std::vector<UINT8>{};
}

void AppendEnd(std::vector<UINT8> &path) {
  const UINT8 end[4] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  path.insert(path.end(), end, end + 4);
}

// The node has a 4-byte header with a little-endian length, then the name in UTF-16 with its
// terminator. "\a.efi" has 6 characters, so the node takes 4 + 14 = 18 bytes. The caller adds the
// end node.
std::vector<UINT8> FileNode(const std::u16string &name) {
  std::vector<UINT8> node(4 + (name.size() + 1) * 2);
  node[0] = MEDIA_DEVICE_PATH;
  node[1] = MEDIA_FILEPATH_DP;
  node[2] = static_cast<UINT8>(node.size() & 0xff);
  node[3] = static_cast<UINT8>(node.size() >> 8);
  memcpy(node.data() + 4, name.c_str(), (name.size() + 1) * 2);
  return node;
}

// A device path without its end node, followed by another path.
std::vector<UINT8> Concat(const std::vector<UINT8> &a, const std::vector<UINT8> &b) {
  // The last 4 bytes of the first path are dropped as its end node without being looked at, so
  // that path must be complete.
  std::vector<UINT8> out(a.begin(), a.size() >= 4 ? a.end() - 4 : a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Creates the handle on first use and again if the old one is no longer valid. The installed
// interface points into gHostVolumePath, so that vector must stay unchanged while the handle
// exists.
EFI_HANDLE HostVolume() {
  if (HandleValid(gHostVolume)) return gHostVolume;
  gHostVolumePath.assign(sizeof(VENDOR_DEVICE_PATH), 0);
  VENDOR_DEVICE_PATH node{};
  node.Header.Type = HARDWARE_DEVICE_PATH;
  node.Header.SubType = HW_VENDOR_DP;
  // The node is 4 + 16 = 20 bytes long, which fits in the low length byte; the high one is already
  // zero.
  node.Header.Length[0] = sizeof(VENDOR_DEVICE_PATH);
  node.Guid = kHostVolumeGuid;
  memcpy(gHostVolumePath.data(), &node, sizeof node);
  AppendEnd(gHostVolumePath);
  // A null handle is what makes InstallProtocolInterface create a new one, so a stale value has to
  // be cleared first.
  gHostVolume = nullptr;
  // A new handle takes any protocol.
  (void)bs::InstallProtocolInterface(&gHostVolume, &EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                     gHostVolumePath.data());
  return gHostVolume;
}

// Reads the file a device path names through the simple file system of the
// device it starts with.
[[nodiscard]] EFI_STATUS ReadThroughFileSystem(const EFI_DEVICE_PATH_PROTOCOL *path, std::vector<UINT8> *out,
                                               EFI_HANDLE *device, const EFI_DEVICE_PATH_PROTOCOL **rest) {
  // LocateDevicePath moves this pointer past the part of the path that belongs to the device,
  // which leaves the file nodes.
  auto *remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
  EFI_HANDLE dev = nullptr;
  if (EFI_ERROR(bs::LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &remaining, &dev)))
    return EFI_NOT_FOUND;
  *device = dev;
  *rest = remaining;
  std::u16string name;
  for (auto *node = remaining; !IsEndNode(node);
       node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(node) +
                                                           NodeLength(node))) {
    // After the device only file path nodes can be turned into a name, so any other node ends the
    // search.
    if (node->Type != MEDIA_DEVICE_PATH || node->SubType != MEDIA_FILEPATH_DP) return EFI_NOT_FOUND;
    const size_t chars = (NodeLength(node) - 4) / 2;
    std::u16string part(chars, u'\0');
    memcpy(part.data(), reinterpret_cast<UINT8 *>(node) + 4, chars * 2);
    // Cuts the name at its first null, which drops the terminator and any padding. Otherwise the
    // joined name would contain nulls and Open would see only its first part.
    part.resize(std::char_traits<char16_t>::length(part.c_str()));
    // Nodes "\efi" and "boot.efi" become "\efi\boot.efi"; no separator is added if either side
    // already has one.
    if (!name.empty() && name.back() != u'\\' && !part.empty() && part.front() != u'\\')
      name += u'\\';
    name += part;
  }
  // The path named only the device, so there is no file to open.
  if (name.empty()) return EFI_NOT_FOUND;
  void *sfsInterface = nullptr;
  (void)bs::HandleProtocol(dev, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &sfsInterface);  // sfs checked below
  auto *sfs = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(sfsInterface);
  EFI_FILE_PROTOCOL *root = nullptr, *file = nullptr;
  if (!sfs || EFI_ERROR(sfs->OpenVolume(sfs, &root)) || !root) return EFI_NOT_FOUND;
  EFI_STATUS status = root->Open(root, &file, name.c_str(), EFI_FILE_MODE_READ, 0);
  (void)root->Close(root);  // Close always closes
  if (EFI_ERROR(status) || !file) return EFI_NOT_FOUND;
  std::vector<UINT8> info(SIZE_OF_EFI_FILE_INFO + 1024);
  UINTN infoSize = info.size();
  status = file->GetInfo(file, &EFI_FILE_INFO_ID, &infoSize, info.data());
  // The file name at the end of the info makes its size vary. GetInfo has stored the size it needs
  // in infoSize, so one retry with that size follows.
  if (status == EFI_BUFFER_TOO_SMALL) {
    info.resize(infoSize);
    status = file->GetInfo(file, &EFI_FILE_INFO_ID, &infoSize, info.data());
  }
  UINT64 size = 0;
  // FileSize is the second 64-bit field of EFI_FILE_INFO, after Size, hence offset 8.
  if (!EFI_ERROR(status)) memcpy(&size, info.data() + 8, 8);
  if (EFI_ERROR(status) || size > kMaxImageSize) {
    (void)file->Close(file);  // Close always closes
    return EFI_ERROR(status) ? EFI_LOAD_ERROR : EFI_LOAD_ERROR;
  }
  out->resize(size);
  UINTN read = size;
  status = size ? file->Read(file, &read, out->data()) : EFI_SUCCESS;
  (void)file->Close(file);  // Close always closes
  // A short read counts as a failure, so a partly filled buffer doesn't reach MapImage.
  if (EFI_ERROR(status) || read != size) return EFI_LOAD_ERROR;
  return EFI_SUCCESS;
}

// Images the machine's firmware holds resident (its drivers): loaded and
// started before any LoadImage, unloaded through their own Unload.
std::set<EFI_HANDLE> gFirmwareImages;

// The pointer belongs to gImages and dangles once Unload has run for the handle, so look it up
// again after calling code that may unload images.
ImageRecord *Find(EFI_HANDLE handle) {
  if (!handle) return nullptr;
  auto it = gImages.find(handle);
  return it == gImages.end() ? nullptr : it->second.get();
}

// Takes the image out of the machine: its opens, its protocols, events whose
// notify functions live in it, and its memory.
void Unload(EFI_HANDLE handle) {
  auto it = gImages.find(handle);
  if (it == gImages.end()) return;
  // Once the record is out of the map, Find fails for this handle during the rest of the teardown.
  // The local owner keeps the interface structs and path bytes alive until their protocols have
  // been removed.
  std::unique_ptr<ImageRecord> rec = std::move(it->second);
  gImages.erase(it);
  CloseOpensBy(handle);
  ForceRemoveProtocol(handle, EFI_LOADED_IMAGE_PROTOCOL_GUID);
  ForceRemoveProtocol(handle, EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID);
  RemoveHandleIfEmpty(handle);
  const uintptr_t lo = reinterpret_cast<uintptr_t>(rec->Image.Base);
  // This has to come before munmap: an event left behind would call a notify function in memory
  // that is no longer there.
  CloseEventsInRange(lo, lo + rec->Image.MappedSize);
  munmap(rec->Image.Base, rec->Image.MappedSize);
}

[[nodiscard]] EFI_STATUS Load(EFI_HANDLE parent, const std::vector<UINT8> &file, EFI_HANDLE device,
                              std::vector<UINT8> filePath, std::vector<UINT8> fullPath, EFI_HANDLE *out) {
  Mapped mapped;
  EFI_STATUS status = MapImage(file, &mapped);
  if (EFI_ERROR(status)) return status;
  auto rec = std::make_unique<ImageRecord>();
  rec->Image = mapped;
  // Both paths are moved into the record before any pointer to their bytes is handed out below.
  rec->FilePath = std::move(filePath);
  rec->FullPath = std::move(fullPath);
  EFI_LOADED_IMAGE_PROTOCOL &li = rec->Loaded;
  li.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  li.ParentHandle = parent;
  li.SystemTable = SystemTable();
  li.DeviceHandle = device;
  li.FilePath = rec->FilePath.empty()
                    ? nullptr
                    : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(rec->FilePath.data());
  li.ImageBase = mapped.Base;
  li.ImageSize = mapped.ImageSize;
  switch (mapped.Subsystem) {
    case kSubsystemApplication:
      li.ImageCodeType = EfiLoaderCode;
      li.ImageDataType = EfiLoaderData;
      break;
    case kSubsystemBootDriver:
      li.ImageCodeType = EfiBootServicesCode;
      li.ImageDataType = EfiBootServicesData;
      break;
    // MapImage accepts only three subsystems, so this is the runtime driver.
    default:
      li.ImageCodeType = EfiRuntimeServicesCode;
      li.ImageDataType = EfiRuntimeServicesData;
  }
  EFI_HANDLE handle = nullptr;
  // A new handle takes any protocol, and these two are different.
  (void)bs::InstallProtocolInterface(&handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &li);
  // An image loaded from a buffer without a device path has an empty FullPath and gets no such
  // protocol.
  if (!rec->FullPath.empty())
    (void)bs::InstallProtocolInterface(&handle, &EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID,
                                       EFI_NATIVE_INTERFACE, rec->FullPath.data());
  rec->Handle = handle;
  // Only the unique_ptr moves here. The record stays where it is, so the interfaces installed
  // above remain valid.
  gImages[handle] = std::move(rec);
  *out = handle;
  return EFI_SUCCESS;
}

// Holds no objects with destructors: the jump back lands in this frame.
__attribute__((noinline)) void RunEntry(RunFrame *frame, EFI_IMAGE_ENTRY_POINT entry) {
  // The first pass returns 0 and runs the image. A later return with 1 comes from Exit and with 2
  // from UnwindForReset; both have stored Status already, so there is nothing left to do but
  // return.
  if (setjmp(frame->Jump) == 0) {
    EFI_STATUS status = entry(frame->Image, SystemTable());
    frame->Status = status;
  }
}

// Both StartImage functions end up here. It returns after the entry point returns, after Exit, or,
// for the outermost run, after a reset; the cleanup below is the same for all three.
[[nodiscard]] EFI_STATUS Start(EFI_HANDLE handle, UINTN *exitDataSize, CHAR16 **exitData) {
  ImageRecord *rec = Find(handle);
  if (!rec || rec->Started) return EFI_INVALID_PARAMETER;
  rec->Started = true;
  auto entry = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(rec->Image.Base + rec->Image.EntryRva);
  gRuns.push_back(std::make_unique<RunFrame>());
  RunFrame *frame = gRuns.back().get();
  frame->Image = handle;
  frame->Tpl = CurrentTpl();
  RunEntry(frame, entry);

  // After a reset the outermost run lands here with the inner runs still
  // stacked: those images end now too.
  while (gRuns.back().get() != frame) {
    // If a shell starts A, A starts B, and B resets, gRuns holds shell, A, B. B and then A are
    // popped and unloaded, innermost first, until the shell's own frame is on top.
    EFI_HANDLE inner = gRuns.back()->Image;
    if (gRuns.back()->ExitData) PoolFree(gRuns.back()->ExitData);
    gRuns.pop_back();
    Unload(inner);
  }
  // The results are copied out because pop_back destroys the frame.
  const EFI_STATUS status = frame->Status;
  UINTN size = frame->ExitDataSize;
  CHAR16 *data = frame->ExitData;
  SetTpl(frame->Tpl);
  gRuns.pop_back();

  // Exit data is handed over only if the caller can receive both pointer and size, and the caller
  // must then free it. In the other cases it is freed here and the outputs are cleared.
  if (exitDataSize && exitData && data) {
    *exitDataSize = size;
    *exitData = data;
  } else {
    if (exitDataSize) *exitDataSize = 0;
    if (exitData) *exitData = nullptr;
    if (data) PoolFree(data);
  }
  rec = Find(handle);
  // Applications are unloaded after every run. A driver stays resident only if it returned no
  // error and no reset has happened.
  if (rec && (rec->Image.Subsystem == kSubsystemApplication || EFI_ERROR(status) ||
              LastReset().Happened))
    Unload(handle);
  return status;
}

std::u16string BaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return std::u16string(name.begin(), name.end());
}

void SetOptions(EFI_HANDLE handle, const std::u16string &options) {
  ImageRecord *rec = Find(handle);
  if (!rec || options.empty()) return;
  // The size is in bytes and includes the terminator, so u"abc" takes 8. The buffer belongs to the
  // record and stays valid until the image is unloaded; empty options leave LoadOptions null.
  rec->Options.resize((options.size() + 1) * 2);
  memcpy(rec->Options.data(), options.c_str(), rec->Options.size());
  rec->Loaded.LoadOptions = rec->Options.data();
  rec->Loaded.LoadOptionsSize = static_cast<UINT32>(rec->Options.size());
}

}  // namespace

bool IsImageHandle(EFI_HANDLE handle) { return Find(handle) != nullptr; }
bool ImageRunning() { return !gRuns.empty(); }

// Needs at least one active run, which ImageRunning tells, because front() of an empty stack is
// undefined. The jump skips the destructors of all frames in between, and Start then cleans up the
// inner runs.
[[noreturn]] void UnwindForReset() {
  RunFrame *outer = gRuns.front().get();
  outer->Status = LastReset().Status;
  longjmp(outer->Jump, 2);
}

void ResetImages() {
  // Runs can only be left over when a test's fatal handler jumped out of one.
  gRuns.clear();
  // ImageRecord has no destructor that unmaps, so the memory has to be released before the records
  // go. Unlike Unload, this leaves protocols, opens and events alone.
  for (auto &[h, rec] : gImages) munmap(rec->Image.Base, rec->Image.MappedSize);
  gImages.clear();
  gHostFiles.clear();
  gHostVolume = nullptr;
  gFirmwareImages.clear();
}

namespace bs {

// The image bytes come from the source buffer if there is one, else from a host file registered
// under exactly this path, else from a file system on the path's device.
EFI_STATUS EFIAPI LoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                            const EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer,
                            UINTN SourceSize, EFI_HANDLE *ImageHandle) {
  if (!ImageHandle || !IsImageHandle(ParentImageHandle)) return EFI_INVALID_PARAMETER;
  *ImageHandle = nullptr;
  if (!SourceBuffer && !DevicePath) return EFI_NOT_FOUND;
  if (DevicePath && DevicePathSize(DevicePath) == 0) return EFI_INVALID_PARAMETER;
  std::vector<UINT8> file, filePath, fullPath = PathBytes(DevicePath);
  EFI_HANDLE device = nullptr;
  if (SourceBuffer) {
    if (SourceSize == 0) return EFI_LOAD_ERROR;
    const UINT8 *p = static_cast<const UINT8 *>(SourceBuffer);
    file.assign(p, p + SourceSize);
    if (DevicePath) {
      auto *rest = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
      // On success rest points past the device's part, so FilePath holds only the file nodes. If
      // no device matches, the handle stays null and the whole path is kept.
      if (!EFI_ERROR(LocateDevicePath(&EFI_DEVICE_PATH_PROTOCOL_GUID, &rest, &device)))
        filePath = PathBytes(rest);
      else
        filePath = fullPath;
    }
  } else if (auto it = gHostFiles.find(fullPath); it != gHostFiles.end()) {
    file = it->second;
    auto *rest = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
    if (!EFI_ERROR(LocateDevicePath(&EFI_DEVICE_PATH_PROTOCOL_GUID, &rest, &device)))
      filePath = PathBytes(rest);
  } else {
    const EFI_DEVICE_PATH_PROTOCOL *rest = nullptr;
    EFI_STATUS status = ReadThroughFileSystem(DevicePath, &file, &device, &rest);
    if (EFI_ERROR(status)) return status;
    filePath = PathBytes(rest);
  }
  return Load(ParentImageHandle, file, device, std::move(filePath), std::move(fullPath),
              ImageHandle);
}

EFI_STATUS EFIAPI StartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData) {
  return Start(ImageHandle, ExitDataSize, ExitData);
}

EFI_STATUS EFIAPI Exit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize,
                       CHAR16 *ExitData) {
  ImageRecord *rec = Find(ImageHandle);
  if (!rec) return EFI_INVALID_PARAMETER;
  // An image that was loaded but not started has no frame to jump to, so Exit just unloads it and
  // returns normally.
  if (!rec->Started) {
    Unload(ImageHandle);
    return EFI_SUCCESS;
  }
  // Only the innermost run may exit. This also turns away a resident driver whose entry point has
  // already returned: it is Started but has no frame.
  if (gRuns.empty() || gRuns.back()->Image != ImageHandle) return EFI_INVALID_PARAMETER;
  RunFrame *frame = gRuns.back().get();
  frame->Status = ExitStatus;
  // Exit data must be pool memory; with a success status it is not passed on.
  const bool pool = ExitData && ExitDataSize;
  if (pool && ExitStatus != EFI_SUCCESS) {
    // The pool buffer now belongs to the frame, and Start passes it on or frees it.
    frame->ExitData = ExitData;
    frame->ExitDataSize = ExitDataSize;
  } else if (ExitData) {
    PoolFree(ExitData);
  }
  longjmp(frame->Jump, 1);
}

EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE ImageHandle) {
  ImageRecord *rec = Find(ImageHandle);
  // A firmware image has no record here, so the Unload in its installed loaded-image protocol does
  // all the work. The handle is checked because it may have gone since it was registered.
  if (!rec && gFirmwareImages.count(ImageHandle) && HandleValid(ImageHandle)) {
    ProtocolEntry *p = FindProtocol(ImageHandle, EFI_LOADED_IMAGE_PROTOCOL_GUID);
    auto *loaded = p ? static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(p->Interface) : nullptr;
    if (!loaded || !loaded->Unload) return EFI_UNSUPPORTED;
    EFI_STATUS status = loaded->Unload(ImageHandle);
    // Forgotten only on success, so an image that refused to unload can be asked again.
    if (!EFI_ERROR(status)) gFirmwareImages.erase(ImageHandle);
    return status;
  }
  if (!rec) return EFI_INVALID_PARAMETER;
  // An image that has not been started is removed without asking it. A started one must have left
  // its entry point and must agree through its own Unload.
  if (rec->Started) {
    for (auto &run : gRuns)
      if (run->Image == ImageHandle) return EFI_INVALID_PARAMETER;  // still running
    if (!rec->Loaded.Unload) return EFI_UNSUPPORTED;
    EFI_STATUS status = rec->Loaded.Unload(ImageHandle);
    if (EFI_ERROR(status)) return status;
  }
  Unload(ImageHandle);
  return EFI_SUCCESS;
}

}  // namespace bs
}  // namespace core

using namespace core;

void AddFirmwareImage(EFI_HANDLE handle) { gFirmwareImages.insert(handle); }

// Loads on behalf of the host, so the image has no parent. Without a device handle it appears to
// come from the host volume. On failure it returns null and *status tells why.
EFI_HANDLE LoadImageBuffer(const std::vector<UINT8> &file, const std::u16string &fileName,
                           const std::u16string &loadOptions, EFI_STATUS *status,
                           EFI_HANDLE deviceHandle) {
  EFI_STATUS dummy;
  if (!status) status = &dummy;
  if (deviceHandle && !HandleValid(deviceHandle)) {
    *status = EFI_INVALID_PARAMETER;
    return nullptr;
  }
  EFI_HANDLE device = deviceHandle ? deviceHandle : HostVolume();
  std::u16string name = fileName;
  // The name is made absolute within the volume: u"a.efi" becomes u"\a.efi".
  if (name.empty() || name.front() != u'\\') name = u"\\" + name;
  std::vector<UINT8> filePath = FileNode(name);
  AppendEnd(filePath);
  void *devicePath = nullptr;
  // A device without a path leaves devicePath null: the file path stands alone.
  (void)bs::HandleProtocol(device, &EFI_DEVICE_PATH_PROTOCOL_GUID, &devicePath);
  std::vector<UINT8> fullPath =
      devicePath ? Concat(PathBytes(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(devicePath)), filePath)
                 : filePath;
  EFI_HANDLE handle = nullptr;
  *status = Load(nullptr, file, device, filePath, fullPath, &handle);
  if (EFI_ERROR(*status)) return nullptr;
  // Registered only after a successful load, so that an image can later load the same file through
  // bs::LoadImage by its full path. A second load under the same path replaces the bytes.
  gHostFiles[fullPath] = file;
  SetOptions(handle, loadOptions);
  return handle;
}

EFI_HANDLE LoadImageFile(const std::string &path, const std::u16string &loadOptions,
                         EFI_STATUS *status, EFI_HANDLE deviceHandle) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (status) *status = EFI_NOT_FOUND;
    return nullptr;
  }
  std::vector<UINT8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadImageBuffer(file, BaseName(path), loadOptions, status, deviceHandle);
}

EFI_STATUS StartImage(EFI_HANDLE image, std::u16string *exitData) {
  UINTN size = 0;
  CHAR16 *data = nullptr;
  EFI_STATUS status = Start(image, &size, &data);
  if (exitData) exitData->clear();
  if (data) {
    if (exitData) {
      // The size counts bytes, and the text ends at the first null or at the end of the data. With
      // 8 bytes holding 'a', 'b', 0, 'x', chars is 4 and the result is u"ab".
      size_t chars = size / 2, n = 0;
      while (n < chars && data[n]) ++n;
      exitData->assign(data, n);
    }
    // Start handed the buffer over because both outputs were given, so it is freed here even if
    // the caller did not want the text.
    PoolFree(data);
  }
  return status;
}

}  // namespace host
