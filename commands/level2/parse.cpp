// parse: prints one column of the records of one type from a file of
// standard-format output.

#include "commands/level2/level2.h"
#include "strings/level2_strings.h"
#include "support/binding.h"
#include "support/number.h"
#include "support/registry.h"
#include "support/text.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// Walks a text file line by line and picks one comma-separated field out of matching lines.
// CommandParse turns the arguments into numbers. SfoColumnPrint then passes one reader to RunFind,
// which stops just past the wanted header line, and goes on with the same reader through the
// records. That order matters because both move the same read position.
constexpr ParamTableRow ParseParams[] = {{u"-i", ParamRowValue}, {u"-s", ParamRowValue}, {NULL, ParamRowEnd}};

constexpr const CHAR16 *SfoHeaderText = u"ShellCommand, \"";
constexpr UINTN EveryInstance = ~(UINTN)0;

BOOLEAN StartsWith(const CHAR16 *Text, const CHAR16 *Prefix) {
  return WStrCompareN(Text, Prefix, WStrLength(Prefix)) == 0;
}

// Prints column Column of Line (column 1 is the record name); nothing when
// the line has fewer columns. Line is cut in place.
VOID ColumnPrint(CHAR16 *Line, UINTN Column) {
  if (Column == 0) return;
  CHAR16 *text = Line;
  // Passes Column - 1 commas. For the line FileInfo,"a","b" and column 2 it passes one comma, the
  // cut below leaves "a" with its quotes, and a is printed.
  for (UINTN column = 1; column < Column; ++column) {
    while (*text != 0 && *text != u',') ++text;
    if (*text == 0) return;
    ++text;
  }
  CHAR16 *end = text;
  while (*end != 0 && *end != u',') ++end;
  *end = 0;
  while (*text == u' ' || *text == u'\t') ++text;
  if (*text == u'"') ++text;
  UINTN length = WStrLength(text);
  // The length is taken after the opening quote is gone, so an empty field "" leaves one quote
  // here and becomes an empty text.
  if (length > 0 && text[length - 1] == u'"') text[length - 1] = 0;
  CommandMessage(Level2Group, STR_L2_TEXT_LINE, text);
}

// Skips to the start of run RunInstance; FALSE when the file ends first.
BOOLEAN RunFind(TextLineReader *Reader, UINTN RunInstance) {
  // A RunInstance of 0 is met at once, with no line read.
  UINTN headers = 0;
  EFI_STATUS status = EFI_SUCCESS;
  while (headers < RunInstance && !Reader->AtEnd()) {
    PoolPtr<CHAR16> line(Reader->Next(&status));
    if (!line) return FALSE;
    if (StartsWith(line.Get(), SfoHeaderText)) ++headers;
  }
  return headers >= RunInstance;
}

}  // namespace

[[nodiscard]] UINT32 SfoColumnPrint(const CHAR16 *FileName, const CHAR16 *RecordName, UINTN Column, UINTN Instance,
                      UINTN RunInstance) {
  SHELL_FILE_HANDLE handle = NULL;
  if (EFI_ERROR(ShellHandleOpen(FileName, &handle, EFI_FILE_MODE_READ, 0)) || handle == NULL) {
    CommandMessage(Level2Group, STR_L2_NOT_OPENED, FileName);
    return SHELL_NOT_FOUND;
  }
  TextLineReader reader(handle, FALSE);
  EFI_STATUS status = EFI_SUCCESS;
  if (RunFind(&reader, RunInstance)) {
    UINTN records = 0;
    while (!reader.AtEnd()) {
      PoolPtr<CHAR16> line(reader.Next(&status));
      // A run ends at an empty line, the next header or a failed read, so records of later runs
      // are never counted.
      if (!line || line[0] == 0 || StartsWith(line.Get(), SfoHeaderText)) break;
      if (!StartsWith(line.Get(), RecordName)) continue;
      // Counts matching records only, from 1, so Instance 2 is the second record of this type
      // within the run.
      ++records;
      if (Instance == EveryInstance || records == Instance) ColumnPrint(line.Get(), Column);
    }
  }
  (void)ShellHandleClose(&handle);
  return SHELL_SUCCESS;
}

[[nodiscard]] UINT32 CommandParse(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level2Group, ParseParams, FALSE, &params, &result)) return result;
  if (params.Count() < 4) {
    CommandMessage(Level2Group, STR_L2_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() > 4) {
    CommandMessage(Level2Group, STR_L2_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *instance = params.Value(u"-i");
  const CHAR16 *run = params.Value(u"-s");
  // Without -i every matching record is printed; without -s the first run is used.
  return SfoColumnPrint(params.Positional(1), params.Positional(2), ShellNumberValue(params.Positional(3)),
                        instance != NULL ? ShellNumberValue(instance) : EveryInstance,
                        run != NULL ? ShellNumberValue(run) : 1);
}
