/*
 * Describes the packed data that carries user-interface resources and the two protocols that
 * manage it. A package list is a header followed by packages, each stating its own length and
 * type; a string package in turn holds a run of variable-length blocks. NewPackageList registers
 * such a list and returns an EFI_HII_HANDLE, which the other database calls and the string
 * protocol use to name it. Strings are then reached by handle, language and EFI_STRING_ID. Packed
 * structures mirror the byte stream, and static_asserts hold their offsets in place.
 */
#pragma once
// HII packages, the HII database and the HII string protocol.

#include "uefi/base.h"

inline constexpr EFI_GUID EFI_HII_DATABASE_PROTOCOL_GUID = {
    0xef9fc172, 0xa1b2, 0x4693, {0xb3, 0x27, 0x6d, 0x32, 0xfc, 0x41, 0x60, 0x42}};
inline constexpr EFI_GUID EFI_HII_STRING_PROTOCOL_GUID = {
    0x0fd96974, 0x23aa, 0x4cdc, {0xb9, 0xcb, 0x98, 0xd1, 0x77, 0x50, 0x32, 0x2a}};
// Carried by an image's handle when its resource section holds a package list.
inline constexpr EFI_GUID EFI_HII_PACKAGE_LIST_PROTOCOL_GUID = {
    0x6a1ee763, 0xd47a, 0x43b4, {0xaa, 0xbe, 0xef, 0x1d, 0xe2, 0xab, 0x56, 0xfc}};

// Opaque key of a registered package list. Being a VOID *, it gets no help from the compiler:
// passing some other object pointer in its place still builds.
typedef VOID *EFI_HII_HANDLE;
typedef CHAR16 *EFI_STRING;
// String ids are not stored next to the text. They follow from a block's place in the stream,
// counting from 1, so 0 never names a string.
typedef UINT16 EFI_STRING_ID;
typedef UINT16 EFI_IMAGE_ID;
typedef UINT32 EFI_HII_FONT_STYLE;

// --- Packages ------------------------------------------------------------------------------

inline constexpr UINT8 EFI_HII_PACKAGE_TYPE_ALL = 0x00;
inline constexpr UINT8 EFI_HII_PACKAGE_TYPE_GUID = 0x01;
inline constexpr UINT8 EFI_HII_PACKAGE_FORMS = 0x02;
inline constexpr UINT8 EFI_HII_PACKAGE_STRINGS = 0x04;
inline constexpr UINT8 EFI_HII_PACKAGE_FONTS = 0x05;
inline constexpr UINT8 EFI_HII_PACKAGE_IMAGES = 0x06;
inline constexpr UINT8 EFI_HII_PACKAGE_SIMPLE_FONTS = 0x07;
inline constexpr UINT8 EFI_HII_PACKAGE_DEVICE_PATH = 0x08;
inline constexpr UINT8 EFI_HII_PACKAGE_KEYBOARD_LAYOUT = 0x09;
inline constexpr UINT8 EFI_HII_PACKAGE_ANIMATIONS = 0x0a;
inline constexpr UINT8 EFI_HII_PACKAGE_END = 0xdf;
// Types 0xe0 through 0xff, both ends included, form the range set aside for system firmware.
inline constexpr UINT8 EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN = 0xe0;
inline constexpr UINT8 EFI_HII_PACKAGE_TYPE_SYSTEM_END = 0xff;

