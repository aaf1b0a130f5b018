// Shell variables and aliases over firmware variables.

#include "core/variables.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "tests/common/text.h"
#include "tests/core/core_fixture.h"
#include "utility/string.h"

namespace core_test {
namespace {

// Tests compare the whole attribute mask with these two values, so a stray extra bit fails as
// surely as a missing one.
constexpr UINT32 Volatile = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 NonVolatile = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// Adds one built-in alias, the word dir for the command ls, before each test. The alias tests rely
// on it as the entry that may not be changed and that the variable listing leaves out.
class VariablesTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    ASSERT_EQ(AliasAdd(u"ls", u"dir"), EFI_SUCCESS);
  }

  // Writes straight to the firmware, past the shell functions under test, so a fault in those
  // cannot spoil the setup. The terminator is stored too: u"1" takes 4 bytes.
  static void Put(const char16_t *name, const std::u16string &value, UINT32 attributes,
                  const EFI_GUID &guid = ShellVariableVendorGuid) {
    ASSERT_EQ(LibRuntimeServices->SetVariable(name, &guid, attributes, (value.size() + 1) * 2, value.c_str()),
              EFI_SUCCESS);
  }

};

// One SetEnv after an optional existing variable; what is stored afterwards.
struct SetEnvCase {
  // Name and Value go to ShellSetEnv as they stand, null included. Existing and After describe the
  // variable before and after the call, and their attributes count only when the string beside
  // them is not null.
  const char *Label;
  const char16_t *Name;
  const char16_t *Value;
  bool Volatile;
  const char16_t *Existing;  // value present before (NULL: none)
  UINT32 ExistingAttributes;
  EFI_STATUS Status;
  const char16_t *After;  // value afterwards (NULL: absent)
  UINT32 AfterAttributes;
};

// A change of volatility is a success and ends with the new attributes. Empty and null values both
// delete, and deleting an absent variable is EFI_NOT_FOUND. Read-only names match in any case, and
// the uefiversion row shows that deletion is refused too, with the old value left in place.
const SetEnvCase SetEnvCases[] = {
    {"plain volatile", u"a", u"1", true, nullptr, 0, EFI_SUCCESS, u"1", Volatile},
    {"plain non-volatile", u"a", u"1", false, nullptr, 0, EFI_SUCCESS, u"1", NonVolatile},
    {"replace keeps attributes", u"a", u"2", false, u"1", NonVolatile, EFI_SUCCESS, u"2", NonVolatile},
    {"volatile over non-volatile", u"a", u"2", true, u"1", NonVolatile, EFI_SUCCESS, u"2", Volatile},
    {"non-volatile over volatile", u"a", u"2", false, u"1", Volatile, EFI_SUCCESS, u"2", NonVolatile},
    {"empty value deletes", u"a", u"", true, u"1", NonVolatile, EFI_SUCCESS, nullptr, 0},
    {"NULL value deletes", u"a", nullptr, true, u"1", Volatile, EFI_SUCCESS, nullptr, 0},
    {"deleting nothing", u"a", u"", true, nullptr, 0, EFI_NOT_FOUND, nullptr, 0},
    {"read-only cwd", u"cwd", u"x", true, nullptr, 0, EFI_INVALID_PARAMETER, nullptr, 0},
    {"read-only CWD any case", u"CWD", u"x", true, nullptr, 0, EFI_INVALID_PARAMETER, nullptr, 0},
    {"read-only LASTERROR", u"LASTERROR", u"x", true, nullptr, 0, EFI_INVALID_PARAMETER, nullptr, 0},
    {"read-only profiles", u"Profiles", u"x", true, nullptr, 0, EFI_INVALID_PARAMETER, nullptr, 0},
    {"read-only uefishellsupport", u"uefishellsupport", u"x", true, nullptr, 0, EFI_INVALID_PARAMETER, nullptr, 0},
    {"read-only uefishellversion", u"UefiShellVersion", u"x", true, nullptr, 0, EFI_INVALID_PARAMETER, nullptr, 0},
    {"read-only uefiversion kept", u"uefiversion", u"", true, u"2.5", Volatile, EFI_INVALID_PARAMETER, u"2.5",
     Volatile},
    {"DebugLasterror is writable", u"DebugLasterror", u"0x0", true, nullptr, 0, EFI_SUCCESS, u"0x0", Volatile},
    {"path is writable", u"path", u"fs0:\\", true, nullptr, 0, EFI_SUCCESS, u"fs0:\\", Volatile},
    {"empty name", u"", u"x", true, nullptr, 0, EFI_INVALID_PARAMETER, nullptr, 0},
    {"NULL name", nullptr, u"x", true, nullptr, 0, EFI_INVALID_PARAMETER, nullptr, 0},
};

