/*
 * Exposes a host folder as a UEFI Simple File System volume. OpenVolume hands out a root handle;
 * FileOpen resolves names against an open handle's path with Resolve and builds the new handle in
 * NewFile. Each handle is listed in its volume's set, so that DestroyVolume can free what was left
 * open, and in LiveFiles, so that the protocol functions can refuse a pointer that is not live.
 * File data goes through a host descriptor at an offset kept in the handle, while directories are
 * read from a listing of names.
 */
#include "emulator/storage/SimpleFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "emulator/core/Trace.h"
#include "emulator/core/Ucs2.h"

namespace emu::storage {

struct OpenFile;

// OpenVolume receives only the protocol pointer and casts it back to this pair, so protocol must
// stay the first member.
struct SfsHolder {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
  FolderVolume *volume;
};

// Must keep its address while in use: holder.volume and its open files point back to it.
struct FolderVolume {
  SfsHolder holder;
  std::string root;
  bool readOnly = false;
  std::u16string label;
  // Capacity reported to callers; FileSystemInfoFor subtracts the used bytes from it.
  uint64_t volumeBytes = 0;
  // While set, OpenVolume fails with EFI_DEVICE_ERROR; handles that are already open keep working.
  bool securityLocked = false;
  std::set<OpenFile *> files;
};

struct OpenFile {
  EFI_FILE_PROTOCOL protocol;  // first: This points here
  FolderVolume *volume = nullptr;
  std::vector<std::string> path;  // host names below the root, as they are on the host
  bool directory = false;
  bool writable = false;
  // Stays -1 for a directory; FreeFile and FileFlush test for that.
  int fd = -1;
  // Offset handed to pread and pwrite; the descriptor's own offset plays no part.
  uint64_t position = 0;
  // Names taken when a directory read starts at entry 0, so host changes during the enumeration do
  // not shift nextEntry.
  std::vector<std::string> listing;
  size_t nextEntry = 0;
};

namespace {

constexpr uint64_t kClusterSize = 4096;

// Every live file handle of every volume, so that a stale or foreign This is refused.
std::set<OpenFile *> &LiveFiles() {
  static std::set<OpenFile *> files;
  return files;
}

// The cast pointer is only compared with the set's members and is not dereferenced until it has
// been found there.
OpenFile *FileOf(EFI_FILE_PROTOCOL *This) {
  auto *file = reinterpret_cast<OpenFile *>(This);
  return This && LiveFiles().count(file) ? file : nullptr;
}

// An empty path yields the root itself; {"EFI", "BOOT"} yields root/EFI/BOOT.
std::string HostPath(const FolderVolume &v, const std::vector<std::string> &path) {
  std::string out = v.root;
  for (const std::string &c : path) out += "/" + c;
  return out;
}

// Folds ASCII letters only; the bytes of other UTF-8 characters have to match exactly.
bool EqualNoCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Entries of a host directory that the volume shows: regular files and directories, no
// symbolic links, sorted by name.
std::vector<std::string> ListDirectory(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  // A directory that cannot be opened is shown as empty.
  if (!d) return names;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    // lstat does not follow links, so a symbolic link fails the type test below; FindEntry
    // searches this list and does not find it either.
    if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) names.push_back(name);
  }
  closedir(d);
  // readdir promises no order. Sorting makes the enumeration repeatable and settles which entry
  // FindEntry takes when several differ only in case.
  std::sort(names.begin(), names.end());
  return names;
}

// The host name of `name` in `dir`, matched as FAT would (an exact match first).
bool FindEntry(const std::string &dir, const std::string &name, std::string *hostName, bool *isDir) {
  std::vector<std::string> names = ListDirectory(dir);
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end())
    it = std::find_if(names.begin(), names.end(), [&](const std::string &n) { return EqualNoCase(n, name); });
  if (it == names.end()) return false;
  struct stat st{};
  // An entry that vanished since the listing counts as not found.
  if (lstat((dir + "/" + *it).c_str(), &st) != 0) return false;
  *hostName = *it;
  *isDir = S_ISDIR(st.st_mode);
  return true;
}

