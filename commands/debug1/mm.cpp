// mm: one item at a time of memory, memory-mapped I/O, I/O ports or PCI and
// PCI Express configuration space, written once, shown once or interactively.

#include "commands/debug1/mm.h"

#include "commands/debug1/debug1.h"
#include "strings/debug1_strings.h"
#include "support/memory_window.h"
#include "support/number.h"
#include "support/prompt.h"
#include "support/shell_status.h"
#include "uefi/pci.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"

namespace {

// Checks the options, address and value, then reads or writes items of one width in one address
// space. The command fills an MmTarget from the two tables, and the helpers take their width,
// limit and messages from it. Plain memory is accessed through a pointer after a memory map check,
// while the other spaces go through the PCI root bridge protocol, so a bridge must be found before
// their first access. Reads and writes both pass through ItemAccess. A value on the command line
// means one write, -n means one read, and otherwise a prompt loop walks upwards from the address.
constexpr ParamTableRow MmParams[] = {
    {u"-mmio", ParamRowFlag}, {u"-mem", ParamRowFlag}, {u"-io", ParamRowFlag}, {u"-pci", ParamRowFlag},
    {u"-pcie", ParamRowFlag}, {u"-n", ParamRowFlag},   {u"-w", ParamRowValue}, {NULL, ParamRowEnd},
};

// Selects the branch in ItemAccess; MmSpaceMem is the one space that needs no root bridge.
enum MmAddressSpace : UINT32 { MmSpaceMem, MmSpaceMmio, MmSpaceIo, MmSpacePci, MmSpacePcie };

// Ties an option to its space and to the Tag message that ItemShow prints in front of the item.
struct SpaceOption {
  const CHAR16 *Name;
  MmAddressSpace Space;
  EFI_STRING_ID Tag;
};
// In the order the options are looked at.
constexpr SpaceOption SpaceOptions[] = {
    {u"-mmio", MmSpaceMmio, STR_MM_MMIO}, {u"-mem", MmSpaceMem, STR_MM_MEM},    {u"-io", MmSpaceIo, STR_MM_IO},
    {u"-pci", MmSpacePci, STR_MM_PCI},    {u"-pcie", MmSpacePcie, STR_MM_PCIE},
};

// Size is in bytes, Code is the same width for the root bridge calls, and Limit is the largest
// value that fits, itself allowed.
struct WidthRow {
  UINTN Size;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Code;
  UINT64 Limit;
  EFI_STRING_ID Format;
};
// The sizes must stay powers of two, because the alignment test in CommandMm uses Size - 1 as a
// bit mask.
constexpr WidthRow Widths[] = {
    {1, EfiPciWidthUint8, 0xFF, STR_MM_BUF_1},
    {2, EfiPciWidthUint16, 0xFFFF, STR_MM_BUF_2},
    {4, EfiPciWidthUint32, 0xFFFFFFFF, STR_MM_BUF_4},
    {8, EfiPciWidthUint64, 0xFFFFFFFFFFFFFFFFull, STR_MM_BUF_8},
};

// The first address past the 64 KiB of I/O ports; an item may end exactly here.
constexpr UINT64 IoSpaceEnd = 0x10000;

// One run's target: the space, the item's width and the root bridge.
struct MmTarget {
  const SpaceOption *Space;
  const WidthRow *Width;
  // Stays NULL for MmSpaceMem; the other branches of ItemAccess use it unchecked, so
  // RootBridgeFind must have succeeded first.
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge;
};

// NOTE: an address typed by the user is only dereferenced where the memory
// map says the firmware has memory.
BOOLEAN PublishedMemory(UINT64 Address, UINTN Size) { return !EFI_ERROR(MemoryRangePublished(Address, Size)); }

// Makes one volatile access of exactly the item's width, since a device register may react to the
// number and size of reads. Narrow items are zero-extended into Value. The caller must have
// checked the address.
VOID MmMemoryItemRead(UINTN Size, UINT64 Address, UINT64 *Value) {
  const volatile VOID *at = reinterpret_cast<const volatile VOID *>((UINTN)Address);
  switch (Size) {
    case 1: *Value = *static_cast<const volatile UINT8 *>(at); break;
    case 2: *Value = *static_cast<const volatile UINT16 *>(at); break;
    case 4: *Value = *static_cast<const volatile UINT32 *>(at); break;
    default: *Value = *static_cast<const volatile UINT64 *>(at); break;
  }
}

// The casts keep the low bytes only; callers have already compared the value with the width's
// Limit, so nothing is lost.
VOID MmMemoryItemWrite(UINTN Size, UINT64 Address, UINT64 Value) {
  volatile VOID *at = reinterpret_cast<volatile VOID *>((UINTN)Address);
  switch (Size) {
    case 1: *static_cast<volatile UINT8 *>(at) = (UINT8)Value; break;
    case 2: *static_cast<volatile UINT16 *>(at) = (UINT16)Value; break;
    case 4: *static_cast<volatile UINT32 *>(at) = (UINT32)Value; break;
    default: *static_cast<volatile UINT64 *>(at) = Value; break;
  }
}

// The access of one item; a refusal or failure is reported here.
[[nodiscard]] EFI_STATUS ItemAccess(const MmTarget &Target, UINT64 Address, UINT64 *Value, BOOLEAN Write) {
  EFI_STATUS status = EFI_SUCCESS;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *bridge = Target.Bridge;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH code = Target.Width->Code;
  switch (Target.Space->Space) {
    case MmSpaceMem:
      // Checked here for reads and writes alike, before the pointer access, because nothing below
      // could turn a bad address into a status.
      if (!PublishedMemory(Address, Target.Width->Size)) {
        CommandMessage(Debug1Group, STR_MM_NOT_MAPPED, Address);
        return EFI_INVALID_PARAMETER;
      }
      if (Write)
        MmMemoryItemWrite(Target.Width->Size, Address, *Value);
      else
        MmMemoryItemRead(Target.Width->Size, Address, Value);
      return EFI_SUCCESS;
    case MmSpaceMmio:
      // Transfers one item of the coded width. A narrow read fills only the low bytes of Value, so
      // a reader must pass in a zeroed variable, as ItemShow does.
      status = (Write ? bridge->Mem.Write : bridge->Mem.Read)(bridge, code, Address, 1, Value);
      break;
    case MmSpaceIo:
      status = (Write ? bridge->Io.Write : bridge->Io.Read)(bridge, code, Address, 1, Value);
      break;
    case MmSpacePci:
      status = (Write ? bridge->Pci.Write : bridge->Pci.Read)(bridge, code, Address, 1, Value);
      break;
    case MmSpacePcie:
      // The user's PCI Express address keeps the register in its low 12 bits, while the protocol
      // wants an extended register in the upper half.
      status = (Write ? bridge->Pci.Write : bridge->Pci.Read)(bridge, code, MmPcieAddressConvert(Address), 1, Value);
      break;
  }
  if (EFI_ERROR(status)) CommandMessage(Debug1Group, Write ? STR_MM_WRITE_FAIL : STR_MM_READ_FAIL, Address, status);
  return status;
}

// Call only with a failed status: anything but EFI_INVALID_PARAMETER, success included, becomes
// SHELL_DEVICE_ERROR.
UINT32 AccessResult(EFI_STATUS Status) {
  return Status == EFI_INVALID_PARAMETER ? SHELL_INVALID_PARAMETER : SHELL_DEVICE_ERROR;
}

// The line of one item, without its line end.
[[nodiscard]] EFI_STATUS ItemShow(const MmTarget &Target, UINT64 Address) {
  // Tested ahead of ItemAccess's own check so that a refused address does not leave a lone tag on
  // the line.
  if (Target.Space->Space == MmSpaceMem && !PublishedMemory(Address, Target.Width->Size)) {
    CommandMessage(Debug1Group, STR_MM_NOT_MAPPED, Address);
    return EFI_INVALID_PARAMETER;
  }
  CommandMessage(Debug1Group, Target.Space->Tag);
  UINT64 value = 0;
  EFI_STATUS status = ItemAccess(Target, Address, &value, FALSE);
  if (EFI_ERROR(status)) return status;
  CommandMessage(Debug1Group, STR_MM_ADDRESS, Address);
  // Items of up to four bytes fit in 32 bits, so the narrowing drops no digits.
  if (Target.Width->Size == 8)
    CommandMessage(Debug1Group, Target.Width->Format, value);
  else
    CommandMessage(Debug1Group, Target.Width->Format, (UINT32)value);
  return EFI_SUCCESS;
}

VOID LineEnd() { (void)StdOutPrintAt(-1, -1, u"\r\n"); }  // output only

// Shows an item, asks for a new value, and moves on by one width. An empty answer leaves the item
// unwritten, a hex number is written first, and a quit answer or the end of input leaves with
// success.
UINT32 Interactive(const MmTarget &Target, UINT64 Address) {
  const UINTN size = Target.Width->Size;
  for (;;) {
    // Repeated each round because Address grows. With width 2, 0xFFFE is still shown as it ends at
    // 0x10000, and the next round stops here; walking off the end is not an error.
    if (Target.Space->Space == MmSpaceIo && Address + size > IoSpaceEnd) {
      CommandMessage(Debug1Group, STR_MM_IO_ADDRESS_RANGE2);
      return SHELL_SUCCESS;
    }
    EFI_STATUS status = ItemShow(Target, Address);
    if (EFI_ERROR(status)) return AccessResult(status);
    (void)StdOutPrintAt(-1, -1, u" > ");  // output only
    CHAR16 *typed = NULL;
    status = ShellAskUser(AskUserFreeText, NULL, reinterpret_cast<VOID **>(&typed));
    // Takes ownership at once, so the answer is freed on every return and on continue.
    PoolPtr<CHAR16> answer(typed);
    // The console gave no key (input ended): nothing more can be asked.
    if (EFI_ERROR(status) && !answer) {
      LineEnd();
      return SHELL_SUCCESS;
    }
    const CHAR16 *rest = answer ? answer.Get() : u"";
    while (*rest == u' ') ++rest;
    // Only the first character after the blanks counts; none of these three is a hex digit, so no
    // number is mistaken for a quit.
    BOOLEAN quit = *rest == u'.' || *rest == u'q' || *rest == u'Q';
    if (!quit && *rest != 0) {
      UINT64 value = 0;
      if (!MmHexAnswerParse(rest, &value) || value > Target.Width->Limit) {
        CommandMessage(Debug1Group, STR_MM_ERROR);
        // Address has not moved, so the same item is read and shown again.
        continue;
      }
      status = ItemAccess(Target, Address, &value, TRUE);
      if (EFI_ERROR(status)) return AccessResult(status);
    }
    Address += size;
    LineEnd();
    if (quit) return SHELL_SUCCESS;
  }
}

// The root bridge of a segment; reports what is missing.
UINT32 RootBridgeFind(UINT64 Segment, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL **Bridge) {
  UINTN count = 0;
  EFI_HANDLE *handles = NULL;
  if (EFI_ERROR(LibBootServices->LocateHandleBuffer(ByProtocol, &EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID, NULL, &count,
                                                    &handles))) {
    CommandMessage(Debug1Group, STR_GEN_PCIRBIO_NF);
    return SHELL_NOT_FOUND;
  }
  // Frees the handle array on both ways out; the protocol interface handed back is not part of it.
  PoolPtr<EFI_HANDLE> owned(handles);
  for (UINTN i = 0; i < count; ++i) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *bridge = NULL;
    if (EFI_ERROR(LibBootServices->HandleProtocol(handles[i], &EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID,
                                                  reinterpret_cast<VOID **>(&bridge))) ||
        bridge == NULL)
      continue;
    // The first bridge with this segment number wins, even if several share it.
    if (bridge->SegmentNumber == Segment) {
      *Bridge = bridge;
      return SHELL_SUCCESS;
    }
  }
  CommandMessage(Debug1Group, STR_MM_SEGMENT_NOT_FOUND, (INT32)Segment);
  return SHELL_INVALID_PARAMETER;
}

}  // namespace

