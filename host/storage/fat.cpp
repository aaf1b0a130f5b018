// A read-only FAT12/16/32 file system on a partition of an image file, with
// long names. Names are found without case; directories list their entries
// in on-disk order, "." and ".." included where the disk has them. Anything
// that would change the volume answers EFI_WRITE_PROTECTED (Delete:
// EFI_WARN_DELETE_FAILURE), as on read-only media.

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "host/platform.h"
#include "host/storage/storage_internal.h"

namespace host::storage {
namespace {

// Serves files from a FAT partition by reading the on-disk structures on demand. ServeFatPartition
// has Mount work out the volume's geometry and then publishes it; FatOpenVolume hands out a root
// handle, and FatOpen reaches other entries through Walk and ListDirectory. Reads follow the
// cluster chain with Chain and NextCluster and fetch bytes through ReadAt, which keeps them inside
// the partition. Open handles live in gFiles, keyed by protocol address, and point into gVolumes,
// so files have to be dropped before volumes. The table itself is not cached; only a directory
// handle keeps its listing.
struct FatEntry {
  std::u16string Name;
  UINT8 Attributes = 0;
  UINT32 Cluster = 0;
  UINT32 Size = 0;
  UINT16 WriteDate = 0, WriteTime = 0, CreateDate = 0, CreateTime = 0, AccessDate = 0;
};

// The long-name value is the read-only, hidden, system and label bits together, so code must test
// for it before it tests the label bit alone.
constexpr UINT8 kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrLabel = 0x08,
                kAttrDirectory = 0x10, kAttrArchive = 0x20, kAttrLongName = 0x0F;

struct FatVolume {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL FileSystem{};
  std::shared_ptr<ImageFile> Image;
  UINT64 Offset = 0;  // of the partition in the image
  UINT64 Size = 0;
  UINT32 BytesPerSector = 0;
  UINT32 ClusterBytes = 0;
  UINT64 FatStart = 0;  // byte offsets within the partition
  UINT64 RootStart = 0;
  UINT32 RootEntries = 0;
  UINT64 DataStart = 0;
  UINT32 Clusters = 0;
  UINT32 RootCluster = 0;  // FAT32
  int Bits = 0;            // 12, 16 or 32
  std::u16string Label;
};

struct FatFile {
  EFI_FILE_PROTOCOL Protocol{};
  FatVolume *Vol = nullptr;
  std::vector<FatEntry> Path;  // the entries from the root down; empty for the root
  bool IsDirectory = true;
  // A byte offset for a file, but an index into Listing for a directory.
  UINT64 Position = 0;
  // Filled by the first directory read and kept, so that Position keeps naming the same entry from
  // one read to the next.
  std::vector<FatEntry> Listing;
  bool HaveListing = false;
};

std::vector<std::unique_ptr<FatVolume>> gVolumes;
// The key is the address of the Protocol inside the owned record, which stays put because the map
// holds a pointer to it.
std::map<const EFI_FILE_PROTOCOL *, std::unique_ptr<FatFile>> gFiles;
std::vector<std::unique_ptr<FatFile>> gClosed;  // see file.cpp: stale handles stay answerable

FatFile *FileOf(const EFI_FILE_PROTOCOL *protocol) {
  auto it = gFiles.find(protocol);
  return it == gFiles.end() ? nullptr : it->second.get();
}

bool ReadAt(const FatVolume &volume, UINT64 offset, void *buffer, size_t size) {
  // Comparing offset first keeps the subtraction from wrapping, and no sum is formed that a huge
  // offset could overflow.
  if (offset > volume.Size || size > volume.Size - offset) return false;
  return pread(volume.Image->Fd, buffer, size, static_cast<off_t>(volume.Offset + offset)) ==
         static_cast<ssize_t>(size);
}

UINT16 Le16(const UINT8 *p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }
UINT32 Le32(const UINT8 *p) { return Le16(p) | (static_cast<UINT32>(Le16(p + 2)) << 16); }

// Returns nothing for the end of a chain, a failed read and an invalid link alike; callers only
// see a chain that stops.
std::optional<UINT32> NextCluster(const FatVolume &volume, UINT32 cluster) {
  UINT8 bytes[4] = {};
  UINT32 value;
  switch (volume.Bits) {
    case 12: {
      // Entries are 12 bits wide, one and a half bytes each. Cluster 2 reads bytes 3 and 4 and
      // keeps the low 12 bits; cluster 3 reads bytes 4 and 5 and keeps the high 12.
      if (!ReadAt(volume, volume.FatStart + cluster + cluster / 2, bytes, 2)) return std::nullopt;
      value = Le16(bytes);
      value = (cluster & 1) ? value >> 4 : value & 0xFFF;
      if (value >= 0xFF8) return std::nullopt;
      break;
    }
    case 16:
      if (!ReadAt(volume, volume.FatStart + 2ull * cluster, bytes, 2)) return std::nullopt;
      value = Le16(bytes);
      if (value >= 0xFFF8) return std::nullopt;
      break;
    default:
      if (!ReadAt(volume, volume.FatStart + 4ull * cluster, bytes, 4)) return std::nullopt;
      // The top four bits of a FAT32 entry are reserved and are not part of the cluster number.
      value = Le32(bytes) & 0x0FFFFFFF;
      if (value >= 0x0FFFFFF8) return std::nullopt;
      break;
  }
  // Data clusters are numbered from 2 to Clusters + 1. This turns away free entries (0), the value
  // 1, bad-cluster marks and links past the end of the volume.
  if (value < 2 || value >= volume.Clusters + 2) return std::nullopt;
  return value;
}

// A directory holds at most 65536 entries of 32 bytes.
constexpr UINT64 kMaxDirectoryBytes = 65536 * 32;

// The clusters of a chain, at most Limit of them; a loop or a bad link ends it.
std::vector<UINT32> Chain(const FatVolume &volume, UINT32 first, UINT64 limit) {
  std::vector<UINT32> clusters;
  if (first < 2 || first >= volume.Clusters + 2) return clusters;
  std::set<UINT32> seen;
  std::optional<UINT32> cluster = first;
  // The insert fails on a cluster already seen, so a chain 5, 6, 5 gives just 5 and 6. The limit
  // is tested first, so a limit of 0 gives an empty list.
  while (cluster && clusters.size() < limit && seen.insert(*cluster).second) {
    clusters.push_back(*cluster);
    cluster = NextCluster(volume, *cluster);
  }
  return clusters;
}

std::vector<UINT32> DirectoryChain(const FatVolume &volume, UINT32 first) {
  // Rounded up to whole clusters: the 2097152 bytes allowed make 512 clusters of 4096 bytes.
  return Chain(volume, first, (kMaxDirectoryBytes + volume.ClusterBytes - 1) / volume.ClusterBytes);
}

// Whether the last directory of Path shares a cluster with the root or a
// directory above it: listing it would list an ancestor again, for ever.
bool CyclesBack(const FatVolume &volume, const std::vector<FatEntry> &path) {
  if (path.empty()) return false;
  std::set<UINT32> above;
  // Only a FAT32 root occupies clusters. On FAT12 and FAT16 it is a fixed area that no chain can
  // reach.
  if (volume.Bits == 32)
    for (UINT32 c : DirectoryChain(volume, volume.RootCluster)) above.insert(c);
  for (size_t i = 0; i + 1 < path.size(); ++i)
    for (UINT32 c : DirectoryChain(volume, path[i].Cluster)) above.insert(c);
  // Whole chains are compared, not just first clusters, so a directory that joins an ancestor's
  // chain midway is caught too.
  for (UINT32 c : DirectoryChain(volume, path.back().Cluster))
    if (above.count(c) != 0) return true;
  return false;
}

UINT64 ClusterOffset(const FatVolume &volume, UINT32 cluster) {
  // The first data cluster has number 2. With 4096-byte clusters, cluster 5 starts 12288 bytes
  // after DataStart. The cluster must be at least 2, which Chain ensures.
  return volume.DataStart + static_cast<UINT64>(cluster - 2) * volume.ClusterBytes;
}

std::vector<UINT8> DirectoryBytes(const FatVolume &volume, const std::vector<FatEntry> &path) {
  std::vector<UINT8> bytes;
  UINT32 cluster = path.empty() ? volume.RootCluster : path.back().Cluster;
  // The FAT12 and FAT16 root has a fixed size and place, so it is read in one piece instead of
  // through a chain.
  if (path.empty() && volume.Bits != 32) {
    bytes.resize(static_cast<size_t>(volume.RootEntries) * 32);
    if (!ReadAt(volume, volume.RootStart, bytes.data(), bytes.size())) bytes.clear();
    return bytes;
  }
  for (UINT32 c : DirectoryChain(volume, cluster)) {
    size_t at = bytes.size();
    bytes.resize(at + volume.ClusterBytes);
    if (!ReadAt(volume, ClusterOffset(volume, c), &bytes[at], volume.ClusterBytes)) {
      // The half-filled cluster is removed, and the entries from the clusters before it can still
      // be listed.
      bytes.resize(at);
      break;
    }
  }
  return bytes;
}

UINT8 ShortNameChecksum(const UINT8 *name) {
  UINT8 sum = 0;
  // Rotates the 8-bit sum right by one and adds the next of the 11 raw name bytes, padding blanks
  // included. Each long-name piece stores this value to tie it to its short entry.
  for (int i = 0; i < 11; ++i) sum = static_cast<UINT8>(((sum & 1) ? 0x80 : 0) + (sum >> 1) + name[i]);
  return sum;
}

std::u16string ShortName(const UINT8 *entry) {
  auto part = [](const UINT8 *chars, int count, bool lower) {
    std::u16string text;
    for (int i = 0; i < count; ++i) {
      UINT8 c = chars[i];
      // A leading 0x05 stands for 0xE5, which could not be stored as it is because it marks a
      // deleted entry.
      if (i == 0 && c == 0x05) c = 0xE5;
      if (lower && c >= 'A' && c <= 'Z') c += 0x20;
      text.push_back(c);  // the OEM code page read as Latin-1
    }
    while (!text.empty() && text.back() == u' ') text.pop_back();
    return text;
  };
  // Two bits of byte 12 record a name typed in lower case: README.TXT with only 0x08 set becomes
  // readme.TXT.
  std::u16string base = part(entry, 8, (entry[12] & 0x08) != 0);
  std::u16string extension = part(entry + 8, 3, (entry[12] & 0x10) != 0);
  return extension.empty() ? base : base + u"." + extension;
}

// The entries of a directory in on-disk order, long names joined up.
std::vector<FatEntry> ListDirectory(const FatVolume &volume, const std::vector<FatEntry> &path) {
  std::vector<FatEntry> entries;
  std::vector<UINT8> bytes = DirectoryBytes(volume, path);
  // Long-name pieces stand before their short entry, last piece first. They are gathered here
  // until the short entry arrives, and longCount 0 means no usable run is pending.
  std::u16string longName;
  int longCount = 0, longSeen = 0;
  UINT8 longSum = 0;
  for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
    const UINT8 *e = &bytes[at];
    // A zero first byte marks the end of the directory, and whatever follows is leftover data.
    if (e[0] == 0x00) break;
    if (e[0] == 0xE5) {
      longCount = 0;
      continue;
    }
    if ((e[11] & 0x3F) == kAttrLongName) {
      int order = e[0] & 0x1F;
      if (e[0] & 0x40) {
        // The piece flagged 0x40 opens a run and gives its length: a first byte of 0x42 means two
        // pieces, so room for 26 characters.
        longCount = order;
        longSeen = 0;
        longSum = e[13];
        longName.assign(static_cast<size_t>(order) * 13, u'\0');
      }
      // The range test also keeps the write below inside longName, which holds exactly longCount *
      // 13 characters. A stray piece or one with another checksum drops the whole run.
      if (longCount == 0 || order < 1 || order > longCount || e[13] != longSum) {
        longCount = 0;
        continue;
      }
      static const int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
      for (int i = 0; i < 13; ++i) longName[(order - 1) * 13 + i] = Le16(e + kOffsets[i]);
      ++longSeen;
      continue;
    }
    // Volume labels are not files; Mount picks the label up separately.
    if (e[11] & kAttrLabel) {
      longCount = 0;
      continue;
    }
    FatEntry entry;
    // The long name counts only if the number of pieces matches and the checksum fits this short
    // entry. Otherwise, as when an older system renamed the file, the short name is used.
    if (longCount != 0 && longSeen == longCount && ShortNameChecksum(e) == longSum) {
      // A name that does not fill its last piece ends with a zero and then padding. One of exactly
      // 13 or 26 characters has no zero, and substr then takes all of it.
      size_t end = longName.find(u'\0');
      entry.Name = longName.substr(0, end);
    } else {
      entry.Name = ShortName(e);
    }
    longCount = 0;
    entry.Attributes = e[11];
    // The upper half of the cluster number exists only on FAT32, so on FAT12 and FAT16 those bytes
    // are ignored.
    entry.Cluster = (volume.Bits == 32 ? static_cast<UINT32>(Le16(e + 20)) << 16 : 0) | Le16(e + 26);
    entry.Size = Le32(e + 28);
    entry.CreateTime = Le16(e + 14);
    entry.CreateDate = Le16(e + 16);
    entry.AccessDate = Le16(e + 18);
    entry.WriteTime = Le16(e + 22);
    entry.WriteDate = Le16(e + 24);
    entries.push_back(entry);
  }
  return entries;
}

// The same walk as on folder volumes: "." and ".." by name, ".." refused at the root.
[[nodiscard]] EFI_STATUS Walk(const FatVolume &volume, std::vector<FatEntry> path, std::u16string_view name,
                              std::vector<FatEntry> *out) {
  // A leading backslash starts over at the root. The path was passed by value, so the caller's
  // copy is untouched.
  if (!name.empty() && name[0] == u'\\') path.clear();
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find(u'\\', start);
    if (end == std::u16string_view::npos) end = name.size();
    std::u16string part = TrimName(name.substr(start, end - start));
    // Tested on the raw component, before trimming: doubled or trailing backslashes are skipped,
    // while a component such as "..." trims to nothing and is not found.
    bool empty = end == start;
    start = end + 1;
    if (empty) continue;
    if (part.empty()) return EFI_NOT_FOUND;
    if (part == u".") continue;
    if (part == u"..") {
      if (path.empty()) return EFI_NOT_FOUND;
      // Going up only shortens the entry list, so the on-disk ".." entry is not consulted. From
      // \EFI, the name ..\BOOT goes back to the root and looks for BOOT there.
      path.pop_back();
      continue;
    }
    // Only a directory can be searched, so a name that continues below a file fails here.
    if (!path.empty() && (path.back().Attributes & kAttrDirectory) == 0) return EFI_NOT_FOUND;
    std::optional<FatEntry> found;
    for (const FatEntry &entry : ListDirectory(volume, path)) {
      if (entry.Name == u"." || entry.Name == u"..") continue;
      if (EqualNoCase(entry.Name, part)) {
        found = entry;
        break;
      }
    }
    if (!found) return EFI_NOT_FOUND;
    path.push_back(*found);
    // The entry must already be on the path, since CyclesBack compares the last one with those
    // above it. The caller's output is assigned only after the whole walk succeeds.
    if ((found->Attributes & kAttrDirectory) != 0 && CyclesBack(volume, path)) return EFI_VOLUME_CORRUPTED;
  }
  *out = std::move(path);
  return EFI_SUCCESS;
}

