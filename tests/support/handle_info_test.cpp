// Handle numbers, relations between drivers, controllers and children, and
// handle lists, over handles built with the host's boot services.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/handle_info.h"
#include "tests/support/handle_fixture.h"

namespace {

using handle_test::HandleFixture;

// --- Handle numbers ----------------------------------------------------------

class HandleNumbers : public HandleFixture {};

// Numbers start at 1, which leaves 0 to mean no handle. The first real handle asked about is the
// last one listed, and its number equals the total, so one query must have numbered the whole list
// and not only the handle it was given.
TEST_F(HandleNumbers, FirstUseNumbersEveryHandleInFirmwareOrder) {
  const std::vector<EFI_HANDLE> handles = host::Handles();
  ASSERT_GT(handles.size(), 3u);
  EXPECT_EQ(HandleNumberOf(nullptr), 0u);
  EXPECT_EQ(HandleNumberOf(handles.back()), handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    EXPECT_EQ(HandleNumberOf(handles[i]), i + 1);
    EXPECT_EQ(HandleWithNumber(i + 1), handles[i]);
  }
  EXPECT_EQ(HandleWithNumber(0), nullptr);
  EXPECT_EQ(HandleWithNumber(handles.size() + 1), nullptr);
  EXPECT_EQ(HandleNumberHighest(), handles.size());
}

// Once the table exists, a new handle gets its number from the first HandleNumberOf call on it,
// not from its creation. With n handles numbered, second is asked about first and gets n + 1, and
// first then gets n + 2. Asking again changes nothing, and HandleWithNumber alone does not number
// a new handle.
TEST_F(HandleNumbers, LaterHandlesGetTheNextNumberWhenFirstAskedAbout) {
  const UINTN n = host::Handles().size();
  EXPECT_EQ(HandleWithNumber(1), host::Handles()[0]);  // builds the table
  EFI_HANDLE first = AddController();
  EFI_HANDLE second = AddController();
  EXPECT_EQ(HandleWithNumber(n + 1), nullptr);
  EXPECT_EQ(HandleNumberOf(second), n + 1);
  EXPECT_EQ(HandleNumberOf(first), n + 2);
  EXPECT_EQ(HandleNumberOf(second), n + 1);
  EXPECT_EQ(HandleWithNumber(n + 1), second);
  EXPECT_EQ(HandleWithNumber(n + 2), first);
}

TEST_F(HandleNumbers, RemovedHandleKeepsItsNumberWhichResolvesToNothing) {
  EFI_HANDLE gone = host::InstallProtocols(nullptr, {{&EFI_BLOCK_IO_PROTOCOL_GUID, &Dummy}});
  EFI_HANDLE kept = AddController();
  const UINTN goneNumber = HandleNumberOf(gone);
  const UINTN keptNumber = HandleNumberOf(kept);
  ASSERT_NE(goneNumber, 0u);
  // Block I/O is the only protocol on this handle, so uninstalling it removes the handle itself.
  // The assertion on HandleIsValid confirms that before the lookups are judged.
  ASSERT_EQ(host::BootServices()->UninstallProtocolInterface(gone, &EFI_BLOCK_IO_PROTOCOL_GUID, &Dummy),
            EFI_SUCCESS);
  ASSERT_FALSE(host::HandleIsValid(gone));

  EXPECT_EQ(HandleWithNumber(goneNumber), nullptr);
  EXPECT_EQ(HandleNumberOf(gone), 0u);
  EXPECT_EQ(HandleWithNumber(keptNumber), kept);
  EXPECT_EQ(HandleNumberOf(kept), keptNumber);

  // A new handle gets a fresh number, never the removed one's.
  EFI_HANDLE fresh = host::InstallProtocols(nullptr, {{&EFI_BLOCK_IO_PROTOCOL_GUID, &Dummy}});
  EXPECT_EQ(HandleNumberOf(fresh), keptNumber + 1);
  EXPECT_EQ(HandleWithNumber(goneNumber), nullptr);
  // The highest number still counts the removed handle's, so it bounds a walk over the numbers and
  // is not a count of live handles.
  EXPECT_EQ(HandleNumberHighest(), keptNumber + 1);
}

TEST_F(HandleNumbers, ReleaseStartsTheTableAfresh) {
  const UINTN n = host::Handles().size();
  EFI_HANDLE extra = AddController();
  EXPECT_EQ(HandleNumberOf(extra), n + 1);
  HandleNumbersRelease();
  EXPECT_EQ(NextHandleNumber, 0u);
  // NextHandleNumber is 0 here, so this call has to build a new table by itself. It takes in every
  // current handle, extra included, which gives n + 1.
  EXPECT_EQ(HandleNumberHighest(), n + 1);
  EXPECT_EQ(HandleWithNumber(1), host::Handles()[0]);
}

// Finding a handle by number includes checking that the firmware still lists it, so without that
// list the answer is null. Finding the number of a known handle still works from the table. The
// last lookup shows that the failed listing left the table's entry in place.
TEST_F(HandleNumbers, NoHandleIsVouchedForWhenTheFirmwareCannotListThem) {
  EFI_HANDLE handle = AddController();
  const UINTN number = HandleNumberOf(handle);
  host::FailAllocationAfter(1, true);
  EXPECT_EQ(HandleWithNumber(number), nullptr);
  EXPECT_EQ(HandleNumberOf(handle), number);
  host::FailAllocationAfter(0);
  EXPECT_EQ(HandleWithNumber(number), handle);
}

// --- Relations -----------------------------------------------------------------

// Bus driver D1 with controllers C1 and C2, two children each; D2 manages C3,
// which has no child; D3 manages C4 (no child) and C5 (two children).
class HandleRelations : public HandleFixture {
 protected:
  // The order of creation is part of the tests: expected lists below are in firmware order, and
  // K52 has to be the last handle made. The base SetUp must run first, since the helpers install
  // protocols through the machine that it starts.
  void SetUp() override {
    HandleFixture::SetUp();
    D1 = AddDriver(u"Bus Driver");
    D2 = AddDriver(u"Device Driver");
    D3 = AddDriver(u"Late Bus Driver");
    C1 = AddController();
    C2 = AddController();
    C3 = AddController();
    C4 = AddController();
    C5 = AddController();
    Manage(D1, C1);
    Manage(D1, C2);
    Manage(D2, C3);
    Manage(D3, C4);
    Manage(D3, C5);
    K11 = AddChild(D1, C1);
    K12 = AddChild(D1, C1);
    K21 = AddChild(D1, C2);
    K22 = AddChild(D1, C2);
    K51 = AddChild(D3, C5);
    K52 = AddChild(D3, C5);
  }

