// The running driver model: each machine driver is an image handle with its
// loaded-image record, driver binding, names, configuration, diagnostics and
// Unload. Start opens the controller's device path (and PCI I/O when it has
// one) BY_DRIVER, or BY_DRIVER | EXCLUSIVE; a bus driver opens it
// BY_CHILD_CONTROLLER once per child, so every relation shows in the
// open-protocol information as a real firmware's does.

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/device_path/device_path_text.h"
#include "host/machine/drivers/drivers.h"
#include "host/machine/drivers/drivers_internal.h"
#include "host/platform.h"
#include "uefi/console.h"
#include "uefi/driver_model.h"
#include "uefi/global_variable.h"
#include "uefi/hii_config.h"
#include "uefi/loaded_image.h"
#include "uefi/pci.h"

namespace host::drivers {
namespace {

using device_path::PathBytes;

// Builds live UEFI drivers from the loaded description and answers their protocol calls. Install
// creates the controllers, then the driver handles, then connects them and writes the console
// variables. A protocol call arrives with its This pointer, which Owner maps back to a Driver in
// gDrivers; the per-controller services then check their target against the Managed list that
// Start fills and Stop empties. Specs, paths and strings are handed out by address, so they must
// stay in place while the protocols are installed. A child record with a Path is a handle the
// driver made; one without is a handle that already existed.
struct ChildRecord {
  EFI_HANDLE Handle;
  const DeviceSpec *Spec;      // nullptr for a handle adopted one node below
  std::unique_ptr<PathBytes> Path;  // set when the driver made the handle
};

// One controller that Start has opened and Stop has not yet released. Pointers to these records go
// stale when the Managed vector grows or shrinks.
struct ManagedRecord {
  EFI_HANDLE Controller;
  // Remembers whether Start also opened PCI I/O, so that the stop path closes the same protocols
  // that were opened.
  bool PciIo;
  std::vector<ChildRecord> Children;
};

// The protocol structures are members, so their addresses are the installed interfaces and
// identify the driver in Owner. A Driver must therefore not move once installed.
struct Driver {
  const DriverSpec *Spec = nullptr;
  // Null before installation and again after Unload, while the record itself stays in gDrivers.
  EFI_HANDLE Handle = nullptr;
  EFI_DRIVER_BINDING_PROTOCOL Binding{};
  EFI_COMPONENT_NAME_PROTOCOL Name1{};
  EFI_COMPONENT_NAME2_PROTOCOL Name2{};
  EFI_DRIVER_CONFIGURATION_PROTOCOL Config1{};
  EFI_DRIVER_CONFIGURATION2_PROTOCOL Config2{};
  EFI_DRIVER_DIAGNOSTICS_PROTOCOL Diagnostics1{};
  EFI_DRIVER_DIAGNOSTICS2_PROTOCOL Diagnostics2{};
  EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL EfiVersion{};
  EFI_LOADED_IMAGE_PROTOCOL Loaded{};
  // These back the SupportedLanguages pointers in the protocols above, so they must not change
  // after InstallDriver has taken their addresses.
  std::string IsoLanguages, RfcLanguages;
  std::vector<UINT8> Image;
  PathBytes FilePath;
  std::vector<ManagedRecord> Managed;
  std::vector<std::pair<const EFI_GUID *, void *>> Installed;  // on Handle, in order
};

// Held through unique_ptr so that growing the vector does not move a Driver whose interfaces are
// installed.
std::vector<std::unique_ptr<Driver>> gDrivers;
// Bytes of the device paths made for controllers. The installed interface points straight at them,
// hence the separate allocation for each.
std::vector<std::unique_ptr<PathBytes>> gControllerPaths;

// Diagnostics that fail name this error type.
constexpr EFI_GUID kDiagnosticErrorGuid = {
    0x7d2c8a10, 0x46e3, 0x4b9f, {0x91, 0x5a, 0x2e, 0x08, 0xc3, 0x6d, 0x17, 0xb4}};

EFI_BOOT_SERVICES *Bs() { return BootServices(); }

// HandleProtocol is used as a plain lookup here, and a handle without a device path gives nullptr,
// which SamePath accepts as no match.
const EFI_DEVICE_PATH_PROTOCOL *PathOf(EFI_HANDLE handle) {
  void *path = nullptr;
  if (EFI_ERROR(Bs()->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path))) return nullptr;
  return static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path);
}

// Sizes include the end node and are compared first, so memcmp stays within both buffers and a
// path that is merely a prefix of the other does not match.
bool SamePath(const EFI_DEVICE_PATH_PROTOCOL *path, const PathBytes &bytes) {
  const size_t size = path ? device_path::PathSize(path) : 0;
  return size != 0 && size == bytes.size() && memcmp(path, bytes.data(), size) == 0;
}

// Returns the first handle whose path is byte for byte the same; a different spelling of the same
// device in the nodes would not be found.
EFI_HANDLE HandleWithPath(const PathBytes &bytes) {
  for (EFI_HANDLE handle : Handles())
    if (SamePath(PathOf(handle), bytes)) return handle;
  return nullptr;
}

// The path's bytes without its end node.
PathBytes NodesOf(const EFI_DEVICE_PATH_PROTOCOL *path) {
  PathBytes bytes = device_path::PathCopy(path);
  if (bytes.size() >= 4) bytes.resize(bytes.size() - 4);
  return bytes;
}

