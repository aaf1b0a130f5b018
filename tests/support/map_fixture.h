// A machine with the firmware's standard protocols, the library and the
// registry set up, a stand-in shell protocol (variables, SetMap and
// GetMapFromDevicePath over the registry's mapping list) bound for a test
// image, and helpers that add volumes and disks on known buses.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/platform.h"
#include "host/storage/storage.h"
#include "support/binding.h"
#include "support/map.h"
#include "support/registry.h"
#include "tests/common/text.h"
#include "tests/utility/library_fixture.h"
#include "uefi/uefi.h"
#include "uefi/shell.h"
#include "utility/device_path.h"
#include "utility/library.h"
#include "utility/pool.h"

namespace map_test {

// Runs the mapping code against a simulated machine, with the shell protocol played by static
// functions that keep their data in the running test's own state. SetUp starts the platform,
// publishes the protocols on an image handle and only then binds the library, shell support and
// registry to that handle; TearDown undoes this in reverse order and checks for leaked pool
// memory. In between, a test adds volumes or disks, calls the mapping code and reads the
// registry's list back as plain names and path bytes. The state is reached through one global
// pointer, so only one fixture can be live in a process at a time.
struct StandIn {
  EFI_SHELL_PROTOCOL Shell{};
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters{};
  std::map<std::u16string, std::u16string> Env;  // lower-case names
  int SetMapCalls = 0;
  EFI_STATUS SetMapResult = EFI_SUCCESS;
};

// The protocol functions receive no context argument, so this pointer is their only way to the
// fixture's state. It must be set whenever one of them can be called.
inline StandIn *Active = nullptr;

using test_text::Lower;

// A total size of zero counts as no match, even when both sides have it. Comparing the sizes first
// keeps memcmp inside both paths.
inline bool SamePath(const EFI_DEVICE_PATH_PROTOCOL *a, const EFI_DEVICE_PATH_PROTOCOL *b) {
  UINTN size = DpTotalSize(a);
  return size != 0 && size == DpTotalSize(b) && std::memcmp(a, b, size) == 0;
}

struct StandInShell {
  static const CHAR16 *EFIAPI GetEnv(const CHAR16 *Name) {
    auto it = Active->Env.find(Lower(Name));
    // The pointer leads into the map's own string: it is good only until that variable is changed
    // or removed, and the caller must not free it.
    return it == Active->Env.end() ? nullptr : it->second.c_str();
  }
  // An empty value removes the variable, as the shell's own store does.
  static EFI_STATUS EFIAPI SetEnv(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN) {
    if (Value == nullptr || Value[0] == 0)
      Active->Env.erase(Lower(Name));
    else
      Active->Env[Lower(Name)] = Value;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetMap(const EFI_DEVICE_PATH_PROTOCOL *Path, const CHAR16 *Name) {
    // Counted before the injected result is looked at, so a refused call shows up in the count
    // too.
    ++Active->SetMapCalls;
    if (EFI_ERROR(Active->SetMapResult)) return Active->SetMapResult;
    // The last argument keeps "path" as it is: a mapping made through the shell does not extend
    // it.
    return MapAdd(Name, Path, 0, FALSE);
  }
  static const CHAR16 *EFIAPI GetMapFromDevicePath(EFI_DEVICE_PATH_PROTOCOL **Path) {
    for (ListLink *node = ListFirst(&MapList); !ListIsHead(&MapList, node); node = ListNext(&MapList, node)) {
      // The cast is right only while the list link is the first member of MapEntry.
      auto *entry = reinterpret_cast<MapEntry *>(node);
      // The first match in list order wins. For a single volume after a rebuild that is FS0:,
      // because its consistent and BLK names carry the same path but come later.
      if (SamePath(entry->DevicePath, *Path)) return entry->MapName;
    }
    return nullptr;
  }
};

// One mapping: its name and its device path's bytes.
struct Mapping {
  std::u16string Name;
  std::vector<UINT8> Path;
  // Compares the name and all path bytes, so comparing two vectors of mappings checks the order of
  // the list as well.
  bool operator==(const Mapping &) const = default;
};

inline void PrintTo(const Mapping &m, std::ostream *os) {
  *os << test_text::Narrow(m.Name) << " (" << m.Path.size() << " path bytes)";
}

class DeviceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run side by side out of each
    // other's folders.
    Dir = std::filesystem::path(::testing::TempDir()) /
          ("map_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);

    StartMachineWithoutVariables();
    host::InstallStandardProtocols();

    // Set before the protocol is published, since its functions dereference this pointer without a
    // check.
    Active = &State;
    State.Shell.GetEnv = StandInShell::GetEnv;
    State.Shell.SetEnv = StandInShell::SetEnv;
    State.Shell.SetMap = StandInShell::SetMap;
    State.Shell.GetMapFromDevicePath = StandInShell::GetMapFromDevicePath;
    State.Shell.MajorVersion = EFI_SHELL_MAJOR_VERSION;
    State.Shell.MinorVersion = EFI_SHELL_MINOR_VERSION;
    ImageHandle = host::InstallProtocols(nullptr, {{&EFI_SHELL_PARAMETERS_PROTOCOL_GUID, &State.Parameters},
                                                   {&EFI_SHELL_PROTOCOL_GUID, &State.Shell}});
    RunLibraryConstructors(ImageHandle);
    EFI_SYSTEM_TABLE *table = host::SystemTable();
    EXPECT_EQ(ShellSupportInit(ImageHandle, table), EFI_SUCCESS);
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
    ASSERT_EQ(ShellSupportEnsureBound(), EFI_SUCCESS);
    ASSERT_EQ(CommandRegistryInit(ImageHandle, table), EFI_SUCCESS);
    ASSERT_EQ(CommandRegistryEnsureProtocols(), EFI_SUCCESS);
  }

