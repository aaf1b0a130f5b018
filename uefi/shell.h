/*
 * Lays out the two interfaces a UEFI shell offers to programs: a table of shell services, and a
 * small record with one program's arguments and standard streams. A program reads its arguments
 * and stream handles from the record, then passes such handles to the file calls in the table. The
 * table's calls take no This pointer, so they act on the shell's own state, such as its
 * environment, mappings and current directory. File searches return linked lists, which the caller
 * gives back through FreeFileList.
 */
#pragma once
// The shell protocol (version 2.0) and the shell parameters protocol.

#include "uefi/base.h"
#include "uefi/device_path.h"
#include "uefi/file.h"

inline constexpr EFI_GUID EFI_SHELL_PROTOCOL_GUID = {
    0x6302d008, 0x7f9b, 0x4f30, {0x87, 0xac, 0x60, 0xc9, 0xfe, 0xf5, 0xda, 0x4e}};
inline constexpr EFI_GUID EFI_SHELL_PARAMETERS_PROTOCOL_GUID = {
    0x752f3136, 0x4e16, 0x4fdc, {0xa2, 0x2a, 0xe5, 0xf4, 0x68, 0x12, 0xf4, 0xca}};
// Vendor GUIDs under which shell environment variables and aliases are stored.
inline constexpr EFI_GUID SHELL_VARIABLE_GUID = {
    0x158def5a, 0xf656, 0x419c, {0xb0, 0x27, 0x7a, 0x31, 0x92, 0xc0, 0x79, 0xd2}};
// Aliases have their own GUID, so an alias and an environment variable can share a name without
// colliding.
inline constexpr EFI_GUID SHELL_ALIAS_VARIABLE_GUID = {
    0x0053d9d6, 0x2659, 0x4599, {0xa2, 0x6b, 0xef, 0x45, 0x36, 0xe6, 0x31, 0xa9}};

// Compare these with MajorVersion and MinorVersion in the table before relying on members from a
// later version.
inline constexpr UINT32 EFI_SHELL_MAJOR_VERSION = 2;
inline constexpr UINT32 EFI_SHELL_MINOR_VERSION = 0;

// An opaque pointer. As it is plain VOID *, the compiler accepts any object pointer in its place,
// so a wrong argument goes unnoticed.
typedef VOID *SHELL_FILE_HANDLE;

// One entry of a file list; the list head is a record whose Link alone is used.
struct EFI_SHELL_FILE_INFO {
  // Being first, Link has the same address as its record, so a link pointer converts directly. The
  // list is circular: a walk begins at the head's forward link and stops on reaching the head
  // again, without reading the head's other fields.
  LIST_ENTRY Link;
  // The result of opening this one file, so check it before using Handle; one entry can fail while
  // the list as a whole succeeds.
  EFI_STATUS Status;
  const CHAR16 *FullName;
  const CHAR16 *FileName;
  SHELL_FILE_HANDLE Handle;
  EFI_FILE_INFO *Info;
};
static_assert(EFI_OFFSET(EFI_SHELL_FILE_INFO, Status) == EFI_WIDTH(16, 8));
static_assert(EFI_OFFSET(EFI_SHELL_FILE_INFO, Info) == EFI_WIDTH(48, 24));
static_assert(sizeof(EFI_SHELL_FILE_INFO) == EFI_WIDTH(56, 28));

typedef UINT32 EFI_SHELL_DEVICE_NAME_FLAGS;
// The two flags are separate bits and may be combined to allow both sources for the name.
inline constexpr EFI_SHELL_DEVICE_NAME_FLAGS EFI_DEVICE_NAME_USE_COMPONENT_NAME = 0x00000001;
inline constexpr EFI_SHELL_DEVICE_NAME_FLAGS EFI_DEVICE_NAME_USE_DEVICE_PATH = 0x00000002;

// --- Shell protocol members -------------------------------------------------------------------

