// Device-path nodes and whole paths, well-formed and malformed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/utility/library_fixture.h"
#include "uefi/uefi.h"
#include "utility/device_path.h"
#include "utility/pool.h"

namespace {

using Bytes = std::vector<UINT8>;

// One node: type, subtype, a Length that counts header and data, the data.
Bytes Node(UINT8 type, UINT8 subType, const Bytes &data) {
  // The Length field is 16 bits, stored low byte first: two data bytes give 6, stored as 06 00,
  // and 0xFC data bytes give 0x100, stored as 00 01. The data must stay within 0xFFFB bytes, or
  // the upper bits of the length are lost in the casts.
  const UINTN length = 4 + data.size();
  Bytes node = {type, subType, static_cast<UINT8>(length), static_cast<UINT8>(length >> 8)};
  node.insert(node.end(), data.begin(), data.end());
  return node;
}
// The two end nodes differ in the subtype alone: 0xFF closes the whole path, 0x01 closes one
// instance and another follows.
const Bytes EndEntire = {0x7F, 0xFF, 0x04, 0x00};
const Bytes EndInstance = {0x7F, 0x01, 0x04, 0x00};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The pointer borrows the vector's storage. A temporary such as Join(...) may be passed straight
// into a call, since it lives to the end of that full expression, but a pointer kept longer needs
// a named Bytes behind it.
const EFI_DEVICE_PATH_PROTOCOL *Path(const Bytes &bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(bytes.data());
}

// A pool path's bytes, freed.
Bytes Take(EFI_DEVICE_PATH_PROTOCOL *path) {
  // A null path becomes empty bytes, so an unexpected refusal shows up as a failed comparison
  // instead of a crash.
  if (path == nullptr) return {};
  // Measured and copied while the block is still allocated; the release has to come last. A
  // malformed path measures 0 and so also yields empty bytes.
  const UINTN size = DpTotalSize(path);
  Bytes bytes(reinterpret_cast<UINT8 *>(path), reinterpret_cast<UINT8 *>(path) + size);
  PoolRelease(path);
  return bytes;
}

const Bytes Pci = Node(0x01, 0x01, {0x00, 0x1F});                 // 6 bytes
const Bytes Acpi = Node(0x02, 0x01, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});  // 12 bytes

// For the tests whose calls allocate from the pool or look up handles. The node and size tests are
// plain TESTs, as they only read or write bytes they hold themselves.
class DevicePathTest : public LibraryFixture {};

TEST(DpNode, HeaderFieldsAndUnalignedLength) {
  // The leading 0xEE shifts the node by one byte, which puts its Length bytes, 34 12, at raw[3]
  // and raw[4]; low byte first they read as 0x1234.
  UINT8 raw[7] = {0xEE, 0x04, 0x04, 0x34, 0x12, 0, 0};
  auto *node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(raw + 1);  // odd address
  EXPECT_EQ(DpNodeType(node), 0x04);
  EXPECT_EQ(DpNodeSubType(node), 0x04);
  EXPECT_EQ(DpNodeSize(node), 0x1234);
  // The setter returns the size it was given and stores it low byte first, so 0x0506 leaves 06 in
  // raw[3] and 05 in raw[4].
  EXPECT_EQ(DpNodeSetSize(node, 0x0506), 0x0506);
  EXPECT_EQ(raw[3], 0x06);
  EXPECT_EQ(raw[4], 0x05);
  EXPECT_EQ(reinterpret_cast<UINT8 *>(DpNodeAfter(node)), raw + 1 + 0x0506);

  // An instance end counts as an end but not as the end of the path; a walk that confused the two
  // would drop every instance after the first.
  EXPECT_TRUE(DpNodeIsAnyEnd(Path(EndInstance)));
  EXPECT_FALSE(DpNodeIsEndEntire(Path(EndInstance)));
  EXPECT_TRUE(DpNodeIsEndEntire(Path(EndEntire)));
  EXPECT_FALSE(DpNodeIsAnyEnd(Path(Pci)));

  UINT8 place[4] = {};
  EXPECT_EQ(reinterpret_cast<UINT8 *>(DpWriteEndEntire(place)), place);
  EXPECT_EQ(Bytes(place, place + 4), EndEntire);
}

