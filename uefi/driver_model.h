/*
 * Declares the tables through which UEFI drivers and the firmware deal with each other. Firmware
 * asks a driver binding whether it supports a controller, starts it, and later stops it; the
 * override tables influence which driver is tried first. Name, configuration and diagnostics
 * tables are optional extras that management tools call for a driver or one of its controllers.
 * Service binding creates and destroys child handles for drivers that serve several users at once.
 * Each table is found by its GUID, and its member order is the binary contract between separately
 * built images.
 */
#pragma once
// Driver model protocols: binding, names, configuration, diagnostics, version,
// overrides and the generic service binding.

#include "uefi/base.h"
#include "uefi/device_path.h"

inline constexpr EFI_GUID EFI_DRIVER_BINDING_PROTOCOL_GUID = {
    0x18a031ab, 0xb443, 0x4d1a, {0xa5, 0xc0, 0x0c, 0x09, 0x26, 0x1e, 0x9f, 0x71}};
inline constexpr EFI_GUID EFI_COMPONENT_NAME_PROTOCOL_GUID = {
    0x107a772c, 0xd5e1, 0x11d4, {0x9a, 0x46, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
inline constexpr EFI_GUID EFI_COMPONENT_NAME2_PROTOCOL_GUID = {
    0x6a7a5cff, 0xe8d9, 0x4f70, {0xba, 0xda, 0x75, 0xab, 0x30, 0x25, 0xce, 0x14}};
inline constexpr EFI_GUID EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID = {
    0x107a772b, 0xd5e1, 0x11d4, {0x9a, 0x46, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
inline constexpr EFI_GUID EFI_DRIVER_CONFIGURATION2_PROTOCOL_GUID = {
    0xbfd7dc1d, 0x24f1, 0x40d9, {0x82, 0xe7, 0x2e, 0x09, 0xbb, 0x6b, 0x4e, 0xbe}};
inline constexpr EFI_GUID EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID = {
    0x0784924f, 0xe296, 0x11d4, {0x9a, 0x49, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
inline constexpr EFI_GUID EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID = {
    0x4d330321, 0x025f, 0x4aac, {0x90, 0xd8, 0x5e, 0xd9, 0x00, 0x17, 0x3b, 0x63}};
inline constexpr EFI_GUID EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL_GUID = {
    0x5c198761, 0x16a8, 0x4e69, {0x97, 0x2c, 0x89, 0xd6, 0x79, 0x54, 0xf8, 0x1d}};
inline constexpr EFI_GUID EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL_GUID = {
    0x6b30c738, 0xa391, 0x11d4, {0x9a, 0x3b, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
inline constexpr EFI_GUID EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL_GUID = {
    0x3bc1b285, 0x8a15, 0x4a82, {0xaa, 0xbf, 0x4d, 0x7d, 0x13, 0xfb, 0x32, 0x65}};
inline constexpr EFI_GUID EFI_PLATFORM_TO_DRIVER_CONFIGURATION_PROTOCOL_GUID = {
    0x642cd590, 0x8059, 0x4c0a, {0xa9, 0x58, 0xc5, 0xec, 0x07, 0xd2, 0x3c, 0x4b}};

// --- Driver binding ------------------------------------------------------------------------

struct EFI_DRIVER_BINDING_PROTOCOL;

// Tests a controller without taking it over. It can be called many times, also for controllers
// that are already running, so an implementation has to undo anything it opened before it returns.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_SUPPORTED)(
    EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE ControllerHandle,
    const EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
// Called after Supported has succeeded for the same controller and path. A bus driver may use
// RemainingDevicePath to create just the child named there; null leaves the choice of children to
// the driver.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_START)(
    EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE ControllerHandle,
    const EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
// Works in two stages. With a nonzero NumberOfChildren it stops the children listed in the buffer;
// with zero it ignores the buffer and releases the controller itself. A bus driver with children
// therefore sees the child call first.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_STOP)(EFI_DRIVER_BINDING_PROTOCOL *This,
                                                    EFI_HANDLE ControllerHandle,
                                                    UINTN NumberOfChildren,
                                                    EFI_HANDLE *ChildHandleBuffer);

struct EFI_DRIVER_BINDING_PROTOCOL {
  EFI_DRIVER_BINDING_SUPPORTED Supported;
  EFI_DRIVER_BINDING_START Start;
  EFI_DRIVER_BINDING_STOP Stop;
  // Ranks drivers that support the same controller: higher values are tried first, once overrides
  // have been considered.
  UINT32 Version;
  EFI_HANDLE ImageHandle;
  // Can equal ImageHandle for a driver with one binding. An image that installs several bindings
  // needs a separate handle for each further one, since a handle can hold a given protocol only
  // once.
  EFI_HANDLE DriverBindingHandle;
};
static_assert(EFI_OFFSET(EFI_DRIVER_BINDING_PROTOCOL, Version) == EFI_WIDTH(24, 12));
// Version ends at byte 28 on 64-bit targets, and 4 bytes of padding align the handle to 32. On
// 32-bit targets it ends at 16, so no padding is needed.
static_assert(EFI_OFFSET(EFI_DRIVER_BINDING_PROTOCOL, ImageHandle) == EFI_WIDTH(32, 16));
static_assert(sizeof(EFI_DRIVER_BINDING_PROTOCOL) == EFI_WIDTH(48, 24));

// --- Component name (ISO 639-2 languages) and component name 2 (RFC 4646) -------------------

struct EFI_COMPONENT_NAME_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME_GET_DRIVER_NAME)(EFI_COMPONENT_NAME_PROTOCOL *This,
                                                               const CHAR8 *Language,
                                                               CHAR16 **DriverName);
// A null ChildHandle asks for the name of the controller itself; otherwise the name of that child
// is wanted. A driver that doesn't manage the given pair returns an error, so check the status
// before using ControllerName.
typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME_GET_CONTROLLER_NAME)(
    EFI_COMPONENT_NAME_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
    const CHAR8 *Language, CHAR16 **ControllerName);

struct EFI_COMPONENT_NAME_PROTOCOL {
  EFI_COMPONENT_NAME_GET_DRIVER_NAME GetDriverName;
  EFI_COMPONENT_NAME_GET_CONTROLLER_NAME GetControllerName;
  // Three-letter codes run together without separators, so "engfra" lists two languages. Step
  // through it three characters at a time; a plain substring search could match across two codes.
  CHAR8 *SupportedLanguages;
};

struct EFI_COMPONENT_NAME2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME2_GET_DRIVER_NAME)(
    EFI_COMPONENT_NAME2_PROTOCOL *This, const CHAR8 *Language, CHAR16 **DriverName);
typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME)(
    EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
    const CHAR8 *Language, CHAR16 **ControllerName);

// Has the same shape as the older table but is a distinct type with its own GUID. The language
// format differs, so a language string for one can't be passed unchanged to the other.
struct EFI_COMPONENT_NAME2_PROTOCOL {
  EFI_COMPONENT_NAME2_GET_DRIVER_NAME GetDriverName;
  EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME GetControllerName;
  // Language tags vary in length and are separated by semicolons, as in "en;fr-CA". Split at the
  // semicolons instead of using a fixed step.
  CHAR8 *SupportedLanguages;
};

// --- Driver configuration 1 and 2 --------------------------------------------------------------

enum EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED {
  EfiDriverConfigurationActionNone,
  EfiDriverConfigurationActionStopController,
  EfiDriverConfigurationActionRestartController,
  EfiDriverConfigurationActionRestartPlatform,
  // An upper bound for range checks, equal to 4 here, not an action a driver should report.
  EfiDriverConfigurationActionMaximum
};

inline constexpr UINT32 EFI_DRIVER_CONFIGURATION_SAFE_DEFAULTS = 0x00000000;
inline constexpr UINT32 EFI_DRIVER_CONFIGURATION_MANUFACTURING_DEFAULTS = 0x00000001;
inline constexpr UINT32 EFI_DRIVER_CONFIGURATION_CUSTOM_DEFAULTS = 0x00000002;
inline constexpr UINT32 EFI_DRIVER_CONFIGURATION_PERFORMANCE_DEFAULTS = 0x00000003;
// The standard's own spelling.
inline constexpr UINT32 EFI_DRIVER_CONFIGURATION_PERORMANCE_DEFAULTS = 0x00000003;

struct EFI_DRIVER_CONFIGURATION_PROTOCOL;

// May interact with the user before it returns. ActionRequired is an output: the driver doesn't
// stop or restart anything itself but tells the caller what must be done for the new options to
// take effect.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION_SET_OPTIONS)(
    EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
    const CHAR8 *Language, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);
// Only checks the current options and has no ActionRequired output. The usual order is to check
// first, and to call SetOptions or ForceDefaults if the check fails.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION_OPTIONS_VALID)(
    EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle);
// DefaultType takes one of the EFI_DRIVER_CONFIGURATION_*_DEFAULTS values. They are plain numbers,
// not flags: combining 1 and 2 would select the performance set, 3.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION_FORCE_DEFAULTS)(
    EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
    UINT32 DefaultType, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);