TEST_F(VariablesTest, SetEnvTable) {
  for (const SetEnvCase &c : SetEnvCases) {
    SCOPED_TRACE(c.Label);
    // An empty or null name cannot be looked up, so those rows watch "a" instead: it must still be
    // absent after the refused call.
    const char16_t *name = c.Name != nullptr && c.Name[0] != 0 ? c.Name : u"a";
    // Size 0 deletes. The status is ignored because the variable is usually absent. The rows share
    // names, and firmware refuses a write whose attributes differ from those of an existing
    // variable, so a leftover would make Put fail.
    LibRuntimeServices->SetVariable(name, &ShellVariableVendorGuid, 0, 0, nullptr);
    if (c.Existing != nullptr) Put(name, c.Existing, c.ExistingAttributes);
    EXPECT_EQ(ShellSetEnv(c.Name, c.Value, c.Volatile), c.Status);
    UINT32 attributes = 0;
    std::u16string value;
    bool present = ReadVariable(name, ShellVariableVendorGuid, &attributes, &value);
    if (c.After == nullptr) {
      EXPECT_FALSE(present);
    } else {
      ASSERT_TRUE(present);
      EXPECT_EQ(value, c.After);
      EXPECT_EQ(attributes, c.AfterAttributes);
      // The same value is read back through the shell as well, so the stored data and what a
      // caller of ShellGetEnv sees must agree.
      EXPECT_EQ(test_text::TextOrNull(ShellGetEnv(name)), c.After);
    }
    LibRuntimeServices->SetVariable(name, &ShellVariableVendorGuid, 0, 0, nullptr);
  }
}

TEST_F(VariablesTest, StoredValueIncludesTerminator) {
  // Three characters and the terminator make 4 * 2 = 8 bytes.
  ASSERT_EQ(ShellVariableStore(u"v", u"abc", TRUE), EFI_SUCCESS);
  UINTN bytes = 0;
  ASSERT_TRUE(ReadVariable(u"v", ShellVariableVendorGuid, nullptr, nullptr, &bytes));
  EXPECT_EQ(bytes, 8u);
}

TEST_F(VariablesTest, FailedWriteKeepsTheOldValue) {
  // 0x9000 is 36864 characters, or 73730 bytes with the terminator.
  std::u16string huge(0x9000, u'x');  // beyond the firmware's largest variable
  Put(u"v", u"old", NonVolatile);
  // Same attributes: replaced in place, so the refusal leaves the value.
  EXPECT_NE(ShellSetEnv(u"v", huge.c_str(), FALSE), EFI_SUCCESS);
  // Other attributes need a delete first; the old value comes back.
  EXPECT_NE(ShellSetEnv(u"v", huge.c_str(), TRUE), EFI_SUCCESS);
  // Value and attributes are both checked after the two refusals: a restore that wrote "old" back
  // as volatile would lose the variable at the next reset.
  UINT32 attributes = 0;
  std::u16string value;
  ASSERT_TRUE(ReadVariable(u"v", ShellVariableVendorGuid, &attributes, &value));
  EXPECT_EQ(value, u"old");
  EXPECT_EQ(attributes, NonVolatile);

  // The alias path has to keep the same promise. The stored alias is non-volatile and the request
  // is volatile, so it too cannot be a plain overwrite. The oversized string is the command, since
  // the command is the value and the alias is the variable's name.
  Put(u"al", u"cmd", NonVolatile, ShellAliasVendorGuid);
  EXPECT_NE(ShellSetAlias(huge.c_str(), u"al", TRUE, TRUE), EFI_SUCCESS);
  ASSERT_TRUE(ReadVariable(u"al", ShellAliasVendorGuid, &attributes, &value));
  EXPECT_EQ(value, u"cmd");
}

