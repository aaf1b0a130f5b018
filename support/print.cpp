#include "support/print.h"

#include "support/binding.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

struct MarkerColour {
  CHAR16 Letter;
  INT32 Foreground;  // -1: the starting attribute itself
};

constexpr MarkerColour MarkerColours[] = {
    {u'N', -1}, {u'E', 0x0E}, {u'H', 0x0F}, {u'B', 0x01}, {u'V', 0x02},
};

// The doubled forms survive the formatter as the markers themselves.
constexpr const CHAR16 *MarkerProtect[][2] = {
    {u"%N", u"%%N"}, {u"%E", u"%%E"}, {u"%H", u"%%H"}, {u"%B", u"%%B"}, {u"%V", u"%%V"},
};

const MarkerColour *MarkerOf(CHAR16 Letter) {
  for (const MarkerColour &marker : MarkerColours)
    if (marker.Letter == Letter) return &marker;
  return NULL;
}

UINTN MarkerAttribute(const MarkerColour &Marker, INT32 Start) {
  if (Marker.Foreground < 0) return (UINTN)Start;
  return (UINTN)((Start & 0x70) | Marker.Foreground);
}

CHAR16 *FindChar(CHAR16 *Text, CHAR16 Wanted) {
  for (; *Text != 0; ++Text)
    if (*Text == Wanted) return Text;
  return NULL;
}

// Most messages are short: they are made in a pair of buffers on the stack,
// and only one that does not fit there takes the full-size pair from pool
// (a pool call costs a page allocation on some firmware).
constexpr UINTN ShortMessageBytes = 1024;

// The five protecting passes, alternating buffers, the last one into First,
// then the format into Second. TRUE when every pass fit, so the text is whole.
BOOLEAN MessageBuild(CHAR16 *First, CHAR16 *Second, UINTN Bytes, const CHAR16 *Format, VA_LIST Args,
                     EFI_STATUS *Status) {
  First[0] = 0;
  Second[0] = 0;
  BOOLEAN fit = TRUE;
  const CHAR16 *source = Format;
  CHAR16 *dest = First;
  for (const auto &pair : MarkerProtect) {
    *Status = WStrReplaceAll(source, dest, Bytes, pair[0], pair[1], FALSE, FALSE);
    if (*Status == EFI_BUFFER_TOO_SMALL) fit = FALSE;
    source = dest;
    dest = dest == First ? Second : First;
  }
  // The formatter cuts at one character short of the buffer.
  return WStrFormatV(Second, Bytes, First, Args) + 1 < Bytes / sizeof(CHAR16) && fit;
}

// What each print ends with; memory it ran out of is remembered.
EFI_STATUS PrintResult(EFI_STATUS Status) {
  if (Status == EFI_OUT_OF_RESOURCES) PrintOutOfResources = TRUE;
  return Status;
}

}  // namespace

constinit BOOLEAN PrintOutOfResources = FALSE;

[[nodiscard]] EFI_STATUS StdOutWrite(const CHAR16 *Text) {
  UINTN size = WStrLength(Text) * sizeof(CHAR16);
  if (size == 0) return EFI_SUCCESS;
  if (ShellBinding.Parameters == NULL || ShellBinding.Shell == NULL) return EFI_UNSUPPORTED;
  return ShellBinding.Shell->WriteFile(ShellBinding.Parameters->StdOut, &size, Text);
}

[[nodiscard]] EFI_STATUS WStrReplaceAll(const CHAR16 *Source, CHAR16 *Dest, UINTN DestSize, const CHAR16 *Find,
                                        const CHAR16 *Replace, BOOLEAN SkipAfterCaret, BOOLEAN QuoteIfSpaces) {
  if (Source == NULL || Dest == NULL || Find == NULL || Replace == NULL || *Find == 0 || *Source == 0)
    return EFI_INVALID_PARAMETER;

  CHAR16 *quoted = NULL;
  const CHAR16 *replacement = Replace;
  if (QuoteIfSpaces && FindChar(const_cast<CHAR16 *>(Replace), u' ') != NULL) {
    UINTN quotedSize = WStrBytes(Replace) + 4;
    quoted = static_cast<CHAR16 *>(PoolAllocCleared(quotedSize));
    if (quoted == NULL) return EFI_OUT_OF_RESOURCES;
    WStrFormat(quoted, quotedSize, u"\"%s\"", Replace);
    replacement = quoted;
  }

  MemFillZero(Dest, DestSize);
  UINTN findLength = WStrLength(Find);
  UINTN replaceLength = WStrLength(replacement);
  UINTN length = 0;
  EFI_STATUS status = EFI_SUCCESS;
  for (const CHAR16 *p = Source; *p != 0;) {
    BOOLEAN match = WStrCompareN(p, Find, findLength) == 0 && !(SkipAfterCaret && p != Source && p[-1] == u'^');
    const CHAR16 *piece = match ? replacement : p;
    UINTN count = match ? replaceLength : 1;
    if ((length + 1 + count) * sizeof(CHAR16) > DestSize) {
      status = EFI_BUFFER_TOO_SMALL;
      break;
    }
    MemCopyBytes(Dest + length, piece, count * sizeof(CHAR16));
    length += count;
    Dest[length] = 0;
    p += match ? findLength : 1;
  }
  if (quoted != NULL) PoolRelease(quoted);
  return status;
}

