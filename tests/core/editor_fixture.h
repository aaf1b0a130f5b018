// The line editor on a scripted console: the stand-in shell (with FindFiles
// over the host folder), the core's state record and its string package.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/shell_state.h"
#include "support/registry.h"
#include "tests/common/text.h"
#include "tests/support/shell_fixture.h"
#include "utility/hii.h"
#include "utility/list.h"
#include "strings/core_strings.h"

namespace editor_test {

using support_test::Active;
using support_test::Lower;
using support_test::PoolCopy;

inline std::filesystem::path *FindRoot = nullptr;
inline std::vector<std::u16string> FindPatterns;
inline bool NoCurrentDir = false;

using test_text::Widen;

// Links the node in just before the head, which is the tail of a circular list, so entries stay in
// the order they were added.
inline void ListAppend(EFI_SHELL_FILE_INFO *head, EFI_SHELL_FILE_INFO *node) {
  node->Link.ForwardLink = &head->Link;
  node->Link.BackLink = head->Link.BackLink;
  head->Link.BackLink->ForwardLink = &node->Link;
  head->Link.BackLink = &node->Link;
}

// "fs0:\dir\pre*": ".", ".." and the entries of dir starting with pre (any
// case), sorted; every node without a handle.
inline EFI_STATUS EFIAPI StandInFindFiles(const CHAR16 *Pattern, EFI_SHELL_FILE_INFO **List) {
  if (Pattern == nullptr || List == nullptr) return EFI_INVALID_PARAMETER;
  std::u16string pattern = Pattern;
  FindPatterns.push_back(pattern);
  auto colon = pattern.find(u':');
  if (colon == std::u16string::npos || Lower(pattern.substr(0, colon)) != u"fs0") return EFI_NOT_FOUND;
  if (pattern.back() != u'*') return EFI_NOT_FOUND;
  auto slash = pattern.rfind(u'\\');
  if (slash == std::u16string::npos || slash < colon) return EFI_NOT_FOUND;
  std::u16string dir = pattern.substr(0, slash + 1);
  // The 2 takes off the backslash and the star. In "fs0:\dir\pre*" the size is 13 and the last
  // backslash is at 8, so 13 - 8 - 2 = 3 characters, "pre"; "fs0:\*" gives an empty prefix, which
  // matches every name.
  std::u16string prefix = Lower(pattern.substr(slash + 1, pattern.size() - slash - 2));
  std::filesystem::path host = *FindRoot;
  std::string relative;
  // Each character is cut to one byte, so folder names in a pattern have to be plain ASCII.
  for (char16_t c : dir.substr(colon + 1)) relative += c == u'\\' ? '/' : (char)c;
  while (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
  if (!relative.empty()) host /= relative;
  if (!std::filesystem::is_directory(host)) return EFI_NOT_FOUND;

  std::vector<std::u16string> names = {u".", u".."};
  std::vector<std::u16string> found;
  for (auto &entry : std::filesystem::directory_iterator(host))
    found.push_back(Widen(entry.path().filename().string()));
  // The host lists a folder in no fixed order, so names are sorted to keep results repeatable. The
  // dots are not part of the sort and stay in front.
  std::sort(found.begin(), found.end());
  names.insert(names.end(), found.begin(), found.end());
  std::vector<std::u16string> matches;
  for (auto &n : names)
    if (Lower(n).compare(0, prefix.size(), prefix) == 0) matches.push_back(n);
  if (matches.empty()) return EFI_NOT_FOUND;

  // A caller's existing list is added to; a null one gets a head node first, linked to itself and
  // carrying no names.
  if (*List == nullptr) {
    *List = static_cast<EFI_SHELL_FILE_INFO *>(PoolAllocCleared(sizeof(EFI_SHELL_FILE_INFO)));
    (*List)->Link.ForwardLink = (*List)->Link.BackLink = &(*List)->Link;
  }
  for (auto &n : matches) {
    auto *node = static_cast<EFI_SHELL_FILE_INFO *>(PoolAllocCleared(sizeof(EFI_SHELL_FILE_INFO)));
    // The full name keeps the directory as it was typed, mapping and letter case included. Both
    // names are separate copies held by the node.
    node->FullName = PoolCopy(dir + n);
    node->FileName = PoolCopy(n);
    ListAppend(*List, node);
  }
  return EFI_SUCCESS;
}

// The mapping argument is ignored. The pointer goes into Active->Cwd and is good only until that
// string changes.
inline const CHAR16 *EFIAPI StandInGetCurDir(const CHAR16 *) {
  return NoCurrentDir ? nullptr : Active->Cwd.c_str();
}

class EditorFixture : public support_test::ShellFixture {
 protected:
  void SetUp() override {
    support_test::ShellFixture::SetUp();
    FindRoot = &Folder;
    FindPatterns.clear();
    NoCurrentDir = false;
    State->Shell.FindFiles = StandInFindFiles;
    State->Shell.GetCurDir = StandInGetCurDir;
    // Wiping the record also wipes its list heads, so the ListInit calls have to come after it.
    ShellCoreState = {};
    ShellCoreState.Protocol = &State->Shell;
    ShellCoreState.InsertMode = TRUE;
    ListInit(&ShellCoreState.FreeList);
    ListInit(&ShellCoreState.History);
    ListInit(&ShellCoreState.Pipes);
    ShellCoreState.HiiHandle = HiiPackageListRegister(&PackageGuid, ImageHandle, CoreStringPackageData, NULL);
    ASSERT_NE(ShellCoreState.HiiHandle, nullptr);
  }

  void TearDown() override {
    // The lists and the string package are reached through ShellCoreState, so they are released
    // before the record is cleared.
    BufferEntriesRelease(&ShellCoreState.History);
    BufferEntriesRelease(&ShellCoreState.FreeList);
    EXPECT_EQ(HiiPackageListUnregister(ShellCoreState.HiiHandle), EFI_SUCCESS);
    ShellCoreState = {};
    FindRoot = nullptr;
    support_test::ShellFixture::TearDown();
  }

  // A console of another size in place of the fixture's 80 x 25.
  void UseConsole(unsigned columns, unsigned rows) {
    // The old console is destroyed before the new one is installed. Assigning alone would destroy
    // it afterwards, with the new one already in place.
    Console.reset();
    host::ConsoleOptions options;
    options.Columns = columns;
    options.Rows = rows;
    Console = host::Console::Install(options);
  }

  void Print(const std::u16string &text) {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
    out->OutputString(out, const_cast<CHAR16 *>(text.c_str()));
  }

  void HistoryPush(const std::u16string &line) {
    auto *entry = static_cast<BufferEntry *>(PoolAllocCleared(sizeof(BufferEntry)));
    entry->Buffer = PoolCopy(line);
    ListPushBack(&ShellCoreState.History, &entry->Link);
  }

  std::vector<std::u16string> History() {
    std::vector<std::u16string> lines;
    ListLink *head = &ShellCoreState.History;
    // The cast from link to entry needs Link to be the first member of BufferEntry.
    for (ListLink *l = ListFirst(head); !ListIsHead(head, l); l = ListNext(head, l))
      lines.push_back(static_cast<CHAR16 *>(reinterpret_cast<BufferEntry *>(l)->Buffer));
    return lines;
  }

  // Screen rows with trailing blanks cut; blank rows at the bottom left out.
  std::vector<std::u16string> Rows() {
    std::vector<std::u16string> rows = Console->Screen();
    // For a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row
    // is erased.
    for (auto &r : rows) r.erase(r.find_last_not_of(u' ') + 1);
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  std::pair<UINTN, UINTN> Cursor() {
    EFI_SIMPLE_TEXT_OUTPUT_MODE *mode = LibSystemTable->ConOut->Mode;
    return {(UINTN)mode->CursorColumn, (UINTN)mode->CursorRow};
  }

  static constexpr EFI_GUID PackageGuid = {0x6b1d3a10, 0x22c4, 0x4e8e, {0x9a, 0x57, 0x31, 0x0e, 0x4f, 0x6a, 0x80, 0x12}};
};

}  // namespace editor_test
