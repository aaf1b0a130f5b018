// The file protocol over a host folder, with the behaviour of a FAT volume:
// names compared without case but stored as given, "." and ".." in every
// directory but the root, one EFI_FILE_INFO per directory read. Nothing that
// comes through here reaches outside the volume's folder, also while the host
// changes the folder: every name is resolved beneath the root's descriptor
// one host name at a time, following no link, and ".." stops at the root.
// Links, special files (fifos, sockets, devices) and names FAT cannot hold
// (trailing dots or blanks, two names that differ only in case) are neither
// listed nor opened. A regular file with more than one link may be read but
// not written, as its other names may lie outside the folder.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "host/storage/folder_volume.h"
#include "host/text/text.h"

namespace host::storage {
namespace {

using Components = std::vector<std::string>;

struct DirEntry {
  std::string HostName;
  std::u16string Name;
};

struct OpenFile {
  EFI_FILE_PROTOCOL Protocol{};
  Volume *Vol = nullptr;
  Components Path;  // host names from the root; empty for the root
  bool IsDirectory = false;
  bool Writable = false;
  int Fd = -1;
  UINT64 Position = 0;  // byte offset, or the next entry index of a directory
  std::vector<DirEntry> Listing;
  bool HaveListing = false;
};

std::map<const EFI_FILE_PROTOCOL *, std::unique_ptr<OpenFile>> gFiles;
// Closed handles stay allocated until the machine stops: a call through a
// stale handle then finds working members that answer EFI_INVALID_PARAMETER,
// and no new handle ever reuses the address of an old one.
std::vector<std::unique_ptr<OpenFile>> gClosed;

OpenFile *FileOf(const EFI_FILE_PROTOCOL *protocol) {
  auto it = gFiles.find(protocol);
  return it == gFiles.end() ? nullptr : it->second.get();
}

// --- Paths and names -----------------------------------------------------------------

std::string RelativeText(const Components &path) {
  std::string text;
  for (const std::string &part : path) {
    if (!text.empty()) text += '/';
    text += part;
  }
  return text;
}

// An owned host descriptor.
class HostFd {
 public:
  HostFd() = default;
  explicit HostFd(int fd) : Fd(fd) {}
  HostFd(HostFd &&other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
  HostFd &operator=(HostFd &&other) noexcept {
    if (this != &other) {
      Reset();
      Fd = std::exchange(other.Fd, -1);
    }
    return *this;
  }
  HostFd(const HostFd &) = delete;
  HostFd &operator=(const HostFd &) = delete;
  ~HostFd() { Reset(); }
  int Get() const { return Fd; }
  bool Valid() const { return Fd >= 0; }
  int Release() { return std::exchange(Fd, -1); }

 private:
  void Reset() {
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }
  int Fd = -1;
};

// A host name that stays in its directory.
bool PlainPart(const std::string &part) {
  return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos;
}

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
bool gHaveOpenat2 = true;  // cleared when the kernel turns out not to have it
#endif

// The directory of the volume at Dir, reached beneath the root's descriptor
// without following a link: a link or special file on the way fails the open.
HostFd OpenDirectory(const Volume &volume, const Components &dir) {
  if (volume.RootFd < 0) return HostFd();
  for (const std::string &part : dir)
    if (!PlainPart(part)) return HostFd();
  if (dir.empty()) return HostFd(openat(volume.RootFd, ".", kDirectoryFlags));
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
  if (gHaveOpenat2) {
    struct open_how how{};
    how.flags = kDirectoryFlags | O_NOFOLLOW;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, volume.RootFd, RelativeText(dir).c_str(), &how, sizeof(how));
    if (fd >= 0) return HostFd(static_cast<int>(fd));
    if (errno != ENOSYS) return HostFd();
    gHaveOpenat2 = false;
  }
#endif
  HostFd at(openat(volume.RootFd, ".", kDirectoryFlags));
  for (const std::string &part : dir) {
    if (!at.Valid()) break;
    at = HostFd(openat(at.Get(), part.c_str(), kDirectoryFlags | O_NOFOLLOW));
  }
  return at;
}

// The directory that holds Path's last part (Path not empty).
HostFd OpenParent(const Volume &volume, const Components &path) {
  return OpenDirectory(volume, Components(path.begin(), path.end() - 1));
}

bool NameCharAllowed(char16_t c) {
  if (c < 0x20) return false;
  switch (c) {
    case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\':
    case u'|':
      return false;
    default:
      return !(c >= 0xD800 && c <= 0xDFFF);
  }
}

bool NameAllowed(std::u16string_view name) {
  if (name.empty() || name.size() > 255 || name == u"." || name == u"..") return false;
  return std::all_of(name.begin(), name.end(), NameCharAllowed);
}

struct HostStat {
  bool IsDirectory = false;
  bool HostReadOnly = false;
  UINT64 Size = 0;
  UINT64 Links = 1;
  time_t ModTime = 0;
};

// A regular file or directory; anything else is not shown.
bool FromHostStat(const struct stat &st, HostStat *out) {
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
  out->IsDirectory = S_ISDIR(st.st_mode);
  out->HostReadOnly = (st.st_mode & S_IWUSR) == 0;
  out->Size = out->IsDirectory ? 0 : static_cast<UINT64>(st.st_size);
  out->Links = static_cast<UINT64>(st.st_nlink);
  out->ModTime = st.st_mtime;
  return true;
}

// The entry at Path (the root when empty), its link itself when it is one.
bool StatEntry(const Volume &volume, const Components &path, HostStat *out) {
  struct stat st;
  if (path.empty()) {
    if (volume.RootFd < 0 || fstat(volume.RootFd, &st) != 0) return false;
    return FromHostStat(st, out);
  }
  HostFd parent = OpenParent(volume, path);
  if (!parent.Valid() || !PlainPart(path.back())) return false;
  if (fstatat(parent.Get(), path.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return FromHostStat(st, out);
}

// A key that is the same for two names a FAT directory could not tell apart.
std::u16string FoldKey(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t &c : key) c = FoldCase(c);
  return key;
}

struct HostEntry {
  std::string HostName;
  std::u16string Name;
  bool Shown = false;  // a regular file or directory, not a link
};

// Every host entry of a directory whose name the volume could spell.
std::vector<HostEntry> ReadHostEntries(const Volume &volume, const Components &dir) {
  std::vector<HostEntry> entries;
  HostFd fd = OpenDirectory(volume, dir);
  if (!fd.Valid()) return entries;
  // The listing takes the descriptor over: closedir closes it.
  DIR *handle = fdopendir(fd.Get());
  if (handle == nullptr) return entries;
  int dirFd = fd.Release();
  while (struct dirent *item = readdir(handle)) {
    std::string hostName = item->d_name;
    if (hostName == "." || hostName == "..") continue;
    bool ok = false;
    std::u16string name = text::Utf8ToUcs2(hostName, &ok);
    if (!ok || name.empty()) continue;
    // The entry's own type as the listing gives it; a stat only where the
    // host's file system leaves it out.
    bool shown = item->d_type == DT_DIR || item->d_type == DT_REG;
    if (item->d_type == DT_UNKNOWN) {
      struct stat st;
      shown = fstatat(dirFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
              (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
    }
    entries.push_back({std::move(hostName), std::move(name), shown});
  }
  closedir(handle);
  return entries;
}

// The entries of a directory a volume may show, sorted by host name. A name
// FAT could not hold is left out: one with trailing dots or blanks (it
// would be taken for the name without them), and every one of two names
// that differ only in case (neither could be told from the other).
std::vector<DirEntry> ListDirectory(const Volume &volume, const Components &dir) {
  std::vector<HostEntry> all = ReadHostEntries(volume, dir);
  std::map<std::u16string, unsigned> spellings;
  for (const HostEntry &entry : all)
    if (TrimName(entry.Name) == entry.Name) ++spellings[FoldKey(entry.Name)];
  std::vector<DirEntry> entries;
  for (HostEntry &entry : all) {
    if (!entry.Shown || !NameAllowed(entry.Name) || TrimName(entry.Name) != entry.Name) continue;
    if (spellings[FoldKey(entry.Name)] > 1) continue;
    entries.push_back({std::move(entry.HostName), std::move(entry.Name)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry &a, const DirEntry &b) { return a.HostName < b.HostName; });
  return entries;
}

// Whether a new entry named Name would be taken for one the directory holds
// already, shown or not (Self: a host name that does not count, for a rename
// that changes only the case).
bool NameTaken(const Volume &volume, const Components &dir, std::u16string_view name,
               const std::string *self = nullptr) {
  std::u16string key = FoldKey(name);
  for (const HostEntry &entry : ReadHostEntries(volume, dir)) {
    if (self != nullptr && entry.HostName == *self) continue;
    if (FoldKey(entry.Name) == key) return true;
  }
  return false;
}

// Finds a name in a directory without case, as ListDirectory shows it: no
// two shown names differ only in case, so the one entry whose name folds to
// Name's is the match, whether or not its case is the same. Reads the host
// listing once and sorts nothing: every open of a path looks up each part.
std::optional<DirEntry> LookUp(const Volume &volume, const Components &dir, std::u16string_view name) {
  std::optional<DirEntry> found;
  unsigned spellings = 0;
  bool shown = false;
  for (HostEntry &entry : ReadHostEntries(volume, dir)) {
    if (!EqualNoCase(entry.Name, name) || TrimName(entry.Name) != entry.Name)
      continue;
    if (++spellings > 1) return std::nullopt;
    shown = entry.Shown && NameAllowed(entry.Name);
    found = DirEntry{std::move(entry.HostName), std::move(entry.Name)};
  }
  if (!shown) return std::nullopt;
  return found;
}

bool IsDirectoryEntry(const Volume &volume, const Components &path) {
  HostStat st;
  return StatEntry(volume, path, &st) && st.IsDirectory;
}

// The result of walking a name: the directory that holds the target, and the
// target's host name when it exists (empty Leaf: the directory itself).
struct Walk {
  Components Parent;
  std::u16string Leaf;                 // the last name as asked (trimmed)
  std::optional<std::string> HostLeaf;  // set when the leaf exists
};

std::vector<std::u16string> SplitName(std::u16string_view name) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find(u'\\', start);
    if (end == std::u16string_view::npos) end = name.size();
    if (end > start) parts.emplace_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Every part but the last must name a directory that exists; "." and ".."
// move within the volume and ".." at the root is refused, as on FAT.
[[nodiscard]] EFI_STATUS WalkName(const Volume &volume, const Components &start, std::u16string_view name,
                                  Walk *out) {
  Components dir = (!name.empty() && name[0] == u'\\') ? Components{} : start;
  std::vector<std::u16string> parts = SplitName(name);
  for (size_t i = 0; i < parts.size(); ++i) {
    std::u16string part = TrimName(parts[i]);
    if (part.empty()) return EFI_NOT_FOUND;
    if (part == u".") continue;
    if (part == u"..") {
      if (dir.empty()) return EFI_NOT_FOUND;
      dir.pop_back();
      continue;
    }
    std::optional<DirEntry> entry = LookUp(volume, dir, part);
    if (i + 1 == parts.size()) {
      out->Parent = dir;
      out->Leaf = part;
      if (entry) out->HostLeaf = entry->HostName;
      return EFI_SUCCESS;
    }
    if (!entry) return EFI_NOT_FOUND;
    dir.push_back(entry->HostName);
    if (!IsDirectoryEntry(volume, dir)) return EFI_NOT_FOUND;
  }
  // No leaf: the walk ends on a directory.
  out->Parent = dir;
  out->Leaf.clear();
  out->HostLeaf.reset();
  return EFI_SUCCESS;
}

// --- Times and attributes ---------------------------------------------------------------

EFI_TIME TimeFromHost(time_t when) {
  struct tm parts;
  gmtime_r(&when, &parts);
  EFI_TIME time{};
  time.Year = static_cast<UINT16>(parts.tm_year + 1900);
  time.Month = static_cast<UINT8>(parts.tm_mon + 1);
  time.Day = static_cast<UINT8>(parts.tm_mday);
  time.Hour = static_cast<UINT8>(parts.tm_hour);
  time.Minute = static_cast<UINT8>(parts.tm_min);
  time.Second = static_cast<UINT8>(parts.tm_sec);
  time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return time;
}

// The fields are taken as UTC: the volume keeps no zone, as FAT keeps none.
time_t TimeToHost(const EFI_TIME &time) {
  struct tm parts{};
  parts.tm_year = time.Year - 1900;
  parts.tm_mon = time.Month - 1;
  parts.tm_mday = time.Day;
  parts.tm_hour = time.Hour;
  parts.tm_min = time.Minute;
  parts.tm_sec = time.Second;
  return timegm(&parts);
}

bool TimeIsZero(const EFI_TIME &time) {
  EFI_TIME zero{};
  return std::memcmp(&time, &zero, sizeof(time)) == 0;
}

bool TimeIsValid(const EFI_TIME &time) {
  return time.Year >= 1900 && time.Year <= 9999 && time.Month >= 1 && time.Month <= 12 &&
         time.Day >= 1 && time.Day <= 31 && time.Hour <= 23 && time.Minute <= 59 &&
         time.Second <= 59 && time.Nanosecond <= 999999999 &&
         ((time.TimeZone >= -1440 && time.TimeZone <= 1440) ||
          time.TimeZone == EFI_UNSPECIFIED_TIMEZONE);
}

UINT64 AttributesOf(const Volume &volume, const Components &path, const HostStat &st) {
  UINT64 attributes = 0;
  auto extra = volume.Extras.find(RelativeText(path));
  if (extra != volume.Extras.end()) attributes |= extra->second.Attributes;
  if (st.IsDirectory) {
    attributes |= EFI_FILE_DIRECTORY;
    if (st.HostReadOnly && !path.empty()) attributes |= EFI_FILE_READ_ONLY;
  } else {
    if (extra == volume.Extras.end() || !extra->second.ArchiveCleared) attributes |= EFI_FILE_ARCHIVE;
    if (st.HostReadOnly) attributes |= EFI_FILE_READ_ONLY;
  }
  return attributes;
}

std::vector<UINT8> BuildFileInfo(const Volume &volume, const Components &path,
                                 std::u16string_view name, const HostStat &st) {
  size_t size = SIZE_OF_EFI_FILE_INFO + (name.size() + 1) * sizeof(CHAR16);
  std::vector<UINT8> bytes(size, 0);
  EFI_FILE_INFO *info = reinterpret_cast<EFI_FILE_INFO *>(bytes.data());
  info->Size = size;
  info->FileSize = st.Size;
  info->PhysicalSize = (st.Size + kFolderBlockSize - 1) / kFolderBlockSize * kFolderBlockSize;
  info->ModificationTime = TimeFromHost(st.ModTime);
  info->CreateTime = info->ModificationTime;
  info->LastAccessTime = info->ModificationTime;
  auto extra = volume.Extras.find(RelativeText(path));
  if (extra != volume.Extras.end()) {
    if (extra->second.HasCreateTime) info->CreateTime = extra->second.CreateTime;
    if (extra->second.HasAccessTime) info->LastAccessTime = extra->second.AccessTime;
  }
  info->Attribute = AttributesOf(volume, path, st);
  std::memcpy(bytes.data() + SIZE_OF_EFI_FILE_INFO, name.data(), name.size() * sizeof(CHAR16));
  return bytes;
}

std::u16string DisplayName(const Components &path) {
  if (path.empty()) return u"";
  return text::Utf8ToUcs2(path.back());
}

// The size of an open file as the host has it now (another process may change it).
UINT64 FileSizeOf(const OpenFile &file) {
  struct stat st;
  if (file.Fd < 0 || fstat(file.Fd, &st) != 0) return 0;
  return static_cast<UINT64>(st.st_size);
}

// Room for Growth more bytes under the volume's size limit.
bool Fits(const Volume &volume, UINT64 growth) {
  if (volume.Options.SizeLimit == 0 || growth == 0) return true;
  UINT64 used = VolumeUsedBytes(volume);
  return used <= volume.Options.SizeLimit && growth <= volume.Options.SizeLimit - used;
}

// Moves the in-memory extras and the open handles of a renamed entry.
void Repoint(Volume &volume, const Components &from, const Components &to) {
  auto starts = [&](const Components &path) {
    return path.size() >= from.size() && std::equal(from.begin(), from.end(), path.begin());
  };
  for (auto &[key, file] : gFiles) {
    if (file->Vol != &volume || !starts(file->Path)) continue;
    Components moved = to;
    moved.insert(moved.end(), file->Path.begin() + from.size(), file->Path.end());
    file->Path = moved;
  }
  std::string oldKey = RelativeText(from);
  std::map<std::string, EntryExtra> kept;
  for (auto &[key, extra] : volume.Extras) {
    if (key == oldKey || key.rfind(oldKey + "/", 0) == 0) {
      kept[RelativeText(to) + key.substr(oldKey.size())] = extra;
    } else {
      kept[key] = extra;
    }
  }
  volume.Extras = std::move(kept);
}

void ForgetExtras(Volume &volume, const Components &path) {
  std::string key = RelativeText(path);
  for (auto it = volume.Extras.begin(); it != volume.Extras.end();) {
    if (it->first == key || it->first.rfind(key + "/", 0) == 0) {
      it = volume.Extras.erase(it);
    } else {
      ++it;
    }
  }
}

EFI_FILE_PROTOCOL *NewHandle(Volume &volume, const Components &path, bool isDirectory,
                             bool writable, int fd);

// A create that the host refused. EEXIST: an entry the volume does not show
// (a special file or a link leading out) holds the name.
[[nodiscard]] EFI_STATUS CreateFailure() {
  return (errno == EACCES || errno == EPERM || errno == EEXIST) ? EFI_ACCESS_DENIED : EFI_DEVICE_ERROR;
}

// --- Members -----------------------------------------------------------------------------

[[nodiscard]] EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandleOut,
                                         const CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes) {
  OpenFile *file = FileOf(This);
  if (file == nullptr || NewHandleOut == nullptr || FileName == nullptr) return EFI_INVALID_PARAMETER;
  const UINT64 readWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  if (OpenMode != EFI_FILE_MODE_READ && OpenMode != readWrite &&
      OpenMode != (readWrite | EFI_FILE_MODE_CREATE))
    return EFI_INVALID_PARAMETER;
  bool create = (OpenMode & EFI_FILE_MODE_CREATE) != 0;
  if (create && (Attributes & ~EFI_FILE_VALID_ATTR) != 0) return EFI_INVALID_PARAMETER;
  Volume &volume = *file->Vol;
  bool writable = (OpenMode & EFI_FILE_MODE_WRITE) != 0;
  if (writable && volume.Options.ReadOnly) return EFI_WRITE_PROTECTED;

  Components start = file->Path;
  if (!file->IsDirectory && !start.empty()) start.pop_back();
  Walk walk;
  EFI_STATUS status = WalkName(volume, start, FileName, &walk);
  if (EFI_ERROR(status)) return status;

  Components target = walk.Parent;
  if (walk.Leaf.empty()) {
    // The name ends on a directory (or is empty): a new handle on it, or on
    // this very file when the name was empty.
    if (std::u16string_view(FileName).empty() && !file->IsDirectory) target = file->Path;
  } else if (walk.HostLeaf) {
    target.push_back(*walk.HostLeaf);
  } else {
    if (!create) return EFI_NOT_FOUND;
    if (!NameAllowed(walk.Leaf)) return EFI_INVALID_PARAMETER;
    // Something the volume does not show (a special file, a link, a name
    // that differs only in case) holds the name.
    if (NameTaken(volume, walk.Parent, walk.Leaf)) return EFI_ACCESS_DENIED;
    HostFd parent = OpenDirectory(volume, walk.Parent);
    if (!parent.Valid()) return EFI_NOT_FOUND;
    std::string leaf = text::Ucs2ToUtf8(walk.Leaf);
    target.push_back(leaf);
    if ((Attributes & EFI_FILE_DIRECTORY) != 0) {
      if (mkdirat(parent.Get(), leaf.c_str(), 0755) != 0) return CreateFailure();
      ForgetExtras(volume, target);
      if ((Attributes & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_READ_ONLY)) != 0)
        volume.Extras[RelativeText(target)].Attributes =
            Attributes & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_READ_ONLY);
      *NewHandleOut = NewHandle(volume, target, true, true, -1);
      return EFI_SUCCESS;
    }
    int fd = openat(parent.Get(), leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return CreateFailure();
    ForgetExtras(volume, target);
    if ((Attributes & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM)) != 0)
      volume.Extras[RelativeText(target)].Attributes = Attributes & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM);
    // The new handle may still write even when the file is made read-only.
    if ((Attributes & EFI_FILE_READ_ONLY) != 0) fchmod(fd, 0444);
    *NewHandleOut = NewHandle(volume, target, false, true, fd);
    return EFI_SUCCESS;
  }

  HostStat st;
  if (!StatEntry(volume, target, &st)) return EFI_NOT_FOUND;
  if (writable && (AttributesOf(volume, target, st) & EFI_FILE_READ_ONLY) != 0) return EFI_ACCESS_DENIED;
  if (writable && !st.IsDirectory && st.Links > 1) return EFI_ACCESS_DENIED;
  int fd = -1;
  if (!st.IsDirectory) {
    HostFd parent = OpenParent(volume, target);
    if (!parent.Valid()) return EFI_NOT_FOUND;
    // O_NONBLOCK: a file swapped for a fifo since the check must not block the open.
    fd = openat(parent.Get(), target.back().c_str(),
                (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? EFI_ACCESS_DENIED : errno == ELOOP ? EFI_NOT_FOUND : EFI_DEVICE_ERROR;
    struct stat now;
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || (writable && now.st_nlink > 1)) {
      close(fd);
      return EFI_ACCESS_DENIED;
    }
  }
  *NewHandleOut = NewHandle(volume, target, st.IsDirectory, writable, fd);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This) {
  auto it = gFiles.find(This);
  if (it == gFiles.end()) return EFI_INVALID_PARAMETER;
  std::unique_ptr<OpenFile> file = std::move(it->second);
  gFiles.erase(it);
  if (file->Fd >= 0) close(file->Fd);
  file->Fd = -1;
  file->Path.clear();
  file->Listing.clear();
  file->Listing.shrink_to_fit();
  gClosed.push_back(std::move(file));
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This) {
  OpenFile *file = FileOf(This);
  if (file == nullptr) return EFI_INVALID_PARAMETER;
  Volume &volume = *file->Vol;
  bool deleted = false;
  if (!volume.Options.ReadOnly && file->Writable && !file->Path.empty()) {
    HostFd parent = OpenParent(volume, file->Path);
    deleted = parent.Valid() && PlainPart(file->Path.back()) &&
              unlinkat(parent.Get(), file->Path.back().c_str(), file->IsDirectory ? AT_REMOVEDIR : 0) == 0;
    if (deleted) ForgetExtras(volume, file->Path);
  }
  (void)FileClose(This);  // This was just found open
  return deleted ? EFI_SUCCESS : EFI_WARN_DELETE_FAILURE;
}

[[nodiscard]] EFI_STATUS ReadDirectory(OpenFile &file, UINTN *BufferSize, VOID *Buffer) {
  Volume &volume = *file.Vol;
  if (!file.HaveListing) {
    file.Listing = ListDirectory(volume, file.Path);
    file.HaveListing = true;
  }
  UINT64 dots = file.Path.empty() ? 0 : 2;
  for (;;) {
    UINT64 index = file.Position;
    std::vector<UINT8> record;
    if (index < dots) {
      Components of = file.Path;
      if (index == 1) of.pop_back();
      HostStat st;
      if (!StatEntry(volume, of, &st)) return EFI_DEVICE_ERROR;
      record = BuildFileInfo(volume, of, index == 0 ? u"." : u"..", st);
      // "." and ".." are directories whatever extras their targets carry.
      reinterpret_cast<EFI_FILE_INFO *>(record.data())->Attribute &= ~EFI_FILE_READ_ONLY;
    } else if (index - dots < file.Listing.size()) {
      const DirEntry &entry = file.Listing[index - dots];
      Components of = file.Path;
      of.push_back(entry.HostName);
      HostStat st;
      if (!StatEntry(volume, of, &st)) {
        ++file.Position;  // gone since the listing was taken
        continue;
      }
      record = BuildFileInfo(volume, of, entry.Name, st);
    } else {
      *BufferSize = 0;
      return EFI_SUCCESS;
    }
    EFI_STATUS status = HandOut(record, BufferSize, Buffer);
    if (!EFI_ERROR(status)) ++file.Position;
    return status;
  }
}

[[nodiscard]] EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  OpenFile *file = FileOf(This);
  if (file == nullptr || BufferSize == nullptr || (Buffer == nullptr && *BufferSize != 0))
    return EFI_INVALID_PARAMETER;
  if (file->IsDirectory) return ReadDirectory(*file, BufferSize, Buffer);
  // The host tells the end by a short read; only a read that gets nothing
  // asks for the size, to tell the end from a position past it.
  UINT64 count = *BufferSize;
  UINT64 done = 0;
  while (done < count) {
    ssize_t got = pread(file->Fd, static_cast<UINT8 *>(Buffer) + done, count - done,
                        static_cast<off_t>(file->Position + done));
    if (got < 0) return EFI_DEVICE_ERROR;
    if (got == 0) break;
    done += static_cast<UINT64>(got);
  }
  if (done == 0 && file->Position > FileSizeOf(*file)) return EFI_DEVICE_ERROR;
  file->Position += done;
  *BufferSize = done;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, const VOID *Buffer) {
  OpenFile *file = FileOf(This);
  if (file == nullptr || BufferSize == nullptr || (Buffer == nullptr && *BufferSize != 0))
    return EFI_INVALID_PARAMETER;
  if (file->IsDirectory) return EFI_UNSUPPORTED;
  if (file->Vol->Options.ReadOnly) return EFI_WRITE_PROTECTED;
  if (!file->Writable) return EFI_ACCESS_DENIED;
  if (file->Vol->Options.SizeLimit != 0) {
    UINT64 size = FileSizeOf(*file);
    UINT64 end = file->Position + *BufferSize;
    if (end > size && !Fits(*file->Vol, end - size)) {
      *BufferSize = 0;
      return EFI_VOLUME_FULL;
    }
  }
  UINT64 done = 0;
  while (done < *BufferSize) {
    ssize_t put = pwrite(file->Fd, static_cast<const UINT8 *>(Buffer) + done, *BufferSize - done,
                         static_cast<off_t>(file->Position + done));
    if (put <= 0) {
      file->Position += done;
      *BufferSize = done;
      return errno == ENOSPC ? EFI_VOLUME_FULL : EFI_DEVICE_ERROR;
    }
    done += static_cast<UINT64>(put);
  }
  file->Position += done;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  return FilePositionGet(FileOf(This), Position);
}

[[nodiscard]] EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  return FilePositionSet(FileOf(This), Position, FileSizeOf);
}

std::vector<UINT8> FileSystemInfo(const Volume &volume) {
  size_t size = SIZE_OF_EFI_FILE_SYSTEM_INFO + (volume.Label.size() + 1) * sizeof(CHAR16);
  std::vector<UINT8> bytes(size, 0);
  EFI_FILE_SYSTEM_INFO *info = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(bytes.data());
  info->Size = size;
  info->ReadOnly = volume.Options.ReadOnly ? TRUE : FALSE;
  info->VolumeSize = VolumeTotalBytes(volume);
  UINT64 used = VolumeUsedBytes(volume);
  info->FreeSpace = used < info->VolumeSize ? info->VolumeSize - used : 0;
  info->BlockSize = volume.Media.BlockSize;
  std::memcpy(bytes.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, volume.Label.data(),
              volume.Label.size() * sizeof(CHAR16));
  return bytes;
}

[[nodiscard]] EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType,
                                            UINTN *BufferSize, VOID *Buffer) {
  OpenFile *file = FileOf(This);
  if (file == nullptr || InformationType == nullptr || BufferSize == nullptr ||
      (Buffer == nullptr && *BufferSize != 0))
    return EFI_INVALID_PARAMETER;
  Volume &volume = *file->Vol;
  if (*InformationType == EFI_FILE_INFO_ID) {
    HostStat st;
    if (!StatEntry(volume, file->Path, &st)) return EFI_DEVICE_ERROR;
    return HandOut(BuildFileInfo(volume, file->Path, DisplayName(file->Path), st), BufferSize, Buffer);
  }
  if (*InformationType == EFI_FILE_SYSTEM_INFO_ID) return HandOut(FileSystemInfo(volume), BufferSize, Buffer);
  if (*InformationType == EFI_FILE_SYSTEM_VOLUME_LABEL_ID) {
    std::vector<UINT8> bytes((volume.Label.size() + 1) * sizeof(CHAR16), 0);
    std::memcpy(bytes.data(), volume.Label.data(), volume.Label.size() * sizeof(CHAR16));
    return HandOut(bytes, BufferSize, Buffer);
  }
  return EFI_UNSUPPORTED;
}

