// Boot and driver option records and their variables.

#include "support/load_option.h"
#include "uefi/global_variable.h"
#include "uefi/runtime_services.h"
#include "utility/device_path.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

namespace {

// TRUE when a path of nodes starting at Path reaches an end-of-path node
// without leaving its Size bytes.
BOOLEAN PathEndsWithin(const UINT8 *Path, UINTN Size) {
  // The offset never exceeds Size, so Size - at cannot wrap. A tail too short for a node header
  // ends the loop and the path counts as unterminated.
  UINTN at = 0;
  while (Size - at >= DpNodeHeaderSize) {
    const auto *node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path + at);
    const UINTN length = DpNodeSize(node);
    // A length below the header size could stall the walk, as 0 would leave the offset where it
    // is. The length is checked before the end test, so an end node must fit too.
    if (length < DpNodeHeaderSize || length > Size - at) return FALSE;
    if (DpNodeIsEndEntire(node)) return TRUE;
    at += length;
  }
  return FALSE;
}

}  // namespace

EFI_STATUS LoadOptionParse(const UINT8 *Data, UINTN Size, LoadOptionView *View) {
  if (Data == NULL || View == NULL || Size < SIZE_OF_EFI_LOAD_OPTION) return EFI_VOLUME_CORRUPTED;
  const UINTN afterHeader = Size - SIZE_OF_EFI_LOAD_OPTION;
  const auto *description = reinterpret_cast<const CHAR16 *>(Data + SIZE_OF_EFI_LOAD_OPTION);
  UINTN chars = 0;
  while ((chars + 1) * sizeof(CHAR16) <= afterHeader && description[chars] != 0) ++chars;
  // The loop stops at a NUL or when the next character would not fit, and this tells the two
  // apart. With 5 bytes after the header, two characters are examined; if neither is NUL, a third
  // would need 6 bytes and the record is refused.
  if ((chars + 1) * sizeof(CHAR16) > afterHeader) return EFI_VOLUME_CORRUPTED;
  const UINTN descriptionSize = (chars + 1) * sizeof(CHAR16);
  UINT16 pathLength = 0;
  MemCopyBytes(&pathLength, Data + 4, sizeof pathLength);
  const UINTN pathAt = SIZE_OF_EFI_LOAD_OPTION + descriptionSize;
  // The description was shown to fit, so pathAt is at most Size and the subtraction cannot wrap.
  if (pathLength > Size - pathAt) return EFI_VOLUME_CORRUPTED;
  if (pathLength != 0 && !PathEndsWithin(Data + pathAt, pathLength)) return EFI_VOLUME_CORRUPTED;

  // View is written only from here on, so a refused record leaves it untouched. Its pointers
  // borrow from Data, which must outlive them.
  MemCopyBytes(&View->Attributes, Data, sizeof View->Attributes);
  View->FilePathListLength = pathLength;
  View->Description = description;
  View->DescriptionSize = descriptionSize;
  View->FilePath = pathLength != 0 ? reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Data + pathAt) : NULL;
  View->OptionalData = Data + pathAt + pathLength;
  View->OptionalDataSize = Size - pathAt - pathLength;
  return EFI_SUCCESS;
}

// Lays out header, label and path in the order LoadOptionParse reads them. The caller owns the
// record; *Size is set only on success.
UINT8 *LoadOptionBuild(const CHAR16 *Label, const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN *Size) {
  const UINTN labelSize = WStrBytes(Label);
  const UINTN pathSize = DpTotalSize(Path);
  // The length field is 16 bits wide.
  if (pathSize == 0 || pathSize > 0xFFFF) return NULL;
  const UINTN size = SIZE_OF_EFI_LOAD_OPTION + labelSize + pathSize;
  auto *record = static_cast<UINT8 *>(PoolAllocCleared(size));
  if (record == NULL) return NULL;
  const UINT32 attributes = LOAD_OPTION_ACTIVE;
  const UINT16 pathLength = (UINT16)pathSize;
  MemCopyBytes(record, &attributes, sizeof attributes);
  MemCopyBytes(record + 4, &pathLength, sizeof pathLength);
  MemCopyBytes(record + SIZE_OF_EFI_LOAD_OPTION, Label, labelSize);
  MemCopyBytes(record + SIZE_OF_EFI_LOAD_OPTION + labelSize, Path, pathSize);
  *Size = size;
  return record;
}

// The longest name, "Driver" with four digits and the NUL, takes 11 of the 12 characters.
VOID LoadOptionName(const CHAR16 *KindWord, UINT16 Number, CHAR16 (&Name)[LoadOptionNameChars]) {
  (void)WStrFormat(Name, sizeof Name, u"%s%04x", KindWord, (UINT32)Number);  // the length is not needed
}

// Order is searched before the firmware is asked. With Order holding 0, 1 and 3 and an existing
// variable for 2, the result is 4.
BOOLEAN LoadOptionNumberUnused(const CHAR16 *KindWord, const UINT16 *Order, UINTN Count, UINT16 *Number) {
  for (UINT32 candidate = 0; candidate < 0xFFFF; ++candidate) {
    BOOLEAN listed = FALSE;
    for (UINTN i = 0; i < Count && !listed; ++i) listed = Order[i] == candidate;
    if (listed) continue;
    CHAR16 name[LoadOptionNameChars];
    LoadOptionName(KindWord, (UINT16)candidate, name);
    // Reset for each candidate, since GetVariable stores the needed size here. With size 0 and no
    // buffer, an existing variable answers EFI_BUFFER_TOO_SMALL.
    UINTN size = 0;
    // NOTE: only a plain "not found" frees a number; any other answer may
    // hide an option that a write would destroy.
    EFI_STATUS status = LibRuntimeServices->GetVariable(name, &EFI_GLOBAL_VARIABLE, NULL, &size, NULL);
    if (status != EFI_NOT_FOUND) continue;
    *Number = (UINT16)candidate;
    return TRUE;
  }
  return FALSE;
}
