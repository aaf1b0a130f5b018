/*
 * Declares the interface that stores bitmaps in HII package lists and draws them. NewImage yields
 * an id that the get, set and draw-by-id calls take together with the same package list, while
 * DrawImage works on a bitmap the caller already holds. Drawing targets use EFI_IMAGE_OUTPUT from
 * the font header, so text and images can be composed into one output.
 */
#pragma once
// HII image protocol: member table and the image record.

#include "uefi/base.h"
#include "uefi/graphics_output.h"
#include "uefi/hii.h"
#include "uefi/hii_font.h"

inline constexpr EFI_GUID EFI_HII_IMAGE_PROTOCOL_GUID = {
    0x31a6406a, 0x6bdf, 0x4e46, {0xb2, 0xa2, 0xeb, 0xaa, 0x89, 0xc4, 0x09, 0x20}};

typedef UINT32 EFI_HII_DRAW_FLAGS;
inline constexpr UINT32 EFI_IMAGE_TRANSPARENT = 0x00000001;

// The pixel count is not stored; it follows from Width * Height, so a 10 by 4 image needs 40
// entries in Bitmap.
struct EFI_IMAGE_INPUT {
  UINT32 Flags;
  UINT16 Width;
  UINT16 Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
};

struct EFI_HII_IMAGE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This,
                                              EFI_HII_HANDLE PackageList, EFI_IMAGE_ID *ImageId,
                                              const EFI_IMAGE_INPUT *Image);
// Image is not const here, unlike in the neighbouring calls, because the callee fills in the
// caller's record.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This,
                                              EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                              EFI_IMAGE_INPUT *Image);
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This,
                                              EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                              const EFI_IMAGE_INPUT *Image);
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This,
                                               EFI_HII_DRAW_FLAGS Flags,
                                               const EFI_IMAGE_INPUT *Image,
                                               EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY);
// The image is named by list and id, which spares the caller a GetImage call before drawing.
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE_ID)(const EFI_HII_IMAGE_PROTOCOL *This,
                                                  EFI_HII_DRAW_FLAGS Flags,
                                                  EFI_HII_HANDLE PackageList,
                                                  EFI_IMAGE_ID ImageId, EFI_IMAGE_OUTPUT **Blt,
                                                  UINTN BltX, UINTN BltY);

struct EFI_HII_IMAGE_PROTOCOL {
  EFI_HII_NEW_IMAGE NewImage;
  EFI_HII_GET_IMAGE GetImage;
  EFI_HII_SET_IMAGE SetImage;
  EFI_HII_DRAW_IMAGE DrawImage;
  EFI_HII_DRAW_IMAGE_ID DrawImageId;
};