// Refuses control characters and characters FAT names cannot hold. The backslash is not in the set
// because Resolve treats it as the separator.
bool ValidNameChar(char16_t c) {
  if (c < 0x20) return false;
  return std::u16string_view(u"/:*?\"<>|").find(c) == std::u16string_view::npos;
}

// Outcome of a lookup. With status EFI_SUCCESS and exists false, parent and leaf name the place
// where FileOpen may create the entry; for the root, parent and leaf stay empty.
struct Resolved {
  EFI_STATUS status = EFI_SUCCESS;
  std::vector<std::string> parent;  // host names of the directory holding the leaf
  std::string leaf;                 // host name when it exists, else the name given
  bool exists = false;
  bool isDir = false;
  bool isRoot = false;
};

// Resolves `name` from `base` (a directory of the volume).
Resolved Resolve(const FolderVolume &v, const std::vector<std::string> &base, const CHAR16 *name) {
  Resolved r;
  std::u16string text = Ucs2FromPointer(name);
  // The whole text is checked before any lookup. Refusing "/" here keeps the host from splitting
  // one component into several.
  for (char16_t c : text)
    if (c != u'\\' && !ValidNameChar(c)) {
      r.status = EFI_INVALID_PARAMETER;
      return r;
    }
  std::vector<std::string> parts;
  // A leading backslash starts at the root, whatever base is.
  std::vector<std::string> current = !text.empty() && text[0] == u'\\' ? std::vector<std::string>{} : base;
  size_t start = 0;
  // For "a\b" the parts start at 0 and 2; after the last one start is 4, past the size of 3, which
  // ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(u'\\', start);
    if (end == std::u16string::npos) end = text.size();
    std::string part = Utf8FromUcs2(text.substr(start, end - start));
    start = end + 1;
    // Leading, doubled and trailing backslashes give empty parts, so "\EFI\\BOOT\" leaves just EFI
    // and BOOT.
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  // Walks every component but the last through existing directories.
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string &part = parts[i];
    const bool last = i + 1 == parts.size();
    // ".." is applied to the component list, so it does not become part of a host path.
    if (part == "..") {
      if (current.empty()) {
        Trace("disk", "refused \"..\" above the root of %s", v.root.c_str());
        r.status = EFI_ACCESS_DENIED;
        return r;
      }
      current.pop_back();
      // Leaves for the code after the loop, which describes the directory now reached.
      if (last) break;
      continue;
    }
    std::string hostName;
    bool isDir = false;
    // Turns the caller's spelling into the host's: "efi" finds EFI, and the path continues with
    // EFI.
    bool found = FindEntry(HostPath(v, current), part, &hostName, &isDir);
    // A missing last component is no error here; the caller chooses between creating it and
    // EFI_NOT_FOUND.
    if (last) {
      r.parent = current;
      r.leaf = found ? hostName : part;
      r.exists = found;
      r.isDir = isDir;
      return r;
    }
    if (!found || !isDir) {
      r.status = EFI_NOT_FOUND;
      return r;
    }
    current.push_back(hostName);
  }
  // The path names a directory that is already walked (empty, "\", or ending in "..").
  r.exists = true;
  r.isDir = true;
  if (current.empty()) {
    r.isRoot = true;
  } else {
    // Splits the walked path into parent and leaf again, so that PathOf can rebuild it unchanged.
    r.leaf = current.back();
    current.pop_back();
    r.parent = current;
  }
  return r;
}

// The root gives an empty path, by which FileDelete and SetFileInfo recognise it.
std::vector<std::string> PathOf(const Resolved &r) {
  std::vector<std::string> path = r.parent;
  if (!r.isRoot) path.push_back(r.leaf);
  return path;
}