EFI_TIME TimeOf(UINT16 date, UINT16 time) {
  EFI_TIME t{};
  t.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  // A zero date means none was recorded; the result then has only its time zone field set.
  if (date == 0) return t;
  t.Year = static_cast<UINT16>(1980 + (date >> 9));
  t.Month = static_cast<UINT8>((date >> 5) & 0xF);
  t.Day = static_cast<UINT8>(date & 0x1F);
  t.Hour = static_cast<UINT8>(time >> 11);
  t.Minute = static_cast<UINT8>((time >> 5) & 0x3F);
  // Seconds are stored in steps of two, so a stored 29 means 58.
  t.Second = static_cast<UINT8>((time & 0x1F) * 2);
  return t;
}

// The root has no directory entry of its own and is passed as null; it gets an empty name and the
// plain directory attribute.
std::vector<UINT8> FileInfo(const FatEntry *entry) {
  std::u16string name = entry == nullptr ? u"" : entry->Name;
  // The name follows the fixed part with its terminator, so a name of 4 characters adds 10 bytes.
  // The terminator itself comes from the zero-filled buffer.
  size_t size = SIZE_OF_EFI_FILE_INFO + (name.size() + 1) * sizeof(CHAR16);
  std::vector<UINT8> bytes(size, 0);
  EFI_FILE_INFO *info = reinterpret_cast<EFI_FILE_INFO *>(bytes.data());
  info->Size = size;
  if (entry == nullptr) {
    info->Attribute = EFI_FILE_DIRECTORY;
  } else {
    bool dir = (entry->Attributes & kAttrDirectory) != 0;
    info->FileSize = dir ? 0 : entry->Size;
    info->PhysicalSize = info->FileSize;
    info->CreateTime = TimeOf(entry->CreateDate, entry->CreateTime);
    info->LastAccessTime = TimeOf(entry->AccessDate, 0);
    info->ModificationTime = TimeOf(entry->WriteDate, entry->WriteTime);
    info->Attribute = entry->Attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive);
  }
  std::memcpy(bytes.data() + SIZE_OF_EFI_FILE_INFO, name.data(), name.size() * sizeof(CHAR16));
  return bytes;
}

