// File names through the host platform's file protocol: any name opened,
// created, read, renamed and deleted on a volume, which must never reach a
// file outside its folder.
//
// Input: a flag byte, then a name; a '\n' starts a second name (the target of
// a rename, or a name opened relative to the first). Flags: bit 0 wide (UCS-2)
// names, bits 1-2 the open mode (read, read-write, create, create a folder),
// bit 3 delete what was opened, bit 4 rename it, bit 5 open the second name
// from the first, bit 6 write to it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fuzz/common/machine.h"
#include "host/platform.h"
#include "uefi/file.h"

namespace {

namespace fs = std::filesystem;

const char kSentinel[] = "OUTSIDE THE VOLUME";

std::string Slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything under the folder, as relative names with their contents.
std::set<std::string> Snapshot(const fs::path &root, const fs::path &skip) {
  std::set<std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (error) break;
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    std::string name = fs::relative(it->path(), root).string();
    entries.insert(it->is_regular_file() ? name + "=" + Slurp(it->path()) : name + "/");
  }
  return entries;
}

void Check(EFI_FILE_PROTOCOL *file) {
  UINTN size = 0;
  if (file->GetInfo(file, &EFI_FILE_INFO_GUID, &size, nullptr) == EFI_BUFFER_TOO_SMALL) {
    std::vector<UINT64> info(size / 8 + 1);
    if (EFI_ERROR(file->GetInfo(file, &EFI_FILE_INFO_GUID, &size, info.data())))
      fuzz::Fail("GetInfo failed after giving its size");
  }
  char buffer[512];
  for (int reads = 0; reads < 8; ++reads) {
    UINTN bytes = sizeof(buffer);
    if (EFI_ERROR(file->Read(file, &bytes, buffer)) || bytes == 0) break;
    if (std::string(buffer, bytes).find(kSentinel) != std::string::npos)
      fuzz::Fail("a name opened a file outside the volume");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 2048) return 0;
  const uint8_t flags = data[0];
  std::u16string text = (flags & 1) ? fuzz::Wide(data + 1, size - 1) : fuzz::Narrow(data + 1, size - 1);
  std::u16string first = text.substr(0, text.find(u'\n'));
  std::u16string second = text.find(u'\n') == std::u16string::npos ? u"" : text.substr(text.find(u'\n') + 1);

  fuzz::MachineOptions options;
  options.Console = false;
  fuzz::Machine machine(options);
  const fs::path outside = machine.Folder().parent_path();
  {
    std::ofstream(outside / "outside.txt") << kSentinel;
    fs::create_directories(outside / "vol2");
    std::ofstream(outside / "vol2" / "twin.txt") << kSentinel;
  }
  const std::set<std::string> before = Snapshot(outside, machine.Folder());

  machine.Run([&] {
    VOID *found = nullptr;
    if (EFI_ERROR(host::BootServices()->HandleProtocol(machine.VolumeHandle(), &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                                       &found)))
      fuzz::Fail("the volume has no file system");
    auto *volume = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(found);
    EFI_FILE_PROTOCOL *root = nullptr;
    if (EFI_ERROR(volume->OpenVolume(volume, &root))) fuzz::Fail("OpenVolume failed");

    static constexpr UINT64 modes[] = {EFI_FILE_MODE_READ, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                                       EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE,
                                       EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE};
    const unsigned mode = (flags >> 1) & 3;
    EFI_FILE_PROTOCOL *file = nullptr;
    EFI_STATUS status = root->Open(root, &file, first.c_str(), modes[mode], mode == 3 ? EFI_FILE_DIRECTORY : 0);
    if (!EFI_ERROR(status)) {
      Check(file);
      if (flags & 64) {
        char bytes[] = "written";
        UINTN count = sizeof(bytes);
        (void)file->Write(file, &count, bytes);
      }
      if ((flags & 32) && !second.empty()) {
        EFI_FILE_PROTOCOL *inner = nullptr;
        if (!EFI_ERROR(file->Open(file, &inner, second.c_str(), modes[mode], 0))) {
          Check(inner);
          inner->Close(inner);
        }
      }
      if ((flags & 16) && !second.empty()) {
        // A rename: the file's own info with the second name.
        UINTN infoSize = 0;
        if (file->GetInfo(file, &EFI_FILE_INFO_GUID, &infoSize, nullptr) == EFI_BUFFER_TOO_SMALL) {
          const size_t nameAt = offsetof(EFI_FILE_INFO, FileName);
          std::vector<UINT64> info((std::max(infoSize, nameAt + (second.size() + 1) * 2) + 7) / 8);
          auto *record = reinterpret_cast<EFI_FILE_INFO *>(info.data());
          if (!EFI_ERROR(file->GetInfo(file, &EFI_FILE_INFO_GUID, &infoSize, record))) {
            memcpy(record->FileName, second.c_str(), (second.size() + 1) * 2);
            record->Size = nameAt + (second.size() + 1) * 2;
            (void)file->SetInfo(file, &EFI_FILE_INFO_GUID, record->Size, record);
          }
        }
      }
      if (flags & 8)
        (void)file->Delete(file);
      else
        file->Close(file);
    }
    root->Close(root);
  });

  if (Snapshot(outside, machine.Folder()) != before) fuzz::Fail("a name changed something outside the volume");
  return 0;
}
