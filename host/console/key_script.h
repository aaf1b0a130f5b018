#pragma once
// Key scripts: what a scripted session types.
//
// Plain text is typed character by character (UTF-8, one key per character).
// A newline is Enter; a carriage return is ignored (so CR LF files work); a tab
// is Tab. Braces name everything else; names are not case-sensitive:
//
//   {Enter} {Esc} {Tab} {Bs} {Space} {Up} {Down} {Left} {Right} {Home} {End}
//   {Ins} {Del} {PgUp} {PgDn} {F1} .. {F12}      keys ({Escape}, {Backspace},
//                                                 {Insert}, {Delete} also work)
//   {Ctrl-C} {Ctrl-S} {Ctrl-Q} {Ctrl-X} ...      a letter with the control key
//   {Alt-x} {Shift-Tab} {Ctrl-Up} ...            modifiers before any key name
//                                                 or single character
//   {U+00E9}                                      a character by its code
//   {{  }}                                        literal braces
//   {Snap}                                        a snapshot of the screen as text
//   {SnapAttr}                                    a snapshot with attributes
//   {Wait N}                                      N looks for a key pass first
//   {Now}                                         the next key is typed at the very
//                                                 next look, even a poll
//   {At MS}                                       the next key is typed at the first look
//                                                 once the virtual clock has reached MS
//                                                 milliseconds (a wait for a key moves
//                                                 the clock there): CTRL-C at a chosen
//                                                 moment of a command that polls
//   {Out N}                                       the next key is typed during the
//                                                 N-th OutputString call after the key
//                                                 before it was typed (a key pressed
//                                                 while a command runs), or at a wait
//                                                 for a key if that comes first
//   {Ptr dx dy}  {Ptr dx dy L}  {Ptr dx dy R}  {Ptr dx dy LR}
//                                                 pointer movement; the letters name
//                                                 the buttons held after it
//
// When keys are typed. The machine "looks" for a key when it waits with nothing
// signalled (WaitForEvent on WaitForKey, for example) or when a read finds no
// key. The next key of the script is typed at a waiting look at once, and at a
// reading look once ConsoleOptions::PollsPerKey such reads came in a row. So a
// program that waits gets one key per wait, and a program that polls (an editor
// loop) gets its keys too; a short polling loop (fifty reads) does not see
// the script unless the script starts with {Now} (or PollsPerKey is lowered),
// while the shell's start-up countdown, which waits, takes the first key. A
// snapshot item is taken at the look that reaches it, which is when everything
// typed before it has been handled.
//
// A key script that runs out while the machine still waits ends the run
// (host::Fatal) with the last lines of the screen in the message.

#include <string>
#include <string_view>
#include <vector>

#include "host/console/keys.h"

namespace host::console {

struct ScriptItem {
  enum class Kind { Key, Pointer, Snap, SnapAttr, Wait, Now, Out, At };
  Kind What = Kind::Key;
  KeyStroke Key;
  INT32 Dx = 0, Dy = 0;
  bool Left = false, Right = false;
  unsigned Count = 0;  // Wait, Out and At (milliseconds)
};

// Appends the items of the script to *items. On a mistake nothing is appended
// and *error says what and where.
bool ParseKeyScript(std::string_view script, std::vector<ScriptItem> *items, std::string *error);

}  // namespace host::console