// String block types.
inline constexpr UINT8 EFI_HII_SIBT_END = 0x00;
inline constexpr UINT8 EFI_HII_SIBT_STRING_SCSU = 0x10;
inline constexpr UINT8 EFI_HII_SIBT_STRING_SCSU_FONT = 0x11;
inline constexpr UINT8 EFI_HII_SIBT_STRINGS_SCSU = 0x12;
inline constexpr UINT8 EFI_HII_SIBT_STRINGS_SCSU_FONT = 0x13;
inline constexpr UINT8 EFI_HII_SIBT_STRING_UCS2 = 0x14;
inline constexpr UINT8 EFI_HII_SIBT_STRING_UCS2_FONT = 0x15;
inline constexpr UINT8 EFI_HII_SIBT_STRINGS_UCS2 = 0x16;
inline constexpr UINT8 EFI_HII_SIBT_STRINGS_UCS2_FONT = 0x17;
inline constexpr UINT8 EFI_HII_SIBT_DUPLICATE = 0x20;
// The values run against the names: 0x21 has the 16-bit count and 0x22 the 8-bit one. Mixing them
// up makes a walker advance by the wrong size and misread all that follows.
inline constexpr UINT8 EFI_HII_SIBT_SKIP2 = 0x21;
inline constexpr UINT8 EFI_HII_SIBT_SKIP1 = 0x22;
inline constexpr UINT8 EFI_HII_SIBT_EXT1 = 0x30;
inline constexpr UINT8 EFI_HII_SIBT_EXT2 = 0x31;
inline constexpr UINT8 EFI_HII_SIBT_EXT4 = 0x32;
// Appears as the BlockType2 of an extension block, not as a leading BlockType.
inline constexpr UINT8 EFI_HII_SIBT_FONT = 0x40;

// Short names as written in the standard's tables.
inline constexpr UINT8 SIBT_END = EFI_HII_SIBT_END;
inline constexpr UINT8 SIBT_STRING_UCS2 = EFI_HII_SIBT_STRING_UCS2;
inline constexpr UINT8 SIBT_STRINGS_UCS2 = EFI_HII_SIBT_STRINGS_UCS2;
inline constexpr UINT8 SIBT_DUPLICATE = EFI_HII_SIBT_DUPLICATE;
inline constexpr UINT8 SIBT_SKIP1 = EFI_HII_SIBT_SKIP1;
inline constexpr UINT8 SIBT_SKIP2 = EFI_HII_SIBT_SKIP2;
inline constexpr UINT8 SIBT_EXT1 = EFI_HII_SIBT_EXT1;
inline constexpr UINT8 SIBT_EXT2 = EFI_HII_SIBT_EXT2;
inline constexpr UINT8 SIBT_EXT4 = EFI_HII_SIBT_EXT4;

#pragma pack(push, 1)

// Packages follow the header back to back, the last one an EFI_HII_PACKAGE_END header.
struct EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  // Covers the whole list, this 20-byte header and the end package included. A list with no other
  // content is 20 + 4 = 24 bytes.
  UINT32 PackageLength;
};

// Length (24 bits, the whole package) and Type (8 bits) share one little-endian UINT32.
struct EFI_HII_PACKAGE_HEADER {
  // At most 0xffffff bytes. A string package of 0x123 bytes is stored as 0x04000123, in memory 23
  // 01 00 04; the end package is 04 00 00 df. Adding Length to a package's address gives the next
  // one, so a walker must reject values below 4 or it may never advance.
  UINT32 Length : 24;
  UINT32 Type : 8;
};

struct EFI_HII_GUID_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  EFI_GUID Guid;
};

// Language is an ASCII RFC 4646 tag, NUL-terminated, ending at HdrSize; the string
// blocks start at StringInfoOffset.
struct EFI_HII_STRING_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // Includes the language tag and its terminator: for "en-US" it is 46 + 6 = 52.
  UINT32 HdrSize;
  // Counted from the start of the package, not from the end of this header.
  UINT32 StringInfoOffset;
  CHAR16 LanguageWindow[16];
  // Id of the string, within this package, that holds the language's readable name.
  EFI_STRING_ID LanguageName;
  CHAR8 Language[1];
};

// Common first byte of every block. Read it first, then pick the matching structure to learn the
// block's size and how many ids it uses up. For example, one string, a skip of 3 and another
// string give the two strings ids 1 and 5.
struct EFI_HII_STRING_BLOCK {
  UINT8 BlockType;
};

