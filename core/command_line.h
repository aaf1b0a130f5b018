#pragma once
// Running one command line: the prompt, alias and variable expansion, pipes,
// mapping changes, redirection, the help rewrite and the dispatch to built-in
// commands, scripts and images. Also the free list, the history and the
// built-in aliases.

#include "uefi/uefi.h"
#include "uefi/shell.h"
#include "utility/list.h"

// One side of a running pipe, a node of ShellCoreState.Pipes (newest first).
struct PipeStage {
  ListLink Link;
  SHELL_FILE_HANDLE StdOut;  // memory file the left side writes; NULL once it ran
  SHELL_FILE_HANDLE StdIn;   // what the running side reads (NULL: the enclosing input)
};

// Default extensions tried when looking for a program.
inline constexpr const CHAR16 *ProgramExtensions = u".NSH;.EFI";
// Bytes of the buffer a status text is formatted into.
inline constexpr UINTN StatusTextBytes = 44;

// Stores Code as DebugLasterror, and as Lasterror too when Lasterror is TRUE,
// in the hexadecimal form scripts test.
VOID LasterrorStore(UINT32 Code, BOOLEAN Lasterror);
// The shell status an EFI status stands for (its low bits).
UINT32 ShellStatusOf(EFI_STATUS Status);

// One prompt, one read, one run.
[[nodiscard]] EFI_STATUS PromptAndRun();
// Runs one command line; Line is not changed.
[[nodiscard]] EFI_STATUS CommandLineRun(const CHAR16 *Line);
// TRUE while a command line runs (its Argv is the parameters instance's).
BOOLEAN CommandLineIsRunning();
// Runs a line holding a pipe. StdIn: the enclosing pipe's input (or NULL);
// StdOut is never closed here.
[[nodiscard]] EFI_STATUS PipeRun(const CHAR16 *Line, SHELL_FILE_HANDLE StdIn, SHELL_FILE_HANDLE StdOut);
// New pool line with %name% and loop variables replaced; NULL when no memory.
CHAR16 *LineVariablesExpand(const CHAR16 *Line);
// Replaces the pool string *Word by its alias's value, if any.
[[nodiscard]] EFI_STATUS AliasExpandWord(CHAR16 **Word);
// The string is freed before the next prompt or at exit; returns String, or
// NULL (String freed at once) when there is no memory for the record.
CHAR16 *FreeListAdd(CHAR16 *String);
// Appends a pool copy of Line to the history.
VOID HistoryAdd(const CHAR16 *Line);
// Stores every built-in alias as a volatile alias; always EFI_SUCCESS.
[[nodiscard]] EFI_STATUS BuiltInAliasesStore();
BOOLEAN WStrEqualsNoCase(const CHAR16 *A, const CHAR16 *B);
// "for", "endfor", "if", "else", "endif", "goto", ignoring case.
BOOLEAN FlowControlWordIs(const CHAR16 *Word);

// Index of the first '|' that splits a pipe, or -1: a bar after '^' or
// inside double quotes does not split.
INTN PipeSplitFind(const CHAR16 *Line);

// Bars that come from a variable's value or a script argument stand in as
// ProtectedBar until the pipe test is over, so no value starts a second command.
inline constexpr CHAR16 ProtectedBar = 0xF07C;
// A pool copy of Value with every '|' protected; NULL when no memory.
CHAR16 *BarsProtectedCopy(const CHAR16 *Value);
// The same, in place.
VOID ProtectBars(CHAR16 *Text);
VOID ProtectedBarsRestore(CHAR16 *Text);
// The prompt, as at the console and before each echoed script line.
VOID PromptPrint();
