// The machine's drivers: the relations Start records in the open-protocol
// information, what Stop and Unload take away, component names by language,
// configuration and diagnostics answers, the images' debug entries, the
// console variables, and the faults a drivers section is refused for.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/machine/drivers/drivers.h"
#include "host/machine/machine.h"
#include "tests/host/core/core_fixture.h"
#include "uefi/console.h"
#include "uefi/driver_model.h"
#include "uefi/global_variable.h"
#include "uefi/loaded_image.h"

namespace {

// Three PCI functions: a bus driver adopts two of them from the root, an
// exclusive device driver takes one, a second bus driver makes a child of
// the other, named in two languages.
constexpr const char *kMachine = R"toml(
[drivers]
[[drivers.controller]]
path = "PciRoot(0x0)"
[[drivers.controller]]
path = "PciRoot(0x0)/Pci(0x1,0x0)"
[[drivers.controller]]
path = "PciRoot(0x0)/Pci(0x2,0x0)"
[[drivers.controller]]
path = "PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x9)"
console = ["out"]

[[drivers.driver]]
name = "Bus"
kind = "bus"
adopt = true
binds = ["PciRoot(0x0)"]
controller_name = "Root Bridge"
image = "pe32"
debug = "nb10"
debug_path = "c:\\b\\Bus.pdb"

[[drivers.driver]]
name = "Excl"
exclusive = true
binds = ["PciRoot(0x0)/Pci(0x1,0x0)"]
image = "te"
debug = "mtoc"
debug_path = "/b/Excl.dll"

[[drivers.driver]]
name = { "en" = "Maker", "fr" = "Fabricant" }
languages = ["en", "fr"]
kind = "bus"
version = 0x22
binds = ["PciRoot(0x0)/Pci(0x2,0x0)", "PciRoot(0x0)/Pci(0x7,0x0)"]
controller_name = { "en" = "Function 2", "fr" = "Fonction 2" }
debug_path = "d:\\b\\Maker.pdb"
unload = true
configuration = [1, 2]
config_action = "restart"
defaults = [1]
diagnostics = [1, 2]
diagnose = { standard = "passed", extended = "failed" }
diagnostic_text = { "en" = "Lane 3 is down.", "fr" = "Voie 3 en panne." }
[[drivers.driver.child]]
path = "Ctrl(0x5)"
name = { "en" = "Made", "fr" = "Fait" }
console = ["in", "err"]
[[drivers.driver.child]]
path = "Ctrl(0x9)"
name = "Adopted by path"

[drivers.console]
ConIn = ["PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x5)", "PciRoot(0x0)/Pci(0x1,0x0)"]
)toml";

// Runs each test against the machine above. Boot parses the text, starts the platform when it is
// not yet up, and installs what the text describes. The tests then name controllers by device-path
// text through H and drivers by name through D, and look each handle up anew, since a made child's
// handle goes when its driver stops and comes back when it starts again.
class DriversTest : public coretest::CoreTest {
 protected:
  void SetUp() override { Boot(kMachine); }
  // The base fixture comes down before the loaded machine is cleared, the reverse of how Boot
  // builds them up.
  void TearDown() override {
    coretest::CoreTest::TearDown();
    host::MachineClear();
  }
  // The order matters: the text is loaded first, the platform is running next, and only then is
  // the machine installed into it.
  void Boot(const char *text) {
    std::string error;
    ASSERT_TRUE(host::MachineLoadText(text, "d.toml", &error)) << error;
    // A test that has stopped and started the platform itself arrives here with it running, so a
    // second start is skipped. From SetUp the platform is down and is started here.
    if (!host::PlatformRunning()) Start();
    host::MachineInstall();
  }
  EFI_HANDLE H(const char *path) { return host::HandleByPathText(path); }
  EFI_HANDLE D(const char *name) { return host::DriverHandleByName(name); }
  // Returns null instead of failing the test, so it also serves to check that a protocol is
  // absent. A protocol installed with a null interface reads as null too, which is why the console
  // markers are checked by the status of HandleProtocol and not through this helper.
  template <typename T>
  T *Get(EFI_HANDLE handle, const EFI_GUID &guid) {
    void *interface = nullptr;
    if (EFI_ERROR(bs->HandleProtocol(handle, &guid, &interface))) return nullptr;
    return static_cast<T *>(interface);
  }
  // The opens of a handle's device path, as agent/controller/attributes.
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Opens(EFI_HANDLE handle) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
    UINTN count = 0;
    std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> out;
    // An error reads as an empty list, the same as a handle whose opens have all been closed.
    if (EFI_ERROR(bs->OpenProtocolInformation(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &entries, &count))) return out;
    // The entries are copied out before the pool buffer is freed, so callers hold a plain vector
    // and have nothing to release.
    out.assign(entries, entries + count);
    EXPECT_EQ(bs->FreePool(entries), EFI_SUCCESS);
    return out;
  }
  // Looks for one exact entry. The attributes must be equal and not merely contained: an open made
  // BY_DRIVER | EXCLUSIVE does not match a search for BY_DRIVER alone.
  bool HasOpen(const char *path, const char *agent, const char *controller, UINT32 attributes) {
    for (const auto &e : Opens(H(path)))
      if (e.AgentHandle == D(agent) && e.ControllerHandle == H(controller) && e.Attributes == attributes) return true;
    return false;
  }
};