// Compares the address of the given field in each driver with the This pointer. A pointer that
// belongs to no driver gives nullptr, where subtracting a member offset would give a wrong Driver.
// The field argument must name the member whose protocol was called.
template <typename T>
Driver *Owner(const T *member, T Driver::*field) {
  for (auto &d : gDrivers)
    if (&(d.get()->*field) == member) return d.get();
  return nullptr;
}

ManagedRecord *ManagedOf(Driver *d, EFI_HANDLE controller) {
  for (ManagedRecord &m : d->Managed)
    if (m.Controller == controller) return &m;
  return nullptr;
}

ChildRecord *ChildOf(ManagedRecord *m, EFI_HANDLE child) {
  for (ChildRecord &c : m->Children)
    if (c.Handle == child) return &c;
  return nullptr;
}

// Compares ASCII letters without regard to case and requires both texts to end together: EN
// matches en, but en-US does not.
bool SameText(const char *a, const std::string &b) {
  size_t i = 0;
  for (; a[i] && i < b.size(); ++i)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
  return a[i] == 0 && i == b.size();
}

// The driver's RFC 4646 code for a language asked in the protocol's form
// (ISO 639-2 for the first versions, RFC 4646 for the second); nullptr when
// the driver does not speak it.
const std::string *LanguageOf(const Driver *d, const CHAR8 *language, bool iso) {
  if (!language) return nullptr;
  const auto &codes = iso ? d->Spec->IsoLanguages : d->Spec->Languages;
  // The index found in either list picks the RFC code, because LangText is keyed by that form.
  // With en, fr and eng, fra, a request for fra matches index 1 and returns fr. Where two
  // languages share an ISO code, such as en-US and en-GB, the first one wins.
  for (size_t i = 0; i < codes.size(); ++i)
    if (SameText(reinterpret_cast<const char *>(language), codes[i])) return &d->Spec->Languages[i];
  return nullptr;
}

// The protocols want a non-const pointer, but this one leads into the spec's own text. It must not
// be null, so callers test the lookup first.
CHAR16 *Text(const std::u16string *text) { return const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(text->c_str())); }

// Arguments shared by the per-controller services: the controller must be
// one the driver manages and the child, when given, one it made of it.
EFI_STATUS CheckTarget(Driver *d, EFI_HANDLE controller, EFI_HANDLE child, ManagedRecord **managed,
                       ChildRecord **record) {
  // Covers a This pointer that Owner did not recognise, so the services can pass its result on
  // without testing it.
  if (!d || !controller) return EFI_INVALID_PARAMETER;
  *managed = ManagedOf(d, controller);
  if (!*managed) return EFI_UNSUPPORTED;
  *record = nullptr;
  // With no child given the record stays null, which callers read as a question about the
  // controller itself.
  if (child && !(*record = ChildOf(*managed, child))) return EFI_UNSUPPORTED;
  return EFI_SUCCESS;
}

// --- HII config access: a form set with no storage to read or write.

EFI_STATUS EFIAPI AccessExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                const CHAR16 **Progress, EFI_STRING *Results) {
  // Progress goes back to the start of the request, which tells the caller that none of it was
  // processed.
  if (!Progress || !Results) return EFI_INVALID_PARAMETER;
  *Progress = Request;
  *Results = nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI AccessRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                              const CHAR16 **Progress) {
  // Progress again points at the start, since no part of the configuration is taken.
  if (!Configuration || !Progress) return EFI_INVALID_PARAMETER;
  *Progress = Configuration;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI AccessCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                 EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                 EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  return EFI_UNSUPPORTED;
}

// One instance serves all handles that ask for it; its functions keep no state and do not look at
// This.
EFI_HII_CONFIG_ACCESS_PROTOCOL gConfigAccess = {AccessExtract, AccessRoute, AccessCallback};

// The marker and config-access protocols a device spec asks for.
std::vector<std::pair<const EFI_GUID *, void *>> ExtrasOf(const DeviceSpec &spec) {
  // Used for installing and for removal. Both need the same GUID and interface pairs, because
  // uninstalling matches the interface pointer as well. Markers carry no interface, so theirs is
  // null.
  std::vector<std::pair<const EFI_GUID *, void *>> out;
  if (spec.Console & MarkIn) out.push_back({&EFI_CONSOLE_IN_DEVICE_GUID, nullptr});
  if (spec.Console & MarkOut) out.push_back({&EFI_CONSOLE_OUT_DEVICE_GUID, nullptr});
  if (spec.Console & MarkErr) out.push_back({&EFI_STANDARD_ERROR_DEVICE_GUID, nullptr});
  if (spec.ConfigAccess) out.push_back({&EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, &gConfigAccess});
  return out;
}

// Skipping what is present also makes this fit for StopChild, which calls it to restore what it
// removed. The handle parameter is a copy, so the caller's variable is not changed.
void AddExtras(EFI_HANDLE handle, const DeviceSpec &spec) {
  for (const auto &[guid, interface] : ExtrasOf(spec)) {
    void *present = nullptr;
    // A handle the pci or serial piece made may carry the marker already.
    if (!EFI_ERROR(Bs()->HandleProtocol(handle, guid, &present))) continue;
    (void)Bs()->InstallProtocolInterface(&handle, guid, EFI_NATIVE_INTERFACE, interface);  // a fresh GUID
  }
}

