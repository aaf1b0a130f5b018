// A machine with the firmware's standard protocols and the handle-parsing
// library set up, and helpers that build drivers (driver binding and
// component names), controllers they manage (opened BY_DRIVER) and children
// (opened BY_CHILD_CONTROLLER), all through the firmware's boot services.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host/platform.h"
#include "host/storage/storage.h"
#include "support/handle_info.h"
#include "support/protocol_names.h"
#include "tests/utility/library_fixture.h"
#include "uefi/uefi.h"
#include "utility/library.h"
#include "utility/pool.h"

namespace handle_test {

// Component name 2 (first member, so This finds the record) answering one language.
struct Name2Record {
  EFI_COMPONENT_NAME2_PROTOCOL Protocol{};
  std::u16string Name;
  std::string Language;
  std::vector<std::string> Asked;  // languages asked for; "<null>" for NULL
};

struct Name1Record {
  EFI_COMPONENT_NAME_PROTOCOL Protocol{};
  std::u16string Name;
  std::string Language;
  std::vector<std::string> Asked;
};

template <typename Record, typename Protocol>
EFI_STATUS EFIAPI GetDriverNameOf(Protocol *This, const CHAR8 *Language, CHAR16 **DriverName) {
  auto *record = reinterpret_cast<Record *>(This);
  record->Asked.push_back(Language == nullptr ? "<null>" : Language);
  if (Language == nullptr || record->Language != Language) return EFI_UNSUPPORTED;
  *DriverName = record->Name.data();
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI BindingUnsupported(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE,
                                            const EFI_DEVICE_PATH_PROTOCOL *) {
  return EFI_UNSUPPORTED;
}
inline EFI_STATUS EFIAPI BindingStop(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, UINTN, EFI_HANDLE *) {
  return EFI_SUCCESS;
}

// A protocol that controllers carry and drivers open; its interface is never called.
inline constexpr EFI_GUID BusProtocolGuid = EFI_PCI_IO_PROTOCOL_GUID;

class HandleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartMachineWithoutVariables();
    host::InstallStandardProtocols();
    ImageHandle = host::InstallProtocols(nullptr, {{&EFI_LOADED_IMAGE_PROTOCOL_GUID, &Image}});
    RunLibraryConstructors(ImageHandle);
    EFI_SYSTEM_TABLE *table = host::SystemTable();
    ASSERT_EQ(ProtocolNamesInit(ImageHandle, table), EFI_SUCCESS);
  }

  void TearDown() override {
    host::FailAllocationAfter(0);
    EXPECT_EQ(ProtocolNamesTeardown(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(host::PlatformStop(), 0u) << "pool allocations leaked";
  }

  // A driver with a driver binding and component name 2 answering "en".
  EFI_HANDLE AddDriver(const std::u16string &name) {
    auto &binding = Bindings.emplace_back();
    binding.Supported = BindingUnsupported;
    binding.Start = BindingUnsupported;
    binding.Stop = BindingStop;
    binding.Version = 0x10;
    auto &name2 = Names2.emplace_back();
    name2.Protocol.GetDriverName = GetDriverNameOf<Name2Record, EFI_COMPONENT_NAME2_PROTOCOL>;
    name2.Name = name;
    name2.Language = "en";
    EFI_HANDLE driver = host::InstallProtocols(
        nullptr, {{&EFI_DRIVER_BINDING_PROTOCOL_GUID, &binding}, {&EFI_COMPONENT_NAME2_PROTOCOL_GUID, &name2}});
    binding.ImageHandle = driver;
    binding.DriverBindingHandle = driver;
    return driver;
  }

  // A handle with a device path of its own and the bus protocol.
  EFI_HANDLE AddController() {
    return host::InstallProtocols(nullptr,
                                  {{&EFI_DEVICE_PATH_PROTOCOL_GUID, NewPath()}, {&BusProtocolGuid, &Dummy}});
  }

  // Driver takes Controller's bus protocol BY_DRIVER.
  void Manage(EFI_HANDLE driver, EFI_HANDLE controller) {
    VOID *interface = nullptr;
    ASSERT_EQ(host::BootServices()->OpenProtocol(controller, &BusProtocolGuid, &interface, driver, controller,
                                                 EFI_OPEN_PROTOCOL_BY_DRIVER),
              EFI_SUCCESS);
  }

  // A child device that Driver made of Controller.
  EFI_HANDLE AddChild(EFI_HANDLE driver, EFI_HANDLE controller) {
    EFI_HANDLE child = host::InstallProtocols(
        nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, NewPath()}, {&EFI_BLOCK_IO_PROTOCOL_GUID, &Dummy}});
    VOID *interface = nullptr;
    EXPECT_EQ(host::BootServices()->OpenProtocol(controller, &BusProtocolGuid, &interface, driver, child,
                                                 EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
              EFI_SUCCESS);
    return child;
  }

  // A hardware vendor node with a serial number in its GUID, then the end.
  EFI_DEVICE_PATH_PROTOCOL *NewPath() {
    auto &path = Paths.emplace_back(24, 0);
    path[0] = HARDWARE_DEVICE_PATH;
    path[1] = HW_VENDOR_DP;
    path[2] = 20;
    const UINT32 serial = (UINT32)Paths.size();
    std::memcpy(&path[4], &serial, sizeof(serial));
    path[20] = END_DEVICE_PATH_TYPE;
    path[21] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    path[22] = 4;
    return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path.data());
  }

  // A pool array ending in NULL, as a vector (empty for NULL); frees the array.
  static std::vector<EFI_HANDLE> Take(EFI_HANDLE *array) {
    std::vector<EFI_HANDLE> out;
    if (array == nullptr) return out;
    for (EFI_HANDLE *h = array; *h != nullptr; ++h) out.push_back(*h);
    PoolRelease(array);
    return out;
  }
  static std::vector<EFI_HANDLE> Take(EFI_HANDLE *array, UINTN count) {
    std::vector<EFI_HANDLE> out;
    if (array == nullptr) return out;
    out.assign(array, array + count);
    EXPECT_EQ(array[count], nullptr) << "array not NULL-terminated";
    PoolRelease(array);
    return out;
  }

  EFI_HANDLE ImageHandle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL Image{};
  std::deque<EFI_DRIVER_BINDING_PROTOCOL> Bindings;
  std::deque<Name2Record> Names2;
  std::deque<std::vector<UINT8>> Paths;
  UINT64 Dummy = 0;
};

}  // namespace handle_test
