/*
 * Gives firmware-facing code one set of types whose sizes, alignment and calling convention match
 * the UEFI binary interface on both x64 and IA32. The integer aliases come first because the
 * numeric fields of the records below are built from them, and the static_asserts stop the build
 * if a compiler lays a checked record out differently. Status values share one native-width
 * integer whose top bit marks an error: EFIERR sets that bit and EFI_ERROR tests it. The macros at
 * the end let other headers state expected layouts for both pointer widths.
 */
#pragma once
// Fundamental firmware types, status codes and common records. Depends on
// nothing: only compiler builtins, so it works freestanding without any
// standard header.

// --- Fixed-width integers ----------------------------------------------------

typedef __UINT8_TYPE__ UINT8;
typedef __UINT16_TYPE__ UINT16;
typedef __UINT32_TYPE__ UINT32;
typedef __INT8_TYPE__ INT8;
typedef __INT16_TYPE__ INT16;
typedef __INT32_TYPE__ INT32;
#if defined(__i386__) && !defined(_WIN32)
// The i386 System V ABI aligns 64-bit members to 4; firmware records align them
// to 8. Only a hosted -m32 build needs the fix-up.
typedef __UINT64_TYPE__ UINT64 __attribute__((aligned(8)));
typedef __INT64_TYPE__ INT64 __attribute__((aligned(8)));
#else
typedef __UINT64_TYPE__ UINT64;
typedef __INT64_TYPE__ INT64;
#endif

// Native width: 8 bytes on x64, 4 on IA32, whatever the target OS.
typedef __UINTPTR_TYPE__ UINTN;
typedef __INTPTR_TYPE__ INTN;

// A whole byte rather than bool, so it can hold more than 0 and 1: a value of 2 passes an if test
// but does not equal TRUE. Converting a wider integer keeps only the low 8 bits, so 0x100 becomes
// FALSE.
typedef UINT8 BOOLEAN;
typedef char CHAR8;
// char16_t makes u"..." literals usable as firmware strings; wchar_t is 4 bytes on Linux and would
// not match.
typedef char16_t CHAR16;
typedef void VOID;

inline constexpr BOOLEAN TRUE = 1;
inline constexpr BOOLEAN FALSE = 0;

#ifndef NULL
// As a variadic argument nullptr is passed as a void pointer and fills a whole pointer slot, which
// matters for NULL-terminated argument lists; a bare 0 would be passed as an int.
#define NULL nullptr
#endif

// --- Calling convention --------------------------------------------------------

// x64 firmware uses the Microsoft calling convention; host builds on Linux use it
// too so that host code and image code can call each other directly.
#if defined(__x86_64__)
#define EFIAPI __attribute__((ms_abi))
#else
#define EFIAPI
#endif

// Variable argument access inside EFIAPI variadic functions.
#if defined(__x86_64__)
typedef __builtin_ms_va_list EFI_VA_LIST;
// Only valid inside an EFIAPI function, because the ms_abi argument area differs from the System V
// one. The last argument is the final named parameter, and each start needs an EFI_VA_END in the
// same function.
#define EFI_VA_START(ap, last) __builtin_ms_va_start(ap, last)
#define EFI_VA_END(ap) __builtin_ms_va_end(ap)
#define EFI_VA_COPY(dst, src) __builtin_ms_va_copy(dst, src)
#else
typedef __builtin_va_list EFI_VA_LIST;
#define EFI_VA_START(ap, last) __builtin_va_start(ap, last)
#define EFI_VA_END(ap) __builtin_va_end(ap)
#define EFI_VA_COPY(dst, src) __builtin_va_copy(dst, src)
#endif
// The type must be the promoted one: BOOLEAN, UINT8 and CHAR16 arguments arrive as int, so read an
// int and narrow it afterwards.
#define EFI_VA_ARG(ap, type) __builtin_va_arg(ap, type)

// --- Common handle and address types -------------------------------------------

typedef UINTN EFI_STATUS;
// Handles and events are both plain void pointers, so the compiler does not notice when one is
// passed in place of the other.
typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_LBA;
// Stays 64 bits wide on IA32 too. Turning it into a pointer there goes through UINTN and drops the
// upper half, so the address must lie below 4 GiB.
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

// --- GUID ----------------------------------------------------------------------