// --- Driver binding.

EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                            const EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  Driver *d = Owner(This, &Driver::Binding);
  if (!d || !Controller) return EFI_INVALID_PARAMETER;
  // Supported compares the whole path with the binds, so a device below a bound controller does
  // not count as bound.
  const EFI_DEVICE_PATH_PROTOCOL *path = PathOf(Controller);
  if (!path || std::none_of(d->Spec->Binds.begin(), d->Spec->Binds.end(),
                            [&](const PathBytes &bind) { return SamePath(path, bind); }))
    return EFI_UNSUPPORTED;
  // Tested before the trial open below, so the open and close pair is not run on a controller that
  // this driver already holds.
  if (ManagedOf(d, Controller)) return EFI_ALREADY_STARTED;
  if (d->Spec->Exclusive) return EFI_SUCCESS;  // an exclusive open takes the device from its drivers
  void *interface = nullptr;
  // A trial open: if another driver holds the controller, its status is passed on. The open is
  // closed again at once, because Supported must leave the controller as it found it.
  EFI_STATUS status = Bs()->OpenProtocol(Controller, &EFI_DEVICE_PATH_PROTOCOL_GUID, &interface, d->Handle,
                                         Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(status)) return status;
  (void)Bs()->CloseProtocol(Controller, &EFI_DEVICE_PATH_PROTOCOL_GUID, d->Handle, Controller);  // opened just now
  return EFI_SUCCESS;
}

// Makes or adopts one child of the controller and opens the controller's
// protocols for it.
void AddChild(Driver *d, ManagedRecord &m, const DeviceSpec *spec, EFI_HANDLE existing, const PathBytes &path) {
  // A null existing handle means the child has to be made from path; otherwise path is not used
  // and child.Path stays null, which later tells StopChild not to remove the handle.
  ChildRecord child{existing, spec, nullptr};
  if (!child.Handle) {
    // The protocol database keeps the raw pointer to these bytes. Owning them through unique_ptr
    // lets the ChildRecord move into Children without moving the bytes.
    child.Path = std::make_unique<PathBytes>(path);
    if (EFI_ERROR(Bs()->InstallProtocolInterface(&child.Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                 EFI_NATIVE_INTERFACE, child.Path->data())))
      return;
    AddExtras(child.Handle, *spec);
  }
  void *interface = nullptr;
  if (EFI_ERROR(Bs()->OpenProtocol(m.Controller, &EFI_DEVICE_PATH_PROTOCOL_GUID, &interface, d->Handle,
                                   child.Handle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER)))
    return;
  if (m.PciIo)
    (void)Bs()->OpenProtocol(m.Controller, &EFI_PCI_IO_PROTOCOL_GUID, &interface, d->Handle, child.Handle,
                             EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);  // the device path open records the child
  m.Children.push_back(std::move(child));
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                        const EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  Driver *d = Owner(This, &Driver::Binding);
  if (!d || !Controller) return EFI_INVALID_PARAMETER;
  if (ManagedOf(d, Controller)) return EFI_ALREADY_STARTED;
  // With EXCLUSIVE the firmware first tries to disconnect drivers that hold the protocol, so the
  // open can succeed where BY_DRIVER alone would be refused.
  const UINT32 attributes =
      EFI_OPEN_PROTOCOL_BY_DRIVER | (d->Spec->Exclusive ? EFI_OPEN_PROTOCOL_EXCLUSIVE : 0);
  void *interface = nullptr;
  EFI_STATUS status =
      Bs()->OpenProtocol(Controller, &EFI_DEVICE_PATH_PROTOCOL_GUID, &interface, d->Handle, Controller, attributes);
  if (EFI_ERROR(status)) return status;
  // A plain lookup tells whether PCI I/O is there at all, so its absence is no error and just a
  // failing open is.
  bool pciIo = !EFI_ERROR(Bs()->HandleProtocol(Controller, &EFI_PCI_IO_PROTOCOL_GUID, &interface));
  // Either both protocols are held or neither: a refused PCI I/O open gives the device path back
  // before Start fails.
  if (pciIo && EFI_ERROR(Bs()->OpenProtocol(Controller, &EFI_PCI_IO_PROTOCOL_GUID, &interface, d->Handle,
                                            Controller, attributes))) {
    (void)Bs()->CloseProtocol(Controller, &EFI_DEVICE_PATH_PROTOCOL_GUID, d->Handle, Controller);  // opened above
    return EFI_ACCESS_DENIED;
  }
  // Recorded before the children are made, since the loops below find the record through ManagedOf
  // and add to it. A device driver is finished at this point.
  d->Managed.push_back({Controller, pciIo, {}});
  if (!d->Spec->Bus) return EFI_SUCCESS;
  const PathBytes base = NodesOf(PathOf(Controller));
  // The child's whole path is the controller's nodes, its own nodes and one end node. For
  // PciRoot(0x0)/Pci(0x1,0x0), 12 + 6 = 18 bytes, a child of one 8-byte node gives 18 + 8 + 4 =
  // 30.
  for (const DeviceSpec &spec : d->Spec->Children) {
    PathBytes path = base;
    path.insert(path.end(), spec.Nodes.begin(), spec.Nodes.end());
    device_path::AppendEnd(path);
    ManagedRecord &m = *ManagedOf(d, Controller);
    // A handle that already has this path is taken over instead of duplicated. It keeps its spec,
    // and so its name, but has no Path of its own.
    AddChild(d, m, &spec, HandleWithPath(path), path);
  }
  // Runs after the declared children so that ChildOf can recognise them and they are not added
  // twice.
  if (d->Spec->Adopt)
    for (EFI_HANDLE handle : Handles()) {
      const EFI_DEVICE_PATH_PROTOCOL *path = PathOf(handle);
      if (!path || handle == Controller) continue;
      PathBytes nodes = NodesOf(path);
      // Keeps paths that begin with the controller's nodes and go on beyond them. The size test
      // comes first, so memcmp does not run past a shorter path.
      if (nodes.size() <= base.size() || memcmp(nodes.data(), base.data(), base.size()) != 0) continue;
      const auto *next = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(nodes.data() + base.size());
      const UINT16 length = device_path::NodeLength(next);
      ManagedRecord &m = *ManagedOf(d, Controller);
      // The node after the base must reach exactly to the end. With a base of 18 and a node of 8,
      // a path of 26 bytes is a direct child, while one of 34 lies deeper and is passed over. A
      // length under 4 is less than a node header and cannot be a real node.
      if (length < 4 || base.size() + length != nodes.size() || ChildOf(&m, handle)) continue;
      AddChild(d, m, nullptr, handle, {});
    }
  return EFI_SUCCESS;
}

