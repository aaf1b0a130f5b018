#pragma once
// The editors' safe replacement of an existing file: the new content is
// written whole under a free name beside it first, so that a full volume or a
// failing device leaves the old file as it was; then the old file goes and the
// new one takes its name.

#include "uefi/uefi.h"

// Creates Name and writes the content into it, reporting its own failures; a
// file it could not write whole it deletes again.
using EditorNewFileWriter = EFI_STATUS (*)(const CHAR16 *Name, VOID *Context);

// TempPattern names the free file ("EDIT%03d.TMP"); Say shows the messages
// "Create File Failed" and "Write File Failed".
[[nodiscard]] EFI_STATUS EditorFileReplace(const CHAR16 *Name, const CHAR16 *TempPattern, EditorNewFileWriter Write,
                                           VOID *Context, VOID (*Say)(const CHAR16 *Message));