struct EFI_GUID {
  // The first three fields are integers in native byte order and Data4 is raw bytes. On x86 a
  // Data1 of 0x387477c1 is therefore stored as c1 77 74 38.
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];

  // Compares field by field so that it also works in constant expressions. The record has no
  // padding, so all 16 bytes take part.
  constexpr bool operator==(const EFI_GUID &o) const {
    if (Data1 != o.Data1 || Data2 != o.Data2 || Data3 != o.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (Data4[i] != o.Data4[i]) return false;
    return true;
  }
  constexpr bool operator!=(const EFI_GUID &o) const { return !(*this == o); }
};
static_assert(sizeof(EFI_GUID) == 16);

// --- Time ----------------------------------------------------------------------

struct EFI_TIME {
  UINT16 Year;  // 1900 - 9999
  UINT8 Month;  // 1 - 12
  UINT8 Day;    // 1 - 31
  UINT8 Hour;   // 0 - 23
  UINT8 Minute; // 0 - 59
  UINT8 Second; // 0 - 59
  // Fills byte 7, so that Nanosecond starts at offset 8.
  UINT8 Pad1;
  UINT32 Nanosecond;
  INT16 TimeZone; // minutes from UTC, -1440 .. 1440 or EFI_UNSPECIFIED_TIMEZONE
  UINT8 Daylight;
  UINT8 Pad2;
};
static_assert(sizeof(EFI_TIME) == 16);
static_assert(__builtin_offsetof(EFI_TIME, Nanosecond) == 8);
static_assert(__builtin_offsetof(EFI_TIME, TimeZone) == 12);

inline constexpr UINT8 EFI_TIME_ADJUST_DAYLIGHT = 0x01;
inline constexpr UINT8 EFI_TIME_IN_DAYLIGHT = 0x02;
// This is 2047, outside the -1440 to 1440 range, so it cannot be confused with a real offset. Test
// for it before doing arithmetic with TimeZone.
inline constexpr INT16 EFI_UNSPECIFIED_TIMEZONE = 0x07FF;

struct EFI_TIME_CAPABILITIES {
  UINT32 Resolution;
  UINT32 Accuracy;
  BOOLEAN SetsToZero;
};
static_assert(sizeof(EFI_TIME_CAPABILITIES) == 12);

// --- Table header --------------------------------------------------------------

struct EFI_TABLE_HEADER {
  // The common header sits at offset 0 of a table. HeaderSize counts the whole table including
  // this header, and CRC32 is calculated over that many bytes with the CRC32 field itself set to
  // zero.
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);
static_assert(__builtin_offsetof(EFI_TABLE_HEADER, CRC32) == 16);

// --- Network addresses -----------------------------------------------------------

struct EFI_MAC_ADDRESS {
  // Sized for the longest hardware address; a 6-byte Ethernet address uses only the leading bytes.
  UINT8 Addr[32];
};
struct EFI_IPv4_ADDRESS {
  UINT8 Addr[4];
};
struct EFI_IPv6_ADDRESS {
  UINT8 Addr[16];
};
union EFI_IP_ADDRESS {
  // The UINT32 view raises the alignment of the union to 4; the two byte-array views alone would
  // allow any address. An IPv4 address uses only the first 4 of the 16 bytes.
  UINT32 Addr[4];
  EFI_IPv4_ADDRESS v4;
  EFI_IPv6_ADDRESS v6;
};
static_assert(sizeof(EFI_MAC_ADDRESS) == 32);
static_assert(sizeof(EFI_IP_ADDRESS) == 16);

// Doubly linked list link used by firmware-visible records (EFI_SHELL_FILE_INFO).
struct LIST_ENTRY {
  LIST_ENTRY *ForwardLink;
  LIST_ENTRY *BackLink;
};

// --- Status codes ----------------------------------------------------------------

inline constexpr UINTN EFI_MAX_BIT = (UINTN)1 << (sizeof(UINTN) * 8 - 1);

// EFIERR(5) is 0x8000000000000005 on x64 and 0x80000005 on IA32, so an error value must not be
// stored in a fixed 32-bit variable on x64.
constexpr EFI_STATUS EFIERR(UINTN code) { return EFI_MAX_BIT | code; }
// Warnings count as non-errors here. Code that must treat a warning as failure has to compare with
// EFI_SUCCESS instead.
constexpr bool EFI_ERROR(EFI_STATUS status) { return (status & EFI_MAX_BIT) != 0; }

inline constexpr EFI_STATUS EFI_SUCCESS = 0;

