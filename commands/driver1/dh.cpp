// dh: handles with the names of their protocols, one handle in detail, and
// the driver-model view of a handle (what manages it, its parents and
// children, and what a driver manages).

#include "commands/driver1/driver1.h"
#include "strings/driver1_strings.h"
#include "support/binding.h"
#include "support/handle_info.h"
#include "support/protocol_names.h"
#include "support/registry.h"
#include "support/text.h"
#include "uefi/device_path_text.h"
#include "uefi/driver_model.h"
#include "uefi/loaded_image.h"
#include "uefi/shell.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

namespace {

// Turns the command line into one of three walks: the handles that carry one protocol, a single
// handle, or all numbered handles. CommandDh packs the language and the output options into a
// DhView, and each walk ends in DhHandleShow, which picks the line layout and may go on to
// DhDriverModelDump. The helpers below these return pool strings or NULL. Their callers wrap the
// strings in PoolPtr and print a placeholder or empty text for NULL, so a failed lookup costs one
// field and not the run.
constexpr ParamTableRow DhParams[] = {
    {u"-p", ParamRowValue}, {u"-d", ParamRowFlag},   {u"-v", ParamRowFlag}, {u"-verbose", ParamRowFlag},
    {u"-sfo", ParamRowFlag}, {u"-l", ParamRowValue}, {NULL, ParamRowEnd}};

constexpr EFI_SHELL_DEVICE_NAME_FLAGS NameOrPath = EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH;

// How one dh run shows its handles.
struct DhView {
  // Borrowed from languageOwner in CommandDh, which must outlive the view. NULL when -l was not
  // given.
  const CHAR8 *Language;
  BOOLEAN Sfo;
  BOOLEAN DriverModel;
};

// The handle's protocol names, each between colour markers, Separator between
// them and once more at the end; with WithDetails each protocol's dump after
// its name (in parentheses, or after a separator when Verbose). NULL for none.
CHAR16 *DhProtocolList(EFI_HANDLE Handle, const CHAR8 *Language, const CHAR16 *Separator, BOOLEAN Verbose,
                       BOOLEAN WithDetails) {
  EFI_GUID **guids = NULL;
  UINTN count = 0;
  // The firmware allocates the pointer array and leaves it to the caller to free. The GUIDs it
  // points to stay with the firmware, so owner frees the array alone.
  if (EFI_ERROR(LibBootServices->ProtocolsPerHandle(Handle, &guids, &count))) return NULL;
  PoolPtr<EFI_GUID *> owner(guids);
  CHAR16 *text = NULL;
  UINTN size = 0;
  for (UINTN index = 0; index < count; ++index) {
    PoolPtr<CHAR16> name(ProtocolNameOfGuid(guids[index], Language));
    if (name.Get() != NULL) {
      // The separator goes in only when the text already holds something. With ";" the protocols A
      // and B build up as %HA%N;%HB%N, and the append after the loop closes the list to
      // %HA%N;%HB%N; in the end.
      if (text != NULL) (void)WStrGrowAppend(&text, &size, Separator, 0);  // a short list is still a list
      (void)WStrGrowAppend(&text, &size, u"%H", 0);
      (void)WStrGrowAppend(&text, &size, name.Get(), 0);
      (void)WStrGrowAppend(&text, &size, u"%N", 0);
    }
    // This test stands outside the name block, so a protocol without a known name can still add
    // its dump.
    if (!WithDetails) continue;
    PoolPtr<CHAR16> detail(ProtocolDumpText(Handle, guids[index], Verbose));
    // A protocol with nothing to dump keeps its bare name. With a dump D, protocol A reads
    // %HA%N(D) in the short form; the verbose form has the name, the separator and then D.
    if (detail.Get() == NULL) continue;
    (void)WStrGrowAppend(&text, &size, Verbose ? Separator : u"(", 0);
    (void)WStrGrowAppend(&text, &size, detail.Get(), 0);
    if (!Verbose) (void)WStrGrowAppend(&text, &size, u")", 0);
  }
  // The text is still NULL when no protocol gave a name or a dump. It then stays NULL instead of
  // becoming a lone separator, and the callers print an empty list.
  if (text != NULL) (void)WStrGrowAppend(&text, &size, Separator, 0);
  return text;
}

// A pool copy of the driver's component name in Language (NULL: the
// protocol's first language).
[[nodiscard]] EFI_STATUS DhDriverName(EFI_HANDLE Driver, const CHAR8 *Language, CHAR16 **Name) {
  *Name = NULL;
  // Both start as NULL because name2 later decides which interface is called and which GUID goes
  // to Driver1ProtocolDone.
  EFI_COMPONENT_NAME2_PROTOCOL *name2 = NULL;
  EFI_COMPONENT_NAME_PROTOCOL *name1 = NULL;
  CHAR8 *supported = NULL;
  // The newer protocol is tried first and the older one only when that open fails. A handle with
  // neither is reported as EFI_NOT_FOUND, which lets the caller fall back to the image path.
  if (!EFI_ERROR(LibBootServices->OpenProtocol(Driver, &EFI_COMPONENT_NAME2_PROTOCOL_GUID,
                                               reinterpret_cast<VOID **>(&name2), LibImageHandle, NULL,
                                               EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    supported = name2->SupportedLanguages;
  else if (!EFI_ERROR(LibBootServices->OpenProtocol(Driver, &EFI_COMPONENT_NAME_PROTOCOL_GUID,
                                                    reinterpret_cast<VOID **>(&name1), LibImageHandle, NULL,
                                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    supported = name1->SupportedLanguages;
  else
    return EFI_NOT_FOUND;

  // A language from the command line is used whole. Otherwise the driver's own list is the source,
  // and the copy below stops at its first semicolon: "en-US;fr-FR" gets a cleared buffer of 12
  // bytes, five characters are copied, and the zero after them ends the string "en-US".
  const CHAR8 *source = Language != NULL ? Language : supported != NULL ? supported : "";
  const UINTN length = Str8Length(source);
  PoolPtr<CHAR8> language(static_cast<CHAR8 *>(PoolAllocCleared(length + 1)));
  if (language.Get() == NULL) return EFI_OUT_OF_RESOURCES;
  for (UINTN index = 0; index < length && !(Language == NULL && source[index] == ';'); ++index)
    language[index] = source[index];
  CHAR16 *found = NULL;
  EFI_STATUS status = name2 != NULL ? name2->GetDriverName(name2, language.Get(), &found)
                                    : name1->GetDriverName(name1, language.Get(), &found);
  Driver1ProtocolDone(Driver, name2 != NULL ? &EFI_COMPONENT_NAME2_PROTOCOL_GUID : &EFI_COMPONENT_NAME_PROTOCOL_GUID);
  // The string found belongs to the driver, so the caller gets a pool copy that it can free like
  // any other name.
  if (!EFI_ERROR(status) && found != NULL) {
    *Name = WStrConcatFormat(NULL, u"%s", found);
    if (*Name == NULL) return EFI_OUT_OF_RESOURCES;
  }
  // Success does not promise a name: a driver that reports success but sets no string leaves *Name
  // NULL, so callers have to test both.
  return status;
}

// The text of the driver image's file path.
[[nodiscard]] EFI_STATUS DhDriverImageName(EFI_HANDLE Driver, CHAR16 **Name) {
  if (Name == NULL) return EFI_INVALID_PARAMETER;
  *Name = NULL;
  EFI_LOADED_IMAGE_PROTOCOL *image = NULL;
  EFI_STATUS status = LibBootServices->OpenProtocol(Driver, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                                    reinterpret_cast<VOID **>(&image), LibImageHandle, NULL,
                                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(status)) return status;
  // The converter is an optional protocol and an image may have no file path. In both cases *Name
  // stays NULL and the result is EFI_NOT_FOUND, although the open itself succeeded.
  if (RegistryDevicePathToText != NULL && image->FilePath != NULL)
    *Name = RegistryDevicePathToText->ConvertDevicePathToText(image->FilePath, TRUE, TRUE);
  Driver1ProtocolDone(Driver, &EFI_LOADED_IMAGE_PROTOCOL_GUID);
  return *Name != NULL ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The name is the component name or, failing that, the device path text. The caller owns it; NULL
// means the shell could supply neither.
CHAR16 *DhDeviceName(EFI_HANDLE Handle, const CHAR8 *Language) {
  CHAR16 *name = NULL;
  if (EFI_ERROR(ShellBinding.Shell->GetDeviceName(Handle, NameOrPath, Language, &name))) return NULL;
  return name;
}

// Prints a role line of the -d view: "<None>" without handles, else an empty
// value and one line per handle with its name.
VOID DhRoleLines(EFI_STRING_ID HeadingId, EFI_STRING_ID LineId, const EFI_HANDLE *Handles, UINTN Count,
                 const CHAR8 *Language, const CHAR16 *NoneText) {
  // Handles may be NULL when Count is 0, since the loop then never touches it.
  CommandMessage(Driver1Group, HeadingId, Count == 0 ? NoneText : u"");
  for (UINTN index = 0; index < Count; ++index) {
    PoolPtr<CHAR16> name(DhDeviceName(Handles[index], Language));
    CommandMessage(Driver1Group, LineId, HandleNumberOf(Handles[index]),
                   name.Get() != NULL ? name.Get() : u"<Unknown>");
  }
}

const CHAR16 *YesNo(BOOLEAN Value) { return Value ? u"YES" : u"NO"; }

// The -d view: the controller part when anything manages, parents or is a
// child of the handle, then the driver part when it is a driver. A name that
// cannot be had prints "<Unknown>" and ends neither part.
VOID DhDriverModelDump(EFI_HANDLE Handle, const CHAR8 *Language) {
  // Both flags are tested on Handle itself, once, and are printed in the controller part as well
  // as in the driver part.
  const BOOLEAN configurable = Driver1HandleHas(Handle, &EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID) ||
                               Driver1HandleHas(Handle, &EFI_DRIVER_CONFIGURATION2_PROTOCOL_GUID);
  const BOOLEAN diagnosable = Driver1HandleHas(Handle, &EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID) ||
                              Driver1HandleHas(Handle, &EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID);

  UINTN driverCount = 0, parentCount = 0, childCount = 0;
  EFI_HANDLE *buffer = NULL;
  // A lookup that finds nothing leaves its count at 0.
  (void)HandlesByRelation(NULL, Handle, HandleRelationManagingDriver, &driverCount, &buffer);
  PoolPtr<EFI_HANDLE> drivers(buffer);
  // Cleared before each further lookup: if one fails without setting buffer, the next PoolPtr must
  // not take over an array that an earlier one already owns, or it would be freed twice.
  buffer = NULL;
  (void)HandlesByRelation(NULL, Handle, HandleRelationParent, &parentCount, &buffer);
  PoolPtr<EFI_HANDLE> parents(buffer);
  buffer = NULL;
  (void)ChildControllersOf(Handle, &childCount, &buffer);
  PoolPtr<EFI_HANDLE> children(buffer);

  // One relation of any kind is enough to print this part. A driver handle that nothing manages
  // and that has no parents or children skips it and goes straight to the driver part.
  if (driverCount != 0 || parentCount != 0 || childCount != 0) {
    PoolPtr<CHAR16> name(DhDeviceName(Handle, Language));
    CommandMessage(Driver1Group, STR_DH_CTRL_NAME, name.Get() != NULL ? name.Get() : u"<Unknown>");
    EFI_DEVICE_PATH_PROTOCOL *path = NULL;
    PoolPtr<CHAR16> pathText;
    if (!EFI_ERROR(LibBootServices->OpenProtocol(Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                 reinterpret_cast<VOID **>(&path), LibImageHandle, NULL,
                                                 EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      // The last argument turns shortcut forms off here, whereas DhDriverImageName allows them.
      if (RegistryDevicePathToText != NULL)
        pathText.Reset(RegistryDevicePathToText->ConvertDevicePathToText(path, TRUE, FALSE));
      Driver1ProtocolDone(Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID);
    }
    // The parent count is tested first: no parents gives ROOT even with children, one parent and
    // three children give BUS, and one parent without children gives DEVICE.
    CommandMessage(Driver1Group, STR_DH_CTRL_INFO, pathText.Get() != NULL ? pathText.Get() : u"<None>",
                   parentCount == 0 ? u"ROOT" : childCount != 0 ? u"BUS" : u"DEVICE", YesNo(configurable),
                   YesNo(diagnosable));
    CommandMessage(Driver1Group, STR_DH_MANAGED_BY, driverCount == 0 ? u"<None>" : u"");
    for (UINTN index = 0; index < driverCount; ++index) {
      CHAR16 *found = NULL;
      // The component name is preferred and the image path is the fallback. DhDriverName leaves
      // found NULL whenever it fails, so overwriting it here loses no allocation.
      if (EFI_ERROR(DhDriverName(drivers[index], Language, &found)) || found == NULL) {
        if (EFI_ERROR(DhDriverImageName(drivers[index], &found))) found = NULL;
      }
      PoolPtr<CHAR16> driverName(found);
      CommandMessage(Driver1Group, STR_DH_MANAGED_DRV, HandleNumberOf(drivers[index]),
                     driverName.Get() != NULL ? driverName.Get() : u"<Unknown>");
    }
    DhRoleLines(STR_DH_PARENTS, STR_DH_PARENT, parents.Get(), parentCount, Language, u"<None>");
    DhRoleLines(STR_DH_CHILDREN, STR_DH_CHILD, children.Get(), childCount, Language, u"<None>");
  }

  EFI_DRIVER_BINDING_PROTOCOL *binding = NULL;
  // A handle without a driver binding is no driver, and its dump ends here with the controller
  // part alone.
  if (EFI_ERROR(LibBootServices->OpenProtocol(Handle, &EFI_DRIVER_BINDING_PROTOCOL_GUID,
                                              reinterpret_cast<VOID **>(&binding), LibImageHandle, NULL,
                                              EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return;
  // The version is copied out so that the interface is not needed after Driver1ProtocolDone.
  const UINT32 version = binding->Version;
  Driver1ProtocolDone(Handle, &EFI_DRIVER_BINDING_PROTOCOL_GUID);
  UINTN controllerCount = 0;
  buffer = NULL;
  (void)HandlesByRelation(Handle, NULL, HandleRelationManagedController, &controllerCount, &buffer);  // none: 0
  PoolPtr<EFI_HANDLE> controllers(buffer);
  // A controller without children adds nothing and the count goes on.
  UINTN totalChildren = 0;
  // The children are counted in a pass of their own because the driver's type is printed before
  // the list. Two controllers with 0 and 3 children give a total of 3 and the type Bus; two
  // without children give Device; no controllers give <Unknown>.
  for (UINTN index = 0; index < controllerCount; ++index) {
    UINTN count = 0;
    if (!EFI_ERROR(HandlesByRelation(Handle, controllers[index], HandleRelationChildDevice, &count, NULL)))
      totalChildren += count;
  }

  CHAR16 *found = NULL;
  // No fallback to the image path is needed here, because the image name gets its own line next.
  if (EFI_ERROR(DhDriverName(Handle, Language, &found))) found = NULL;
  PoolPtr<CHAR16> driverName(found);
  CommandMessage(Driver1Group, STR_DH_DRIVER_NAME, HandleNumberOf(Handle),
                 driverName.Get() != NULL ? driverName.Get() : u"<Unknown>");
  found = NULL;
  if (EFI_ERROR(DhDriverImageName(Handle, &found))) found = NULL;
  PoolPtr<CHAR16> imageName(found);
  CommandMessage(Driver1Group, STR_DH_IMAGE_NAME, imageName.Get() != NULL ? imageName.Get() : u"<Unknown>");
  CommandMessage(Driver1Group, STR_DH_DRIVER_INFO, version,
                 totalChildren != 0 ? u"Bus" : controllerCount != 0 ? u"Device" : u"<Unknown>", YesNo(configurable),
                 YesNo(diagnosable));
  if (controllerCount == 0) {
    CommandMessage(Driver1Group, STR_DH_CHILDREN, u"None");
    return;
  }
  CommandMessage(Driver1Group, STR_DH_CHILDREN, u"");
  for (UINTN index = 0; index < controllerCount; ++index) {
    PoolPtr<CHAR16> name(DhDeviceName(controllers[index], Language));
    CommandMessage(Driver1Group, STR_DH_CTRL, HandleNumberOf(controllers[index]),
                   name.Get() != NULL ? name.Get() : u"<Unknown>");
    // The first pass asked for counts only, so the handles are fetched now. The buffer is cleared
    // on each turn because childList frees the previous array when its turn ends.
    UINTN count = 0;
    buffer = NULL;
    if (EFI_ERROR(HandlesByRelation(Handle, controllers[index], HandleRelationChildDevice, &count, &buffer))) continue;
    PoolPtr<EFI_HANDLE> childList(buffer);
    for (UINTN child = 0; child < count; ++child) {
      PoolPtr<CHAR16> childName(DhDeviceName(childList[child], Language));
      CommandMessage(Driver1Group, STR_DH_CHILD, HandleNumberOf(childList[child]),
                     childName.Get() != NULL ? childName.Get() : u"<Unknown>");
    }
  }
}

// The -sfo form comes first and returns, so -d adds nothing to it. Verbose matters only for a
// single handle outside that form; a list line always has the short dumps, separated by spaces to
// stay on one line.
VOID DhHandleShow(EFI_HANDLE Handle, BOOLEAN Verbose, const DhView &View, BOOLEAN InList) {
  if (View.Sfo) {
    PoolPtr<CHAR16> list(DhProtocolList(Handle, View.Language, u";", FALSE, FALSE));
    CommandMessage(Driver1Group, STR_DH_SFO, InList ? u"HandlesInfo" : u"HandleInfo", u"DriverName",
                   u"ControllerName", HandleNumberOf(Handle), u"DevPath", list.Get() != NULL ? list.Get() : u"");
    return;
  }
  if (InList) {
    PoolPtr<CHAR16> list(DhProtocolList(Handle, View.Language, u" ", FALSE, TRUE));
    CommandMessage(Driver1Group, STR_DH_LIST_LINE, HandleNumberOf(Handle), list.Get() != NULL ? list.Get() : u"");
  } else {
    PoolPtr<CHAR16> list(DhProtocolList(Handle, View.Language, u"\r\n", Verbose, TRUE));
    CommandMessage(Driver1Group, STR_DH_HANDLE, HandleNumberOf(Handle), (UINT32)(UINTN)Handle,
                   list.Get() != NULL ? list.Get() : u"");
  }
  if (View.DriverModel) DhDriverModelDump(Handle, View.Language);
}

// Every handle by number (or those with Protocol), 1 to the highest: each
// present handle is numbered first, so one made since the table was built is
// shown too, and a number whose handle is gone is passed over.
VOID DhHandlesShow(const EFI_GUID *Protocol, const DhView &View) {
  PoolPtr<EFI_HANDLE> present(HandlesWithProtocol(NULL));
  for (UINTN index = 0; present.Get() != NULL && present[index] != NULL; ++index) (void)HandleNumberOf(present[index]);
  // Read only after the loop above, since numbering a new handle can raise the highest number.
  // Read earlier, it would end the walk before the handles just added.
  const UINTN highest = HandleNumberHighest();
  for (UINTN number = 1; number <= highest; ++number) {
    EFI_HANDLE handle = HandleWithNumber(number);
    if (handle == NULL || (Protocol != NULL && !Driver1HandleHas(handle, Protocol))) continue;
    DhHandleShow(handle, FALSE, View, TRUE);
  }
}

}  // namespace

// The count includes the command name at position 0, so "dh 3A" counts as 2 and a second handle is
// refused. The options are settled in a fixed order: -p first, then a handle argument, then the
// full list.
UINT32 CommandDh(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Driver1Group, DhParams, FALSE, &params, &result)) return result;
  if (params.Count() > 2) {
    CommandMessage(Driver1Group, STR_DRV_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  CHAR8 *language = NULL;
  if (!Driver1Language(params, &language, &result)) return result;
  PoolPtr<CHAR8> languageOwner(language);
  // The view keeps a bare pointer to the language, which languageOwner frees on every return path.
  const DhView view = {language, params.Has(u"-sfo"), params.Has(u"-d")};

  if (params.Has(u"-p")) {
    // A protocol filter and a handle exclude each other, so with -p even one positional argument
    // is too many.
    if (params.Count() > 1) {
      CommandMessage(Driver1Group, STR_DRV_TOO_MANY);
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *name = params.Value(u"-p");
    if (name == NULL) {
      CommandMessage(Driver1Group, STR_DRV_NEEDS_VALUE, u"-p");
      return SHELL_INVALID_PARAMETER;
    }
    const EFI_GUID *guid = NULL;
    // An unknown name has to stop here: DhHandlesShow takes a NULL GUID as no filter and would
    // list every handle.
    if (EFI_ERROR(ProtocolGuidOfName(name, language, &guid))) {
      CommandMessage(Driver1Group, STR_DH_PROTOCOL_UNKNOWN, name);
      return SHELL_INVALID_PARAMETER;
    }
    DhHandlesShow(guid, view);
    return SHELL_SUCCESS;
  }
  if (const CHAR16 *text = params.Positional(1)) {
    EFI_HANDLE handle = Driver1HandleArg(text);
    if (handle == NULL) return SHELL_INVALID_PARAMETER;
    // -v and -verbose mean the same and take effect only here, as the list walk passes FALSE for
    // Verbose.
    DhHandleShow(handle, params.Has(u"-v") || params.Has(u"-verbose"), view, FALSE);
    return SHELL_SUCCESS;
  }
  DhHandlesShow(NULL, view);
  return SHELL_SUCCESS;
}