typedef EFI_STATUS(EFIAPI *EFI_SHELL_EXECUTE)(EFI_HANDLE *ParentImageHandle,
                                              const CHAR16 *CommandLine, CHAR16 **Environment,
                                              EFI_STATUS *StatusCode);
// The returned string is const and belongs to the shell: copy it to keep or change it, and do not
// free it.
typedef const CHAR16 *(EFIAPI *EFI_SHELL_GET_ENV)(const CHAR16 *Name);
// Volatile true means the value does not survive a reset.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_ENV)(const CHAR16 *Name, const CHAR16 *Value,
                                              BOOLEAN Volatile);
// Volatile is an output here, telling how the alias is stored, while SetAlias takes it as an
// input.
typedef const CHAR16 *(EFIAPI *EFI_SHELL_GET_ALIAS)(const CHAR16 *Alias, BOOLEAN *Volatile);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_ALIAS)(const CHAR16 *Command, const CHAR16 *Alias,
                                                BOOLEAN Replace, BOOLEAN Volatile);
// HelpText receives a new buffer that the caller must free.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_HELP_TEXT)(const CHAR16 *Command,
                                                    const CHAR16 *Sections, CHAR16 **HelpText);
typedef const EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *EFI_SHELL_GET_DEVICE_PATH_FROM_MAP)(
    const CHAR16 *Mapping);
// DevicePath is passed by address because the call moves it past the part the mapping covers,
// leaving it at the remainder. Keep a copy of the original pointer if it is needed later.
typedef const CHAR16 *(EFIAPI *EFI_SHELL_GET_MAP_FROM_DEVICE_PATH)(
    EFI_DEVICE_PATH_PROTOCOL **DevicePath);
// Unlike the lookup from a mapping, the result is not const: it is a fresh allocation that the
// caller frees. The reverse conversion below follows the same rule.
typedef EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *EFI_SHELL_GET_DEVICE_PATH_FROM_FILE_PATH)(
    const CHAR16 *Path);
typedef CHAR16 *(EFIAPI *EFI_SHELL_GET_FILE_PATH_FROM_DEVICE_PATH)(
    const EFI_DEVICE_PATH_PROTOCOL *Path);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_MAP)(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                              const CHAR16 *Mapping);
typedef const CHAR16 *(EFIAPI *EFI_SHELL_GET_CUR_DIR)(const CHAR16 *FileSystemMapping);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_CUR_DIR)(const CHAR16 *FileSystem, const CHAR16 *Dir);
// FileList is both input and output, so set the pointer to null before the first call; files found
// later can be added to an existing list.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_FILE_LIST)(const CHAR16 *Path, UINT64 OpenMode,
                                                     EFI_SHELL_FILE_INFO **FileList);
// Takes the address of the list pointer and releases the entries along with the list, so no entry
// may be used afterwards.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FREE_FILE_LIST)(EFI_SHELL_FILE_INFO **FileList);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_REMOVE_DUP_IN_FILE_LIST)(EFI_SHELL_FILE_INFO **FileList);
typedef BOOLEAN(EFIAPI *EFI_SHELL_BATCH_IS_ACTIVE)(VOID);
typedef BOOLEAN(EFIAPI *EFI_SHELL_IS_ROOT_SHELL)(VOID);
typedef VOID(EFIAPI *EFI_SHELL_ENABLE_PAGE_BREAK)(VOID);
typedef VOID(EFIAPI *EFI_SHELL_DISABLE_PAGE_BREAK)(VOID);
typedef BOOLEAN(EFIAPI *EFI_SHELL_GET_PAGE_BREAK)(VOID);
// BestDeviceName is allocated for the caller, who frees it. Language is a CHAR8 string, unlike the
// CHAR16 text used elsewhere in the table.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_DEVICE_NAME)(EFI_HANDLE DeviceHandle,
                                                      EFI_SHELL_DEVICE_NAME_FLAGS Flags,
                                                      const CHAR8 *Language,
                                                      CHAR16 **BestDeviceName);