EFI_FILE_PROTOCOL *NewHandle(FatVolume &volume, std::vector<FatEntry> path);

// --- Members -----------------------------------------------------------------------

[[nodiscard]] EFI_STATUS EFIAPI FatOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandleOut,
                                        const CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes) {
  FatFile *file = FileOf(This);
  if (file == nullptr || NewHandleOut == nullptr || FileName == nullptr) return EFI_INVALID_PARAMETER;
  const UINT64 readWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  // Just these three combinations are legal; write without read, or create without write, is a bad
  // parameter.
  if (OpenMode != EFI_FILE_MODE_READ && OpenMode != readWrite && OpenMode != (readWrite | EFI_FILE_MODE_CREATE))
    return EFI_INVALID_PARAMETER;
  if ((OpenMode & EFI_FILE_MODE_CREATE) != 0 && (Attributes & ~EFI_FILE_VALID_ATTR) != 0)
    return EFI_INVALID_PARAMETER;
  // Refused only after the parameter checks, so malformed calls still get their own error. The
  // file is not looked up, whether it exists or not.
  if ((OpenMode & EFI_FILE_MODE_WRITE) != 0) return EFI_WRITE_PROTECTED;
  std::vector<FatEntry> start = file->Path;
  // A name opened from a file handle is resolved in the directory that holds the file. A
  // non-directory has at least one path entry, so the pop is valid.
  if (!file->IsDirectory) start.pop_back();
  std::vector<FatEntry> path;
  EFI_STATUS status;
  // An empty name opens the same file or directory again, as a separate handle with its own
  // position.
  if (std::u16string_view(FileName).empty()) {
    path = file->Path;
    status = EFI_SUCCESS;
  } else {
    status = Walk(*file->Vol, start, FileName, &path);
  }
  if (EFI_ERROR(status)) return status;
  *NewHandleOut = NewHandle(*file->Vol, std::move(path));
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI FatClose(EFI_FILE_PROTOCOL *This) {
  auto it = gFiles.find(This);
  if (it == gFiles.end()) return EFI_INVALID_PARAMETER;
  std::unique_ptr<FatFile> file = std::move(it->second);
  gFiles.erase(it);
  file->Path.clear();
  file->Listing.clear();
  // The record is kept so that its address is not given to a new file; a later call with the old
  // pointer then fails the lookup instead of reaching some other handle.
  gClosed.push_back(std::move(file));
  return EFI_SUCCESS;
}

// The handle is closed even though the file remains, so the caller must not use This again.
[[nodiscard]] EFI_STATUS EFIAPI FatDelete(EFI_FILE_PROTOCOL *This) {
  if (FileOf(This) == nullptr) return EFI_INVALID_PARAMETER;
  (void)FatClose(This);  // This was just found open
  return EFI_WARN_DELETE_FAILURE;
}

[[nodiscard]] EFI_STATUS EFIAPI FatRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  FatFile *file = FileOf(This);
  if (file == nullptr || BufferSize == nullptr || (Buffer == nullptr && *BufferSize != 0))
    return EFI_INVALID_PARAMETER;
  FatVolume &volume = *file->Vol;
  if (file->IsDirectory) {
    if (!file->HaveListing) {
      file->Listing = ListDirectory(volume, file->Path);
      file->HaveListing = true;
    }
    // An index past the last entry is the end of the directory, reported as success with a size of
    // zero.
    if (file->Position >= file->Listing.size()) {
      *BufferSize = 0;
      return EFI_SUCCESS;
    }
    EFI_STATUS status = HandOut(FileInfo(&file->Listing[file->Position]), BufferSize, Buffer);
    // The position moves on only when the entry was delivered. After EFI_BUFFER_TOO_SMALL the
    // caller can retry with the size HandOut reported and gets the same entry.
    if (!EFI_ERROR(status)) ++file->Position;
    return status;
  }
  const FatEntry &entry = file->Path.back();
  // Being past the end is an error, while being exactly at the end reads zero bytes successfully.
  if (file->Position > entry.Size) return EFI_DEVICE_ERROR;
  UINT64 count = std::min<UINT64>(*BufferSize, entry.Size - file->Position);
  // Follows the chain only as far as this read needs. With 4096-byte clusters, position 5000 and
  // 4000 bytes, (9000 + 4095) / 4096 gives 3 clusters.
  std::vector<UINT32> clusters =
      Chain(volume, entry.Cluster, (file->Position + count + volume.ClusterBytes - 1) / volume.ClusterBytes);
  UINT64 done = 0;
  while (done < count) {
    UINT64 at = file->Position + done;
    size_t index = static_cast<size_t>(at / volume.ClusterBytes);
    // The chain is shorter than the size in the directory entry claims, so the missing data is
    // reported as an error.
    if (index >= clusters.size()) return EFI_DEVICE_ERROR;
    UINT64 within = at % volume.ClusterBytes;
    // Each piece stops at a cluster boundary because the next cluster may lie elsewhere. At 5000,
    // 904 bytes into cluster index 1, the first piece is 3192 bytes, and the remaining 808 come
    // from index 2.
    UINT64 piece = std::min<UINT64>(count - done, volume.ClusterBytes - within);
    if (!ReadAt(volume, ClusterOffset(volume, clusters[index]) + within, static_cast<UINT8 *>(Buffer) + done, piece))
      return EFI_DEVICE_ERROR;
    done += piece;
  }
  // Position and size change only after the whole read succeeded, so a failed call leaves the
  // position where it was, though the buffer may hold some data.
  file->Position += done;
  *BufferSize = done;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI FatWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, const VOID *Buffer) {
  FatFile *file = FileOf(This);
  if (file == nullptr || BufferSize == nullptr || (Buffer == nullptr && *BufferSize != 0))
    return EFI_INVALID_PARAMETER;
  return file->IsDirectory ? EFI_UNSUPPORTED : EFI_WRITE_PROTECTED;
}