// A NUL-terminated name of at most Count characters, or nothing.
std::optional<std::u16string> TerminatedName(const CHAR16 *text, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (text[i] == 0) return std::u16string(text, i);
  return std::nullopt;
}

[[nodiscard]] EFI_STATUS SetLabel(Volume &volume, const CHAR16 *label, size_t count) {
  std::optional<std::u16string> text = TerminatedName(label, count);
  if (!text) return EFI_BAD_BUFFER_SIZE;
  if (volume.Options.ReadOnly) return EFI_WRITE_PROTECTED;
  volume.Label = *text;
  return EFI_SUCCESS;
}

// Where a rename sends the file: the new parent and host name. An absolute
// name starts at the root, anything else at the file's directory.
[[nodiscard]] EFI_STATUS RenameTarget(OpenFile &file, const std::u16string &newName, Components *to) {
  Volume &volume = *file.Vol;
  Components parent(file.Path.begin(), file.Path.end() - 1);
  Walk walk;
  EFI_STATUS status = WalkName(volume, parent, newName, &walk);
  if (EFI_ERROR(status)) return status;
  if (walk.Leaf.empty()) return EFI_ACCESS_DENIED;  // the name of a directory that is there already
  if (!NameAllowed(walk.Leaf)) return EFI_INVALID_PARAMETER;
  if (walk.Parent.size() >= file.Path.size() &&
      std::equal(file.Path.begin(), file.Path.end(), walk.Parent.begin()))
    return EFI_ACCESS_DENIED;  // into itself
  bool sameDirectory = walk.Parent == parent;
  if (walk.HostLeaf) {
    bool self = sameDirectory && *walk.HostLeaf == file.Path.back();
    if (!self) return EFI_ACCESS_DENIED;
  }
  // Nor onto anything the volume does not show (a link, a special file, a
  // name that differs only in case).
  if (NameTaken(volume, walk.Parent, walk.Leaf, sameDirectory ? &file.Path.back() : nullptr))
    return EFI_ACCESS_DENIED;
  *to = walk.Parent;
  to->push_back(text::Ucs2ToUtf8(walk.Leaf));
  return EFI_SUCCESS;
}

