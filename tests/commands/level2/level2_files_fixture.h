// The level-2 file commands over a stand-in shell with three volumes: fs0:
// (the fixture's folder), fs1: and fs2: (2500 bytes of room). File names
// resolve the way the shell core resolves them (mapping, current directory of
// each mapping, "\" from the mapping's root), wild cards match the last path
// element, and a directory read through FindFilesInDir gives FullNames without
// a mapping, as the core does for a handle it did not record.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "commands/level2/level2_files.h"
#include "host/platform.h"
#include "host/storage/storage.h"
#include "support/registry.h"
#include "tests/support/shell_fixture.h"
#include "utility/file.h"
#include "utility/list.h"
#include "utility/pool.h"

namespace level2_files_test {

using support_test::Lower;
using support_test::PoolCopy;

inline std::u16string U(const std::string &text) { return std::u16string(text.begin(), text.end()); }
inline std::string N(const std::u16string &text) { return std::string(text.begin(), text.end()); }

struct Mapping {
  std::u16string Name;  // "fs0:"
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  std::u16string Dir = u"\\";
};

struct FilesState {
  std::vector<Mapping> Maps;
  std::u16string Current = u"fs0:";  // empty: no current directory
  std::deque<std::u16string> Handed;  // GetCurDir results live as long as the run, as in the shell
  bool InScript = false;
  EFI_STATUS SetEnvResult = EFI_SUCCESS;
  EFI_STATUS WriteResult = EFI_SUCCESS;  // an error fails every write to a file
  int WritesBeforeFailure = -1;          // with WriteResult: the writes that still work
};

inline FilesState *Files = nullptr;

inline Mapping *MapOf(const std::u16string &name) {
  for (auto &m : Files->Maps)
    if (Lower(m.Name) == Lower(name)) return &m;
  return nullptr;
}

// "fs1:\a\b", "\a" or "a" -> the mapping and the path from its root.
inline Mapping *Resolve(const std::u16string &name, std::u16string *path) {
  auto colon = name.find(u':');
  Mapping *map = nullptr;
  std::u16string rest;
  if (colon != std::u16string::npos) {
    map = MapOf(name.substr(0, colon + 1));
    rest = name.substr(colon + 1);
    if (rest.empty() || rest[0] != u'\\') rest = (map ? map->Dir : u"\\") + rest;
  } else {
    if (Files->Current.empty()) return nullptr;
    map = MapOf(Files->Current);
    rest = name.empty() || name[0] != u'\\' ? (map ? map->Dir : u"\\") + name : name;
  }
  *path = rest;
  return map;
}

inline EFI_STATUS OpenOn(const std::u16string &name, SHELL_FILE_HANDLE *handle, UINT64 mode, UINT64 attributes) {
  std::u16string path;
  Mapping *map = Resolve(name, &path);
  if (map == nullptr) return EFI_NOT_FOUND;
  EFI_FILE_PROTOCOL *root = nullptr;
  EFI_STATUS status = map->Volume->OpenVolume(map->Volume, &root);
  if (EFI_ERROR(status)) return status;
  while (!path.empty() && path[0] == u'\\') path.erase(0, 1);
  while (!path.empty() && path.back() == u'\\') path.pop_back();
  if (path.empty()) {
    *handle = root;
    ++support_test::Active->OpenHandles;
    return EFI_SUCCESS;
  }
  EFI_FILE_PROTOCOL *file = nullptr;
  status = root->Open(root, &file, path.c_str(), mode, attributes);
  root->Close(root);
  if (EFI_ERROR(status)) return status;
  *handle = file;
  ++support_test::Active->OpenHandles;
  return EFI_SUCCESS;
}

inline void Append(EFI_SHELL_FILE_INFO **list, EFI_SHELL_FILE_INFO *node) {
  if (*list == nullptr) {
    *list = static_cast<EFI_SHELL_FILE_INFO *>(PoolAllocCleared(sizeof(EFI_SHELL_FILE_INFO)));
    (*list)->Link.ForwardLink = (*list)->Link.BackLink = &(*list)->Link;
  }
  LIST_ENTRY *head = &(*list)->Link;
  node->Link.ForwardLink = head;
  node->Link.BackLink = head->BackLink;
  head->BackLink->ForwardLink = &node->Link;
  head->BackLink = &node->Link;
}

inline EFI_SHELL_FILE_INFO *NodeOf(const std::u16string &full, const EFI_FILE_INFO *info) {
  auto *node = static_cast<EFI_SHELL_FILE_INFO *>(PoolAllocCleared(sizeof(EFI_SHELL_FILE_INFO)));
  node->FullName = PoolCopy(full);
  node->FileName = PoolCopy(info->FileName);
  node->Info = static_cast<EFI_FILE_INFO *>(PoolDuplicate((UINTN)info->Size, info));
  return node;
}

struct FilesShell {
  static EFI_STATUS EFIAPI OpenFileByName(const CHAR16 *Name, SHELL_FILE_HANDLE *Handle, UINT64 Mode) {
    if (Name == nullptr || Handle == nullptr) return EFI_INVALID_PARAMETER;
    *Handle = nullptr;
    return OpenOn(Name, Handle, Mode, 0);
  }
  static EFI_STATUS EFIAPI CreateFile(const CHAR16 *Name, UINT64 Attribs, SHELL_FILE_HANDLE *Handle) {
    if (Name == nullptr || Handle == nullptr) return EFI_INVALID_PARAMETER;
    return OpenOn(Name, Handle, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, Attribs);
  }
  static EFI_STATUS EFIAPI WriteFile(SHELL_FILE_HANDLE Handle, UINTN *Size, const VOID *Buffer) {
    if (Handle != &support_test::StdOutFile && Handle != &support_test::NulFile && EFI_ERROR(Files->WriteResult)) {
      if (Files->WritesBeforeFailure == 0) return Files->WriteResult;
      if (Files->WritesBeforeFailure > 0) --Files->WritesBeforeFailure;
    }
    return support_test::StandInShell::WriteFile(Handle, Size, Buffer);
  }
  static const CHAR16 *EFIAPI GetCurDir(const CHAR16 *MapName) {
    if (MapName == nullptr) {
      if (Files->Current.empty()) return nullptr;
      Mapping *map = MapOf(Files->Current);
      return Files->Handed.emplace_back(map->Name + map->Dir).c_str();
    }
    Mapping *map = MapOf(MapName);
    if (map == nullptr) return nullptr;
    return Files->Handed.emplace_back(map->Name + map->Dir).c_str();
  }
  static EFI_STATUS EFIAPI SetCurDir(const CHAR16 *FileSystem, const CHAR16 *Dir) {
    if (Dir == nullptr) return EFI_INVALID_PARAMETER;
    std::u16string dir = Dir;
    Mapping *map = nullptr;
    if (FileSystem != nullptr) {
      map = MapOf(FileSystem);
      if (map == nullptr || dir.find(u':') != std::u16string::npos) return EFI_INVALID_PARAMETER;
      dir = u"\\" + dir;
    } else {
      auto colon = dir.find(u':');
      if (colon != std::u16string::npos) {
        map = MapOf(dir.substr(0, colon + 1));
        if (map == nullptr) return EFI_NOT_FOUND;
        Files->Current = map->Name;
        dir = dir.substr(colon + 1);
      } else {
        map = MapOf(Files->Current);
        if (map == nullptr) return EFI_NOT_FOUND;
      }
    }
    if (dir.empty() || dir.back() != u'\\') dir += u'\\';
    map->Dir = dir;
    return EFI_SUCCESS;
  }
  static BOOLEAN EFIAPI BatchIsActive() { return Files->InScript; }
  static const EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetDevicePathFromMap(const CHAR16 *Name) {
    Mapping *map = MapOf(Name);
    return map != nullptr ? map->Path : nullptr;
  }
  static EFI_STATUS EFIAPI SetEnv(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile) {
    if (EFI_ERROR(Files->SetEnvResult)) return Files->SetEnvResult;
    if (Value == nullptr || Value[0] == 0) {
      if (support_test::Active->Env.erase(Lower(Name)) == 0) return EFI_NOT_FOUND;
      return EFI_SUCCESS;
    }
    return support_test::StandInShell::SetEnv(Name, Value, Volatile);
  }
  // Names in the order they were stored, as the shell lists them.
  static const CHAR16 *EFIAPI GetEnv(const CHAR16 *Name) {
    if (Name != nullptr) return support_test::StandInShell::GetEnv(Name);
    static std::u16string names;
    names.clear();
    for (auto &entry : support_test::Active->Env) names += entry.first + u'\0';
    names += u'\0';
    return names.c_str();
  }