[[nodiscard]] EFI_STATUS EFIAPI FatGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  return FilePositionGet(FileOf(This), Position);
}

[[nodiscard]] EFI_STATUS EFIAPI FatSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  // The size comes from the last path entry, which the root does not have, so this callback is
  // meaningful only for files.
  return FilePositionSet(FileOf(This), Position, [](const FatFile &file) -> UINT64 { return file.Path.back().Size; });
}

// Goes through the whole table with one small read per cluster on each call, so asking for file
// system information costs time in proportion to the volume.
UINT64 FreeBytes(const FatVolume &volume) {
  UINT64 free = 0;
  for (UINT32 cluster = 2; cluster < volume.Clusters + 2; ++cluster) {
    UINT8 bytes[4] = {};
    // Starts as nonzero so that an entry that cannot be read counts as used, not as free.
    UINT32 value = 1;
    if (volume.Bits == 12 && ReadAt(volume, volume.FatStart + cluster + cluster / 2, bytes, 2))
      value = (cluster & 1) ? Le16(bytes) >> 4 : Le16(bytes) & 0xFFF;
    else if (volume.Bits == 16 && ReadAt(volume, volume.FatStart + 2ull * cluster, bytes, 2))
      value = Le16(bytes);
    else if (volume.Bits == 32 && ReadAt(volume, volume.FatStart + 4ull * cluster, bytes, 4))
      value = Le32(bytes) & 0x0FFFFFFF;
    if (value == 0) free += volume.ClusterBytes;
  }
  return free;
}