TEST(DpTotalSize, CountsEveryInstanceUpToTheEndNode) {
  EXPECT_EQ(DpTotalSize(nullptr), 0u);
  EXPECT_EQ(DpTotalSize(Path(EndEntire)), 4u);
  EXPECT_EQ(DpTotalSize(Path(Join({Pci, EndEntire}))), 10u);
  // The instance end is counted like any other node and does not stop the sum: 6 + 4 + 12 + 4 =
  // 26.
  EXPECT_EQ(DpTotalSize(Path(Join({Pci, EndInstance, Acpi, EndEntire}))), 6u + 4 + 12 + 4);
  // Bytes after the end node are not the path's.
  EXPECT_EQ(DpTotalSize(Path(Join({Acpi, EndEntire, Pci}))), 16u);
}

TEST(DpTotalSize, MalformedPathsEndTheWalkWithAnError) {
  // A length below the 4-byte header cannot be stepped over: 0 would leave the walk on the same
  // node for good, and 3 would land it inside the header.
  const Bytes zeroLength = {0x01, 0x01, 0x00, 0x00};
  const Bytes shortLength = {0x01, 0x01, 0x03, 0x00};
  const Bytes badEnd = {0x7F, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
  struct Case {
    const char *Name;
    Bytes Path;
  } const cases[] = {
      {"first node of length 0", zeroLength},
      {"node of length 3 after a good one", Join({Pci, shortLength})},
      {"end node of length 0", Join({Pci, {0x7F, 0xFF, 0x00, 0x00}})},
      {"end node longer than its header", Join({Pci, badEnd})},
  };
  // Both the size and the check must reject each case, and a walk by hand must finish as well. The
  // limit of 100 steps turns a walk that never advances into a failed check instead of a hang.
  for (const Case &c : cases) {
    EXPECT_EQ(DpTotalSize(Path(c.Path)), 0u) << c.Name;
    EXPECT_FALSE(DpIsWellFormed(Path(c.Path))) << c.Name;
    const EFI_DEVICE_PATH_PROTOCOL *node = Path(c.Path);
    UINTN steps = 0;
    while (node != nullptr && !DpNodeIsEndEntire(node) && steps < 100) {
      node = DpWalkNext(Path(c.Path), node);
      ++steps;
    }
    EXPECT_LT(steps, 100u) << c.Name << ": the walk must stop";
  }
}

TEST(DpTotalSize, APathWithoutAnEndStopsAtTheBound) {
  // Nodes of 0x100 bytes for twice the bound and no end node anywhere.
  Bytes endless;
  // Twice the bound, so that a walk which overran it would still read the test's own bytes and
  // fail on the checks below.
  while (endless.size() < 2 * DpMaxTotalSize) {
    Bytes node = Node(0x01, 0x04, Bytes(0x100 - 4, 0xAB));
    endless.insert(endless.end(), node.begin(), node.end());
  }
  EXPECT_EQ(DpTotalSize(Path(endless)), 0u);
  UINTN steps = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *node = Path(endless); node != nullptr; node = DpWalkNext(Path(endless), node)) {
    // Each node handed out must have its whole 4-byte header inside the bound; "less than bound +
    // 1" allows a header that ends exactly on it.
    ASSERT_LT(reinterpret_cast<const UINT8 *>(node) + 4, endless.data() + DpMaxTotalSize + 1);
    ++steps;
  }
  // The nodes start at 0, 0x100, 0x200 and so on; the one that would start at the bound itself is
  // not handed out.
  EXPECT_EQ(steps, DpMaxTotalSize / 0x100);

  // A path of exactly the bound, its end node in the last four bytes, is accepted.
  Bytes largest;
  // 255 nodes of 0x100 bytes make 65280; the 0xFC-byte node and the 4-byte end node bring that to
  // 65536.
  for (int i = 0; i < 255; ++i) {
    Bytes node = Node(0x01, 0x04, Bytes(0x100 - 4, 0xCD));
    largest.insert(largest.end(), node.begin(), node.end());
  }
  Bytes last = Node(0x01, 0x04, Bytes(0xFC - 4, 0xCD));
  largest.insert(largest.end(), last.begin(), last.end());
  largest.insert(largest.end(), EndEntire.begin(), EndEntire.end());
  ASSERT_EQ(largest.size(), DpMaxTotalSize);
  EXPECT_EQ(DpTotalSize(Path(largest)), DpMaxTotalSize);
}