// Lets go of one child: a made one is removed with its protocols (its own
// drivers are asked to stop first, as uninstalling does), an adopted one is
// disconnected and stays.
bool StopChild(Driver *d, ManagedRecord &m, ChildRecord &child) {
  if (!child.Path) {
    (void)Bs()->DisconnectController(child.Handle, nullptr, nullptr);  // the handle stays either way
  }
  (void)Bs()->CloseProtocol(m.Controller, &EFI_DEVICE_PATH_PROTOCOL_GUID, d->Handle, child.Handle);  // opened at Start
  // Mirrors AddChild, which opened PCI I/O for the child when the controller had it.
  if (m.PciIo) (void)Bs()->CloseProtocol(m.Controller, &EFI_PCI_IO_PROTOCOL_GUID, d->Handle, child.Handle);
  if (!child.Path) return true;
  // The extras go before the device path, since a handle disappears with its last protocol and
  // would no longer be there to take them off.
  for (const auto &[guid, interface] : ExtrasOf(*child.Spec))
    (void)Bs()->UninstallProtocolInterface(child.Handle, guid, interface);  // ours, held by nobody
  // Uninstalling makes the firmware disconnect the drivers that hold the path, and it fails if one
  // of them refuses.
  if (EFI_ERROR(Bs()->UninstallProtocolInterface(child.Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, child.Path->data()))) {
    // A driver on the child would not let go: the child stays ours.
    AddExtras(child.Handle, *child.Spec);
    void *interface = nullptr;
    (void)Bs()->OpenProtocol(m.Controller, &EFI_DEVICE_PATH_PROTOCOL_GUID, &interface, d->Handle, child.Handle,
                             EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);  // as before the stop
    // On false the caller must keep the ChildRecord, because the path still installed on the child
    // points into its Path bytes.
    return false;
  }
  return true;
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                       EFI_HANDLE *ChildHandleBuffer) {
  Driver *d = Owner(This, &Driver::Binding);
  // A count without a buffer is refused before anything is touched.
  if (!d || !Controller || (NumberOfChildren && !ChildHandleBuffer)) return EFI_INVALID_PARAMETER;
  ManagedRecord *m = ManagedOf(d, Controller);
  // RefuseStop is tested before any close, so a refusing driver keeps its controller and children
  // exactly as they were.
  if (!m || d->Spec->RefuseStop) return EFI_DEVICE_ERROR;
  // Follows the UEFI two-step stop: a call with children releases those children and leaves the
  // controller open, and a later call with a count of zero releases the controller.
  if (NumberOfChildren) {
    bool failed = false;
    for (UINTN i = 0; i < NumberOfChildren; ++i) {
      ChildRecord *child = ChildOf(m, ChildHandleBuffer[i]);
      // A handle that is not a child of this controller is skipped and does not make the call
      // fail.
      if (!child) continue;
      if (!StopChild(d, *m, *child)) {
        // One stubborn child does not stop the others from being released; the failure is reported
        // after the loop.
        failed = true;
        continue;
      }
      // Stopping a child can bring a nested Stop on this same driver, which would shift Managed,
      // so the record is looked up again before its list is changed.
      m = ManagedOf(d, Controller);
      const EFI_HANDLE gone = ChildHandleBuffer[i];
      // Erasing the record frees the path bytes of a made child, which is why it waits until
      // StopChild has uninstalled them.
      m->Children.erase(std::remove_if(m->Children.begin(), m->Children.end(),
                                       [&](const ChildRecord &c) { return c.Handle == gone; }),
                        m->Children.end());
    }
    return failed ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  }
  // The controller stays open while a child remains, as the child depends on it. Callers have to
  // stop the children first.
  if (!m->Children.empty()) return EFI_DEVICE_ERROR;
  (void)Bs()->CloseProtocol(Controller, &EFI_DEVICE_PATH_PROTOCOL_GUID, d->Handle, Controller);  // opened at Start
  if (m->PciIo) (void)Bs()->CloseProtocol(Controller, &EFI_PCI_IO_PROTOCOL_GUID, d->Handle, Controller);
  // The pointer difference gives the record's index. The erase invalidates m, so nothing may use
  // it afterwards.
  d->Managed.erase(d->Managed.begin() + (m - d->Managed.data()));
  return EFI_SUCCESS;
}

