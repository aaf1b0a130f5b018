#pragma once
// The drivers section as read from the machine file, shared by its reader,
// the images it builds and the running model.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/device_path/device_path.h"
#include "uefi/uefi.h"

namespace host::drivers {

// A text per language (RFC 4646 codes, in the driver's order). One text
// without a language stands for every language of the driver.
struct LangText {
  std::vector<std::pair<std::string, std::u16string>> ByLanguage;
  std::u16string Any;
  bool HasAny = false;
  bool Empty() const { return !HasAny && ByLanguage.empty(); }
  // nullptr when there is no text for that language.
  const std::u16string *For(const std::string &language) const;
};

// The console marker protocols a device carries.
enum ConsoleMark : unsigned { MarkIn = 1, MarkOut = 2, MarkErr = 4 };

// A device handle: a controller the section declares, or a child a bus
// driver makes (its path is then relative to the controller's).
struct DeviceSpec {
  std::string PathText;
  device_path::PathBytes Nodes;  // without the end node
  LangText Name;                 // children only: the controller name of the child
  unsigned Console = 0;
  bool ConfigAccess = false;
};

enum class ImageKind { Pe32, Pe32Plus, Te };
enum class DebugKind { None, Nb10, Rsds, Mtoc };

enum class DiagnosticResult { Unsupported, Passed, Failed };

struct DriverSpec {
  LangText Name;                       // its first language's text is the driver's name
  std::vector<std::string> Languages;  // RFC 4646, in order
  std::vector<std::string> IsoLanguages;  // ISO 639-2, the same order
  UINT32 Version = 0x10;
  bool Bus = false;
  bool Adopt = false;       // a bus driver's children include the handles one node below
  bool Exclusive = false;   // opens its controllers BY_DRIVER | EXCLUSIVE
  std::vector<std::string> BindTexts;
  std::vector<device_path::PathBytes> Binds;  // whole paths with their end node
  std::vector<LangText> BindNames;            // per bind; an empty one takes ControllerName
  LangText ControllerName;
  std::vector<DeviceSpec> Children;

  ImageKind Image = ImageKind::Pe32Plus;
  DebugKind Debug = DebugKind::None;
  std::string DebugPath;
  std::u16string File;

  bool ComponentName1 = true, ComponentName2 = true;
  bool Configuration1 = false, Configuration2 = false;
  UINT32 ConfigAction = 0;  // EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED of SetOptions
  bool OptionsValid = true;
  std::vector<UINT32> DefaultTypes;  // accepted by ForceDefaults
  bool Diagnostics1 = false, Diagnostics2 = false;
  DiagnosticResult Results[3] = {};  // standard, extended, manufacturing
  LangText DiagnosticText;
  bool Unload = false;
  bool RefuseStop = false;  // Stop fails: the driver will not let go
  bool HasEfiVersion = false;
  UINT32 EfiVersion = 0;
};

struct ConsoleVariable {
  std::u16string Name;
  device_path::PathBytes Path;  // multi-instance, ends with the end node
};

struct Description {
  bool Connect = true;
  std::vector<DeviceSpec> Controllers;
  std::vector<DriverSpec> Drivers;
  std::vector<ConsoleVariable> Variables;
};

// The section last read (empty when the file had none).
Description &Loaded();

// The bytes of a driver's image: headers of its kind with a debug directory.
std::vector<UINT8> BuildImage(const DriverSpec &spec);

}  // namespace host::drivers
