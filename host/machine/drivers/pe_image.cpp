// The in-memory image of a machine driver: PE32, PE32+ or TE headers laid out
// as a loader leaves them (file offsets equal to RVAs), one .text section and,
// when the driver names a debug file, a debug directory with one CodeView
// record, so that a reader of debug paths walks real headers.

#include <cstring>

#include "host/machine/drivers/drivers_internal.h"

namespace host::drivers {
namespace {

constexpr UINT32 kImageSize = 0x1000;
constexpr UINT32 kPeOffset = 0x80;
constexpr UINT32 kDebugDirectoryRva = 0x400;
constexpr UINT32 kCodeViewRva = 0x420;
constexpr UINT32 kDebugEntrySize = 28;
// A TE image drops the PE headers up to its first section; this many bytes.
constexpr UINT16 kTeStrippedSize = 0x1E0;
constexpr UINT32 kTeHeaderSize = 40;
constexpr UINT16 kSubsystemBootDriver = 11;

#if defined(__x86_64__)
constexpr UINT16 kNativeMachine = 0x8664;
#else
constexpr UINT16 kNativeMachine = 0x014C;
#endif

template <typename T>
void Put(std::vector<UINT8> &bytes, size_t at, T value) {
  memcpy(bytes.data() + at, &value, sizeof value);
}

// The CodeView record of the kind: its signature, the fields before the name,
// then the name with its NUL. Returns the record's size.
UINT32 PutCodeView(std::vector<UINT8> &bytes, size_t at, const DriverSpec &spec) {
  static constexpr UINT8 kGuid[16] = {0x3b, 0x9c, 0x47, 0x21, 0x5a, 0x10, 0x4e, 0x6d,
                                      0x8f, 0x02, 0xc4, 0x77, 0x19, 0xa0, 0x5e, 0x31};
  size_t name = at;
  switch (spec.Debug) {
    case DebugKind::Nb10:
      memcpy(&bytes[at], "NB10", 4);
      Put<UINT32>(bytes, at + 4, 0);           // offset
      Put<UINT32>(bytes, at + 8, 0x5f3759df);  // time stamp
      Put<UINT32>(bytes, at + 12, 1);          // age
      name = at + 16;
      break;
    case DebugKind::Rsds:
      memcpy(&bytes[at], "RSDS", 4);
      memcpy(&bytes[at + 4], kGuid, 16);
      Put<UINT32>(bytes, at + 20, 1);
      name = at + 24;
      break;
    case DebugKind::Mtoc:
      memcpy(&bytes[at], "MTOC", 4);
      memcpy(&bytes[at + 4], kGuid, 16);
      name = at + 20;
      break;
    case DebugKind::None:
      return 0;
  }
  memcpy(&bytes[name], spec.DebugPath.c_str(), spec.DebugPath.size() + 1);
  return static_cast<UINT32>(name - at + spec.DebugPath.size() + 1);
}

void PutDebugEntry(std::vector<UINT8> &bytes, size_t at, UINT32 recordSize, UINT32 recordRva, UINT32 fileOffset) {
  Put<UINT32>(bytes, at + 12, 2);  // CodeView
  Put<UINT32>(bytes, at + 16, recordSize);
  Put<UINT32>(bytes, at + 20, recordRva);
  Put<UINT32>(bytes, at + 24, fileOffset);
}

std::vector<UINT8> BuildPe(const DriverSpec &spec, bool plus, std::vector<UINT8> bytes) {
  bytes[0] = 'M';
  bytes[1] = 'Z';
  Put<UINT32>(bytes, 0x3C, kPeOffset);
  memcpy(&bytes[kPeOffset], "PE\0\0", 4);
  const size_t coff = kPeOffset + 4;
  const UINT16 optionalSize = plus ? 0xF0 : 0xE0;
  Put<UINT16>(bytes, coff, plus ? 0x8664 : 0x014C);
  Put<UINT16>(bytes, coff + 2, 1);  // one section
  Put<UINT16>(bytes, coff + 16, optionalSize);
  Put<UINT16>(bytes, coff + 18, 0x2102);  // executable, 32-bit words / large addresses, DLL
  const size_t opt = coff + 20;
  Put<UINT16>(bytes, opt, plus ? 0x20B : 0x10B);
  Put<UINT32>(bytes, opt + 16, 0x1000);  // entry point
  Put<UINT32>(bytes, opt + 32, 0x1000);  // section alignment
  Put<UINT32>(bytes, opt + 36, 0x200);   // file alignment
  Put<UINT32>(bytes, opt + 56, kImageSize);
  Put<UINT32>(bytes, opt + 60, 0x400);   // size of headers
  Put<UINT16>(bytes, opt + 68, kSubsystemBootDriver);
  const size_t count = opt + (plus ? 108 : 92);
  Put<UINT32>(bytes, count, 16);
  const size_t debugDir = count + 4 + 6 * 8;
  if (spec.Debug != DebugKind::None) {
    const UINT32 size = PutCodeView(bytes, kCodeViewRva, spec);
    PutDebugEntry(bytes, kDebugDirectoryRva, size, kCodeViewRva, kCodeViewRva);
    Put<UINT32>(bytes, debugDir, kDebugDirectoryRva);
    Put<UINT32>(bytes, debugDir + 4, kDebugEntrySize);
  }
  const size_t section = opt + optionalSize;
  memcpy(&bytes[section], ".text\0\0\0", 8);
  Put<UINT32>(bytes, section + 8, kImageSize - 0x400);
  Put<UINT32>(bytes, section + 12, 0x400);
  Put<UINT32>(bytes, section + 36, 0x60000020);  // code, execute, read
  return bytes;
}

std::vector<UINT8> BuildTe(const DriverSpec &spec, std::vector<UINT8> bytes) {
  // Addresses in a TE image are those of the PE image it was made from; its
  // bytes start StrippedSize - 40 bytes later.
  const UINT32 shift = kTeStrippedSize - kTeHeaderSize;
  bytes[0] = 'V';
  bytes[1] = 'Z';
  Put<UINT16>(bytes, 2, kNativeMachine);
  bytes[4] = 1;  // sections
  bytes[5] = static_cast<UINT8>(kSubsystemBootDriver);
  Put<UINT16>(bytes, 6, kTeStrippedSize);
  Put<UINT32>(bytes, 8, 0x1000);   // entry point
  Put<UINT32>(bytes, 12, 0x1000);  // base of code
  if (spec.Debug != DebugKind::None) {
    const UINT32 size = PutCodeView(bytes, kCodeViewRva - shift, spec);
    PutDebugEntry(bytes, kDebugDirectoryRva - shift, size, kCodeViewRva, kCodeViewRva - shift);
    Put<UINT32>(bytes, 0x20, kDebugDirectoryRva);
    Put<UINT32>(bytes, 0x24, kDebugEntrySize);
  }
  memcpy(&bytes[kTeHeaderSize], ".text\0\0\0", 8);
  return bytes;
}

}  // namespace

std::vector<UINT8> BuildImage(const DriverSpec &spec) {
  std::vector<UINT8> bytes(kImageSize, 0);
  switch (spec.Image) {
    case ImageKind::Pe32:
      return BuildPe(spec, false, std::move(bytes));
    case ImageKind::Pe32Plus:
      return BuildPe(spec, true, std::move(bytes));
    case ImageKind::Te:
      return BuildTe(spec, std::move(bytes));
  }
  return bytes;
}

}  // namespace host::drivers
