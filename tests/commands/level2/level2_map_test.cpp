// map's name matching, filters and media helpers. The listings, creation and
// deletion run end to end (tests/e2e/level2/l2_map).

#include <string>
#include <vector>

#include "commands/level2/level2.h"
#include "tests/commands/level2/level2_fixture.h"

namespace level2_files_test {
namespace {

// The helpers behind the map command are called directly here, with name lists and device paths
// made up in memory, so no mapping has to exist. NameListMatch and MapNamesPassFilter work on
// lists of names separated by semicolons. MediaTypeNameOf and MediaIsRemovable walk binary device
// paths, which PathOf assembles from the node tables.
class Level2MapTest : public Level2Fixture {};

TEST_F(Level2MapTest, NameListMatchWalksTheElements) {
  struct Case {
    const char16_t *List, *Pattern;
    bool WildCard, Trim, Matches;
    const char *Match;
  };
  // A wildcard match ignores case and returns the element as the list spells it. Trimming drops
  // the colon and the digits at the end, so "HD0a65535a1:" becomes "HD0a65535a" with its inner
  // digits kept, and without a wildcard the case must then agree. Empty elements are passed over,
  // and an empty list matches nothing, not even "*". "12:" trims down to an empty string and so
  // equals an empty pattern.
  const Case cases[] = {
      {u"FS0:;HD0a1:;BLK1:", u"hd0a1:", true, false, true, "HD0a1:"},
      {u"FS0:;HD0a1:;BLK1:", u"fs*", true, false, true, "FS0:"},
      {u"FS0:;HD0a1:;BLK1:", u"BLK", false, true, true, "BLK"},
      {u"FS0:;HD0a1:;BLK1:", u"blk", false, true, false, ""},
      {u"FS0:;HD0a65535a1:", u"HD*", true, true, true, "HD0a65535a"},
      {u";;FS12:;;", u"FS", false, true, true, "FS"},
      {u"FS0:", u"FS0", false, false, false, ""},
      {u"", u"*", true, false, false, ""},
      {u"12:", u"", false, true, true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.List) + " / " + Narrow(c.Pattern));
    CHAR16 *match = nullptr;
    // On a match the caller receives a string to release; otherwise the pointer stays null.
    EXPECT_EQ(NameListMatch(c.List, c.Pattern, &match, c.WildCard, c.Trim, u';'), c.Matches);
    if (c.Matches) {
      ASSERT_NE(match, nullptr);
      EXPECT_EQ(Narrow(match), c.Match);
      PoolRelease(match);
    } else {
      EXPECT_EQ(match, nullptr);
    }
  }
}

TEST_F(Level2MapTest, FiltersByNameConsistentNameDefaultNameAndType) {
  const CHAR16 *fileSystem = u"FS0:;HD0a65535a1:;BLK1:";
  const CHAR16 *bareBlock = u"BLK0:";
  const CHAR16 *cdrom = u"CD0b:;BLK3:";
  // The name is accepted with or without its colon and in either case.
  EXPECT_TRUE(MapNamesPassFilter(fileSystem, u"fs0", nullptr, FALSE, FALSE));
  EXPECT_TRUE(MapNamesPassFilter(fileSystem, u"FS0:", nullptr, FALSE, FALSE));
  EXPECT_FALSE(MapNamesPassFilter(fileSystem, u"fs1", nullptr, FALSE, FALSE));
  EXPECT_TRUE(MapNamesPassFilter(fileSystem, u"hd*", nullptr, FALSE, FALSE));
  EXPECT_TRUE(MapNamesPassFilter(fileSystem, nullptr, nullptr, FALSE, TRUE));
  EXPECT_FALSE(MapNamesPassFilter(bareBlock, nullptr, nullptr, FALSE, TRUE));
  EXPECT_TRUE(MapNamesPassFilter(bareBlock, nullptr, nullptr, TRUE, FALSE));
  // With the block flag alone a list needs a BLK name to pass; having no file system name is not
  // enough.
  EXPECT_FALSE(MapNamesPassFilter(u"HD0a1:", nullptr, nullptr, TRUE, FALSE));
  EXPECT_TRUE(MapNamesPassFilter(cdrom, nullptr, u"cd*", FALSE, FALSE));
  EXPECT_FALSE(MapNamesPassFilter(fileSystem, nullptr, u"cd*", FALSE, FALSE));
  // When nothing is asked for, nothing passes.
  EXPECT_FALSE(MapNamesPassFilter(fileSystem, nullptr, nullptr, FALSE, FALSE));
}

TEST(MapNameIsAlnum, AcceptsOnlyLettersAndDigits) {
  EXPECT_TRUE(MapNameIsAlnum(u"myDisk9", 7));
  EXPECT_FALSE(MapNameIsAlnum(u"my-disk", 7));
  EXPECT_TRUE(MapNameIsAlnum(u"disk:", 4));
  // The second argument limits how many characters are looked at, so the colon counts with 5 and
  // not with 4. A limit beyond the end stops at the terminator, as with "ab" and 10.
  EXPECT_FALSE(MapNameIsAlnum(u"disk:", 5));
  EXPECT_TRUE(MapNameIsAlnum(u"ab", 10));
}

// Device paths from nodes (type, subtype, payload), ended by the end node.
std::vector<UINT8> PathOf(const std::vector<std::vector<UINT8>> &nodes) {
  std::vector<UINT8> bytes;
  for (const auto &node : nodes) {
    UINT16 length = (UINT16)(node.size() + 2);
    bytes.push_back(node[0]);
    bytes.push_back(node[1]);
    bytes.push_back((UINT8)length);
    bytes.push_back((UINT8)(length >> 8));
    bytes.insert(bytes.end(), node.begin() + 2, node.end());
  }
  bytes.insert(bytes.end(), {0x7F, 0xFF, 0x04, 0x00});
  return bytes;
}

const std::vector<UINT8> PciNode = {1, 1, 0, 0x1F};
const std::vector<UINT8> SataNode = {3, 0x12, 0, 0, 0xFF, 0xFF, 0, 0};
const std::vector<UINT8> UsbNode = {3, 5, 1, 0};
const std::vector<UINT8> ScsiNode = {3, 2, 0, 0, 0, 0};
const std::vector<UINT8> HardDiskNode = {4, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2};
const std::vector<UINT8> CdNode = {4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<UINT8> VendorMediaNode = {4, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<UINT8> FloppyNode = {2, 1, 0xD0, 0x41, 0x04, 0x06, 0, 0, 0, 0};
const std::vector<UINT8> RootNode = {2, 1, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0};

TEST_F(Level2MapTest, MediaTypeNames) {
  struct Case {
    std::vector<std::vector<UINT8>> Nodes;
    const char *Name;
  };
  // The vendor media node is passed over and the CD node behind it decides. A floppy is recognised
  // without any media node, and a path with neither, even one of just the end node, gives
  // "Unknown".
  const std::vector<Case> cases = {
      {{RootNode, PciNode, SataNode, HardDiskNode}, "HardDisk"},
      {{RootNode, PciNode, SataNode, VendorMediaNode, CdNode}, "CD-Rom"},
      {{RootNode, FloppyNode}, "Floppy"},
      {{RootNode, PciNode, SataNode}, "Unknown"},
      {{}, "Unknown"},
  };
  for (const Case &c : cases) {
    // The path has to stay alive during the call, which reads the vector's own bytes.
    std::vector<UINT8> path = PathOf(c.Nodes);
    CHAR16 *name = MediaTypeNameOf(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path.data()));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(Narrow(name), c.Name);
    PoolRelease(name);
  }
}

TEST(MediaIsRemovable, TheFirstMessagingNodeDecides) {
  struct Case {
    std::vector<std::vector<UINT8>> Nodes;
    bool Removable;
  };
  // The USB node counts in the first row but not behind the SATA node in the fourth, because the
  // search ends at the first messaging node. A path without one is not removable.
  const std::vector<Case> cases = {
      {{RootNode, PciNode, UsbNode, HardDiskNode}, true},
      {{RootNode, PciNode, ScsiNode}, true},
      {{RootNode, PciNode, SataNode, HardDiskNode}, false},
      {{RootNode, PciNode, SataNode, UsbNode}, false},
      {{RootNode, PciNode, HardDiskNode}, false},
  };
  for (const Case &c : cases) {
    std::vector<UINT8> path = PathOf(c.Nodes);
    EXPECT_EQ(MediaIsRemovable(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path.data())), c.Removable);
  }
}

}  // namespace
}  // namespace level2_files_test