[[nodiscard]] EFI_STATUS EFIAPI FatGetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType,
                                           UINTN *BufferSize, VOID *Buffer) {
  FatFile *file = FileOf(This);
  if (file == nullptr || InformationType == nullptr || BufferSize == nullptr ||
      (Buffer == nullptr && *BufferSize != 0))
    return EFI_INVALID_PARAMETER;
  FatVolume &volume = *file->Vol;
  if (*InformationType == EFI_FILE_INFO_ID)
    return HandOut(FileInfo(file->Path.empty() ? nullptr : &file->Path.back()), BufferSize, Buffer);
  if (*InformationType == EFI_FILE_SYSTEM_INFO_ID) {
    size_t size = SIZE_OF_EFI_FILE_SYSTEM_INFO + (volume.Label.size() + 1) * sizeof(CHAR16);
    std::vector<UINT8> bytes(size, 0);
    EFI_FILE_SYSTEM_INFO *info = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(bytes.data());
    info->Size = size;
    info->ReadOnly = TRUE;
    // Counts the data clusters only; the boot area, the tables and a fixed root are left out.
    info->VolumeSize = static_cast<UINT64>(volume.Clusters) * volume.ClusterBytes;
    info->FreeSpace = FreeBytes(volume);
    // The cluster is reported as the block size because it is the unit in which space is
    // allocated.
    info->BlockSize = volume.ClusterBytes;
    std::memcpy(bytes.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, volume.Label.data(), volume.Label.size() * 2);
    return HandOut(bytes, BufferSize, Buffer);
  }
  if (*InformationType == EFI_FILE_SYSTEM_VOLUME_LABEL_ID) {
    std::vector<UINT8> bytes((volume.Label.size() + 1) * sizeof(CHAR16), 0);
    std::memcpy(bytes.data(), volume.Label.data(), volume.Label.size() * 2);
    return HandOut(bytes, BufferSize, Buffer);
  }
  return EFI_UNSUPPORTED;
}

