// The handle database: install, reinstall, uninstall, opens and their
// records, the locate services and protocol notifications.

#include <cstring>
#include <functional>
#include <vector>

#include "tests/host/core/core_fixture.h"

namespace {

using coretest::CoreTest;

// Exercises the handle database in two ways. A table of short cases checks the status one call
// returns, each on a fresh World of handles, while longer tests follow state across calls: open
// records, ordering, rollback, device path matching and notifications. Protocol interfaces are
// just addresses of global integers, never read through the protocol, so two interfaces differ
// when their pointers do. The three GUIDs differ only in their last byte, the byte that Path
// replaces to make distinct device path nodes.
constexpr EFI_GUID kA = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
constexpr EFI_GUID kB = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};
constexpr EFI_GUID kC = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03}};

// Three addresses are needed so that a wrong interface can be told from the right one. Some cases
// also pass one of them where a handle is expected, as a value that is not a handle.
int gOne = 1, gTwo = 2, gThree = 3;

// A handle carrying A (and B), plus two agent handles of their own.
struct World {
  EFI_BOOT_SERVICES *bs;
  EFI_HANDLE h = nullptr, agent = nullptr, agent2 = nullptr, controller = nullptr;
  explicit World(EFI_BOOT_SERVICES *b) : bs(b) {
    // Two protocols keep h valid when a case removes kA. kC is left off on purpose, so cases can
    // use it as the protocol that h lacks.
    h = host::InstallProtocols(nullptr, {{&kA, &gOne}, {&kB, &gTwo}});
    // Agents and controllers must be real handles, and a handle needs at least one protocol to
    // exist, so each of these carries kC.
    agent = host::InstallProtocols(nullptr, {{&kC, &gThree}});
    agent2 = host::InstallProtocols(nullptr, {{&kC, &gThree}});
    controller = host::InstallProtocols(nullptr, {{&kC, &gThree}});
  }
  // Opens kA on h. A null ctl is replaced by the shared controller, so a test that needs a record
  // without a controller must call OpenProtocol directly.
  EFI_STATUS Open(EFI_HANDLE who, UINT32 attributes, EFI_HANDLE ctl = nullptr) {
    void *i = nullptr;
    return bs->OpenProtocol(h, &kA, &i, who, ctl ? ctl : controller, attributes);
  }
};

// One row of the table. Run returns the status to compare, and Name becomes part of the test name,
// so it must be unique and made of characters that a test name allows.
struct Case {
  const char *Name;
  std::function<EFI_STATUS(World &)> Run;
  EFI_STATUS Expected;
};

