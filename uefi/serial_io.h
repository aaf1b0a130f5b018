/*
 * Defines how a caller drives a serial port through a table of function pointers. SetAttributes
 * chooses the line settings, Mode shows the current ones, and Read and Write then move bytes under
 * the timeout set there. The control-bit calls handle modem lines, buffer state, loopback and flow
 * control separately from the data.
 */
#pragma once
// Serial I/O protocol.

#include "uefi/base.h"

inline constexpr EFI_GUID EFI_SERIAL_IO_PROTOCOL_GUID = {
    0xbb25cf6f, 0xf1d4, 0x11d2, {0x9a, 0x0c, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0xfd}};

inline constexpr UINT32 EFI_SERIAL_IO_PROTOCOL_REVISION = 0x00010000;
inline constexpr UINT32 EFI_SERIAL_IO_PROTOCOL_REVISION1p1 = 0x00010001;

// Fixed to 32 bits: a caller may pass any value, which SetAttributes refuses.
enum EFI_PARITY_TYPE : UINT32 {
  // Zero asks for the device's default here and in EFI_STOP_BITS_TYPE, so it is not the same as
  // NoParity.
  DefaultParity,
  NoParity,
  EvenParity,
  OddParity,
  MarkParity,
  SpaceParity
};

enum EFI_STOP_BITS_TYPE : UINT32 {
  DefaultStopBits,
  OneStopBit,
  OneFiveStopBits,
  TwoStopBits
};

// Control bits (SetControl writes the settable ones, GetControl reads all).
inline constexpr UINT32 EFI_SERIAL_DATA_TERMINAL_READY = 0x00000001;
inline constexpr UINT32 EFI_SERIAL_REQUEST_TO_SEND = 0x00000002;
// This bit and those up to 0x200 report state and cannot be set. The settable ones add up to
// 0x7003.
inline constexpr UINT32 EFI_SERIAL_CLEAR_TO_SEND = 0x00000010;
inline constexpr UINT32 EFI_SERIAL_DATA_SET_READY = 0x00000020;
inline constexpr UINT32 EFI_SERIAL_RING_INDICATE = 0x00000040;
inline constexpr UINT32 EFI_SERIAL_CARRIER_DETECT = 0x00000080;
inline constexpr UINT32 EFI_SERIAL_INPUT_BUFFER_EMPTY = 0x00000100;
inline constexpr UINT32 EFI_SERIAL_OUTPUT_BUFFER_EMPTY = 0x00000200;
inline constexpr UINT32 EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE = 0x00001000;
inline constexpr UINT32 EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE = 0x00002000;
inline constexpr UINT32 EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE = 0x00004000;

struct SERIAL_IO_MODE {
  UINT32 ControlMask;
  // In microseconds, and it applies to each character rather than to a whole transfer.
  UINT32 Timeout;
  UINT64 BaudRate;
  UINT32 ReceiveFifoDepth;
  UINT32 DataBits;
  // Holds EFI_PARITY_TYPE values in a plain UINT32, as StopBits does for its enum, which keeps the
  // structure at 32 bytes.
  UINT32 Parity;
  UINT32 StopBits;
};
typedef SERIAL_IO_MODE EFI_SERIAL_IO_MODE;
static_assert(EFI_OFFSET(SERIAL_IO_MODE, BaudRate) == 8);
static_assert(EFI_OFFSET(SERIAL_IO_MODE, StopBits) == 28);
static_assert(sizeof(SERIAL_IO_MODE) == 32);

struct EFI_SERIAL_IO_PROTOCOL;
typedef EFI_SERIAL_IO_PROTOCOL SERIAL_IO_INTERFACE;

typedef EFI_STATUS(EFIAPI *EFI_SERIAL_RESET)(EFI_SERIAL_IO_PROTOCOL *This);
// DataBits is a UINT8 here but a UINT32 in SERIAL_IO_MODE, so copying from Mode narrows it.
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_SET_ATTRIBUTES)(EFI_SERIAL_IO_PROTOCOL *This,
                                                      UINT64 BaudRate, UINT32 ReceiveFifoDepth,
                                                      UINT32 Timeout, EFI_PARITY_TYPE Parity,
                                                      UINT8 DataBits,
                                                      EFI_STOP_BITS_TYPE StopBits);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_SET_CONTROL_BITS)(EFI_SERIAL_IO_PROTOCOL *This,
                                                        UINT32 Control);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_GET_CONTROL_BITS)(EFI_SERIAL_IO_PROTOCOL *This,
                                                        UINT32 *Control);
// BufferSize returns the bytes really transferred, which on a timeout can be fewer than asked;
// callers must check it before continuing. Read works the same way.
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_WRITE)(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize,
                                             const VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_READ)(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize,
                                            VOID *Buffer);

struct EFI_SERIAL_IO_PROTOCOL {
  UINT32 Revision;
  EFI_SERIAL_RESET Reset;
  EFI_SERIAL_SET_ATTRIBUTES SetAttributes;
  EFI_SERIAL_SET_CONTROL_BITS SetControl;
  EFI_SERIAL_GET_CONTROL_BITS GetControl;
  EFI_SERIAL_WRITE Write;
  EFI_SERIAL_READ Read;
  // Revision is 4 bytes and is padded to 8 with 64-bit pointers, so seven slots precede Mode: 56
  // or 28 bytes. Check Revision before reading the member after Mode, since a 1.0 table ends here.
  SERIAL_IO_MODE *Mode;
  // Revision 1.1 and later.
  const EFI_GUID *DeviceTypeGuid;
};
static_assert(EFI_OFFSET(EFI_SERIAL_IO_PROTOCOL, Mode) == EFI_WIDTH(56, 28));