struct EFI_HII_SIBT_END_BLOCK {
  EFI_HII_STRING_BLOCK Header;
};
// StringText is NUL-terminated.
struct EFI_HII_SIBT_STRING_UCS2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  CHAR16 StringText[1];
};
// Holds StringCount strings back to back, each with its own terminator, and uses that many
// consecutive ids. Finding the nth string means scanning past those before it.
struct EFI_HII_SIBT_STRINGS_UCS2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16 StringCount;
  CHAR16 StringText[1];
};
// The text is a byte string in compressed Unicode form ending in a zero byte, so it must not be
// read as CHAR16.
struct EFI_HII_SIBT_STRING_SCSU_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 StringText[1];
};
// Takes an id of its own but has no text: a lookup continues with the string that StringId names.
// A reader should guard against blocks that refer to each other in a circle.
struct EFI_HII_SIBT_DUPLICATE_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  EFI_STRING_ID StringId;
};
// Leaves SkipCount ids without a string, which keeps later ids stable where this language has no
// text. The block itself stays 2 bytes long whatever the count.
struct EFI_HII_SIBT_SKIP1_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 SkipCount;
};
struct EFI_HII_SIBT_SKIP2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16 SkipCount;
};
// The three extension forms differ only in the width of Length, 8, 16 or 32 bits. BlockType2 tells
// what the block holds, and Length lets a reader step over kinds it does not know.
struct EFI_HII_SIBT_EXT1_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT8 Length;
};
struct EFI_HII_SIBT_EXT2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
};
struct EFI_HII_SIBT_EXT4_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT32 Length;
};

#pragma pack(pop)

// These sizes hold only under the byte packing above. Without it the UINT16 in the skip block, for
// one, would move to offset 2 and the size would grow from 3 to 4.
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20);
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4);
static_assert(sizeof(EFI_HII_GUID_PACKAGE_HDR) == 20);
static_assert(EFI_OFFSET(EFI_HII_STRING_PACKAGE_HDR, HdrSize) == 4);
static_assert(EFI_OFFSET(EFI_HII_STRING_PACKAGE_HDR, StringInfoOffset) == 8);
static_assert(EFI_OFFSET(EFI_HII_STRING_PACKAGE_HDR, LanguageWindow) == 12);
static_assert(EFI_OFFSET(EFI_HII_STRING_PACKAGE_HDR, LanguageName) == 44);
static_assert(EFI_OFFSET(EFI_HII_STRING_PACKAGE_HDR, Language) == 46);
// One more than the fixed part, because Language[1] is counted. Compute a header's size from
// offset 46 plus the tag and its terminator.
static_assert(sizeof(EFI_HII_STRING_PACKAGE_HDR) == 47);
static_assert(EFI_OFFSET(EFI_HII_SIBT_STRING_UCS2_BLOCK, StringText) == 1);
static_assert(EFI_OFFSET(EFI_HII_SIBT_STRINGS_UCS2_BLOCK, StringText) == 3);
static_assert(sizeof(EFI_HII_SIBT_SKIP2_BLOCK) == 3);
static_assert(sizeof(EFI_HII_SIBT_EXT4_BLOCK) == 6);

// --- Fonts as far as the string protocol needs them ---------------------------------------------

inline constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_NORMAL = 0x00000000;
inline constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_BOLD = 0x00000001;
inline constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_ITALIC = 0x00000002;
inline constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_EMBOSS = 0x00010000;
inline constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_OUTLINE = 0x00020000;
inline constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_SHADOW = 0x00040000;
inline constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_UNDERLINE = 0x00080000;
inline constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_DBL_UNDER = 0x00100000;

// The name starts at offset 6 and runs to its terminator, so a record needs 6 + 2 * (length + 1)
// bytes; sizeof, at 8, has room only for an empty name.
struct EFI_FONT_INFO {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16 FontSize;
  CHAR16 FontName[1];
};