TEST_F(DevicePathTest, CloneCopiesExactlyThePath) {
  // Two instances, 26 bytes, so a clone that stopped at the instance end would come back too
  // short.
  const Bytes path = Join({Pci, EndInstance, Acpi, EndEntire});
  EXPECT_EQ(Take(DpClone(Path(path))), path);
  EXPECT_EQ(DpClone(nullptr), nullptr);
  EXPECT_EQ(DpClone(Path(Join({Pci, {0x01, 0x01, 0x00, 0x00}}))), nullptr);
}

TEST_F(DevicePathTest, ConcatJoinsOverTheFirstEndNode) {
  const Bytes ten = Join({Pci, EndEntire});
  const Bytes twelve = Join({Node(0x03, 0x05, {1, 2, 3, 4}), EndEntire});
  // A null First or Second stands for a NULL argument. Two NULLs still give an allocated path,
  // made of the end node alone, so a null result is left to mean failure.
  struct Case {
    const char *Name;
    const Bytes *First, *Second;
    Bytes Expected;
  } const cases[] = {
      {"both NULL", nullptr, nullptr, EndEntire},
      {"second NULL", &ten, nullptr, ten},
      {"first NULL", nullptr, &twelve, twelve},
      {"10 and 12 bytes", &ten, &twelve, Join({Pci, Node(0x03, 0x05, {1, 2, 3, 4}), EndEntire})},
  };
  for (const Case &c : cases) {
    EFI_DEVICE_PATH_PROTOCOL *joined =
        DpConcat(c.First ? Path(*c.First) : nullptr, c.Second ? Path(*c.Second) : nullptr);
    ASSERT_NE(joined, nullptr) << c.Name;
    EXPECT_EQ(Take(joined), c.Expected) << c.Name;
  }
  // The second path starts where the first one's end node was, hence 10 + 12 - 4 = 18.
  EXPECT_EQ(Take(DpConcat(Path(ten), Path(twelve))).size(), 18u);
}

TEST_F(DevicePathTest, ConcatRefusesMalformedOrOversizedInput) {
  const Bytes good = Join({Pci, EndEntire});
  // Length 2 is less than the header. The bad path is refused in either place, and also when there
  // is nothing to join to it.
  const Bytes bad = {0x01, 0x01, 0x02, 0x00};
  EXPECT_EQ(DpConcat(Path(good), Path(bad)), nullptr);
  EXPECT_EQ(DpConcat(Path(bad), Path(good)), nullptr);
  EXPECT_EQ(DpConcat(Path(bad), nullptr), nullptr);

  // Two paths of 40 KiB each: the join would pass the bound no walk accepts.
  Bytes big;
  // Forty nodes of 0x400 bytes and the end node make 40964, which is well-formed alone; joined
  // they would take 2 * 40964 - 4 = 81924, above the bound of 65536.
  while (big.size() < 40 * 1024) {
    Bytes node = Node(0x01, 0x04, Bytes(0x400 - 4, 0));
    big.insert(big.end(), node.begin(), node.end());
  }
  big.insert(big.end(), EndEntire.begin(), EndEntire.end());
  ASSERT_TRUE(DpIsWellFormed(Path(big)));
  EXPECT_EQ(DpConcat(Path(big), Path(big)), nullptr);
}