typedef EFI_FILE_INFO *(EFIAPI *EFI_SHELL_GET_FILE_INFO)(SHELL_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_FILE_INFO)(SHELL_FILE_HANDLE FileHandle,
                                                    const EFI_FILE_INFO *FileInfo);
// The handle comes before the mode here, while CreateFile puts the attributes second and the
// handle last.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_FILE_BY_NAME)(const CHAR16 *FileName,
                                                        SHELL_FILE_HANDLE *FileHandle,
                                                        UINT64 OpenMode);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_CLOSE_FILE)(SHELL_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_CREATE_FILE)(const CHAR16 *FileName, UINT64 FileAttribs,
                                                  SHELL_FILE_HANDLE *FileHandle);
// ReadSize is the buffer capacity on entry and the bytes read on return; 0 with a success status
// marks the end of the file.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_READ_FILE)(SHELL_FILE_HANDLE FileHandle, UINTN *ReadSize,
                                                VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_WRITE_FILE)(SHELL_FILE_HANDLE FileHandle,
                                                 UINTN *BufferSize, const VOID *Buffer);
// Closes the handle in every case, even when the deletion fails, so it must not be passed to
// CloseFile afterwards.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_DELETE_FILE)(SHELL_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_DELETE_FILE_BY_NAME)(const CHAR16 *FileName);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_FILE_POSITION)(SHELL_FILE_HANDLE FileHandle,
                                                        UINT64 *Position);
// Position is an absolute byte offset, and the all-ones value moves to the end of the file.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_FILE_POSITION)(SHELL_FILE_HANDLE FileHandle,
                                                        UINT64 Position);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FLUSH_FILE)(SHELL_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FIND_FILES)(const CHAR16 *FilePattern,
                                                 EFI_SHELL_FILE_INFO **FileList);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FIND_FILES_IN_DIR)(SHELL_FILE_HANDLE FileDirHandle,
                                                        EFI_SHELL_FILE_INFO **FileList);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_FILE_SIZE)(SHELL_FILE_HANDLE FileHandle, UINT64 *Size);
// Opens the root directory of a volume found by device path; the next type does the same from a
// device handle. The caller closes the directory handle.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_ROOT)(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                SHELL_FILE_HANDLE *FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_ROOT_BY_HANDLE)(EFI_HANDLE DeviceHandle,
                                                          SHELL_FILE_HANDLE *FileHandle);

