// drvcfg: the HII config-access handles and their package-list files, and the
// driver configuration protocols (version 2, else 1): listing, forced
// defaults, validation and setting of options, and the action each asks for.

#include "commands/driver1/driver1.h"
#include "strings/driver1_strings.h"
#include "support/env.h"
#include "support/handle_info.h"
#include "support/number.h"
#include "support/prompt.h"
#include "uefi/driver_model.h"
#include "uefi/hii_config.h"
#include "utility/language.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/print.h"

namespace {

// Which table accepts the line decides the mode. Only this one knows -o and -i, and only
// ProtocolModeParams knows -c and -v, so a line with -v fails here and is parsed again with the
// other table. Moving an option between the tables changes which mode handles it.
constexpr ParamTableRow HiiModeParams[] = {{u"-s", ParamRowFlag},  {u"-l", ParamRowValue}, {u"-f", ParamRowValue},
                                           {u"-o", ParamRowValue}, {u"-i", ParamRowValue}, {NULL, ParamRowEnd}};
constexpr ParamTableRow ProtocolModeParams[] = {{u"-c", ParamRowFlag},  {u"-s", ParamRowFlag},
                                                {u"-v", ParamRowFlag},  {u"-l", ParamRowValue},
                                                {u"-f", ParamRowValue}, {NULL, ParamRowEnd}};

// These equal the values of EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED, from which CfgProtocol casts
// the driver's answer, so they cannot be renumbered.
constexpr UINT32 ActionNone = 0, ActionStopController = 1, ActionRestartController = 2, ActionRestartPlatform = 3;

// What one protocol run does on each target.
struct CfgRun {
  // NULL when no language was asked for; the driver's own first language is then used.
  const CHAR8 *Language;
  BOOLEAN ForceDefaults;
  // Read only when ForceDefaults is set.
  UINT32 DefaultType;
  // Adds the children of each controller as targets of their own.
  BOOLEAN IncludeChildren;
  BOOLEAN Validate;
  // With ForceDefaults, Validate and SetOptions all FALSE the run is a plain listing.
  BOOLEAN SetOptions;
};

// The configuration protocol of one driver, whichever version it has; the
// two share their layout.
struct CfgProtocol {
  // Version 2 is preferred: each method uses Second when it is set and otherwise dereferences
  // First unchecked. At least one must therefore be set before a method is called, which
  // DrvCfgProtocolRun makes sure of.
  EFI_DRIVER_CONFIGURATION2_PROTOCOL *Second = NULL;
  EFI_DRIVER_CONFIGURATION_PROTOCOL *First = NULL;

