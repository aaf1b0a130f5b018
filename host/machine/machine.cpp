// Reading a machine file and installing its pieces. The list of pieces is in
// machine_pieces.cpp.

#include "host/machine/machine.h"

#include <fstream>
#include <sstream>

#include "host/machine/machine_file.h"
#include "host/machine/machine_pieces.h"

namespace host {

std::string DefaultMachinePath() { return SHELL_HOST_DEFAULT_MACHINE; }

void MachineClear() {
  for (const MachinePiece &piece : MachinePieces()) piece.Clear();
}

bool MachineLoadText(const std::string &text, const std::string &name, std::string *error) {
  toml::table root;
  try {
    root = toml::parse(text, name);
  } catch (const toml::parse_error &e) {
    *error = name + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
    return false;
  }
  MachineReader reader(name);
  for (const auto &[key, value] : root) {
    bool known = false;
    // Top-level keys are all checked before a piece loads. The loop can run on after a bad key
    // because the reader keeps the first fault it is given.
    for (const MachinePiece &piece : MachinePieces()) known = known || key.str() == piece.Key;
    if (!known) reader.Fail(value, "unknown section '" + std::string(key.str()) + "'");
  }
  if (reader.Ok()) {
    MachineClear();
    // Pieces load in list order, whatever the order of sections in the file. A piece whose section
    // is absent is skipped and stays as the clear left it.
    for (const MachinePiece &piece : MachinePieces()) {
      const toml::node *section = root.get(piece.Key);
      // A piece that returns false without giving a reason still has to stop the load, so it gets
      // a general fault here.
      if (section && !piece.Load(*section, reader) && reader.Ok())
        reader.Fail(*section, std::string("bad section '") + piece.Key + "'");
      if (!reader.Ok()) break;
    }
  }
  if (!reader.Ok()) {
    // Pieces ahead of the failing one may already hold data, so every piece is cleared rather than
    // leaving half a machine.
    MachineClear();
    *error = reader.Message();
    return false;
  }
  return true;
}

bool MachineLoadFile(const std::string &path, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot read the machine file";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return MachineLoadText(text.str(), path, error);
}

void MachineInstall() {
  for (const MachinePiece &piece : MachinePieces()) piece.Install();
}

}  // namespace host