// The order is the binary interface: 39 function pointers, one event, then two 32-bit version
// numbers. New members cannot go in between without shifting what programs already call.
struct EFI_SHELL_PROTOCOL {
  EFI_SHELL_EXECUTE Execute;
  EFI_SHELL_GET_ENV GetEnv;
  EFI_SHELL_SET_ENV SetEnv;
  EFI_SHELL_GET_ALIAS GetAlias;
  EFI_SHELL_SET_ALIAS SetAlias;
  EFI_SHELL_GET_HELP_TEXT GetHelpText;
  EFI_SHELL_GET_DEVICE_PATH_FROM_MAP GetDevicePathFromMap;
  EFI_SHELL_GET_MAP_FROM_DEVICE_PATH GetMapFromDevicePath;
  EFI_SHELL_GET_DEVICE_PATH_FROM_FILE_PATH GetDevicePathFromFilePath;
  EFI_SHELL_GET_FILE_PATH_FROM_DEVICE_PATH GetFilePathFromDevicePath;
  EFI_SHELL_SET_MAP SetMap;
  EFI_SHELL_GET_CUR_DIR GetCurDir;
  EFI_SHELL_SET_CUR_DIR SetCurDir;
  EFI_SHELL_OPEN_FILE_LIST OpenFileList;
  EFI_SHELL_FREE_FILE_LIST FreeFileList;
  EFI_SHELL_REMOVE_DUP_IN_FILE_LIST RemoveDupInFileList;
  EFI_SHELL_BATCH_IS_ACTIVE BatchIsActive;
  EFI_SHELL_IS_ROOT_SHELL IsRootShell;
  EFI_SHELL_ENABLE_PAGE_BREAK EnablePageBreak;
  EFI_SHELL_DISABLE_PAGE_BREAK DisablePageBreak;
  EFI_SHELL_GET_PAGE_BREAK GetPageBreak;
  EFI_SHELL_GET_DEVICE_NAME GetDeviceName;
  EFI_SHELL_GET_FILE_INFO GetFileInfo;
  EFI_SHELL_SET_FILE_INFO SetFileInfo;
  EFI_SHELL_OPEN_FILE_BY_NAME OpenFileByName;
  EFI_SHELL_CLOSE_FILE CloseFile;
  EFI_SHELL_CREATE_FILE CreateFile;
  EFI_SHELL_READ_FILE ReadFile;
  EFI_SHELL_WRITE_FILE WriteFile;
  EFI_SHELL_DELETE_FILE DeleteFile;
  EFI_SHELL_DELETE_FILE_BY_NAME DeleteFileByName;
  EFI_SHELL_GET_FILE_POSITION GetFilePosition;
  EFI_SHELL_SET_FILE_POSITION SetFilePosition;
  EFI_SHELL_FLUSH_FILE FlushFile;
  EFI_SHELL_FIND_FILES FindFiles;
  EFI_SHELL_FIND_FILES_IN_DIR FindFilesInDir;
  EFI_SHELL_GET_FILE_SIZE GetFileSize;
  EFI_SHELL_OPEN_ROOT OpenRoot;
  EFI_SHELL_OPEN_ROOT_BY_HANDLE OpenRootByHandle;
  // An event that signals a request to stop; a long-running program can poll it to end early.
  EFI_EVENT ExecutionBreak;
  UINT32 MajorVersion;
  UINT32 MinorVersion;
};
// Offsets are written as slot index times pointer size: 21 members precede GetDeviceName.
static_assert(EFI_OFFSET(EFI_SHELL_PROTOCOL, GetDeviceName) == EFI_WIDTH(21 * 8, 21 * 4));
static_assert(EFI_OFFSET(EFI_SHELL_PROTOCOL, OpenRootByHandle) == EFI_WIDTH(38 * 8, 38 * 4));
static_assert(EFI_OFFSET(EFI_SHELL_PROTOCOL, ExecutionBreak) == EFI_WIDTH(39 * 8, 39 * 4));
static_assert(EFI_OFFSET(EFI_SHELL_PROTOCOL, MajorVersion) == EFI_WIDTH(40 * 8, 40 * 4));
// 40 pointer-sized slots plus two UINT32 values: 40 * 8 + 8 = 328, or 40 * 4 + 8 = 168.
static_assert(sizeof(EFI_SHELL_PROTOCOL) == EFI_WIDTH(328, 168));

// --- Shell parameters protocol -----------------------------------------------------------------

struct EFI_SHELL_PARAMETERS_PROTOCOL {
  // Argv[0] is the program's own name, so real arguments start at index 1. Argv comes before Argc,
  // the reverse of the usual main order.
  CHAR16 **Argv;
  UINTN Argc;
  // The three streams may be redirected to files, so use them through the shell's file calls
  // instead of assuming a console.
  SHELL_FILE_HANDLE StdIn;
  SHELL_FILE_HANDLE StdOut;
  SHELL_FILE_HANDLE StdErr;
};
static_assert(EFI_OFFSET(EFI_SHELL_PARAMETERS_PROTOCOL, StdIn) == EFI_WIDTH(16, 8));
static_assert(sizeof(EFI_SHELL_PARAMETERS_PROTOCOL) == EFI_WIDTH(40, 20));