// Moves an entry to a name that is free, never replacing what holds it.
bool RenameEntry(const Volume &volume, const Components &from, const Components &to) {
  HostFd fromDir = OpenParent(volume, from);
  HostFd toDir = OpenParent(volume, to);
  if (!fromDir.Valid() || !toDir.Valid() || !PlainPart(from.back()) || !PlainPart(to.back())) return false;
  const char *fromName = from.back().c_str();
  const char *toName = to.back().c_str();
  if (renameat2(fromDir.Get(), fromName, toDir.Get(), toName, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A host file system without RENAME_NOREPLACE: the same check, as close to the move as it gets.
  struct stat st;
  if (fstatat(toDir.Get(), toName, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  return renameat(fromDir.Get(), fromName, toDir.Get(), toName) == 0;
}

[[nodiscard]] EFI_STATUS SetFileInfo(OpenFile &file, UINTN BufferSize, const EFI_FILE_INFO *info) {
  Volume &volume = *file.Vol;
  if (BufferSize < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16) || info->Size < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16) ||
      info->Size > BufferSize)
    return EFI_BAD_BUFFER_SIZE;
  std::optional<std::u16string> name =
      TerminatedName(info->FileName, (info->Size - SIZE_OF_EFI_FILE_INFO) / sizeof(CHAR16));
  if (!name) return EFI_BAD_BUFFER_SIZE;
  if ((info->Attribute & ~EFI_FILE_VALID_ATTR) != 0) return EFI_INVALID_PARAMETER;
  for (const EFI_TIME *time : {&info->CreateTime, &info->LastAccessTime, &info->ModificationTime})
    if (!TimeIsZero(*time) && !TimeIsValid(*time)) return EFI_INVALID_PARAMETER;
  if (volume.Options.ReadOnly) return EFI_WRITE_PROTECTED;

  HostStat st;
  if (!StatEntry(volume, file.Path, &st)) return EFI_DEVICE_ERROR;
  UINT64 attributes = AttributesOf(volume, file.Path, st);
  if (((info->Attribute ^ attributes) & EFI_FILE_DIRECTORY) != 0) return EFI_ACCESS_DENIED;

  std::u16string newName = TrimName(*name);
  bool rename = newName != DisplayName(file.Path);
  bool resize = !st.IsDirectory && info->FileSize != st.Size;
  bool retime = !TimeIsZero(info->ModificationTime) &&
                TimeToHost(info->ModificationTime) != st.ModTime;
  if (st.IsDirectory && info->FileSize != 0) return EFI_ACCESS_DENIED;
  if (file.Path.empty()) {
    // The root has no entry to change.
    if (rename || ((info->Attribute ^ attributes) & EFI_FILE_VALID_ATTR) != 0) return EFI_ACCESS_DENIED;
    return EFI_SUCCESS;
  }
  // Attributes may change through any handle; the rest needs write access.
  if ((rename || resize || retime) && !file.Writable) return EFI_ACCESS_DENIED;
  // The host's read-only bit belongs to every name of the file.
  bool readOnlyChange = !st.IsDirectory && ((info->Attribute & EFI_FILE_READ_ONLY) != 0) != st.HostReadOnly;
  if (readOnlyChange && st.Links > 1) return EFI_ACCESS_DENIED;

  Components to;
  if (rename) {
    EFI_STATUS status = RenameTarget(file, newName, &to);
    if (EFI_ERROR(status)) return status;
  }
  if (resize) {
    if (info->FileSize > st.Size && !Fits(volume, info->FileSize - st.Size)) return EFI_VOLUME_FULL;
    if (ftruncate(file.Fd, static_cast<off_t>(info->FileSize)) != 0) return EFI_DEVICE_ERROR;
  }
  if (retime) {
    struct timespec times[2];
    times[0].tv_sec = TimeToHost(info->ModificationTime);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    HostFd parent = OpenParent(volume, file.Path);
    if (!parent.Valid() || utimensat(parent.Get(), file.Path.back().c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
      return EFI_DEVICE_ERROR;
  }
  {
    EntryExtra &extra = volume.Extras[RelativeText(file.Path)];
    if (!TimeIsZero(info->CreateTime)) {
      extra.HasCreateTime = true;
      extra.CreateTime = info->CreateTime;
    }
    if (!TimeIsZero(info->LastAccessTime)) {
      extra.HasAccessTime = true;
      extra.AccessTime = info->LastAccessTime;
    }
  }
  if (rename) {
    if (!RenameEntry(volume, file.Path, to)) return EFI_ACCESS_DENIED;
    Repoint(volume, Components(file.Path), to);
  }
  // Attributes last, so that making a file read-only cannot block the changes above.
  EntryExtra &extra = volume.Extras[RelativeText(file.Path)];
  extra.Attributes = info->Attribute & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM);
  if (st.IsDirectory) {
    extra.Attributes |= info->Attribute & EFI_FILE_READ_ONLY;
  } else {
    extra.ArchiveCleared = (info->Attribute & EFI_FILE_ARCHIVE) == 0;
    bool readOnly = (info->Attribute & EFI_FILE_READ_ONLY) != 0;
    if (readOnlyChange) {
      // Through the handle's own descriptor: the name may name something else by now.
      struct stat now;
      if (file.Fd < 0 || fstat(file.Fd, &now) != 0) return EFI_DEVICE_ERROR;
      if (now.st_nlink > 1) return EFI_ACCESS_DENIED;
      mode_t mode = readOnly ? (now.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (now.st_mode | S_IWUSR);
      if (fchmod(file.Fd, mode & 07777) != 0) return EFI_ACCESS_DENIED;
    }
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI FileSetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType,
                                            UINTN BufferSize, const VOID *Buffer) {
  OpenFile *file = FileOf(This);
  if (file == nullptr || InformationType == nullptr || Buffer == nullptr) return EFI_INVALID_PARAMETER;
  Volume &volume = *file->Vol;
  if (*InformationType == EFI_FILE_INFO_ID)
    return SetFileInfo(*file, BufferSize, static_cast<const EFI_FILE_INFO *>(Buffer));
  if (*InformationType == EFI_FILE_SYSTEM_INFO_ID) {
    if (BufferSize < SIZE_OF_EFI_FILE_SYSTEM_INFO + sizeof(CHAR16)) return EFI_BAD_BUFFER_SIZE;
    const EFI_FILE_SYSTEM_INFO *info = static_cast<const EFI_FILE_SYSTEM_INFO *>(Buffer);
    if (info->Size > BufferSize || info->Size < SIZE_OF_EFI_FILE_SYSTEM_INFO + sizeof(CHAR16))
      return EFI_BAD_BUFFER_SIZE;
    return SetLabel(volume, info->VolumeLabel, (info->Size - SIZE_OF_EFI_FILE_SYSTEM_INFO) / sizeof(CHAR16));
  }
  if (*InformationType == EFI_FILE_SYSTEM_VOLUME_LABEL_ID) {
    if (BufferSize < sizeof(CHAR16)) return EFI_BAD_BUFFER_SIZE;
    return SetLabel(volume, static_cast<const CHAR16 *>(Buffer), BufferSize / sizeof(CHAR16));
  }
  return EFI_UNSUPPORTED;
}

[[nodiscard]] EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL *This) {
  OpenFile *file = FileOf(This);
  if (file == nullptr) return EFI_INVALID_PARAMETER;
  if (file->IsDirectory) return EFI_SUCCESS;
  if (file->Vol->Options.ReadOnly) return EFI_WRITE_PROTECTED;
  if (!file->Writable) return EFI_ACCESS_DENIED;
  return EFI_SUCCESS;  // writes go straight to the host file
}

[[nodiscard]] EFI_STATUS EFIAPI FileOpenEx(EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **, const CHAR16 *, UINT64,
                                           UINT64, EFI_FILE_IO_TOKEN *) {
  return EFI_UNSUPPORTED;
}
[[nodiscard]] EFI_STATUS EFIAPI FileTokenUnsupported(EFI_FILE_PROTOCOL *, EFI_FILE_IO_TOKEN *) {
  return EFI_UNSUPPORTED;
}

EFI_FILE_PROTOCOL *NewHandle(Volume &volume, const Components &path, bool isDirectory, bool writable,
                             int fd) {
  auto file = std::make_unique<OpenFile>();
  file->Protocol.Revision = EFI_FILE_PROTOCOL_REVISION2;
  file->Protocol.Open = FileOpen;
  file->Protocol.Close = FileClose;
  file->Protocol.Delete = FileDelete;
  file->Protocol.Read = FileRead;
  file->Protocol.Write = FileWrite;
  file->Protocol.GetPosition = FileGetPosition;
  file->Protocol.SetPosition = FileSetPosition;
  file->Protocol.GetInfo = FileGetInfo;
  file->Protocol.SetInfo = FileSetInfo;
  file->Protocol.Flush = FileFlush;
  file->Protocol.OpenEx = FileOpenEx;
  file->Protocol.ReadEx = FileTokenUnsupported;
  file->Protocol.WriteEx = FileTokenUnsupported;
  file->Protocol.FlushEx = FileTokenUnsupported;
  file->Vol = &volume;
  file->Path = path;
  file->IsDirectory = isDirectory;
  file->Writable = writable;
  file->Fd = fd;
  EFI_FILE_PROTOCOL *protocol = &file->Protocol;
  gFiles[protocol] = std::move(file);
  return protocol;
}

}  // namespace

EFI_STATUS OpenRootDirectory(Volume &volume, EFI_FILE_PROTOCOL **root) {
  struct stat now, held;
  if (stat(volume.Root.c_str(), &now) != 0 || !S_ISDIR(now.st_mode)) return EFI_NO_MEDIA;
  if (volume.RootFd < 0 || fstat(volume.RootFd, &held) != 0 || held.st_dev != now.st_dev ||
      held.st_ino != now.st_ino) {
    // The folder was made again since: serve the one the name gives now.
    int fd = open(volume.Root.c_str(), kDirectoryFlags);
    if (fd < 0) return EFI_NO_MEDIA;
    if (volume.RootFd >= 0) close(volume.RootFd);
    volume.RootFd = fd;
  }
  *root = NewHandle(volume, {}, true, !volume.Options.ReadOnly, -1);
  return EFI_SUCCESS;
}

UINT64 VolumeUsedBytes(const Volume &volume) {
  UINT64 used = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(volume.Root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && !it->is_symlink(error)) used += it->file_size(error);
  }
  return used;
}

Volume::~Volume() {
  if (RootFd >= 0) close(RootFd);
}

UINT64 VolumeTotalBytes(const Volume &volume) {
  return volume.Options.SizeLimit != 0 ? volume.Options.SizeLimit : kNominalVolumeSize;
}

void CloseAllFiles() {
  for (auto &[key, file] : gFiles)
    if (file->Fd >= 0) close(file->Fd);
  gFiles.clear();
  gClosed.clear();
}

}  // namespace host::storage

namespace host {

size_t OpenVolumeFiles() { return storage::gFiles.size(); }

}  // namespace host