TEST_F(VariablesTest, GetEnvReadsUnterminatedData) {
  // Four bytes with no terminator, as another program may store them. The getter has to end the
  // string itself and not read on past the data.
  const char16_t raw[] = {u'h', u'i'};
  ASSERT_EQ(LibRuntimeServices->SetVariable(u"raw", &ShellVariableVendorGuid, Volatile, sizeof raw, raw), EFI_SUCCESS);
  EXPECT_EQ(test_text::TextOrNull(ShellGetEnv(u"raw")), u"hi");
  EXPECT_EQ(ShellGetEnv(u"absent"), nullptr);
}

TEST_F(VariablesTest, GetEnvReadsOddSizedDataUpToItsEnd) {
  // Five bytes: "hi" and half a character; the terminator must lie inside the buffer.
  const UINT8 raw[] = {'h', 0, 'i', 0, 'x'};
  ASSERT_EQ(LibRuntimeServices->SetVariable(u"odd", &ShellVariableVendorGuid, Volatile, sizeof raw, raw), EFI_SUCCESS);
  // The odd fifth byte becomes the low half of a third character whose high half is zero, which
  // reads as 'x'. Five bytes thus give three characters, and the terminator needs room after them.
  EXPECT_EQ(test_text::TextOrNull(ShellGetEnv(u"odd")), u"hix");
}

TEST_F(VariablesTest, GetEnvNullListsNames) {
  // The list is a run of terminated names closed by an empty one. With no variables it is still a
  // valid pointer, to two terminators.
  const CHAR16 *none = ShellGetEnv(nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none[0], 0);
  EXPECT_EQ(none[1], 0);

  Put(u"a", u"1", Volatile);
  Put(u"bc", u"2", NonVolatile);
  Put(u"other", u"3", Volatile, ShellAliasVendorGuid);  // not a shell variable
  const CHAR16 *names = ShellGetEnv(nullptr);
  ASSERT_NE(names, nullptr);
  std::vector<std::u16string> got;
  // Steps over each name and its terminator: for "a" and "bc" the data is a, 0, b, c, 0, 0, and
  // the empty name ends the walk.
  for (const CHAR16 *p = names; *p != 0; p += WStrLength(p) + 1) got.emplace_back(p);
  // The order is left open because it follows the firmware's enumeration. The count is what proves
  // that the variable under the alias GUID was left out.
  EXPECT_EQ(got.size(), 2u);
  EXPECT_NE(std::find(got.begin(), got.end(), u"a"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), u"bc"), got.end());
}

TEST_F(VariablesTest, ReturnedStringsAreShellOwned) {
  Put(u"a", u"1", Volatile);
  ASSERT_NE(ShellGetEnv(u"a"), nullptr);
  // The returned string is recorded in the shell's free list, which is why the tests in this file
  // do not release what ShellGetEnv gives them.
  EXPECT_FALSE(ListHasNoEntries(&ShellCoreState.FreeList));
}

TEST_F(VariablesTest, AliasTable) {
  // For a deletion, Alias is null and Command holds the alias to remove, not a command.
  struct Case {
    const char *Label;
    const char16_t *Command;
    const char16_t *Alias;
    bool Replace;
    EFI_STATUS Status;
  };
  Put(u"myguid", u"guid", NonVolatile, ShellAliasVendorGuid);
  // The rows run in order on one store and build on each other: "myguid" must exist for the two
  // replace rows, is removed by "delete", and so is missing for "delete absent". Built-in words
  // are refused even with Replace set, both as an alias and as a command.
  const Case cases[] = {
      {"built-in alias word", u"ls", u"dir", true, EFI_ACCESS_DENIED},
      {"built-in alias word any case", u"ls", u"DIR", true, EFI_ACCESS_DENIED},
      {"built-in command word", u"xyz", u"ls", true, EFI_ACCESS_DENIED},
      {"deleting a built-in", u"dir", nullptr, true, EFI_ACCESS_DENIED},
      {"no command", u"", u"new", true, EFI_INVALID_PARAMETER},
      {"existing without replace", u"guid", u"myguid", false, EFI_ACCESS_DENIED},
      {"existing with replace", u"guid2", u"myguid", true, EFI_SUCCESS},
      {"new alias", u"echo hi", u"hi", false, EFI_SUCCESS},
      {"delete", u"myguid", nullptr, true, EFI_SUCCESS},
      {"delete absent", u"myguid", nullptr, true, EFI_NOT_FOUND},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(ShellSetAlias(c.Command, c.Alias, c.Replace, FALSE), c.Status);
  }
  // Starts as the opposite of the expected answer, so a getter that never wrote the flag would
  // fail. The later check on "vol" then needs it to turn from false to true.
  BOOLEAN isVolatile = TRUE;
  EXPECT_EQ(test_text::TextOrNull(ShellGetAlias(u"hi", &isVolatile)), u"echo hi");
  EXPECT_FALSE(isVolatile);
  EXPECT_EQ(ShellGetAlias(u"myguid", nullptr), nullptr);
  ASSERT_EQ(ShellSetAlias(u"x", u"vol", FALSE, TRUE), EFI_SUCCESS);
  EXPECT_EQ(test_text::TextOrNull(ShellGetAlias(u"vol", &isVolatile)), u"x");
  EXPECT_TRUE(isVolatile);
}