// Boot has already connected the drivers by the time the body runs, so the test only reads the
// records that the start left on each device path, then asks a binding directly.
TEST_F(DriversTest, StartRecordsEveryRelation) {
  // On is the handle whose device path was opened and Agent the driver that opened it. Controller
  // equals On for a BY_DRIVER open, and is the child for a BY_CHILD_CONTROLLER open.
  struct Relation {
    const char *On, *Agent, *Controller;
    UINT32 Attributes;
  } relations[] = {
      {"PciRoot(0x0)", "Bus", "PciRoot(0x0)", EFI_OPEN_PROTOCOL_BY_DRIVER},
      {"PciRoot(0x0)", "Bus", "PciRoot(0x0)/Pci(0x1,0x0)", EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER},
      {"PciRoot(0x0)", "Bus", "PciRoot(0x0)/Pci(0x2,0x0)", EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER},
      {"PciRoot(0x0)/Pci(0x1,0x0)", "Excl", "PciRoot(0x0)/Pci(0x1,0x0)",
       EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE},
      {"PciRoot(0x0)/Pci(0x2,0x0)", "Maker", "PciRoot(0x0)/Pci(0x2,0x0)", EFI_OPEN_PROTOCOL_BY_DRIVER},
      {"PciRoot(0x0)/Pci(0x2,0x0)", "Maker", "PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x5)",
       EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER},
      {"PciRoot(0x0)/Pci(0x2,0x0)", "Maker", "PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x9)",
       EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER},
  };
  // Each row is looked up on its own, so the order of the entries in the database does not matter.
  // The rows prove presence only; the count after the loop rules out extra entries on the root.
  for (const Relation &r : relations)
    EXPECT_TRUE(HasOpen(r.On, r.Agent, r.Controller, r.Attributes)) << r.On << " " << r.Agent << " " << r.Controller;
  // Adoption takes only what lies one node below the root: not the
  // grandchild, nor the root itself.
  EXPECT_EQ(Opens(H("PciRoot(0x0)")).size(), 3u);
  // The made child carries its markers; the declared one keeps its own.
  EXPECT_NE(Get<void>(H("PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x5)"), EFI_DEVICE_PATH_PROTOCOL_GUID), nullptr);
  // Only the status counts for the markers; the interface pointer is received because
  // HandleProtocol needs somewhere to put it.
  void *marker = nullptr;
  // Ctrl(0x5) is listed as Maker's child with console = ["in", "err"], so both of these markers
  // come from the driver that made the handle.
  EXPECT_EQ(bs->HandleProtocol(H("PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x5)"), &EFI_CONSOLE_IN_DEVICE_GUID, &marker),
            EFI_SUCCESS);
  EXPECT_EQ(bs->HandleProtocol(H("PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x5)"), &EFI_STANDARD_ERROR_DEVICE_GUID, &marker),
            EFI_SUCCESS);
  // Ctrl(0x9) got its "out" mark from its own controller entry, before Maker took it as a child by
  // path.
  EXPECT_EQ(bs->HandleProtocol(H("PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x9)"), &EFI_CONSOLE_OUT_DEVICE_GUID, &marker),
            EFI_SUCCESS);
  // A second start is refused by the binding itself.
  auto *binding = Get<EFI_DRIVER_BINDING_PROTOCOL>(D("Maker"), EFI_DRIVER_BINDING_PROTOCOL_GUID);
  ASSERT_NE(binding, nullptr);
  // The value comes straight from the driver's 'version' key.
  EXPECT_EQ(binding->Version, 0x22u);
  // The binding sits on the image handle itself: the handle found by the driver's name is both
  // where the protocol was found and what ImageHandle points to.
  EXPECT_EQ(binding->ImageHandle, D("Maker"));
  EXPECT_EQ(binding->Supported(binding, H("PciRoot(0x0)/Pci(0x2,0x0)"), nullptr), EFI_ALREADY_STARTED);
  // Function 1 is held by Excl, yet the answer is UNSUPPORTED and not a refusal of access, because
  // Maker's 'binds' does not list that path.
  EXPECT_EQ(binding->Supported(binding, H("PciRoot(0x0)/Pci(0x1,0x0)"), nullptr), EFI_UNSUPPORTED);
}

