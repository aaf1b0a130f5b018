// smbiosview: the entry point, then every structure, the structures of one
// type or the one with a given handle (a dump and the decoded fields each),
// or (-s) a statistics listing of all structures.

#include "commands/debug1/debug1_routines.h"
#include "commands/debug1/smbios/smbios.h"
#include "strings/debug1_strings.h"
#include "support/number.h"
#include "support/print.h"
#include "utility/memory.h"
#include "utility/pool.h"

namespace {

constexpr ParamTableRow SmbiosViewParams[] = {{u"-t", ParamRowValue},
                                              {u"-h", ParamRowValue},
                                              {u"-s", ParamRowFlag},
                                              {u"-a", ParamRowFlag},
                                              {NULL, ParamRowEnd}};

// Indexed by the show level itself, so the order must follow the SHOW_ values; ShowLevelName does
// the bounds check.
constexpr const CHAR16 *ShowLevelNames[] = {u"SHOW_NONE", u"SHOW_OUTLINE", u"SHOW_NORMAL", u"SHOW_DETAIL",
                                            u"SHOW_ALL"};

constexpr const CHAR16 *SeparatorLine = u"=========================================================\n";
constexpr const CHAR16 *StatisticsLine = u"============================================================\n";
// Stands for no type filter. SmbiosStructuresShow tests for it before it compares a structure's
// type byte.
constexpr UINT8 QueryTypeAny = 0xFE;

struct StructureStatRow {
  UINT16 Index;
  UINT8 Type;
  UINT16 Handle;
  // A running sum of the lengths: structures of 26 and 40 bytes get 26 and 66. The start of a
  // structure is therefore Offset minus Length.
  UINT32 Offset;  // just past the structure
  UINT32 Length;
};

// Rows of SmbiosTable.Count, built by every run that passes the option checks.
struct StatisticsTable {
  PoolPtr<StructureStatRow> Rows;
};

// The entry point's anchor as the view and the statistics check it.
BOOLEAN SmbiosAnchorValid() {
  // When both entry points are present only this one is checked, and SmbiosStructuresShow takes
  // the version from the same one. The anchors are compared by exact byte count because they carry
  // no terminator. With neither entry point the result is FALSE.
  if (SmbiosTable.EntryPoint != NULL) return MemCompareBytes(SmbiosTable.EntryPoint->AnchorString, "_SM_", 4) == 0;
  return SmbiosTable.EntryPoint3 != NULL && MemCompareBytes(SmbiosTable.EntryPoint3->AnchorString, "_SM3_", 5) == 0;
}

BOOLEAN SmbiosEntryPointPresent() { return SmbiosTable.EntryPoint != NULL || SmbiosTable.EntryPoint3 != NULL; }

// Gives the walks their starting handle. If the lookup stores nothing, 0xFFFF is returned and the
// loops that test for it end at once.
UINT16 SmbiosFirstHandle() {
  UINT16 handle = 0xFFFF;
  (void)SmbiosStructureCopyByHandle(&handle, NULL, 0, NULL);  // 0xFFFF asks for the first handle only
  return handle;
}

// Walks the table once and fills one row per structure. The entry point must be there before its
// anchor is looked at, and both failures print their own message, so the caller only has to
// return.
[[nodiscard]] EFI_STATUS SmbiosStatisticsBuild(StatisticsTable *Table) {
  if (!SmbiosEntryPointPresent()) {
    SmbiosMessage(STR_SMBIOSVIEW_CANNOT_ACCESS_TABLE);
    return EFI_NOT_FOUND;
  }
  if (!SmbiosAnchorValid()) {
    SmbiosMessage(STR_SMBIOSVIEW_TABLE_DAMAGED);
    return EFI_INVALID_PARAMETER;
  }
  // A count of zero still allocates one row, so a null pointer here can only mean that memory ran
  // out. Cleared memory matters because the walk below may stop early and SmbiosStatisticsShow
  // still reads Count rows.
  Table->Rows.Reset(static_cast<StructureStatRow *>(PoolAllocCleared(
      (SmbiosTable.Count == 0 ? 1 : SmbiosTable.Count) * sizeof(StructureStatRow))));
  if (!Table->Rows) {
    SmbiosMessage(STR_SMBIOSVIEW_OUT_OF_MEM);
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 buffer[SmbiosCopyBufferSize];
  UINT16 handle = SmbiosFirstHandle();
  UINT32 offset = 0;
  for (UINTN index = 1; index <= SmbiosTable.Count; ++index) {
    UINT32 length = 0;
    // The lookup moves handle on to the next structure. 0xFFFF must be caught before the call,
    // since passing it in would ask for the first handle again and restart the walk.
    if (handle == 0xFFFF) break;
    if (SmbiosStructureCopyByHandle(&handle, buffer, sizeof buffer, &length) != SmbiosLookupFound) break;
    offset += length;
    // Index counts from 1 while the array counts from 0. The type is byte 0 of the structure
    // header and the handle is bytes 2 and 3, low byte first: 34 12 becomes 0x1234.
    Table->Rows[index - 1] = {(UINT16)index, buffer[0], (UINT16)(buffer[2] | buffer[3] << 8), offset, length};
  }
  return EFI_SUCCESS;
}

// Each level adds to the one below: SHOW_OUTLINE stops after the entry point, SHOW_NORMAL adds
// index, type and handle, and SHOW_DETAIL adds offset and length. It reads only the rows built
// earlier and does not walk the table.
[[nodiscard]] EFI_STATUS SmbiosStatisticsShow(const StatisticsTable &Table, UINT8 ShowLevel) {
  if (ShowLevel == SHOW_NONE) return EFI_SUCCESS;
  if (!SmbiosEntryPointPresent()) {
    SmbiosMessage(STR_SMBIOSVIEW_CANNOT_ACCESS_TABLE);
    return EFI_UNSUPPORTED;
  }
  SmbiosPrint(u"\n%s", StatisticsLine);
  DecodeSmbiosEntryPoint(ShowLevel);
  if (ShowLevel == SHOW_OUTLINE) return EFI_SUCCESS;
  if (!Table.Rows) {
    SmbiosMessage(STR_SMBIOSVIEW_CANNOT_ACCESS_STATS);
    return EFI_NOT_FOUND;
  }
  SmbiosPrint(StatisticsLine);
  for (UINTN index = 0; index < SmbiosTable.Count; ++index) {
    const StructureStatRow &row = Table.Rows[index];
    SmbiosMessage(STR_SMBIOSVIEW_STAT_INDEX, (UINT32)row.Index);
    SmbiosMessage(STR_SMBIOSVIEW_STAT_TYPE, (UINT32)row.Type);
    SmbiosMessage(STR_SMBIOSVIEW_STAT_HANDLE, (UINT32)row.Handle);
    if (ShowLevel >= SHOW_DETAIL) {
      SmbiosMessage(STR_SMBIOSVIEW_STAT_OFFSET, row.Offset);
      SmbiosMessage(STR_SMBIOSVIEW_STAT_LENGTH, row.Length);
    }
    SmbiosPrint(u"\n");
  }
  return EFI_SUCCESS;
}

// QueryHandle is where the walk starts and RandomView tells whether it goes on. With RandomView
// TRUE it runs from that handle to the end of the table, filtered by QueryType; with FALSE it
// stops after the first structure shown.
[[nodiscard]] EFI_STATUS SmbiosStructuresShow(UINT8 QueryType, UINT16 QueryHandle, UINT8 ShowLevel,
                                              BOOLEAN RandomView) {
  if (!SmbiosEntryPointPresent()) {
    SmbiosMessage(STR_SMBIOSVIEW_CANNOT_ACCESS_TABLE);
    return EFI_BAD_BUFFER_SIZE;
  }
  // No message here: CommandSmbiosView runs SmbiosStatisticsBuild first, which reports a bad
  // anchor and ends the command.
  if (!SmbiosAnchorValid()) return EFI_BAD_BUFFER_SIZE;
  DecodeSmbiosEntryPoint(ShowLevel);
  if (SmbiosTable.EntryPoint != NULL) {
    SmbiosVersionMajor = SmbiosTable.EntryPoint->MajorVersion;
    SmbiosVersionMinor = SmbiosTable.EntryPoint->MinorVersion;
  } else {
    SmbiosVersionMajor = SmbiosTable.EntryPoint3->MajorVersion;
    SmbiosVersionMinor = SmbiosTable.EntryPoint3->MinorVersion;
  }
  SmbiosPrint(SeparatorLine);
  SmbiosMessage(STR_SMBIOSVIEW_QUERY_STRUCT_COND);
  if (QueryType == QueryTypeAny)
    SmbiosMessage(STR_SMBIOSVIEW_QUERYTYPE_RANDOM);
  else
    SmbiosMessage(STR_SMBIOSVIEW_QUERYTYPE, (UINT32)QueryType);
  if (RandomView)
    SmbiosMessage(STR_SMBIOSVIEW_QUERYHANDLE_RANDOM);
  else
    SmbiosMessage(STR_SMBIOSVIEW_QUERYHANDLE, (UINT32)QueryHandle);
  SmbiosMessage(STR_SMBIOSVIEW_SHOWTYPE);
  SmbiosPrint(u"%s\n\n", ShowLevelName(ShowLevel));

  UINT8 buffer[SmbiosCopyBufferSize];
  UINT16 handle = QueryHandle;
  for (UINTN index = 0; index < SmbiosTable.Count; ++index) {
    // Ends the walk after the last structure. A query handle of 0xFFFF also stops here, before
    // anything is shown.
    if (handle == 0xFFFF) break;
    UINT32 length = 0;
    UINT32 start = 0;
    if (SmbiosStructureCopyByHandle(&handle, buffer, sizeof buffer, &length, &start) != SmbiosLookupFound) break;
    // NOTE: the address shown is the structure's own (where it starts in the
    // table), also for one picked by handle.
    if (QueryType != QueryTypeAny && buffer[0] != QueryType) continue;
    // The reported length may exceed the buffer, so the size is capped to keep the dump and the
    // decoder within it. The length printed below is the uncapped one.
    const SmbiosRecordCursor copy = {buffer, length < sizeof buffer ? length : sizeof buffer};
    SmbiosPrint(u"\n%s", SeparatorLine);
    SmbiosMessage(STR_SMBIOSVIEW_TYPE_HANDLE_DUMP, (UINT32)copy.Type(), (UINT32)copy.Handle());
    // The index is the position in this walk, counted from 0 and including structures the type
    // filter skipped. For a structure picked by handle it is 0.
    SmbiosMessage(STR_SMBIOSVIEW_INDEX_LENGTH, (UINT32)index, length);
    SmbiosMessage(STR_SMBIOSVIEW_ADDR, SmbiosTable.Address + start);
    HexAsciiDump(0, 0, copy.Size, buffer);
    // At SHOW_NONE the hex dump is still printed; only the decoded fields are left out.
    if (ShowLevel != SHOW_NONE) {
      (void)SmbiosStructureLengthCheck(copy);  // the result changes nothing shown
      (void)DecodeSmbiosStructure(&copy, ShowLevel);  // the view goes on whatever one structure answers
      SmbiosPrint(u"\n");
    }
    if (!RandomView) break;
  }
  SmbiosPrint(u"\n%s", SeparatorLine);
  return EFI_SUCCESS;
}

}  // namespace

// Levels past the end of the table get a fixed text instead of an out-of-range read: 4 gives
// SHOW_ALL, 5 gives the fallback.
const CHAR16 *ShowLevelName(UINT8 Level) {
  return Level < RowCount(ShowLevelNames) ? ShowLevelNames[Level] : u"Undefined type";
}

UINT32 CommandSmbiosView(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandParse(Debug1Group, SmbiosViewParams, FALSE, &params, &result)) return result;
  // Position 0 counts as well, so more than one means a positional argument was given, and this
  // command takes none.
  if (params.Count() > 1) {
    SmbiosMessage(STR_GEN_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  // An option present without its value must be refused here. Further down a NULL value is read as
  // the option not being given, which would show everything.
  if (params.Has(u"-t") && params.Value(u"-t") == NULL) {
    SmbiosMessage(STR_GEN_NO_VALUE, u"-t");
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Has(u"-h") && params.Value(u"-h") == NULL) {
    SmbiosMessage(STR_GEN_NO_VALUE, u"-h");
    return SHELL_INVALID_PARAMETER;
  }
  // The four options exclude one another: -t 1 -a counts as 2 and is refused. This is also why a
  // query by handle never carries a type filter.
  const UINTN given = (params.Has(u"-t") ? 1 : 0) + (params.Has(u"-h") ? 1 : 0) + (params.Has(u"-s") ? 1 : 0) +
                      (params.Has(u"-a") ? 1 : 0);
  if (given > 1) {
    SmbiosMessage(STR_GEN_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  // The access lives for this run only, whatever path ends it.
  struct TableCloser {
    ~TableCloser() { SmbiosTableClose(); }
  } closer;
  // The closer already exists at this point, so SmbiosTableClose also runs after a failed open.
  if (EFI_ERROR(SmbiosTableOpen())) return SHELL_NOT_FOUND;
  StatisticsTable statistics;
  // Needed for the plain views too, because it is the check that reports a missing or damaged
  // entry point.
  if (EFI_ERROR(SmbiosStatisticsBuild(&statistics))) return SHELL_NOT_FOUND;

  UINT8 queryType = QueryTypeAny;
  BOOLEAN randomView = TRUE;
  // Without -h the walk has to start at the table's first structure, so that handle is the
  // default.
  UINT16 queryHandle = SmbiosFirstHandle();
  if (const CHAR16 *type = params.Value(u"-t")) queryType = (UINT8)ShellNumberValue(type);
  if (const CHAR16 *handle = params.Value(u"-h")) {
    randomView = FALSE;
    queryHandle = (UINT16)ShellNumberValue(handle);
  }
  EFI_STATUS status;
  if (params.Has(u"-s")) {
    status = SmbiosStatisticsShow(statistics, SHOW_DETAIL);
  } else {
    // NOTE: -a holds for this run only; the next plain run shows at level 3.
    status = SmbiosStructuresShow(queryType, queryHandle, params.Has(u"-a") ? SHOW_ALL : SHOW_DETAIL, randomView);
  }
  // The different error codes of the two views all become one shell status.
  return EFI_ERROR(status) ? SHELL_NOT_FOUND : SHELL_SUCCESS;
}
