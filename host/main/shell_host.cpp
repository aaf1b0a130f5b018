// shell-host: boots an image (by default the built Shell.efi) on the simulated
// firmware, with host folders and image files as its storage. The program runs
// images of its own width; --arch hands the run to the program of the other.
// The command line is an interface that tests and scripts outside the project
// rely on: keep it stable.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/console/console.h"
#include "host/machine/machine.h"
#include "host/machine/pci/pci.h"
#include "host/platform.h"
#include "host/storage/storage.h"

namespace {

// Runs one UEFI image on the simulated firmware and turns its end into an exit status. The command
// line is first reduced by SelectWidth, which may replace the process, and then parsed into
// Arguments. Paths, the machine file and the console choice are settled before the platform
// starts, so faults found there end the run with nothing to tear down. Then the platform, console,
// storage and machine are set up, the image runs, and results are collected before the platform
// stops. The file's globals let the fatal and end-of-input handlers report without access to
// main's locals.
constexpr int kExitFatal = 3;
// The reset type is added to this: a warm reset is 64 + 1 = 65.
constexpr int kExitResetBase = 64;
constexpr int kExitLeaks = 124;
constexpr int kExitCannotStart = 125;

// The adjacent literals and the build's macros join into one string. The text repeats the option
// names, defaults and exit codes in numbers, so a change to Parse, Arguments or the constants
// above needs one here too.
const char kHelp[] =
    "Usage: shell-host [OPTION]... [-- LOAD-OPTION...]\n"
    "Boots a UEFI image (by default the built Shell.efi for " SHELL_HOST_ARCH ") on the host\n"
    "platform, a simulated firmware.\n"
    "\n"
    "Options:\n"
    "  --arch x64|ia32      the width of the platform and of the image it runs\n"
    "                       (default: " SHELL_HOST_ARCH "); the other width hands the run, with\n"
    "                       the other options, to the program of its preset's build:\n"
    "                       " SHELL_HOST_PROGRAM_X64 " (host) or\n"
    "                       " SHELL_HOST_PROGRAM_IA32 " (host-ia32)\n"
    "  --volume DIR         publish the host folder DIR as a volume; repeatable; the\n"
    "                       shell names them FS0, FS1, ... in the order given\n"
    "  --disk IMAGE         publish the image file IMAGE as a block device (GPT or MBR\n"
    "                       partitions get their own handles); repeatable; added\n"
    "                       after the volumes\n"
    "  --machine FILE       the machine to simulate: its devices, drivers, PCI space,\n"
    "                       serial ports, memory and firmware tables (a TOML file;\n"
    "                       the README describes it); default: a typical PC,\n"
    "                       " SHELL_HOST_DEFAULT_MACHINE "\n"
    "  --pci-log FILE       append every write the image makes through a PCI root\n"
    "                       bridge to FILE as it happens, one line each:\n"
    "                       config SEG:BB:DD.F REG BYTES VALUE (hexadecimal), or\n"
    "                       mem|io SEG:ADDRESS BYTES VALUE\n"
    "  --vars FILE          keep non-volatile variables in FILE (made when missing);\n"
    "                       without it variables last for this run only\n"
    "  --console COLSxROWS  the console's starting size (default 80x25)\n"
    "  --plain              standard input and output as a serial-like console:\n"
    "                       input bytes become keys, output is plain text without\n"
    "                       escape sequences (the default when standard input is\n"
    "                       not a terminal); the end of input ends the run (status 0)\n"
    "  --keys FILE          feed the keys of the key script FILE to the console and\n"
    "                       print the final screen to standard output at the end\n"
    "  --image FILE         the image to start (default: the Shell.efi of the width,\n"
    "                       here " SHELL_EFI_IMAGE_PATH ")\n"
    "  --no-set-time        the clock can be read but not set: SetTime returns\n"
    "                       EFI_UNSUPPORTED, as under U-Boot\n"
    "  --stats              at the end of the run, print the peak pool use (and the\n"
    "                       peak of pool plus pages) and the number of\n"
    "                       allocations on standard error\n"
    "  --leak-check         after the image returns, list the pool and page\n"
    "                       allocations it left behind on standard error and exit\n"
    "                       with status 124 when there are any\n"
    "  --help               show this text\n"
    "\n"
    "After --, the words are the image's load options: the image's file name,\n"
    "then the words joined by blanks (a word holding a blank or a quote, or an\n"
    "empty one, is put in double quotes). Without --, the image gets no load\n"
    "options.\n"
    "\n"
    "Exit status:\n"
    "  the low byte of the image's return status (0 for success, 14 for\n"
    "  EFI_NOT_FOUND, the number given to the shell's exit command, ...)\n"
    "  3    fatal end: the platform found a fault it cannot go on from (a wait\n"
    "       that can never end, a pool buffer written past its end, ...); the\n"
    "       reason is on standard error\n"
    "  64 + reset type  the image called ResetSystem: 64 cold, 65 warm,\n"
    "       66 shutdown, 67 platform specific (the type and status are reported on\n"
    "       standard error)\n"
    "  124  --leak-check found allocations left behind\n"
    "  125  nothing was started: bad command line, a faulty machine file (its\n"
    "       line and the reason are on standard error), or the image could not\n"
    "       be read or loaded\n";

// The initial values are the defaults for options not given. HaveLoadOptions is kept apart from
// the list because a bare "--" still passes the image its own file name.
struct Arguments {
  std::vector<std::string> Volumes, Disks;
  std::string Vars, Keys, PciLog, Image = SHELL_EFI_IMAGE_PATH, Machine = SHELL_HOST_DEFAULT_MACHINE;
  unsigned Columns = 80, Rows = 25;
  bool Plain = false, LeakCheck = false, Stats = false, HaveLoadOptions = false, NoSetTime = false;
  std::vector<std::string> LoadOptions;
};

// Does not return, so callers go on without an error path. It is called before the platform
// starts, where a plain exit has nothing to shut down.
[[noreturn]] void Usage(const std::string &why) {
  std::cerr << "shell-host: " << why << "\nTry 'shell-host --help'.\n";
  exit(kExitCannotStart);
}

bool ParseSize(const std::string &text, unsigned *columns, unsigned *rows) {
  unsigned c = 0, r = 0;
  char x = 0, extra = 0;
  // Exactly three conversions must succeed: "80x25" gives three, "80x" two, and "80x25x" four
  // because the last %c finds a character.
  if (sscanf(text.c_str(), "%u%c%u%c", &c, &x, &r, &extra) != 3 || (x != 'x' && x != 'X'))
    return false;
  // The outputs are written after this test, so a refused size leaves the defaults in place.
  if (c < 1 || r < 1 || c > 1000 || r > 1000) return false;
  *columns = c;
  *rows = r;
  return true;
}

struct Width {
  const char *Name;
  const char *Program;
};
// Names accepted by --arch and the program each one runs. SelectWidth searches it for the
// program's own width too.
constexpr Width kWidths[] = {{"x64", SHELL_HOST_PROGRAM_X64}, {"ia32", SHELL_HOST_PROGRAM_IA32}};

// Takes --arch out of the command line; when it names the other width, runs
// that width's program with the rest of it.
void SelectWidth(int *argc, char **argv) {
  // The arguments are compacted in place, starting behind the program name. The write position
  // never passes the read position, so nothing unread is lost.
  int kept = 1;
  const char *want = SHELL_HOST_ARCH;
  for (int i = 1; i < *argc; ++i) {
    // What follows "--" belongs to the image, so an --arch among those words is moved along
    // untouched.
    if (strcmp(argv[i], "--") == 0) {
      while (i < *argc) argv[kept++] = argv[i++];
      break;
    }
    if (strcmp(argv[i], "--arch") == 0) {
      if (i + 1 >= *argc) Usage("option --arch needs a value");
      // A repeated --arch is allowed and the last one counts.
      want = argv[++i];
    } else {
      argv[kept++] = argv[i];
    }
  }
  // execv needs the list to end with a null pointer, and removing words has moved that end
  // forward.
  argv[kept] = nullptr;
  *argc = kept;
  for (const Width &width : kWidths) {
    if (strcmp(want, width.Name) != 0) continue;
    // Its own width needs no hand-over. The program started below finds no --arch, takes its own
    // width as the default and stops here as well.
    if (strcmp(want, SHELL_HOST_ARCH) == 0) return;
    // Returns only on failure, since success replaces this process; the next statement is
    // therefore the error path.
    execv(width.Program, argv);
    Usage(std::string("cannot run '") + width.Program + "' for --arch " + want + " (" + strerror(errno) +
          "; build the host-" + want + " preset)");
  }
  Usage(std::string("unknown width '") + want + "' for --arch (x64 or ia32)");
}

Arguments Parse(int argc, char **argv) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next word as the option's value and moves the loop's index past it, so that the
    // word is not read as an option. The value may itself begin with a dash.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage("option " + arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--") {
      a.HaveLoadOptions = true;
      // Runs the index to the end, which also ends the outer loop: no word after "--" is treated
      // as an option.
      for (++i; i < argc; ++i) a.LoadOptions.push_back(argv[i]);
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      // Acts as soon as it is met, so errors in later arguments go unreported.
      exit(0);
    } else if (arg == "--volume") {
      a.Volumes.push_back(value());
    } else if (arg == "--disk") {
      a.Disks.push_back(value());
    } else if (arg == "--vars") {
      a.Vars = value();
    } else if (arg == "--machine") {
      a.Machine = value();
    } else if (arg == "--pci-log") {
      a.PciLog = value();
    } else if (arg == "--keys") {
      a.Keys = value();
    } else if (arg == "--image") {
      a.Image = value();
    } else if (arg == "--console") {
      std::string size = value();
      if (!ParseSize(size, &a.Columns, &a.Rows)) Usage("bad console size '" + size + "' (COLSxROWS)");
    } else if (arg == "--plain") {
      a.Plain = true;
    } else if (arg == "--no-set-time") {
      a.NoSetTime = true;
    } else if (arg == "--stats") {
      a.Stats = true;
    } else if (arg == "--leak-check") {
      a.LeakCheck = true;
    } else {
      // Words without a dash end up here too, as there are no positional arguments before "--".
      Usage("unknown option '" + arg + "'");
    }
  }
  return a;
}