// The names of a controller: those of the bind it matched, else the driver's.
const LangText *ControllerNames(const Driver *d, EFI_HANDLE controller) {
  const EFI_DEVICE_PATH_PROTOCOL *path = PathOf(controller);
  // BindNames runs parallel to Binds. A bind given as a bare path has an empty name and falls
  // through to ControllerName, which may itself be empty.
  for (size_t i = 0; i < d->Spec->Binds.size(); ++i)
    if (SamePath(path, d->Spec->Binds[i]) && !d->Spec->BindNames[i].Empty()) return &d->Spec->BindNames[i];
  return &d->Spec->ControllerName;
}

// --- Component names (the first version takes ISO 639-2 codes, the second RFC 4646).

EFI_STATUS DriverName(Driver *d, const CHAR8 *Language, CHAR16 **DriverName, bool iso) {
  if (!d || !Language || !DriverName) return EFI_INVALID_PARAMETER;
  // An unknown language and a known one without a text both end as EFI_UNSUPPORTED. The returned
  // name belongs to the spec and must not be freed.
  const std::string *language = LanguageOf(d, Language, iso);
  const std::u16string *text = language ? d->Spec->Name.For(*language) : nullptr;
  if (!text) return EFI_UNSUPPORTED;
  *DriverName = Text(text);
  return EFI_SUCCESS;
}

EFI_STATUS ControllerName(Driver *d, EFI_HANDLE Controller, EFI_HANDLE Child, const CHAR8 *Language,
                          CHAR16 **ControllerName, bool iso) {
  if (!Language || !ControllerName) return EFI_INVALID_PARAMETER;
  ManagedRecord *m = nullptr;
  ChildRecord *child = nullptr;
  EFI_STATUS status = CheckTarget(d, Controller, Child, &m, &child);
  if (EFI_ERROR(status)) return status;
  const std::string *language = LanguageOf(d, Language, iso);
  if (!language) return EFI_UNSUPPORTED;
  // A child answers with its own name and does not fall back to the controller's. One found by
  // adopting has no spec and thus no name, so the query ends as EFI_UNSUPPORTED.
  const LangText *names = child ? (child->Spec ? &child->Spec->Name : nullptr) : ControllerNames(d, Controller);
  const std::u16string *text = names ? names->For(*language) : nullptr;
  if (!text) return EFI_UNSUPPORTED;
  *ControllerName = Text(text);
  return EFI_SUCCESS;
}

// The Name1 and Name2 entry points share the two functions above. They differ in the member that
// Owner compares and in the flag that selects ISO 639-2 or RFC 4646 codes.
EFI_STATUS EFIAPI Name1Driver(EFI_COMPONENT_NAME_PROTOCOL *This, const CHAR8 *Language, CHAR16 **Name) {
  return DriverName(Owner(This, &Driver::Name1), Language, Name, true);
}
EFI_STATUS EFIAPI Name1Controller(EFI_COMPONENT_NAME_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                  const CHAR8 *Language, CHAR16 **Name) {
  return ControllerName(Owner(This, &Driver::Name1), Controller, Child, Language, Name, true);
}
EFI_STATUS EFIAPI Name2Driver(EFI_COMPONENT_NAME2_PROTOCOL *This, const CHAR8 *Language, CHAR16 **Name) {
  return DriverName(Owner(This, &Driver::Name2), Language, Name, false);
}
EFI_STATUS EFIAPI Name2Controller(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                  const CHAR8 *Language, CHAR16 **Name) {
  return ControllerName(Owner(This, &Driver::Name2), Controller, Child, Language, Name, false);
}

// --- Driver configuration.

EFI_STATUS SetOptions(Driver *d, EFI_HANDLE Controller, EFI_HANDLE Child, const CHAR8 *Language,
                      EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *Action, bool iso) {
  // No options are shown or stored: after the target and language checks the call reports the
  // action set in the spec. A null language counts as an unknown one and gives EFI_UNSUPPORTED.
  if (!Action) return EFI_INVALID_PARAMETER;
  ManagedRecord *m = nullptr;
  ChildRecord *child = nullptr;
  EFI_STATUS status = CheckTarget(d, Controller, Child, &m, &child);
  if (EFI_ERROR(status)) return status;
  if (!LanguageOf(d, Language, iso)) return EFI_UNSUPPORTED;
  *Action = static_cast<EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED>(d->Spec->ConfigAction);
  return EFI_SUCCESS;
}

