// Mappings over host-platform devices: default and consistent names, "path",
// rebuilds, lookups by name, the current mapping across a rebuild and the
// naming of file systems that appeared later.
#include <gtest/gtest.h>

#include "support/consistent_name.h"
#include "support/map.h"
#include "support/registry.h"
#include "tests/support/map_fixture.h"

namespace {

using host::BusKind;
using map_test::Mapping;

// Checks what the mapping functions leave in the registry's list and in the "path" variable. A
// test adds its devices first, because a rebuild names the handles present at that moment, then
// calls MapTableRebuild, MapAdd or MapAddMissing and compares the whole list with the expected
// names and device paths. Order is part of the result: a file system's default name is followed by
// its consistent name, and the block names come after the file systems. Lookups, the current
// mapping and the name counters share state with the rebuild, which replaces the entries and
// starts the numbering again.
class MapTest : public map_test::DeviceFixture {};

TEST_F(MapTest, OneVolumeGetsDefaultConsistentAndBlockNamesAndPath) {
  EFI_HANDLE volume = AddFolderVolume(BusKind::Sata);
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  // One handle yields three mappings with the same device path, since a volume counts both as a
  // file system and as a block device.
  EXPECT_EQ(Mappings(), (std::vector<Mapping>{On(u"FS0:", volume), On(u"HD0a65535a1:", volume), On(u"BLK0:", volume)}));
  // The search path starts with the current directory and gets three directories for the default
  // name; the consistent name adds none.
  EXPECT_EQ(Env(u"path"), u".\\;FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\");
}

TEST_F(MapTest, MixedDevicesAreNumberedInDevicePathOrder) {
  // Handles in creation order: SATA volume, USB disk and its partition, CD.
  EFI_HANDLE sata = AddFolderVolume(BusKind::Sata);
  std::vector<EFI_HANDLE> usb = AddMbrDisk(BusKind::Usb);
  // The disk itself comes first and its partition second; the expected list below relies on that
  // order.
  ASSERT_EQ(usb.size(), 2u);
  EFI_HANDLE cd = AddFolderVolume(BusKind::CdRom);

  // The USB disk has no file system but its hardware path still takes index 0, so the consistent
  // names of the SATA volume and the CD both carry index 1. The FS numbers count file systems
  // only, and the BLK numbers run over all four handles.
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  // Hardware paths: PciRoot/Pci(0x1D,0x0) (USB) sorts before PciRoot/Pci(0x1F,0x2) (SATA).
  EXPECT_EQ(Mappings(), (std::vector<Mapping>{
                            On(u"FS0:", sata),
                            On(u"HD1a65535a1:", sata),
                            On(u"FS1:", cd),
                            On(u"CD1b65535a0:", cd),
                            On(u"BLK0:", usb[0]),  // a whole disk sorts before its partitions
                            On(u"BLK1:", usb[1]),
                            On(u"BLK2:", sata),
                            On(u"BLK3:", cd),
                        }));
  EXPECT_EQ(Env(u"path"),
            u".\\;FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\;FS1:\\efi\\tools\\;FS1:\\efi\\boot\\;FS1:\\");
}

TEST_F(MapTest, NumberingFollowsPathsNotHandleOrder) {
  EFI_HANDLE sata = AddFolderVolume(BusKind::Sata);  // reported first
  EFI_HANDLE usb = AddFolderVolume(BusKind::Usb);
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  MapEntry *fs0 = MapByName(u"FS0:");
  MapEntry *fs1 = MapByName(u"FS1:");
  ASSERT_NE(fs0, nullptr);
  ASSERT_NE(fs1, nullptr);
  EXPECT_TRUE(map_test::SamePath(fs0->DevicePath, PathOf(usb)));
  EXPECT_TRUE(map_test::SamePath(fs1->DevicePath, PathOf(sata)));
  // After the index the values are written in turn as letter and number: port 0 gives "a",
  // interface 0 gives "0" and partition 1 gives "b".
  EXPECT_NE(MapByName(u"HD0a0b:"), nullptr);  // USB port 0, interface 0, partition 1
}

TEST_F(MapTest, TwoRebuildsInARowGiveTheSameTable) {
  AddFolderVolume(BusKind::Sata);
  AddMbrDisk(BusKind::Usb);
  AddFolderVolume(BusKind::Usb);
  AddFolderVolume(BusKind::CdRom);
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  std::vector<Mapping> first = Mappings();
  std::u16string firstPath = Env(u"path");
  // The numbering has to start again at zero. The three volumes took FS0: to FS2:, so counters
  // that ran on would begin this table at FS3:.
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  EXPECT_EQ(Mappings(), first);
  EXPECT_EQ(Env(u"path"), firstPath);
  // A user-made mapping is dropped by the next rebuild too.
  ASSERT_EQ(MapAdd(u"mine:", MapByName(u"FS0:")->DevicePath, 0, FALSE), EFI_SUCCESS);
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  EXPECT_EQ(Mappings(), first);
}

TEST_F(MapTest, NoDeviceGivesNotFoundAndNoPath) {
  // An old value is planted so that the check below proves a removal and not merely that nothing
  // was ever written.
  State.Env[u"path"] = u".\\;old:\\";
  // The rebuild drops the old "path" even though it ends with an error.
  EXPECT_EQ(MapTableRebuild(), EFI_NOT_FOUND);
  EXPECT_TRUE(Mappings().empty());
  EXPECT_EQ(Env(u"path"), u"<unset>");
}

TEST_F(MapTest, BlockDevicesAloneStillCount) {
  std::vector<EFI_HANDLE> disk = AddMbrDisk(BusKind::Sata);
  EXPECT_EQ(MapTableRebuild(), EFI_SUCCESS);
  EXPECT_EQ(Mappings(), (std::vector<Mapping>{On(u"BLK0:", disk[0]), On(u"BLK1:", disk[1])}));
  // Only file systems contribute to the search path; without one the variable is absent, not
  // reduced to the current directory.
  EXPECT_EQ(Env(u"path"), u"<unset>");
}

TEST_F(MapTest, FileSystemWithoutDevicePathUsesUpItsNumber) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL bare{};
  // This handle carries the file system protocol alone, so it gets no block name either.
  host::InstallProtocols(nullptr, {{&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &bare}});
  EFI_HANDLE volume = AddFolderVolume(BusKind::Sata);
  // Only the FS counter moves on for the bare handle: the consistent index and the BLK number of
  // the real volume still start at 0.
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  // The path-less handle sorts first and takes FS0: without getting a mapping.
  EXPECT_EQ(Mappings(), (std::vector<Mapping>{On(u"FS1:", volume), On(u"HD0a65535a1:", volume), On(u"BLK0:", volume)}));
  EXPECT_EQ(Env(u"path"), u".\\;FS1:\\efi\\tools\\;FS1:\\efi\\boot\\;FS1:\\");
}

TEST_F(MapTest, NameLookupIgnoresCaseButNeedsTheColon) {
  EXPECT_EQ(MapByName(u"fs0:"), nullptr);  // empty list
  AddFolderVolume(BusKind::Sata);
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  ASSERT_NE(MapByName(u"fs0:"), nullptr);
  EXPECT_EQ(std::u16string(MapByName(u"fs0:")->MapName), u"FS0:");
  // Compares pointers: both spellings must lead to the very same entry, not to two entries that
  // look alike.
  EXPECT_EQ(MapByName(u"Fs0:"), MapByName(u"FS0:"));
  EXPECT_EQ(MapByName(u"fs0"), nullptr);
  EXPECT_EQ(MapByName(u"fs1:"), nullptr);
  EXPECT_EQ(MapByName(nullptr), nullptr);
  EXPECT_NE(MapByName(u"hd0A65535A1:"), nullptr);
}

TEST_F(MapTest, DefaultNamesContinueAfterARebuild) {
  AddFolderVolume(BusKind::Sata);
  AddFolderVolume(BusKind::Usb);
  // The two volumes use up FS0:, FS1:, BLK0: and BLK1:, which is why the next names are FS2: and
  // BLK2:.
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  for (const char16_t *expected : {u"FS2:", u"FS3:", u"FS4:"}) {
    // Each call uses up a number although no mapping is added. The returned string belongs to the
    // caller, and without the release TearDown would report a leak.
    CHAR16 *name = MapNameNext(0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), expected);
    PoolRelease(name);
  }
  CHAR16 *block = MapNameNext(1);
  EXPECT_EQ(std::u16string(block), u"BLK2:");
  PoolRelease(block);
  block = MapNameNext(7);  // any kind but 0
  EXPECT_EQ(std::u16string(block), u"BLK3:");
  PoolRelease(block);
}