inline constexpr EFI_STATUS EFI_LOAD_ERROR = EFIERR(1);
inline constexpr EFI_STATUS EFI_INVALID_PARAMETER = EFIERR(2);
inline constexpr EFI_STATUS EFI_UNSUPPORTED = EFIERR(3);
inline constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = EFIERR(4);
inline constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = EFIERR(5);
inline constexpr EFI_STATUS EFI_NOT_READY = EFIERR(6);
inline constexpr EFI_STATUS EFI_DEVICE_ERROR = EFIERR(7);
inline constexpr EFI_STATUS EFI_WRITE_PROTECTED = EFIERR(8);
inline constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = EFIERR(9);
inline constexpr EFI_STATUS EFI_VOLUME_CORRUPTED = EFIERR(10);
inline constexpr EFI_STATUS EFI_VOLUME_FULL = EFIERR(11);
inline constexpr EFI_STATUS EFI_NO_MEDIA = EFIERR(12);
inline constexpr EFI_STATUS EFI_MEDIA_CHANGED = EFIERR(13);
inline constexpr EFI_STATUS EFI_NOT_FOUND = EFIERR(14);
inline constexpr EFI_STATUS EFI_ACCESS_DENIED = EFIERR(15);
inline constexpr EFI_STATUS EFI_NO_RESPONSE = EFIERR(16);
inline constexpr EFI_STATUS EFI_NO_MAPPING = EFIERR(17);
inline constexpr EFI_STATUS EFI_TIMEOUT = EFIERR(18);
inline constexpr EFI_STATUS EFI_NOT_STARTED = EFIERR(19);
inline constexpr EFI_STATUS EFI_ALREADY_STARTED = EFIERR(20);
inline constexpr EFI_STATUS EFI_ABORTED = EFIERR(21);
inline constexpr EFI_STATUS EFI_ICMP_ERROR = EFIERR(22);
inline constexpr EFI_STATUS EFI_TFTP_ERROR = EFIERR(23);
inline constexpr EFI_STATUS EFI_PROTOCOL_ERROR = EFIERR(24);
inline constexpr EFI_STATUS EFI_INCOMPATIBLE_VERSION = EFIERR(25);
inline constexpr EFI_STATUS EFI_SECURITY_VIOLATION = EFIERR(26);
inline constexpr EFI_STATUS EFI_CRC_ERROR = EFIERR(27);
inline constexpr EFI_STATUS EFI_END_OF_MEDIA = EFIERR(28);
// The numbering jumps from 28 to 31; the values are part of the firmware interface and must not be
// closed up.
inline constexpr EFI_STATUS EFI_END_OF_FILE = EFIERR(31);
inline constexpr EFI_STATUS EFI_INVALID_LANGUAGE = EFIERR(32);
inline constexpr EFI_STATUS EFI_COMPROMISED_DATA = EFIERR(33);
inline constexpr EFI_STATUS EFI_IP_ADDRESS_CONFLICT = EFIERR(34);
inline constexpr EFI_STATUS EFI_HTTP_ERROR = EFIERR(35);

// Warnings reuse the low numbers without the top bit, so 5 is EFI_WARN_STALE_DATA while EFIERR(5)
// is EFI_BUFFER_TOO_SMALL.
inline constexpr EFI_STATUS EFI_WARN_UNKNOWN_GLYPH = 1;
inline constexpr EFI_STATUS EFI_WARN_DELETE_FAILURE = 2;
inline constexpr EFI_STATUS EFI_WARN_WRITE_FAILURE = 3;
inline constexpr EFI_STATUS EFI_WARN_BUFFER_TOO_SMALL = 4;
inline constexpr EFI_STATUS EFI_WARN_STALE_DATA = 5;
inline constexpr EFI_STATUS EFI_WARN_FILE_SYSTEM = 6;
inline constexpr EFI_STATUS EFI_WARN_RESET_REQUIRED = 7;

// --- Task priority levels ----------------------------------------------------------

inline constexpr EFI_TPL TPL_APPLICATION = 4;
// A higher number preempts a lower one, so code at this level interrupts TPL_APPLICATION but waits
// for TPL_NOTIFY.
inline constexpr EFI_TPL TPL_CALLBACK = 8;
inline constexpr EFI_TPL TPL_NOTIFY = 16;
inline constexpr EFI_TPL TPL_HIGH_LEVEL = 31;

// --- Small helpers ---------------------------------------------------------------

// Pointer-width choice for layout checks: a on 64-bit, b on 32-bit.
#define EFI_WIDTH(a, b) (sizeof(void *) == 8 ? (a) : (b))
#define EFI_OFFSET(type, member) __builtin_offsetof(type, member)
