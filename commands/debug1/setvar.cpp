// setvar: shows, deletes or sets one firmware variable from hex bytes, 8-bit
// text, UCS-2 text or the text form of a device path.

#include "commands/debug1/debug1.h"
#include "commands/debug1/debug1_routines.h"
#include "strings/debug1_strings.h"
#include "support/number.h"
#include "support/shell_status.h"
#include "uefi/device_path_text.h"
#include "uefi/global_variable.h"
#include "uefi/runtime_services.h"
#include "utility/device_path.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

namespace {

// Reads, deletes or writes one firmware variable through the UEFI runtime services. CommandSetVar
// settles the GUID and name, then chooses: no data shows the variable, a lone "=" deletes it, and
// other data goes to VariableSet. There ValueParse picks a converter by the form of the text and
// fills a NewValue, and the attributes are settled from the options, the existing variable or the
// default before the store. The attribute options play no part in showing or deleting.
constexpr ParamTableRow SetVarParams[] = {
    {u"-guid", ParamRowValue}, {u"-bs", ParamRowFlag}, {u"-rt", ParamRowFlag},
    {u"-nv", ParamRowFlag},    {NULL, ParamRowEnd},
};

struct AttributeOption {
  const CHAR16 *Name;
  UINT32 Bit;
};
constexpr AttributeOption AttributeOptions[] = {
    {u"-nv", EFI_VARIABLE_NON_VOLATILE},
    {u"-bs", EFI_VARIABLE_BOOTSERVICE_ACCESS},
    {u"-rt", EFI_VARIABLE_RUNTIME_ACCESS},
};
// What a new variable gets when no attribute option is given.
constexpr UINT32 NewVariableAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The variable as the firmware holds it now.
struct CurrentVariable {
  EFI_STATUS Status;  // of the read: EFI_NOT_FOUND when it does not exist
  UINT32 Attributes;
  UINTN Size;
  PoolPtr<UINT8> Data;
};

// Reads in two steps: a call with size 0 learns the size, and a second call fills a buffer of that
// size. Callers must check Status before using the other fields.
CurrentVariable VariableRead(const CHAR16 *Name, const EFI_GUID *Guid) {
  CurrentVariable current{EFI_SUCCESS, 0, 0, PoolPtr<UINT8>()};
  UINT8 probe = 0;  // never written: the size asked for is 0
  current.Status = LibRuntimeServices->GetVariable(Name, Guid, &current.Attributes, &current.Size, &probe);
  // Too small is the expected answer for a variable with data. Other results, such as
  // EFI_NOT_FOUND, go straight to the caller with Data empty.
  if (current.Status != EFI_BUFFER_TOO_SMALL) return current;
  current.Data.Reset(static_cast<UINT8 *>(PoolAllocCleared(current.Size)));
  if (!current.Data) {
    current.Status = EFI_OUT_OF_RESOURCES;
    return current;
  }
  current.Status = LibRuntimeServices->GetVariable(Name, Guid, &current.Attributes, &current.Size, current.Data.Get());
  return current;
}

UINT32 VariableShow(const CHAR16 *Name, const EFI_GUID *Guid) {
  CurrentVariable current = VariableRead(Name, Guid);
  if (EFI_ERROR(current.Status)) {
    CommandMessage(Debug1Group, STR_SETVAR_ERROR_GET, Guid, Name, current.Status);
    return SHELL_ACCESS_DENIED;
  }
  CommandMessage(Debug1Group, STR_SETVAR_PRINT, Guid, Name, (UINT32)current.Size);
  // Each byte is printed as two lower-case digits and a space, so 0x0A appears as "0a ".
  for (UINTN i = 0; i < current.Size; ++i) (void)StdOutPrintAt(-1, -1, u"%02x ", (UINT32)current.Data[i]);  // output only
  (void)StdOutPrintAt(-1, -1, u"\r\n");  // output only
  return SHELL_SUCCESS;
}

// The bytes to store and the attributes to store them with.
struct NewValue {
  PoolPtr<UINT8> Data;
  UINTN Size;
  BOOLEAN KeepAttributes;  // the existing variable's attributes replace the options'
  BOOLEAN OutOfMemory;     // not yet reported: it fails the store as EFI_OUT_OF_RESOURCES
};

// Flags the failure without printing, so that VariableSet reports it as a failed store.
UINT32 NoMemory(NewValue *Value) {
  Value->OutOfMemory = TRUE;
  return SHELL_OUT_OF_RESOURCES;
}

UINT32 Refuse(UINT32 Status, EFI_STRING_ID Id, const CHAR16 *Text) {
  CommandMessage(Debug1Group, Id, Text);
  return Status;
}

// Hexadecimal: digits only, after an optional 0x prefix that is not stored.
BOOLEAN HexDigitsOnly(const CHAR16 *Text) {
  // Empty text is not a number, so a bare "0x" fails here and ValueParse has to catch it
  // separately.
  if (*Text == 0) return FALSE;
  for (; *Text != 0; ++Text)
    if (!WCharIsHexDigit(*Text)) return FALSE;
  return TRUE;
}
const CHAR16 *HexPrefixSkipped(const CHAR16 *Text) {
  return (Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X')) ? Text + 2 : Text;
}

// Digits is the part to convert and must already be checked as hexadecimal; Text is the whole
// argument, kept for the error message.
UINT32 HexValue(const CHAR16 *Text, const CHAR16 *Digits, NewValue *Value) {
  UINTN length = WStrLength(Digits);
  // Two digits make one byte, so an odd count such as "123" is refused rather than padded.
  if ((length & 1) != 0 || length == 0) return Refuse(SHELL_INVALID_PARAMETER, STR_GEN_PROBLEM_VAL, Text);
  Value->Size = length / 2;
  Value->Data.Reset(static_cast<UINT8 *>(PoolAllocCleared(Value->Size)));
  if (!Value->Data) return NoMemory(Value);
  // The bytes are stored in typed order: "1a2B" gives a size of 2 and the bytes 0x1A, 0x2B.
  for (UINTN i = 0; i < Value->Size; ++i)
    Value->Data[i] = (UINT8)(HexCharNibble(Digits[2 * i]) * 16 + HexCharNibble(Digits[2 * i + 1]));
  return SHELL_SUCCESS;
}

// The characters after the opening quote, without the last one (the closing
// quote, or whatever stands last when it is missing).
UINTN QuotedLength(const CHAR16 *Rest) {
  // For the rest ab" the length is 3 and the result 2. A rest holding just the closing quote gives
  // 0, which both text converters refuse.
  UINTN length = WStrLength(Rest);
  return length == 0 ? 0 : length - 1;
}

UINT32 Ascii8Value(const CHAR16 *Text, const CHAR16 *Rest, NewValue *Value) {
  Value->Size = QuotedLength(Rest);
  if (Value->Size == 0) return Refuse(SHELL_INVALID_PARAMETER, STR_GEN_PROBLEM_VAL, Text);
  // The extra cleared byte leaves a NUL after the text in memory; Size does not count it, so it is
  // not stored.
  Value->Data.Reset(static_cast<UINT8 *>(PoolAllocCleared(Value->Size + 1)));
  if (!Value->Data) return NoMemory(Value);
  // Keeps the low byte of each character: u'A' (0x0041) is stored as 0x41.
  for (UINTN i = 0; i < Value->Size; ++i) Value->Data[i] = (UINT8)Rest[i];
  // Only this form sets the flag, so 8-bit text written to an existing variable keeps that
  // variable's attributes even when options were typed.
  Value->KeepAttributes = TRUE;
  return SHELL_SUCCESS;
}

UINT32 Ucs2Value(const CHAR16 *Text, const CHAR16 *Rest, NewValue *Value) {
  UINTN chars = QuotedLength(Rest);
  if (chars == 0) return Refuse(SHELL_INVALID_PARAMETER, STR_GEN_PROBLEM_VAL, Text);
  Value->Size = chars * sizeof(CHAR16);
  // Copies exactly Size bytes, so neither the closing quote nor a NUL is stored: L"ab" becomes 4
  // bytes.
  Value->Data.Reset(static_cast<UINT8 *>(PoolDuplicate(Value->Size, Rest)));
  if (!Value->Data) {
    // Reported here and OutOfMemory left unset, so VariableSet returns at once without a second
    // message.
    CommandMessage(Debug1Group, STR_GEN_OUT_MEM);
    return SHELL_OUT_OF_RESOURCES;
  }
  return SHELL_SUCCESS;
}

UINT32 DevicePathValue(const CHAR16 *Rest, NewValue *Value) {
  EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL *fromText = NULL;
  EFI_STATUS status = LibBootServices->LocateProtocol(&EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID, NULL,
                                                      reinterpret_cast<VOID **>(&fromText));
  EFI_DEVICE_PATH_PROTOCOL *path = NULL;
  if (!EFI_ERROR(status) && fromText != NULL) path = fromText->ConvertTextToDevicePath(Rest);
  if (path == NULL) {
    // When the protocol was found but the text did not convert, status holds success, so
    // EFI_NOT_FOUND is shown instead.
    CommandMessage(Debug1Group, STR_SETVAR_ERROR_DPFT, EFI_ERROR(status) ? status : EFI_NOT_FOUND);
    return SHELL_INVALID_PARAMETER;
  }
  Value->Size = DpTotalSize(path);
  // Hands the converted path over to Data, which frees it; it must not be freed separately.
  Value->Data.Reset(reinterpret_cast<UINT8 *>(path));
  return SHELL_SUCCESS;
}

// The first form the text fits; a leading '=' is not part of it.
UINT32 ValueParse(const CHAR16 *Text, NewValue *Value) {
  const CHAR16 *data = Text[0] == u'=' ? Text + 1 : Text;
  const CHAR16 *digits = HexPrefixSkipped(data);
  // Hexadecimal is tried first, so unquoted "abcd" means the bytes 0xAB, 0xCD and not text. The
  // second test sends a bare "0x" to HexValue, which refuses it for having no digits.
  if (HexDigitsOnly(digits) || (digits != data && *digits == 0)) return HexValue(Text, digits, Value);
  if (data[0] == u'"') return Ascii8Value(Text, data + 1, Value);
  if (data[0] == u'L' && data[1] == u'"') return Ucs2Value(Text, data + 2, Value);
  if (data[0] == u'-' && data[1] == u'-') return DevicePathValue(data + 2, Value);
  return Refuse(SHELL_INVALID_PARAMETER, STR_GEN_PARAM_INV, Text);
}

UINT32 VariableSet(const CommandParams &Params, const CHAR16 *Name, const EFI_GUID *Guid, const CHAR16 *Text) {
  NewValue value{PoolPtr<UINT8>(), 0, FALSE, FALSE};
  UINT32 result = ValueParse(Text, &value);
  // Other failures have already printed their message. Running out of memory has not, so it goes
  // on to the shared report below.
  if (result != SHELL_SUCCESS && !value.OutOfMemory) return result;
  EFI_STATUS status = value.OutOfMemory ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;

  UINT32 attributes = 0;
  BOOLEAN optionGiven = FALSE;
  for (const AttributeOption &option : AttributeOptions) {
    if (!Params.Has(option.Name)) continue;
    attributes |= option.Bit;
    optionGiven = TRUE;
  }
  // NOTE: attributes 0 would delete the variable; without options an existing
  // variable keeps its own, a new one gets the documented default.
  if (!EFI_ERROR(status) && (value.KeepAttributes || !optionGiven)) {
    // Looks up the variable when no option was typed or the value form asks to keep its
    // attributes. The data read is not used.
    CurrentVariable current = VariableRead(Name, Guid);
    if (!EFI_ERROR(current.Status)) {
      attributes = current.Attributes;
    } else if (current.Status == EFI_NOT_FOUND) {
      // With KeepAttributes and options typed, a new variable has nothing to keep, so the typed
      // options stand.
      if (!optionGiven) attributes = NewVariableAttributes;
    } else {
      // Any other read error stops the store, since the attributes to keep are unknown.
      status = current.Status;
    }
  }
  // Skipped when an earlier step failed, so memory, read and store errors share the one message
  // below.
  if (!EFI_ERROR(status)) status = LibRuntimeServices->SetVariable(Name, Guid, attributes, value.Size, value.Data.Get());
  if (EFI_ERROR(status)) {
    CommandMessage(Debug1Group, STR_SETVAR_ERROR_SET, Guid, Name, status);
    return SHELL_ACCESS_DENIED;
  }
  return SHELL_SUCCESS;
}

}  // namespace

UINT32 CommandSetVar(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Debug1Group, SetVarParams, FALSE, &params, &result)) return result;
  // The count includes the command name: 2 is a name alone and 3 a name with data.
  if (params.Count() <= 1) {
    CommandMessage(Debug1Group, STR_GEN_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() > 3) {
    CommandMessage(Debug1Group, STR_GEN_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  // Without -guid the name is looked up among the UEFI global variables.
  EFI_GUID guid = EFI_GLOBAL_VARIABLE;
  if (params.Has(u"-guid")) {
    const CHAR16 *text = params.Value(u"-guid");
    if (EFI_ERROR(ParseGuidText(text, &guid))) {
      // Shows the option's own name when it came without a value.
      CommandMessage(Debug1Group, STR_GEN_PARAM_INV, text != NULL ? text : u"-guid");
      return SHELL_INVALID_PARAMETER;
    }
  }
  const CHAR16 *name = params.Positional(1);
  const CHAR16 *data = params.Positional(2);
  if (data == NULL) return VariableShow(name, &guid);
  // Must be tested before VariableSet, where a leading "=" is merely skipped and nothing would be
  // left to parse.
  if (WStrCompare(data, u"=") == 0) {
    // Size 0 with attributes 0 is how the runtime service is asked to delete a variable.
    EFI_STATUS status = LibRuntimeServices->SetVariable(name, &guid, 0, 0, NULL);
    if (EFI_ERROR(status)) {
      CommandMessage(Debug1Group, STR_SETVAR_ERROR_SET, &guid, name, status);
      return SHELL_ACCESS_DENIED;
    }
    return SHELL_SUCCESS;
  }
  return VariableSet(params, name, &guid, data);
}