EFI_TIME EfiTime(time_t t) {
  struct tm tm{};
  gmtime_r(&t, &tm);
  EFI_TIME e{};
  // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  e.Year = static_cast<UINT16>(tm.tm_year + 1900);
  e.Month = static_cast<UINT8>(tm.tm_mon + 1);
  e.Day = static_cast<UINT8>(tm.tm_mday);
  e.Hour = static_cast<UINT8>(tm.tm_hour);
  e.Minute = static_cast<UINT8>(tm.tm_min);
  e.Second = static_cast<UINT8>(tm.tm_sec);
  e.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return e;
}

// The EFI_FILE_INFO record of a host entry.
std::vector<uint8_t> FileInfoFor(const std::string &hostPath, const std::u16string &name) {
  struct stat st{};
  lstat(hostPath.c_str(), &st);
  // Fixed part plus the name with its terminator: "EFI" adds four CHAR16, 8 bytes.
  const size_t size = SIZE_OF_EFI_FILE_INFO + (name.size() + 1) * sizeof(CHAR16);
  std::vector<uint8_t> out(size, 0);
  EFI_FILE_INFO info{};
  info.Size = size;
  const bool dir = S_ISDIR(st.st_mode);
  info.FileSize = dir ? 0 : static_cast<UINT64>(st.st_size);
  // Rounds up to whole clusters: 1 byte gives 4096, 4097 bytes give 8192, and 0 stays 0.
  info.PhysicalSize = (info.FileSize + kClusterSize - 1) / kClusterSize * kClusterSize;
  info.CreateTime = EfiTime(st.st_ctime);
  info.LastAccessTime = EfiTime(st.st_atime);
  info.ModificationTime = EfiTime(st.st_mtime);
  info.Attribute = dir ? EFI_FILE_DIRECTORY : EFI_FILE_ARCHIVE;
  if (access(hostPath.c_str(), W_OK) != 0) info.Attribute |= EFI_FILE_READ_ONLY;
  std::memcpy(out.data(), &info, SIZE_OF_EFI_FILE_INFO);
  std::memcpy(out.data() + SIZE_OF_EFI_FILE_INFO, name.c_str(), (name.size() + 1) * sizeof(CHAR16));
  return out;
}

// Adds one cluster for each subdirectory and the rounded size of each file: a 5000-byte file and
// an empty subdirectory give 8192 + 4096 = 12288.
uint64_t UsedBytes(const std::string &dir) {
  uint64_t used = 0;
  for (const std::string &name : ListDirectory(dir)) {
    std::string path = dir + "/" + name;
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) continue;
    used += S_ISDIR(st.st_mode) ? kClusterSize + UsedBytes(path)
                                : (static_cast<uint64_t>(st.st_size) + kClusterSize - 1) / kClusterSize * kClusterSize;
  }
  return used;
}

std::vector<uint8_t> FileSystemInfoFor(const FolderVolume &v) {
  const size_t size = SIZE_OF_EFI_FILE_SYSTEM_INFO + (v.label.size() + 1) * sizeof(CHAR16);
  std::vector<uint8_t> out(size, 0);
  EFI_FILE_SYSTEM_INFO info{};
  info.Size = size;
  info.ReadOnly = v.readOnly;
  info.VolumeSize = v.volumeBytes;
  // Walks the whole tree on each call, so the figure follows changes made on the host, at a cost
  // that grows with the folder.
  const uint64_t used = UsedBytes(v.root);
  // The comparison keeps the unsigned subtraction from wrapping when the folder holds more than
  // volumeBytes.
  info.FreeSpace = used < v.volumeBytes ? v.volumeBytes - used : 0;
  info.BlockSize = kClusterSize;
  std::memcpy(out.data(), &info, SIZE_OF_EFI_FILE_SYSTEM_INFO);
  std::memcpy(out.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, v.label.c_str(), (v.label.size() + 1) * sizeof(CHAR16));
  return out;
}

