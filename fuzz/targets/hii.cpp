// The host platform's HII package-list parsing, reached as the image reaches
// it: a package list of any bytes added to the database, its strings looked
// up in every language, exported, updated and removed.
//
// Input: a flag byte, then the bytes. Bit 0: the rest is one package that the
// image's HiiPackageListRegister wraps in a list; otherwise the rest is a
// whole package list, with bit 1 asking for its length field to be set to the
// input's size (else a list that claims more than the input is skipped).

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/common/machine.h"
#include "host/platform.h"
#include "utility/hii.h"
#include "utility/pool.h"

namespace {

constexpr EFI_GUID ListGuid = {0x5d1a8c7e, 0x0b3f, 0x4e62, {0x91, 0x2c, 0x7a, 0x44, 0x10, 0x8e, 0xd3, 0x55}};

EFI_HII_DATABASE_PROTOCOL *Database() {
  VOID *found = nullptr;
  if (EFI_ERROR(host::BootServices()->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, &found)))
    fuzz::Fail("no HII database");
  return static_cast<EFI_HII_DATABASE_PROTOCOL *>(found);
}

EFI_HII_STRING_PROTOCOL *Strings() {
  VOID *found = nullptr;
  if (EFI_ERROR(host::BootServices()->LocateProtocol(&EFI_HII_STRING_PROTOCOL_GUID, nullptr, &found)))
    fuzz::Fail("no HII string protocol");
  return static_cast<EFI_HII_STRING_PROTOCOL *>(found);
}

void Explore(EFI_HII_HANDLE handle) {
  EFI_HII_DATABASE_PROTOCOL *db = Database();
  EFI_HII_STRING_PROTOCOL *strings = Strings();
  UINTN size = 0;
  if (db->ExportPackageLists(db, handle, &size, nullptr) == EFI_BUFFER_TOO_SMALL) {
    std::vector<UINT8> exported(size);
    if (EFI_ERROR(db->ExportPackageLists(db, handle, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(
                                                                exported.data()))))
      fuzz::Fail("export failed after giving its size");
    // What was exported is a list the database takes back.
    EFI_HII_HANDLE again = nullptr;
    if (!EFI_ERROR(db->NewPackageList(db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(exported.data()), nullptr,
                                      &again)))
      db->RemovePackageList(db, again);
  }
  size = 0;
  std::vector<CHAR8> languages;
  if (strings->GetLanguages(strings, handle, nullptr, &size) == EFI_BUFFER_TOO_SMALL) {
    languages.resize(size + 1);
    if (EFI_ERROR(strings->GetLanguages(strings, handle, languages.data(), &size)))
      fuzz::Fail("GetLanguages failed after giving its size");
  }
  if (CHAR8 *joined = HiiPackageLanguages(handle)) PoolRelease(joined);
  const CHAR8 *tries[] = {nullptr, reinterpret_cast<const CHAR8 *>("en-US"), reinterpret_cast<const CHAR8 *>("fr"),
                          languages.empty() ? nullptr : languages.data()};
  for (EFI_STRING_ID id = 0; id < 40; ++id) {
    for (const CHAR8 *language : tries) {
      if (CHAR16 *text = HiiStringLookup(handle, id, language)) PoolRelease(text);
      if (language == nullptr) continue;
      UINTN bytes = 0;
      if (strings->GetString(strings, language, handle, id, nullptr, &bytes, nullptr) == EFI_BUFFER_TOO_SMALL) {
        std::vector<CHAR16> text(bytes / 2 + 1);
        if (EFI_ERROR(strings->GetString(strings, language, handle, id, text.data(), &bytes, nullptr)))
          fuzz::Fail("GetString failed after giving its size");
      }
    }
  }
  UINTN handles = 0;
  (void)db->ListPackageLists(db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &handles, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  const uint8_t flags = data[0];
  ++data;
  --size;
  fuzz::MachineOptions options;
  options.Console = false;
  options.Volume = false;
  fuzz::Machine machine(options);
  machine.Run([&] {
    EFI_HII_HANDLE handle = nullptr;
    if (flags & 1) {
      // The image's packages: a UINT32 of size plus 4, then the package.
      std::vector<uint8_t> blob(4 + size);
      UINT32 prefix = static_cast<UINT32>(size + 4);
      memcpy(blob.data(), &prefix, 4);
      memcpy(blob.data() + 4, data, size);
      handle = HiiPackageListRegister(&ListGuid, machine.Image(), blob.data(), NULL);
    } else {
      if (size < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) return;
      std::vector<uint8_t> list(data, data + size);
      auto *header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.data());
      if (flags & 2) header->PackageLength = static_cast<UINT32>(size);
      if (header->PackageLength > size) return;
      // Exactly what it claims (the header at least), so reads past it are caught.
      list.resize(std::max<size_t>(header->PackageLength, sizeof(EFI_HII_PACKAGE_LIST_HEADER)));
      list.shrink_to_fit();
      header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.data());
      EFI_HII_DATABASE_PROTOCOL *db = Database();
      if (EFI_ERROR(db->NewPackageList(db, header, machine.Image(), &handle))) return;
      (void)db->UpdatePackageList(db, handle, header);
    }
    if (handle == nullptr) return;
    Explore(handle);
    if (EFI_ERROR(HiiPackageListUnregister(handle))) fuzz::Fail("the list could not be removed");
  });
  return 0;
}
