/*
 * Registers packages with the firmware's HII database and reads strings back from it.
 * HiiPackageListRegister joins its arguments into one package list in two passes, the first
 * measuring and the second copying. HiiStringRead fetches the list's languages, settles on one,
 * then fetches the string into a new pool buffer that the caller frees. Reads try a small stack
 * buffer first and turn to the pool when the database answers EFI_BUFFER_TOO_SMALL.
 */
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

// Each package passed in is preceded by a 32-bit size that counts these 4 bytes as well; the
// prefix is not copied into the list.
constexpr UINTN PackagePrefixSize = 4;
// Closes the package list, and its bytes count towards the list's PackageLength.
constexpr UINT8 EndPackage[] = {0x04, 0x00, 0x00, EFI_HII_PACKAGE_END};

}  // namespace

// The arguments must end with a NULL pointer: both passes stop at nothing else.
EFI_HII_HANDLE HiiPackageListRegister(const EFI_GUID *ListGuid, EFI_HANDLE DeviceHandle, ...) {
  VA_LIST args;

  // The packages' sizes; a prefix that cannot count itself is no package.
  UINT64 sum = 0;
  BOOLEAN malformed = FALSE;
  VA_START(args, DeviceHandle);
  for (const VOID *package = VA_ARG(args, const VOID *); package != NULL; package = VA_ARG(args, const VOID *)) {
    const UINT32 prefix = Load32Unaligned(package);
    // Refusing sizes below 4 also keeps the subtraction in the second pass from wrapping. The loop
    // runs on, so VA_END is reached in any case.
    if (prefix < PackagePrefixSize) malformed = TRUE;
    else sum += prefix - PackagePrefixSize;
  }
  VA_END(args);
  if (malformed || sum == 0) return NULL;

  // Prefixes of 104 and 54 give a sum of 150; with the 20-byte header and the 4-byte end package
  // the total is 174. The sum is 64 bits wide, so adding 32-bit sizes does not wrap before the
  // check below.
  const UINT64 total = sum + sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EndPackage);
  // PackageLength has 32 bits and could not hold a larger total.
  if (total > 0xFFFFFFFFu || LibHiiDatabase == NULL) return NULL;
  // Every byte is written below.
  PoolPtr<UINT8> list(static_cast<UINT8 *>(PoolAlloc((UINTN)total)));
  if (!list) return NULL;

  auto *header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.Get());
  GuidAssign(&header->PackageListGuid, ListGuid);
  header->PackageLength = (UINT32)total;
  UINT8 *at = list.Get() + sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  // The first pass used up the argument list, so it is started afresh.
  VA_START(args, DeviceHandle);
  for (const VOID *package = VA_ARG(args, const VOID *); package != NULL; package = VA_ARG(args, const VOID *)) {
    const UINTN size = Load32Unaligned(package) - PackagePrefixSize;
    MemCopyBytes(at, static_cast<const UINT8 *>(package) + PackagePrefixSize, size);
    at += size;
  }
  VA_END(args);
  MemCopyBytes(at, EndPackage, sizeof(EndPackage));

  EFI_HII_HANDLE handle = NULL;
  // The buffer is released on return, whatever the outcome; the database works from its own copy.
  if (EFI_ERROR(LibHiiDatabase->NewPackageList(LibHiiDatabase, header, DeviceHandle, &handle))) return NULL;
  return handle;
}

[[nodiscard]] EFI_STATUS HiiPackageListUnregister(EFI_HII_HANDLE HiiHandle) {
  if (LibHiiDatabase == NULL) return EFI_UNSUPPORTED;
  return LibHiiDatabase->RemovePackageList(LibHiiDatabase, HiiHandle);
}

namespace {

// The package's language list in pool memory, Size bytes as the database
// reported them; one byte more than asked for, so the list always ends.
[[nodiscard]] EFI_STATUS LanguagesIntoPool(EFI_HII_HANDLE HiiHandle, UINTN Size, CHAR8 **List) {
  *List = NULL;
  auto *list = static_cast<CHAR8 *>(PoolAllocCleared(Size + 1));
  if (list == NULL) return EFI_OUT_OF_RESOURCES;
  // Size is this function's own copy, so the value the database writes back does not reach the
  // caller.
  EFI_STATUS status = LibHiiString->GetLanguages(LibHiiString, HiiHandle, list, &Size);
  if (EFI_ERROR(status)) {
    PoolRelease(list);
    return status;
  }
  *List = list;
  return EFI_SUCCESS;
}

}  // namespace

CHAR8 *HiiPackageLanguages(EFI_HII_HANDLE HiiHandle) {
  if (LibHiiString == NULL) return NULL;
  // With a size of 0 nothing is written here; the byte just gives the call a valid address while
  // it reports the size needed.
  CHAR8 probe[1] = {0};
  UINTN size = 0;
  if (LibHiiString->GetLanguages(LibHiiString, HiiHandle, probe, &size) != EFI_BUFFER_TOO_SMALL) return NULL;
  CHAR8 *languages = NULL;
  return EFI_ERROR(LanguagesIntoPool(HiiHandle, size, &languages)) ? NULL : languages;
}