[[nodiscard]] EFI_STATUS EFIAPI FatSetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN,
                                           const VOID *Buffer) {
  if (FileOf(This) == nullptr || InformationType == nullptr || Buffer == nullptr) return EFI_INVALID_PARAMETER;
  // An unknown information type is told apart from a known one, which is understood but cannot be
  // changed here.
  if (*InformationType != EFI_FILE_INFO_ID && *InformationType != EFI_FILE_SYSTEM_INFO_ID &&
      *InformationType != EFI_FILE_SYSTEM_VOLUME_LABEL_ID)
    return EFI_UNSUPPORTED;
  return EFI_WRITE_PROTECTED;
}

[[nodiscard]] EFI_STATUS EFIAPI FatFlush(EFI_FILE_PROTOCOL *This) {
  FatFile *file = FileOf(This);
  if (file == nullptr) return EFI_INVALID_PARAMETER;
  return file->IsDirectory ? EFI_SUCCESS : EFI_WRITE_PROTECTED;
}

[[nodiscard]] EFI_STATUS EFIAPI FatOpenEx(EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **, const CHAR16 *, UINT64,
                                          UINT64, EFI_FILE_IO_TOKEN *) {
  return EFI_UNSUPPORTED;
}
[[nodiscard]] EFI_STATUS EFIAPI FatTokenUnsupported(EFI_FILE_PROTOCOL *, EFI_FILE_IO_TOKEN *) {
  return EFI_UNSUPPORTED;
}