[[nodiscard]] EFI_STATUS ColourPrintEngine(INT32 Col, INT32 Row, const CHAR16 *Format, VA_LIST Args) {
  // Every pass writes a terminated text; one that refuses its source leaves
  // an empty one. The full-size buffers are one block.
  CHAR16 shortPair[2 * ShortMessageBytes / sizeof(CHAR16)];
  CHAR16 *first = shortPair;
  CHAR16 *second = shortPair + ShortMessageBytes / sizeof(CHAR16);
  EFI_STATUS status = EFI_SUCCESS;
  PoolPtr<CHAR16> pooled;
  if (!MessageBuild(first, second, ShortMessageBytes, Format, Args, &status)) {
    pooled.Reset(static_cast<CHAR16 *>(PoolAlloc(2 * MessageBufferBytes)));
    if (!pooled) return PrintResult(EFI_OUT_OF_RESOURCES);
    first = pooled.Get();
    second = first + MessageBufferBytes / sizeof(CHAR16);
    // A text too long even for these is printed as far as it fits.
    (void)MessageBuild(first, second, MessageBufferBytes, Format, Args, &status);
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *console = LibSystemTable->ConOut;
  INT32 startAttribute = console->Mode->Attribute;
  // Only a change is sent: on a serial console each one is an escape sequence.
  INT32 attribute = startAttribute;
  auto attributeSet = [console, &attribute](INT32 Wanted) {
    if (Wanted == attribute) return;
    (void)console->SetAttribute(console, (UINTN)Wanted);  // a console without colours still shows the text
    attribute = Wanted;
  };

  if (Col != -1 && Row != -1) status = console->SetCursorPosition(console, (UINTN)Col, (UINTN)Row);

  CHAR16 *text = second;
  for (;;) {
    CHAR16 *percent = FindChar(text, u'%');
    if (percent != NULL) *percent = 0;
    if (*text != 0) {
      status = StdOutWrite(text);
      if (EFI_ERROR(status)) break;
    }
    if (percent == NULL) break;
    const MarkerColour *marker = NULL;
    if (percent != second && percent[-1] == u'^') {
      status = StdOutWrite(u"%");
      text = percent + 1;
    } else if ((marker = MarkerOf(percent[1])) != NULL) {
      attributeSet((INT32)MarkerAttribute(*marker, startAttribute));
      text = percent + 2;
    } else {
      status = StdOutWrite(u"%");
      text = percent + 1;
      if (EFI_ERROR(status) && *text != 0) ++text;
    }
  }

  attributeSet(startAttribute);
  return PrintResult(status);
}

[[nodiscard]] EFI_STATUS StdOutPrintAt(INT32 Col, INT32 Row, const CHAR16 *Format, ...) {
  if (Format == NULL) return EFI_INVALID_PARAMETER;
  VA_LIST args;
  VA_START(args, Format);
  EFI_STATUS status = ColourPrintEngine(Col, Row, Format, args);
  VA_END(args);
  return status;
}

[[nodiscard]] EFI_STATUS StdOutPrintHiiAt(INT32 Col, INT32 Row, const CHAR8 *Language, EFI_STRING_ID StringId,
                                          EFI_HII_HANDLE HiiHandle, ...) {
  CHAR16 *format = NULL;
  // A message whose string could not be read for want of memory is a print that failed.
  if (HiiStringRead(HiiHandle, StringId, Language, &format) == EFI_OUT_OF_RESOURCES)
    return PrintResult(EFI_OUT_OF_RESOURCES);
  VA_LIST args;
  VA_START(args, HiiHandle);
  EFI_STATUS status = ColourPrintEngine(Col, Row, format, args);
  VA_END(args);
  if (format != NULL) PoolRelease(format);
  return status;
}