  // The handles of the relation, checked against the count.
  std::vector<EFI_HANDLE> Related(EFI_HANDLE driver, EFI_HANDLE controller, HandleRelationMask mask) {
    // Starts at a value that the relations here never yield, so the 0 expected with EFI_NOT_FOUND
    // must have been written by the call.
    UINTN count = 99;
    EFI_HANDLE *buffer = nullptr;
    EFI_STATUS status = HandlesByRelation(driver, controller, mask, &count, &buffer);
    if (status == EFI_NOT_FOUND) {
      EXPECT_EQ(count, 0u);
      EXPECT_EQ(buffer, nullptr);
      return {};
    }
    EXPECT_EQ(status, EFI_SUCCESS);
    return Take(buffer, count);
  }

  // Runs a whole scan and picks the mask at the index where handle stands, as the two arrays run
  // in parallel. Both belong to the caller and are released here. The starting value 0xDEAD
  // survives if the handle was not listed, which keeps a missing handle apart from one whose mask
  // is 0.
  HandleRelationMask MaskOf(EFI_HANDLE driver, EFI_HANDLE controller, EFI_HANDLE handle) {
    UINTN count = 0;
    EFI_HANDLE *handles = nullptr;
    HandleRelationMask *masks = nullptr;
    EXPECT_EQ(HandleRelationScan(driver, controller, &count, &handles, &masks), EFI_SUCCESS);
    HandleRelationMask mask = 0xDEAD;
    for (UINTN i = 0; i < count; ++i)
      if (handles[i] == handle) mask = masks[i];
    PoolRelease(handles);
    PoolRelease(masks);
    return mask;
  }

  EFI_HANDLE D1, D2, D3, C1, C2, C3, C4, C5, K11, K12, K21, K22, K51, K52;
};

// With neither a driver nor a controller given, there is nothing to relate to, so a mask tells
// only what the handle's own protocols show: an image, a driver binding with a component name, or
// a device.
TEST_F(HandleRelations, ScanGivesEveryHandleAMaskInFirmwareOrder) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  HandleRelationMask *masks = nullptr;
  ASSERT_EQ(HandleRelationScan(nullptr, nullptr, &count, &handles, &masks), EFI_SUCCESS);
  EXPECT_EQ(std::vector<EFI_HANDLE>(handles, handles + count), host::Handles());
  PoolRelease(handles);
  PoolRelease(masks);