EFI_STATUS OptionsValid(Driver *d, EFI_HANDLE Controller, EFI_HANDLE Child) {
  ManagedRecord *m = nullptr;
  ChildRecord *child = nullptr;
  EFI_STATUS status = CheckTarget(d, Controller, Child, &m, &child);
  if (EFI_ERROR(status)) return status;
  // The answer is fixed by the spec and does not depend on earlier SetOptions or ForceDefaults
  // calls.
  return d->Spec->OptionsValid ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS ForceDefaults(Driver *d, EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 DefaultType,
                         EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *Action) {
  if (!Action) return EFI_INVALID_PARAMETER;
  ManagedRecord *m = nullptr;
  ChildRecord *child = nullptr;
  EFI_STATUS status = CheckTarget(d, Controller, Child, &m, &child);
  if (EFI_ERROR(status)) return status;
  const auto &types = d->Spec->DefaultTypes;
  // Default types are accepted by exact value, so a spec without a defaults list refuses all of
  // them. The action reported is the same one SetOptions gives.
  if (std::find(types.begin(), types.end(), DefaultType) == types.end()) return EFI_UNSUPPORTED;
  *Action = static_cast<EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED>(d->Spec->ConfigAction);
  return EFI_SUCCESS;
}

// As with the names, both configuration protocols end in the same three functions. The ISO flag
// matters for SetOptions alone, since the other two take no language.
EFI_STATUS EFIAPI Config1Set(EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                             const CHAR8 *Language, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *Action) {
  return SetOptions(Owner(This, &Driver::Config1), Controller, Child, Language, Action, true);
}
EFI_STATUS EFIAPI Config1Valid(EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child) {
  return OptionsValid(Owner(This, &Driver::Config1), Controller, Child);
}
EFI_STATUS EFIAPI Config1Defaults(EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                  UINT32 DefaultType, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *Action) {
  return ForceDefaults(Owner(This, &Driver::Config1), Controller, Child, DefaultType, Action);
}
EFI_STATUS EFIAPI Config2Set(EFI_DRIVER_CONFIGURATION2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                             const CHAR8 *Language, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *Action) {
  return SetOptions(Owner(This, &Driver::Config2), Controller, Child, Language, Action, false);
}
EFI_STATUS EFIAPI Config2Valid(EFI_DRIVER_CONFIGURATION2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child) {
  return OptionsValid(Owner(This, &Driver::Config2), Controller, Child);
}
EFI_STATUS EFIAPI Config2Defaults(EFI_DRIVER_CONFIGURATION2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                  UINT32 DefaultType, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *Action) {
  return ForceDefaults(Owner(This, &Driver::Config2), Controller, Child, DefaultType, Action);
}

// --- Driver diagnostics.

EFI_STATUS RunDiagnostics(Driver *d, EFI_HANDLE Controller, EFI_HANDLE Child, EFI_DRIVER_DIAGNOSTIC_TYPE Type,
                          const CHAR8 *Language, EFI_GUID **ErrorType, UINTN *BufferSize, CHAR16 **Buffer,
                          bool iso) {
  if (!Language || !ErrorType || !BufferSize || !Buffer) return EFI_INVALID_PARAMETER;
  ManagedRecord *m = nullptr;
  ChildRecord *child = nullptr;
  EFI_STATUS status = CheckTarget(d, Controller, Child, &m, &child);
  if (EFI_ERROR(status)) return status;
  const std::string *language = LanguageOf(d, Language, iso);
  // The type comes from the caller and indexes Results, which has three entries. The Cancel value
  // is 3, so this test keeps the index within 0 to 2.
  if (!language || Type >= EfiDriverDiagnosticTypeCancel) return EFI_UNSUPPORTED;
  const DiagnosticResult result = d->Spec->Results[Type];
  // An unsupported test returns before the output parameters are written, so the caller's values
  // are left alone.
  if (result == DiagnosticResult::Unsupported) return EFI_UNSUPPORTED;
  *ErrorType = nullptr;
  *BufferSize = 0;
  *Buffer = nullptr;
  // The text is optional and is given for a passed test as well as a failed one. It is copied into
  // pool memory because the caller frees the buffer. The size is in bytes with the terminator, so
  // a two-letter text gives (2 + 1) * 2 = 6.
  if (const std::u16string *text = d->Spec->DiagnosticText.For(*language)) {
    const UINTN size = (text->size() + 1) * sizeof(CHAR16);
    void *copy = nullptr;
    if (EFI_ERROR(Bs()->AllocatePool(EfiBootServicesData, size, &copy))) return EFI_OUT_OF_RESOURCES;
    memcpy(copy, text->c_str(), size);
    *Buffer = static_cast<CHAR16 *>(copy);
    *BufferSize = size;
  }
  if (result == DiagnosticResult::Passed) return EFI_SUCCESS;
  *ErrorType = const_cast<EFI_GUID *>(&kDiagnosticErrorGuid);
  // The buffer set above remains valid with this error, so the caller can show the text of a
  // failed test and still has to free it.
  return EFI_DEVICE_ERROR;
}

// These two entry points differ in the owner lookup and the language form, as the name and
// configuration ones do.
EFI_STATUS EFIAPI Diagnostics1Run(EFI_DRIVER_DIAGNOSTICS_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                  EFI_DRIVER_DIAGNOSTIC_TYPE Type, const CHAR8 *Language, EFI_GUID **ErrorType,
                                  UINTN *BufferSize, CHAR16 **Buffer) {
  return RunDiagnostics(Owner(This, &Driver::Diagnostics1), Controller, Child, Type, Language, ErrorType, BufferSize,
                        Buffer, true);
}
EFI_STATUS EFIAPI Diagnostics2Run(EFI_DRIVER_DIAGNOSTICS2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                  EFI_DRIVER_DIAGNOSTIC_TYPE Type, const CHAR8 *Language, EFI_GUID **ErrorType,
                                  UINTN *BufferSize, CHAR16 **Buffer) {
  return RunDiagnostics(Owner(This, &Driver::Diagnostics2), Controller, Child, Type, Language, ErrorType, BufferSize,
                        Buffer, false);
}

// --- Unload: stops the driver on every controller, then takes its protocols
// off the image handle, which goes with the last of them.

EFI_STATUS EFIAPI UnloadDriver(EFI_HANDLE ImageHandle) {
  Driver *d = nullptr;
  // The second condition keeps a null argument from matching a driver that was unloaded earlier,
  // whose Handle is null.
  for (auto &candidate : gDrivers)
    if (candidate->Handle == ImageHandle && ImageHandle) d = candidate.get();
  if (!d) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> controllers;
  // The handles are copied first because a successful disconnect calls Stop, which erases from
  // Managed and would break a loop over it.
  for (const ManagedRecord &m : d->Managed) controllers.push_back(m.Controller);
  // What is left managed after the tries says whether they worked.
  for (EFI_HANDLE controller : controllers) (void)Bs()->DisconnectController(controller, d->Handle, nullptr);
  // One controller that could not be released keeps the driver loaded with its protocols.
  // Controllers released before that are not connected again.
  if (!d->Managed.empty()) return EFI_ACCESS_DENIED;
  // Goes backwards through the installation order, so the loaded image, installed first, is the
  // last to leave.
  for (auto it = d->Installed.rbegin(); it != d->Installed.rend(); ++it)
    (void)Bs()->UninstallProtocolInterface(d->Handle, it->first, it->second);  // ours; nobody opens them by driver
  d->Installed.clear();
  // The record is kept, but the null handle makes DriverHandleByName and a second unload pass over
  // it.
  d->Handle = nullptr;
  return EFI_SUCCESS;
}

// Codes follow each other without a separator, since ISO 639-2 codes have a fixed length of three:
// en and fr give engfra.
std::string JoinedIso(const DriverSpec &spec) {
  std::string out;
  for (const std::string &code : spec.IsoLanguages) out += code;
  return out;
}

std::string JoinedRfc(const DriverSpec &spec) {
  std::string out;
  // RFC 4646 codes vary in length and need a semicolon between them, so en and fr give en;fr.
  for (const std::string &code : spec.Languages) out += (out.empty() ? "" : ";") + code;
  return out;
}

void InstallDriver(const DriverSpec &spec) {
  auto d = std::make_unique<Driver>();
  // Points into the loaded description, which must outlive this driver.
  d->Spec = &spec;
  d->Image = BuildImage(spec);
  d->IsoLanguages = JoinedIso(spec);
  d->RfcLanguages = JoinedRfc(spec);
  if (!spec.File.empty()) {
    // The file path node starts at the root, so a missing backslash is put in front. Drv.efi then
    // has 8 characters, and with the terminator the node data is 9 * 2 = 18 bytes.
    std::u16string name = spec.File.front() == u'\\' ? spec.File : u"\\" + spec.File;
    device_path::AppendNode(d->FilePath, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, name.c_str(),
                            (name.size() + 1) * sizeof(char16_t));
    device_path::AppendEnd(d->FilePath);
  }
  // Taken after both strings have their final content, as a later assignment could move the
  // buffers.
  auto *iso = reinterpret_cast<CHAR8 *>(d->IsoLanguages.data());
  auto *rfc = reinterpret_cast<CHAR8 *>(d->RfcLanguages.data());
  d->Loaded = {EFI_LOADED_IMAGE_PROTOCOL_REVISION,
               nullptr,
               SystemTable(),
               nullptr,
               d->FilePath.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(d->FilePath.data()),
               nullptr,
               0,
               nullptr,
               d->Image.data(),
               d->Image.size(),
               EfiBootServicesCode,
               EfiBootServicesData,
               spec.Unload ? UnloadDriver : nullptr};
  // The two handles stay null here because the image handle does not exist yet; the loop below
  // fills them in.
  d->Binding = {Supported, Start, Stop, spec.Version, nullptr, nullptr};
  d->Name1 = {Name1Driver, Name1Controller, iso};
  d->Name2 = {Name2Driver, Name2Controller, rfc};
  d->Config1 = {Config1Set, Config1Valid, Config1Defaults, iso};
  d->Config2 = {Config2Set, Config2Valid, Config2Defaults, rfc};
  d->Diagnostics1 = {Diagnostics1Run, iso};
  d->Diagnostics2 = {Diagnostics2Run, rfc};
  d->EfiVersion = {sizeof(EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL), spec.EfiVersion};

  // The first entry creates the image handle, and UnloadDriver removes the entries in reverse. The
  // optional protocols after it follow the versions the spec asks for.
  d->Installed.push_back({&EFI_LOADED_IMAGE_PROTOCOL_GUID, &d->Loaded});
  d->Installed.push_back({&EFI_DRIVER_BINDING_PROTOCOL_GUID, &d->Binding});
  if (spec.ComponentName2) d->Installed.push_back({&EFI_COMPONENT_NAME2_PROTOCOL_GUID, &d->Name2});
  if (spec.ComponentName1) d->Installed.push_back({&EFI_COMPONENT_NAME_PROTOCOL_GUID, &d->Name1});
  if (spec.Configuration2) d->Installed.push_back({&EFI_DRIVER_CONFIGURATION2_PROTOCOL_GUID, &d->Config2});
  if (spec.Configuration1) d->Installed.push_back({&EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID, &d->Config1});
  if (spec.Diagnostics2) d->Installed.push_back({&EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID, &d->Diagnostics2});
  if (spec.Diagnostics1) d->Installed.push_back({&EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID, &d->Diagnostics1});
  if (spec.HasEfiVersion)
    d->Installed.push_back({&EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL_GUID, &d->EfiVersion});
  for (const auto &[guid, interface] : d->Installed) {
    // The first pass creates the handle and writes it into Binding. The binding protocol is the
    // second entry, so it is complete by the time it is installed.
    if (!d->Handle) {
      d->Handle = InstallProtocols(nullptr, {{guid, interface}});
      d->Binding.ImageHandle = d->Binding.DriverBindingHandle = d->Handle;
    } else {
      (void)InstallProtocols(d->Handle, {{guid, interface}});  // fails the run itself
    }
  }
  AddFirmwareImage(d->Handle);
  // Moving the unique_ptr leaves the Driver at its address, so the installed interfaces stay good.
  // From here on Owner finds the driver and its protocols answer.
  gDrivers.push_back(std::move(d));
}

void InstallController(const DeviceSpec &spec) {
  PathBytes path = spec.Nodes;
  device_path::AppendEnd(path);
  // If another part of the machine already made a handle with this path, the spec's markers go
  // onto that handle and no second one appears.
  EFI_HANDLE handle = HandleWithPath(path);
  if (!handle) {
    // The bytes move to their lasting place before installation, because the interface pointer
    // refers to them from then on.
    gControllerPaths.push_back(std::make_unique<PathBytes>(std::move(path)));
    handle = InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, gControllerPaths.back()->data()}});
  }
  AddExtras(handle, spec);
}

