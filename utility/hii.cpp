#include "utility/hii.h"

#include "uefi/uefi.h"
#include "utility/language.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/status.h"
#include "utility/variable.h"

namespace {

constexpr UINTN PackagePrefixSize = 4;
constexpr UINT8 EndPackage[] = {0x04, 0x00, 0x00, EFI_HII_PACKAGE_END};

}  // namespace

EFI_HII_HANDLE HiiPackageListRegister(const EFI_GUID *ListGuid, EFI_HANDLE DeviceHandle, ...) {
  VA_LIST args;

  // The packages' sizes; a prefix that cannot count itself is no package.
  UINT64 sum = 0;
  BOOLEAN malformed = FALSE;
  VA_START(args, DeviceHandle);
  for (const VOID *package = VA_ARG(args, const VOID *); package != NULL; package = VA_ARG(args, const VOID *)) {
    const UINT32 prefix = Load32Unaligned(package);
    if (prefix < PackagePrefixSize) malformed = TRUE;
    else sum += prefix - PackagePrefixSize;
  }
  VA_END(args);
  if (malformed || sum == 0) return NULL;

  const UINT64 total = sum + sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EndPackage);
  if (total > 0xFFFFFFFFu || LibHiiDatabase == NULL) return NULL;
  PoolPtr<UINT8> list(static_cast<UINT8 *>(PoolAllocCleared((UINTN)total)));
  if (!list) return NULL;

  auto *header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.Get());
  GuidAssign(&header->PackageListGuid, ListGuid);
  header->PackageLength = (UINT32)total;
  UINT8 *at = list.Get() + sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  VA_START(args, DeviceHandle);
  for (const VOID *package = VA_ARG(args, const VOID *); package != NULL; package = VA_ARG(args, const VOID *)) {
    const UINTN size = Load32Unaligned(package) - PackagePrefixSize;
    MemCopyBytes(at, static_cast<const UINT8 *>(package) + PackagePrefixSize, size);
    at += size;
  }
  VA_END(args);
  MemCopyBytes(at, EndPackage, sizeof(EndPackage));

  EFI_HII_HANDLE handle = NULL;
  if (EFI_ERROR(LibHiiDatabase->NewPackageList(LibHiiDatabase, header, DeviceHandle, &handle))) return NULL;
  return handle;
}

[[nodiscard]] EFI_STATUS HiiPackageListUnregister(EFI_HII_HANDLE HiiHandle) {
  if (LibHiiDatabase == NULL) return EFI_UNSUPPORTED;
  return LibHiiDatabase->RemovePackageList(LibHiiDatabase, HiiHandle);
}

CHAR8 *HiiPackageLanguages(EFI_HII_HANDLE HiiHandle) {
  if (LibHiiString == NULL) return NULL;
  CHAR8 probe[1] = {0};
  UINTN size = 0;
  if (LibHiiString->GetLanguages(LibHiiString, HiiHandle, probe, &size) != EFI_BUFFER_TOO_SMALL) return NULL;
  // One byte more than asked for: the list always ends.
  auto *languages = static_cast<CHAR8 *>(PoolAllocCleared(size + 1));
  if (languages == NULL) return NULL;
  if (EFI_ERROR(LibHiiString->GetLanguages(LibHiiString, HiiHandle, languages, &size))) {
    PoolRelease(languages);
    return NULL;
  }
  return languages;
}

[[nodiscard]] EFI_STATUS HiiStringRead(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language,
                                       CHAR16 **Text) {
  *Text = NULL;
  if (LibHiiString == NULL) return EFI_UNSUPPORTED;
  CHAR8 none[1] = {0};
  UINTN listSize = 0;
  EFI_STATUS status = LibHiiString->GetLanguages(LibHiiString, HiiHandle, none, &listSize);
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  // One byte more than asked for: the list always ends.
  PoolPtr<CHAR8> supported(static_cast<CHAR8 *>(PoolAllocCleared(listSize + 1)));
  if (!supported) return EFI_OUT_OF_RESOURCES;
  RETURN_IF_ERROR(LibHiiString->GetLanguages(LibHiiString, HiiHandle, supported.Get(), &listSize));
  PoolPtr<CHAR8> platform(static_cast<CHAR8 *>(ReadGlobalVariableAlloc(u"PlatformLang")));
  // The package's own list comes last: its first entry always matches, so
  // no match is no memory.
  PoolPtr<CHAR8> best(LanguageBestMatch(supported.Get(), FALSE, Language != NULL ? Language : "",
                                        platform ? platform.Get() : "", supported.Get(), NULL));
  if (!best) return EFI_OUT_OF_RESOURCES;

  CHAR16 probe[1] = {0};
  UINTN size = 0;
  status = LibHiiString->GetString(LibHiiString, best.Get(), HiiHandle, StringId, probe, &size, NULL);
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  // Room for a terminator past what the database reports.
  auto *text = static_cast<CHAR16 *>(PoolAllocCleared(size + sizeof(CHAR16)));
  if (text == NULL) return EFI_OUT_OF_RESOURCES;
  status = LibHiiString->GetString(LibHiiString, best.Get(), HiiHandle, StringId, text, &size, NULL);
  if (EFI_ERROR(status)) {
    PoolRelease(text);
    return status;
  }
  *Text = text;
  return EFI_SUCCESS;
}

CHAR16 *HiiStringLookup(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language) {
  CHAR16 *text = NULL;
  return EFI_ERROR(HiiStringRead(HiiHandle, StringId, Language, &text)) ? NULL : text;
}
