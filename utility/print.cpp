/*
 * Formats text printf-style from narrow or wide format strings into narrow or wide buffers, or
 * only counts the characters. The public functions choose the modes and pass an argument list to
 * FormatEngine, which copies plain characters and parses each conversion into a Conversion record.
 * FormatPutNumber and FormatPutText then apply width and precision, and their output goes through
 * FormatOutput, which enforces the buffer's end. GUIDs, times and unnamed statuses are first
 * formatted into a small stack text by a nested call.
 */
#include "utility/print.h"

#include "uefi/uefi.h"
#include "utility/math.h"
#include "utility/memory.h"

namespace {

// Where the engine writes. Output goes byte by byte (UCS-2 low byte first), so
// the buffer needs no alignment. Count is what was written, or in count-only
// mode what would have been.
struct FormatOutput {
  UINT8 *Position;
  // Lies one character before the buffer's real end, so the terminator still fits after a
  // truncated text.
  UINT8 *End;
  BOOLEAN Wide;
  BOOLEAN CountOnly;
  UINTN Count;

  BOOLEAN Full() const { return !CountOnly && Position >= End; }

  void Put(CHAR16 Char) {
    if (CountOnly) {
      ++Count;
      return;
    }
    // A full buffer drops the character without counting it, so Count matches what was stored.
    // Narrow output keeps only the low byte: 0x20AC is written as 0xAC.
    if (Position >= End) return;
    *Position++ = (UINT8)(Char & 0xFF);
    if (Wide) *Position++ = (UINT8)(Char >> 8);
    ++Count;
  }
};

// A NUL-terminated run of characters in either width.
struct FormatText {
  const VOID *Chars;
  BOOLEAN Wide;

  CHAR16 At(UINTN Index) const {
    if (Wide) return static_cast<const CHAR16 *>(Chars)[Index];
    // The cast stops a signed CHAR8 from being sign-extended: byte 0xE9 must become 0x00E9, not
    // 0xFFE9.
    return (UINT8) static_cast<const CHAR8 *>(Chars)[Index];
  }
};

struct FormatReader {
  const UINT8 *Position;
  BOOLEAN Wide;