// Keyboard layouts are passed through opaquely; the descriptors follow.
#pragma pack(push, 1)
struct EFI_HII_KEYBOARD_LAYOUT {
  // Length of this layout in bytes including its descriptors, which makes it the step to the next
  // layout in a package.
  UINT16 LayoutLength;
  EFI_GUID Guid;
  UINT32 LayoutDescriptorStringOffset;
  UINT8 DescriptorCount;
};
#pragma pack(pop)
// 2 + 16 + 4 + 1 = 23, with the first descriptor following at that odd offset.
static_assert(sizeof(EFI_HII_KEYBOARD_LAYOUT) == 23);

// --- HII database protocol ----------------------------------------------------------------------

typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;
// Each kind of event has its own bit. The callback gets the one that occurred in NotifyType.
inline constexpr EFI_HII_DATABASE_NOTIFY_TYPE EFI_HII_DATABASE_NOTIFY_NEW_PACK = 0x00000001;
inline constexpr EFI_HII_DATABASE_NOTIFY_TYPE EFI_HII_DATABASE_NOTIFY_REMOVE_PACK = 0x00000002;
inline constexpr EFI_HII_DATABASE_NOTIFY_TYPE EFI_HII_DATABASE_NOTIFY_EXPORT_PACK = 0x00000004;
inline constexpr EFI_HII_DATABASE_NOTIFY_TYPE EFI_HII_DATABASE_NOTIFY_ADD_PACK = 0x00000008;

struct EFI_HII_DATABASE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NOTIFY)(UINT8 PackageType,
                                                    const EFI_GUID *PackageGuid,
                                                    const EFI_HII_PACKAGE_HEADER *Package,
                                                    EFI_HII_HANDLE Handle,
                                                    EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

// The database keeps its own copy of the list, so the caller may release PackageList after
// success. Keep the returned Handle: removal, update and string lookup depend on it.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NEW_PACK)(
    const EFI_HII_DATABASE_PROTOCOL *This, const EFI_HII_PACKAGE_LIST_HEADER *PackageList,
    EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REMOVE_PACK)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                         EFI_HII_HANDLE Handle);
// Works by package type: types present in the new list replace the old packages of that type,
// while the rest of the registered list stays.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UPDATE_PACK)(
    const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
    const EFI_HII_PACKAGE_LIST_HEADER *PackageList);
// HandleBufferLength is in bytes, not handles, and returns the size needed when the buffer is too
// small. PackageGuid applies only to EFI_HII_PACKAGE_TYPE_GUID and is null otherwise.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_LIST_PACKS)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                        UINT8 PackageType,
                                                        const EFI_GUID *PackageGuid,
                                                        UINTN *HandleBufferLength,
                                                        EFI_HII_HANDLE *Handle);
// A null Handle exports every registered list, one after another; step through the result by each
// PackageLength.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_EXPORT_PACKS)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                          EFI_HII_HANDLE Handle,
                                                          UINTN *BufferSize,
                                                          EFI_HII_PACKAGE_LIST_HEADER *Buffer);
// NotifyHandle receives the token that UnregisterPackageNotify needs. A driver must unregister
// before it unloads, or the database would call into code that is gone.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REGISTER_NOTIFY)(
    const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *PackageGuid,
    EFI_HII_DATABASE_NOTIFY PackageNotifyFn, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
    EFI_HANDLE *NotifyHandle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UNREGISTER_NOTIFY)(
    const EFI_HII_DATABASE_PROTOCOL *This, EFI_HANDLE NotificationHandle);
// The byte length is only 16 bits wide, so one call can return at most 65535 / 16 = 4095 whole
// GUIDs.
typedef EFI_STATUS(EFIAPI *EFI_HII_FIND_KEYBOARD_LAYOUTS)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                          UINT16 *KeyGuidBufferLength,
                                                          EFI_GUID *KeyGuidBuffer);
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_KEYBOARD_LAYOUT)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                        const EFI_GUID *KeyGuid,
                                                        UINT16 *KeyboardLayoutLength,
                                                        EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout);
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_KEYBOARD_LAYOUT)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                        const EFI_GUID *KeyGuid);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_GET_PACK_HANDLE)(
    const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE PackageListHandle,
    EFI_HANDLE *DriverHandle);