// An empty path has size 0, and setting a variable with no data deletes it, so the variable is
// then simply absent.
void SetConsoleVariable(const ConsoleVariable &variable) {
  EFI_RUNTIME_SERVICES *rt = RuntimeServices();
  auto *name = reinterpret_cast<const CHAR16 *>(variable.Name.c_str());
  // A kept variables file may hold one with other attributes; this boot's
  // devices replace it.
  (void)rt->SetVariable(name, &EFI_GLOBAL_VARIABLE, 0, 0, nullptr);
  (void)rt->SetVariable(name, &EFI_GLOBAL_VARIABLE, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                        variable.Path.size(), variable.Path.data());  // checked paths; a full store is no fault
}

// Frees the records without uninstalling anything, so it must not run while a protocol of these
// drivers can still be called.
void Drop() {
  gDrivers.clear();
  gControllerPaths.clear();
}

}  // namespace

void Install() {
  const Description &description = Loaded();
  // Without anything to build, no stop hook is registered and existing handles are not connected
  // either.
  if (description.Controllers.empty() && description.Drivers.empty() && description.Variables.empty()) return;
  AddStopHook(Drop);
  // Controllers come before drivers and both before connecting, so that drivers find their
  // devices. The variables are written even when connect is false.
  for (const DeviceSpec &spec : description.Controllers) InstallController(spec);
  for (const DriverSpec &spec : description.Drivers) InstallDriver(spec);
  // The boot manager's connect-all: every controller that a driver takes, and
  // what they make, recursively. A controller no driver takes is no fault.
  if (description.Connect)
    for (EFI_HANDLE handle : Handles())
      if (HandleIsValid(handle) && PathOf(handle)) (void)Bs()->ConnectController(handle, nullptr, nullptr, TRUE);
  for (const ConsoleVariable &variable : description.Variables) SetConsoleVariable(variable);
}

}  // namespace host::drivers

namespace host {

EFI_HANDLE DriverHandleByName(const std::string &name) {
  for (auto &d : drivers::gDrivers) {
    // Uses the driver's first language, whichever that is. The UTF-16 text is narrowed unit by
    // unit, so names to be found this way should be ASCII.
    const std::u16string *text = d->Spec->Name.For(d->Spec->Languages.front());
    if (d->Handle && text && std::string(text->begin(), text->end()) == name) return d->Handle;
  }
  return nullptr;
}

EFI_HANDLE HandleByPathText(const std::string &text) {
  device_path::PathBytes path;
  // Widens the text byte by byte, which suits ASCII paths. A text that does not parse gives
  // nullptr, the same result as a path that no handle has.
  if (!device_path::TextToPath(std::u16string(text.begin(), text.end()), &path)) return nullptr;
  return drivers::HandleWithPath(path);
}

}  // namespace host