// Size handshake shared by directory reads and FileGetInfo. A short size is answered with the
// needed one before the buffer is looked at, so a null buffer is an error only when the stated
// size would have been enough.
EFI_STATUS CopyOut(const std::vector<uint8_t> &record, UINTN *bufferSize, VOID *buffer) {
  if (*bufferSize < record.size()) {
    *bufferSize = record.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!buffer) return EFI_INVALID_PARAMETER;
  std::memcpy(buffer, record.data(), record.size());
  *bufferSize = record.size();
  return EFI_SUCCESS;
}

// A UCS-2 string inside `bytes` bytes at `p`: its text, or false when no NUL ends it there.
bool BoundedString(const uint8_t *p, size_t bytes, std::u16string *out) {
  out->clear();
  // Reads whole 16-bit units only: with 5 bytes the units at 0 and 2 are read and the odd last
  // byte is ignored.
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    char16_t c;
    // Copied bytewise because p need not be aligned for a char16_t.
    std::memcpy(&c, p + i, 2);
    if (c == 0) return true;
    out->push_back(c);
  }
  return false;
}

// Declared ahead because NewFile puts these functions into the protocol table, while FileOpen
// itself calls NewFile.
EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
                           UINT64 Attributes);
EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position);
EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position);
EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileSetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL *This);

