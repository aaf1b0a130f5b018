#pragma once
// The HII database and string protocols: package lists kept by value, string
// packages indexed by id.

#include "uefi/base.h"
#include "uefi/hii.h"

namespace host::hii {

// The protocol instances InstallHii publishes (usable without a machine;
// without one, a driver handle's device path is not looked up).
EFI_HII_DATABASE_PROTOCOL *HiiDatabaseProtocol();
EFI_HII_STRING_PROTOCOL *HiiStringProtocol();

// Forgets every package list (InstallHii starts from an empty database).
void ResetHii();

}  // namespace host::hii

namespace host {

// Both protocols on one handle, over an empty database.
void InstallHii();

}  // namespace host
