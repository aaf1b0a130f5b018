// A small stand-in for the shell core: an EFI_SHELL_PROTOCOL whose file
// members work on a host volume (mapped as "fs0:"), a parameters instance on a
// test image handle, a scripted console and the firmware's collation and HII.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/console/console.h"
#include "tests/common/host_io.h"
#include "host/hii/hii.h"
#include "host/platform.h"
#include "host/services/collation.h"
#include "host/storage/storage.h"
#include "support/binding.h"
#include "tests/common/text.h"
#include "uefi/uefi.h"
#include "uefi/shell.h"
#include "utility/library.h"
#include "utility/pool.h"

namespace support_test {

// Gives tests a shell whose calls act on a host folder mounted as a volume. The protocol's
// function pointers carry no context argument, so the functions that need state reach it through
// the global Active, which the fixture sets in SetUp and clears in TearDown. Tests steer behaviour
// by setting result fields on that state and read back counters and captured output. Each
// successful open by name raises OpenHandles, and each close or delete lowers it, so the count
// must be zero at the end. Strings and records handed to callers come from the pool, where the
// platform's final leak count covers them.
struct StandInState {
  EFI_SHELL_PROTOCOL Shell{};
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters{};
  std::vector<std::u16string> ArgvText;
  // Points into ArgvText, with a closing null that Argc does not count. A change to ArgvText can
  // leave these pointers dangling, so SetArgs rebuilds both together.
  std::vector<CHAR16 *> Argv;
  // Keyed by the lowered name, which makes GetEnv and SetEnv ignore case. A test that fills the
  // map directly must use lowercase keys.
  std::map<std::u16string, std::u16string> Env;
  // Needs the colon and a trailing backslash, because OpenByName puts a relative name straight
  // after the text behind the colon: "fs0:\sub\" and "a.txt" give "\sub\a.txt", but "fs0:\sub"
  // would give "\suba.txt".
  std::u16string Cwd = u"fs0:\\";
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = nullptr;
  std::u16string FilePathText;  // what GetFilePathFromDevicePath answers
  bool PageBreak = false;
  int OpenHandles = 0;
  int SetFileInfoCalls = 0;
  // Recorded before SetFileInfoResult is looked at, so a refused call still shows which attributes
  // were asked for.
  UINT64 LastAttributeSet = 0;
  EFI_STATUS SetFileInfoResult = EFI_SUCCESS;
  bool GetFileInfoFails = false;
  EFI_STATUS VolumeResult = EFI_SUCCESS;  // an error: the volume cannot be opened
  // An error here makes writes to StdOutFile fail before any text is captured or displayed.
  EFI_STATUS StdOutResult = EFI_SUCCESS;
  std::u16string StdOutText;
};

inline StandInState *Active = nullptr;

// Identities of the console output and NUL file objects.
inline EFI_FILE_PROTOCOL StdOutFile{};
// The address is what counts. The function pointers inside are null, so GetFileInfo, CloseFile and
// WriteFile compare the handle with these objects before calling through it.
inline EFI_FILE_PROTOCOL NulFile{};

using test_text::Lower;

// Allocates one character more than the text and relies on the cleared memory for the terminator:
// u"ab" takes 6 bytes, of which 4 are copied. The caller owns the result and frees it with
// PoolRelease.
inline CHAR16 *PoolCopy(const std::u16string &s) {
  auto *p = static_cast<CHAR16 *>(PoolAllocCleared((s.size() + 1) * sizeof(CHAR16)));
  std::memcpy(p, s.data(), s.size() * sizeof(CHAR16));
  return p;
}

// A shell handle here is the volume's own file object, not a wrapper, so a cast is the whole
// conversion.
inline EFI_FILE_PROTOCOL *AsFile(SHELL_FILE_HANDLE h) { return static_cast<EFI_FILE_PROTOCOL *>(h); }

// "fs0:\a\b" or a name relative to the current directory, opened on the volume.
inline EFI_STATUS EFIAPI OpenByName(const CHAR16 *Name, SHELL_FILE_HANDLE *Handle, UINT64 Mode, UINT64 Attributes) {
  if (Name == nullptr || Handle == nullptr) return EFI_INVALID_PARAMETER;
  std::u16string name = Name;
  // Matched in this exact case and before any path handling, so NUL opens even when VolumeResult
  // is an error. It is counted like a real file because CloseFile lowers the count for it too.
  if (name == u"NUL") {
    *Handle = &NulFile;
    ++Active->OpenHandles;
    return EFI_SUCCESS;
  }
  auto colon = name.find(u':');
  if (colon != std::u16string::npos) {
    // The mapping is compared without its colon and without regard to case, so "FS0:\a" passes and
    // "fs1:\a" is not found.
    if (Lower(name.substr(0, colon)) != u"fs0") return EFI_NOT_FOUND;
    name = name.substr(colon + 1);
  } else if (name.empty() || name[0] != u'\\') {
    // With Cwd "fs0:\" the name "a.txt" becomes "\a.txt". The leading backslashes are then
    // stripped, since the name is opened relative to the volume's root.
    name = Active->Cwd.substr(Active->Cwd.find(u':') + 1) + name;
  }
  while (!name.empty() && name[0] == u'\\') name.erase(0, 1);
  // Comes after the mapping check, so an unknown mapping still answers EFI_NOT_FOUND while a
  // volume error is being forced.
  if (EFI_ERROR(Active->VolumeResult)) return Active->VolumeResult;
  EFI_FILE_PROTOCOL *root = nullptr;
  EFI_STATUS status = Active->Volume->OpenVolume(Active->Volume, &root);
  if (EFI_ERROR(status)) return status;
  // A path such as "fs0:\" has nothing left after stripping. The root itself is the answer then,
  // and it stays open as the caller's handle.
  if (name.empty()) {
    *Handle = root;
    ++Active->OpenHandles;
    return EFI_SUCCESS;
  }
  EFI_FILE_PROTOCOL *file = nullptr;
  status = root->Open(root, &file, name.c_str(), Mode, Attributes);
  // Closed before the status is checked, so the root does not leak when the open fails. The opened
  // file has its own handle and does not need the root.
  root->Close(root);
  if (EFI_ERROR(status)) return status;
  *Handle = file;
  ++Active->OpenHandles;
  return EFI_SUCCESS;
}

struct StandInShell {
  static const CHAR16 *EFIAPI GetEnv(const CHAR16 *Name) {
    auto it = Active->Env.find(Lower(Name));
    // The pointer belongs to the map entry, so callers must not free it, and setting the same
    // variable again can invalidate it.
    return it == Active->Env.end() ? nullptr : it->second.c_str();
  }
  static EFI_STATUS EFIAPI SetEnv(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN) {
    Active->Env[Lower(Name)] = Value;
    return EFI_SUCCESS;
  }
  // The mapping argument is ignored because there is just one current directory.
  static const CHAR16 *EFIAPI GetCurDir(const CHAR16 *) { return Active->Cwd.c_str(); }
  // Here the colon is part of the name: "fs0:" matches and "fs0" gives null.
  static const EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetDevicePathFromMap(const CHAR16 *Map) {
    return Lower(Map) == u"fs0:" ? Active->VolumePath : nullptr;
  }
  // Ignores the path it is given and answers with the preset text. An empty preset means no
  // answer, which is null; otherwise the caller frees the copy.
  static CHAR16 *EFIAPI GetFilePathFromDevicePath(const EFI_DEVICE_PATH_PROTOCOL *) {
    return Active->FilePathText.empty() ? nullptr : PoolCopy(Active->FilePathText);
  }
  static VOID EFIAPI EnablePageBreak() { Active->PageBreak = true; }
  static VOID EFIAPI DisablePageBreak() { Active->PageBreak = false; }
  // Asks twice: a call with size 0 learns the record's length, which varies with the file name,
  // and a second call fills a pool block of that length. The caller releases the block. Null
  // covers every failure as well as the console and NUL handles.
  static EFI_FILE_INFO *EFIAPI GetFileInfo(SHELL_FILE_HANDLE Handle) {
    if (Handle == &NulFile || Handle == &StdOutFile || Active->GetFileInfoFails) return nullptr;
    UINTN size = 0;
    if (AsFile(Handle)->GetInfo(AsFile(Handle), &EFI_FILE_INFO_ID, &size, nullptr) != EFI_BUFFER_TOO_SMALL)
      return nullptr;
    auto *info = static_cast<EFI_FILE_INFO *>(PoolAllocCleared(size));
    if (EFI_ERROR(AsFile(Handle)->GetInfo(AsFile(Handle), &EFI_FILE_INFO_ID, &size, info))) {
      PoolRelease(info);
      return nullptr;
    }
    return info;
  }
  static EFI_STATUS EFIAPI SetFileInfo(SHELL_FILE_HANDLE Handle, const EFI_FILE_INFO *Info) {
    ++Active->SetFileInfoCalls;
    Active->LastAttributeSet = Info->Attribute;
    if (EFI_ERROR(Active->SetFileInfoResult)) return Active->SetFileInfoResult;
    // Info->Size is the length of the whole record with its name, not the file's size, which is
    // FileSize.
    return AsFile(Handle)->SetInfo(AsFile(Handle), &EFI_FILE_INFO_ID, (UINTN)Info->Size, Info);
  }
  static EFI_STATUS EFIAPI OpenFileByName(const CHAR16 *Name, SHELL_FILE_HANDLE *Handle, UINT64 Mode) {
    return OpenByName(Name, Handle, Mode, 0);
  }
  static EFI_STATUS EFIAPI CloseFile(SHELL_FILE_HANDLE Handle) {
    // Lowered before the test for special handles, because OpenByName counted the NUL handle as
    // well.
    --Active->OpenHandles;
    if (Handle == &NulFile || Handle == &StdOutFile) return EFI_SUCCESS;
    return AsFile(Handle)->Close(AsFile(Handle));
  }
  static EFI_STATUS EFIAPI CreateFile(const CHAR16 *Name, UINT64 Attribs, SHELL_FILE_HANDLE *Handle) {
    // The create bit comes with read and write because UEFI accepts creation only in that
    // combination.
    return OpenByName(Name, Handle, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, Attribs);
  }
  static EFI_STATUS EFIAPI ReadFile(SHELL_FILE_HANDLE Handle, UINTN *Size, VOID *Buffer) {
    return AsFile(Handle)->Read(AsFile(Handle), Size, Buffer);
  }
  static EFI_STATUS EFIAPI WriteFile(SHELL_FILE_HANDLE Handle, UINTN *Size, const VOID *Buffer) {
    if (Handle == &StdOutFile) {
      if (EFI_ERROR(Active->StdOutResult)) return Active->StdOutResult;
      // Size counts bytes, so 6 bytes make 3 characters. The copy also supplies the terminator
      // that OutputString needs, which the caller's buffer need not have.
      std::u16string text(static_cast<const char16_t *>(Buffer), *Size / 2);
      Active->StdOutText += text;
      EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
      return out->OutputString(out, text.c_str());
    }
    // Size is left as it came, so the caller sees its whole buffer as written.
    if (Handle == &NulFile) return EFI_SUCCESS;
    return AsFile(Handle)->Write(AsFile(Handle), Size, Buffer);
  }
  static EFI_STATUS EFIAPI DeleteFile(SHELL_FILE_HANDLE Handle) {
    // Deleting a UEFI file also closes its handle, even when the deletion fails, so the count
    // drops whatever the result.
    --Active->OpenHandles;
    return AsFile(Handle)->Delete(AsFile(Handle));
  }
  static EFI_STATUS EFIAPI GetFilePosition(SHELL_FILE_HANDLE Handle, UINT64 *Position) {
    return AsFile(Handle)->GetPosition(AsFile(Handle), Position);
  }
  static EFI_STATUS EFIAPI SetFilePosition(SHELL_FILE_HANDLE Handle, UINT64 Position) {
    return AsFile(Handle)->SetPosition(AsFile(Handle), Position);
  }
  static EFI_STATUS EFIAPI FlushFile(SHELL_FILE_HANDLE Handle) { return AsFile(Handle)->Flush(AsFile(Handle)); }
  static EFI_STATUS EFIAPI GetFileSize(SHELL_FILE_HANDLE Handle, UINT64 *Size) {
    EFI_FILE_INFO *info = GetFileInfo(Handle);
    // Handles for which GetFileInfo gives null, NUL among them, have no size and end here, as does
    // a test that sets GetFileInfoFails.
    if (info == nullptr) return EFI_DEVICE_ERROR;
    *Size = info->FileSize;
    PoolRelease(info);
    return EFI_SUCCESS;
  }