std::u16string Utf16(const std::string &text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    char32_t cp = c;
    // The lead byte tells how many bytes follow it; anything below 0xC0 is taken as a character by
    // itself.
    size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Strips the length marker from the lead byte. For E2 82 AC, extra is 2 and the mask 0x0F
    // leaves 2; the two following bytes then make it 0x82 and 0x20AC.
    if (extra) cp = c & (0x3F >> extra);
    ++i;
    // The second condition stops at the end of the text when a sequence is cut short.
    for (size_t k = 0; k < extra && i < text.size(); ++k, ++i) cp = (cp << 6) | (text[i] & 0x3F);
    if (cp > 0xFFFF) cp = u'?';  // UCS-2 has no room for it
    out += static_cast<char16_t>(cp);
  }
  return out;
}

std::u16string LoadOptions(const Arguments &a) {
  if (!a.HaveLoadOptions) return {};
  // Without a slash find_last_of gives npos, and adding 1 wraps it to 0, so the whole string is
  // the name.
  std::string name = a.Image.substr(a.Image.find_last_of('/') + 1);
  std::string line = name;
  for (const std::string &word : a.LoadOptions) {
    line += ' ';
    // The image gets one line and has to split it again, so words that would break apart or
    // disappear are quoted. The words ls and "a b" give: Shell.efi ls "a b".
    if (word.empty() || word.find_first_of(" \t\"") != std::string::npos)
      line += '"' + word + '"';
    else
      line += word;
  }
  return Utf16(line);
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file ends the program here, so a returned string is the file's content, which
  // may be empty.
  if (!in) Usage("cannot read '" + path + "'");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// stat follows symbolic links, so a link to a folder counts as one. A path that cannot be examined
// counts as no folder.
bool IsFolder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Regular files only: a device node or a pipe is refused even though it could be opened.
bool IsFile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char *ResetName(EFI_RESET_TYPE type) {
  switch (type) {
    case EfiResetCold: return "cold";
    case EfiResetWarm: return "warm";
    case EfiResetShutdown: return "shutdown";
    default: return "platform specific";
  }
}

// Global so that the fatal handler can print the screen. It is null until Install in main and
// again after the reset at the end.
std::unique_ptr<host::Console> gConsole;
bool gPrintScreen = false;
bool gStats = false;

// One line, for benchmarks and scripts to read.
void PrintStats() {
  if (!gStats) return;
  const host::MemoryUse use = host::MemoryInUse();
  fprintf(stderr, "shell-host: stats: peak pool %zu bytes, peak pool and pages %zu bytes, %u allocations\n",
          use.PoolPeakBytes, use.PeakBytes, host::AllocationCount());
  // Flushed here because the end-of-input handler leaves through _exit right after this call.
  fflush(stderr);
}

void PrintScreen() {
  // A fatal end can come before the console is installed, hence the pointer test. The flag is set
  // for key scripts alone, as the other front ends show their output while running.
  if (gPrintScreen && gConsole) {
    std::cout << gConsole->ScreenUtf8();
    std::cout.flush();
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Must come before Parse, which does not know --arch and would reject it.
  SelectWidth(&argc, argv);
  Arguments a = Parse(argc, argv);
  gStats = a.Stats;
  for (const std::string &dir : a.Volumes)
    if (!IsFolder(dir)) Usage("volume '" + dir + "' is not a folder");
  for (const std::string &disk : a.Disks)
    if (!IsFile(disk)) Usage("disk '" + disk + "' is not a file");
  if (!IsFile(a.Image)) Usage("image '" + a.Image + "' is not a file");
  // Opening for append creates a missing file and keeps the content of an existing one, so this
  // tests write access without losing variables.
  if (!a.Vars.empty() && !std::ofstream(a.Vars, std::ios::app))
    Usage("cannot write the variables file '" + a.Vars + "'");

  // A faulty machine file stops the run before anything starts.
  std::string machineError;
  // Reads and checks the description; the devices are made later by MachineInstall, when the
  // platform is running.
  if (!host::MachineLoadFile(a.Machine, &machineError)) {
    std::cerr << "shell-host: " << machineError << "\n";
    exit(kExitCannotStart);
  }

  host::ConsoleOptions console;
  console.Columns = a.Columns;
  console.Rows = a.Rows;
  // A key script wins over --plain when both are given.
  if (!a.Keys.empty()) {
    console.FrontEnd = host::ConsoleFrontEnd::Script;
    console.KeyScript = ReadFile(a.Keys);
    gPrintScreen = true;
  } else if (a.Plain || !isatty(0)) {
    console.FrontEnd = host::ConsoleFrontEnd::Plain;
    // Called with the image still running: nothing may be torn down, the
    // variables file is already up to date.
    console.InputEnded = [] {
      // _exit skips the usual flushing at exit, so both output layers are emptied by hand first.
      std::cout.flush();
      fflush(stdout);
      PrintStats();
      _exit(0);
    };
  } else {
    console.FrontEnd = host::ConsoleFrontEnd::Terminal;
  }

  // Set before PlatformStart, so that a fault during the start is reported in the same way.
  host::SetFatalHandler([](const std::string &why) {
    PrintScreen();
    std::cout.flush();
    fflush(stdout);
    fprintf(stderr, "shell-host: fatal: %s\n", why.c_str());
    fflush(stderr);
    // Leaves without destructors or exit handlers, since the platform's state cannot be relied on
    // after a fatal fault.
    _exit(kExitFatal);
  });

  if (!a.PciLog.empty()) {
    // Empties a log left by an earlier run and shows at once whether the file can be written; the
    // later writes append to it.
    if (!std::ofstream(a.PciLog, std::ios::trunc)) Usage("cannot write the PCI log '" + a.PciLog + "'");
    host::PciWriteLogToFile(a.PciLog);
  }

  host::PlatformOptions platform;
  platform.VariablesFile = a.Vars;
  platform.ClockSettable = !a.NoSetTime;
  host::PlatformStart(platform);
  host::InstallStandardProtocols();
  gConsole = host::Console::Install(console);
  // Volumes go before disks and each group keeps its command-line order, on which the FS0, FS1,
  // ... names in the help text depend.
  for (const std::string &dir : a.Volumes) host::AddVolume(dir);
  for (const std::string &disk : a.Disks) host::AddDisk(disk);
  host::MachineInstall();

  EFI_STATUS status = EFI_SUCCESS;
  EFI_HANDLE image = host::LoadImageFile(a.Image, LoadOptions(a), &status);
  // The one failure that comes after the platform was started, so it has to stop the platform
  // before returning instead of calling Usage.
  if (!image) {
    fprintf(stderr, "shell-host: cannot load '%s' (status 0x%llx)\n", a.Image.c_str(),
            static_cast<unsigned long long>(status));
    host::PlatformStop();
    gConsole.reset();
    return kExitCannotStart;
  }
  status = host::StartImage(image);
  // Has to come before gConsole is reset below, as the screen is read from the console.
  PrintScreen();
  std::cout.flush();

  // Error statuses carry a flag in the top bit, which the mask drops: EFI_NOT_FOUND leaves 14.
  int code = static_cast<int>(status & 0xff);
  const host::ResetRecord reset = host::LastReset();
  if (reset.Happened) {
    fprintf(stderr, "shell-host: ResetSystem %s, status 0x%llx\n", ResetName(reset.Type),
            static_cast<unsigned long long>(reset.Status));
    // A reset replaces the image's own status. Types beyond the known ones count as platform
    // specific, giving 67.
    code = kExitResetBase + (reset.Type <= EfiResetPlatformSpecific ? reset.Type : 3);
  }
  PrintStats();
  // The count and the report are taken while the platform still holds its allocations;
  // PlatformStop comes after.
  const size_t outstanding = host::PoolAllocationsOutstanding();
  const std::string leaks = host::LeakReport();
  host::PlatformStop();
  gConsole.reset();
  if (a.LeakCheck && outstanding) {
    fprintf(stderr, "shell-host: %zu allocation(s) left behind:\n%s", outstanding, leaks.c_str());
    // After a reset the image did not return in the normal way, so leftovers are listed but the
    // reset's code is kept.
    if (!reset.Happened) code = kExitLeaks;
  }
  return code;
}