struct EFI_DRIVER_CONFIGURATION_PROTOCOL {
  EFI_DRIVER_CONFIGURATION_SET_OPTIONS SetOptions;
  EFI_DRIVER_CONFIGURATION_OPTIONS_VALID OptionsValid;
  EFI_DRIVER_CONFIGURATION_FORCE_DEFAULTS ForceDefaults;
  CHAR8 *SupportedLanguages;
};

struct EFI_DRIVER_CONFIGURATION2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION2_SET_OPTIONS)(
    EFI_DRIVER_CONFIGURATION2_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
    const CHAR8 *Language, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION2_OPTIONS_VALID)(
    EFI_DRIVER_CONFIGURATION2_PROTOCOL *This, EFI_HANDLE ControllerHandle,
    EFI_HANDLE ChildHandle);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION2_FORCE_DEFAULTS)(
    EFI_DRIVER_CONFIGURATION2_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
    UINT32 DefaultType, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);

// Repeats the first configuration table with its own This type, so the pointers of the two aren't
// interchangeable in C++. SupportedLanguages uses the semicolon-separated form.
struct EFI_DRIVER_CONFIGURATION2_PROTOCOL {
  EFI_DRIVER_CONFIGURATION2_SET_OPTIONS SetOptions;
  EFI_DRIVER_CONFIGURATION2_OPTIONS_VALID OptionsValid;
  EFI_DRIVER_CONFIGURATION2_FORCE_DEFAULTS ForceDefaults;
  CHAR8 *SupportedLanguages;
};