// Moves bus, device and function down by 4 bits and the 12-bit register up to bit 32. For bus 1,
// device 2, function 3, register 0x104, the input 0x10203104 becomes 0x0000010401020300.
UINT64 MmPcieAddressConvert(UINT64 Address) {
  return ((Address & ~0xFFFull) >> 4) + ((Address & 0xFFF) << 32);
}

// Reads hex digits up to a blank or the end, so "1F" gives 31 and text after a blank is ignored.
// An "0x" prefix fails, since x is no digit. Value is untouched on FALSE.
BOOLEAN MmHexAnswerParse(const CHAR16 *Text, UINT64 *Value) {
  UINT64 value = 0;
  UINTN digits = 0;
  for (; *Text != 0 && *Text != u' '; ++Text, ++digits) {
    if (!WCharIsHexDigit(*Text)) return FALSE;
    value = (value << 4) + HexDigitValue(*Text);
  }
  if (digits == 0) return FALSE;
  *Value = value;
  return TRUE;
}

UINT32 CommandMm(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandParse(Debug1Group, MmParams, FALSE, &params, &result)) return result;
  if (params.Count() <= 1) {
    CommandMessage(Debug1Group, STR_GEN_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() > 3) {
    CommandMessage(Debug1Group, STR_GEN_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Has(u"-w") && params.Value(u"-w") == NULL) {
    CommandMessage(Debug1Group, STR_GEN_NO_VALUE, u"-w");
    return SHELL_INVALID_PARAMETER;
  }
  MmTarget target{&SpaceOptions[1], &Widths[0], NULL};  // MEM, one byte
  BOOLEAN chosen = FALSE;
  // Runs through the whole table so that a second space option is noticed and refused.
  for (const SpaceOption &option : SpaceOptions) {
    if (!params.Has(option.Name)) continue;
    if (chosen) {
      CommandMessage(Debug1Group, STR_GEN_TOO_MANY);
      return SHELL_INVALID_PARAMETER;
    }
    target.Space = &option;
    chosen = TRUE;
  }
  BOOLEAN interactive = !params.Has(u"-n");
  if (params.Has(u"-w")) {
    UINTN size = ShellNumberValue(params.Value(u"-w"));
    // NULL marks a width not found: a size of 3 matches no row and is reported below.
    target.Width = NULL;
    for (const WidthRow &row : Widths)
      if (row.Size == size) target.Width = &row;
    if (target.Width == NULL) {
      CommandMessage(Debug1Group, STR_GEN_PROBLEM_VAL, u"-w");
      return SHELL_INVALID_PARAMETER;
    }
  }
  const CHAR16 *addressText = params.Positional(1);
  UINT64 address = 0;
  if (!ShellScanNumberCheck(addressText, TRUE, FALSE) || EFI_ERROR(ShellScanNumber(addressText, &address, TRUE, FALSE))) {
    CommandMessage(Debug1Group, STR_GEN_PARAM_INV, addressText);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *valueText = params.Positional(2);
  UINT64 value = 0;
  // Needs the final width, so it must follow the -w handling: 0x100 is refused for one byte but
  // accepted for two.
  if (valueText != NULL &&
      (!ShellScanNumberCheck(valueText, TRUE, FALSE) || EFI_ERROR(ShellScanNumber(valueText, &value, TRUE, FALSE)) ||
       value > target.Width->Limit)) {
    CommandMessage(Debug1Group, STR_GEN_PARAM_INV, valueText);
    return SHELL_INVALID_PARAMETER;
  }
  // With width 4 the mask is 3, so 0x1002 leaves 2 and is refused.
  if ((address & (target.Width->Size - 1)) != 0) {
    CommandMessage(Debug1Group, STR_MM_NOT_ALIGNED, address);
    return SHELL_INVALID_PARAMETER;
  }
  MmAddressSpace space = target.Space->Space;
  if (space != MmSpaceMem) {
    // Memory-mapped I/O and I/O ports carry no segment in the address and use a bridge of segment
    // 0.
    UINT64 segment = 0;
    if (space == MmSpacePci) {
      // Bits 32 to 39 are the segment: 0x201020304 selects segment 2 and leaves 0x01020304 for the
      // bridge.
      segment = (address >> 32) & 0xFF;
      address &= 0xFFFFFFFFull;
    } else if (space == MmSpacePcie) {
      // The wider register field puts the segment 4 bits higher than for -pci. It must be cut off
      // here, or MmPcieAddressConvert would mix it into the register half.
      segment = (address >> 36) & 0xFF;
      address &= 0xFFFFFFFFFull;
    }
    result = RootBridgeFind(segment, &target.Bridge);
    if (result != SHELL_SUCCESS) return result;
  }
  if (space == MmSpaceIo && address + target.Width->Size > IoSpaceEnd) {
    CommandMessage(Debug1Group, STR_MM_IO_ADDRESS_RANGE);
    return SHELL_INVALID_PARAMETER;
  }

  // A value on the command line takes precedence over prompting, so -n makes no difference here.
  if (valueText != NULL) {
    EFI_STATUS status = ItemAccess(target, address, &value, TRUE);
    return EFI_ERROR(status) ? AccessResult(status) : SHELL_SUCCESS;
  }
  if (!interactive) {
    EFI_STATUS status = ItemShow(target, address);
    if (EFI_ERROR(status)) return AccessResult(status);
    LineEnd();
    return SHELL_SUCCESS;
  }
  return Interactive(target, address);
}
