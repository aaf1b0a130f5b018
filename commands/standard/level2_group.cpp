// The level-2 command group: its string package, commands and built-in
// aliases, the frame its handlers share and the helpers several of them use.

#include "commands/standard/level2.h"
#include "strings/level2_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/path.h"
#include "support/registry.h"
#include "support/text.h"
#include "utility/hii.h"
#include "utility/pool.h"
#include "utility/string.h"

// Registers the level-2 commands, their aliases and the clock commands once the string package
// they refer to is in place. Level2Start binds the shell, parses the arguments into the caller's
// Level2Params and, on failure, picks the status to return. The other helpers make paths absolute,
// check parent directories, compare text and read digit groups, while Level2ClockRead reports a
// failed clock read itself.
EFI_HII_HANDLE Level2StringPackage = NULL;

namespace {

struct Level2Command {
  const CHAR16 *Name;
  CommandHandler Handler;
  EFI_STRING_ID HelpId;
};

constexpr Level2Command Level2Commands[] = {
    {u"attrib", CommandAttrib, STR_HELP_ATTRIB}, {u"cd", CommandCd, STR_HELP_CD},
    {u"cp", CommandCp, STR_HELP_CP},             {u"load", CommandLoad, STR_HELP_LOAD},
    {u"map", CommandMap, STR_HELP_MAP},          {u"mkdir", CommandMkdir, STR_HELP_MKDIR},
    {u"mv", CommandMv, STR_HELP_MV},             {u"parse", CommandParse, STR_HELP_PARSE},
    {u"reset", CommandReset, STR_HELP_RESET},    {u"set", CommandSet, STR_HELP_SET},
    {u"ls", CommandLs, STR_HELP_LS},             {u"rm", CommandRm, STR_HELP_RM},
    {u"vol", CommandVol, STR_HELP_VOL},
};

// The clock commands: their own names up to level 3, a prefixed one above.
struct Level2ClockCommand {
  const CHAR16 *Name;
  const CHAR16 *NameAboveLevel3;
  CommandHandler Handler;
  EFI_STRING_ID HelpId;
};

constexpr Level2ClockCommand Level2ClockCommands[] = {
    {u"date", u"l2date", CommandDate, STR_HELP_DATE},
    {u"time", u"l2time", CommandTime, STR_HELP_TIME},
    {u"timezone", u"l2timezone", CommandTimezone, STR_HELP_TIMEZONE},
};

struct BuiltInAliasPair {
  const CHAR16 *Command;
  const CHAR16 *Alias;
};

// The alias is the word typed: "del" runs rm. The two cd rows let "cd.." and "cd\" work without a
// space.
constexpr BuiltInAliasPair Level2Aliases[] = {
    {u"rm", u"del"},     {u"ls", u"dir"},     {u"cp", u"copy"}, {u"mkdir", u"md"},
    {u"cd ..", u"cd.."}, {u"cd \\", u"cd\\"}, {u"mv", u"ren"},
};

}  // namespace

const CHAR16 *Level2HelpFileName() { return u"ShellCommands"; }

EFI_STATUS Level2CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  if (ShellSupportLevel < 2) return EFI_SUCCESS;
  Level2StringPackage = HiiPackageListRegister(&Level2PackageGuid, ImageHandle, Level2StringPackageData, NULL);
  if (Level2StringPackage == NULL) return EFI_DEVICE_ERROR;
  for (const Level2Command &command : Level2Commands)
    (void)CommandAdd(command.Name, command.Handler, Level2HelpFileName, 2, u"", TRUE, Level2StringPackage,
                     command.HelpId);
  for (const BuiltInAliasPair &pair : Level2Aliases) (void)AliasAdd(pair.Command, pair.Alias);
  for (const Level2ClockCommand &command : Level2ClockCommands) {
    // At level 3 "date" is added with level 3; at level 4 the same handler becomes "l2date" with
    // level 2, and this group leaves the name "date" free.
    if (ShellSupportLevel <= 3)
      (void)CommandAdd(command.Name, command.Handler, Level2HelpFileName, ShellSupportLevel, u"", TRUE,
                       Level2StringPackage, command.HelpId);
    else
      (void)CommandAdd(command.NameAboveLevel3, command.Handler, Level2HelpFileName, 2, u"", TRUE,
                       Level2StringPackage, command.HelpId);
  }
  return EFI_SUCCESS;
}

EFI_STATUS Level2CommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (Level2StringPackage != NULL) {
    (void)HiiPackageListUnregister(Level2StringPackage);
    Level2StringPackage = NULL;
  }
  return EFI_SUCCESS;
}

// --- Frame -----------------------------------------------------------------------

BOOLEAN Level2Start(const ParamTableRow *Table, BOOLEAN EnsureProtocols, BOOLEAN AllowNumbers, Level2Params *Params,
                    UINT32 *Result) {
  (void)ShellSupportEnsureBound();
  if (EnsureProtocols) (void)CommandRegistryEnsureProtocols();
  CHAR16 *problem = NULL;
  EFI_STATUS status = ParamParse(Table, &Params->List, &problem, TRUE, AllowNumbers);
  if (!EFI_ERROR(status)) return TRUE;
  if (status == EFI_VOLUME_CORRUPTED && problem != NULL) {
    Level2Message(STR_L2_ARG_INCORRECT, problem);
    *Result = SHELL_INVALID_PARAMETER;
  } else if (status == EFI_OUT_OF_RESOURCES || status == EFI_VOLUME_CORRUPTED) {
    // A refused option whose copy could not be made is out of memory too.
    *Result = SHELL_OUT_OF_RESOURCES;
  } else {
    *Result = SHELL_SUCCESS;
  }
  if (problem != NULL) PoolRelease(problem);
  return FALSE;
}