namespace {

// The package's language list, in Small when it fits there (the usual single
// "en-US"), else in pool memory that *Owned then holds.
[[nodiscard]] EFI_STATUS PackageLanguagesRead(EFI_HII_HANDLE HiiHandle, CHAR8 (&Small)[32], CHAR8 **Owned,
                                              const CHAR8 **Languages) {
  *Owned = NULL;
  // Offers 31 of the 32 bytes, so there is always one left for the terminator.
  UINTN listSize = sizeof(Small) - 1;
  EFI_STATUS status = LibHiiString->GetLanguages(LibHiiString, HiiHandle, Small, &listSize);
  if (status == EFI_SUCCESS) {
    // Ends the list at the reported length, or at the last byte should that length exceed the
    // array.
    Small[listSize < sizeof(Small) ? listSize : sizeof(Small) - 1] = 0;
    *Languages = Small;
    return EFI_SUCCESS;
  }
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  RETURN_IF_ERROR(LanguagesIntoPool(HiiHandle, listSize, Owned));
  *Languages = *Owned;
  return EFI_SUCCESS;
}

// Entries are separated by semicolons: "en-US" gives TRUE, "en-US;fr-FR" gives FALSE. An empty
// list also counts as one.
BOOLEAN ListHasOneLanguage(const CHAR8 *List) {
  for (; *List != 0; ++List)
    if (*List == ';') return FALSE;
  return TRUE;
}

}  // namespace

[[nodiscard]] EFI_STATUS HiiStringRead(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language,
                                       CHAR16 **Text) {
  *Text = NULL;
  if (LibHiiString == NULL) return EFI_UNSUPPORTED;
  CHAR8 small[32];
  CHAR8 *ownedList = NULL;
  const CHAR8 *supported = NULL;
  RETURN_IF_ERROR(PackageLanguagesRead(HiiHandle, small, &ownedList, &supported));
  // Takes over the list at once, so each later return frees it; it is NULL when the list fitted in
  // small.
  PoolPtr<CHAR8> listOwner(ownedList);
  // The package's own list comes last in the choice, so its first entry
  // always matches: with one language that is the answer, whatever the caller
  // or the platform prefer.
  PoolPtr<CHAR8> best;
  // With one language there is nothing to choose, which saves reading the variable and an
  // allocation.
  if (!ListHasOneLanguage(supported)) {
    PoolPtr<CHAR8> platform(static_cast<CHAR8 *>(ReadGlobalVariableAlloc(u"PlatformLang")));
    // Preference runs from the caller's Language to the platform's and then to the package's own
    // list; a missing one is passed as an empty string.
    best.Reset(LanguageBestMatch(supported, FALSE, Language != NULL ? Language : "", platform ? platform.Get() : "",
                                 supported, NULL));
    if (!best) return EFI_OUT_OF_RESOURCES;
  }
  // Points into best, listOwner or small, which all live until the function returns, so it stays
  // valid for both GetString calls.
  CHAR8 *language = best ? best.Get() : const_cast<CHAR8 *>(supported);

  // Most messages fit on the stack: one call and one copy.
  CHAR16 probe[160];
  UINTN size = sizeof(probe);
  EFI_STATUS status = LibHiiString->GetString(LibHiiString, language, HiiHandle, StringId, probe, &size, NULL);
  if (status == EFI_SUCCESS) {
    constexpr UINTN room = sizeof(probe) / sizeof(probe[0]);
    // size is in bytes: 320 at most fits the array, so the count is held to 160 characters
    // whatever the database reports.
    const UINTN chars = size / sizeof(CHAR16) < room ? size / sizeof(CHAR16) : room;
    // Room for a terminator past what the database reports.
    auto *text = static_cast<CHAR16 *>(PoolAlloc((chars + 1) * sizeof(CHAR16)));
    if (text == NULL) return EFI_OUT_OF_RESOURCES;
    MemCopyBytes(text, probe, chars * sizeof(CHAR16));
    text[chars] = 0;
    *Text = text;
    return EFI_SUCCESS;
  }
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  // size now holds the bytes needed. The extra cleared character ends the text even if the
  // database's count leaves out a terminator.
  auto *text = static_cast<CHAR16 *>(PoolAllocCleared(size + sizeof(CHAR16)));
  if (text == NULL) return EFI_OUT_OF_RESOURCES;
  status = LibHiiString->GetString(LibHiiString, language, HiiHandle, StringId, text, &size, NULL);
  if (EFI_ERROR(status)) {
    PoolRelease(text);
    return status;
  }
  *Text = text;
  return EFI_SUCCESS;
}

// For callers that need no reason: any failure becomes NULL, and a string returned is theirs to
// free.
CHAR16 *HiiStringLookup(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language) {
  CHAR16 *text = NULL;
  return EFI_ERROR(HiiStringRead(HiiHandle, StringId, Language, &text)) ? NULL : text;
}