// One long sequence in which each step depends on the state the last one left: stop Maker, start
// it again, disconnect from the root down, then unload drivers with Maker running.
TEST_F(DriversTest, StopAndUnloadTakeTheirRelationsAway) {
  // Both handles are taken while everything is connected. Comparing the declared child's old
  // handle with a new lookup shows that the same handle survived, not that another was made at the
  // same path.
  EFI_HANDLE function = H("PciRoot(0x0)/Pci(0x2,0x0)");
  EFI_HANDLE declared = H("PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x9)");
  // With no driver and no child named, every driver that manages the function is stopped.
  EXPECT_EQ(bs->DisconnectController(function, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(H("PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x5)"), nullptr);  // made: gone
  EXPECT_EQ(H("PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x9)"), declared);  // adopted: stays
  // Three entries go at once: Maker's own BY_DRIVER open and one BY_CHILD_CONTROLLER open for each
  // of its two children.
  EXPECT_TRUE(Opens(function).empty());
  // The bus driver above still holds the function as its child.
  EXPECT_TRUE(HasOpen("PciRoot(0x0)", "Bus", "PciRoot(0x0)/Pci(0x2,0x0)", EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER));

  // Not recursive, so just the function is connected. Maker starts afresh and makes Ctrl(0x5)
  // anew, as the next line checks.
  EXPECT_EQ(bs->ConnectController(function, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_NE(H("PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x5)"), nullptr);
  // ConnectController reports NOT_FOUND when it started no driver, even though the controller is
  // in use, so a repeated connect does not read as success.
  EXPECT_EQ(bs->ConnectController(function, nullptr, nullptr, FALSE), EFI_NOT_FOUND);  // already started

  // Disconnecting the root destroys nothing it adopted but lets go of all.
  EXPECT_EQ(bs->DisconnectController(H("PciRoot(0x0)"), nullptr, nullptr), EFI_SUCCESS);
  // Bus had three opens here, its own and one for each adopted function, and gives up all of them.
  EXPECT_TRUE(Opens(H("PciRoot(0x0)")).empty());
  EXPECT_TRUE(Opens(H("PciRoot(0x0)/Pci(0x1,0x0)")).empty());  // its child's driver was stopped

  // Excl has no 'unload' key, so it refuses and its image handle stays valid. Maker sets unload =
  // true, so its handle disappears.
  struct UnloadCase {
    const char *Driver;
    EFI_STATUS Status;
    bool HandleStays;
  } cases[] = {{"Excl", EFI_UNSUPPORTED, true}, {"Maker", EFI_SUCCESS, false}};
  // The SUCCESS here also shows that the disconnect of the root had released the function, for
  // with Maker still on it the answer would be NOT_FOUND as above. It leaves Maker running, so the
  // unload below has relations to take away.
  ASSERT_EQ(bs->ConnectController(function, nullptr, nullptr, FALSE), EFI_SUCCESS);
  for (const UnloadCase &c : cases) {
    // The handle is fetched before the unload because the check afterwards needs the old value,
    // which a lookup by name could no longer supply once the image is gone.
    EFI_HANDLE image = D(c.Driver);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(bs->UnloadImage(image), c.Status) << c.Driver;
    EXPECT_EQ(host::HandleIsValid(image), c.HandleStays) << c.Driver;
  }
  // Unloading a running driver stops it first: its opens on the function are closed and the child
  // it made is destroyed.
  EXPECT_TRUE(Opens(function).empty());
  EXPECT_EQ(H("PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x5)"), nullptr);
  EXPECT_EQ(bs->ConnectController(function, nullptr, nullptr, FALSE), EFI_NOT_FOUND);  // no driver left for it
}

// One table of names is served through two protocols that differ in how they spell a language:
// three-letter ISO 639-2 codes in the first version, RFC 4646 codes such as "fr" in the second.
TEST_F(DriversTest, ComponentNamesByLanguage) {
  EFI_HANDLE maker = D("Maker");
  auto *name1 = Get<EFI_COMPONENT_NAME_PROTOCOL>(maker, EFI_COMPONENT_NAME_PROTOCOL_GUID);
  auto *name2 = Get<EFI_COMPONENT_NAME2_PROTOCOL>(maker, EFI_COMPONENT_NAME2_PROTOCOL_GUID);
  ASSERT_NE(name1, nullptr);
  ASSERT_NE(name2, nullptr);
  // The first version runs its codes together three letters at a time, so "engfra" is two
  // languages. The second separates them with semicolons.
  EXPECT_STREQ(reinterpret_cast<const char *>(name1->SupportedLanguages), "engfra");
  EXPECT_STREQ(reinterpret_cast<const char *>(name2->SupportedLanguages), "en;fr");
  // The child is one that Maker made below the function. The other handle belongs to Excl and
  // stands for a controller and a child that Maker knows nothing of.
  EFI_HANDLE function = H("PciRoot(0x0)/Pci(0x2,0x0)");
  EFI_HANDLE child = H("PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x5)");
  EFI_HANDLE other = H("PciRoot(0x0)/Pci(0x1,0x0)");
  // Version picks the protocol, and Child is only looked at together with a Controller. The rows
  // pair each code with the protocol that does not take it, and "FR" shows that the second version
  // ignores case.
  struct NameCase {
    int Version;
    const char *Language;
    EFI_HANDLE Controller, Child;  // Controller null: the driver's name
    EFI_STATUS Status;
    const char *Name;
  } cases[] = {
      {1, "eng", nullptr, nullptr, EFI_SUCCESS, "Maker"},
      {1, "fra", nullptr, nullptr, EFI_SUCCESS, "Fabricant"},
      {1, "fr", nullptr, nullptr, EFI_UNSUPPORTED, nullptr},  // an RFC code asked of the first version
      {2, "fr", nullptr, nullptr, EFI_SUCCESS, "Fabricant"},
      {2, "FR", nullptr, nullptr, EFI_SUCCESS, "Fabricant"},
      {2, "fra", nullptr, nullptr, EFI_UNSUPPORTED, nullptr},
      {2, "de", nullptr, nullptr, EFI_UNSUPPORTED, nullptr},
      {2, "en", function, nullptr, EFI_SUCCESS, "Function 2"},
      {1, "fra", function, nullptr, EFI_SUCCESS, "Fonction 2"},
      {2, "fr", function, child, EFI_SUCCESS, "Fait"},
      {2, "en", function, child, EFI_SUCCESS, "Made"},
      {2, "en", other, nullptr, EFI_UNSUPPORTED, nullptr},   // not its controller
      {2, "en", function, other, EFI_UNSUPPORTED, nullptr},  // not its child
  };
  for (const NameCase &c : cases) {
    CHAR16 *name = nullptr;
    auto *language = reinterpret_cast<const CHAR8 *>(c.Language);
    EFI_STATUS status;
    // A null Controller selects GetDriverName and is never passed to GetControllerName.
    if (!c.Controller)
      status = c.Version == 1 ? name1->GetDriverName(name1, language, &name) : name2->GetDriverName(name2, language, &name);
    else if (c.Version == 1)
      status = name1->GetControllerName(name1, c.Controller, c.Child, language, &name);
    else
      status = name2->GetControllerName(name2, c.Controller, c.Child, language, &name);
    EXPECT_EQ(status, c.Status) << c.Version << " " << c.Language;
    // The text is compared only after a success. The pointer is not freed, as the string belongs
    // to the driver.
    if (c.Name && status == EFI_SUCCESS) EXPECT_EQ(test_text::Narrow(name), c.Name) << c.Language;
  }
  // Without languages of its own a driver speaks English alone.
  auto *bus = Get<EFI_COMPONENT_NAME2_PROTOCOL>(D("Bus"), EFI_COMPONENT_NAME2_PROTOCOL_GUID);
  ASSERT_NE(bus, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char *>(bus->SupportedLanguages), "en");
}

// The expected answers all follow from Maker's keys: config_action gives the action, defaults
// lists the accepted default types, and diagnose maps each test type to an outcome.
TEST_F(DriversTest, ConfigurationAndDiagnosticsAnswer) {
  EFI_HANDLE maker = D("Maker"), function = H("PciRoot(0x0)/Pci(0x2,0x0)");
  auto *config = Get<EFI_DRIVER_CONFIGURATION2_PROTOCOL>(maker, EFI_DRIVER_CONFIGURATION2_PROTOCOL_GUID);
  auto *diag1 = Get<EFI_DRIVER_DIAGNOSTICS_PROTOCOL>(maker, EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID);
  auto *diag2 = Get<EFI_DRIVER_DIAGNOSTICS2_PROTOCOL>(maker, EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID);
  ASSERT_NE(config, nullptr);
  ASSERT_NE(diag2, nullptr);
  ASSERT_NE(diag1, nullptr);
  // Bus has no 'configuration' key, so the protocol is not installed on it at all.
  EXPECT_EQ(Get<void>(D("Bus"), EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID), nullptr);
  // Starts as None so that the RestartController read below can only have been written by
  // SetOptions.
  EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED action = EfiDriverConfigurationActionNone;
  EXPECT_EQ(config->SetOptions(config, function, nullptr, reinterpret_cast<const CHAR8 *>("en"), &action), EFI_SUCCESS);
  EXPECT_EQ(action, EfiDriverConfigurationActionRestartController);
  EXPECT_EQ(config->OptionsValid(config, function, nullptr), EFI_SUCCESS);
  // defaults = [1] means that type 1 is accepted and type 0, tried next, is not.
  EXPECT_EQ(config->ForceDefaults(config, function, nullptr, 1, &action), EFI_SUCCESS);
  EXPECT_EQ(config->ForceDefaults(config, function, nullptr, 0, &action), EFI_UNSUPPORTED);
  // Maker does not manage the root, so it has no options to judge there.
  EXPECT_EQ(config->OptionsValid(config, H("PciRoot(0x0)"), nullptr), EFI_UNSUPPORTED);

  // ErrorType says whether an error GUID must come back. Text is the expected report, or null
  // where the call is refused before a report is made. The report comes with a passed run as well
  // as a failed one.
  struct DiagCase {
    int Version;
    EFI_DRIVER_DIAGNOSTIC_TYPE Type;
    const char *Language;
    EFI_STATUS Status;
    bool ErrorType;
    const char *Text;
  } cases[] = {
      {2, EfiDriverDiagnosticTypeStandard, "en", EFI_SUCCESS, false, "Lane 3 is down."},
      {2, EfiDriverDiagnosticTypeExtended, "fr", EFI_DEVICE_ERROR, true, "Voie 3 en panne."},
      {1, EfiDriverDiagnosticTypeExtended, "fra", EFI_DEVICE_ERROR, true, "Voie 3 en panne."},
      {2, EfiDriverDiagnosticTypeManufacturing, "en", EFI_UNSUPPORTED, false, nullptr},
      {2, EfiDriverDiagnosticTypeCancel, "en", EFI_UNSUPPORTED, false, nullptr},
      {1, EfiDriverDiagnosticTypeStandard, "en", EFI_UNSUPPORTED, false, nullptr},
  };
  for (const DiagCase &c : cases) {
    // All three outputs are reset for each row, so nothing left by an earlier run can satisfy a
    // check.
    EFI_GUID *errorType = nullptr;
    UINTN size = 0;
    CHAR16 *buffer = nullptr;
    auto *language = reinterpret_cast<const CHAR8 *>(c.Language);
    EFI_STATUS status =
        c.Version == 2 ? diag2->RunDiagnostics(diag2, function, nullptr, c.Type, language, &errorType, &size, &buffer)
                       : diag1->RunDiagnostics(diag1, function, nullptr, c.Type, language, &errorType, &size, &buffer);
    EXPECT_EQ(status, c.Status) << c.Version << " " << c.Type;
    EXPECT_EQ(errorType != nullptr, c.ErrorType) << c.Type;
    if (c.Text) {
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(test_text::Narrow(buffer), c.Text);
      // The size is in bytes and counts the terminator: "Lane 3 is down." has 15 characters, so
      // (15 + 1) * 2 = 32.
      EXPECT_EQ(size, (strlen(c.Text) + 1) * 2);
      // The report is pool memory that passes to the caller, so each successful or failed run with
      // a text must be matched by one FreePool.
      EXPECT_EQ(bs->FreePool(buffer), EFI_SUCCESS);
    }
  }
}

// The debug file name as a reader of the loaded image's headers finds it.
std::string DebugPathOf(const UINT8 *base) {
  // Built from single bytes, low byte first, so the address need not be aligned. The 32-bit reader
  // below copies with memcpy for the same reason.
  auto u16 = [](const UINT8 *p) { return UINT16(p[0] | p[1] << 8); };
  auto u32 = [](const UINT8 *p) { UINT32 v; memcpy(&v, p, 4); return v; };
  const UINT8 *header = base;
  // An image that begins with "MZ" has a DOS header, whose field at 0x3C leads to the PE header. A
  // TE image has none and its header is at the base itself.
  if (u16(base) == 0x5A4D) header = base + (u32(base + 0x3C) & 0xFFFF);
  // Stays zero for PE. In a TE image the addresses still count the headers that were stripped, so
  // each one must be moved by the 40-byte TE header less the stripped size. With 0x200 bytes
  // stripped the shift is 40 - 512 = -472, and address 0x1000 is found at 0xE28.
  INT64 adjust = 0;
  UINT32 rva = 0, size = 0;
  if (u16(header) == 0x5A56) {
    adjust = 40 - INT64(u16(header + 6));
    rva = u32(header + 0x20);
    size = u32(header + 0x24);
  } else if (u32(header) == 0x4550) {
    // PE32+ has wider fields ahead of the data directories, so everything read from there on lies
    // 0x10 bytes further than in PE32.
    const bool plus = u16(header + 0x18) == 0x20B;
    // The debug directory is entry 6, so with six or fewer entries the header has no slot for it
    // and the bytes there mean something else.
    if (u32(header + (plus ? 0x84 : 0x74)) <= 6) return "";
    rva = u32(header + (plus ? 0xB8 : 0xA8));
    size = u32(header + (plus ? 0xBC : 0xAC));
  } else {
    // A question mark sets an unknown header apart from a known image that has no debug path,
    // which gives an empty string.
    return "?";
  }
  if (!rva) return "";
  // Each debug directory entry is 28 bytes long.
  for (UINT32 at = 0; at < size; at += 28) {
    const UINT8 *entry = base + rva + adjust + at;
    // Only entries of type 2, CodeView, that hold any data can carry a path.
    if (u32(entry + 12) != 2 || !u32(entry + 16)) continue;
    // Uses the entry's address in memory and not its file offset, since the image is read as
    // loaded.
    const UINT8 *record = base + u32(entry + 20) + adjust;
    const UINT32 signature = u32(record);
    // The three signatures read "MTOC", "RSDS" and "NB10" in memory. The path starts after a
    // different fixed part in each: 4 + 16 bytes for MTOC, 4 + 16 + 4 for RSDS, and four 4-byte
    // fields for NB10.
    if (signature == 0x434F544D) return reinterpret_cast<const char *>(record + 20);
    if (signature == 0x53445352) return reinterpret_cast<const char *>(record + 24);
    if (signature == 0x3031424E) return reinterpret_cast<const char *>(record + 16);
  }
  return "";
}

// The three drivers cover the three header forms that DebugPathOf can walk. Maker names no
// 'image', so its 0x20B shows that PE32+ is the default.
TEST_F(DriversTest, ImagesCarryTheirDebugPaths) {
  struct ImageCase {
    const char *Driver;
    UINT16 Magic;  // optional-header magic, or 0 for TE
    const char *Path;
  } cases[] = {{"Bus", 0x10B, "c:\\b\\Bus.pdb"}, {"Excl", 0, "/b/Excl.dll"}, {"Maker", 0x20B, "d:\\b\\Maker.pdb"}};
  for (const ImageCase &c : cases) {
    auto *loaded = Get<EFI_LOADED_IMAGE_PROTOCOL>(D(c.Driver), EFI_LOADED_IMAGE_PROTOCOL_GUID);
    ASSERT_NE(loaded, nullptr) << c.Driver;
    const auto *base = static_cast<const UINT8 *>(loaded->ImageBase);
    EXPECT_EQ(loaded->ImageCodeType, EfiBootServicesCode);
    EXPECT_GE(loaded->ImageSize, 0x1000u);
    if (c.Magic) {
      // Only the low byte of the header offset is read, which is enough while the PE header starts
      // below 256.
      const UINT8 *pe = base + base[0x3C];
      EXPECT_EQ(UINT16(pe[0x18] | pe[0x19] << 8), c.Magic) << c.Driver;
    } else {
      // A TE image opens with the letters "VZ", with no DOS header before them.
      EXPECT_EQ(base[0], 'V') << c.Driver;
    }
    EXPECT_EQ(DebugPathOf(base), c.Path) << c.Driver;
  }
}

// ConIn lists two device paths in the file and must come back as one multi-instance path, checked
// by walking its nodes.
TEST_F(DriversTest, ConsoleVariablesHoldEveryInstance) {
  UINT8 data[256];
  UINTN size = sizeof data;
  UINT32 attributes = 0;
  ASSERT_EQ(rt->GetVariable(u"ConIn", &EFI_GLOBAL_VARIABLE, &attributes, &size, data), EFI_SUCCESS);
  // Exact equality: the variable must not be marked non-volatile.
  EXPECT_EQ(attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
  // Two instances: the first ends with 7F 01, the whole with 7F FF.
  size_t ends = 0, instanceEnds = 0;
  // Each node starts with type, subtype and a 16-bit length that includes these four bytes.
  for (size_t at = 0; at + 4 <= size;) {
    const UINT16 length = UINT16(data[at + 2] | data[at + 3] << 8);
    // A length below 4 would leave the walk standing still or send it into the middle of a header,
    // so it ends the test.
    ASSERT_GE(length, 4);
    if (data[at] == 0x7F) (data[at + 1] == 0x01 ? instanceEnds : ends)++;
    at += length;
  }
  EXPECT_EQ(instanceEnds, 1u);
  EXPECT_EQ(ends, 1u);
  // GetVariable has changed size to the length of ConIn, so the whole buffer is offered again.
  // ConOut is absent although Ctrl(0x9) is marked "out": the marks on a controller do not fill in
  // the variables.
  size = sizeof data;
  EXPECT_EQ(rt->GetVariable(u"ConOut", &EFI_GLOBAL_VARIABLE, &attributes, &size, data), EFI_NOT_FOUND);
}

TEST_F(DriversTest, AbsentControllersAndNoConnectAreNoFault) {
  // SetUp has already installed the usual machine, so the platform is stopped and started to lose
  // those handles. Boot then finds it running and only loads and installs the new text.
  ASSERT_EQ(host::PlatformStop(), 0u);
  Start();
  // The driver names a controller no handle has; nothing connects at boot.
  Boot("[drivers]\nconnect = false\n[[drivers.controller]]\npath = \"PciRoot(0x0)\"\n"
       "[[drivers.driver]]\nname = \"Lonely\"\nbinds = [\"PciRoot(0x0)/Pci(0x1F,0x3)\", \"PciRoot(0x0)\"]\n");
  // The driver is installed even though the first path it binds has no handle behind it.
  EXPECT_NE(D("Lonely"), nullptr);
  EXPECT_TRUE(Opens(H("PciRoot(0x0)")).empty());
  // 'connect = false' holds back only the connect at boot. Asked directly, the root still finds
  // its driver.
  EXPECT_EQ(bs->ConnectController(H("PciRoot(0x0)"), nullptr, nullptr, FALSE), EFI_SUCCESS);
  // Just the BY_DRIVER open: this driver is no bus driver and adopts nothing.
  EXPECT_EQ(Opens(H("PciRoot(0x0)")).size(), 1u);
}

// Needs no platform, since a faulty text is refused while it is being loaded.
TEST(DriversFile, FaultsNameTheLine) {
  // Error holds the expected start of the message. The line it names is that of the faulty key, or
  // of the table's header when a key is missing, as in the first row.
  struct BadFile {
    const char *Text;
    const char *Error;
  } cases[] = {
      {"[drivers]\n[[drivers.driver]]\nversion = 1\n", "m.toml:2: missing key 'name'"},
      {"[drivers]\n[[drivers.driver]]\nname = \"x\"\nbinds = [\"Pci(0xZZ,0x0)\"]\n",
       "m.toml:4: 'Pci(0xZZ,0x0)' is not a device path"},
      {"[drivers]\n[[drivers.driver]]\nname = \"x\"\nkind = \"hub\"\n",
       "m.toml:4: 'kind' is one of device, bus, not 'hub'"},
      {"[drivers]\n[[drivers.driver]]\nname = \"x\"\n[[drivers.driver.child]]\npath = \"Ctrl(0x1)\"\n",
       "m.toml:4: only a bus driver makes children"},
      {"[drivers]\n[[drivers.driver]]\nname = { \"xx\" = \"y\" }\n", "m.toml:3: no ISO 639-2 code is known for 'xx'"},
      {"[drivers]\n[[drivers.driver]]\nname = \"x\"\ncontroller_name = { \"fr\" = \"y\" }\n",
       "m.toml:4: 'fr' is not one of the driver's languages"},
      {"[drivers]\n[[drivers.driver]]\nname = \"x\"\ndebug = \"rsds\"\n", "m.toml:4: a debug entry needs 'debug_path'"},
      {"[drivers]\n[[drivers.driver]]\nname = \"x\"\ndiagnostics = [3]\n",
       "m.toml:4: 'diagnostics' must list versions 1 and/or 2"},
      {"[drivers]\n[[drivers.controller]]\npath = \"PciRoot(0x0)\"\nconsole = [\"aux\"]\n",
       "m.toml:4: console marks are \"in\", \"out\" and \"err\", not 'aux'"},
      {"[drivers]\n[drivers.console]\nConsoleIn = []\n", "m.toml:3: unknown console variable 'ConsoleIn'"},
      {"[drivers]\n[[drivers.driver]]\nname = \"x\"\ncolour = 1\n", "m.toml:4: unknown key 'colour'"},
  };
  for (const BadFile &c : cases) {
    std::string error;
    EXPECT_FALSE(host::MachineLoadText(c.Text, "m.toml", &error)) << c.Text;
    // rfind with position 0 can match only at the very start, so this is a prefix test, and a
    // message may go on after the expected part.
    EXPECT_EQ(error.rfind(c.Error, 0), 0u) << c.Text << " gave: " << error;
  }
}

}  // namespace