// --- Driver diagnostics 1 and 2 ----------------------------------------------------------------

enum EFI_DRIVER_DIAGNOSTIC_TYPE {
  EfiDriverDiagnosticTypeStandard = 0,
  EfiDriverDiagnosticTypeExtended = 1,
  EfiDriverDiagnosticTypeManufacturing = 2,
  EfiDriverDiagnosticTypeCancel = 3,
  // Follows Cancel and so equals 4. It serves as a bound and isn't a kind of test to request.
  EfiDriverDiagnosticTypeMaximum
};

struct EFI_DRIVER_DIAGNOSTICS_PROTOCOL;

// Returns more than a status: ErrorType, BufferSize and Buffer describe what the test found. The
// driver allocates Buffer from pool and the caller frees it. Extended and manufacturing tests can
// take long or disturb the device.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_DIAGNOSTICS_RUN_DIAGNOSTICS)(
    EFI_DRIVER_DIAGNOSTICS_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
    EFI_DRIVER_DIAGNOSTIC_TYPE DiagnosticType, const CHAR8 *Language, EFI_GUID **ErrorType,
    UINTN *BufferSize, CHAR16 **Buffer);

struct EFI_DRIVER_DIAGNOSTICS_PROTOCOL {
  EFI_DRIVER_DIAGNOSTICS_RUN_DIAGNOSTICS RunDiagnostics;
  CHAR8 *SupportedLanguages;
};

