// The device paths the storage devices carry: each bus shapes the path, and
// the numbering starts again on every machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/device_path/device_path.h"
#include "host/device_path/device_path_text.h"
#include "host/platform.h"
#include "host/storage/storage.h"
#include "host/text/text.h"
#include "tests/common/text.h"

namespace {

using test_text::Utf8;

// Adds folder volumes on different buses and checks the device path text each one gets. SetUp
// starts a platform, installs the device path protocols and locates the text converter, in that
// order, and TearDown stops the platform and expects zero back. One test compares path prefixes
// across buses, and the other restarts the platform in the middle to show that the numbering
// belongs to the platform.
class StorageLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    host::PlatformStart();
    host::InstallDevicePathProtocols();
    ASSERT_EQ(host::BootServices()->LocateProtocol(&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, nullptr,
                                                   reinterpret_cast<void **>(&ToText)),
              EFI_SUCCESS);
  }
  void TearDown() override { EXPECT_EQ(host::PlatformStop(), 0u); }

  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = nullptr;
};

// Each bus kind shapes the device node; every device gets the next port or slot.
TEST_F(StorageLayout, StorageDevicesCarryRealisticPaths) {
  // The test's own name is part of the folder name, so the two tests do not share a folder.
  std::string folder = ::testing::TempDir() + "dp_volume_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::create_directories(folder);
  // The order of the rows matters, because the counters run on from row to row. The two Sata disks
  // take ports 0 and 1, so the CdRom gets port 2.
  struct Case {
    host::BusKind Bus;
    const char *Prefix;
  } cases[] = {
      {host::BusKind::Sata, "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,7A5E0001-"},
      {host::BusKind::Sata, "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)/HD(1,GPT,7A5E0002-"},
      {host::BusKind::Usb, "PciRoot(0x0)/Pci(0x1D,0x0)/USB(0x0,0x0)/HD(1,GPT,7A5E0003-"},
      {host::BusKind::Scsi, "PciRoot(0x0)/Pci(0x3,0x0)/Scsi(0x0,0x0)/HD(1,GPT,"},
      {host::BusKind::Nvme, "PciRoot(0x0)/Pci(0x4,0x0)/NVMe(0x1,52-53-48-4E-00-00-00-04)/HD(1,GPT,"},
      {host::BusKind::Virtio, "PciRoot(0x0)/Pci(0x5,0x0)/HD(1,GPT,"},
      {host::BusKind::CdRom, "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x2,0xFFFF,0x0)/CDROM(0x0,0x0,0x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Prefix);
    host::VolumeOptions options;
    options.Bus = c.Bus;
    EFI_HANDLE handle = host::AddVolume(folder, options);
    EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
    ASSERT_EQ(host::BootServices()->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                   reinterpret_cast<void **>(&path)),
              EFI_SUCCESS);
    CHAR16 *text = ToText->ConvertDevicePathToText(path, FALSE, FALSE);
    ASSERT_NE(text, nullptr);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the prefix.
    EXPECT_EQ(Utf8(text).rfind(c.Prefix, 0), 0u) << Utf8(text);
    host::BootServices()->FreePool(text);
  }
  std::filesystem::remove_all(folder);
}

TEST_F(StorageLayout, NumberingStartsAgainOnANewMachine) {
  std::string folder = ::testing::TempDir() + "dp_volume_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::create_directories(folder);
  // Converts with PathToText directly, since ToText was located on the first platform and is not
  // located again after the restart.
  auto firstText = [&]() {
    EFI_HANDLE handle = host::AddVolume(folder);
    EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
    host::BootServices()->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, reinterpret_cast<void **>(&path));
    bool ok = false;
    return Utf8(host::device_path::PathToText(path, true, false, &ok));
  };
  std::string before = firstText();
  EXPECT_EQ(host::PlatformStop(), 0u);
  host::PlatformStart();
  host::InstallDevicePathProtocols();
  EXPECT_EQ(firstText(), before);
  std::filesystem::remove_all(folder);
}

}  // namespace