  EXPECT_EQ(MaskOf(nullptr, nullptr, ImageHandle), HandleRelationImage);
  EXPECT_EQ(MaskOf(nullptr, nullptr, D1), HandleRelationDriverBinding | HandleRelationComponentName);
  EXPECT_EQ(MaskOf(nullptr, nullptr, C1), HandleRelationDevice);
}

// A mask describes a handle's role towards the pair asked about, so it changes with the pair. K11
// is a child device for D1 and C1 but a plain device for D2 and C1, because it was D1 that opened
// C1's protocol on behalf of K11.
TEST_F(HandleRelations, MasksTowardsAControllerOrAChild) {
  // Towards C1: D1 opened it BY_DRIVER.
  EXPECT_EQ(MaskOf(nullptr, C1, D1), HandleRelationDriverBinding | HandleRelationComponentName |
                                         HandleRelationDeviceDriver);
  // Towards K11: C1's protocol is open BY_CHILD_CONTROLLER for it, by D1.
  EXPECT_EQ(MaskOf(nullptr, K11, C1), HandleRelationDevice | HandleRelationParent);
  EXPECT_EQ(MaskOf(nullptr, K11, D1), HandleRelationDriverBinding | HandleRelationComponentName |
                                          HandleRelationBusDriver);
  // Towards D1 and C1: C1 is managed, K11 is a child, K21 is not C1's.
  EXPECT_EQ(MaskOf(D1, C1, C1), HandleRelationManagedController);
  EXPECT_EQ(MaskOf(D1, C1, K11), HandleRelationChildDevice);
  EXPECT_EQ(MaskOf(D1, C1, K21), HandleRelationDevice);
  EXPECT_EQ(MaskOf(D2, C1, K11), HandleRelationDevice);
}

TEST_F(HandleRelations, HandlesByRelationSelectsEveryBitOfTheMask) {
  EXPECT_EQ(Related(nullptr, C1, HandleRelationManagingDriver), (std::vector<EFI_HANDLE>{D1}));
  EXPECT_EQ(Related(nullptr, K12, HandleRelationParent), (std::vector<EFI_HANDLE>{C1}));
  EXPECT_EQ(Related(D1, nullptr, HandleRelationManagedController), (std::vector<EFI_HANDLE>{C1, C2}));
  EXPECT_EQ(Related(D1, C2, HandleRelationChildDevice), (std::vector<EFI_HANDLE>{K21, K22}));
  EXPECT_EQ(Related(D2, C3, HandleRelationChildDevice), std::vector<EFI_HANDLE>{});
  // With no bits asked for, none can be missing, so a mask of 0 selects every handle.
  EXPECT_EQ(Related(nullptr, nullptr, 0), host::Handles());

  UINTN count = 0;
  // A null buffer asks for the count alone, so there is no array to release.
  EXPECT_EQ(HandlesByRelation(D1, nullptr, HandleRelationManagedController, &count, nullptr), EFI_SUCCESS);
  EXPECT_EQ(count, 2u);
}

