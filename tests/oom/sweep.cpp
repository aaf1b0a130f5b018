// oom-sweep: runs one script on the real Shell.efi with the host platform
// failing the N-th allocation, for every N up to the number of allocations a
// clean run makes. Each run is a forked child on a fresh machine and volume.
// Every run must end by itself (no crash, no platform fault, within the time
// limit) and leave no pool or pages behind. With --strict it must also either
// report an error (a command leaving a non-zero Lasterror, or a non-zero exit
// status) or be indistinguishable from the clean run.
//
//   oom-sweep [--jobs N] [--timeout SECONDS] [--from N] [--to N] [--show N] [--strict] SHELL.EFI CASE.nsh
//
// The case runs as "Shell.efi -nomap -noversion -noconsolein fs0:\case.nsh"
// (its clean run must report no error). The volume holds a few standard files
// (see VolumeMake).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/console/console.h"
#include "host/machine/machine.h"
#include "host/platform.h"
#include "host/storage/storage.h"
#include "tests/common/text.h"

namespace {

namespace fs = std::filesystem;

struct Settings {
  std::string Image, Case;
  unsigned Jobs = 0, TimeoutSeconds = 30, From = 1, To = 0, Show = 5;
  bool Strict = false;  // status failures count too
};

struct Result {
  bool Ran = false;         // the child wrote its report
  int ExitCode = -1;        // the child's own exit code (-1: killed by a signal)
  int Signal = 0;
  bool TimedOut = false;
  unsigned long long Status = 0;
  unsigned Allocations = 0;
  unsigned long Outstanding = 0;
  bool ErrorReported = false;  // some command left a non-zero Lasterror
  std::string Leaks, Output, Errors;
};

void Write(const fs::path &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void VolumeMake(const fs::path &root, const std::string &script) {
  fs::create_directories(root / "sub" / "deeper");
  Write(root / "case.nsh", script);
  Write(root / "readme.txt", "hello\r\nworld\r\n");
  Write(root / "ucs.txt", test_text::Ucs2File("wide text\r\n"));
  Write(root / "small.nsh", "echo small %1\r\n");
  Write(root / "exits.nsh", "echo leaving %1\r\nexit /b 0\r\necho never\r\n");
  Write(root / "sub" / "inner.txt", "inner\r\n");
  Write(root / "sub" / "deeper" / "leaf.txt", "leaf\r\n");
  // One fixed time for every entry: listings must not depend on the minute a run starts in.
  using namespace std::chrono;
  const fs::file_time_type stamp = file_clock::from_sys(sys_seconds{sys_days{2024y / January / 2} + 12h + 34min});
  for (const auto &entry : fs::recursive_directory_iterator(root)) fs::last_write_time(entry.path(), stamp);
  fs::last_write_time(root, stamp);
}

// Read once by the parent, so that no child spends its time reading it.
const std::vector<UINT8> &ImageBytes() {
  static std::vector<UINT8> bytes;
  return bytes;
}

void ImageRead(const std::string &path) {
  std::string text = Read(path);
  const_cast<std::vector<UINT8> &>(ImageBytes()).assign(text.begin(), text.end());
}

// Every write of the shell's Lasterror goes through here: a non-zero value is
// a command reporting its failure.
EFI_SET_VARIABLE gSetVariable = nullptr;
bool gErrorReported = false;

bool NameIs(const CHAR16 *name, const char *want) {
  for (; *want != 0; ++name, ++want)
    if (*name == 0 || *name >= 0x80 || std::tolower(static_cast<char>(*name)) != std::tolower(*want)) return false;
  return *name == 0;
}

EFI_STATUS EFIAPI WatchingSetVariable(const CHAR16 *name, const EFI_GUID *guid, UINT32 attributes, UINTN size,
                                      const VOID *data) {
  if (name != nullptr && data != nullptr && NameIs(name, "Lasterror")) {
    std::u16string text(static_cast<const char16_t *>(data), size / 2);
    std::string ascii = test_text::Ascii(text);
    std::erase(ascii, '\0');
    if (std::strtoull(ascii.c_str(), nullptr, 0) != 0) gErrorReported = true;
  }
  return gSetVariable(name, guid, attributes, size, data);
}

// The child: one run with the failAt-th allocation failing (0: none). Reports
// through files in dir; exits 0 when it got as far as writing them.
[[noreturn]] void Child(const Settings &settings, unsigned failAt, const fs::path &dir) {
  int err = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err >= 0) {
    dup2(err, 2);
    close(err);
  }
  host::SetFatalHandler([](const std::string &why) {
    fprintf(stderr, "fatal: %s\n", why.c_str());
    fflush(stderr);
    _exit(3);
  });
  const fs::path volume = dir / "fs0";
  VolumeMake(volume, Read(settings.Case));

  host::PlatformOptions platform;
  host::PlatformStart(platform);
  host::InstallStandardProtocols();
  host::ConsoleOptions console;
  console.FrontEnd = host::ConsoleFrontEnd::Script;
  for (int i = 0; i < 16; ++i) console.KeyScript += "y\nq{Esc}";
  std::unique_ptr<host::Console> screen = host::Console::Install(console);
  host::AddVolume(volume.string());
  // A case may bring the machine it needs beside it (NAME.toml).
  const fs::path machine = fs::path(settings.Case).replace_extension(".toml");
  if (fs::exists(machine)) {
    std::string error;
    if (!host::MachineLoadFile(machine.string(), &error)) {
      fprintf(stderr, "%s\n", error.c_str());
      _exit(4);
    }
    host::MachineInstall();
  }
  gSetVariable = host::RuntimeServices()->SetVariable;
  host::RuntimeServices()->SetVariable = WatchingSetVariable;
  EFI_STATUS status = EFI_SUCCESS;
  EFI_HANDLE image = host::LoadImageBuffer(ImageBytes(), u"Shell.efi",
                                           u"Shell.efi -nomap -noversion -noconsolein fs0:\\case.nsh", &status);
  if (image == nullptr) {
    fprintf(stderr, "cannot load %s (status 0x%llx)\n", settings.Image.c_str(), static_cast<unsigned long long>(status));
    _exit(4);
  }
  const unsigned before = host::AllocationCount();
  host::FailAllocationAfter(failAt);
  status = host::StartImage(image);
  host::FailAllocationAfter(0);
  const unsigned allocations = host::AllocationCount() - before;
  std::string output;
  output += test_text::Ascii(screen->Transcript());
  std::ostringstream report;
  report << static_cast<unsigned long long>(status) << ' ' << allocations << ' '
         << host::PoolAllocationsOutstanding() << ' ' << gErrorReported << '\n';
  Write(dir / "leaks", host::LeakReport());
  Write(dir / "output", output);
  Write(dir / "report", report.str());
  host::PlatformStop();
  screen.reset();
  fflush(stderr);
  _exit(0);
}

Result Collect(const fs::path &dir, int waitStatus, bool timedOut) {
  Result r;
  r.TimedOut = timedOut;
  if (WIFEXITED(waitStatus)) r.ExitCode = WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) r.Signal = WTERMSIG(waitStatus);
  r.Errors = Read(dir / "stderr");
  std::istringstream report(Read(dir / "report"));
  if (r.ExitCode == 0 && (report >> r.Status >> r.Allocations >> r.Outstanding >> r.ErrorReported)) r.Ran = true;
  r.Leaks = Read(dir / "leaks");
  r.Output = Read(dir / "output");
  return r;
}

