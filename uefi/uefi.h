#pragma once
// Everything in uefi/: firmware types, services and protocols.

#include "uefi/base.h"
#include "uefi/block_io.h"
#include "uefi/boot_services.h"
#include "uefi/console.h"
#include "uefi/device_path.h"
#include "uefi/file.h"
#include "uefi/global_variable.h"
#include "uefi/hii.h"
#include "uefi/loaded_image.h"
#include "uefi/runtime_services.h"
#include "uefi/shell.h"
#include "uefi/system_table.h"
#include "uefi/unicode_collation.h"
