#pragma once
// The boot-option editor bcfg, shared by the groups that register it: each
// passes its record (for the package and the "is incorrect" frame) and the
// ids its package gives bcfg's messages.

#include "support/command_group.h"

struct BcfgMessages {
  EFI_STRING_ID Incorrect;          // "The argument '%s' is incorrect."
  EFI_STRING_ID IncorrectValue;     // "The argument '%s' has incorrect value."
  EFI_STRING_ID DriverOrBoot;       // "Driver or Boot must be selected."
  EFI_STRING_ID TooFew;             // "Too few arguments specified."
  EFI_STRING_ID FileNotOpen;        // "The file '%s' did not open."
  EFI_STRING_ID WriteFailed;        // "Unable to write to '%s' (%r)."
  EFI_STRING_ID ReadFailed;         // "Unable to read from '%s' (%r)."
  EFI_STRING_ID NoDevicePath;       // "The handle [%02x] does not have DevicePath."
  EFI_STRING_ID MultipleFiles;      // "The file '%s' matches multiple files."
  EFI_STRING_ID FileOpenFailed;     // "The file '%s' did not open: %r."
  EFI_STRING_ID NoDevicePathOfFile; // "The file '%s' could not convert to DevPath."
  EFI_STRING_ID NoUnusedTarget;     // "Could not find unused target index."
  EFI_STRING_ID Target;             // "Target = %04x."
  EFI_STRING_ID SetFailed;          // "Unable to set %s: %r."
  EFI_STRING_ID NumbersUnder;       // "Numbers must be under %d."
  EFI_STRING_ID NoOptions;          // "No options found."
  EFI_STRING_ID Option;             // one option of a dump
  EFI_STRING_ID Malformed;          // "The option '%s' is malformed."
};

// The handler body: bcfg driver|boot dump [-v] | add | addp | addh | rm | mv | -opt.
[[nodiscard]] UINT32 BcfgRun(const CommandGroup &Group, const BcfgMessages &Messages);