TEST_F(DevicePathTest, WithNodeAppendsOneNode) {
  // With no path to extend, the node still gets an end node, so the result is a complete path.
  EXPECT_EQ(Take(DpWithNode(nullptr, Path(Acpi))), Join({Acpi, EndEntire}));
  EXPECT_EQ(Take(DpWithNode(Path(Join({Pci, EndEntire})), Path(Acpi))), Join({Pci, Acpi, EndEntire}));
  EXPECT_EQ(Take(DpWithNode(Path(Join({Pci, EndEntire})), nullptr)), Join({Pci, EndEntire}));
  EXPECT_EQ(Take(DpWithNode(nullptr, nullptr)), EndEntire);
  // Only Length bytes of the node are taken, whatever follows it.
  EXPECT_EQ(Take(DpWithNode(nullptr, Path(Join({Pci, Acpi})))), Join({Pci, EndEntire}));
  // A Length of 1 does not even cover the node's own header.
  const Bytes broken = {0x01, 0x01, 0x01, 0x00};
  EXPECT_EQ(DpWithNode(nullptr, Path(broken)), nullptr);
}

Bytes FileNode(const std::u16string &name) {
  // The name goes in with its terminating NUL, two bytes a character: "a.efi" takes (5 + 1) * 2 =
  // 12 bytes, and 16 with the header.
  Bytes data(reinterpret_cast<const UINT8 *>(name.c_str()),
             reinterpret_cast<const UINT8 *>(name.c_str()) + (name.size() + 1) * 2);
  return Node(0x04, 0x04, data);
}

TEST_F(DevicePathTest, ForFileWithoutADevice) {
  const Bytes path = Take(DpForFile(nullptr, u"a.efi"));
  ASSERT_EQ(path.size(), 20u);
  EXPECT_EQ(path, Join({FileNode(u"a.efi"), EndEntire}));
  EXPECT_EQ(DpNodeSize(Path(path)), 16);
}

TEST_F(DevicePathTest, ForFileAfterTheDevicesOwnPath) {
  // Installed by address, so this vector must stay alive and unresized while the handle is used.
  // The lookup returns that same address, not a copy, which is why it is never passed to Take.
  Bytes device = Join({Acpi, Pci, EndEntire});
  EFI_HANDLE withPath = host::InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, device.data()}});
  EXPECT_EQ(reinterpret_cast<UINT8 *>(DpInstalledOn(withPath)), device.data());
  EXPECT_EQ(Take(DpForFile(withPath, u"\\EFI\\Boot\\x.efi")),
            Join({Acpi, Pci, FileNode(u"\\EFI\\Boot\\x.efi"), EndEntire}));

  // A handle without a path: the file node alone.
  static UINT8 other;
  // The handle is a real one but carries a different protocol, so the lookup itself has to come
  // back empty.
  EFI_HANDLE withoutPath = host::InstallProtocols(nullptr, {{&EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID, &other}});
  EXPECT_EQ(DpInstalledOn(withoutPath), nullptr);
  EXPECT_EQ(Take(DpForFile(withoutPath, u"x")), Join({FileNode(u"x"), EndEntire}));
  // The device's own path was not touched.
  EXPECT_EQ(DpTotalSize(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(device.data())), device.size());
}

TEST_F(DevicePathTest, ForFileRefusesANameTheNodeCannotHold) {
  // (40000 + 1) * 2 + 4 = 80006 bytes, more than the 65535 a 16-bit Length can state.
  std::u16string longName(40000, u'a');
  EXPECT_EQ(DpForFile(nullptr, longName.c_str()), nullptr);
}

TEST_F(DevicePathTest, ExhaustedPoolGivesNullAndLeaksNothing) {
  const Bytes path = Join({Pci, EndEntire});
  // The temporary node, then the result.
  for (unsigned n = 1; n <= 2; ++n) {
    // Armed again before each call so that each one starts its own count. With n = 2 the temporary
    // node already exists when the result cannot be allocated, and must be freed on the way out.
    host::FailAllocationAfter(n);
    EXPECT_EQ(DpWithNode(Path(path), Path(Acpi)), nullptr) << n;
    host::FailAllocationAfter(n);
    EXPECT_EQ(DpForFile(nullptr, u"a"), nullptr) << n;
  }
  host::FailAllocationAfter(1);
  EXPECT_EQ(DpClone(Path(path)), nullptr);
  host::FailAllocationAfter(1);
  EXPECT_EQ(DpConcat(Path(path), Path(path)), nullptr);
}

}  // namespace
