// ConnectController and DisconnectController over driver-binding instances:
// order, bus drivers with children, recursion, and protocol removal that
// needs a driver to let go.

#include <string>
#include <vector>

#include "tests/host/core/core_fixture.h"

namespace {

using coretest::CoreTest;

// Runs ConnectController and DisconnectController against fake drivers that write each start and
// stop to a shared log, so a test can compare the exact order of calls. The core probes a
// FakeDriver with Supported and then calls Start, which keeps a by-driver open as its claim on the
// device until Stop closes it. A bus driver also creates a child handle that a second driver can
// attach to. Drivers must be built after the machine is running, since the constructor publishes
// them at once.
constexpr EFI_GUID kBusIo = {0xb0b0, 1, 1, {1}};
constexpr EFI_GUID kChildIo = {0xb0b0, 1, 1, {2}};
constexpr EFI_GUID kTag = {0xb0b0, 1, 1, {3}};

std::vector<std::string> gLog;
int gChildInterface = 0;

// A driver that takes Consumes by driver; a bus driver also makes one child
// carrying kChildIo.
struct FakeDriver {
  EFI_DRIVER_BINDING_PROTOCOL Binding{};  // first: This points here
  std::string Name;
  const EFI_GUID *Consumes = &kBusIo;
  bool Bus = false;
  // Stop leaves the old value here, so a test can still ask whether that handle is valid.
  EFI_HANDLE Child = nullptr;

  static FakeDriver *Of(EFI_DRIVER_BINDING_PROTOCOL *This) { return reinterpret_cast<FakeDriver *>(This); }
  static EFI_BOOT_SERVICES *Bs() { return host::BootServices(); }

  // Probes with the same open that Start makes, so a device held by another driver already fails
  // here and nothing is logged.
  static EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE controller,
                                     const EFI_DEVICE_PATH_PROTOCOL *) {
    FakeDriver *d = Of(This);
    void *i = nullptr;
    EFI_STATUS s = Bs()->OpenProtocol(controller, d->Consumes, &i, This->DriverBindingHandle, controller,
                                      EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (EFI_ERROR(s)) return s;
    // Without this close the probe would itself hold the device, and the open in Start would be
    // refused as already started.
    Bs()->CloseProtocol(controller, d->Consumes, This->DriverBindingHandle, controller);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE controller,
                                 const EFI_DEVICE_PATH_PROTOCOL *) {
    FakeDriver *d = Of(This);
    void *i = nullptr;
    EFI_STATUS s = Bs()->OpenProtocol(controller, d->Consumes, &i, This->DriverBindingHandle, controller,
                                      EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (EFI_ERROR(s)) return s;
    gLog.push_back("start " + d->Name);
    if (d->Bus) {
      // A null handle asks the install for a new one; a value left by an earlier start would name
      // a dead handle.
      d->Child = nullptr;
      Bs()->InstallProtocolInterface(&d->Child, &kChildIo, EFI_NATIVE_INTERFACE, &gChildInterface);
      // This open records the child as belonging to the controller. A disconnect finds the
      // children it passes to Stop through such records.
      Bs()->OpenProtocol(controller, d->Consumes, &i, This->DriverBindingHandle, d->Child,
                         EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    }
    return EFI_SUCCESS;
  }
  // Works in two phases: a non-zero count removes those children and keeps the controller open,
  // and a call with zero releases the controller.
  static EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE controller, UINTN count,
                                EFI_HANDLE *children) {
    FakeDriver *d = Of(This);
    if (count) {
      for (UINTN k = 0; k < count; ++k) {
        // Logged before the uninstall, because a driver on the child is stopped inside that call
        // and its entry must come second.
        gLog.push_back("stop child of " + d->Name);
        Bs()->CloseProtocol(controller, d->Consumes, This->DriverBindingHandle, children[k]);
        EFI_STATUS s = Bs()->UninstallProtocolInterface(children[k], &kChildIo, &gChildInterface);
        if (EFI_ERROR(s)) return s;
      }
      return EFI_SUCCESS;
    }
    gLog.push_back("stop " + d->Name);
    return Bs()->CloseProtocol(controller, d->Consumes, This->DriverBindingHandle, controller);
  }

  // Installs the address of Binding, so the object must not move while the core can still call it.
  FakeDriver(const std::string &name, UINT32 version, const EFI_GUID *consumes = &kBusIo, bool bus = false)
      : Name(name), Consumes(consumes), Bus(bus) {
    Binding.Supported = Supported;
    Binding.Start = Start;
    Binding.Stop = Stop;
    Binding.Version = version;
    EFI_HANDLE h = host::InstallProtocols(nullptr, {{&EFI_DRIVER_BINDING_PROTOCOL_GUID, &Binding}});
    // The handle exists only after the install. It serves as both image and agent, so a test can
    // name the driver in a connect list by ImageHandle.
    Binding.ImageHandle = h;
    Binding.DriverBindingHandle = h;
  }
};

class Driver : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The log is global and would otherwise carry entries over from the previous test.
    gLog.clear();
  }
  int busInterface = 0;
};