const Case kCases[] = {
    {"InstallOnNewHandle",
     [](World &w) {
       EFI_HANDLE fresh = nullptr;
       EFI_STATUS s = w.bs->InstallProtocolInterface(&fresh, &kA, EFI_NATIVE_INTERFACE, &gOne);
       // EFI_ABORTED is expected by no row, so returning it makes the comparison fail when a side
       // condition does not hold even though the status may be right.
       if (!fresh) return EFI_ABORTED;
       w.bs->UninstallProtocolInterface(fresh, &kA, &gOne);
       return s;
     },
     EFI_SUCCESS},
    {"InstallTwice",
     [](World &w) { return w.bs->InstallProtocolInterface(&w.h, &kA, EFI_NATIVE_INTERFACE, &gTwo); },
     EFI_INVALID_PARAMETER},
    {"InstallNullHandlePointer",
     [](World &w) { return w.bs->InstallProtocolInterface(nullptr, &kC, EFI_NATIVE_INTERFACE, &gOne); },
     EFI_INVALID_PARAMETER},
    {"InstallNullProtocol",
     [](World &w) { return w.bs->InstallProtocolInterface(&w.h, nullptr, EFI_NATIVE_INTERFACE, &gOne); },
     EFI_INVALID_PARAMETER},
    {"InstallOnForeignHandle",
     [](World &w) {
       // The address of an integer was never given out by the database, so it must be refused
       // rather than followed.
       EFI_HANDLE foreign = &gOne;
       return w.bs->InstallProtocolInterface(&foreign, &kC, EFI_NATIVE_INTERFACE, &gOne);
     },
     EFI_INVALID_PARAMETER},
    {"InstallOnStaleHandle",
     [](World &w) {
       EFI_HANDLE stale = host::InstallProtocols(nullptr, {{&kC, &gOne}});
       // Removing the only protocol destroys the handle, while the local variable keeps its old
       // value. Installing on it must not bring the handle back.
       w.bs->UninstallProtocolInterface(stale, &kC, &gOne);
       return w.bs->InstallProtocolInterface(&stale, &kC, EFI_NATIVE_INTERFACE, &gOne);
     },
     EFI_INVALID_PARAMETER},
    {"ReinstallWrongOldInterface",
     [](World &w) { return w.bs->ReinstallProtocolInterface(w.h, &kA, &gTwo, &gThree); },
     EFI_NOT_FOUND},
    {"ReinstallAbsentProtocol",
     [](World &w) { return w.bs->ReinstallProtocolInterface(w.h, &kC, &gOne, &gThree); },
     EFI_NOT_FOUND},
    {"ReinstallStaleHandle",
     [](World &w) { return w.bs->ReinstallProtocolInterface(&gOne, &kA, &gOne, &gThree); },
     EFI_INVALID_PARAMETER},
    {"UninstallWrongInterface",
     [](World &w) { return w.bs->UninstallProtocolInterface(w.h, &kA, &gTwo); },
     EFI_NOT_FOUND},
    {"UninstallAbsentProtocol",
     [](World &w) { return w.bs->UninstallProtocolInterface(w.h, &kC, &gThree); },
     EFI_NOT_FOUND},
    {"UninstallHeldByDriverWithoutBinding",
     [](World &w) {
       // The agent carries no driver binding, so there is no Stop to call that could make it let
       // go, and the uninstall has to be refused.
       w.Open(w.agent, EFI_OPEN_PROTOCOL_BY_DRIVER);
       return w.bs->UninstallProtocolInterface(w.h, &kA, &gOne);
     },
     EFI_ACCESS_DENIED},
    {"UninstallDropsGetProtocolOpens",
     [](World &w) {
       // An open of this kind is only a record and not a claim, so it does not block the uninstall
       // and disappears with the interface.
       w.Open(w.agent, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
       return w.bs->UninstallProtocolInterface(w.h, &kA, &gOne);
     },
     EFI_SUCCESS},
    {"HandleProtocolAbsent",
     [](World &w) {
       // Starts non-null so that the case also shows the output being cleared on failure.
       void *i = &gOne;
       EFI_STATUS s = w.bs->HandleProtocol(w.h, &kC, &i);
       return i ? EFI_ABORTED : s;
     },
     EFI_UNSUPPORTED},
    {"HandleProtocolNullInterface",
     [](World &w) { return w.bs->HandleProtocol(w.h, &kA, nullptr); },
     EFI_INVALID_PARAMETER},
    {"OpenUnknownAttributes", [](World &w) { return w.Open(w.agent, 0x40); }, EFI_INVALID_PARAMETER},
    {"OpenNoAttributes", [](World &w) { return w.Open(w.agent, 0); }, EFI_INVALID_PARAMETER},
    {"OpenNullInterfaceForTest",
     [](World &w) {
       // A test for presence returns no interface, so neither the output pointer nor an agent is
       // required.
       return w.bs->OpenProtocol(w.h, &kA, nullptr, nullptr, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
     },
     EFI_SUCCESS},
    {"OpenNullInterfaceForGet",
     [](World &w) {
       return w.bs->OpenProtocol(w.h, &kA, nullptr, w.agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
     },
     EFI_INVALID_PARAMETER},
    {"OpenAbsentProtocol",
     [](World &w) {
       void *i = nullptr;
       return w.bs->OpenProtocol(w.h, &kC, &i, w.agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
     },
     EFI_UNSUPPORTED},
    {"OpenByDriverStaleAgent",
     [](World &w) { return w.Open(&gOne, EFI_OPEN_PROTOCOL_BY_DRIVER); },
     EFI_INVALID_PARAMETER},
    {"OpenByDriverTwiceSameAgent",
     [](World &w) {
       w.Open(w.agent, EFI_OPEN_PROTOCOL_BY_DRIVER);
       // The same agent and controller asking again is told that it has already started; a
       // different agent gets access denied, as the next case shows.
       EFI_STATUS s = w.Open(w.agent, EFI_OPEN_PROTOCOL_BY_DRIVER);
       w.bs->CloseProtocol(w.h, &kA, w.agent, w.controller);
       return s;
     },
     EFI_ALREADY_STARTED},
    {"OpenByDriverOtherAgent",
     [](World &w) {
       w.Open(w.agent, EFI_OPEN_PROTOCOL_BY_DRIVER);
       EFI_STATUS s = w.Open(w.agent2, EFI_OPEN_PROTOCOL_BY_DRIVER);
       // Only the first open succeeded, so there is one record to close.
       w.bs->CloseProtocol(w.h, &kA, w.agent, w.controller);
       return s;
     },
     EFI_ACCESS_DENIED},
    {"OpenExclusiveOverExclusive",
     [](World &w) {
       w.Open(w.agent, EFI_OPEN_PROTOCOL_EXCLUSIVE);
       // An exclusive holder is not displaced by another exclusive request. Only opens made by a
       // driver can be asked to give way.
       EFI_STATUS s = w.Open(w.agent2, EFI_OPEN_PROTOCOL_EXCLUSIVE);
       w.bs->CloseProtocol(w.h, &kA, w.agent, w.controller);
       return s;
     },
     EFI_ACCESS_DENIED},
    {"OpenByDriverOverExclusive",
     [](World &w) {
       w.Open(w.agent, EFI_OPEN_PROTOCOL_EXCLUSIVE);
       EFI_STATUS s = w.Open(w.agent2, EFI_OPEN_PROTOCOL_BY_DRIVER);
       w.bs->CloseProtocol(w.h, &kA, w.agent, w.controller);
       return s;
     },
     EFI_ACCESS_DENIED},
    {"OpenByChildControllerOnItself",
     [](World &w) { return w.Open(w.agent, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER, w.h); },
     EFI_INVALID_PARAMETER},
    {"CloseNotOpened",
     [](World &w) { return w.bs->CloseProtocol(w.h, &kA, w.agent, nullptr); },
     EFI_NOT_FOUND},
    {"CloseStaleAgent",
     [](World &w) { return w.bs->CloseProtocol(w.h, &kA, &gOne, nullptr); },
     EFI_INVALID_PARAMETER},
    {"OpenInformationAbsentProtocol",
     [](World &w) {
       EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *e = nullptr;
       UINTN n = 0;
       return w.bs->OpenProtocolInformation(w.h, &kC, &e, &n);
     },
     EFI_NOT_FOUND},
    {"ProtocolsPerHandleStale",
     [](World &w) {
       EFI_GUID **g = nullptr;
       UINTN n = 0;
       return w.bs->ProtocolsPerHandle(&gTwo, &g, &n);
     },
     EFI_INVALID_PARAMETER},
    {"LocateProtocolAbsent",
     [](World &w) {
       void *i = &gOne;
       // A GUID that no test installs, so the search comes back empty.
       constexpr EFI_GUID kNone = {0xdead, 0, 0, {0}};
       EFI_STATUS s = w.bs->LocateProtocol(&kNone, nullptr, &i);
       return i ? EFI_ABORTED : s;
     },
     EFI_NOT_FOUND},
    {"LocateHandleByProtocolWithoutProtocol",
     [](World &w) {
       UINTN size = 0;
       return w.bs->LocateHandle(ByProtocol, nullptr, nullptr, &size, nullptr);
     },
     EFI_INVALID_PARAMETER},
    {"LocateHandleBufferNothingFound",
     [](World &w) {
       constexpr EFI_GUID kNone = {0xdead, 0, 0, {0}};
       // Starts at 7 to show that a failed search resets the count to zero.
       UINTN n = 7;
       EFI_HANDLE *b = nullptr;
       EFI_STATUS s = w.bs->LocateHandleBuffer(ByProtocol, &kNone, nullptr, &n, &b);
       return (n || b) ? EFI_ABORTED : s;
     },
     EFI_NOT_FOUND},
};

class HandleCases : public CoreTest, public ::testing::WithParamInterface<Case> {};

TEST_P(HandleCases, GivesStatus) {
  // Built inside the test body because it needs the machine that SetUp started. Each row gets its
  // own, so a row may leave its handles changed without affecting the next.
  World w(bs);
  EXPECT_EQ(GetParam().Run(w), GetParam().Expected);
}

// The last argument names each test after its row, as in
// Table/HandleCases.GivesStatus/InstallTwice, instead of by its index.
INSTANTIATE_TEST_SUITE_P(Table, HandleCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.Name); });

class Handles : public CoreTest {};

TEST_F(Handles, UninstallOfLastProtocolRemovesTheHandle) {
  EFI_HANDLE h = host::InstallProtocols(nullptr, {{&kA, &gOne}, {&kB, &gTwo}});
  // kB is still installed, so the handle survives this first removal.
  ASSERT_EQ(bs->UninstallProtocolInterface(h, &kA, &gOne), EFI_SUCCESS);
  EXPECT_TRUE(host::HandleIsValid(h));
  ASSERT_EQ(bs->UninstallProtocolInterface(h, &kB, &gTwo), EFI_SUCCESS);
  EXPECT_FALSE(host::HandleIsValid(h));
  void *i = nullptr;
  // The handle is checked before the protocol, so a dead handle gives an invalid parameter, not
  // the unsupported status of a live handle that lacks the protocol.
  EXPECT_EQ(bs->HandleProtocol(h, &kB, &i), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->UninstallProtocolInterface(h, &kB, &gTwo), EFI_INVALID_PARAMETER);
  // A new handle never reuses the old value.
  EFI_HANDLE next = host::InstallProtocols(nullptr, {{&kA, &gOne}});
  EXPECT_NE(next, h);
  // Handle values only grow, so one kept from a removed handle cannot come to mean a newer one.
  EXPECT_GT(reinterpret_cast<uintptr_t>(next), reinterpret_cast<uintptr_t>(h));
  bs->UninstallProtocolInterface(next, &kA, &gOne);
}

TEST_F(Handles, HandlesComeInCreationOrderAndRepeatAcrossMachines) {
  EFI_HANDLE first = host::InstallProtocols(nullptr, {{&kA, &gOne}});
  EFI_HANDLE second = host::InstallProtocols(nullptr, {{&kA, &gTwo}});
  EXPECT_EQ(host::Handles(), (std::vector<EFI_HANDLE>{first, second}));
  // Stops the machine in the middle of the test and starts another; TearDown later stops the
  // second. Values begin again from the same point, which keeps runs repeatable.
  host::PlatformStop();
  Start();
  EXPECT_EQ(host::InstallProtocols(nullptr, {{&kA, &gOne}}), first);
  EXPECT_EQ(host::InstallProtocols(nullptr, {{&kA, &gOne}}), second);
}

TEST_F(Handles, OpenInformationRecordsAgentControllerAttributesAndCount) {
  World w(bs);
  EFI_HANDLE child = host::InstallProtocols(nullptr, {{&kC, &gOne}});
  void *i = nullptr;
  ASSERT_EQ(bs->OpenProtocol(w.h, &kA, &i, w.agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_SUCCESS);
  // An open equal in agent, controller and attributes raises the count of the existing record
  // instead of adding one.
  ASSERT_EQ(bs->OpenProtocol(w.h, &kA, &i, w.agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_SUCCESS);
  EXPECT_EQ(i, &gOne);
  ASSERT_EQ(w.Open(w.agent, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);
  ASSERT_EQ(w.Open(w.agent, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER, child), EFI_SUCCESS);
  ASSERT_EQ(w.Open(w.agent2, EFI_OPEN_PROTOCOL_TEST_PROTOCOL), EFI_SUCCESS);  // not recorded

  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
  UINTN count = 0;
  ASSERT_EQ(bs->OpenProtocolInformation(w.h, &kA, &entries, &count), EFI_SUCCESS);
  // Five opens give three records: the two identical ones share an entry, the by-driver and
  // by-child opens have one each, and the test open leaves none.
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(entries[0].AgentHandle, w.agent);
  EXPECT_EQ(entries[0].ControllerHandle, nullptr);
  EXPECT_EQ(entries[0].Attributes, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  EXPECT_EQ(entries[0].OpenCount, 2u);
  EXPECT_EQ(entries[1].ControllerHandle, w.controller);
  EXPECT_EQ(entries[1].Attributes, EFI_OPEN_PROTOCOL_BY_DRIVER);
  EXPECT_EQ(entries[1].OpenCount, 1u);
  EXPECT_EQ(entries[2].ControllerHandle, child);
  EXPECT_EQ(entries[2].Attributes, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  // The array comes from pool and belongs to the caller, who must free it after each successful
  // query.
  EXPECT_EQ(bs->FreePool(entries), EFI_SUCCESS);

  // Closing by agent and controller drops every record of that pair.
  ASSERT_EQ(bs->CloseProtocol(w.h, &kA, w.agent, nullptr), EFI_SUCCESS);
  ASSERT_EQ(bs->OpenProtocolInformation(w.h, &kA, &entries, &count), EFI_SUCCESS);
  EXPECT_EQ(count, 2u);
  bs->FreePool(entries);
  bs->CloseProtocol(w.h, &kA, w.agent, w.controller);
  bs->CloseProtocol(w.h, &kA, w.agent, child);
  ASSERT_EQ(bs->OpenProtocolInformation(w.h, &kA, &entries, &count), EFI_SUCCESS);
  // An installed protocol with no opens is a success with a count of zero; not found is kept for a
  // protocol that is absent.
  EXPECT_EQ(count, 0u);
  bs->FreePool(entries);
}

TEST_F(Handles, ExclusiveRecordIsKept) {
  World w(bs);
  ASSERT_EQ(w.Open(w.agent, EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE), EFI_SUCCESS);
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
  UINTN count = 0;
  ASSERT_EQ(bs->OpenProtocolInformation(w.h, &kA, &entries, &count), EFI_SUCCESS);
  ASSERT_EQ(count, 1u);
  // Both bits are stored together in one record, not split in two.
  EXPECT_EQ(entries[0].Attributes, EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE);
  bs->FreePool(entries);
  // The agent already drives this controller, so it gets the same answer although this request
  // leaves out the exclusive bit.
  EXPECT_EQ(w.Open(w.agent, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_ALREADY_STARTED);
  // Exclusive ownership does not shut out a plain get, even from another agent.
  EXPECT_EQ(w.Open(w.agent2, EFI_OPEN_PROTOCOL_GET_PROTOCOL, nullptr), EFI_SUCCESS);
}

TEST_F(Handles, ProtocolsPerHandleInInstallationOrder) {
  EFI_HANDLE h = host::InstallProtocols(nullptr, {{&kB, &gOne}, {&kC, &gTwo}, {&kA, &gThree}});
  // Removing kC and adding it again moves it to the end, so the order goes from B, C, A to B, A,
  // C.
  bs->UninstallProtocolInterface(h, &kC, &gTwo);
  host::InstallProtocols(h, {{&kC, &gTwo}});
  EFI_GUID **guids = nullptr;
  UINTN count = 0;
  ASSERT_EQ(bs->ProtocolsPerHandle(h, &guids, &count), EFI_SUCCESS);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(*guids[0], kB);
  EXPECT_EQ(*guids[1], kA);
  EXPECT_EQ(*guids[2], kC);
  // One call frees the list; the entries point at GUIDs that are not freed separately.
  bs->FreePool(guids);
}

TEST_F(Handles, LocateHandleSizeProtocol) {
  EFI_HANDLE one = host::InstallProtocols(nullptr, {{&kA, &gOne}});
  // Sits between the two kA handles so that the search has something to skip.
  host::InstallProtocols(nullptr, {{&kB, &gOne}});
  EFI_HANDLE three = host::InstallProtocols(nullptr, {{&kA, &gTwo}});

  UINTN size = 0;
  // A size of zero with no buffer is the way to ask how much room is needed; the answer comes back
  // in bytes, not in handles.
  ASSERT_EQ(bs->LocateHandle(ByProtocol, &kA, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  ASSERT_EQ(size, 2 * sizeof(EFI_HANDLE));
  std::vector<EFI_HANDLE> found(2);
  ASSERT_EQ(bs->LocateHandle(ByProtocol, &kA, nullptr, &size, found.data()), EFI_SUCCESS);
  EXPECT_EQ(found, (std::vector<EFI_HANDLE>{one, three}));

  UINTN big = 64 * sizeof(EFI_HANDLE);
  // The size claims room for 64 handles but there is no buffer to fill, which is an error and not
  // a size query.
  EXPECT_EQ(bs->LocateHandle(ByProtocol, &kA, nullptr, &big, nullptr), EFI_INVALID_PARAMETER);
  size = 0;
  ASSERT_EQ(bs->LocateHandle(AllHandles, nullptr, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 3 * sizeof(EFI_HANDLE));
  EXPECT_EQ(bs->LocateHandle(AllHandles, nullptr, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->LocateHandle(static_cast<EFI_LOCATE_SEARCH_TYPE>(7), nullptr, nullptr, &size, nullptr),
            EFI_INVALID_PARAMETER);

  UINTN n = 0;
  EFI_HANDLE *buffer = nullptr;
  ASSERT_EQ(bs->LocateHandleBuffer(ByProtocol, &kA, nullptr, &n, &buffer), EFI_SUCCESS);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(buffer[0], one);
  EXPECT_EQ(buffer[1], three);
  bs->FreePool(buffer);

  void *i = nullptr;
  // With several matches the oldest handle wins, so the interface is the one installed on the
  // first handle.
  ASSERT_EQ(bs->LocateProtocol(&kA, nullptr, &i), EFI_SUCCESS);
  EXPECT_EQ(i, &gOne);
}

// Device paths: a vendor node per byte given, then the end.
std::vector<UINT8> Path(std::initializer_list<UINT8> tags) {
  std::vector<UINT8> p;
  for (UINT8 tag : tags) {
    VENDOR_DEVICE_PATH node{};
    // The length is two bytes, low byte first. A vendor node is 20 bytes (a header of 4 and a GUID
    // of 16), so the high byte is zero.
    node.Header = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}};
    node.Guid = kA;
    // Only the last GUID byte varies, so two nodes are equal exactly when their tags are.
    node.Guid.Data4[7] = tag;
    const UINT8 *raw = reinterpret_cast<const UINT8 *>(&node);
    p.insert(p.end(), raw, raw + sizeof node);
  }
  // The closing node is a bare header of 4 bytes, which makes Path({1, 2}) 20 + 20 + 4 = 44 bytes
  // long.
  p.insert(p.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return p;
}

TEST_F(Handles, LocateDevicePathTakesTheLongestPrefixAndAdvances) {
  // For a file at 1, 2, 4, 5 the candidates match as follows: root covers one node, disk two,
  // deeper three, and other none.
  std::vector<UINT8> root = Path({1}), disk = Path({1, 2}), other = Path({3}), deeper = Path({1, 2, 4});
  EFI_HANDLE hRoot = host::InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, root.data()}, {&kA, &gOne}});
  EFI_HANDLE hDisk = host::InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, disk.data()}, {&kA, &gOne}});
  host::InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, other.data()}, {&kA, &gOne}});
  // Longer, but without the protocol asked for.
  host::InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, deeper.data()}});

  std::vector<UINT8> file = Path({1, 2, 4, 5});
  auto *p = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(file.data());
  EFI_HANDLE device = nullptr;
  ASSERT_EQ(bs->LocateDevicePath(&kA, &p, &device), EFI_SUCCESS);
  EXPECT_EQ(device, hDisk);
  // The path pointer moves past the two matched nodes, 40 bytes in, and now points at the node
  // with tag 4.
  EXPECT_EQ(reinterpret_cast<UINT8 *>(p) - file.data(), static_cast<long>(2 * sizeof(VENDOR_DEVICE_PATH)));

  // The second node differs from the disk's, so the disk is no prefix and the search falls back to
  // the root.
  std::vector<UINT8> short1 = Path({1, 9});
  p = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(short1.data());
  ASSERT_EQ(bs->LocateDevicePath(&kA, &p, &device), EFI_SUCCESS);
  EXPECT_EQ(device, hRoot);

  std::vector<UINT8> none = Path({7});
  p = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(none.data());
  auto *before = p;
  EXPECT_EQ(bs->LocateDevicePath(&kA, &p, &device), EFI_NOT_FOUND);
  // On failure the caller's path pointer must stay where it was, since only a match may advance
  // it.
  EXPECT_EQ(p, before);
  EXPECT_EQ(bs->LocateDevicePath(&kA, &p, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->LocateDevicePath(&kA, nullptr, &device), EFI_INVALID_PARAMETER);
  // A valid pointer to a null path is a different mistake from a null pointer, and both are
  // refused.
  EFI_DEVICE_PATH_PROTOCOL *null = nullptr;
  EXPECT_EQ(bs->LocateDevicePath(&kA, &null, &device), EFI_INVALID_PARAMETER);
}