TEST_F(VariablesTest, AliasNameList) {
  // The built-in alias from SetUp exists here, yet the result is null: the name list covers stored
  // aliases and not built-in ones.
  EXPECT_EQ(ShellGetAlias(nullptr, nullptr), nullptr);
  Put(u"dir", u"ls", Volatile, ShellAliasVendorGuid);
  Put(u"md", u"mkdir", Volatile, ShellAliasVendorGuid);
  Put(u"notalias", u"x", Volatile);
  // Names are joined with a semicolon after each, the last included. Either order is accepted
  // because it comes from the firmware's enumeration.
  std::u16string list = test_text::TextOrNull(ShellGetAlias(nullptr, nullptr));
  EXPECT_TRUE(list == u"dir;md;" || list == u"md;dir;") << test_text::Narrow(list);
}

TEST_F(VariablesTest, IsVolatile) {
  Put(u"nv", u"1", NonVolatile);
  Put(u"v", u"1", Volatile);
  EXPECT_FALSE(ShellVariableIsVolatile(u"nv"));
  EXPECT_TRUE(ShellVariableIsVolatile(u"v"));
  // A variable that does not exist counts as volatile, so a true answer does not prove that it is
  // there.
  EXPECT_TRUE(ShellVariableIsVolatile(u"absent"));
}

TEST_F(VariablesTest, SnapshotAndReplaceAllRestoreExactly) {
  const char16_t raw[] = {u'r', u'a', u'w'};  // no terminator of its own
  ASSERT_EQ(LibRuntimeServices->SetVariable(u"raw", &ShellVariableVendorGuid, NonVolatile, sizeof raw, raw),
            EFI_SUCCESS);
  Put(u"keep", u"k", Volatile);
  Put(u"gone", u"g", NonVolatile);
  // The list head must be initialised first, since the snapshot links its entries into it.
  ListLink snapshot;
  ListInit(&snapshot);
  ASSERT_EQ(ShellVariableSnapshot(&snapshot), EFI_SUCCESS);

  // The split is at the first '=', so "a=b=c" is the name "a" with the value "b=c". The array ends
  // with a null pointer, and the variables it makes are volatile.
  CHAR16 pair1[] = u"a=b=c";
  CHAR16 pair2[] = u"keep=new";
  CHAR16 *pairs[] = {pair1, pair2, nullptr};
  ASSERT_EQ(ShellVariablesFromPairs(pairs), EFI_SUCCESS);
  UINT32 attributes = 0;
  std::u16string value;
  ASSERT_TRUE(ReadVariable(u"a", ShellVariableVendorGuid, &attributes, &value));
  EXPECT_EQ(value, u"b=c");
  EXPECT_EQ(attributes, Volatile);
  // The pairs are the complete new set and not additions: variables they do not name are deleted,
  // non-volatile ones too.
  EXPECT_FALSE(ReadVariable(u"gone", ShellVariableVendorGuid, nullptr, nullptr));
  EXPECT_FALSE(ReadVariable(u"raw", ShellVariableVendorGuid, nullptr, nullptr));

  ASSERT_EQ(ShellVariablesReplaceAll(&snapshot), EFI_SUCCESS);
  // Restoring uses up the snapshot, so the list is empty afterwards and needs no freeing.
  EXPECT_TRUE(ListHasNoEntries(&snapshot));
  EXPECT_FALSE(ReadVariable(u"a", ShellVariableVendorGuid, nullptr, nullptr));
  UINTN bytes = 0;
  ASSERT_TRUE(ReadVariable(u"raw", ShellVariableVendorGuid, &attributes, &value, &bytes));
  // Three characters with no terminator are 6 bytes. A restore that treated the data as a string
  // would store 8, so the size is compared as well as the text.
  EXPECT_EQ(bytes, sizeof raw);
  EXPECT_EQ(attributes, NonVolatile);
  ASSERT_TRUE(ReadVariable(u"keep", ShellVariableVendorGuid, &attributes, &value));
  EXPECT_EQ(value, u"k");
  EXPECT_EQ(attributes, Volatile);
  ASSERT_TRUE(ReadVariable(u"gone", ShellVariableVendorGuid, &attributes, &value));
  EXPECT_EQ(attributes, NonVolatile);
}

