#pragma once
// Consistent mapping names (HD0a65535a1:): they depend only on the hardware,
// not on the order the firmware reports handles in. A name is a media-type
// prefix, the index of the device's hardware-only path among those of all
// handles, and a suffix that encodes its nodes' data alternately in letters
// (base 25, "a" to "y") and in decimal digits.

#include "uefi/uefi.h"

// A NULL-terminated pool array of distinct hardware paths, sorted by text.
typedef EFI_DEVICE_PATH_PROTOCOL **ConsistentNameTable;

struct GrowingText {
  CHAR16 *Str;  // pool, or NULL while nothing was appended
  UINTN Size;   // bytes of Str's text with its terminator
};

struct ConsistentNameBuilder {
  UINTN HiIndex;
  UINT32 MediaType;  // 0 none yet, 1 floppy, 2 hard disk, 3 CD-ROM
  GrowingText Suffix;
  BOOLEAN NextIsDecimal;  // the first item goes in letters
};

// EFI_OUT_OF_RESOURCES when the array cannot be made. A failing handle query
// gives an empty table.
[[nodiscard]] EFI_STATUS ConsistentNameTableCreate(ConsistentNameTable *Table);
[[nodiscard]] EFI_STATUS ConsistentNameTableFree(ConsistentNameTable Table);
// New pool name ending in ":", or NULL when the hardware path is not in the table.
CHAR16 *ConsistentNameOf(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, ConsistentNameTable Table);
// As ConsistentNameOf, telling why there is none: EFI_NOT_FOUND (no table, a
// path not in it), EFI_OUT_OF_RESOURCES, ...
[[nodiscard]] EFI_STATUS ConsistentNameRead(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, ConsistentNameTable Table,
                                            CHAR16 **Name);
// New pool path of the hardware nodes (a lone end node when there is none);
// NULL when no memory.
EFI_DEVICE_PATH_PROTOCOL *HardwarePathOf(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
BOOLEAN HardwareNodeIs(const EFI_DEVICE_PATH_PROTOCOL *Node);

// Appends the formatted text; returns Text->Str. Nothing is appended when
// memory runs out.
CHAR16 *GrowingTextAppend(GrowingText *Text, const CHAR16 *Format, ...);
[[nodiscard]] EFI_STATUS SuffixAppendNumber(ConsistentNameBuilder *Builder, UINT64 Value);
[[nodiscard]] EFI_STATUS SuffixAppendText(ConsistentNameBuilder *Builder, const CHAR16 *Text);
[[nodiscard]] EFI_STATUS SuffixAppendLetters(GrowingText *Text, UINT64 Value);
