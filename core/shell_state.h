#pragma once
// The shell core's one global record, read by most of core/.

#include "uefi/uefi.h"
#include "utility/list.h"

struct ScreenLog;  // console logger (console_logger.h)

// Start-up option bits of ShellCoreState.Options.
inline constexpr UINT8 SHELL_OPT_STARTUP = 0x01;
inline constexpr UINT8 SHELL_OPT_NOSTARTUP = 0x02;
inline constexpr UINT8 SHELL_OPT_NOCONSOLEOUT = 0x04;
inline constexpr UINT8 SHELL_OPT_NOCONSOLEIN = 0x08;
inline constexpr UINT8 SHELL_OPT_NOINTERRUPT = 0x10;
inline constexpr UINT8 SHELL_OPT_NOMAP = 0x20;
inline constexpr UINT8 SHELL_OPT_NOVERSION = 0x40;
inline constexpr UINT8 SHELL_OPT_DELAY = 0x80;

struct ShellCoreStateRecord {
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters;  // this shell's own instance
  EFI_SHELL_PROTOCOL *Protocol;               // the installed instance
  BOOLEAN PageBreak;
  BOOLEAN RootShell;
  UINT8 Options;
  UINT64 Delay;                  // start-up countdown, seconds
  CHAR16 *FileName;              // file named on the shell's command line
  CHAR16 *FileArgs;              // its arguments, each preceded by one blank
  ListLink FreeList;             // BufferEntry: shell-owned strings handed out
  ListLink History;              // BufferEntry: command history, oldest first
  BOOLEAN InsertMode;
  EFI_HII_HANDLE HiiHandle;      // the core's string package
  UINT64 LogScreens;
  EFI_DEVICE_PATH_PROTOCOL *ImageDevicePath;
  EFI_DEVICE_PATH_PROTOCOL *ImageFilePath;
  ScreenLog *Log;
  EFI_SHELL_PARAMETERS_PROTOCOL *ParentParameters;
  ListLink Displaced;            // DisplacedInterface: instances reinstalled over
  ListLink Pipes;                // PipeStage: active pipe stages, newest first
  VOID *BreakNotify[4];          // CTRL-C key notifications
  VOID *PauseNotify[4];          // CTRL-S key notifications
  volatile BOOLEAN Halt;         // set by CTRL-S; the logger waits for a key
  BOOLEAN OutOfResources;        // memory ran out on some line of this run
};

extern ShellCoreStateRecord ShellCoreState;
