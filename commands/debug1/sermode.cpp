// sermode: lists the serial ports with their attributes, or sets the baud
// rate, parity, data bits and stop bits of one.

#include "commands/debug1/debug1.h"
#include "strings/debug1_strings.h"
#include "support/handle_info.h"
#include "support/number.h"
#include "support/shell_status.h"
#include "uefi/serial_io.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// Shows serial ports or reconfigures one through the UEFI Serial I/O protocol. CommandSerMode
// chooses by argument count: no argument lists the ports, a handle number alone shows that port,
// and a handle number with four settings goes to SerialModeSet. Both paths fetch the serial
// handles afresh and find the wanted one by comparing handle values. The word tables turn typed
// settings into protocol codes, and the parity table is also read backwards for display.
struct ParityWord {
  CHAR16 Letter;  // upper case; the word may be typed in either case
  EFI_PARITY_TYPE Code;
};
constexpr ParityWord ParityWords[] = {
    {u'D', DefaultParity}, {u'N', NoParity},   {u'E', EvenParity},
    {u'O', OddParity},     {u'M', MarkParity}, {u'S', SpaceParity},
};

struct StopBitsWord {
  UINTN Typed;
  EFI_STOP_BITS_TYPE Code;
};
// The number is typed without a decimal point, so 15 selects one and a half stop bits. Typed
// numbers and codes differ: typing 2 gives TwoStopBits, which is code 3 and index 3 in
// StopBitsText.
constexpr StopBitsWord StopBitsWords[] = {
    {0, DefaultStopBits}, {1, OneStopBit}, {2, TwoStopBits}, {15, OneFiveStopBits}};
// Indexed by stop-bit code.
constexpr const CHAR16 *StopBitsText[] = {u"Default", u"1", u"1.5", u"2"};

// What the serial protocol's SetAttributes takes (0, the default, is not offered).
constexpr UINTN MinDataBits = 5, MaxDataBits = 8;

// Searches ParityWords by code, so a parity added there can be both typed and shown.
CHAR16 ParityLetter(UINT32 Code) {
  for (const ParityWord &word : ParityWords)
    if ((UINT32)word.Code == Code) return word.Letter;
  // No row uses this letter, so it marks a code outside the table.
  return u'U';
}

// The bound check keeps a code the driver reports beyond the table from indexing past its end.
const CHAR16 *StopBitsName(UINT32 Code) { return Code < RowCount(StopBitsText) ? StopBitsText[Code] : u"Unknown"; }

