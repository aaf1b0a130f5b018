/*
 * Describes a loaded executable to itself and to others: its origin, its load options and its
 * memory range. The assertions pin the layout, because firmware fills this record and separately
 * built images read it.
 */
#pragma once
// Loaded image protocol: where an image came from and where it lies in memory.

#include "uefi/base.h"
#include "uefi/boot_services.h"
#include "uefi/device_path.h"

struct EFI_SYSTEM_TABLE;

inline constexpr EFI_GUID EFI_LOADED_IMAGE_PROTOCOL_GUID = {
    0x5b1b31a1, 0x9562, 0x11d2, {0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

inline constexpr UINT32 EFI_LOADED_IMAGE_PROTOCOL_REVISION = 0x1000;

struct EFI_LOADED_IMAGE_PROTOCOL {
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE *SystemTable;

  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  VOID *Reserved;

  UINT32 LoadOptionsSize;
  VOID *LoadOptions;

  VOID *ImageBase;
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  EFI_IMAGE_UNLOAD Unload;
};
typedef EFI_LOADED_IMAGE_PROTOCOL EFI_LOADED_IMAGE;

// Two four-byte memory types fill offsets 80 to 87, which puts Unload at 88; a wider enum would
// move it.
static_assert(sizeof(EFI_MEMORY_TYPE) == 4);
static_assert(EFI_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, ParentHandle) == EFI_WIDTH(8, 4));
static_assert(EFI_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == EFI_WIDTH(24, 12));
static_assert(EFI_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, FilePath) == EFI_WIDTH(32, 16));
static_assert(EFI_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == EFI_WIDTH(48, 24));
static_assert(EFI_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == EFI_WIDTH(56, 28));
static_assert(EFI_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, ImageBase) == EFI_WIDTH(64, 32));
// With 32-bit pointers ImageBase ends at 36, and eight-byte alignment of UINT64 moves ImageSize to
// 40. A build that aligns UINT64 to four bytes fails here.
static_assert(EFI_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, ImageSize) == EFI_WIDTH(72, 40));
static_assert(EFI_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, ImageCodeType) == EFI_WIDTH(80, 48));
static_assert(EFI_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, Unload) == EFI_WIDTH(88, 56));
static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == EFI_WIDTH(96, 64));
