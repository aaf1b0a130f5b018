// Machine files: faults are refused with the file's line and nothing stays
// loaded; the reader's typed fields.

#include <gtest/gtest.h>

#include <string>

#include "host/machine/machine.h"
#include "host/machine/machine_file.h"

namespace {

// Error need only be the start of the message, which lets the rows with syntax errors give the
// line alone.
struct BadFile {
  const char *Text;
  const char *Error;
};

// Covers faults found by the parser as well as those found by the loader. Both must come out in
// the same "file:line: reason" form.
TEST(MachineFile, FaultsNameTheLine) {
  const BadFile cases[] = {
      {"[machine]\nname = \"x\"\n[frobnicator]\n", "m.toml:3: unknown section 'frobnicator'"},
      {"[machine]\nname = 5\n", "m.toml:2: 'name' must be a string"},
      {"\n\n[machine\n", "m.toml:3: "},  // the parser's own reason follows
      {"[machine]\nname = \"a\"\nname = \"b\"\n", "m.toml:3: "},
      {"[machine]\ncolour = \"red\"\n", "m.toml:2: unknown key 'colour'"},
  };
  for (const BadFile &c : cases) {
    std::string error;
    EXPECT_FALSE(host::MachineLoadText(c.Text, "m.toml", &error)) << c.Text;
    EXPECT_EQ(error.rfind(c.Error, 0), 0u) << c.Text << " gave: " << error;
  }
}

TEST(MachineFile, DefaultMachineLoads) {
  std::string error;
  EXPECT_TRUE(host::MachineLoadFile(host::DefaultMachinePath(), &error)) << error;
  // A file that cannot be read has no line to name, so its message carries only the path.
  EXPECT_FALSE(host::MachineLoadFile("/nonexistent/m.toml", &error));
  EXPECT_EQ(error, "/nonexistent/m.toml: cannot read the machine file");
  host::MachineClear();
}

// The good fields are read first because Ok must still hold after them; the out-of-range 'b' then
// sets the reader's message.
TEST(MachineFile, ReaderFields) {
  toml::table t = toml::parse(std::string_view(
      "a = 255\nb = 256\nc = -1\nbytes = \"00 1f A0\"\nlist = [1, 2, 300]\nodd = \"abc\"\n"), std::string_view("r.toml"));
  host::MachineReader reader("r.toml");
  uint8_t byte = 0;
  EXPECT_TRUE(reader.UintAs(t, "a", &byte));
  EXPECT_EQ(byte, 255);
  uint64_t wide = 0;
  EXPECT_TRUE(reader.Uint(t, "c", &wide));  // a 64-bit field takes the bit pattern
  EXPECT_EQ(wide, ~0ull);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(reader.Bytes(t, "bytes", &bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x1f, 0xa0}));
  EXPECT_TRUE(reader.Ok());
  // 256 is one more than a uint8_t can hold.
  EXPECT_FALSE(reader.UintAs(t, "b", &byte));
  EXPECT_EQ(reader.Message(), "r.toml:2: 'b' is out of range (0 to 255)");

  struct Bad {
    const char *Key;
    const char *Error;
  } bad[] = {{"list", "r.toml:5: 'list' must hold bytes (0 to 255)"},
             {"odd", "r.toml:6: 'odd' has an odd number of hex digits"}};
  for (const Bad &b : bad) {
    // A fresh reader for each row, so that each message comes from that row's fault alone.
    host::MachineReader r("r.toml");
    EXPECT_FALSE(r.Bytes(t, b.Key, &bytes));
    EXPECT_EQ(r.Message(), b.Error);
  }
  host::MachineReader r("r.toml");
  // The last argument makes the key required. With no key to point at, the message names the
  // table's own line.
  EXPECT_FALSE(r.Uint(t, "missing", &wide, true));
  EXPECT_EQ(r.Message(), "r.toml:1: missing key 'missing'");
}

}  // namespace