TEST_F(MapTest, AddExtendsPathOnlyWhenAsked) {
  EFI_HANDLE volume = AddFolderVolume(BusKind::Sata);
  // No rebuild has run and "path" is unset, so this first extension also writes the leading ".\".
  // The second one below appends only its own three directories.
  ASSERT_EQ(MapAdd(u"FS0:", PathOf(volume), 0, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Env(u"path"), u".\\;FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\");
  ASSERT_EQ(MapAdd(u"FS1:", PathOf(volume), 0, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Env(u"path"),
            u".\\;FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\;FS1:\\efi\\tools\\;FS1:\\efi\\boot\\;FS1:\\");
  ASSERT_EQ(MapAdd(u"BLK0:", PathOf(volume), 0, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Mappings().size(), 3u);
  EXPECT_EQ(Env(u"path"),
            u".\\;FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\;FS1:\\efi\\tools\\;FS1:\\efi\\boot\\;FS1:\\");

  // The record holds copies; Flags and the empty directory as given.
  MapEntry *entry = MapByName(u"BLK0:");
  ASSERT_NE(entry, nullptr);
  // The path must be a copy, as the entry would otherwise depend on memory that belongs to the
  // handle.
  EXPECT_NE(entry->DevicePath, PathOf(volume));
  EXPECT_EQ(entry->CurrentDirectory, nullptr);
  EXPECT_EQ(entry->Flags, 0u);
}

TEST_F(MapTest, AddWithoutMemoryChangesNothing) {
  EFI_HANDLE volume = AddFolderVolume(BusKind::Sata);
  State.Env[u"path"] = u".\\";
  // A missing path or name is answered with the same status as a copy that could not be allocated.
  EXPECT_EQ(MapAdd(u"X:", nullptr, 0, TRUE), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(MapAdd(nullptr, PathOf(volume), 0, TRUE), EFI_OUT_OF_RESOURCES);
  // Lets a later allocation fail in each round until MapAdd gets through, so every allocation it
  // makes has failed once. This needs no fixed count of them.
  for (unsigned n = 1;; ++n) {
    SCOPED_TRACE(n);
    host::FailAllocationAfter(n);
    EFI_STATUS status = MapAdd(u"FS0:", PathOf(volume), 0, TRUE);
    // Switched off before the checks, so that the injected failure hits nothing but MapAdd.
    host::FailAllocationAfter(0);
    if (status == EFI_SUCCESS) {
      EXPECT_EQ(Mappings().size(), 1u);
      EXPECT_EQ(Env(u"path"), u".\\;FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\");
      break;
    }
    EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
    // A failure at a late step must also undo the earlier ones: neither a half-made entry nor a
    // longer "path" may remain.
    EXPECT_TRUE(Mappings().empty());
    EXPECT_EQ(Env(u"path"), u".\\");
    // Ends the loop if MapAdd never succeeds.
    ASSERT_LT(n, 20u);
  }
}

TEST_F(MapTest, RebuildShortOfMemorySaysSo) {
  EFI_HANDLE volume = AddFolderVolume(BusKind::Sata);
  unsigned before = host::AllocationCount();
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  // A rebuild that succeeds is measured first, and its number of allocations sets how many failure
  // points are tried.
  const unsigned needed = host::AllocationCount() - before;
  // Each allocation of a rebuild fails in turn: a mapping that could not be
  // added is never reported as a whole table.
  for (unsigned n = 1; n <= needed; ++n) {
    SCOPED_TRACE(n);
    host::FailAllocationAfter(n);
    // Each round starts from whatever the round before left behind, which may be an incomplete
    // table.
    EFI_STATUS status = MapTableRebuild();
    host::FailAllocationAfter(0);
    // Success is accepted for a failed allocation, but then the default name, the block name and
    // the search path must all be there.
    if (status == EFI_SUCCESS) {
      EXPECT_NE(MapByName(u"FS0:"), nullptr);
      EXPECT_NE(MapByName(u"BLK0:"), nullptr);
      EXPECT_EQ(Env(u"path"), u".\\;FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\");
    } else {
      EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
    }
  }
  // With memory available again the full table has to come back, so none of the failed rounds may
  // leave lasting damage.
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  EXPECT_EQ(Mappings(), (std::vector<Mapping>{On(u"FS0:", volume), On(u"HD0a65535a1:", volume), On(u"BLK0:", volume)}));
}

TEST_F(MapTest, CurrentMappingIsFoundAgainByNameAfterARebuild) {
  AddFolderVolume(BusKind::Sata);
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  CurrentMap = MapByName(u"fs0:");
  ASSERT_NE(CurrentMap, nullptr);
  // Taken from the pool because the entry becomes its owner. The text has five characters and a
  // terminator, 12 bytes of the 16; the rest stays zero.
  auto *dir = static_cast<CHAR16 *>(PoolAllocCleared(16));
  std::memcpy(dir, u"\\efi\\", 12);
  CurrentMap->CurrentDirectory = dir;

  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  ASSERT_NE(CurrentMap, nullptr);
  // The rebuild replaced the entries, so CurrentMap has to point at the new entry of that name,
  // with the directory carried over to it.
  EXPECT_EQ(CurrentMap, MapByName(u"FS0:"));
  ASSERT_NE(CurrentMap->CurrentDirectory, nullptr);
  EXPECT_EQ(std::u16string(CurrentMap->CurrentDirectory), u"\\efi\\");
  // Only the current mapping keeps a directory.
  EXPECT_EQ(MapByName(u"BLK0:")->CurrentDirectory, nullptr);
}

TEST_F(MapTest, CurrentMappingThatIsGoneIsCleared) {
  EFI_HANDLE volume = AddFolderVolume(BusKind::Sata);
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  ASSERT_EQ(MapAdd(u"mine:", PathOf(volume), 0, FALSE), EFI_SUCCESS);
  CurrentMap = MapByName(u"mine:");
  // Room for four characters; the cleared memory supplies the terminator after the single
  // backslash.
  auto *dir = static_cast<CHAR16 *>(PoolAllocCleared(8));
  dir[0] = u'\\';
  CurrentMap->CurrentDirectory = dir;
  // The rebuild does not recreate "mine:", so CurrentMap must become null instead of pointing at a
  // dropped entry. The directory string goes with that entry, or TearDown would find it leaked.
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  EXPECT_EQ(CurrentMap, nullptr);

  // And when no device is left at all.
  CurrentMap = MapByName(u"FS0:");
  ASSERT_NE(CurrentMap, nullptr);
  // Clearing the list resets CurrentMap by itself, without a rebuild.
  MapListClear();
  EXPECT_EQ(CurrentMap, nullptr);
}

TEST_F(MapTest, AddMissingNamesOnlyNewFileSystems) {
  EFI_HANDLE first = AddFolderVolume(BusKind::Sata);
  ASSERT_EQ(MapTableRebuild(), EFI_SUCCESS);
  std::vector<Mapping> before = Mappings();
  std::u16string path = Env(u"path");

  EXPECT_EQ(MapAddMissing(), EFI_SUCCESS);  // nothing new
  EXPECT_EQ(Mappings(), before);
  // MapAddMissing adds its names through the shell's SetMap, so a count of zero shows that nothing
  // was even attempted. The rebuild before it does not go that way.
  EXPECT_EQ(State.SetMapCalls, 0);

  EFI_HANDLE second = AddFolderVolume(BusKind::Usb);
  EXPECT_EQ(MapAddMissing(), EFI_SUCCESS);
  std::vector<Mapping> expected = before;
  // The FS numbering goes on; the new table puts USB at index 0.
  expected.push_back(On(u"FS1:", second));
  expected.push_back(On(u"HD0a0b:", second));
  // The new volume gets its two file system names at the end of the list, but no BLK name.
  EXPECT_EQ(Mappings(), expected);
  EXPECT_EQ(Env(u"path"), path);  // not extended
  EXPECT_NE(MapByName(u"FS0:"), nullptr);
  EXPECT_TRUE(map_test::SamePath(MapByName(u"FS0:")->DevicePath, PathOf(first)));
}

TEST_F(MapTest, AddMissingStopsAtTheFirstRefusal) {
  AddFolderVolume(BusKind::Sata);
  AddFolderVolume(BusKind::Usb);
  State.SetMapResult = EFI_ACCESS_DENIED;
  EXPECT_EQ(MapAddMissing(), EFI_ACCESS_DENIED);
  // Two volumes are waiting for names, yet only one call is made: the first refusal ends the work
  // and its status is handed back unchanged.
  EXPECT_EQ(State.SetMapCalls, 1);
  EXPECT_TRUE(Mappings().empty());
}

}  // namespace