  // Wide formats are loaded unaligned, so the format string may start at an odd address.
  CHAR16 Peek() const { return Wide ? Load16Unaligned(Position) : *Position; }
  void Skip() { Position += Wide ? 2 : 1; }
  CHAR16 Next() {
    CHAR16 c = Peek();
    Skip();
    return c;
  }
};

struct Conversion {
  BOOLEAN LeftJustify = FALSE;
  BOOLEAN Sign = FALSE;
  BOOLEAN Blank = FALSE;
  BOOLEAN Thousands = FALSE;
  BOOLEAN Arg64 = FALSE;
  BOOLEAN ZeroFill = FALSE;
  BOOLEAN PadToWidth = FALSE;
  BOOLEAN PrecisionGiven = FALSE;
  UINTN Width = 0;
  // As a minimum digit count, 1 makes the number zero print as "0"; an explicit precision of 0
  // prints no digit for it.
  UINTN Precision = 1;
};

constexpr CHAR8 NullString[] = "<null string>";
constexpr CHAR8 NullGuid[] = "<null guid>";
constexpr CHAR8 NullTime[] = "<null time>";
constexpr CHAR8 DigitChars[] = "0123456789ABCDEF";
constexpr CHAR8 GuidFormat[] = "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x";
constexpr CHAR8 TimeFormat[] = "%02d/%02d/%04d  %02d:%02d";
constexpr CHAR8 StatusFallbackFormat[] = "%08X";
// Room for a GUID's 36 characters and the NUL.
constexpr UINTN WorkTextChars = 38;
// The largest UINT64, 18446744073709551615, has 20 decimal digits; hexadecimal needs at most 16.
constexpr UINTN MaxDigits = 20;

// Count is signed on purpose: a fill computed as a negative difference writes nothing.
// A full buffer or a count-only run ends the fill at once, so a huge width costs nothing.
void FormatFill(FormatOutput &Out, CHAR16 Char, INTN Count) {
  if (Count <= 0) return;
  if (Out.CountOnly) {
    Out.Count += (UINTN)Count;
    return;
  }
  for (; Count > 0 && !Out.Full(); --Count) Out.Put(Char);
}

// Digits least significant first; returns the place of the most significant.
CHAR8 *FormatValueDigits(UINT64 Value, UINT32 Radix, CHAR8 *Digits) {
  CHAR8 *p = Digits;
  // The digit is stored before the value is tested, so zero still yields one digit. 120 is stored
  // as '0', '2', '1' and the result is Digits + 2.
  for (;;) {
    UINT32 digit;
    Value = Div64By32Rem(Value, Radix, &digit);
    *p = DigitChars[digit];
    if (Value == 0) return p;
    ++p;
  }
}

// Width and precision around a text. Strings count precision 0 unless one was given.
void FormatPutText(FormatOutput &Out, const Conversion &Conv, FormatText Text, BOOLEAN IsString) {
  UINTN precision = (IsString && !Conv.PrecisionGiven) ? 0 : Conv.Precision;
  // The precision limit is tested before the character is read, so a text cut by a precision needs
  // no NUL within that length.
  UINTN length = 0;
  while ((!Conv.PrecisionGiven || length < Conv.Precision) && Text.At(length) != 0) ++length;
  if (precision < length) precision = length;
  // The comparison guards the unsigned subtraction. For "%5.3a" with "abcdef", length and
  // precision are 3, so two blanks precede "abc".
  if (!Conv.LeftJustify && Conv.Width > precision) FormatFill(Out, u' ', (INTN)(Conv.Width - precision));
  FormatFill(Out, u' ', (INTN)(precision - length));
  for (UINTN i = 0; i < length; ++i) Out.Put(Text.At(i));
  if (Conv.LeftJustify && Conv.Width > precision) FormatFill(Out, u' ', (INTN)(Conv.Width - precision));
}

// Conv is taken by value because the flags are adjusted here. "%+06d" with 42 has two digits and a
// prefix, so printed is 3; zero filling raises precision to the width 6, and three zeros give
// "+00042".
void FormatPutNumber(FormatOutput &Out, Conversion Conv, UINT64 Value, BOOLEAN Decimal, BOOLEAN Pointer) {
  CHAR16 prefix = 0;
  if (!Pointer) {
    if (Conv.Blank) prefix = u' ';
    if (Conv.Sign) prefix = u'+';
  }
  if (Decimal) {
    if ((INT64)Value < 0) {
      prefix = u'-';
      // Unsigned negation is defined for the lowest INT64 too, where negating the signed value
      // would overflow.
      Value = 0 - Value;
    }
    // Grouping overrides zero fill and precision, so no ungrouped zeros appear in front of the
    // commas.
    if (Conv.Thousands) {
      Conv.ZeroFill = FALSE;
      Conv.Precision = 1;
    }
  } else {
    Conv.Thousands = FALSE;
  }

  CHAR8 digits[MaxDigits];
  UINTN count = 0;
  if (Value != 0 || Conv.Precision != 0) count = (UINTN)(FormatValueDigits(Value, Decimal ? 10 : 16, digits) - digits) + 1;

  UINTN printed = count;
  if (Conv.Thousands && count > 0) printed += (count - 1) / 3;
  UINTN precision = Conv.Precision;
  if (prefix != 0) {
    ++printed;
    // Precision counts digits alone, so the prefix is added to both sides to keep the number of
    // fill zeros right.
    ++precision;
  }
  if (Conv.ZeroFill && Conv.PadToWidth && !Conv.LeftJustify && !Conv.PrecisionGiven) precision = Conv.Width;
  if (precision < printed) precision = printed;

  if (!Conv.LeftJustify && Conv.Width > precision) FormatFill(Out, u' ', (INTN)(Conv.Width - precision));
  if (prefix != 0) Out.Put(prefix);
  FormatFill(Out, u'0', (INTN)(precision - printed));
  // i is the number of digits still to come, so a comma follows when it is a multiple of 3:
  // 1234567 gets one at i = 6 and one at i = 3.
  for (UINTN i = count; i-- > 0;) {
    Out.Put((CHAR16)digits[i]);
    if (Conv.Thousands && i > 0 && i % 3 == 0) Out.Put(u',');
  }
  if (Conv.LeftJustify && Conv.Width > precision) FormatFill(Out, u' ', (INTN)(Conv.Width - precision));
}

// Reads a decimal number of the format; the first digit has been peeked.
UINTN FormatReadNumber(FormatReader &Format) {
  UINTN value = 0;
  while (Format.Peek() >= u'0' && Format.Peek() <= u'9') value = value * 10 + (UINTN)(Format.Next() - u'0');
  return value;
}

const CHAR8 *StatusName(EFI_STATUS Status) {
  if (EFI_ERROR(Status)) {
    UINTN code = Status & ~EFI_MAX_BIT;
    // The table keeps the non-error statuses 0 to 4 first, so error code 1 is at index 5 and code
    // 24 at index 28. Other values return NULL and are printed as a number by the caller.
    if (code >= 1 && code <= 24) return StatusNameTable[code + 4];
  } else if (Status <= 4) {
    return StatusNameTable[Status];
  }
  return NULL;
}

}  // namespace

