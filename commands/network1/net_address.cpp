// The network group's small library: address classes and tests, the IPv4 and
// IPv6 text parsers, one's-complement sums and service-binding children.

#include "commands/network1/network1.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

// --- Address tests ----------------------------------------------------------------------

UINTN Ip4AddressClass(UINT32 Address) {
  if ((Address & 0x80000000u) == 0) return 1;
  if ((Address & 0xC0000000u) == 0x80000000u) return 2;
  if ((Address & 0xE0000000u) == 0xC0000000u) return 3;
  if ((Address & 0xF0000000u) == 0xE0000000u) return 4;
  return 5;
}

UINT32 Ip4ClassMask(UINTN Class) {
  switch (Class) {
    case 1:
      return 0xFF000000u;
    case 2:
      return 0xFFFF0000u;
    case 3:
      return 0xFFFFFF00u;
    default:
      return 0;
  }
}

BOOLEAN Ip4UnicastCheck(UINT32 Address, UINT32 NetMask) {
  const UINTN addressClass = Ip4AddressClass(Address);
  // Classes 4 and 5 have to leave before the default mask is looked up, because Ip4ClassMask has
  // only 0 for them.
  if (Address == 0 || addressClass == 4 || addressClass == 5) return FALSE;
  if (NetMask == 0) NetMask = Ip4ClassMask(addressClass);
  const UINT32 host = Address & ~NetMask;
  return host != 0 && host != ~NetMask;
}

BOOLEAN Ip4AllZero(const UINT8 *Address) {
  return Address[0] == 0 && Address[1] == 0 && Address[2] == 0 && Address[3] == 0;
}

BOOLEAN Ip4LinkLocalTest(const UINT8 *Address) {
  return Address[0] == 169 && Address[1] == 254 && Address[2] != 0 && Address[2] != 255;
}

BOOLEAN Ip6AllZero(const UINT8 *Address) {
  for (UINTN i = 0; i < 16; ++i)
    if (Address[i] != 0) return FALSE;
  return TRUE;
}

BOOLEAN Ip6LinkLocalTest(const UINT8 *Address) {
  // Two fixed bytes and six zero bytes make up the 64-bit prefix, so fe80:0:0:1::1 fails although
  // it starts with fe80.
  if (Address[0] != 0xFE || Address[1] != 0x80) return FALSE;
  for (UINTN i = 2; i < 8; ++i)
    if (Address[i] != 0) return FALSE;
  return TRUE;
}

UINT32 Ip4HostOrder(const UINT8 *Address) {
  return (UINT32)Address[0] << 24 | (UINT32)Address[1] << 16 | (UINT32)Address[2] << 8 | Address[3];
}

// --- Text to address ------------------------------------------------------------------------

namespace {

// The -1 for anything that is no hex digit, the terminator included, is what ends the digit loop
// in Ip6FromAscii.
INTN HexNibble(CHAR8 Char) {
  if (Char >= '0' && Char <= '9') return Char - '0';
  if (Char >= 'a' && Char <= 'f') return Char - 'a' + 10;
  if (Char >= 'A' && Char <= 'F') return Char - 'A' + 10;
  return -1;
}

// One dotted-decimal part from *Text up to the next '.' or the end; blanks,
// tabs and zeros first are skipped. FALSE on anything else or a value >= 256.
BOOLEAN Ip4Part(const CHAR8 **Text, UINT8 *Byte) {
  // Works on a copy: *Text and *Byte change only when the whole part is valid. *Text then stands
  // on the '.' or the terminator, and the caller decides which of them it may be.
  const CHAR8 *p = *Text;
  while (*p == ' ' || *p == '\t') ++p;
  UINTN value = 0;
  // An empty part runs this loop zero times and counts as 0, so "10..0.1" reads as 10.0.0.1.
  for (; *p != '.' && *p != '\0'; ++p) {
    if (!Char8IsDigit(*p)) return FALSE;
    value = value * 10 + (UINTN)(*p - '0');
    // Tested after each digit, so value stays at or below 2559 and a long run of digits cannot
    // overflow it.
    if (value > 255) return FALSE;
  }
  *Byte = (UINT8)value;
  *Text = p;
  return TRUE;
}

// An IPv4 address in Text[0, End) (the dotted tail of an IPv6 text): four
// parts of one to three digits.
BOOLEAN Ip4Tail(const CHAR8 *Text, const CHAR8 *End, UINT8 *Address) {
  for (UINTN part = 0; part < 4; ++part) {
    UINTN value = 0, digits = 0;
    for (; Text < End && Char8IsDigit(*Text); ++Text, ++digits) value = value * 10 + (UINTN)(*Text - '0');
    // Stricter than Ip4Part: an empty part or a fourth digit fails. The digit limit also refuses
    // runs long enough to wrap value.
    if (digits == 0 || digits > 3 || value > 255) return FALSE;
    Address[part] = (UINT8)value;
    if (part < 3) {
      if (Text >= End || *Text != '.') return FALSE;
      ++Text;
    }
  }
  // Anything left before End, such as a fifth part, makes the tail invalid.
  return Text == End;
}

}  // namespace