struct Running {
  unsigned FailAt;
  fs::path Dir;
  std::chrono::steady_clock::time_point Start;
};

// Runs every failAt in the list, at most jobs at a time.
std::map<unsigned, Result> RunAll(const Settings &settings, const std::vector<unsigned> &list, const fs::path &work) {
  std::map<unsigned, Result> results;
  std::map<pid_t, Running> running;
  size_t next = 0;
  const unsigned jobs = settings.Jobs;
  while (next < list.size() || !running.empty()) {
    while (next < list.size() && running.size() < jobs) {
      unsigned failAt = list[next++];
      fs::path dir = work / std::to_string(failAt);
      fs::create_directories(dir);
      fflush(nullptr);
      pid_t pid = fork();
      if (pid < 0) {
        perror("fork");
        exit(2);
      }
      if (pid == 0) Child(settings, failAt, dir);
      running[pid] = {failAt, dir, std::chrono::steady_clock::now()};
    }
    int waitStatus = 0;
    pid_t done = waitpid(-1, &waitStatus, WNOHANG);
    if (done > 0) {
      auto it = running.find(done);
      if (it == running.end()) continue;
      results[it->second.FailAt] = Collect(it->second.Dir, waitStatus, false);
      fs::remove_all(it->second.Dir);
      running.erase(it);
      continue;
    }
    auto now = std::chrono::steady_clock::now();
    for (auto it = running.begin(); it != running.end();) {
      if (now - it->second.Start > std::chrono::seconds(settings.TimeoutSeconds)) {
        kill(it->first, SIGKILL);
        waitpid(it->first, &waitStatus, 0);
        results[it->second.FailAt] = Collect(it->second.Dir, waitStatus, true);
        fs::remove_all(it->second.Dir);
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return results;
}

// The last lines of a text, each cut to a readable width.
std::string Tail(const std::string &text, size_t lines) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line.size() > 160 ? line.substr(0, 160) + "..." : line);
  std::string out;
  for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) out += all[i] + "\n";
  return out;
}

