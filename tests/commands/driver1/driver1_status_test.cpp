// The Driver1 group's status mapping: what disconnect, unload and drvdiag
// return for a failing firmware status.
#include <gtest/gtest.h>

#include "commands/driver1/driver1.h"

namespace {

TEST(Driver1Status, FirmwareStatusesMapToShellStatuses) {
  struct Case {
    EFI_STATUS Status;
    UINT32 Shell;
  } cases[] = {
      {EFI_SUCCESS, SHELL_SUCCESS},
      {EFI_WARN_UNKNOWN_GLYPH, SHELL_SUCCESS},  // a warning is no failure
      {EFI_SECURITY_VIOLATION, SHELL_SECURITY_VIOLATION},
      {EFI_INVALID_PARAMETER, SHELL_INVALID_PARAMETER},
      {EFI_NOT_FOUND, SHELL_NOT_FOUND},
      {EFI_DEVICE_ERROR, SHELL_NOT_FOUND},
      {EFI_UNSUPPORTED, SHELL_NOT_FOUND},
      {EFI_ACCESS_DENIED, SHELL_NOT_FOUND},
      {EFI_OUT_OF_RESOURCES, SHELL_NOT_FOUND},
  };
  for (const Case &c : cases) EXPECT_EQ(Driver1StatusToShell(c.Status), c.Shell) << std::hex << c.Status;
}

}  // namespace
