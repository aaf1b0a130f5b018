// Placeholder entry until the shell core lands: prints one line through ConOut.
using UINT16 = unsigned short;
using UINTN = __UINTPTR_TYPE__;
struct TableHeader { unsigned long long Signature; unsigned Revision, HeaderSize, Crc32, Reserved; };
struct TextOut;
using OutputStringFn = UINTN(__attribute__((ms_abi)) *)(TextOut *, const char16_t *);
struct TextOut { void *Reset; OutputStringFn OutputString; };
struct SystemTable {
  TableHeader Hdr; char16_t *FirmwareVendor; unsigned FirmwareRevision;
  void *ConsoleInHandle, *ConIn, *ConsoleOutHandle; TextOut *ConOut;
};

extern "C" UINTN __attribute__((ms_abi)) EfiMain(void *ImageHandle, SystemTable *St) {
  St->ConOut->OutputString(St->ConOut, u"UEFI Shell placeholder image\r\n");
  return 0;
}
