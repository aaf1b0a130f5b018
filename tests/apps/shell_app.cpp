// Test application for the shell's image start and Execute. It reads its
// parameters instance (not its load options) and runs its Argv left to right
// from Argv[1]; everything it prints goes to the instance's StdOut:
//   argv            prints "argc=N" and "[arg]" per argument
//   options         prints "options=" and the load options text
//   in1             one read of StdIn (a variable file answers its whole
//                   value on every read), printed as "in" prints it
//   in              reads StdIn to its end, prints "in=" and the text (a UCS-2
//                   byte-order mark is dropped; 8-bit text is widened)
//   con TEXT        prints TEXT on the system table's console output
//   getenv NAME     prints "NAME=V" through the shell protocol, or "NAME absent"
//   exec LINE       Execute(LINE) (LINE is one argument), prints
//                   "exec=R status=S" with the low bytes of both results
//   execenv PAIR LINE  Execute(LINE) with the environment { PAIR }
//   bytes FILE N    prints the first N bytes of FILE in hex ("FF FE 41 00")
//   fill FILE N     creates FILE with N bytes of letters
//   delete NAME     DeleteFileByName(NAME), prints "delete=S" (low byte)
//   create NAME     CreateFile(NAME), closes it, prints "create=S"
//   openw NAME      OpenFileByName(NAME) for reading and writing, closes it,
//                   prints "openw=S"
//   unhook          removes its own parameters instance from its handle, as a
//                   firmware that deletes an ended application's handle does
//   return N        returns N; error N returns the error status with code N

#include "uefi/uefi.h"
#include "uefi/loaded_image.h"
#include "uefi/shell.h"
#include "tests/apps/app_support.h"