  const CHAR8 *Languages() const { return Second != NULL ? Second->SupportedLanguages : First->SupportedLanguages; }
  [[nodiscard]] EFI_STATUS Set(EFI_HANDLE Controller, EFI_HANDLE Child, const CHAR8 *Language, UINT32 *Action) const {
    // Starts as no action, so a driver that fails or leaves it unwritten still gives *Action a
    // defined value. The caller's variable is written on failure too.
    EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED action = EfiDriverConfigurationActionNone;
    EFI_STATUS status = Second != NULL ? Second->SetOptions(Second, Controller, Child, Language, &action)
                                       : First->SetOptions(First, Controller, Child, Language, &action);
    *Action = (UINT32)action;
    return status;
  }
  // Changes nothing and asks for no action, which is why it has no Action result, unlike Set and
  // Defaults.
  [[nodiscard]] EFI_STATUS Valid(EFI_HANDLE Controller, EFI_HANDLE Child) const {
    return Second != NULL ? Second->OptionsValid(Second, Controller, Child)
                          : First->OptionsValid(First, Controller, Child);
  }
  [[nodiscard]] EFI_STATUS Defaults(EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 Type, UINT32 *Action) const {
    // Preset for the same reason as in Set.
    EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED action = EfiDriverConfigurationActionNone;
    EFI_STATUS status = Second != NULL ? Second->ForceDefaults(Second, Controller, Child, Type, &action)
                                       : First->ForceDefaults(First, Controller, Child, Type, &action);
    *Action = (UINT32)action;
    return status;
  }
};

// Clears the console itself, not the command's standard output, so a redirected output is not
// affected.
VOID ConsoleClear() {
  (void)LibSystemTable->ConOut->ClearScreen(LibSystemTable->ConOut);  // a console that cannot clear keeps its text
}

VOID EnterWait() {
  // Any outcome of the wait goes on to the action, as Enter does.
  (void)ShellAskUser(AskUserEnterToContinue, NULL, NULL);
}

// Carries out what the driver asked for after a change.
[[nodiscard]] EFI_STATUS DrvCfgActionDo(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 Action) {
  // The caller has already reported the change as made. The actions that disturb devices announce
  // themselves and wait for Enter before anything is disconnected or reset.
  switch (Action) {
    case ActionNone:
      CommandMessage(Driver1Group, STR_DRVCFG_NONE);
      return EFI_SUCCESS;
    case ActionStopController:
      CommandMessage(Driver1Group, STR_DRVCFG_STOP);
      CommandMessage(Driver1Group, STR_DRVCFG_ENTER, u"stop controller");
      EnterWait();
      // What the driver makes of the stop shows in the devices it leaves.
      (void)LibBootServices->DisconnectController(Controller, Driver, Child);
      CommandMessage(Driver1Group, STR_DRVCFG_DONE, u"stopped");
      return EFI_SUCCESS;
    case ActionRestartController: {
      CommandMessage(Driver1Group, STR_DRVCFG_RESTART, u"controller");
      CommandMessage(Driver1Group, STR_DRVCFG_ENTER, u"restart controller");
      EnterWait();
      // ConnectController takes a list ended by NULL and gives the drivers on it precedence, so
      // the driver just disconnected is offered its controller again ahead of the ordinary
      // candidates. The final TRUE makes the connect recursive, which also brings back drivers on
      // the children the disconnect removed.
      EFI_HANDLE drivers[2] = {Driver, NULL};
      // As above: the restart is reported as done, the devices show the outcome.
      (void)LibBootServices->DisconnectController(Controller, Driver, Child);
      (void)LibBootServices->ConnectController(Controller, drivers, NULL, TRUE);
      CommandMessage(Driver1Group, STR_DRVCFG_DONE, u"restarted");
      return EFI_SUCCESS;
    }
    case ActionRestartPlatform:
      CommandMessage(Driver1Group, STR_DRVCFG_RESTART, u"platform");
      CommandMessage(Driver1Group, STR_DRVCFG_ENTER, u"restart platform");
      EnterWait();
      // A reset that works does not come back, so the return below is reached only if the firmware
      // refuses it.
      LibRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
      return EFI_SUCCESS;
    default:
      // Reached for values above 3, which a driver may hand back. ActionReport drops this status.
      return EFI_INVALID_PARAMETER;
  }
}

// Keeps the outcome of the follow-up action apart from the outcome of the option change: callers
// set their result from the change alone.
VOID ActionReport(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 Action) {
  // An action the protocol does not define is left undone, without a word.
  (void)DrvCfgActionDo(Driver, Controller, Child, Action);
}

// The target line of one (controller, child), without its line end.
VOID TargetLine(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child, const CHAR8 *Languages) {
  if (Child == NULL)
    CommandMessage(Driver1Group, STR_DRVCFG_CONTROLLER, HandleNumberOf(Driver), HandleNumberOf(Controller), Languages);
  else
    CommandMessage(Driver1Group, STR_DRVCFG_CHILD, HandleNumberOf(Driver), HandleNumberOf(Controller),
                   HandleNumberOf(Child), Languages);
}

// The run's operation on one (controller, child) after its target line.
VOID TargetOperate(const CfgRun &Run, const CfgProtocol &Protocol, const CHAR8 *Language, EFI_HANDLE Driver,
                   EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 *Result) {
  // The order of tests is forced defaults, validation, setting, then listing. CommandDrvcfg
  // refuses lines that combine the first three, so at most one of them is set. *Result is written
  // only on failure, so one bad target marks the whole run and a later good one does not clear it.
  UINT32 action = ActionNone;
  if (Run.ForceDefaults) {
    EFI_STATUS status = Protocol.Defaults(Controller, Child, Run.DefaultType, &action);
    // The action is carried out only after success; after a failure the driver's request is
    // ignored and only the status is shown.
    if (!EFI_ERROR(status)) {
      CommandMessage(Driver1Group, STR_DRVCFG_FORCE_OK);
      ActionReport(Driver, Controller, Child, action);
    } else {
      CommandMessage(Driver1Group, STR_DRVCFG_FORCE_FAILED, status);
      *Result = SHELL_DEVICE_ERROR;
    }
  } else if (Run.Validate) {
    EFI_STATUS status = Protocol.Valid(Controller, Child);
    if (!EFI_ERROR(status)) {
      CommandMessage(Driver1Group, STR_DRVCFG_VALID);
    } else {
      CommandMessage(Driver1Group, STR_DRVCFG_NOT_VALID, status);
      *Result = SHELL_DEVICE_ERROR;
    }
  } else if (Run.SetOptions) {
    // SetOptions lets the driver put its own dialogue on the screen, so the console is cleared
    // before and after it. That also wipes the target line printed by DrvCfgProtocolRun, which is
    // why the line is printed again before the result.
    ConsoleClear();
    EFI_STATUS status = Protocol.Set(Controller, Child, Language, &action);
    ConsoleClear();
    TargetLine(Driver, Controller, Child, Protocol.Languages());
    if (!EFI_ERROR(status)) {
      CommandMessage(Driver1Group, STR_DRVCFG_SET_OK);
      ActionReport(Driver, Controller, Child, action);
    } else {
      CommandMessage(Driver1Group, STR_DRVCFG_SET_FAILED, status);
      *Result = SHELL_DEVICE_ERROR;
    }
  } else {
    // The listing ends its line on the command's own output, so that a
    // redirected listing keeps its lines.
    (void)StdOutPrintAt(-1, -1, u"\r\n");  // a refused line changes no result
  }
}

// The handles whose relation mask towards Driver (and Controller) holds Bit;
// *Count of them in a pool array, NULL when the scan failed.
EFI_HANDLE *RelatedHandles(EFI_HANDLE Driver, EFI_HANDLE Controller, HandleRelationMask Bit, UINTN *Count) {
  *Count = 0;
  // Size of the whole scan, kept apart from *Count, which grows only with the matches. A failed
  // scan returns with *Count still 0.
  UINTN total = 0;
  EFI_HANDLE *handles = NULL;
  HandleRelationMask *masks = NULL;
  if (EFI_ERROR(HandleRelationScan(Driver, Controller, &total, &handles, &masks))) return NULL;
  PoolPtr<HandleRelationMask> maskOwner(masks);
  // The matches are packed to the front of the same array. The write position never passes the
  // read position, so no unread handle is lost: with the bit set at indexes 1 and 3 of 4, those
  // handles move to 0 and 1 and *Count becomes 2.
  for (UINTN index = 0; index < total; ++index)
    if ((masks[index] & Bit) != 0) handles[(*Count)++] = handles[index];
  // The caller releases the array. Entries from *Count on are leftovers and no NULL ends the list,
  // so it must be walked by count. A scan without a match gives a count of 0, which is not the
  // NULL of a failed scan.
  return handles;
}

// Applies one run to every matching driver, controller and child. A NULL handle means no
// restriction at that level. A driver that cannot be handled is skipped and leaves its code in the
// result, where a later problem can replace it but a later success cannot.
[[nodiscard]] UINT32 DrvCfgProtocolRun(CfgRun Run, EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child) {
  // Run is a by-value copy, so this does not reach the caller. Setting together with -c and no
  // named child becomes a listing of controllers and children.
  if (Child == NULL && Run.IncludeChildren) Run.SetOptions = FALSE;
  if (Run.ForceDefaults)
    CommandMessage(Driver1Group, STR_DRVCFG_FORCE_HEADING, Run.DefaultType);
  else if (Run.Validate)
    CommandMessage(Driver1Group, STR_DRVCFG_VALIDATE_HEADING);
  else if (Run.SetOptions)
    CommandMessage(Driver1Group, STR_DRVCFG_SET_HEADING);

  // Gives a single named driver the same NULL-ended form as the full list, so one loop serves
  // both.
  EFI_HANDLE single[2] = {Driver, NULL};
  PoolPtr<EFI_HANDLE> all;
  if (Driver == NULL) {
    const EFI_GUID *const protocols[] = {&EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID,
                                         &EFI_DRIVER_CONFIGURATION2_PROTOCOL_GUID, NULL};
    all.Reset(HandlesWithAnyProtocol(protocols));
    // No driver has either version. DrvCfgListAll relies on this not being success when it decides
    // whether to print "None".
    if (all.Get() == NULL) return SHELL_NOT_FOUND;
  }
  const EFI_HANDLE *drivers = Driver != NULL ? single : all.Get();

  UINT32 result = SHELL_SUCCESS;
  for (UINTN driverIndex = 0; drivers[driverIndex] != NULL; ++driverIndex) {
    EFI_HANDLE driver = drivers[driverIndex];
    CfgProtocol protocol;
    // The second open is tried only when the first fails, so a driver with both versions is used
    // through version 2 and just one open has to be closed afterwards.
    if (EFI_ERROR(LibBootServices->OpenProtocol(driver, &EFI_DRIVER_CONFIGURATION2_PROTOCOL_GUID,
                                                reinterpret_cast<VOID **>(&protocol.Second), LibImageHandle, NULL,
                                                EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
        EFI_ERROR(LibBootServices->OpenProtocol(driver, &EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID,
                                                reinterpret_cast<VOID **>(&protocol.First), LibImageHandle, NULL,
                                                EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      result = SHELL_UNSUPPORTED;
      continue;
    }
    // An open can succeed and still hand back a NULL interface, since a protocol may be installed
    // without one. Languages() below would dereference it.
    if (protocol.Second == NULL && protocol.First == NULL) {
      result = SHELL_UNSUPPORTED;
      continue;
    }
    // The protocol is let go when the driver's turn ends.
    struct OpenDone {
      // A destructor does the closing because the code below leaves the turn by several continue
      // statements; new exits are covered as well.
      EFI_HANDLE Handle;
      const EFI_GUID *Guid;
      ~OpenDone() { Driver1ProtocolDone(Handle, Guid); }
    } const done = {driver, protocol.Second != NULL ? &EFI_DRIVER_CONFIGURATION2_PROTOCOL_GUID
                                                    : &EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID};
    // The driver's first language serves when the one asked is not supported.
    const CHAR8 *supported = protocol.Languages();
    // The candidates after the flag are tried in order up to the NULL: the language asked for,
    // then the driver's own list. The flag is 1 for version 1, whose languages are ISO 639-2
    // codes, and 0 for the RFC 4646 tags of version 2. The match is a new string, released at the
    // end of the turn.
    PoolPtr<CHAR8> language(LanguageBestMatch(supported, protocol.Second == NULL ? 1 : 0,
                                              Run.Language != NULL ? Run.Language : "", supported, NULL));
    // Not even the driver's own list gave a match, or memory ran out. The other drivers are still
    // handled.
    if (language.Get() == NULL) {
      CommandMessage(Driver1Group, STR_DRV_ARG_BAD_VALUE, u"-l");
      result = SHELL_INVALID_PARAMETER;
      continue;
    }
    UINTN controllerCount = 0;
    PoolPtr<EFI_HANDLE> controllers(RelatedHandles(driver, NULL, HandleRelationController, &controllerCount));
    // Only a failed scan lands here, and it does not alter the result. A driver without
    // controllers goes on with a count of 0.
    if (controllers.Get() == NULL) continue;

    // With no controller named, the options are set once for the driver as a whole, through NULL
    // handles, instead of opening a dialogue for each controller.
    if (Run.SetOptions && Controller == NULL) {
      ConsoleClear();
      UINT32 action = ActionNone;
      EFI_STATUS status = protocol.Set(NULL, NULL, language.Get(), &action);
      ConsoleClear();
      CommandMessage(Driver1Group, STR_DRVCFG_DRIVER_ALL, HandleNumberOf(driver), supported);
      if (!EFI_ERROR(status)) {
        CommandMessage(Driver1Group, STR_DRVCFG_SET_OK);
        // One answer covers the whole driver, so its action is applied to each controller in turn:
        // a restart request with 3 controllers waits for Enter and restarts 3 times.
        for (UINTN index = 0; index < controllerCount; ++index)
          ActionReport(driver, controllers[index], NULL, action);
      } else {
        CommandMessage(Driver1Group, STR_DRVCFG_SET_FAILED, status);
      }
      // The driver is done; going on would set the options again for each controller.
      continue;
    }
    for (UINTN index = 0; index < controllerCount; ++index) {
      EFI_HANDLE controller = controllers[index];
      // A named controller the driver has no relation to matches nothing, so the driver prints no
      // target and the result stays as it was.
      if (Controller != NULL && controller != Controller) continue;
      // When a child is named, only that child is a target and its controller is left alone.
      if (Child == NULL) {
        TargetLine(driver, controller, NULL, supported);
        TargetOperate(Run, protocol, language.Get(), driver, controller, NULL, &result);
      }
      if (Child == NULL && !Run.IncludeChildren) continue;
      UINTN childCount = 0;
      // Looked up after the controller's own operation, which may have restarted it, so the list
      // holds the children present now. If the scan fails the count is 0 and the NULL array is not
      // indexed.
      PoolPtr<EFI_HANDLE> children(RelatedHandles(driver, controller, HandleRelationChild, &childCount));
      for (UINTN childIndex = 0; childIndex < childCount; ++childIndex) {
        EFI_HANDLE child = children[childIndex];
        if (Child != NULL && child != Child) continue;
        TargetLine(driver, controller, child, supported);
        TargetOperate(Run, protocol, language.Get(), driver, controller, child, &result);
      }
    }
  }
  return result;
}

// Every HII config-access handle (in HII mode) and every configuration
// target; "None" when there is neither.
VOID DrvCfgListAll(BOOLEAN IncludeChildren, const CHAR8 *Language, BOOLEAN HiiMode) {
  BOOLEAN found = FALSE;
  if (HiiMode) {
    PoolPtr<EFI_HANDLE> handles(HandlesWithProtocol(&EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID));
    for (UINTN index = 0; handles.Get() != NULL && handles[index] != NULL; ++index) {
      CommandMessage(Driver1Group, STR_DRVCFG_HII_HANDLE, HandleNumberOf(handles[index]));
      found = TRUE;
    }
  }
  // The values follow the field order of CfgRun: no forced defaults, no validation and no setting,
  // which leads TargetOperate to its listing branch. Several fields are BOOLEAN, so reordering the
  // struct would compile and change the meaning.
  const CfgRun listing = {Language, FALSE, 0, IncludeChildren, FALSE, FALSE};
  if (DrvCfgProtocolRun(listing, NULL, NULL, NULL) == SHELL_SUCCESS) found = TRUE;
  if (!found) CommandMessage(Driver1Group, STR_DRVCFG_NONE);
}

}  // namespace

UINT32 CommandDrvcfg(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  // The binding and the parsing are separate steps here, where drivers and drvdiag use
  // CommandStart, because this command may parse its line twice.
  CommandProtocolsBind();
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  // The HII table first; a line it does not take, or more than one handle,
  // is the protocol mode's.
  CHAR16 *problem = NULL;
  EFI_STATUS status = ParamParse(HiiModeParams, &params.List, &problem, TRUE, FALSE);
  // A refusal by the first table is not an error yet, so its text is dropped. If the line is bad
  // for both tables, the second parse decides the result.
  if (problem != NULL) PoolRelease(problem);
  // The count includes the command's name, so 2 allows one handle. A driver and a controller make
  // 3 and select protocol mode even though the HII table accepted the line.
  const BOOLEAN hiiMode = !EFI_ERROR(status) && params.Count() <= 2;
  if (!hiiMode) {
    ParamListFree(params.List);
    // The list was just released; the pointer is cleared so that nothing uses or frees it again if
    // the second parse stops early.
    params.List = NULL;
    if (!CommandParse(Driver1Group, ProtocolModeParams, FALSE, &params, &result)) return result;
  }
  CHAR8 *language = NULL;
  if (!Driver1Language(params, &language, &result)) return result;
  PoolPtr<CHAR8> languageOwner(language);

  const BOOLEAN import = params.Has(u"-i"), exportFile = params.Has(u"-o");
  if (import && exportFile) {
    CommandMessage(Driver1Group, STR_DRV_CONFLICT, u"-i", u"-o");
    return SHELL_INVALID_PARAMETER;
  }
  // NULL when neither option is given, or when the one given has no value. The test below
  // separates the two, and the name is used only after it.
  const CHAR16 *fileName = exportFile ? params.Value(u"-o") : params.Value(u"-i");
  if ((import || exportFile) && fileName == NULL) {
    CommandMessage(Driver1Group, STR_DRV_NEEDS_VALUE, import ? u"-i" : u"-o");
    return SHELL_INVALID_PARAMETER;
  }
  // The source file must exist before any import starts.
  if (import && ShellPatternProbe(fileName) != EFI_SUCCESS) {
    CommandMessage(Driver1Group, STR_DRVCFG_FILE_MISSING, fileName);
    return SHELL_INVALID_PARAMETER;
  }
  // An export never replaces a file: one that already exists ends the command here.
  if (exportFile && ShellPatternProbe(fileName) == EFI_SUCCESS) {
    CommandMessage(Driver1Group, STR_DRVCFG_FILE_EXISTS, fileName);
    return SHELL_INVALID_PARAMETER;
  }

  const BOOLEAN force = params.Has(u"-f");
  UINT32 forceType = 0;
  if (force) {
    const CHAR16 *text = params.Value(u"-f");
    if (text == NULL) {
      CommandMessage(Driver1Group, STR_DRV_NEEDS_VALUE, u"-f");
      return SHELL_INVALID_PARAMETER;
    }
    UINT64 value = 0;
    // Scanned as 64 bits so that a value too large is seen before the cast. 0x100000000 is refused
    // here; cast directly it would become type 0.
    if (EFI_ERROR(ShellScanNumber(text, &value, FALSE, FALSE)) || value > 0xFFFFFFFF) {
      CommandMessage(Driver1Group, STR_DRV_ARG_BAD_VALUE, u"-f");
      return SHELL_INVALID_PARAMETER;
    }
    forceType = (UINT32)value;
  }

  // Driver, device and child: a text that names no handle is refused rather
  // than widening the run to every driver or controller.
  EFI_HANDLE handles[3] = {NULL, NULL, NULL};
  for (UINTN index = 0; index < 3; ++index) {
    // Position 0 is the command's name, so the driver, device and child are at positions 1 to 3. A
    // missing one stays NULL, which means no restriction.
    const CHAR16 *text = params.Positional(index + 1);
    if (text == NULL) continue;
    handles[index] = Driver1HandleArg(text);
    if (handles[index] == NULL) return SHELL_INVALID_PARAMETER;
  }

  const BOOLEAN validate = params.Has(u"-v"), set = params.Has(u"-s");
  // Pairs of options that exclude each other. The first pair found is reported and ends the
  // command, so -v -f -s names only -v and -f.
  struct Conflict {
    BOOLEAN Both;
    const CHAR16 *First, *Second;
  } const conflicts[] = {
      {validate && force, u"-v", u"-f"}, {validate && set, u"-v", u"-s"}, {set && force, u"-s", u"-f"}};
  for (const Conflict &conflict : conflicts) {
    if (!conflict.Both) continue;
    CommandMessage(Driver1Group, STR_DRV_CONFLICT, conflict.First, conflict.Second);
    return SHELL_INVALID_PARAMETER;
  }

  EFI_HANDLE driver = handles[0];
  if (hiiMode) {
    // Not final unless a file is involved: without -i or -o the protocol run further down replaces
    // this result, so a handle that has only a driver configuration protocol still works in HII
    // mode. With -i or -o it stands and the "not supported" message follows.
    if (driver != NULL && !Driver1HandleHas(driver, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID)) {
      result = SHELL_UNSUPPORTED;
    } else if (!validate && !force && !set) {
      if (import) {
        result = DrvCfgImport(driver, fileName);
      } else if (exportFile) {
        result = DrvCfgExport(driver, fileName);
      } else if (params.Count() == 1) {
        DrvCfgListAll(params.Has(u"-c"), language, TRUE);
        return SHELL_SUCCESS;
      } else {
        // A handle with config access and no operation gets this one line and the command ends,
        // without looking for configuration protocols on it.
        CommandMessage(Driver1Group, STR_DRVCFG_HII_HANDLE, HandleNumberOf(driver));
        return SHELL_SUCCESS;
      }
    }
  }
  // Reached in protocol mode, and in HII mode for -f, -s or a handle without config access. Import
  // and export have their result already.
  if (!import && !exportFile) {
    const CfgRun run = {language, force, forceType, params.Has(u"-c"), validate, set};
    result = DrvCfgProtocolRun(run, driver, handles[1], handles[2]);
  }
  // One place for the message, whether the HII check, a file operation or the protocol run found
  // the handle unsupported.
  if (result == SHELL_UNSUPPORTED) CommandMessage(Driver1Group, STR_DRVCFG_NOT_SUPPORTED, HandleNumberOf(driver));
  return result;
}