// A new handle on an existing entry; EFI_ACCESS_DENIED when the host refuses writing.
EFI_STATUS NewFile(FolderVolume &v, std::vector<std::string> path, bool directory, bool writable, OpenFile **out) {
  auto file = std::make_unique<OpenFile>();
  file->protocol = {EFI_FILE_PROTOCOL_REVISION, FileOpen,        FileClose,   FileDelete,  FileRead, FileWrite,
                    FileGetPosition,            FileSetPosition, FileGetInfo, FileSetInfo, FileFlush};
  file->volume = &v;
  file->path = std::move(path);
  file->directory = directory;
  file->writable = writable;
  if (!directory) {
    file->fd = ::open(HostPath(v, file->path).c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    // The handle is in neither set yet, so the unique_ptr frees it and no trace of the failed open
    // remains.
    if (file->fd < 0) return errno == EACCES || errno == EROFS ? EFI_ACCESS_DENIED : EFI_DEVICE_ERROR;
  }
  *out = file.release();
  v.files.insert(*out);
  LiveFiles().insert(*out);
  return EFI_SUCCESS;
}

// Ends a handle for FileClose, FileDelete and DestroyVolume. It reads file->volume, so the volume
// must still exist, and the pointer leaves both sets before the memory is freed.
void FreeFile(OpenFile *file) {
  if (file->fd >= 0) ::close(file->fd);
  file->volume->files.erase(file);
  LiveFiles().erase(file);
  delete file;
}

EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
                           UINT64 Attributes) {
  OpenFile *self = FileOf(This);
  if (!self || !NewHandle || !FileName) return EFI_INVALID_PARAMETER;
  // Each mode includes the one before it: writing needs the read bit, creating needs both. Other
  // combinations are refused.
  constexpr UINT64 kRead = EFI_FILE_MODE_READ, kWrite = kRead | EFI_FILE_MODE_WRITE,
                   kCreate = kWrite | EFI_FILE_MODE_CREATE;
  if (OpenMode != kRead && OpenMode != kWrite && OpenMode != kCreate) return EFI_INVALID_PARAMETER;
  if ((OpenMode & EFI_FILE_MODE_CREATE) && (Attributes & ~EFI_FILE_VALID_ATTR)) return EFI_INVALID_PARAMETER;
  FolderVolume &v = *self->volume;
  const bool writable = (OpenMode & EFI_FILE_MODE_WRITE) != 0;
  // Tested before the lookup, so that nothing gets created on a read-only volume.
  if (writable && v.readOnly) return EFI_WRITE_PROTECTED;
  // A name relative to a file handle starts in the file's directory.
  std::vector<std::string> base = self->path;
  // With a handle on \EFI\a.txt, the name "b.txt" means \EFI\b.txt.
  if (!self->directory && !base.empty()) base.pop_back();
  Resolved r = Resolve(v, base, FileName);
  if (r.status != EFI_SUCCESS) return r.status;
  // Create mode on an existing name just opens it, and its real type wins over the directory bit
  // in Attributes.
  if (!r.exists) {
    if (!(OpenMode & EFI_FILE_MODE_CREATE)) return EFI_NOT_FOUND;
    const std::string host = HostPath(v, PathOf(r));
    const bool dir = (Attributes & EFI_FILE_DIRECTORY) != 0;
    // Both branches yield true on failure and leave errno for the return below.
    if (dir ? ::mkdir(host.c_str(), 0755) != 0 : [&] {
          // O_EXCL makes the creation fail if the name has appeared on the host since the lookup.
          int fd = ::open(host.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
          // Closed again because NewFile opens the file by its path with the access the handle
          // needs.
          if (fd >= 0) ::close(fd);
          return fd < 0;
        }())
      return errno == EACCES || errno == EROFS ? EFI_ACCESS_DENIED : EFI_DEVICE_ERROR;
    Trace("disk", "created %s", host.c_str());
    // Resolve left isDir false for the missing entry; NewFile needs the type that was created.
    r.isDir = dir;
  }
  OpenFile *file = nullptr;
  EFI_STATUS status = NewFile(v, PathOf(r), r.isDir, writable, &file);
  if (status != EFI_SUCCESS) return status;
  *NewHandle = &file->protocol;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This) {
  OpenFile *file = FileOf(This);
  if (!file) return EFI_INVALID_PARAMETER;
  FreeFile(file);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This) {
  OpenFile *file = FileOf(This);
  if (!file) return EFI_INVALID_PARAMETER;
  bool deleted = false;
  // The empty path is the root, which is not deleted.
  if (file->writable && !file->volume->readOnly && !file->path.empty()) {
    const std::string host = HostPath(*file->volume, file->path);
    // rmdir removes only an empty directory, so one that still has entries ends in the warning.
    deleted = (file->directory ? ::rmdir(host.c_str()) : ::unlink(host.c_str())) == 0;
    if (deleted) Trace("disk", "deleted %s", host.c_str());
  }
  // The handle is gone whether or not the entry was deleted; the caller must not close it
  // afterwards.
  FreeFile(file);
  return deleted ? EFI_SUCCESS : EFI_WARN_DELETE_FAILURE;
}

EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  OpenFile *file = FileOf(This);
  if (!file || !BufferSize) return EFI_INVALID_PARAMETER;
  if (file->directory) {
    const std::string dir = HostPath(*file->volume, file->path);
    // Entry 0 takes a new snapshot, at the first read and again after a rewind.
    if (file->nextEntry == 0) file->listing = ListDirectory(dir);
    // Success with a size of 0 tells the caller that the directory has no more entries.
    if (file->nextEntry >= file->listing.size()) {
      *BufferSize = 0;
      return EFI_SUCCESS;
    }
    const std::string &name = file->listing[file->nextEntry];
    EFI_STATUS status = CopyOut(FileInfoFor(dir + "/" + name, Ucs2FromUtf8(name)), BufferSize, Buffer);
    // Moves on only after a full copy, so a caller told EFI_BUFFER_TOO_SMALL gets the same entry
    // on its next try.
    if (status == EFI_SUCCESS) ++file->nextEntry;
    return status;
  }
  struct stat st{};
  if (fstat(file->fd, &st) != 0) return EFI_DEVICE_ERROR;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Only a position past the end is an error. Exactly at the end, want becomes 0 and the read
  // succeeds with size 0.
  if (file->position > size) return EFI_DEVICE_ERROR;
  UINTN want = *BufferSize;
  // Clips the request to what is left: size 10, position 8 and a request of 5 give 2. The check
  // above keeps the subtraction from wrapping.
  if (want > size - file->position) want = size - file->position;
  if (want && !Buffer) return EFI_INVALID_PARAMETER;
  size_t done = 0;
  // pread may deliver less than asked for, so the loop goes on until want is reached; an error
  // leaves position as it was.
  while (done < want) {
    ssize_t n = ::pread(file->fd, static_cast<uint8_t *>(Buffer) + done, want - done,
                        static_cast<off_t>(file->position + done));
    if (n <= 0) return EFI_DEVICE_ERROR;
    done += static_cast<size_t>(n);
  }
  file->position += done;
  *BufferSize = done;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  OpenFile *file = FileOf(This);
  if (!file || !BufferSize) return EFI_INVALID_PARAMETER;
  if (file->directory) return EFI_UNSUPPORTED;
  if (file->volume->readOnly) return EFI_WRITE_PROTECTED;
  if (!file->writable) return EFI_ACCESS_DENIED;
  if (*BufferSize && !Buffer) return EFI_INVALID_PARAMETER;
  size_t done = 0;
  while (done < *BufferSize) {
    ssize_t n = ::pwrite(file->fd, static_cast<const uint8_t *>(Buffer) + done, *BufferSize - done,
                         static_cast<off_t>(file->position + done));
    // After a partial write the caller learns how many bytes were written, and position moves
    // behind them, unlike a failed read.
    if (n <= 0) {
      *BufferSize = done;
      file->position += done;
      return errno == ENOSPC ? EFI_VOLUME_FULL : EFI_DEVICE_ERROR;
    }
    done += static_cast<size_t>(n);
  }
  file->position += done;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  OpenFile *file = FileOf(This);
  if (!file || !Position) return EFI_INVALID_PARAMETER;
  if (file->directory) return EFI_UNSUPPORTED;
  *Position = file->position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  OpenFile *file = FileOf(This);
  if (!file) return EFI_INVALID_PARAMETER;
  if (file->directory) {
    // A directory can only be rewound; its next read then lists the folder anew.
    if (Position != 0) return EFI_UNSUPPORTED;
    file->nextEntry = 0;
    return EFI_SUCCESS;
  }
  // All bits set stands for the end of the file, looked up at the time of the call.
  if (Position == ~0ull) {
    struct stat st{};
    if (fstat(file->fd, &st) != 0) return EFI_DEVICE_ERROR;
    Position = static_cast<uint64_t>(st.st_size);
  }
  // A position past the end is accepted: FileRead then fails, while a write there extends the
  // file.
  file->position = Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer) {
  OpenFile *file = FileOf(This);
  if (!file || !InformationType || !BufferSize) return EFI_INVALID_PARAMETER;
  FolderVolume &v = *file->volume;
  if (std::memcmp(InformationType, &gEfiFileInfoGuid, sizeof(EFI_GUID)) == 0) {
    // The root has no name of its own, so its record carries an empty string.
    const std::u16string name = file->path.empty() ? u"" : Ucs2FromUtf8(file->path.back());
    return CopyOut(FileInfoFor(HostPath(v, file->path), name), BufferSize, Buffer);
  }
  if (std::memcmp(InformationType, &gEfiFileSystemInfoGuid, sizeof(EFI_GUID)) == 0)
    return CopyOut(FileSystemInfoFor(v), BufferSize, Buffer);
  if (std::memcmp(InformationType, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof(EFI_GUID)) == 0) {
    std::vector<uint8_t> label((v.label.size() + 1) * sizeof(CHAR16), 0);
    std::memcpy(label.data(), v.label.c_str(), label.size());
    return CopyOut(label, BufferSize, Buffer);
  }
  return EFI_UNSUPPORTED;
}