// --- Shared helpers ----------------------------------------------------------------

CHAR16 *PathMakeAbsolute(const CHAR16 *Path) {
  CHAR16 *result = NULL;
  UINTN size = 0;
  BOOLEAN hasColon = FALSE;
  // A colon anywhere marks the path as naming its own volume, so the current directory is not
  // used.
  for (const CHAR16 *c = Path; *c != 0; ++c)
    if (*c == u':') hasColon = TRUE;
  if (!hasColon) {
    const CHAR16 *cwd = ShellBinding.Shell != NULL ? ShellBinding.Shell->GetCurDir(NULL) : NULL;
    if (cwd != NULL) {
      if (WStrGrowAppend(&result, &size, cwd, 0) == NULL) return NULL;
      // A leading backslash means the root of the current volume. With "FS0:\a\b" and "\c", the
      // directories are cut off the copy first, then Path's own backslash is skipped so that it is
      // not doubled.
      if (Path[0] == u'\\') {
        while (PathToParent(result)) {
        }
        ++Path;
      }
    }
  }
  if (WStrGrowAppend(&result, &size, Path, 0) == NULL) {
    if (result != NULL) PoolRelease(result);
    return NULL;
  }
  if (result == NULL) {
    // An empty path without a current directory.
    result = static_cast<CHAR16 *>(PoolAllocCleared(sizeof(CHAR16)));
    if (result == NULL) return NULL;
  }
  PathNormalize(result);
  // Trailing asterisks are cut after normalizing: "FS0:\a\*" ends as "FS0:\a\", with the backslash
  // kept.
  UINTN length = WStrLength(result);
  while (length > 0 && result[length - 1] == u'*') result[--length] = 0;
  return result;
}

// Checks the parents from the top down by calling itself before opening its own level. For
// "FS0:\a\b\c" it opens "FS0:\a", then "FS0:\a\b"; the last component is never opened. The first
// parent that fails to open gives the status, and deeper ones are not tried.
EFI_STATUS PathParentsVerify(const CHAR16 *Path) {
  PoolPtr<CHAR16> parent(static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Path), Path)));
  if (!parent) return EFI_OUT_OF_RESOURCES;
  UINTN length = WStrLength(parent.Get());
  while (length > 0 && parent[length - 1] != u'\\') parent[--length] = 0;
  if (length > 0) parent[--length] = 0;
  if (length == 0) return EFI_SUCCESS;

  EFI_STATUS status = PathParentsVerify(parent.Get());
  // A bare volume such as "FS0:" is not opened.
  if (!EFI_ERROR(status) && parent[length - 1] != u':') {
    SHELL_FILE_HANDLE handle = NULL;
    status = ShellHandleOpen(parent.Get(), &handle, EFI_FILE_MODE_READ, 0);
    if (!EFI_ERROR(status) && handle != NULL) (void)ShellHandleClose(&handle);
  }
  return status;
}

// Returns a pointer into A, or NULL if Count characters match. A terminator at the same index in
// both strings counts as a match and the scan goes on, so Count must stay within both buffers.
CHAR16 *WStrFirstMismatchNoCase(const CHAR16 *A, const CHAR16 *B, UINTN Count) {
  for (UINTN i = 0; i < Count; ++i)
    if (WCharUpper(A[i]) != WCharUpper(B[i])) return const_cast<CHAR16 *>(&A[i]);
  return NULL;
}

// Only the first character, after an allowed minus, has to be a digit; later groups may be empty.
// With ':' and limits 1 to 2, "12:30" and "12:" pass, while ":30" and "1:2:3:4" fail.
BOOLEAN DigitGroupsCheck(const CHAR16 *Text, CHAR16 Separator, UINTN MinSeparators, UINTN MaxSeparators,
                         BOOLEAN AllowMinus) {
  if (AllowMinus && *Text == u'-') ++Text;
  if (*Text < u'0' || *Text > u'9') return FALSE;
  UINTN separators = 0;
  for (++Text; *Text != 0; ++Text) {
    if (*Text == Separator) {
      if (++separators > MaxSeparators) return FALSE;
    } else if (*Text < u'0' || *Text > u'9') {
      return FALSE;
    }
  }
  return separators >= MinSeparators;
}

// Reads one group and returns where the next starts: "12:30" gives 12 and a pointer to "30".
// Present tells an empty group from a real 0.
const CHAR16 *DigitGroupRead(const CHAR16 *Text, CHAR16 Separator, UINT32 *Value, BOOLEAN *Present) {
  UINT64 value = 0;
  *Present = FALSE;
  for (; *Text >= u'0' && *Text <= u'9'; ++Text) {
    *Present = TRUE;
    value = value * 10 + (UINT64)(*Text - u'0');
    // Clamping on every digit keeps the 64-bit value from overflowing, however long the group is.
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
  }
  *Value = (UINT32)value;
  if (*Text == Separator) ++Text;
  return Text;
}

EFI_STATUS Level2ClockRead(EFI_TIME *Time) {
  EFI_STATUS status = LibRuntimeServices->GetTime(Time, NULL);
  if (EFI_ERROR(status)) Level2Message(STR_L2_UEFI_WARNING, u"gRT->GetTime", status);
  return status;
}
