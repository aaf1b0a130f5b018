#pragma once
// Boot and driver options: the EFI_LOAD_OPTION record read with bounds, built
// from a label and a path, and the Boot####/Driver#### variables by number.

#include "uefi/base.h"
#include "uefi/device_path.h"

// What one option record holds; every pointer lies inside the parsed buffer.
struct LoadOptionView {
  UINT32 Attributes;
  UINT16 FilePathListLength;
  const CHAR16 *Description;
  UINTN DescriptionSize;  // bytes, the NUL included
  const EFI_DEVICE_PATH_PROTOCOL *FilePath;
  const UINT8 *OptionalData;
  UINTN OptionalDataSize;
};

// Reads a record of Size bytes. EFI_VOLUME_CORRUPTED when it is shorter than
// its header, its description has no NUL inside it, its path list runs past
// its end, or the first path in the list does not end inside FilePathListLength
// (so a text conversion never walks out of the record). Data must be 2-byte
// aligned, as a pool buffer is.
[[nodiscard]] EFI_STATUS LoadOptionParse(const UINT8 *Data, UINTN Size, LoadOptionView *View);

// A new pool record: active, Label as the description, Path as the only path,
// no optional data; NULL when memory runs out or the path is malformed.
UINT8 *LoadOptionBuild(const CHAR16 *Label, const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN *Size);

// The variable name of an option, "Boot%04x" or "Driver%04x" (upper-case digits).
inline constexpr UINTN LoadOptionNameChars = 12;
VOID LoadOptionName(const CHAR16 *KindWord, UINT16 Number, CHAR16 (&Name)[LoadOptionNameChars]);

// The lowest number from 0 to 0xFFFE that is neither in Order nor the number
// of an existing option variable of that kind. FALSE when there is none.
[[nodiscard]] BOOLEAN LoadOptionNumberUnused(const CHAR16 *KindWord, const UINT16 *Order, UINTN Count,
                                             UINT16 *Number);