EFI_STATUS Ip4FromAscii(const CHAR8 *Text, UINT8 *Address) {
  if (Text == NULL || Address == NULL) return EFI_INVALID_PARAMETER;
  // The parts are collected here first, so a failure leaves the caller's Address untouched.
  UINT8 bytes[4];
  const CHAR8 *p = Text;
  for (UINTN part = 0; part < 4; ++part) {
    if (!Ip4Part(&p, &bytes[part])) return EFI_INVALID_PARAMETER;
    if (part < 3) {
      if (*p != '.') return EFI_INVALID_PARAMETER;  // fewer than four parts
      ++p;
    } else if (*p != '\0') {
      return EFI_INVALID_PARAMETER;  // a fifth part
    }
  }
  for (UINTN i = 0; i < 4; ++i) Address[i] = bytes[i];
  return EFI_SUCCESS;
}

EFI_STATUS Ip6FromAscii(const CHAR8 *Text, UINT8 *Address) {
  if (Text == NULL || Address == NULL) return EFI_INVALID_PARAMETER;
  UINT16 groups[8] = {};
  UINTN count = 0;         // groups placed
  INTN gap = -1;           // where "::" stands, in groups
  const CHAR8 *p = Text;
  // A text may start with a colon only as "::"; the gap then stands before group 0.
  if (p[0] == ':') {
    if (p[1] != ':') return EFI_INVALID_PARAMETER;
    gap = 0;
    p += 2;
  }
  while (*p != '\0') {
    // A dotted IPv4 tail: the rest of the text, in the place of two groups.
    const CHAR8 *end = p;
    while (*end != '\0' && *end != ':') ++end;
    BOOLEAN dotted = FALSE;
    for (const CHAR8 *q = p; q < end; ++q) dotted = dotted || *q == '.';
    if (dotted) {
      // The tail must end the text and fills two groups, so at most six may come before it.
      if (*end != '\0' || count > 6) return EFI_INVALID_PARAMETER;
      UINT8 v4[4];
      if (!Ip4Tail(p, end, v4)) return EFI_INVALID_PARAMETER;
      groups[count++] = (UINT16)(v4[0] << 8 | v4[1]);
      groups[count++] = (UINT16)(v4[2] << 8 | v4[3]);
      p = end;
      break;
    }
    UINTN digits = 0, value = 0;
    for (; HexNibble(*p) >= 0; ++p, ++digits) value = value * 16 + (UINTN)HexNibble(*p);
    // No digits means a stray character or a surplus colon. The digit limit makes the narrowing to
    // 16 bits exact, and the count test keeps the write inside groups.
    if (digits == 0 || digits > 4 || count == 8) return EFI_INVALID_PARAMETER;
    groups[count++] = (UINT16)value;
    if (*p == '\0') break;
    if (*p != ':') return EFI_INVALID_PARAMETER;
    ++p;
    if (*p == ':') {
      if (gap >= 0) return EFI_INVALID_PARAMETER;  // a second "::"
      // The gap is kept as the number of groups before it: 1 for "fe80::1".
      gap = (INTN)count;
      ++p;
    } else if (*p == '\0') {
      return EFI_INVALID_PARAMETER;  // a text ending in one colon
    }
  }
  // Without "::" all eight groups must be there; with it at most seven, so that it stands for at
  // least one group.
  if (gap < 0 ? count != 8 : count > 7) return EFI_INVALID_PARAMETER;
  UINT16 full[8] = {};
  if (gap < 0) {
    for (UINTN i = 0; i < 8; ++i) full[i] = groups[i];
  } else {
    for (UINTN i = 0; i < (UINTN)gap; ++i) full[i] = groups[i];
    // The groups behind the gap move to the right end. "2001:db8::1" has count 3, gap 2 and after
    // 1, so groups[2] lands in full[7] and full[2] to full[6] stay zero.
    const UINTN after = count - (UINTN)gap;
    for (UINTN i = 0; i < after; ++i) full[8 - after + i] = groups[(UINTN)gap + i];
  }
  for (UINTN i = 0; i < 8; ++i) {
    Address[2 * i] = (UINT8)(full[i] >> 8);
    Address[2 * i + 1] = (UINT8)full[i];
  }
  return EFI_SUCCESS;
}

