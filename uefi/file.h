/*
 * Declares the binary interface through which a UEFI program reaches files on a volume.
 * EFI_SIMPLE_FILE_SYSTEM_PROTOCOL is the entry point: OpenVolume hands back the root directory as
 * an EFI_FILE_PROTOCOL, and Open on that yields further handles of the same type. GetInfo and
 * SetInfo select a record layout by GUID and pass the record through an untyped buffer. Caller and
 * firmware share these structures directly, so static_asserts pin the layouts for 32-bit and
 * 64-bit builds.
 */
#pragma once
// Simple file system, the file protocol and the information records that
// GetInfo/SetInfo exchange.

#include "uefi/base.h"

inline constexpr EFI_GUID EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID = {
    0x964e5b22, 0x6459, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
inline constexpr EFI_GUID EFI_FILE_INFO_ID = {
    0x09576e92, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
inline constexpr EFI_GUID EFI_FILE_SYSTEM_INFO_ID = {
    0x09576e93, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
inline constexpr EFI_GUID EFI_FILE_SYSTEM_VOLUME_LABEL_ID = {
    0xdb47d7d3, 0xfe81, 0x11d3, {0x9a, 0x35, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
// The second names are separate constants with equal values, so a GUID compared by content matches
// under either name, while a comparison of addresses does not.
inline constexpr EFI_GUID EFI_FILE_INFO_GUID = EFI_FILE_INFO_ID;
inline constexpr EFI_GUID EFI_FILE_SYSTEM_INFO_GUID = EFI_FILE_SYSTEM_INFO_ID;
inline constexpr EFI_GUID EFI_FILE_SYSTEM_VOLUME_LABEL_GUID = EFI_FILE_SYSTEM_VOLUME_LABEL_ID;

inline constexpr UINT64 EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION = 0x00010000;
inline constexpr UINT64 EFI_FILE_PROTOCOL_REVISION = 0x00010000;
inline constexpr UINT64 EFI_FILE_PROTOCOL_REVISION2 = 0x00020000;
inline constexpr UINT64 EFI_FILE_PROTOCOL_LATEST_REVISION = EFI_FILE_PROTOCOL_REVISION2;

// Open modes.
inline constexpr UINT64 EFI_FILE_MODE_READ = 0x0000000000000001ull;
inline constexpr UINT64 EFI_FILE_MODE_WRITE = 0x0000000000000002ull;
// Bit 63, so a mode must stay a full UINT64 on its way to Open. Creation is combined with read and
// write, giving 0x8000000000000003.
inline constexpr UINT64 EFI_FILE_MODE_CREATE = 0x8000000000000000ull;

// File attributes.
inline constexpr UINT64 EFI_FILE_READ_ONLY = 0x0000000000000001ull;
inline constexpr UINT64 EFI_FILE_HIDDEN = 0x0000000000000002ull;
inline constexpr UINT64 EFI_FILE_SYSTEM = 0x0000000000000004ull;
inline constexpr UINT64 EFI_FILE_RESERVED = 0x0000000000000008ull;
inline constexpr UINT64 EFI_FILE_DIRECTORY = 0x0000000000000010ull;
inline constexpr UINT64 EFI_FILE_ARCHIVE = 0x0000000000000020ull;
// Union of the settable bits: 0x01 + 0x02 + 0x04 + 0x10 + 0x20 = 0x37. The reserved bit 0x08 is
// left out.
inline constexpr UINT64 EFI_FILE_VALID_ATTR = 0x0000000000000037ull;

// --- Information records ---------------------------------------------------------------------

// Variable length: FileName (NUL-terminated) runs to Size bytes.
struct EFI_FILE_INFO {
  // Counts the whole record including the name and its terminator. For "a.txt" the name takes 6
  // CHAR16, or 12 bytes, so Size is 80 + 12 = 92.
  UINT64 Size;
  UINT64 FileSize;
  // Space the file occupies on the volume, which can exceed FileSize because storage is handed out
  // in whole allocation units.
  UINT64 PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;
  CHAR16 FileName[1];
};
// Bytes before the name. sizeof would give 88, since the one-element array ends at 82 and is
// padded to the 8-byte alignment; adding a name length to that would overstate the record.
inline constexpr UINTN SIZE_OF_EFI_FILE_INFO = 80;
static_assert(EFI_OFFSET(EFI_FILE_INFO, FileSize) == 8);
static_assert(EFI_OFFSET(EFI_FILE_INFO, PhysicalSize) == 16);
static_assert(EFI_OFFSET(EFI_FILE_INFO, CreateTime) == 24);
static_assert(EFI_OFFSET(EFI_FILE_INFO, LastAccessTime) == 40);
static_assert(EFI_OFFSET(EFI_FILE_INFO, ModificationTime) == 56);
static_assert(EFI_OFFSET(EFI_FILE_INFO, Attribute) == 72);
static_assert(EFI_OFFSET(EFI_FILE_INFO, FileName) == SIZE_OF_EFI_FILE_INFO);

// Natural alignment: VolumeSize at 16 on both widths.
struct EFI_FILE_SYSTEM_INFO {
  UINT64 Size;
  BOOLEAN ReadOnly;
  UINT64 VolumeSize;
  UINT64 FreeSpace;
  UINT32 BlockSize;
  CHAR16 VolumeLabel[1];
};
// Here too sizeof is larger: the label starts at 36, but 8-byte alignment rounds the structure up
// to 40. Use this constant plus the label's bytes, terminator included.
inline constexpr UINTN SIZE_OF_EFI_FILE_SYSTEM_INFO = 36;
static_assert(EFI_OFFSET(EFI_FILE_SYSTEM_INFO, ReadOnly) == 8);
static_assert(EFI_OFFSET(EFI_FILE_SYSTEM_INFO, VolumeSize) == 16);
static_assert(EFI_OFFSET(EFI_FILE_SYSTEM_INFO, FreeSpace) == 24);
static_assert(EFI_OFFSET(EFI_FILE_SYSTEM_INFO, BlockSize) == 32);
static_assert(EFI_OFFSET(EFI_FILE_SYSTEM_INFO, VolumeLabel) == SIZE_OF_EFI_FILE_SYSTEM_INFO);

struct EFI_FILE_SYSTEM_VOLUME_LABEL {
  CHAR16 VolumeLabel[1];
};
// The label begins at offset 0, so the record has no fixed part. Its buffer size is just the
// string: "ABC" needs 4 CHAR16, or 8 bytes.
inline constexpr UINTN SIZE_OF_EFI_FILE_SYSTEM_VOLUME_LABEL = 0;

// --- File protocol -------------------------------------------------------------------------------

struct EFI_FILE_PROTOCOL;
typedef EFI_FILE_PROTOCOL EFI_FILE;
typedef EFI_FILE_PROTOCOL *EFI_FILE_HANDLE;

// Carries one request of the Ex calls. With an Event the call may return before the work is done,
// so the token and Buffer must stay valid until the event is signalled; Status then holds the
// outcome.
struct EFI_FILE_IO_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  UINTN BufferSize;
  VOID *Buffer;
};

// FileName is resolved relative to This, which is how the root leads to every other file. The new
// handle is separate from This and needs its own Close.
typedef EFI_STATUS(EFIAPI *EFI_FILE_OPEN)(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle,
                                          const CHAR16 *FileName, UINT64 OpenMode,
                                          UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FILE_CLOSE)(EFI_FILE_PROTOCOL *This);
// Consumes the handle: it is closed even when the file could not be deleted, so This must not be
// used or closed afterwards.
typedef EFI_STATUS(EFIAPI *EFI_FILE_DELETE)(EFI_FILE_PROTOCOL *This);
// BufferSize is in bytes, capacity on entry and amount read on return. A successful read of 0
// bytes means the end. On a directory each read returns one EFI_FILE_INFO rather than raw data.
typedef EFI_STATUS(EFIAPI *EFI_FILE_READ)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize,
                                          VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_WRITE)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize,
                                           const VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_POSITION)(EFI_FILE_PROTOCOL *This, UINT64 *Position);
// An offset of all ones, 0xFFFFFFFFFFFFFFFF, moves to the end of the file, the usual step before
// appending.
typedef EFI_STATUS(EFIAPI *EFI_FILE_SET_POSITION)(EFI_FILE_PROTOCOL *This, UINT64 Position);
// InformationType decides which record Buffer receives. As the names vary in length, callers
// usually ask twice: a buffer that is too small fails with EFI_BUFFER_TOO_SMALL and BufferSize set
// to the bytes needed.
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_INFO)(EFI_FILE_PROTOCOL *This,
                                              const EFI_GUID *InformationType, UINTN *BufferSize,
                                              VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_SET_INFO)(EFI_FILE_PROTOCOL *This,
                                              const EFI_GUID *InformationType, UINTN BufferSize,
                                              const VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_FLUSH)(EFI_FILE_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_FILE_OPEN_EX)(EFI_FILE_PROTOCOL *This,
                                             EFI_FILE_PROTOCOL **NewHandle,
                                             const CHAR16 *FileName, UINT64 OpenMode,
                                             UINT64 Attributes, EFI_FILE_IO_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_FILE_READ_EX)(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_FILE_WRITE_EX)(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_FILE_FLUSH_EX)(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);

// The order of the members is the binary contract: a call goes through the slot at a fixed offset,
// so inserting or swapping members would invoke the wrong function.
struct EFI_FILE_PROTOCOL {
  // Check this before touching the Ex members; a revision 1 table ends after Flush.
  UINT64 Revision;
  EFI_FILE_OPEN Open;
  EFI_FILE_CLOSE Close;
  EFI_FILE_DELETE Delete;
  EFI_FILE_READ Read;
  EFI_FILE_WRITE Write;
  EFI_FILE_GET_POSITION GetPosition;
  EFI_FILE_SET_POSITION SetPosition;
  EFI_FILE_GET_INFO GetInfo;
  EFI_FILE_SET_INFO SetInfo;
  EFI_FILE_FLUSH Flush;
  // Revision 2 and later.
  EFI_FILE_OPEN_EX OpenEx;
  EFI_FILE_READ_EX ReadEx;
  EFI_FILE_WRITE_EX WriteEx;
  EFI_FILE_FLUSH_EX FlushEx;
};
static_assert(EFI_OFFSET(EFI_FILE_PROTOCOL, Open) == 8);
// Nine pointers lie between Revision and Flush: 8 + 9 * 8 = 80, or 8 + 9 * 4 = 44 with 32-bit
// pointers.
static_assert(EFI_OFFSET(EFI_FILE_PROTOCOL, Flush) == EFI_WIDTH(80, 44));
static_assert(sizeof(EFI_FILE_PROTOCOL) == EFI_WIDTH(120, 64));

// --- Simple file system -------------------------------------------------------------------------

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;
typedef EFI_SIMPLE_FILE_SYSTEM_PROTOCOL EFI_FILE_IO_INTERFACE;

typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME)(
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root);

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64 Revision;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME OpenVolume;
};
// Both widths give 16: with 32-bit pointers the members end at 12, and the alignment of the UINT64
// pads the rest.
static_assert(sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL) == EFI_WIDTH(16, 16));
