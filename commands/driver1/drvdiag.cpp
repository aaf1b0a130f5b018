// drvdiag: which driver, controller and child combinations can be diagnosed,
// and the drivers' standard, extended or manufacturing diagnostics on them.

#include "commands/driver1/driver1.h"
#include "strings/driver1_strings.h"
#include "support/handle_info.h"
#include "uefi/driver_model.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

namespace {

// -s, -e and -m choose the diagnostic type and exclude one another; without them the command only
// lists. -c adds the children.
constexpr ParamTableRow DrvdiagParams[] = {{u"-c", ParamRowFlag}, {u"-s", ParamRowFlag}, {u"-e", ParamRowFlag},
                                           {u"-m", ParamRowFlag}, {u"-l", ParamRowValue}, {NULL, ParamRowEnd}};

// The run modes; the first three are the protocols' diagnostic types.
constexpr UINT32 ModeList = 3;

// A copy of Language, or of Supported up to its first ';' (all of it when
// CutAtSemicolon is FALSE); NULL when memory ran out.
CHAR8 *LanguageCopy(const CHAR8 *Language, const CHAR8 *Supported, BOOLEAN CutAtSemicolon) {
  const CHAR8 *source = Language != NULL ? Language : Supported != NULL ? Supported : "";
  UINTN length = Str8Length(source);
  // Setting length to the index also ends the loop, whose condition reads it again. "en;fr" has
  // length 5; at index 2 the length becomes 2 and "en" is copied. A language given by the caller
  // is never cut.
  if (Language == NULL && CutAtSemicolon)
    for (UINTN index = 0; index < length; ++index)
      if (source[index] == ';') length = index;
  // The extra cleared byte is the terminator, since the copy below moves only the characters.
  auto *copy = static_cast<CHAR8 *>(PoolAllocCleared(length + 1));
  if (copy != NULL)
    for (UINTN index = 0; index < length; ++index) copy[index] = source[index];
  return copy;
}

// An RFC 4646 tag ("en", "en-US") goes to the second protocol version, an
// ISO 639-2 code ("eng") to the first.
BOOLEAN IsRfcTag(const CHAR8 *Language) {
  const UINTN length = Str8Length(Language);
  // The length is tested first so that Language[2] is a real character when it is read. "eng" has
  // length 3 but g at index 2, so it is not a tag.
  return length == 2 || (length > 2 && Language[2] == '-');
}

// One run of the driver's diagnostics on (Controller, Child).
[[nodiscard]] EFI_STATUS DiagnosticsRun(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 Mode,
                                        const CHAR8 *Language) {
  EFI_GUID *errorType = NULL;  // belongs to the driver
  UINTN bufferSize = 0;
  CHAR16 *buffer = NULL;
  EFI_STATUS status = EFI_UNSUPPORTED;
  // Set once version 2 has been opened. Version 1 is then not tried, even if the diagnostics fail,
  // so that a failure is not followed by a second run.
  BOOLEAN used = FALSE;
  const auto type = static_cast<EFI_DRIVER_DIAGNOSTIC_TYPE>(Mode);
  // Without a language both versions are open to use, version 2 first. With one, its form alone
  // selects the version.
  if (Language == NULL || IsRfcTag(Language)) {
    EFI_DRIVER_DIAGNOSTICS2_PROTOCOL *second = NULL;
    status = LibBootServices->OpenProtocol(Driver, &EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID,
                                           reinterpret_cast<VOID **>(&second), LibImageHandle, NULL,
                                           EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    if (!EFI_ERROR(status)) {
      used = TRUE;
      PoolPtr<CHAR8> language(LanguageCopy(Language, second->SupportedLanguages, TRUE));
      if (language.Get() == NULL) return EFI_OUT_OF_RESOURCES;
      status = second->RunDiagnostics(second, Controller, Child, type, language.Get(), &errorType, &bufferSize,
                                      &buffer);
      Driver1ProtocolDone(Driver, &EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID);
    }
  }
  // For an RFC tag this is skipped, and the status of the failed version 2 open is what the caller
  // gets.
  if (!used && (Language == NULL || !IsRfcTag(Language))) {
    EFI_DRIVER_DIAGNOSTICS_PROTOCOL *first = NULL;
    status = LibBootServices->OpenProtocol(Driver, &EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID,
                                           reinterpret_cast<VOID **>(&first), LibImageHandle, NULL,
                                           EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    if (!EFI_ERROR(status)) {
      PoolPtr<CHAR8> language(LanguageCopy(Language, first->SupportedLanguages, FALSE));
      if (language.Get() == NULL) return EFI_OUT_OF_RESOURCES;
      status = first->RunDiagnostics(first, Controller, Child, type, language.Get(), &errorType, &bufferSize,
                                     &buffer);
      Driver1ProtocolDone(Driver, &EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID);
    }
  }
  // The driver allocates its message buffer and the caller has to release it. The text is not
  // shown; only the status is reported.
  if (buffer != NULL) PoolRelease(buffer);
  return status;
}

// Lists or runs over every combination; the last failing run's status, or
// EFI_NOT_FOUND when no driver has diagnostics.
[[nodiscard]] EFI_STATUS DrvDiagRun(UINT32 Mode, const CHAR8 *Language, BOOLEAN IncludeChildren, EFI_HANDLE Driver,
                                    EFI_HANDLE Controller, EFI_HANDLE Child) {
  // Naming one child and asking for all children contradict each other. The mode check keeps
  // values outside the three types and the listing away from the cast in DiagnosticsRun.
  if ((Child != NULL && IncludeChildren) || Mode > ModeList) return EFI_INVALID_PARAMETER;
  EFI_HANDLE single[2] = {Driver, NULL};
  PoolPtr<EFI_HANDLE> all;
  if (Driver == NULL) {
    const EFI_GUID *const protocols[] = {&EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID, &EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID,
                                         NULL};
    all.Reset(HandlesWithAnyProtocol(protocols));
    if (all.Get() == NULL) {
      CommandMessage(Driver1Group, STR_DRV_PROTOCOL_MISSING, u"gEfiDriverDiagnosticsProtocolGuid",
                     &EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID);
      CommandMessage(Driver1Group, STR_DRV_PROTOCOL_MISSING, u"gEfiDriverDiagnostics2ProtocolGuid",
                     &EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID);
      return EFI_NOT_FOUND;
    }
  }
  const EFI_HANDLE *drivers = Driver != NULL ? single : all.Get();
  const BOOLEAN listing = Mode == ModeList;
  if (listing) CommandMessage(Driver1Group, STR_DRVDIAG_HEADING);
  // Fetched once for all result lines; a listing prints none and does without it.
  PoolPtr<CHAR16> word(listing ? NULL : HiiStringLookup(Driver1StringPackage, STR_DRVDIAG_WORD, NULL));

  EFI_STATUS result = EFI_SUCCESS;
  for (UINTN driverIndex = 0; drivers[driverIndex] != NULL; ++driverIndex) {
    EFI_HANDLE driver = drivers[driverIndex];
    if (listing) CommandMessage(Driver1Group, STR_DRVDIAG_DRIVER, HandleNumberOf(driver));
    EFI_HANDLE oneController[2] = {Controller, NULL};
    // Right for a named controller, which is taken as given without checking that the driver
    // manages it. Otherwise the query below replaces the count.
    UINTN controllerCount = 1;
    EFI_HANDLE *buffer = NULL;
    if (Controller == NULL &&
        EFI_ERROR(HandlesByRelation(driver, NULL, HandleRelationManagedController, &controllerCount, &buffer)))
      controllerCount = 0;
    // Owns the queried list for this driver's turn. It holds NULL when the controller was named,
    // and oneController is used in its place.
    PoolPtr<EFI_HANDLE> managed(buffer);
    const EFI_HANDLE *controllers = Controller != NULL ? oneController : managed.Get();
    // A driver that manages nothing is skipped and does not count as a failure.
    if (controllerCount == 0) {
      if (listing) CommandMessage(Driver1Group, STR_DRVDIAG_NO_CONTROLLER);
      continue;
    }
    if (listing) (void)StdOutPrintAt(-1, -1, u"\r\n");  // a refused line changes no result
    for (UINTN controllerIndex = 0; controllerIndex < controllerCount; ++controllerIndex) {
      EFI_HANDLE controller = controllers[controllerIndex];
      EFI_HANDLE oneChild[2] = {Child, NULL};
      UINTN childCount = Child != NULL ? 1 : 0;
      // The variable still points to the controller list, which managed owns. Without this reset,
      // childList would take the same pointer whenever no child query is made, and the list would
      // be released twice.
      buffer = NULL;
      // A controller without children is taken once, with no child.
      if (IncludeChildren &&
          EFI_ERROR(HandlesByRelation(driver, controller, HandleRelationChildDevice, &childCount, &buffer)))
        childCount = 0;
      PoolPtr<EFI_HANDLE> childList(buffer);
      const EFI_HANDLE *children = Child != NULL ? oneChild : childList.Get();
      // A count of 0 still gives one pass, on the controller alone. With -c and 3 children there
      // are 3 passes, one for each child and none for the controller by itself.
      for (UINTN childIndex = 0; childIndex < (childCount == 0 ? 1 : childCount); ++childIndex) {
        // With a count of 0 the array may be NULL, so it is not indexed.
        EFI_HANDLE child = childCount == 0 ? NULL : children[childIndex];
        if (listing) {
          CommandMessage(Driver1Group, STR_DRVDIAG_ENTRY, HandleNumberOf(driver), HandleNumberOf(controller),
                         HandleNumberOf(child));
          // A listing must not start any diagnostics. It also keeps ModeList from being passed on
          // as a diagnostic type.
          continue;
        }
        EFI_STATUS status = DiagnosticsRun(driver, controller, child, Mode, Language);
        CommandMessage(Driver1Group, STR_DRV_TRIPLE_RESULT, word.Get(), HandleNumberOf(driver),
                       HandleNumberOf(controller), HandleNumberOf(child), status);
        // A failure does not stop the run, and a later success does not erase it.
        if (EFI_ERROR(status)) result = status;
      }
    }
  }
  return result;
}

}  // namespace

UINT32 CommandDrvdiag(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Driver1Group, DrvdiagParams, FALSE, &params, &result)) return result;
  // The flags are counted so that two modes at once can be refused; the choice of mode below would
  // otherwise quietly take the first.
  const UINTN modes = (params.Has(u"-s") ? 1 : 0) + (params.Has(u"-e") ? 1 : 0) + (params.Has(u"-m") ? 1 : 0);
  // The command's name and three handles make 4. The refusal is only noted here: the language is
  // checked first, so a bad -l on the same line is handled too and its result is the one returned.
  const BOOLEAN refused = params.Count() > 4 || modes > 1;
  if (refused) CommandMessage(Driver1Group, STR_DRV_TOO_MANY);
  CHAR8 *language = NULL;
  if (!Driver1Language(params, &language, &result)) return result;
  PoolPtr<CHAR8> languageOwner(language);
  if (refused) return SHELL_INVALID_PARAMETER;
  // 0, 1 and 2 are the standard, extended and manufacturing types of EFI_DRIVER_DIAGNOSTIC_TYPE,
  // as DiagnosticsRun casts them.
  const UINT32 mode = params.Has(u"-s") ? 0 : params.Has(u"-e") ? 1 : params.Has(u"-m") ? 2 : ModeList;

  // Driver, device and child: a text that names no handle is refused rather
  // than widening the run to every driver or controller.
  EFI_HANDLE handles[3] = {NULL, NULL, NULL};
  for (UINTN index = 0; index < 3; ++index) {
    const CHAR16 *text = params.Positional(index + 1);
    if (text == NULL) continue;
    handles[index] = Driver1HandleArg(text);
    if (handles[index] == NULL) return SHELL_INVALID_PARAMETER;
  }
  return Driver1StatusToShell(DrvDiagRun(mode, language, params.Has(u"-c"), handles[0], handles[1], handles[2]));
}