UINT32 SerialPortsList(UINTN HandleNumber, BOOLEAN OneOnly) {
  UINTN count = 0;
  EFI_HANDLE *handles = NULL;
  if (EFI_ERROR(LibBootServices->LocateHandleBuffer(ByProtocol, &EFI_SERIAL_IO_PROTOCOL_GUID, NULL, &count, &handles))) {
    CommandMessage(Debug1Group, STR_SERMODE_NO_PORT);
    return SHELL_INVALID_PARAMETER;
  }
  // Owns the handle buffer from here on, so each return below frees it.
  PoolPtr<EFI_HANDLE> owned(handles);
  EFI_HANDLE wanted = OneOnly ? HandleWithNumber(HandleNumber) : NULL;
  for (UINTN i = 0; i < count; ++i) {
    // When listing all ports wanted is NULL and is not consulted.
    if (OneOnly && handles[i] != wanted) continue;
    EFI_SERIAL_IO_PROTOCOL *serial = NULL;
    if (EFI_ERROR(LibBootServices->HandleProtocol(handles[i], &EFI_SERIAL_IO_PROTOCOL_GUID,
                                                  reinterpret_cast<VOID **>(&serial))) ||
        serial == NULL || serial->Mode == NULL) {
      // A port that cannot be read ends the listing with an error, even after other ports were
      // printed.
      CommandMessage(Debug1Group, STR_SERMODE_NO_PORT);
      return SHELL_NOT_FOUND;
    }
    const SERIAL_IO_MODE *mode = serial->Mode;
    CommandMessage(Debug1Group, STR_SERMODE_DISPLAY, (UINT32)HandleNumberOf(handles[i]), (UINT32)(UINTN)handles[i],
                   mode->BaudRate, (UINT32)ParityLetter(mode->Parity), (INT32)mode->DataBits,
                   StopBitsName(mode->StopBits));
    if (OneOnly) return SHELL_SUCCESS;
  }
  // With OneOnly this is reached only when no serial handle matched, because a match returns
  // inside the loop.
  if (OneOnly || count == 0) {
    CommandMessage(Debug1Group, STR_SERMODE_NO_PORT_FOUND);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

UINT32 Refused(const CHAR16 *Text) {
  CommandMessage(Debug1Group, STR_GEN_PARAM_INV, Text);
  return SHELL_INVALID_PARAMETER;
}

// Checks parity, data bits and stop bits before looking up any handle, so a refused word leaves
// the port untouched. The caller must have made sure that positionals 2 to 5 exist.
UINT32 SerialModeSet(UINTN HandleNumber, const CommandParams &Params) {
  UINT64 baudRate = ShellNumberValue(Params.Positional(2));
  const CHAR16 *parityText = Params.Positional(3);
  const ParityWord *parity = NULL;
  // Only a single letter counts: "e" gives EvenParity, while "even" leaves parity NULL and is
  // refused.
  if (WStrLength(parityText) == 1)
    for (const ParityWord &word : ParityWords)
      if (WCharUpper(parityText[0]) == word.Letter) parity = &word;
  if (parity == NULL) return Refused(parityText);
  const CHAR16 *dataBitsText = Params.Positional(4);
  UINTN dataBits = ShellNumberValue(dataBitsText);
  // This range also makes the later cast of dataBits to UINT8 lossless.
  if (dataBits < MinDataBits || dataBits > MaxDataBits) return Refused(dataBitsText);
  const CHAR16 *stopText = Params.Positional(5);
  UINTN stopTyped = ShellNumberValue(stopText);
  const StopBitsWord *stop = NULL;
  for (const StopBitsWord &word : StopBitsWords)
    if (word.Typed == stopTyped) stop = &word;
  if (stop == NULL) return Refused(stopText);

  UINTN count = 0;
  EFI_HANDLE *handles = NULL;
  if (EFI_ERROR(LibBootServices->LocateHandleBuffer(ByProtocol, &EFI_SERIAL_IO_PROTOCOL_GUID, NULL, &count, &handles))) {
    CommandMessage(Debug1Group, STR_SERMODE_NO_PORT);
    return SHELL_INVALID_PARAMETER;
  }
  PoolPtr<EFI_HANDLE> owned(handles);
  EFI_HANDLE wanted = HandleWithNumber(HandleNumber);
  for (UINTN i = 0; i < count; ++i) {
    if (handles[i] != wanted) continue;
    EFI_SERIAL_IO_PROTOCOL *serial = NULL;
    if (EFI_ERROR(LibBootServices->HandleProtocol(handles[i], &EFI_SERIAL_IO_PROTOCOL_GUID,
                                                  reinterpret_cast<VOID **>(&serial))) ||
        serial == NULL || serial->Mode == NULL)
      continue;
    // The FIFO depth and timeout are passed back from the current mode, because SetAttributes
    // takes all settings at once and the command offers no way to type these two.
    EFI_STATUS status = serial->SetAttributes(serial, baudRate, serial->Mode->ReceiveFifoDepth, serial->Mode->Timeout,
                                              parity->Code, (UINT8)dataBits, stop->Code);
    UINT32 number = (UINT32)HandleNumberOf(handles[i]);
    if (EFI_ERROR(status)) {
      CommandMessage(Debug1Group, STR_SERMODE_SET_FAIL, number, status);
      return SHELL_ACCESS_DENIED;
    }
    CommandMessage(Debug1Group, STR_SERMODE_SET_DONE, number);
    return SHELL_SUCCESS;
  }
  // Reached when the number names no serial handle, or when the matching handle gave no usable
  // protocol.
  CommandMessage(Debug1Group, STR_SERMODE_NOT_SERIAL, (UINT32)HandleNumber);
  return SHELL_INVALID_PARAMETER;
}

}  // namespace

UINT32 CommandSerMode(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandParse(Debug1Group, EmptyParamTable, FALSE, &params, &result)) return result;
  UINTN count = params.Count();
  // The count includes the command name, so 3 to 5 means a handle with one to three of its four
  // settings. Only 1, 2 and 6 go on.
  if (count >= 3 && count <= 5) {
    CommandMessage(Debug1Group, STR_GEN_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  if (count > 6) {
    CommandMessage(Debug1Group, STR_GEN_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (count == 1) return SerialPortsList(0, FALSE);
  // NOTE: a handle that is no number must not pick a port.
  UINT64 number = 0;
  const CHAR16 *handleText = params.Positional(1);
  // The second test matters where UINTN is 32 bits: 0x100000001 would otherwise be cut to 1 and
  // pick another port.
  if (EFI_ERROR(ShellScanNumber(handleText, &number, TRUE, FALSE)) || number > (UINT64)(UINTN)-1)
    return Refused(handleText);
  if (count == 2) return SerialPortsList((UINTN)number, TRUE);
  return SerialModeSet((UINTN)number, params);
}