UINTN FormatEngine(VOID *Buffer, UINTN BufferSizeInChars, UINTN Modes, const VOID *Format, VA_LIST Args) {
  FormatOutput out{};
  out.Wide = (Modes & FormatOutputWide) != 0;
  out.CountOnly = (Modes & FormatCountOnly) != 0;
  if (!out.CountOnly) {
    // With no room even for a terminator nothing is written. This returns before VA_COPY, so no
    // VA_END is owed.
    if (BufferSizeInChars == 0) return 0;
    out.Position = static_cast<UINT8 *>(Buffer);
    out.End = out.Position + (BufferSizeInChars - 1) * (out.Wide ? 2 : 1);
  }
  FormatReader format{static_cast<const UINT8 *>(Format), (Modes & FormatInputWide) != 0};

  // Our own copy: the caller's list stays usable (the concatenating form reads it twice).
  VA_LIST args;
  VA_COPY(args, Args);

  while (format.Peek() != 0 && !out.Full()) {
    CHAR16 c = format.Next();
    // Line ends come out as "\r\n" whether the format has "\n", "\r\n" or "\n\r"; a lone "\r"
    // stays alone. This covers the format's own text, not string arguments.
    if (c == u'\r') {
      out.Put(u'\r');
      if (format.Peek() == u'\n') {
        format.Skip();
        out.Put(u'\n');
      }
      continue;
    }
    if (c == u'\n') {
      out.Put(u'\r');
      out.Put(u'\n');
      if (format.Peek() == u'\r') format.Skip();
      continue;
    }
    if (c != u'%') {
      out.Put(c);
      continue;
    }

    Conversion conv;
    BOOLEAN inFlags = TRUE;
    // Flags, width and precision are accepted in any order until another character appears, which
    // stays unread in c. A '.' makes the numbers after it count as precision instead of width.
    while (inFlags) {
      c = format.Peek();
      switch (c) {
        case u'.': conv.PrecisionGiven = TRUE; format.Skip(); break;
        case u'-': conv.LeftJustify = TRUE; format.Skip(); break;
        case u'+': conv.Sign = TRUE; format.Skip(); break;
        case u' ': conv.Blank = TRUE; format.Skip(); break;
        case u',': conv.Thousands = TRUE; format.Skip(); break;
        case u'l':
        case u'L': conv.Arg64 = TRUE; format.Skip(); break;
        case u'*': {
          format.Skip();
          // Read as a full UINTN, so callers must pass a value of that type, not a plain 32-bit
          // integer.
          UINTN value = VA_ARG(args, UINTN);
          if (conv.PrecisionGiven) {
            conv.Precision = value;
          } else {
            conv.Width = value;
            conv.PadToWidth = TRUE;
          }
          break;
        }
        case u'0':
          // The digit is not consumed here: "08" sets zero fill and is then read as width 8. After
          // a '.', a zero is just part of the precision.
          if (!conv.PrecisionGiven) conv.ZeroFill = TRUE;
          [[fallthrough]];
        case u'1': case u'2': case u'3': case u'4': case u'5':
        case u'6': case u'7': case u'8': case u'9': {
          UINTN value = FormatReadNumber(format);
          if (conv.PrecisionGiven) {
            conv.Precision = value;
          } else {
            conv.Width = value;
            conv.PadToWidth = TRUE;
          }
          break;
        }
        default: inFlags = FALSE; break;
      }
    }

    if (c == 0) {
      // The format ended inside a conversion: only a width shows, as blanks.
      conv.Precision = 0;
      conv.PrecisionGiven = TRUE;
      FormatPutText(out, conv, FormatText{"", FALSE}, FALSE);
      break;
    }
    // Consumed only after the NUL test above; skipping the terminator would send the outer loop
    // past the end of the format.
    format.Skip();

    CHAR8 work[WorkTextChars];
    // Preset with the conversion character, so an unknown one prints itself and "%%" gives "%".
    // Three cells hold a "\r\n" pair and its NUL.
    CHAR16 single[3] = {c, 0, 0};
    switch (c) {
      case u'd': {
        // Without 'l' the argument is an INT32 and is widened with its sign; the hexadecimal case
        // widens without one, so 0xFFFFFFFF stays eight digits.
        INT64 value = conv.Arg64 ? VA_ARG(args, INT64) : (INT64)VA_ARG(args, INT32);
        FormatPutNumber(out, conv, (UINT64)value, TRUE, FALSE);
        break;
      }
      case u'X':
        // Zero fill acts only when a width is given: "%8X" prints 0x1F as "0000001F", "%X" as
        // "1F". Lower-case x prints capital digits too.
        conv.ZeroFill = TRUE;
        [[fallthrough]];
      case u'x': {
        UINT64 value = conv.Arg64 ? VA_ARG(args, UINT64) : (UINT64)VA_ARG(args, UINT32);
        FormatPutNumber(out, conv, value, FALSE, FALSE);
        break;
      }
      case u'p': {
        conv.ZeroFill = TRUE;
        UINT64 value = (UINT64)(UINTN)VA_ARG(args, const VOID *);
        FormatPutNumber(out, conv, value, FALSE, TRUE);
        break;
      }
      case u's':
      case u'S': {
        auto *s = VA_ARG(args, const CHAR16 *);
        // The fallback text is narrow, so the width flag has to change together with the pointer.
        FormatPutText(out, conv, s != NULL ? FormatText{s, TRUE} : FormatText{NullString, FALSE}, TRUE);
        break;
      }
      case u'a': {
        auto *s = VA_ARG(args, const CHAR8 *);
        FormatPutText(out, conv, FormatText{s != NULL ? s : NullString, FALSE}, TRUE);
        break;
      }
      case u'c':
        single[0] = (CHAR16)(VA_ARG(args, UINT32) & 0xFFFF);
        // Passed as a non-string, so the default precision of 1 applies and a NUL character prints
        // as one blank.
        FormatPutText(out, conv, FormatText{single, TRUE}, FALSE);
        break;
      case u'g': {
        auto *guid = VA_ARG(args, const EFI_GUID *);
        const CHAR8 *text = NullGuid;
        if (guid != NULL) {
          // Byte offsets, not members: the record may sit at any address.
          auto *g = reinterpret_cast<const UINT8 *>(guid);
          FormatWithFlags(work, WorkTextChars, 0, GuidFormat, Load32Unaligned(g), (UINT32)Load16Unaligned(g + 4),
                          (UINT32)Load16Unaligned(g + 6), (UINT32)g[8], (UINT32)g[9], (UINT32)g[10], (UINT32)g[11],
                          (UINT32)g[12], (UINT32)g[13], (UINT32)g[14], (UINT32)g[15]);
          text = work;
        }
        FormatPutText(out, conv, FormatText{text, FALSE}, FALSE);
        break;
      }
      case u't': {
        auto *time = VA_ARG(args, const EFI_TIME *);
        const CHAR8 *text = NullTime;
        if (time != NULL) {
          // The fields are widened to INT32 because "%d" without 'l' reads that type from the
          // argument list.
          FormatWithFlags(work, WorkTextChars, 0, TimeFormat, (INT32)time->Month, (INT32)time->Day,
                          (INT32)time->Year, (INT32)time->Hour, (INT32)time->Minute);
          text = work;
        }
        FormatPutText(out, conv, FormatText{text, FALSE}, FALSE);
        break;
      }
      case u'r': {
        EFI_STATUS status = VA_ARG(args, UINTN);
        const CHAR8 *text = StatusName(status);
        if (text == NULL) {
          // Without the error bit, so IA32 prints the same digits as x64.
          UINTN code = EFI_ERROR(status) ? status & ~EFI_MAX_BIT : status;
          FormatWithFlags(work, WorkTextChars, 0, StatusFallbackFormat, (UINT32)(code & 0xFFFFFFFFu));
          text = work;
        }
        FormatPutText(out, conv, FormatText{text, FALSE}, FALSE);
        break;
      }
      case u'\r':
        if (format.Peek() == u'\n') {
          format.Skip();
          single[1] = u'\n';
        }
        // The pair is printed as one text, so a width in the conversion applies to the whole line
        // end.
        FormatPutText(out, conv, FormatText{single, TRUE}, FALSE);
        break;
      case u'\n':
        single[0] = u'\r';
        single[1] = u'\n';
        if (format.Peek() == u'\r') format.Skip();
        FormatPutText(out, conv, FormatText{single, TRUE}, FALSE);
        break;
      default:
        FormatPutText(out, conv, FormatText{single, TRUE}, FALSE);
        break;
    }
  }

  VA_END(args);
  if (!out.CountOnly) {
    // Position never passes End, so this cell is inside the buffer. The terminator is not part of
    // the returned count.
    out.Position[0] = 0;
    if (out.Wide) out.Position[1] = 0;
  }
  return out.Count;
}