  // One node per entry; FullName from the volume's root, without a mapping.
  static EFI_STATUS EFIAPI FindFilesInDir(SHELL_FILE_HANDLE Dir, EFI_SHELL_FILE_INFO **List) {
    CHAR16 *base = nullptr;
    EFI_STATUS status = RawFileFullPath(Dir, &base);
    if (EFI_ERROR(status)) return status;
    std::u16string prefix = base;
    PoolRelease(base);
    EFI_FILE_INFO *info = nullptr;
    status = DirReadFirst(Dir, &info);
    if (EFI_ERROR(status)) return status;
    BOOLEAN noMore = FALSE;
    while (!EFI_ERROR(status) && !noMore && info->FileName[0] != 0) {
      Append(List, NodeOf(prefix + info->FileName, info));
      status = DirReadNext(Dir, info, &noMore);
    }
    if (!noMore) PoolRelease(info);
    return status;
  }

  // The pattern's last element may hold wild cards; the rest names a directory.
  static EFI_STATUS EFIAPI OpenFileList(const CHAR16 *Path, UINT64 Mode, EFI_SHELL_FILE_INFO **List) {
    if (Path == nullptr || List == nullptr || *List == nullptr) return EFI_INVALID_PARAMETER;
    std::u16string pattern = Path;
    for (auto &c : pattern)
      if (c == u'/') c = u'\\';
    std::u16string path;
    Mapping *map = Resolve(pattern, &path);
    if (map == nullptr) return EFI_INVALID_PARAMETER;
    std::u16string mapName = pattern.find(u':') != std::u16string::npos
                                 ? pattern.substr(0, pattern.find(u':') + 1)
                                 : Files->Current;
    // Resolve "." and ".." steps.
    std::vector<std::u16string> parts;
    std::u16string::size_type start = 1;
    while (start <= path.size()) {
      std::u16string::size_type end = path.find(u'\\', start);
      if (end == std::u16string::npos) end = path.size();
      std::u16string part = path.substr(start, end - start);
      if (part == u"..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != u".") {
        parts.push_back(part);
      }
      start = end + 1;
    }
    if (parts.empty()) return EFI_INVALID_PARAMETER;  // a root is not a file
    std::u16string last = parts.back();
    parts.pop_back();
    std::u16string dir = u"\\";
    for (auto &p : parts) dir += p + u"\\";
    SHELL_FILE_HANDLE dirHandle = nullptr;
    if (EFI_ERROR(OpenOn(mapName + dir, &dirHandle, EFI_FILE_MODE_READ, 0))) return EFI_NOT_FOUND;
    EFI_FILE_INFO *info = nullptr;
    UINTN tried = 0;
    EFI_STATUS status = DirReadFirst(dirHandle, &info);
    BOOLEAN noMore = FALSE;
    while (!EFI_ERROR(status) && !noMore && info->FileName[0] != 0) {
      if (RegistryCollation->MetaiMatch(RegistryCollation, info->FileName, last.c_str())) {
        EFI_SHELL_FILE_INFO *node = NodeOf(mapName + dir + info->FileName, info);
        node->Status = OpenFileByName(node->FullName, &node->Handle, Mode);
        Append(List, node);
        ++tried;
      }
      status = DirReadNext(dirHandle, info, &noMore);
    }
    if (!noMore && info != nullptr) PoolRelease(info);
    support_test::StandInShell::CloseFile(dirHandle);
    return tried > 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
};

class Level2FilesFixture : public support_test::ShellFixture {
 protected:
  void SetUp() override {
    support_test::ShellFixture::SetUp();
    Files = &FilesValue;
    Second = Folder.string() + "_fs1";
    Third = Folder.string() + "_fs2";
    for (auto &dir : {Second, Third}) {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
    }
    host::VolumeOptions first;
    host::VolumeOptions small;
    small.SizeLimit = 2500;
    // The fixture's own volume is fs0:; the others come after it.
    AddMapping(u"fs0:", VolumeHandle);
    AddMapping(u"fs1:", host::AddVolume(Second.string(), first));
    AddMapping(u"fs2:", host::AddVolume(Third.string(), small));

    EFI_SHELL_PROTOCOL &s = State->Shell;
    s.OpenFileByName = FilesShell::OpenFileByName;
    s.CreateFile = FilesShell::CreateFile;
    s.WriteFile = FilesShell::WriteFile;
    s.GetCurDir = FilesShell::GetCurDir;
    s.SetCurDir = FilesShell::SetCurDir;
    s.BatchIsActive = FilesShell::BatchIsActive;
    s.GetDevicePathFromMap = FilesShell::GetDevicePathFromMap;
    s.SetEnv = FilesShell::SetEnv;
    s.GetEnv = FilesShell::GetEnv;
    s.FindFilesInDir = FilesShell::FindFilesInDir;
    s.OpenFileList = FilesShell::OpenFileList;
    ASSERT_EQ(ShellSupportEnsureBound(), EFI_SUCCESS);
    ASSERT_EQ(CommandRegistryInit(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    ASSERT_EQ(CommandGroupRegister(Level2Group, ImageHandle), EFI_SUCCESS);
  }

  void TearDown() override {
    (void)CommandGroupUnregister(Level2Group);
    CommandRegistryTeardown(ImageHandle, host::SystemTable());
    Files = nullptr;
    support_test::ShellFixture::TearDown();
    std::filesystem::remove_all(Second);
    std::filesystem::remove_all(Third);
  }

  void AddMapping(const std::u16string &name, EFI_HANDLE handle) {
    Mapping map;
    map.Name = name;
    VOID *fs = nullptr;
    ASSERT_EQ(LibBootServices->HandleProtocol(handle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &fs), EFI_SUCCESS);
    map.Volume = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(fs);
    VOID *dp = nullptr;
    ASSERT_EQ(LibBootServices->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &dp), EFI_SUCCESS);
    map.Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp);
    FilesValue.Maps.push_back(map);
  }