TEST_F(Handles, MultipleInstallRollsBackOnFailure) {
  EFI_HANDLE h = nullptr;
  // The arguments are pairs of GUID and interface, and the closing null marks where they end.
  ASSERT_EQ(bs->InstallMultipleProtocolInterfaces(&h, &kA, &gOne, &kB, &gTwo, nullptr), EFI_SUCCESS);
  ASSERT_NE(h, nullptr);
  // kC would go on, then kA fails: kC must not stay.
  EXPECT_EQ(bs->InstallMultipleProtocolInterfaces(&h, &kC, &gThree, &kA, &gOne, nullptr),
            EFI_INVALID_PARAMETER);
  void *i = nullptr;
  EXPECT_EQ(bs->HandleProtocol(h, &kC, &i), EFI_UNSUPPORTED);
  // On a new handle, a failure leaves no handle behind.
  EFI_HANDLE fresh = nullptr;
  size_t before = host::Handles().size();
  // The first kA creates the handle and the second fails as a duplicate. Undoing the first removes
  // the handle's only protocol, so the handle goes too and fresh is null again.
  EXPECT_EQ(bs->InstallMultipleProtocolInterfaces(&fresh, &kA, &gOne, &kA, &gTwo, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(fresh, nullptr);
  EXPECT_EQ(host::Handles().size(), before);

  // Uninstalling a list with one wrong member puts everything back.
  EXPECT_EQ(bs->UninstallMultipleProtocolInterfaces(h, &kA, &gOne, &kB, &gThree, nullptr),
            EFI_INVALID_PARAMETER);
  // kA came before the wrong member and had already been taken off, so finding it here shows that
  // it was restored.
  EXPECT_EQ(bs->HandleProtocol(h, &kA, &i), EFI_SUCCESS);
  EXPECT_EQ(bs->HandleProtocol(h, &kB, &i), EFI_SUCCESS);
  // The list need not follow installation order. Removing both protocols also ends the handle.
  EXPECT_EQ(bs->UninstallMultipleProtocolInterfaces(h, &kB, &gTwo, &kA, &gOne, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(host::HandleIsValid(h));
}

TEST_F(Handles, MultipleInstallRefusesADevicePathThatExists) {
  std::vector<UINT8> path = Path({1, 2});
  // Equal bytes at another address, so the refusal has to come from comparing the contents of the
  // paths and not their pointers.
  std::vector<UINT8> same = path;
  host::InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, path.data()}});
  EFI_HANDLE h = nullptr;
  EXPECT_EQ(bs->InstallMultipleProtocolInterfaces(&h, &EFI_DEVICE_PATH_PROTOCOL_GUID, same.data(), nullptr),
            EFI_ALREADY_STARTED);
  EXPECT_EQ(h, nullptr);
}

// Serves as a plain counter of notifications, despite its type.
EFI_STATUS gNotified = 0;
void EFIAPI CountNotify(EFI_EVENT, void *) { ++gNotified; }

TEST_F(Handles, ProtocolNotifyHandsOutEachNewHandleOnce) {
  // The counter is global, so it is reset here and not left to the order in which tests run.
  gNotified = 0;
  EFI_EVENT event = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, nullptr, &event), EFI_SUCCESS);
  void *key = nullptr;
  // The key stands for this registration and is what later searches use to ask for handles that
  // are new to it.
  ASSERT_EQ(bs->RegisterProtocolNotify(&kB, event, &key), EFI_SUCCESS);
  EFI_HANDLE h = host::InstallProtocols(nullptr, {{&kB, &gTwo}});
  // The install signals the event, and at application level the notification has run before the
  // install returns.
  EXPECT_EQ(gNotified, 1u);
  EFI_HANDLE found = nullptr;
  UINTN size = sizeof found;
  ASSERT_EQ(bs->LocateHandle(ByRegisterNotify, nullptr, key, &size, &found), EFI_SUCCESS);
  EXPECT_EQ(found, h);
  // Each handle is given out once per registration. The first search used up the only new one.
  EXPECT_EQ(bs->LocateHandle(ByRegisterNotify, nullptr, key, &size, &found), EFI_NOT_FOUND);
  host::InstallProtocols(nullptr, {{&kB, &gThree}});
  void *i = nullptr;
  ASSERT_EQ(bs->LocateProtocol(&kB, key, &i), EFI_SUCCESS);
  // Without the key the oldest interface, gTwo, would be returned. With it the search skips the
  // handle already given out and finds the newer one.
  EXPECT_EQ(i, &gThree);
  // LocateProtocol uses up the new handle just as LocateHandle does, so a repeat finds nothing.
  EXPECT_EQ(bs->LocateProtocol(&kB, key, &i), EFI_NOT_FOUND);
  bs->CloseEvent(event);
}

}  // namespace