  // File lists: exact names only (one node per name that opens).
  static EFI_STATUS EFIAPI OpenFileList(const CHAR16 *Path, UINT64 Mode, EFI_SHELL_FILE_INFO **List) {
    // The caller supplies an initialised list head in *List; nodes are added to it and no head is
    // created here.
    if (Path == nullptr || List == nullptr || *List == nullptr) return EFI_INVALID_PARAMETER;
    SHELL_FILE_HANDLE handle = nullptr;
    EFI_STATUS status = OpenFileByName(Path, &handle, Mode);
    // Whatever made the open fail, the caller sees EFI_NOT_FOUND, a forced VolumeResult included.
    if (EFI_ERROR(status)) return EFI_NOT_FOUND;
    auto *node = static_cast<EFI_SHELL_FILE_INFO *>(PoolAllocCleared(sizeof(EFI_SHELL_FILE_INFO)));
    node->FullName = PoolCopy(Path);
    // A second copy rather than a shared pointer, because FreeNode releases both names separately.
    node->FileName = PoolCopy(Path);
    node->Handle = handle;
    node->Info = GetFileInfo(handle);
    LIST_ENTRY *head = &(*List)->Link;
    // Links the node in just before the head, which is the tail, so nodes keep the order in which
    // they were opened. The old tail must be read from head->BackLink before that field is
    // overwritten.
    node->Link.ForwardLink = head;
    node->Link.BackLink = head->BackLink;
    head->BackLink->ForwardLink = &node->Link;
    head->BackLink = &node->Link;
    return EFI_SUCCESS;
  }
  // Unlinks first, while the node's neighbours can still be read from it, then closes the handle
  // and frees what OpenFileList allocated. The node must be in a list.
  static void FreeNode(EFI_SHELL_FILE_INFO *node) {
    node->Link.BackLink->ForwardLink = node->Link.ForwardLink;
    node->Link.ForwardLink->BackLink = node->Link.BackLink;
    if (node->Handle != nullptr) CloseFile(node->Handle);
    PoolRelease(const_cast<CHAR16 *>(node->FullName));
    PoolRelease(const_cast<CHAR16 *>(node->FileName));
    if (node->Info != nullptr) PoolRelease(node->Info);
    PoolRelease(node);
  }
  // Empties the list but leaves the head in place, since the head belongs to the caller.
  static EFI_STATUS EFIAPI FreeFileList(EFI_SHELL_FILE_INFO **List) {
    if (List == nullptr || *List == nullptr) return EFI_INVALID_PARAMETER;
    LIST_ENTRY *head = &(*List)->Link;
    while (head->ForwardLink != head) FreeNode(reinterpret_cast<EFI_SHELL_FILE_INFO *>(head->ForwardLink));
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI RemoveDupInFileList(EFI_SHELL_FILE_INFO **List) {
    if (List == nullptr || *List == nullptr) return EFI_INVALID_PARAMETER;
    LIST_ENTRY *head = &(*List)->Link;
    for (LIST_ENTRY *a = head->ForwardLink; a != head; a = a->ForwardLink) {
      // The cast relies on Link being the first member of EFI_SHELL_FILE_INFO.
      auto *first = reinterpret_cast<EFI_SHELL_FILE_INFO *>(a);
      for (LIST_ENTRY *b = a->ForwardLink; b != head;) {
        auto *other = reinterpret_cast<EFI_SHELL_FILE_INFO *>(b);
        // Steps on before the comparison, because FreeNode may release the node that b came from.
        // The earliest of several equal names stays, with case ignored.
        b = b->ForwardLink;
        if (Lower(first->FullName) == Lower(other->FullName)) FreeNode(other);
      }
    }
    return EFI_SUCCESS;
  }
};

// Members not assigned here keep their value, which is null in a fresh StandInState, so code that
// needs another shell function must have it added here.
inline void FillStandIn(EFI_SHELL_PROTOCOL &s) {
  s.GetEnv = StandInShell::GetEnv;
  s.SetEnv = StandInShell::SetEnv;
  s.GetCurDir = StandInShell::GetCurDir;
  s.GetDevicePathFromMap = StandInShell::GetDevicePathFromMap;
  s.GetFilePathFromDevicePath = StandInShell::GetFilePathFromDevicePath;
  s.OpenFileList = StandInShell::OpenFileList;
  s.FreeFileList = StandInShell::FreeFileList;
  s.RemoveDupInFileList = StandInShell::RemoveDupInFileList;
  s.EnablePageBreak = StandInShell::EnablePageBreak;
  s.DisablePageBreak = StandInShell::DisablePageBreak;
  s.GetFileInfo = StandInShell::GetFileInfo;
  s.SetFileInfo = StandInShell::SetFileInfo;
  s.OpenFileByName = StandInShell::OpenFileByName;
  s.CloseFile = StandInShell::CloseFile;
  s.CreateFile = StandInShell::CreateFile;
  s.ReadFile = StandInShell::ReadFile;
  s.WriteFile = StandInShell::WriteFile;
  s.DeleteFile = StandInShell::DeleteFile;
  s.GetFilePosition = StandInShell::GetFilePosition;
  s.SetFilePosition = StandInShell::SetFilePosition;
  s.FlushFile = StandInShell::FlushFile;
  s.GetFileSize = StandInShell::GetFileSize;
  s.MajorVersion = EFI_SHELL_MAJOR_VERSION;
  s.MinorVersion = EFI_SHELL_MINOR_VERSION;
}

// The stand-in's members that resolve names, for tests of rules that must not
// need them: each refuses, so that such a test fails instead of running on a
// copy of the core's resolution (tests that need names run on the real core,
// tests/commands/core_shell_fixture.h).
struct NoNames {
  static EFI_STATUS EFIAPI OpenFileByName(const CHAR16 *, SHELL_FILE_HANDLE *, UINT64) { return EFI_UNSUPPORTED; }
  static EFI_STATUS EFIAPI CreateFile(const CHAR16 *, UINT64, SHELL_FILE_HANDLE *) { return EFI_UNSUPPORTED; }
  static const CHAR16 *EFIAPI GetCurDir(const CHAR16 *) { return nullptr; }
  static const EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetDevicePathFromMap(const CHAR16 *) { return nullptr; }
  static CHAR16 *EFIAPI GetFilePathFromDevicePath(const EFI_DEVICE_PATH_PROTOCOL *) { return nullptr; }
  static EFI_STATUS EFIAPI OpenFileList(const CHAR16 *, UINT64, EFI_SHELL_FILE_INFO **) { return EFI_UNSUPPORTED; }
};

// Call it after FillStandIn, which would otherwise put the resolving members back. Calls on
// handles, such as ReadFile and CloseFile, are left working.
inline void RemoveNames(EFI_SHELL_PROTOCOL &s) {
  s.OpenFileByName = NoNames::OpenFileByName;
  s.CreateFile = NoNames::CreateFile;
  s.GetCurDir = NoNames::GetCurDir;
  s.GetDevicePathFromMap = NoNames::GetDevicePathFromMap;
  s.GetFilePathFromDevicePath = NoNames::GetFilePathFromDevicePath;
  s.OpenFileList = NoNames::OpenFileList;
}

// A running machine with the stand-in shell bound for the test image.
class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes that run at the same time out of each
    // other's folders.
    Folder = std::filesystem::temp_directory_path() /
             ("support_test_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);

    // The platform comes first because the console, collation, HII and volume are installed into
    // it.
    host::PlatformStart();
    Console = host::Console::Install({});
    host::InstallCollation();
    host::InstallHii();
    VolumeHandle = host::AddVolume(Folder.string());

    State = std::make_unique<StandInState>();
    // Must be set before anything calls a shell function, as those dereference Active without a
    // check.
    Active = State.get();
    FillStandIn(State->Shell);
    State->Parameters.StdOut = &StdOutFile;
    SetArgs({u"cmd"});

    // Both protocols go on one new handle, which then plays the running image. They point into
    // State, so State must outlive the platform.
    ImageHandle = host::InstallProtocols(nullptr, {{&EFI_SHELL_PARAMETERS_PROTOCOL_GUID, &State->Parameters},
                                                   {&EFI_SHELL_PROTOCOL_GUID, &State->Shell}});
    EXPECT_EQ(BootServicesTableInit(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(RuntimeServicesTableInit(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(HiiProtocolsInit(ImageHandle, host::SystemTable()), EFI_SUCCESS);

    VOID *fs = nullptr;
    ASSERT_EQ(LibBootServices->HandleProtocol(VolumeHandle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &fs), EFI_SUCCESS);
    State->Volume = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(fs);
    VOID *dp = nullptr;
    ASSERT_EQ(LibBootServices->HandleProtocol(VolumeHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &dp), EFI_SUCCESS);
    State->VolumePath = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp);

    // Binding comes last, once the library tables and the volume pointers are ready.
    EXPECT_EQ(ShellSupportInit(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    ASSERT_EQ(ShellSupportEnsureBound(), EFI_SUCCESS);
  }

  void TearDown() override {
    // The support library lets go of its resources first, so that the handle and pool counts below
    // show only what a test left behind.
    EXPECT_EQ(ShellSupportTeardown(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(State->OpenHandles, 0) << "shell file handles left open";
    Console.reset();
    EXPECT_EQ(host::PlatformStop(), 0u) << "pool allocations leaked";
    Active = nullptr;
    std::filesystem::remove_all(Folder);
  }

  void SetArgs(std::vector<std::u16string> args) {
    State->ArgvText = std::move(args);
    State->Argv.clear();
    // The pointers are taken after the move, so they refer to the stored strings. Two arguments
    // give Argc 2 and three entries in Argv.
    for (auto &a : State->ArgvText) State->Argv.push_back(a.data());
    State->Argv.push_back(nullptr);
    State->Parameters.Argv = State->Argv.data();
    State->Parameters.Argc = State->ArgvText.size();
  }

  void WriteHostFile(const std::string &name, const std::string &bytes) {
    test_host::WriteHostFile(Folder, name, bytes);
  }
  // Keys as typed characters ('\r' for Enter).
  void TypeKeys(const std::u16string &keys) { test_host::TypeKeys(*Console, keys); }

  std::filesystem::path Folder;
  std::unique_ptr<host::Console> Console;
  std::unique_ptr<StandInState> State;
  EFI_HANDLE VolumeHandle = nullptr;
  EFI_HANDLE ImageHandle = nullptr;
};

}  // namespace support_test