UINTN FormatWithFlags(VOID *Buffer, UINTN BufferSizeInChars, UINTN Modes, const VOID *Format, ...) {
  VA_LIST args;
  VA_START(args, Format);
  UINTN n = FormatEngine(Buffer, BufferSizeInChars, Modes, Format, args);
  VA_END(args);
  return n;
}

UINTN WStrFormatV(CHAR16 *Buffer, UINTN BufferSizeInBytes, const CHAR16 *Format, VA_LIST Args) {
  // The engine counts in characters: 20 bytes become 10 cells, nine for text and one for the NUL.
  return FormatEngine(Buffer, BufferSizeInBytes / sizeof(CHAR16), FormatOutputWide | FormatInputWide, Format, Args);
}

UINTN WStrFormat(CHAR16 *Buffer, UINTN BufferSizeInBytes, const CHAR16 *Format, ...) {
  VA_LIST args;
  VA_START(args, Format);
  UINTN n = WStrFormatV(Buffer, BufferSizeInBytes, Format, args);
  VA_END(args);
  return n;
}

UINTN Str8FormatV(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, VA_LIST Args) {
  // Mode 0 means a narrow format, narrow output and real writing.
  return FormatEngine(Buffer, BufferSize, 0, Format, Args);
}

UINTN Str8Format(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...) {
  VA_LIST args;
  VA_START(args, Format);
  UINTN n = Str8FormatV(Buffer, BufferSize, Format, args);
  VA_END(args);
  return n;
}

UINTN WStrFormatLength(const CHAR16 *Format, VA_LIST Args) {
  // Uses the modes of WStrFormatV plus counting, so the result is the length that call would reach
  // with enough room. A buffer needs one more CHAR16 for the NUL, and Args can still be used for
  // the real formatting afterwards.
  return FormatEngine(NULL, 0, FormatOutputWide | FormatInputWide | FormatCountOnly, Format, Args);
}