namespace {

EFI_STATUS FromText(const CHAR16 *Text, UINT8 *Address, EFI_STATUS (*Parse)(const CHAR8 *, UINT8 *)) {
  if (Text == NULL || Address == NULL) return EFI_INVALID_PARAMETER;
  const UINTN length = WStrLength(Text);
  for (UINTN i = 0; i < length; ++i)
    if (Text[i] > 0x7F) return EFI_INVALID_PARAMETER;  // its low byte would pass for another character
  PoolPtr<CHAR8> narrow(static_cast<CHAR8 *>(PoolAlloc(length + 1)));
  if (!narrow) return EFI_OUT_OF_RESOURCES;
  WStrNarrowInto(Text, narrow.Get());
  return Parse(narrow.Get(), Address);
}

}  // namespace

EFI_STATUS Ip4FromText(const CHAR16 *Text, UINT8 *Address) { return FromText(Text, Address, Ip4FromAscii); }
EFI_STATUS Ip6FromText(const CHAR16 *Text, UINT8 *Address) { return FromText(Text, Address, Ip6FromAscii); }

// --- Checksums ------------------------------------------------------------------------------

UINT16 OnesSumBlock(const VOID *Buffer, UINT32 Length) {
  const UINT8 *bytes = static_cast<const UINT8 *>(Buffer);
  UINT32 sum = 0;
  UINT32 i = 0;
  for (; i + 1 < Length; i += 2) {
    UINT16 word;
    // Copied instead of read through a UINT16 pointer, so Buffer needs no alignment.
    MemCopyBytes(&word, bytes + i, 2);
    sum += word;
    if (sum & 0x80000000u) sum = (sum & 0xFFFF) + (sum >> 16);  // long buffers never overflow
  }
  if (Length & 1) sum += bytes[Length - 1];
  // One fold can leave a new carry, hence the second: 0x1FFFF becomes 0x10000, then 0x10001, and
  // the cast keeps 1.
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return (UINT16)sum;
}

// Adds with the carry brought round: 0xFFFF and 2 make 0x10001, which gives 2. The result equals
// the sum over both blocks in one piece only if the first has an even length; otherwise the bytes
// of the second would change places within their words.
UINT16 OnesSumJoin(UINT16 A, UINT16 B) {
  const UINT32 sum = (UINT32)A + B;
  return sum > 0xFFFF ? (UINT16)((sum & 0xFFFF) + 1) : (UINT16)sum;
}

// --- Protocol children ------------------------------------------------------------------------

EFI_STATUS ServiceChildMake(EFI_HANDLE Controller, EFI_HANDLE AgentHandle, const EFI_GUID *ServiceBindingGuid,
                            EFI_HANDLE *ChildHandle) {
  EFI_SERVICE_BINDING_PROTOCOL *binding = NULL;
  EFI_STATUS status = LibBootServices->OpenProtocol(Controller, ServiceBindingGuid,
                                                    reinterpret_cast<VOID **>(&binding), AgentHandle, Controller,
                                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(status)) return status;
  // *ChildHandle is also an input: NULL asks for a new handle, while another value names a handle
  // to put the protocol on.
  return binding->CreateChild(binding, ChildHandle);
}

// Controller and GUID must be those given to ServiceChildMake, because a child goes back to the
// binding instance that created it.
EFI_STATUS ServiceChildDrop(EFI_HANDLE Controller, EFI_HANDLE AgentHandle, const EFI_GUID *ServiceBindingGuid,
                            EFI_HANDLE ChildHandle) {
  EFI_SERVICE_BINDING_PROTOCOL *binding = NULL;
  EFI_STATUS status = LibBootServices->OpenProtocol(Controller, ServiceBindingGuid,
                                                    reinterpret_cast<VOID **>(&binding), AgentHandle, Controller,
                                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(status)) return status;
  return binding->DestroyChild(binding, ChildHandle);
}