namespace {

using app::Length;
using app::Same;
using app::Number;

EFI_SYSTEM_TABLE *gSystem;
EFI_SHELL_PARAMETERS_PROTOCOL *gParameters;
EFI_SHELL_PROTOCOL *gShell;

void Out(const CHAR16 *text) {
  UINTN size = Length(text) * sizeof(CHAR16);
  if (gShell != nullptr && gParameters != nullptr && gParameters->StdOut != nullptr)
    gShell->WriteFile(gParameters->StdOut, &size, text);
}

void OutNumber(UINTN value) {
  CHAR16 text[app::kDecimalChars];
  app::DecimalText(value, text);
  Out(text);
}

void OutStatus(const CHAR16 *label, EFI_STATUS status) {
  Out(label);
  Out(u"=");
  OutNumber(status & 0xff);
  Out(EFI_ERROR(status) ? u" error\r\n" : u"\r\n");
}

void ReadInput(int MaxReads) {
  Out(u"in=");
  UINT8 bytes[258];
  bool first = true, ascii = false;
  for (int reads = 0; reads < MaxReads; ++reads) {
    UINTN size = 256;
    if (EFI_ERROR(gShell->ReadFile(gParameters->StdIn, &size, bytes)) || size == 0) break;
    UINTN start = 0;
    if (first) {
      if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        start = 2;
      else if (size >= 2 && bytes[1] != 0)
        ascii = true;
      first = false;
    }
    CHAR16 text[260];
    UINTN n = 0;
    if (ascii) {
      for (UINTN i = start; i < size; ++i)
        if (bytes[i] != 0) text[n++] = bytes[i];
    } else {
      for (UINTN i = start; i + 1 < size; i += 2) {
        CHAR16 c = static_cast<CHAR16>(bytes[i] | (bytes[i + 1] << 8));
        if (c != 0) text[n++] = c;
      }
    }
    text[n] = 0;
    Out(text);
  }
  Out(u"\r\n");
}

EFI_STATUS Run(EFI_HANDLE image) {
  EFI_STATUS result = EFI_SUCCESS;
  CHAR16 **argv = gParameters->Argv;
  UINTN argc = gParameters->Argc;
  for (UINTN i = 1; i < argc; ++i) {
    const CHAR16 *word = argv[i];
    const CHAR16 *next = i + 1 < argc ? argv[i + 1] : u"";
    if (Same(word, u"argv")) {
      Out(u"argc=");
      OutNumber(argc);
      Out(u"\r\n");
      for (UINTN k = 0; k < argc; ++k) {
        Out(u"[");
        Out(argv[k]);
        Out(u"]\r\n");
      }
    } else if (Same(word, u"options")) {
      EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
      gSystem->BootServices->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                            reinterpret_cast<void **>(&loaded));
      Out(u"options=");
      if (loaded && loaded->LoadOptions) Out(static_cast<CHAR16 *>(loaded->LoadOptions));
      Out(u"\r\n");
    } else if (Same(word, u"in")) {
      ReadInput(64);
    } else if (Same(word, u"in1")) {
      ReadInput(1);
    } else if (Same(word, u"con")) {
      gSystem->ConOut->OutputString(gSystem->ConOut, next);
      gSystem->ConOut->OutputString(gSystem->ConOut, u"\r\n");
      ++i;
    } else if (Same(word, u"getenv")) {
      const CHAR16 *value = gShell->GetEnv(next);
      Out(next);
      Out(value ? u"=" : u" absent");
      if (value) Out(value);
      Out(u"\r\n");
      ++i;
    } else if (Same(word, u"exec") || Same(word, u"execenv")) {
      CHAR16 *pairs[2] = {nullptr, nullptr};
      if (Same(word, u"execenv")) {
        pairs[0] = argv[++i];
        next = i + 1 < argc ? argv[i + 1] : u"";
      }
      EFI_STATUS status = EFI_SUCCESS;
      EFI_HANDLE parent = image;
      EFI_STATUS executed = gShell->Execute(&parent, next, pairs[0] ? pairs : nullptr, &status);
      Out(u"exec=");
      OutNumber(executed & 0xff);
      Out(u" status=");
      OutNumber(status & 0xff);
      Out(EFI_ERROR(status) ? u" error\r\n" : u"\r\n");
      ++i;
    } else if (Same(word, u"bytes")) {
      UINTN count = Number(i + 2 < argc ? argv[i + 2] : u"0");
      SHELL_FILE_HANDLE file = nullptr;
      UINT8 data[64] = {};
      UINTN size = count < sizeof(data) ? count : sizeof(data);
      if (EFI_ERROR(gShell->OpenFileByName(next, &file, EFI_FILE_MODE_READ)) ||
          EFI_ERROR(gShell->ReadFile(file, &size, data))) {
        Out(u"no file\r\n");
      } else {
        constexpr CHAR16 hex[] = u"0123456789ABCDEF";
        for (UINTN k = 0; k < size; ++k) {
          CHAR16 cell[4] = {hex[data[k] >> 4], hex[data[k] & 15], k + 1 < size ? u' ' : u'\0', 0};
          Out(cell);
        }
        Out(u"\r\n");
      }
      if (file != nullptr) gShell->CloseFile(file);
      i += 2;
    } else if (Same(word, u"fill")) {
      UINTN count = Number(i + 2 < argc ? argv[i + 2] : u"0");
      SHELL_FILE_HANDLE file = nullptr;
      UINT8 data[4096];
      for (UINTN k = 0; k < sizeof(data); ++k) data[k] = static_cast<UINT8>('a' + k % 26);
      if (EFI_ERROR(gShell->CreateFile(next, 0, &file))) {
        Out(u"no file\r\n");
      } else {
        while (count != 0) {
          UINTN size = count < sizeof(data) ? count : sizeof(data);
          if (EFI_ERROR(gShell->WriteFile(file, &size, data))) break;
          count -= size;
        }
        gShell->CloseFile(file);
      }
      i += 2;
    } else if (Same(word, u"delete")) {
      OutStatus(word, gShell->DeleteFileByName(next));
      ++i;
    } else if (Same(word, u"create") || Same(word, u"openw")) {
      SHELL_FILE_HANDLE file = nullptr;
      EFI_STATUS status = Same(word, u"create")
                              ? gShell->CreateFile(next, 0, &file)
                              : gShell->OpenFileByName(next, &file, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
      if (file != nullptr) gShell->CloseFile(file);
      OutStatus(word, status);
      ++i;
    } else if (Same(word, u"unhook")) {
      gSystem->BootServices->UninstallProtocolInterface(image, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, gParameters);
    } else if (Same(word, u"return")) {
      return Number(next);
    } else if (Same(word, u"error")) {
      return EFIERR(Number(next));
    }
  }
  return result;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE image, EFI_SYSTEM_TABLE *system) {
  gSystem = system;
  EFI_BOOT_SERVICES *bs = system->BootServices;
  if (EFI_ERROR(bs->HandleProtocol(image, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID,
                                   reinterpret_cast<void **>(&gParameters))))
    return EFI_NOT_STARTED;
  if (EFI_ERROR(bs->LocateProtocol(&EFI_SHELL_PROTOCOL_GUID, nullptr, reinterpret_cast<void **>(&gShell))))
    return EFI_NOT_STARTED;
  return Run(image);
}