  // Runs a handler with Args (Args[0] the command name); clears the outputs first.
  UINT32 Run(CommandHandler handler, std::vector<std::u16string> args) {
    State->StdOutText.clear();
    SetArgs(std::move(args));
    return handler(nullptr, host::SystemTable());
  }

  std::string Out() const { return N(State->StdOutText); }

  // The host folder behind a mapping.
  std::filesystem::path HostOf(const std::string &map) const {
    if (map == "fs1") return Second;
    if (map == "fs2") return Third;
    return Folder;
  }
  void Write(const std::string &map, const std::string &name, const std::string &bytes) {
    std::filesystem::create_directories((HostOf(map) / name).parent_path());
    std::ofstream(HostOf(map) / name, std::ios::binary) << bytes;
  }
  void MakeDir(const std::string &map, const std::string &name) {
    std::filesystem::create_directories(HostOf(map) / name);
  }
  std::string Read(const std::string &map, const std::string &name) const {
    std::ifstream in(HostOf(map) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string &map, const std::string &name) const {
    return std::filesystem::exists(HostOf(map) / name);
  }
  void ReadOnly(const std::string &map, const std::string &name) {
    std::filesystem::permissions(HostOf(map) / name, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }
  void Cd(const std::u16string &map, const std::u16string &dir) {
    FilesValue.Current = map;
    MapOf(map)->Dir = dir;
  }

  FilesState FilesValue;
  std::filesystem::path Second, Third;
};

}  // namespace level2_files_test