EFI_FILE_PROTOCOL *NewHandle(FatVolume &volume, std::vector<FatEntry> path) {
  auto file = std::make_unique<FatFile>();
  // The members are set by position, so this order has to match the declaration of
  // EFI_FILE_PROTOCOL.
  file->Protocol = {EFI_FILE_PROTOCOL_REVISION2, FatOpen, FatClose, FatDelete, FatRead, FatWrite,
                    FatGetPosition, FatSetPosition, FatGetInfo, FatSetInfo, FatFlush, FatOpenEx,
                    FatTokenUnsupported, FatTokenUnsupported, FatTokenUnsupported};
  file->Vol = &volume;
  // Must be worked out before path is moved away on the next line.
  file->IsDirectory = path.empty() || (path.back().Attributes & kAttrDirectory) != 0;
  file->Path = std::move(path);
  // Taken before the record moves into the map; the object stays at its address, so the pointer
  // serves as both key and result.
  EFI_FILE_PROTOCOL *protocol = &file->Protocol;
  gFiles[protocol] = std::move(file);
  return protocol;
}

[[nodiscard]] EFI_STATUS EFIAPI FatOpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This,
                                              EFI_FILE_PROTOCOL **Root) {
  if (Root == nullptr) return EFI_INVALID_PARAMETER;
  // The volume is found by the address of its embedded protocol, and each call gives a new,
  // independent root handle.
  for (auto &volume : gVolumes) {
    if (&volume->FileSystem != This) continue;
    *Root = NewHandle(*volume, {});
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

// Reads the boot sector; false when it describes no FAT volume that fits.
bool Mount(FatVolume &volume) {
  UINT8 boot[512];
  if (!ReadAt(volume, 0, boot, sizeof(boot)) || boot[510] != 0x55 || boot[511] != 0xAA) return false;
  UINT32 bytesPerSector = Le16(boot + 11);
  UINT32 sectorsPerCluster = boot[13];
  UINT32 reserved = Le16(boot + 14);
  UINT32 fats = boot[16];
  UINT32 rootEntries = Le16(boot + 17);
  // The 16-bit field is zero when the count does not fit or the volume is FAT32, and the 32-bit
  // field holds it then. The table size below works the same way.
  UINT32 totalSectors = Le16(boot + 19) != 0 ? Le16(boot + 19) : Le32(boot + 32);
  UINT32 fatSectors = Le16(boot + 22) != 0 ? Le16(boot + 22) : Le32(boot + 36);
  bool powerOfTwo = sectorsPerCluster != 0 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
  if ((bytesPerSector != 512 && bytesPerSector != 1024 && bytesPerSector != 2048 && bytesPerSector != 4096) ||
      !powerOfTwo || reserved == 0 || fats == 0 || fatSectors == 0 || totalSectors == 0)
    return false;
  // Rounded up to whole sectors: 512 root entries take 16384 bytes, or 32 sectors of 512. On FAT32
  // the entry count is zero, so this is too.
  UINT64 rootSectors = (rootEntries * 32ull + bytesPerSector - 1) / bytesPerSector;
  UINT64 dataSector = reserved + static_cast<UINT64>(fats) * fatSectors + rootSectors;
  // Rejects a layout without a data area, which also keeps the next subtraction from wrapping, and
  // a volume that claims more bytes than its partition has.
  if (dataSector >= totalSectors || static_cast<UINT64>(totalSectors) * bytesPerSector > volume.Size) return false;
  UINT64 clusters = (totalSectors - dataSector) / sectorsPerCluster;
  volume.BytesPerSector = bytesPerSector;
  volume.ClusterBytes = bytesPerSector * sectorsPerCluster;
  volume.FatStart = static_cast<UINT64>(reserved) * bytesPerSector;
  volume.RootStart = (reserved + static_cast<UINT64>(fats) * fatSectors) * bytesPerSector;
  volume.RootEntries = rootEntries;
  volume.DataStart = dataSector * bytesPerSector;
  volume.Clusters = static_cast<UINT32>(clusters);
  // The cluster count alone decides the type, so 4084 clusters mean FAT12 and 4085 mean FAT16; the
  // type text in the boot sector is not consulted.
  volume.Bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
  if (volume.Bits == 32) {
    // FAT32 keeps its root in a cluster chain and must have no fixed entries, while the other two
    // types need some.
    if (rootEntries != 0) return false;
    volume.RootCluster = Le32(boot + 44);
  } else if (rootEntries == 0) {
    return false;
  }
  // The label is the root directory's volume-label entry.
  std::vector<UINT8> root = DirectoryBytes(volume, {});
  for (size_t at = 0; at + 32 <= root.size() && root[at] != 0; at += 32) {
    const UINT8 *e = &root[at];
    // Long-name pieces carry the label bit as well, so they are ruled out before the bit is
    // tested.
    if (e[0] != 0xE5 && (e[11] & 0x3F) != kAttrLongName && (e[11] & kAttrLabel) != 0) {
      std::u16string label(e, e + 11);
      while (!label.empty() && label.back() == u' ') label.pop_back();
      volume.Label = label;
      break;
    }
  }
  return true;
}

}  // namespace

bool ServeFatPartition(std::shared_ptr<ImageFile> image, UINT64 offset, UINT64 size, EFI_HANDLE handle) {
  auto volume = std::make_unique<FatVolume>();
  volume->Image = std::move(image);
  volume->Offset = offset;
  volume->Size = size;
  // A partition that does not mount leaves nothing behind: the volume is freed and no protocol is
  // installed.
  if (!Mount(*volume)) return false;
  volume->FileSystem.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  volume->FileSystem.OpenVolume = FatOpenVolume;
  FatVolume *record = volume.get();
  // Registered before the protocol is published, because FatOpenVolume recognizes a volume only
  // through this list.
  gVolumes.push_back(std::move(volume));
  InstallProtocols(handle, {{&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &record->FileSystem}});
  return true;
}

void ResetFat() {
  // Files go first because each one holds a plain pointer to its volume.
  gFiles.clear();
  gClosed.clear();
  gVolumes.clear();
}

}  // namespace host::storage
