// What unload and drvcfg read from bytes they did not make: the debug path in
// an image's PE/COFF or TE headers, and the package lists of an HII file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/driver1/driver1.h"
#include "host/machine/drivers/drivers_internal.h"

namespace {

using Bytes = std::vector<UINT8>;

void Put16(Bytes &b, size_t at, UINT16 v) { memcpy(&b[at], &v, 2); }
void Put32(Bytes &b, size_t at, UINT32 v) { memcpy(&b[at], &v, 4); }

std::string DebugPathOf(const Bytes &image, UINT64 size) {
  const CHAR8 *path = ImageDebugPath(image.data(), size);
  return path ? reinterpret_cast<const char *>(path) : "(none)";
}
std::string DebugPathOf(const Bytes &image) { return DebugPathOf(image, image.size()); }

// The machine's driver images: each header kind and record kind as a loader
// leaves them.
TEST(ImageDebugPath, ReadsTheMachineImagesOfEveryKind) {
  struct Case {
    host::drivers::ImageKind Image;
    host::drivers::DebugKind Debug;
    const char *Path;
  } cases[] = {
      {host::drivers::ImageKind::Pe32, host::drivers::DebugKind::Nb10, "d:\\b\\Video.pdb"},
      {host::drivers::ImageKind::Pe32Plus, host::drivers::DebugKind::Rsds, "d:\\b\\Bus.pdb"},
      {host::drivers::ImageKind::Te, host::drivers::DebugKind::Mtoc, "/b/NetIf.dll"},
      {host::drivers::ImageKind::Te, host::drivers::DebugKind::Rsds, "d:\\b\\Te.pdb"},
      {host::drivers::ImageKind::Pe32Plus, host::drivers::DebugKind::None, "(none)"},
      {host::drivers::ImageKind::Te, host::drivers::DebugKind::None, "(none)"},
  };
  for (const Case &c : cases) {
    host::drivers::DriverSpec spec;
    spec.Image = c.Image;
    spec.Debug = c.Debug;
    if (c.Debug != host::drivers::DebugKind::None) spec.DebugPath = c.Path;
    EXPECT_EQ(DebugPathOf(host::drivers::BuildImage(spec)), c.Path) << c.Path;
  }
}

// A PE32 image: DOS header, PE header at 0x80, 16 directory entries, the
// debug directory at 0x200 with one CodeView entry whose record is at 0x240.
Bytes Pe32(const char *signature, size_t nameOffset, const char *name) {
  Bytes b(0x300, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, 0x80);
  memcpy(&b[0x80], "PE\0\0", 4);
  Put16(b, 0x84, 0x014C);
  Put16(b, 0x98, 0x10B);
  Put32(b, 0x80 + 0x74, 16);
  Put32(b, 0x80 + 0xA8, 0x200);
  Put32(b, 0x80 + 0xAC, 28);
  Put32(b, 0x200 + 12, 2);
  Put32(b, 0x200 + 16, 0x40);
  Put32(b, 0x200 + 20, 0x240);
  memcpy(&b[0x240], signature, 4);
  strcpy(reinterpret_cast<char *>(&b[0x240 + nameOffset]), name);
  return b;
}

TEST(ImageDebugPath, EachCodeViewRecordKeepsItsNameAtItsOwnOffset) {
  EXPECT_EQ(DebugPathOf(Pe32("NB10", 16, "nb10.pdb")), "nb10.pdb");
  EXPECT_EQ(DebugPathOf(Pe32("RSDS", 24, "rsds.pdb")), "rsds.pdb");
  EXPECT_EQ(DebugPathOf(Pe32("MTOC", 20, "mtoc.dll")), "mtoc.dll");
  EXPECT_EQ(DebugPathOf(Pe32("XXXX", 16, "other.pdb")), "(none)");
}

// A TE header at 0 whose debug directory entry points at VirtualAddress; the
// bytes sit 40 - StrippedSize further (here 10 for a stripped size of 0x1E).
TEST(ImageDebugPath, TeImagesShiftByWhatWasStripped) {
  Bytes b(0x200, 0);
  b[0] = 'V';
  b[1] = 'Z';
  Put16(b, 6, 0x1E);
  Put32(b, 0x20, 0x100);  // the directory at 0x10A
  Put32(b, 0x24, 28);
  Put32(b, 0x10A + 12, 2);
  Put32(b, 0x10A + 16, 0x30);
  Put32(b, 0x10A + 20, 0x140);  // the record at 0x14A
  memcpy(&b[0x14A], "NB10", 4);
  strcpy(reinterpret_cast<char *>(&b[0x14A + 16]), "te.pdb");
  EXPECT_EQ(DebugPathOf(b), "te.pdb");
  Put32(b, 0x20, 0);  // no debug directory recorded
  EXPECT_EQ(DebugPathOf(b), "(none)");
}

// Headers that point outside the image, or a name the image ends inside,
// give no path rather than a read past the image.
TEST(ImageDebugPath, NothingIsReadOutsideTheImage) {
  struct Case {
    const char *What;
    void (*Damage)(Bytes &);
    UINT64 Size;
    const char *Expected;
  } cases[] = {
      {"intact", [](Bytes &) {}, 0x300, "name.pdb"},
      {"six directory entries", [](Bytes &b) { Put32(b, 0x80 + 0x74, 6); }, 0x300, "(none)"},
      {"PE header past the end", [](Bytes &b) { Put32(b, 0x3C, 0xFFF0); }, 0x300, "(none)"},
      {"directory past the end", [](Bytes &b) { Put32(b, 0x80 + 0xA8, 0x7FFFFFF0); }, 0x300, "(none)"},
      {"directory runs past the end", [](Bytes &b) { Put32(b, 0x80 + 0xAC, 0xFFFFFFF0); Put32(b, 0x200 + 12, 0); },
       0x300, "(none)"},
      {"record past the end", [](Bytes &b) { Put32(b, 0x200 + 20, 0xFFFFFFF0); }, 0x300, "(none)"},
      {"image ends inside the name", [](Bytes &) {}, 0x240 + 24 + 3, "(none)"},
      {"image ends inside the headers", [](Bytes &) {}, 0x90, "(none)"},
  };
  for (const Case &c : cases) {
    Bytes b = Pe32("RSDS", 24, "name.pdb");
    c.Damage(b);
    // The buffer goes on past the size told, so a read beyond it would not fault.
    b.resize(b.size() + 0x100, 'x');
    EXPECT_EQ(DebugPathOf(b, c.Size), c.Expected) << c.What;
  }
}

// One package list: the GUID, its length, a string-like package, a
// device-path package (PciRoot(0x0)) and the end package.
Bytes PackageList() {
  Bytes list(20, 0x11);
  const UINT8 other[] = {8, 0, 0, 0x04, 1, 2, 3, 4};
  list.insert(list.end(), other, other + sizeof other);
  const UINT8 path[] = {20, 0, 0, 0x08, 0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A,
                        0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0x04, 0x00};
  list.insert(list.end(), path, path + sizeof path);
  const UINT8 end[] = {4, 0, 0, 0xDF};
  list.insert(list.end(), end, end + sizeof end);
  Put32(list, 16, static_cast<UINT32>(list.size()));
  return list;
}

TEST(HiiPackageFile, RefusesWhatIsNotWholeAndWellFormed) {
  const Bytes one = PackageList();
  const size_t pathAt = 20 + 8;
  struct Case {
    const char *What;
    Bytes File;
    bool Accepted;
  } cases[] = {
      {"one list", one, true},
      {"two lists", [&] { Bytes b = one; b.insert(b.end(), one.begin(), one.end()); return b; }(), true},
      {"empty file", {}, false},
      {"shorter than a header", Bytes(one.begin(), one.begin() + 12), false},
      {"list longer than the file", Bytes(one.begin(), one.end() - 1), false},
      {"second list cut short", [&] { Bytes b = one; b.insert(b.end(), one.begin(), one.begin() + 30); return b; }(),
       false},
      {"list length zero", [&] { Bytes b = one; Put32(b, 16, 0); return b; }(), false},
      {"package length zero", [&] { Bytes b = one; b[20] = 0; return b; }(), false},
      {"package past its list", [&] { Bytes b = one; b[20] = 0xF0; return b; }(), false},
      {"no end package", [&] { Bytes b = one; b[b.size() - 1] = 0x04; return b; }(), false},
      {"device path without its end node", [&] { Bytes b = one; b[pathAt + 16] = 0x01; return b; }(), false},
      {"device path node past its package", [&] { Bytes b = one; b[pathAt + 6] = 0x40; return b; }(), false},
      {"device path node shorter than a header", [&] { Bytes b = one; b[pathAt + 6] = 0x02; return b; }(), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(HiiPackageFileCheck(c.File.empty() ? nullptr : c.File.data(), c.File.size()), c.Accepted) << c.What;
}

}  // namespace
