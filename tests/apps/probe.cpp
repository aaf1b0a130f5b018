// Test application for the host platform. Its load options are a program of
// words run left to right (the first word is the program's own name):
//   print WORD     prints WORD and a line break through ConOut
//   options        prints "options=" and the whole load options
//   count          bumps a global and prints "count=N" (a fresh copy prints 1)
//   return N       returns status N (decimal)
//   error N        returns the error status with code N
//   exit N         leaves through Exit with status N and the exit data "bye"
//   reset T N      ResetSystem with type T and status N
//   leak           allocates 16 bytes of pool and never frees them
//   stall US       stalls US microseconds, then prints "clock ok"
//   key            waits for a key and prints "key=C"
//   wait           waits on an event nobody signals (the run cannot go on)
//   setvar N V     sets the non-volatile variable N (vendor: our own) to V
//   getvar N       prints "N=V", or "N absent"
//   nest ...       loads this image again from its own device path with the
//                  rest of the words as its program, starts it, prints
//                  "child=N" (N the child's status low byte) and stops.
// Without a word that ends it, the program returns EFI_SUCCESS.

#include "uefi/uefi.h"
#include "tests/apps/app_support.h"

namespace {

using app::Length;
using app::Same;
using app::Number;

constexpr EFI_GUID kProbeVendor = {
    0x5d0d7c29, 0x8a1e, 0x4a54, {0x93, 0x0b, 0x4f, 0x26, 0x1d, 0x7e, 0x61, 0x02}};

EFI_SYSTEM_TABLE *gSystem;
EFI_HANDLE gImage;
constinit UINTN gCount = 0;

void Print(const CHAR16 *text) { gSystem->ConOut->OutputString(gSystem->ConOut, text); }

void PrintNumber(UINTN value) {
  CHAR16 text[app::kDecimalChars];
  app::DecimalText(value, text);
  Print(text);
}

bool IsBlank(CHAR16 c) { return c == u' ' || c == u'\t'; }

// Cuts the next word out of *cursor (in place); nullptr at the end.
CHAR16 *NextWord(CHAR16 **cursor) {
  CHAR16 *p = *cursor;
  while (*p && IsBlank(*p)) ++p;
  if (!*p) return nullptr;
  CHAR16 *word = p;
  while (*p && !IsBlank(*p)) ++p;
  if (*p) *p++ = 0;
  *cursor = p;
  return word;
}

// Joins the device path of our device and our file path into one pool path.
EFI_DEVICE_PATH_PROTOCOL *OwnPath(EFI_LOADED_IMAGE_PROTOCOL *loaded) {
  EFI_BOOT_SERVICES *bs = gSystem->BootServices;
  EFI_DEVICE_PATH_PROTOCOL *device = nullptr;
  if (EFI_ERROR(bs->HandleProtocol(loaded->DeviceHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                   reinterpret_cast<void **>(&device))))
    return nullptr;
  auto size = [](EFI_DEVICE_PATH_PROTOCOL *path) {
    UINTN total = 0;
    for (;;) {
      auto *node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(path) + total);
      UINTN length = node->Length[0] | (node->Length[1] << 8);
      total += length;
      if (node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE)
        return total;
    }
  };
  UINTN deviceSize = size(device) - 4, fileSize = size(loaded->FilePath);
  UINT8 *joined = nullptr;
  if (EFI_ERROR(bs->AllocatePool(EfiLoaderData, deviceSize + fileSize, reinterpret_cast<void **>(&joined))))
    return nullptr;
  bs->CopyMem(joined, device, deviceSize);
  bs->CopyMem(joined + deviceSize, loaded->FilePath, fileSize);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(joined);
}