// Two masks are refused even with a driver. The two child masks are refused because the driver is
// null, although C1 is given: a child relation is looked up through the driver that made the
// child.
TEST_F(HandleRelations, BadMasksAreRefusedBeforeAnyScan) {
  const struct {
    EFI_HANDLE Driver;
    HandleRelationMask Mask;
  } cases[] = {{D1, 0x001}, {D1, 0x1000}, {nullptr, HandleRelationChild}, {nullptr, HandleRelationChildDevice}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Mask);
    UINTN count = 7;
    EFI_HANDLE *buffer = reinterpret_cast<EFI_HANDLE *>(&count);
    EXPECT_EQ(HandlesByRelation(c.Driver, C1, c.Mask, &count, &buffer), EFI_INVALID_PARAMETER);
  }
  // The count is required even when the mask is acceptable, unlike the buffer, which may be null.
  EXPECT_EQ(HandlesByRelation(D1, C1, 0, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// The children are looked up through the drivers that hold the controller BY_DRIVER, so the status
// tells two empty results apart. C3 is managed by D2 but has no child, which is success with 0.
// K11 is opened by no driver, which is EFI_NOT_FOUND.
TEST_F(HandleRelations, ChildControllersOfFollowsEachManagingDriver) {
  UINTN count = 0;
  EFI_HANDLE *buffer = nullptr;
  ASSERT_EQ(ChildControllersOf(C1, &count, &buffer), EFI_SUCCESS);
  EXPECT_EQ(Take(buffer, count), (std::vector<EFI_HANDLE>{K11, K12}));

  // Managed but childless: success with none.
  ASSERT_EQ(ChildControllersOf(C3, &count, &buffer), EFI_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(buffer, nullptr);

  // Managed by nobody.
  count = 5;
  EXPECT_EQ(ChildControllersOf(K11, &count, &buffer), EFI_NOT_FOUND);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ChildControllersOf(C1, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// Adds up the children over all controllers that the driver manages: D1 has two on C1 and two on
// C2, so four, listed in firmware order.
TEST_F(HandleRelations, ChildDevicesOfDriverCountsTheChildrenOfEveryController) {
  UINTN count = 0;
  EFI_HANDLE *buffer = nullptr;
  ASSERT_EQ(ChildDevicesOfDriver(D1, &count, &buffer), EFI_SUCCESS);
  EXPECT_EQ(Take(buffer, count), (std::vector<EFI_HANDLE>{K11, K12, K21, K22}));

  // The first controller has no child; the second's still count.
  ASSERT_EQ(ChildDevicesOfDriver(D3, &count, &buffer), EFI_SUCCESS);
  EXPECT_EQ(Take(buffer, count), (std::vector<EFI_HANDLE>{K51, K52}));

  // D2 manages C3, so having no child is still success; only a driver without any controller gets
  // EFI_NOT_FOUND.
  ASSERT_EQ(ChildDevicesOfDriver(D2, &count, nullptr), EFI_SUCCESS);
  EXPECT_EQ(count, 0u);

  // A driver managing nothing.
  count = 3;
  // buffer still holds the address that Take released above, so the null expected below shows that
  // the call clears it on failure too.
  EXPECT_EQ(ChildDevicesOfDriver(AddDriver(u"Idle"), &count, &buffer), EFI_NOT_FOUND);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(buffer, nullptr);
}

// A failing query for one handle costs that handle's relations only.
EFI_HANDLE FailingHandle = nullptr;
// The table's own entries, saved by the test before it swaps them. The replacements below call
// through them for handles other than FailingHandle, and the test puts them back afterwards.
EFI_PROTOCOLS_PER_HANDLE RealProtocolsPerHandle = nullptr;
EFI_OPEN_PROTOCOL_INFORMATION RealOpenInformation = nullptr;

EFI_STATUS EFIAPI ProtocolsPerHandleFailingOne(EFI_HANDLE Handle, EFI_GUID ***Buffer, UINTN *Count) {
  if (Handle == FailingHandle) return EFI_INVALID_PARAMETER;
  return RealProtocolsPerHandle(Handle, Buffer, Count);
}
// Here the handle's protocols can still be listed and only the record of who opened them is
// withheld, so this costs less than the failure above.
EFI_STATUS EFIAPI OpenInformationFailingOne(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                            EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count) {
  if (Handle == FailingHandle) return EFI_NOT_FOUND;
  return RealOpenInformation(Handle, Protocol, Entries, Count);
}

// The failing handle is the last one on purpose: a status left over from the final turn of a loop
// over the handles would then become the result of the whole scan. Only one of the two queries
// fails at a time.
TEST_F(HandleRelations, AFailedQueryOnTheLastHandleDoesNotWipeOutTheScan) {
  EFI_BOOT_SERVICES *bs = host::BootServices();
  RealProtocolsPerHandle = bs->ProtocolsPerHandle;
  RealOpenInformation = bs->OpenProtocolInformation;
  FailingHandle = host::Handles().back();
  ASSERT_EQ(FailingHandle, K52);

  bs->ProtocolsPerHandle = ProtocolsPerHandleFailingOne;
  // Without its protocol list nothing is known about K52, so its mask is 0, yet the scan succeeds.
  EXPECT_EQ(MaskOf(nullptr, nullptr, K52), 0u);
  EXPECT_EQ(Related(D1, nullptr, HandleRelationManagedController), (std::vector<EFI_HANDLE>{C1, C2}));
  bs->ProtocolsPerHandle = RealProtocolsPerHandle;

  bs->OpenProtocolInformation = OpenInformationFailingOne;
  // The device bit comes from the protocols that K52 carries, so it stays when only the open
  // information fails.
  EXPECT_EQ(MaskOf(nullptr, nullptr, K52), HandleRelationDevice);
  UINTN count = 0;
  EXPECT_EQ(ChildDevicesOfDriver(D1, &count, nullptr), EFI_SUCCESS);
  // K52 is a child of D3, so the four children of D1 are all still counted.
  EXPECT_EQ(count, 4u);
  bs->OpenProtocolInformation = RealOpenInformation;
}

// Each round moves the failure to a later allocation until the scan succeeds, so the steps that
// allocate fail one after another. The bound of 200 only keeps the loop finite.
TEST_F(HandleRelations, OnlyRunningOutOfMemoryFailsAScanAndThenItReturnsNothing) {
  bool sawFailure = false;
  for (unsigned n = 1; n < 200; ++n) {
    UINTN count = 1;
    // The outputs start as non-null pointers and a count of 1, so the nulls and the 0 expected
    // after a failure must come from the scan.
    EFI_HANDLE *handles = reinterpret_cast<EFI_HANDLE *>(&count);
    HandleRelationMask *masks = reinterpret_cast<HandleRelationMask *>(&count);
    host::FailAllocationAfter(n);
    EFI_STATUS status = HandleRelationScan(D1, C1, &count, &handles, &masks);
    // Switched off before the checks, so that the limit applies to the scan alone.
    host::FailAllocationAfter(0);
    if (status == EFI_SUCCESS) {
      PoolRelease(handles);
      PoolRelease(masks);
      break;
    }
    sawFailure = true;
    EXPECT_EQ(status, EFI_OUT_OF_RESOURCES) << n;
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(handles, nullptr);
    EXPECT_EQ(masks, nullptr);
  }
  // Guards against a loop that succeeds at once and so never tests a failure.
  EXPECT_TRUE(sawFailure);

  // The relation queries pass the failure on and leave nothing behind.
  for (unsigned n = 1; n < 400; ++n) {
    UINTN count = 9;
    EFI_HANDLE *buffer = nullptr;
    host::FailAllocationAfter(n);
    // Arrays already held when the failure strikes must be released on the way out. The leak check
    // is the one in TearDown, where PlatformStop has to report 0.
    EFI_STATUS status = ChildDevicesOfDriver(D1, &count, &buffer);
    host::FailAllocationAfter(0);
    if (status == EFI_SUCCESS) {
      EXPECT_EQ(Take(buffer, count).size(), 4u);
      break;
    }
    EXPECT_EQ(status, EFI_OUT_OF_RESOURCES) << n;
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(buffer, nullptr);
  }
}

// --- Handle lists --------------------------------------------------------------

TEST_F(HandleRelations, HandlesWithProtocolListsTheCarriers) {
  // AddController installs no block I/O, so only the six children are listed.
  EXPECT_EQ(Take(HandlesWithProtocol(&EFI_BLOCK_IO_PROTOCOL_GUID)),
            (std::vector<EFI_HANDLE>{K11, K12, K21, K22, K51, K52}));
  // A null protocol means no filter.
  EXPECT_EQ(Take(HandlesWithProtocol(nullptr)), host::Handles());
  const EFI_GUID nobody = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Null is returned both when no handle carries the protocol and when memory runs out, so a
  // caller cannot tell the two apart by the result.
  EXPECT_EQ(HandlesWithProtocol(&nobody), nullptr);
  // Stays armed to the end of the test; TearDown switches it off.
  host::FailAllocationAfter(1);
  EXPECT_EQ(HandlesWithProtocol(&EFI_BLOCK_IO_PROTOCOL_GUID), nullptr);
}

TEST_F(HandleRelations, HandlesWithAnyProtocolListsEachHandleOnceAtItsFirstPlace) {
  const EFI_GUID nobody = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Controllers carry both protocols; children carry the device path only.
  const EFI_GUID *both[] = {&handle_test::BusProtocolGuid, &nobody, &EFI_DEVICE_PATH_PROTOCOL_GUID, nullptr};
  // Each controller carries a device path as well as the bus protocol, so the union of both lists
  // has exactly the members of this one.
  std::vector<EFI_HANDLE> devicePaths = Take(HandlesWithProtocol(&EFI_DEVICE_PATH_PROTOCOL_GUID));
  // The lists are joined in the order of the GUID array. The bus protocol comes first and puts C1
  // to C5 in front; the device path list then adds only handles not yet present. A GUID that no
  // handle carries adds nothing, and the null entry ends the array.
  std::vector<EFI_HANDLE> got = Take(HandlesWithAnyProtocol(both));
  // Every device-path handle, controllers first, no repeats.
  EXPECT_EQ(got.size(), devicePaths.size());
  EXPECT_EQ(std::vector<EFI_HANDLE>(got.begin(), got.begin() + 5), (std::vector<EFI_HANDLE>{C1, C2, C3, C4, C5}));
  for (EFI_HANDLE h : devicePaths) EXPECT_EQ(std::count(got.begin(), got.end(), h), 1);

  const EFI_GUID *none[] = {&nobody, nullptr};
  EXPECT_EQ(HandlesWithAnyProtocol(none), nullptr);
  EXPECT_EQ(HandlesWithAnyProtocol(nullptr), nullptr);
  host::FailAllocationAfter(1);
  EXPECT_EQ(HandlesWithAnyProtocol(both), nullptr);
}

}  // namespace