// A line as C would spell it, so that a lost carriage return shows.
std::string Visible(const std::string &line) {
  std::string out;
  for (unsigned char c : line.substr(0, 100)) {
    if (c == '\r') out += "\\r";
    else if (c < 0x20 || c >= 0x7f) out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else out += static_cast<char>(c);
  }
  return out;
}

// Where two outputs part: the line number and both lines, so that a short
// tail still shows what went missing.
std::string FirstDifference(const std::string &got, const std::string &want) {
  std::istringstream a(got), b(want);
  std::string x, y;
  for (unsigned line = 1;; ++line) {
    bool moreA = static_cast<bool>(std::getline(a, x)), moreB = static_cast<bool>(std::getline(b, y));
    if (!moreA && !moreB) return "(in its line ends)";
    if (!moreA) x = "(end)";
    if (!moreB) y = "(end)";
    if (!moreA || !moreB || x != y)
      return "at line " + std::to_string(line) + " (\"" + Visible(x) + "\" instead of \"" + Visible(y) + "\")";
  }
}

enum class Kind { Pass, Fault, Status };

// A fault: a crash, a platform fault, a hang or a leak. A status failure: the
// run reported success (or went on waiting for input) although it did not do
// what the clean run did.
std::pair<Kind, std::string> Verdict(const Result &r, const Result &clean) {
  if (r.TimedOut) return {Kind::Fault, "did not end (hang)"};
  if (r.Signal != 0) return {Kind::Fault, "killed by signal " + std::to_string(r.Signal) + ":\n" + Tail(r.Errors, 30)};
  if (r.ExitCode == 3) {
    // The shell waited for keys it should not have wanted (it went interactive).
    if (r.Errors.find("no keys left") != std::string::npos || r.Errors.find("no input is left") != std::string::npos)
      return {Kind::Status, "waited for input instead of failing:\n" + Tail(r.Errors, 4)};
    return {Kind::Fault, "platform fault: " + Tail(r.Errors, 10)};
  }
  if (!r.Ran) return {Kind::Fault, "crashed (exit code " + std::to_string(r.ExitCode) + "):\n" + Tail(r.Errors, 30)};
  if (r.Outstanding != 0)
    return {Kind::Fault, std::to_string(r.Outstanding) + " allocation(s) left behind:\n" + Tail(r.Leaks, 10)};
  if (r.Status != 0 || r.ErrorReported) return {Kind::Pass, ""};
  if (r.Status == clean.Status && r.Output == clean.Output) return {Kind::Pass, ""};
  return {Kind::Status, "reported success, yet its output differs from the clean run's " + FirstDifference(r.Output, clean.Output) +
                            ":\n" + Tail(r.Output, 8)};
}