EFI_STATUS Nest(EFI_LOADED_IMAGE_PROTOCOL *loaded, CHAR16 *rest) {
  EFI_BOOT_SERVICES *bs = gSystem->BootServices;
  EFI_DEVICE_PATH_PROTOCOL *path = OwnPath(loaded);
  if (!path) return EFI_NOT_FOUND;
  EFI_HANDLE child = nullptr;
  EFI_STATUS status = bs->LoadImage(FALSE, gImage, path, nullptr, 0, &child);
  bs->FreePool(path);
  if (EFI_ERROR(status)) return status;
  // The child's options: "probe.efi " and the rest of our words.
  static const CHAR16 kName[] = u"probe.efi ";
  UINTN nameLength = Length(kName), restLength = Length(rest);
  CHAR16 *options = nullptr;
  status = bs->AllocatePool(EfiLoaderData, (nameLength + restLength + 1) * 2,
                            reinterpret_cast<void **>(&options));
  if (EFI_ERROR(status)) return status;
  bs->CopyMem(options, kName, nameLength * 2);
  bs->CopyMem(options + nameLength, rest, (restLength + 1) * 2);
  EFI_LOADED_IMAGE_PROTOCOL *childLoaded = nullptr;
  bs->HandleProtocol(child, &EFI_LOADED_IMAGE_PROTOCOL_GUID, reinterpret_cast<void **>(&childLoaded));
  childLoaded->LoadOptions = options;
  childLoaded->LoadOptionsSize = static_cast<UINT32>((nameLength + restLength + 1) * 2);
  UINTN exitSize = 0;
  CHAR16 *exitData = nullptr;
  EFI_STATUS childStatus = bs->StartImage(child, &exitSize, &exitData);
  bs->FreePool(options);
  Print(u"child=");
  PrintNumber(childStatus & 0xff);
  Print(u"\r\n");
  if (exitData) {
    Print(u"exitdata=");
    Print(exitData);
    Print(u"\r\n");
    bs->FreePool(exitData);
  }
  return EFI_SUCCESS;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE image, EFI_SYSTEM_TABLE *system) {
  gSystem = system;
  gImage = image;
  EFI_BOOT_SERVICES *bs = system->BootServices;
  EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
  if (EFI_ERROR(bs->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                   reinterpret_cast<void **>(&loaded))))
    return EFI_LOAD_ERROR;

  // A private, terminated copy of the options to cut words from.
  UINTN chars = loaded->LoadOptionsSize / 2;
  CHAR16 *program = nullptr;
  if (EFI_ERROR(bs->AllocatePool(EfiLoaderData, (chars + 1) * 2, reinterpret_cast<void **>(&program))))
    return EFI_OUT_OF_RESOURCES;
  if (chars) bs->CopyMem(program, loaded->LoadOptions, chars * 2);
  program[chars] = 0;

  EFI_STATUS result = EFI_SUCCESS;
  CHAR16 *cursor = program;
  NextWord(&cursor);  // our own name
  for (CHAR16 *word; (word = NextWord(&cursor));) {
    if (Same(word, u"print")) {
      const CHAR16 *text = NextWord(&cursor);
      Print(text ? text : u"");
      Print(u"\r\n");
    } else if (Same(word, u"options")) {
      Print(u"options=");
      Print(chars ? static_cast<CHAR16 *>(loaded->LoadOptions) : u"");
      Print(u"\r\n");
    } else if (Same(word, u"count")) {
      Print(u"count=");
      PrintNumber(++gCount);
      Print(u"\r\n");
    } else if (Same(word, u"return")) {
      result = Number(NextWord(&cursor));
      break;
    } else if (Same(word, u"error")) {
      result = EFIERR(Number(NextWord(&cursor)));
      break;
    } else if (Same(word, u"exit")) {
      EFI_STATUS status = Number(NextWord(&cursor));
      bs->FreePool(program);
      CHAR16 *data = nullptr;
      bs->AllocatePool(EfiLoaderData, 8, reinterpret_cast<void **>(&data));
      data[0] = u'b', data[1] = u'y', data[2] = u'e', data[3] = 0;
      bs->Exit(image, status, 8, data);
      return EFI_ABORTED;  // Exit came back: wrong
    } else if (Same(word, u"reset")) {
      UINTN type = Number(NextWord(&cursor));
      UINTN status = Number(NextWord(&cursor));
      bs->FreePool(program);
      system->RuntimeServices->ResetSystem(static_cast<EFI_RESET_TYPE>(type), status, 0, nullptr);
      return EFI_ABORTED;  // ResetSystem came back: wrong
    } else if (Same(word, u"leak")) {
      void *lost = nullptr;
      bs->AllocatePool(EfiLoaderData, 16, &lost);
    } else if (Same(word, u"stall")) {
      bs->Stall(Number(NextWord(&cursor)));
      Print(u"clock ok\r\n");
    } else if (Same(word, u"key")) {
      UINTN index = 0;
      EFI_INPUT_KEY key{};
      bs->WaitForEvent(1, &system->ConIn->WaitForKey, &index);
      system->ConIn->ReadKeyStroke(system->ConIn, &key);
      CHAR16 text[2] = {key.UnicodeChar, 0};
      Print(u"key=");
      Print(text);
      Print(u"\r\n");
    } else if (Same(word, u"wait")) {
      EFI_EVENT event = nullptr;
      UINTN index = 0;
      bs->CreateEvent(0, 0, nullptr, nullptr, &event);
      bs->WaitForEvent(1, &event, &index);
      bs->CloseEvent(event);
    } else if (Same(word, u"setvar")) {
      const CHAR16 *name = NextWord(&cursor);
      const CHAR16 *value = NextWord(&cursor);
      if (!name || !value) return EFI_INVALID_PARAMETER;
      system->RuntimeServices->SetVariable(
          name, &kProbeVendor,
          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
          Length(value) * 2, value);
    } else if (Same(word, u"getvar")) {
      const CHAR16 *name = NextWord(&cursor);
      if (!name) return EFI_INVALID_PARAMETER;
      CHAR16 value[64] = {};
      UINTN size = sizeof value - 2;
      Print(name);
      if (EFI_ERROR(system->RuntimeServices->GetVariable(name, &kProbeVendor, nullptr, &size, value))) {
        Print(u" absent\r\n");
      } else {
        Print(u"=");
        Print(value);
        Print(u"\r\n");
      }
    } else if (Same(word, u"nest")) {
      result = Nest(loaded, cursor);
      break;
    } else {
      Print(u"unknown word ");
      Print(word);
      Print(u"\r\n");
      result = EFI_INVALID_PARAMETER;
      break;
    }
  }
  bs->FreePool(program);
  return result;
}