// Unlike the file protocol there is no Revision member; the table starts directly with its first
// function, and the eleven pointers give 88 or 44 bytes.
struct EFI_HII_DATABASE_PROTOCOL {
  EFI_HII_DATABASE_NEW_PACK NewPackageList;
  EFI_HII_DATABASE_REMOVE_PACK RemovePackageList;
  EFI_HII_DATABASE_UPDATE_PACK UpdatePackageList;
  EFI_HII_DATABASE_LIST_PACKS ListPackageLists;
  EFI_HII_DATABASE_EXPORT_PACKS ExportPackageLists;
  EFI_HII_DATABASE_REGISTER_NOTIFY RegisterPackageNotify;
  EFI_HII_DATABASE_UNREGISTER_NOTIFY UnregisterPackageNotify;
  EFI_HII_FIND_KEYBOARD_LAYOUTS FindKeyboardLayouts;
  EFI_HII_GET_KEYBOARD_LAYOUT GetKeyboardLayout;
  EFI_HII_SET_KEYBOARD_LAYOUT SetKeyboardLayout;
  EFI_HII_DATABASE_GET_PACK_HANDLE GetPackageListHandle;
};
static_assert(sizeof(EFI_HII_DATABASE_PROTOCOL) == EFI_WIDTH(88, 44));

// --- HII string protocol ------------------------------------------------------------------------

struct EFI_HII_STRING_PROTOCOL;

// StringId is an output here: the new string gets an id that SetString can later use to supply its
// text in other languages.
typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_STRING)(const EFI_HII_STRING_PROTOCOL *This,
                                               EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID *StringId, const CHAR8 *Language,
                                               const CHAR16 *LanguageName, const CHAR16 *String,
                                               const EFI_FONT_INFO *StringFontInfo);
// StringSize is in bytes including the terminator, capacity on entry and actual size on return. If
// StringFontInfo is given, the callee allocates the font record and the caller frees it.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_STRING)(const EFI_HII_STRING_PROTOCOL *This,
                                               const CHAR8 *Language, EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID StringId, EFI_STRING String,
                                               UINTN *StringSize,
                                               EFI_FONT_INFO **StringFontInfo);
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_STRING)(const EFI_HII_STRING_PROTOCOL *This,
                                               EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID StringId, const CHAR8 *Language,
                                               const CHAR16 *String,
                                               const EFI_FONT_INFO *StringFontInfo);
// Returns the tags as one ASCII string separated by semicolons, such as "en-US;fr-FR", which needs
// 12 bytes with its terminator.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_LANGUAGES)(const EFI_HII_STRING_PROTOCOL *This,
                                                  EFI_HII_HANDLE PackageList, CHAR8 *Languages,
                                                  UINTN *LanguagesSize);
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_2ND_LANGUAGES)(const EFI_HII_STRING_PROTOCOL *This,
                                                      EFI_HII_HANDLE PackageList,
                                                      const CHAR8 *PrimaryLanguage,
                                                      CHAR8 *SecondaryLanguages,
                                                      UINTN *SecondaryLanguagesSize);

// Argument order varies between members: GetString takes Language before PackageList, while
// SetString takes it after StringId.
struct EFI_HII_STRING_PROTOCOL {
  EFI_HII_NEW_STRING NewString;
  EFI_HII_GET_STRING GetString;
  EFI_HII_SET_STRING SetString;
  EFI_HII_GET_LANGUAGES GetLanguages;
  EFI_HII_GET_2ND_LANGUAGES GetSecondaryLanguages;
};
static_assert(sizeof(EFI_HII_STRING_PROTOCOL) == EFI_WIDTH(40, 20));
