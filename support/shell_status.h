#pragma once
// Shell statuses: what every command handler returns (the low bits of the
// matching EFI_STATUS).

#include "uefi/base.h"

inline constexpr UINT32 SHELL_SUCCESS = 0;
inline constexpr UINT32 SHELL_INVALID_PARAMETER = 2;
inline constexpr UINT32 SHELL_UNSUPPORTED = 3;
inline constexpr UINT32 SHELL_DEVICE_ERROR = 7;
inline constexpr UINT32 SHELL_WRITE_PROTECTED = 8;
inline constexpr UINT32 SHELL_OUT_OF_RESOURCES = 9;
inline constexpr UINT32 SHELL_VOLUME_FULL = 11;
inline constexpr UINT32 SHELL_NOT_FOUND = 14;
inline constexpr UINT32 SHELL_ACCESS_DENIED = 15;
inline constexpr UINT32 SHELL_ALREADY_STARTED = 20;
inline constexpr UINT32 SHELL_ABORTED = 21;
inline constexpr UINT32 SHELL_SECURITY_VIOLATION = 26;
inline constexpr UINT32 SHELL_NOT_EQUAL = 27;