[[noreturn]] void Usage(const std::string &why) {
  std::cerr << "oom-sweep: " << why
            << "\nusage: oom-sweep [--jobs N] [--timeout SECONDS] [--from N] [--to N] [--show N] [--strict] SHELL.EFI CASE.nsh\n";
  exit(2);
}

}  // namespace

int main(int argc, char **argv) {
  Settings settings;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto number = [&]() -> unsigned {
      if (i + 1 >= argc) Usage(arg + " needs a value");
      return static_cast<unsigned>(std::stoul(argv[++i]));
    };
    if (arg == "--jobs") settings.Jobs = number();
    else if (arg == "--timeout") settings.TimeoutSeconds = number();
    else if (arg == "--from") settings.From = number();
    else if (arg == "--to") settings.To = number();
    else if (arg == "--show") settings.Show = number();
    else if (arg == "--strict") settings.Strict = true;
    else if (arg.rfind("--", 0) == 0) Usage("unknown option " + arg);
    else positional.push_back(arg);
  }
  if (positional.size() != 2) Usage("needs SHELL.EFI and CASE.nsh");
  settings.Image = positional[0];
  settings.Case = positional[1];
  if (!fs::is_regular_file(settings.Image)) Usage("no image " + settings.Image);
  if (!fs::is_regular_file(settings.Case)) Usage("no case " + settings.Case);
  if (settings.Jobs == 0) settings.Jobs = std::max(1u, std::thread::hardware_concurrency());
  const std::string name = fs::path(settings.Case).stem().string();
  ImageRead(settings.Image);

  // Every run makes its own volume: in memory when there is such a folder.
  std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/oom-sweep.XXXXXX");
  const char *made = mkdtemp(pattern.data());
  if (made == nullptr) Usage("cannot make a scratch folder");
  const fs::path work = made;

  std::map<unsigned, Result> first = RunAll(settings, {0}, work);
  const Result clean = first[0];
  if (!clean.Ran || clean.Outstanding != 0 || clean.TimedOut || clean.ErrorReported || clean.Status != 0) {
    std::cout << "oom " << name << ": the clean run fails (it must end cleanly and report no error): "
              << Verdict(clean, clean).second << "\n" << clean.Output << clean.Errors;
    fs::remove_all(work);
    return 1;
  }
  const unsigned last = settings.To != 0 ? std::min(settings.To, clean.Allocations) : clean.Allocations;
  std::vector<unsigned> list;
  for (unsigned n = settings.From; n <= last; ++n) list.push_back(n);
  std::map<unsigned, Result> results = RunAll(settings, list, work);
  fs::remove_all(work);

  unsigned faults = 0, statusFailures = 0, absorbed = 0, shown = 0;
  for (const auto &[failAt, r] : results) {
    auto [kind, why] = Verdict(r, clean);
    if (kind == Kind::Pass) {
      if (r.Status == 0 && !r.ErrorReported) ++absorbed;
      continue;
    }
    (kind == Kind::Fault ? faults : statusFailures)++;
    if ((kind == Kind::Fault || settings.Strict) && ++shown <= settings.Show)
      std::cout << "oom " << name << ": allocation " << failAt << " failing: " << why << "\n";
  }
  std::cout << "oom " << name << ": " << list.size() << " runs (clean run: " << clean.Allocations
            << " allocations, status 0x" << std::hex << clean.Status << std::dec << "): " << faults
            << " crashed, hung or leaked; " << statusFailures << " reported success with another outcome"
            << (settings.Strict ? "" : " (not counted without --strict)") << "; " << absorbed
            << " absorbed the failure\n";
  const unsigned failures = faults + (settings.Strict ? statusFailures : 0);
  return failures == 0 ? 0 : 1;
}