// Applies a changed name first and a changed size second, so an error while resizing leaves the
// entry under its new name.
EFI_STATUS SetFileInfo(OpenFile &file, UINTN bufferSize, const uint8_t *buffer) {
  FolderVolume &v = *file.volume;
  if (bufferSize < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16)) return EFI_BAD_BUFFER_SIZE;
  EFI_FILE_INFO info;
  std::memcpy(&info, buffer, SIZE_OF_EFI_FILE_INFO);
  std::u16string name;
  // The lower bound keeps the subtraction from wrapping, and the upper bound keeps BoundedString
  // inside the caller's buffer.
  if (info.Size < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16) || info.Size > bufferSize ||
      !BoundedString(buffer + SIZE_OF_EFI_FILE_INFO, info.Size - SIZE_OF_EFI_FILE_INFO, &name))
    return EFI_BAD_BUFFER_SIZE;
  if (info.Attribute & ~EFI_FILE_VALID_ATTR) return EFI_INVALID_PARAMETER;
  // The directory bit has to match the handle: an entry cannot change its type.
  if (((info.Attribute & EFI_FILE_DIRECTORY) != 0) != file.directory) return EFI_ACCESS_DENIED;
  if (!file.writable) return EFI_ACCESS_DENIED;
  std::string host = HostPath(v, file.path);
  if (file.directory && info.FileSize != 0) return EFI_ACCESS_DENIED;
  const std::u16string current = file.path.empty() ? u"" : Ucs2FromUtf8(file.path.back());
  // A caller that only resizes sends the current name back, which skips the rename.
  if (name != current) {
    if (file.path.empty()) return EFI_ACCESS_DENIED;
    // The new name is resolved from the entry's own directory. It may contain a path, so "\x"
    // moves the entry to the root as x.
    std::vector<std::string> parent(file.path.begin(), file.path.end() - 1);
    std::vector<CHAR16> text(name.begin(), name.end());
    text.push_back(0);
    Resolved r = Resolve(v, parent, text.data());
    if (r.status != EFI_SUCCESS) return r.status;
    if (r.isRoot) return EFI_ACCESS_DENIED;
    std::vector<std::string> target = PathOf(r);
    // A change of case keeps the same entry; any other existing name is refused.
    if (r.exists && !(r.parent == parent && EqualNoCase(r.leaf, file.path.back()))) return EFI_ACCESS_DENIED;
    if (r.exists) {
      // PathOf gave the host's old spelling, with which the rename would change nothing. The text
      // after the last backslash supplies the new one: "README" for an entry called readme.
      const size_t slash = name.rfind(u'\\');
      target.back() = Utf8FromUcs2(name.substr(slash == std::u16string::npos ? 0 : slash + 1));
    }
    const std::string to = HostPath(v, target);
    if (::rename(host.c_str(), to.c_str()) != 0) return EFI_ACCESS_DENIED;
    Trace("disk", "renamed %s to %s", host.c_str(), to.c_str());
    // Later calls rebuild the host path from file.path, so it must follow the rename. The open
    // descriptor stays valid and serves the resize below.
    file.path = target;
    host = to;
  }
  if (!file.directory) {
    struct stat st{};
    if (fstat(file.fd, &st) != 0) return EFI_DEVICE_ERROR;
    // Cuts or extends the file only when the size differs; the writable check above means that the
    // descriptor was opened for writing.
    if (info.FileSize != static_cast<uint64_t>(st.st_size) && ::ftruncate(file.fd, static_cast<off_t>(info.FileSize)) != 0)
      return errno == ENOSPC || errno == EFBIG ? EFI_VOLUME_FULL : EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileSetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN BufferSize, VOID *Buffer) {
  OpenFile *file = FileOf(This);
  if (!file || !InformationType || !Buffer) return EFI_INVALID_PARAMETER;
  FolderVolume &v = *file->volume;
  const auto *bytes = static_cast<const uint8_t *>(Buffer);
  const bool fileInfo = std::memcmp(InformationType, &gEfiFileInfoGuid, sizeof(EFI_GUID)) == 0;
  const bool fsInfo = std::memcmp(InformationType, &gEfiFileSystemInfoGuid, sizeof(EFI_GUID)) == 0;
  const bool labelInfo = std::memcmp(InformationType, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof(EFI_GUID)) == 0;
  // An unknown type is reported as unsupported even on a read-only volume, because this test comes
  // first.
  if (!fileInfo && !fsInfo && !labelInfo) return EFI_UNSUPPORTED;
  if (v.readOnly) return EFI_WRITE_PROTECTED;
  if (fileInfo) return SetFileInfo(*file, BufferSize, bytes);
  std::u16string label;
  // Of this record only the label is taken over; the size fields serve to check its bounds.
  if (fsInfo) {
    if (BufferSize < SIZE_OF_EFI_FILE_SYSTEM_INFO + sizeof(CHAR16)) return EFI_BAD_BUFFER_SIZE;
    // Size is the record's first field, so its leading bytes are enough here.
    UINT64 size;
    std::memcpy(&size, bytes, sizeof size);
    if (size > BufferSize || size < SIZE_OF_EFI_FILE_SYSTEM_INFO + sizeof(CHAR16) ||
        !BoundedString(bytes + SIZE_OF_EFI_FILE_SYSTEM_INFO, size - SIZE_OF_EFI_FILE_SYSTEM_INFO, &label))
      return EFI_BAD_BUFFER_SIZE;
  } else if (!BoundedString(bytes, BufferSize, &label)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // Changes the label in memory only; nothing is written to the host folder.
  v.label = label;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL *This) {
  OpenFile *file = FileOf(This);
  if (!file) return EFI_INVALID_PARAMETER;
  if (file->volume->readOnly) return EFI_WRITE_PROTECTED;
  if (!file->writable) return EFI_ACCESS_DENIED;
  // A directory has no descriptor, so flushing a writable one succeeds without a host call.
  if (file->fd >= 0 && ::fsync(file->fd) != 0) return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
  if (!This || !Root) return EFI_INVALID_PARAMETER;
  FolderVolume &v = *reinterpret_cast<SfsHolder *>(This)->volume;
  if (v.securityLocked) return EFI_DEVICE_ERROR;
  struct stat st{};
  // Checked at each opening because the folder can vanish after the volume was created; that looks
  // like a drive without media.
  if (stat(v.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return EFI_NO_MEDIA;
  OpenFile *file = nullptr;
  EFI_STATUS status = NewFile(v, {}, true, !v.readOnly, &file);
  if (status != EFI_SUCCESS) return status;
  *Root = &file->protocol;
  return EFI_SUCCESS;
}

// FreeFile removes the handle from the set, so taking the first element repeatedly empties it. The
// files go before the volume because FreeFile still uses it.
void DestroyVolume(FolderVolume *v) {
  if (!v) return;
  while (!v->files.empty()) FreeFile(*v->files.begin());
  delete v;
}

}  // namespace

// Gives an empty pointer when the root is missing or not a directory. The deleter is
// DestroyVolume, so dropping the result also closes handles that were left open.
std::unique_ptr<FolderVolume, void (*)(FolderVolume *)> CreateFolderVolume(const FolderVolumeOptions &options) {
  std::unique_ptr<FolderVolume, void (*)(FolderVolume *)> none(nullptr, DestroyVolume);
  char *real = realpath(options.root.c_str(), nullptr);
  if (!real) return none;
  std::string root = real;
  // realpath allocated the buffer with malloc, so it is released with free once copied.
  free(real);
  struct stat st{};
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return none;
  std::unique_ptr<FolderVolume, void (*)(FolderVolume *)> v(new FolderVolume, DestroyVolume);
  v->holder.protocol = {EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION, OpenVolume};
  // Points to the heap object, so it stays right when the returned unique_ptr is moved.
  v->holder.volume = v.get();
  v->root = root;
  v->readOnly = options.readOnly;
  v->label = options.label;
  v->volumeBytes = options.volumeBytes;
  return v;
}

// The pointer lies inside the volume and is valid only as long as the volume lives.
EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FolderVolumeProtocol(FolderVolume &volume) { return &volume.holder.protocol; }
// Counts handles not yet closed or deleted, root handles included.
size_t OpenFileCount(const FolderVolume &volume) { return volume.files.size(); }
void SetFolderVolumeLocked(FolderVolume &volume, bool locked) { volume.securityLocked = locked; }

}  // namespace emu::storage