  void TearDown() override {
    // A test that ended early may have left an allocation failure armed; it must not strike during
    // the teardown.
    host::FailAllocationAfter(0);
    EXPECT_EQ(CommandRegistryTeardown(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(ShellSupportTeardown(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    // Has to follow both teardowns: pool memory they have yet to release would be counted as
    // leaked.
    EXPECT_EQ(host::PlatformStop(), 0u) << "pool allocations leaked";
    Active = nullptr;
    std::filesystem::remove_all(Dir);
  }

  EFI_HANDLE AddFolderVolume(host::BusKind bus) {
    // Volumes and disk images draw on the same counter, so the first one added is number 1 and no
    // number is used twice in a test.
    std::filesystem::path folder = Dir / ("volume" + std::to_string(++Folders));
    std::filesystem::create_directories(folder);
    host::VolumeOptions options;
    options.Bus = bus;
    return host::AddVolume(folder.string(), options);
  }

  // A disk with an MBR holding one primary partition (no file system on it).
  std::vector<EFI_HANDLE> AddMbrDisk(host::BusKind bus) {
    // 2048 sectors of 512 bytes, 1 MiB in all. The partition covers sectors 63 to 562 and so lies
    // well inside the image.
    std::vector<UINT8> image(2048 * 512, 0);
    const UINT32 signature = 0xAABBCCDD, start = 63, count = 500;
    std::memcpy(&image[440], &signature, 4);
    // The first partition entry starts at byte 446 and holds its type at offset 4, its first
    // sector at 8 and its sector count at 12.
    image[446 + 4] = 0x0C;
    std::memcpy(&image[446 + 8], &start, 4);
    std::memcpy(&image[446 + 12], &count, 4);
    image[510] = 0x55;
    image[511] = 0xAA;
    std::filesystem::path file = Dir / ("disk" + std::to_string(++Folders) + ".img");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before AddDisk is given its name.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), image.size());
    host::DiskOptions options;
    options.Bus = bus;
    options.FileSystems = false;
    return host::AddDisk(file.string(), options);
  }

  static EFI_DEVICE_PATH_PROTOCOL *PathOf(EFI_HANDLE handle) { return DpInstalledOn(handle); }

  static std::u16string TextOf(const EFI_DEVICE_PATH_PROTOCOL *path) {
    if (path == nullptr || PathToTextProtocol == nullptr) return u"<none>";
    return test_text::TakeTextOrNone(PathToTextProtocol->ConvertDevicePathToText(path, FALSE, FALSE));
  }

  static std::vector<Mapping> Mappings() {
    std::vector<Mapping> result;
    for (ListLink *node = ListFirst(&MapList); !ListIsHead(&MapList, node); node = ListNext(&MapList, node)) {
      auto *entry = reinterpret_cast<MapEntry *>(node);
      const UINT8 *bytes = reinterpret_cast<const UINT8 *>(entry->DevicePath);
      // Copies the bytes out, so a snapshot can still be compared after a rebuild has replaced the
      // entries.
      result.push_back({entry->MapName, std::vector<UINT8>(bytes, bytes + DpTotalSize(entry->DevicePath))});
    }
    return result;
  }

  static Mapping On(const std::u16string &name, EFI_HANDLE handle) {
    const UINT8 *bytes = reinterpret_cast<const UINT8 *>(PathOf(handle));
    return {name, std::vector<UINT8>(bytes, bytes + DpTotalSize(PathOf(handle)))};
  }

  std::u16string Env(const std::u16string &name) {
    auto it = State.Env.find(Lower(name));
    return it == State.Env.end() ? u"<unset>" : it->second;
  }

  std::filesystem::path Dir;
  int Folders = 0;
  // The platform is given the addresses of Shell and Parameters inside this member, so it has to
  // outlive PlatformStop.
  StandIn State;
  EFI_HANDLE ImageHandle = nullptr;
};

}  // namespace map_test
