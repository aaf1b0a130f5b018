#pragma once
// Profile-mask build setting: which optional command groups this build has.

#include "uefi/base.h"

inline constexpr UINT32 ShellProfileMask = 0xFF;
inline constexpr UINT32 ProfileDriver1 = 0x01;
inline constexpr UINT32 ProfileDebug1 = 0x02;
inline constexpr UINT32 ProfileInstall = 0x04;
inline constexpr UINT32 ProfileNetwork1 = 0x08;
