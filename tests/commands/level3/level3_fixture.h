// The level-3 commands over the stand-in shell: the registry and the group's
// string package set up, plus the shell members the group needs beyond the
// stand-in's files (aliases, help texts, scripts, directory lists).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "commands/level3/level3.h"
#include "core/help_reader.h"
#include "support/registry.h"
#include "tests/support/shell_fixture.h"
#include "utility/file.h"
#include "utility/pool.h"

namespace level3_test {

struct AliasRecord {
  std::u16string Command;
  bool Volatile = false;
};

// What the group's extra shell members work on.
struct Level3State {
  std::map<std::u16string, AliasRecord> Aliases;  // lower-case alias names
  std::vector<std::u16string> AliasOrder;          // lower-case, in creation order
  std::u16string AliasNames;                       // the last GetAlias(NULL) answer
  bool InScript = false;
  int FindFilesInDirCalls = 0;
};

inline Level3State *Extra = nullptr;

struct Level3Shell {
  static const CHAR16 *EFIAPI GetAlias(const CHAR16 *Alias, BOOLEAN *Volatile) {
    if (Alias == nullptr) {
      Extra->AliasNames.clear();
      for (const auto &name : Extra->AliasOrder) Extra->AliasNames += name + u";";
      return Extra->AliasNames.empty() ? nullptr : Extra->AliasNames.c_str();
    }
    auto it = Extra->Aliases.find(support_test::Lower(Alias));
    if (it == Extra->Aliases.end()) return nullptr;
    if (Volatile != nullptr) *Volatile = it->second.Volatile;
    return it->second.Command.c_str();
  }
  // As the shell's own store: built-in aliases are protected, nothing is
  // replaced without Replace, Alias NULL deletes the alias named Command.
  static EFI_STATUS EFIAPI SetAlias(const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Replace, BOOLEAN Volatile) {
    const CHAR16 *word = Alias != nullptr ? Alias : Command;
    if (AliasIsKnown(word)) return EFI_ACCESS_DENIED;
    std::u16string key = support_test::Lower(word);
    bool exists = Extra->Aliases.count(key) != 0;
    if (exists && !Replace) return EFI_ACCESS_DENIED;
    if (Alias == nullptr) {
      if (!exists) return EFI_NOT_FOUND;
      Extra->Aliases.erase(key);
      std::erase(Extra->AliasOrder, key);
      return EFI_SUCCESS;
    }
    if (!exists) Extra->AliasOrder.push_back(key);
    Extra->Aliases[key] = {Command, Volatile != FALSE};
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetHelpText(const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText) {
    const CHAR16 *file = CommandManFileGet(Command);
    return HelpTextGet(file != nullptr ? file : Command, Command, Sections, nullptr, HelpText);
  }
  static BOOLEAN EFIAPI BatchIsActive() { return Extra->InScript; }
  // One node per directory entry, FullName from the volume's root.
  static EFI_STATUS EFIAPI FindFilesInDir(SHELL_FILE_HANDLE Dir, EFI_SHELL_FILE_INFO **List) {
    ++Extra->FindFilesInDirCalls;
    CHAR16 *base = nullptr;
    EFI_STATUS status = RawFileFullPath(Dir, &base);
    if (EFI_ERROR(status)) return status;
    std::u16string prefix = std::u16string(u"fs0:") + base;
    PoolRelease(base);
    EFI_FILE_INFO *info = nullptr;
    status = DirReadFirst(Dir, &info);
    if (EFI_ERROR(status)) return status;
    BOOLEAN noMore = FALSE;
    // An empty first read leaves a nameless buffer: no entry at all.
    while (!EFI_ERROR(status) && !noMore && info->FileName[0] != 0) {
      if (*List == nullptr) {
        *List = static_cast<EFI_SHELL_FILE_INFO *>(PoolAllocCleared(sizeof(EFI_SHELL_FILE_INFO)));
        (*List)->Link.ForwardLink = (*List)->Link.BackLink = &(*List)->Link;
      }
      auto *node = static_cast<EFI_SHELL_FILE_INFO *>(PoolAllocCleared(sizeof(EFI_SHELL_FILE_INFO)));
      node->FileName = support_test::PoolCopy(info->FileName);
      node->FullName = support_test::PoolCopy(prefix + info->FileName);
      LIST_ENTRY *head = &(*List)->Link;
      node->Link.ForwardLink = head;
      node->Link.BackLink = head->BackLink;
      head->BackLink->ForwardLink = &node->Link;
      head->BackLink = &node->Link;
      status = DirReadNext(Dir, info, &noMore);
    }
    if (!noMore) PoolRelease(info);  // DirReadNext frees it at the end
    return status;
  }
};

class Level3Fixture : public support_test::ShellFixture {
 protected:
  void SetUp() override {
    support_test::ShellFixture::SetUp();
    Extra = &ExtraState;
    State->Shell.GetAlias = Level3Shell::GetAlias;
    State->Shell.SetAlias = Level3Shell::SetAlias;
    State->Shell.GetHelpText = Level3Shell::GetHelpText;
    State->Shell.BatchIsActive = Level3Shell::BatchIsActive;
    State->Shell.FindFilesInDir = Level3Shell::FindFilesInDir;
    ASSERT_EQ(CommandRegistryInit(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    ASSERT_EQ(CommandGroupRegister(Level3Group, ImageHandle), EFI_SUCCESS);
  }

  void TearDown() override {
    (void)CommandGroupUnregister(Level3Group);
    CommandRegistryTeardown(ImageHandle, host::SystemTable());
    Extra = nullptr;
    support_test::ShellFixture::TearDown();
  }

  // Runs a registered command; Args[0] is its name. Clears the outputs first.
  UINT32 Run(std::vector<std::u16string> Args) {
    State->StdOutText.clear();
    Console->ClearTranscript();
    SetArgs(Args);
    UINT32 status = 0xFFFFFFFF;
    EXPECT_EQ(CommandRun(Args[0].c_str(), &status, nullptr), EFI_SUCCESS) << "not registered";
    return status;
  }

  // What the command wrote to its standard output, in UTF-8 for messages.
  std::string Out() const { return Utf8(State->StdOutText); }
  // Everything that reached the console output (type writes there directly).
  std::u16string ConsoleText() const { return Console->Transcript(); }

  static std::string Utf8(const std::u16string &text) {
    std::string out;
    for (char16_t c : text) {
      if (c < 0x80) {
        out += (char)c;
      } else if (c < 0x800) {
        out += (char)(0xC0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3F));
      } else {
        out += (char)(0xE0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
      }
    }
    return out;
  }

  Level3State ExtraState;
};

}  // namespace level3_test