TEST_F(Driver, HighestVersionFirstUnlessTheCallerNamesDrivers) {
  FakeDriver low("low", 1), high("high", 9);
  EFI_HANDLE c = host::InstallProtocols(nullptr, {{&kBusIo, &busInterface}});
  ASSERT_EQ(bs->ConnectController(c, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(gLog, (std::vector<std::string>{"start high"}));  // low finds the device taken
  ASSERT_EQ(bs->DisconnectController(c, nullptr, nullptr), EFI_SUCCESS);
  gLog.clear();
  // A null entry ends the list. Being named here puts version 1 ahead of version 9.
  EFI_HANDLE order[] = {low.Binding.ImageHandle, nullptr};
  ASSERT_EQ(bs->ConnectController(c, order, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(gLog, (std::vector<std::string>{"start low"}));
  EXPECT_EQ(bs->ConnectController(c, nullptr, nullptr, FALSE), EFI_NOT_FOUND);  // nobody else can start
}

TEST_F(Driver, RecursiveConnectReachesChildrenAndDisconnectStopsThemFirst) {
  // The leaf consumes kChildIo, so it can attach only to the child that the bus creates.
  FakeDriver bus("bus", 5, &kBusIo, true), leaf("leaf", 5, &kChildIo);
  EFI_HANDLE c = host::InstallProtocols(nullptr, {{&kBusIo, &busInterface}});
  ASSERT_EQ(bs->ConnectController(c, nullptr, nullptr, TRUE), EFI_SUCCESS);
  EXPECT_EQ(gLog, (std::vector<std::string>{"start bus", "start leaf"}));
  ASSERT_TRUE(host::HandleIsValid(bus.Child));
  gLog.clear();
  // The leaf holds the child's protocol: removing the child asks it to stop.
  ASSERT_EQ(bs->DisconnectController(c, nullptr, nullptr), EFI_SUCCESS);
  // The bus is stopped twice, with count 1 and then 0, and the leaf's stop is nested inside the
  // first.
  EXPECT_EQ(gLog, (std::vector<std::string>{"stop child of bus", "stop leaf", "stop bus"}));
  EXPECT_FALSE(host::HandleIsValid(bus.Child));
  EXPECT_EQ(bs->DisconnectController(c, nullptr, nullptr), EFI_SUCCESS);  // nothing manages it now
}

TEST_F(Driver, NonRecursiveConnectLeavesChildrenAlone) {
  FakeDriver bus("bus", 5, &kBusIo, true), leaf("leaf", 5, &kChildIo);
  EFI_HANDLE c = host::InstallProtocols(nullptr, {{&kBusIo, &busInterface}});
  ASSERT_EQ(bs->ConnectController(c, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(gLog, (std::vector<std::string>{"start bus"}));
  // Disconnect of one child only: the bus is stopped too, since it was the last.
  gLog.clear();
  ASSERT_EQ(bs->DisconnectController(c, nullptr, bus.Child), EFI_SUCCESS);
  EXPECT_EQ(gLog, (std::vector<std::string>{"stop child of bus", "stop bus"}));
}

TEST_F(Driver, UninstallAsksTheDriverToLetGo) {
  FakeDriver one("one", 1);
  // kTag keeps the handle alive once kBusIo is gone, so the later install can use c again.
  EFI_HANDLE c = host::InstallProtocols(nullptr, {{&kBusIo, &busInterface}, {&kTag, nullptr}});
  ASSERT_EQ(bs->ConnectController(c, nullptr, nullptr, FALSE), EFI_SUCCESS);
  ASSERT_EQ(bs->UninstallProtocolInterface(c, &kBusIo, &busInterface), EFI_SUCCESS);
  EXPECT_EQ(gLog, (std::vector<std::string>{"start one", "stop one"}));
  // A reinstall reconnects the driver to the new interface.
  host::InstallProtocols(c, {{&kBusIo, &busInterface}});
  bs->ConnectController(c, nullptr, nullptr, FALSE);
  gLog.clear();
  int replacement = 0;
  // No connect call follows: the reinstall itself stops the driver before the swap and starts it
  // again afterwards.
  ASSERT_EQ(bs->ReinstallProtocolInterface(c, &kBusIo, &busInterface, &replacement), EFI_SUCCESS);
  EXPECT_EQ(gLog, (std::vector<std::string>{"stop one", "start one"}));
}

TEST_F(Driver, AnExclusiveOpenTakesTheDeviceFromItsDriver) {
  FakeDriver one("one", 1);
  EFI_HANDLE c = host::InstallProtocols(nullptr, {{&kBusIo, &busInterface}});
  EFI_HANDLE tool = host::InstallProtocols(nullptr, {{&kTag, nullptr}});
  ASSERT_EQ(bs->ConnectController(c, nullptr, nullptr, FALSE), EFI_SUCCESS);
  void *i = nullptr;
  ASSERT_EQ(bs->OpenProtocol(c, &kBusIo, &i, tool, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE), EFI_SUCCESS);
  EXPECT_EQ(gLog, (std::vector<std::string>{"start one", "stop one"}));
  EXPECT_EQ(bs->ConnectController(c, nullptr, nullptr, FALSE), EFI_NOT_FOUND);  // held exclusively
  ASSERT_EQ(bs->CloseProtocol(c, &kBusIo, tool, nullptr), EFI_SUCCESS);
  EXPECT_EQ(bs->ConnectController(c, nullptr, nullptr, FALSE), EFI_SUCCESS);
}

TEST_F(Driver, ArgumentsAreChecked) {
  FakeDriver one("one", 1);
  // Its address was never given out as a handle, so it stands for an invalid one.
  int local = 0;
  EXPECT_EQ(bs->ConnectController(&local, nullptr, nullptr, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->DisconnectController(&local, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EFI_HANDLE c = host::InstallProtocols(nullptr, {{&kTag, nullptr}});
  EXPECT_EQ(bs->ConnectController(c, nullptr, nullptr, TRUE), EFI_NOT_FOUND);  // nobody supports it
  EXPECT_EQ(bs->DisconnectController(c, &local, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->DisconnectController(c, nullptr, &local), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->DisconnectController(c, nullptr, nullptr), EFI_SUCCESS);
}

}  // namespace