TEST_F(VariablesTest, ReplaceAllTriesEveryEntryAndTellsTheFirstRefusal) {
  Put(u"old", u"o", Volatile);
  CHAR16 pair1[] = u"a=1";
  CHAR16 pair2[] = u"b=2";
  CHAR16 *pairs[] = {pair1, pair2, nullptr};
  {
    // The refused variable comes first in the pairs, so finding "b" stored afterwards shows that
    // the loop went on past the failure and kept its status for the end.
    VariableWriteRefusal refusal(u"a");
    EXPECT_EQ(ShellVariablesFromPairs(pairs), EFI_WRITE_PROTECTED);
  }
  // The rest of the set went in all the same.
  EXPECT_FALSE(ReadVariable(u"a", ShellVariableVendorGuid, nullptr, nullptr));
  std::u16string value;
  ASSERT_TRUE(ReadVariable(u"b", ShellVariableVendorGuid, nullptr, &value));
  EXPECT_EQ(value, u"2");
  EXPECT_FALSE(ReadVariable(u"old", ShellVariableVendorGuid, nullptr, nullptr));

  // One that stays where it should have gone is told too.
  Put(u"stays", u"s", Volatile);
  // "stays" is not among these pairs and so has to be deleted. The refusal hits that deletion,
  // which must reach the caller just as a failed write does.
  CHAR16 *onlyB[] = {pair2, nullptr};
  VariableWriteRefusal refusal(u"stays");
  EXPECT_EQ(ShellVariablesFromPairs(onlyB), EFI_WRITE_PROTECTED);
}

TEST_F(VariablesTest, FromPairsEdgeCases) {
  Put(u"x", u"1", Volatile);
  // An array holding just the closing null is a valid empty set and clears all shell variables. A
  // null array is an error instead, and the order of these calls would not show a deletion by it.
  CHAR16 *none[] = {nullptr};
  EXPECT_EQ(ShellVariablesFromPairs(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellVariablesFromPairs(none), EFI_SUCCESS);
  EXPECT_FALSE(ReadVariable(u"x", ShellVariableVendorGuid, nullptr, nullptr));
  EXPECT_EQ(ShellVariableSnapshot(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(VariablesTest, SnapshotOutOfMemoryLeavesNothing) {
  Put(u"a", u"1", Volatile);
  Put(u"b", u"2", Volatile);
  // Each round lets the failure come later, so successive allocations inside the snapshot are hit,
  // until one round succeeds and ends the loop. Every failed round must leave the list empty, with
  // entries already linked taken out again.
  for (unsigned n = 1; n < 8; ++n) {
    ListLink list;
    ListInit(&list);
    host::FailAllocationAfter(n);
    EFI_STATUS status = ShellVariableSnapshot(&list);
    // Switched off before anything is checked, so that the failure strikes the snapshot and not
    // the test's own allocations.
    host::FailAllocationAfter(0);
    if (status == EFI_SUCCESS) {
      // A successful snapshot belongs to the caller, who must free its entries.
      ShellVariableListFree(&list);
      break;
    }
    EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
    EXPECT_TRUE(ListHasNoEntries(&list));
  }
}

}  // namespace
}  // namespace core_test
