#pragma once
// The simulated machine: what a machine file describes (devices, drivers, PCI,
// serial ports, memory, firmware tables). The file is read and checked whole
// before anything starts; its pieces install after the firmware core, the
// console and the storage, so the handles those make keep their numbers.

#include <string>

namespace host {

// The machine file shell-host reads when no --machine is given.
std::string DefaultMachinePath();

// Reads and checks a machine file. On a fault returns false with
// "FILE:LINE: reason" in *error and keeps the machine loaded before.
[[nodiscard]] bool MachineLoadFile(const std::string &path, std::string *error);
// The same for text in memory (tests); name stands for the file in errors.
[[nodiscard]] bool MachineLoadText(const std::string &text, const std::string &name, std::string *error);
// Forgets the loaded machine (the next install adds nothing).
void MachineClear();

// Installs the loaded machine's pieces into the running platform. Their
// records are dropped when the platform stops; the loaded description stays,
// so a test can start the same machine again.
void MachineInstall();

}  // namespace host