struct EFI_DRIVER_DIAGNOSTICS2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_DRIVER_DIAGNOSTICS2_RUN_DIAGNOSTICS)(
    EFI_DRIVER_DIAGNOSTICS2_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
    EFI_DRIVER_DIAGNOSTIC_TYPE DiagnosticType, const CHAR8 *Language, EFI_GUID **ErrorType,
    UINTN *BufferSize, CHAR16 **Buffer);

// Differs from the first diagnostics table in its GUID, its This type and the language format, so
// keep track of which of the two was located.
struct EFI_DRIVER_DIAGNOSTICS2_PROTOCOL {
  EFI_DRIVER_DIAGNOSTICS2_RUN_DIAGNOSTICS RunDiagnostics;
  CHAR8 *SupportedLanguages;
};

// --- Driver-supported EFI version --------------------------------------------------------------

struct EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL {
  UINT32 Length; // size of this record
  // Packs the major revision into the upper 16 bits and the minor into the lower 16, so later
  // revisions compare as larger numbers.
  UINT32 FirmwareVersion;
};
// This protocol is plain data without function pointers, so its size is the same on 32-bit and
// 64-bit targets. Length should be set to 8.
static_assert(sizeof(EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL) == 8);

// --- Overrides ------------------------------------------------------------------------------------

struct EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL;

// DriverImageHandle is both input and output: start with a null handle, then pass back the
// previous result to get the next driver, until the call reports that there are no more.
typedef EFI_STATUS(EFIAPI *EFI_PLATFORM_DRIVER_OVERRIDE_GET_DRIVER)(
    EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL *This, EFI_HANDLE ControllerHandle,
    EFI_HANDLE *DriverImageHandle);
// Iterates in the same way but yields paths of drivers that may not be loaded yet. The caller
// loads such an image, then reports its new handle through DriverLoaded so that GetDriver can
// return it.
typedef EFI_STATUS(EFIAPI *EFI_PLATFORM_DRIVER_OVERRIDE_GET_DRIVER_PATH)(
    EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL *This, EFI_HANDLE ControllerHandle,
    EFI_DEVICE_PATH_PROTOCOL **DriverImagePath);
typedef EFI_STATUS(EFIAPI *EFI_PLATFORM_DRIVER_OVERRIDE_DRIVER_LOADED)(
    EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL *This, EFI_HANDLE ControllerHandle,
    const EFI_DEVICE_PATH_PROTOCOL *DriverImagePath, EFI_HANDLE DriverImageHandle);

struct EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL {
  EFI_PLATFORM_DRIVER_OVERRIDE_GET_DRIVER GetDriver;
  EFI_PLATFORM_DRIVER_OVERRIDE_GET_DRIVER_PATH GetDriverPath;
  EFI_PLATFORM_DRIVER_OVERRIDE_DRIVER_LOADED DriverLoaded;
};

struct EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL;

// Needs no ControllerHandle because the table is installed on the controller's own handle by its
// bus driver. Iteration again starts from a null handle.
typedef EFI_STATUS(EFIAPI *EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_GET_DRIVER)(
    EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL *This, EFI_HANDLE *DriverImageHandle);

struct EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL {
  EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_GET_DRIVER GetDriver;
};

// --- Service binding (one GUID per service; the table is the same for all) ---------------------

struct EFI_SERVICE_BINDING_PROTOCOL;

// Set *ChildHandle to null to have a new handle created. A non-null value asks for the service to
// be added to that existing handle, so an uninitialized variable is an error.
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_CREATE_CHILD)(EFI_SERVICE_BINDING_PROTOCOL *This,
                                                             EFI_HANDLE *ChildHandle);
// Takes the handle by value, so the caller's variable keeps the old value and should be cleared.
// Call it on the same service binding instance that created the child.
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_DESTROY_CHILD)(EFI_SERVICE_BINDING_PROTOCOL *This,
                                                              EFI_HANDLE ChildHandle);

// The table doesn't say which service it belongs to; only the GUID used to locate it does. Keep
// that association when storing the pointer.
struct EFI_SERVICE_BINDING_PROTOCOL {
  EFI_SERVICE_BINDING_CREATE_CHILD CreateChild;
  EFI_SERVICE_BINDING_DESTROY_CHILD DestroyChild;
};
