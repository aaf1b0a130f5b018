#pragma once
// Device paths to text and back, in the UEFI text grammar. Hosted helpers;
// device_path_protocols.cpp wraps them as the firmware's protocols.

#include <string>
#include <string_view>

#include "host/device_path/device_path.h"

namespace host::device_path {

// DisplayOnly gives the short display forms (HD without start and size, ...);
// AllowShortcuts gives the named forms of vendor and class nodes (VenPcAnsi(),
// UsbMassStorage(...), UartFlowCtrl(...)). The ACPI root bridge and legacy
// device forms (PciRoot, PcieRoot, Floppy, Keyboard, Serial, ParallelPort) are
// the canonical text of those nodes and are always used.
std::u16string NodeToText(const EFI_DEVICE_PATH_PROTOCOL *node, bool displayOnly, bool allowShortcuts);
// Empty with *ok false when the path is malformed.
std::u16string PathToText(const EFI_DEVICE_PATH_PROTOCOL *path, bool displayOnly, bool allowShortcuts,
                          bool *ok);

// One node without an end node; false when the text is not a node.
bool TextToNode(std::u16string_view text, PathBytes *node);
// A whole path with its end node; "," separates instances.
bool TextToPath(std::u16string_view text, PathBytes *path);

}  // namespace host::device_path
