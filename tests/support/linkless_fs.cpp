// A test fixture: a FUSE file system over a backing folder that refuses hard links with EPERM,
// as FAT, exFAT and many SMB mounts do. With --no-noreplace it also refuses renameat2's
// RENAME_NOREPLACE (EINVAL), as a file system without that flag does.
//
//   linkless-fs [--no-noreplace] BACKING MOUNTPOINT
//
// Runs in the foreground until unmounted or sent SIGTERM.

#define FUSE_USE_VERSION 35
#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// FUSE hands the handlers paths that start with a slash, so plain joining is enough: "/tmp/b" and
// "/x.bin" give "/tmp/b/x.bin".
std::string g_backing;
bool g_noReplaceRefused = false;

std::string Backing(const char* path) { return g_backing + path; }

// FUSE wants a negative errno for failure, while system calls return -1 and set errno. Zero and
// positive results pass through, so the byte counts of Read and Write survive.
int Result(int value) { return value < 0 ? -errno : value; }

int GetAttr(const char* path, struct stat* info, fuse_file_info*) {
  // lstat describes a symbolic link itself, not its target.
  return Result(::lstat(Backing(path).c_str(), info));
}

// The offset is ignored and every entry is filled with offset 0, which tells FUSE that the whole
// listing comes in one pass.
int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  DIR* dir = ::opendir(Backing(path).c_str());
  if (dir == nullptr) return -errno;
  while (const dirent* entry = ::readdir(dir)) fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags{});
  ::closedir(dir);
  return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* file) {
  const int fd = ::open(Backing(path).c_str(), file->flags, mode);
  if (fd < 0) return -errno;
  // The descriptor stays in the handle for Read, Write and Fsync, until Release closes it.
  file->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

// The mode 0 has no effect unless the flags ask for a file to be created.
int Open(const char* path, fuse_file_info* file) { return Create(path, 0, file); }

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  return Result(static_cast<int>(::pread(static_cast<int>(file->fh), buffer, size, offset)));
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  return Result(static_cast<int>(::pwrite(static_cast<int>(file->fh), buffer, size, offset)));
}

int Release(const char*, fuse_file_info* file) { return Result(::close(static_cast<int>(file->fh))); }
int Fsync(const char*, int, fuse_file_info* file) { return Result(::fsync(static_cast<int>(file->fh))); }
int Unlink(const char* path) { return Result(::unlink(Backing(path).c_str())); }
int MakeDir(const char* path, mode_t mode) { return Result(::mkdir(Backing(path).c_str(), mode)); }
int RemoveDir(const char* path) { return Result(::rmdir(Backing(path).c_str())); }
// Refused before the backing folder is touched, so the answer is the same whatever that folder
// supports.
int Link(const char*, const char*) { return -EPERM; }

int Truncate(const char* path, off_t size, fuse_file_info*) { return Result(::truncate(Backing(path).c_str(), size)); }

int Rename(const char* from, const char* to, unsigned int flags) {
  // Plain renames (flags 0) always go through. RENAME_NOREPLACE passes unless the option refused
  // it, and any other flag, such as RENAME_EXCHANGE, gets EINVAL in both modes.
  if (flags != 0 && (g_noReplaceRefused || flags != RENAME_NOREPLACE)) return -EINVAL;
  return Result(::renameat2(AT_FDCWD, Backing(from).c_str(), AT_FDCWD, Backing(to).c_str(), flags));
}

int Utimens(const char* path, const timespec times[2], fuse_file_info*) {
  return Result(::utimensat(AT_FDCWD, Backing(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // The option counts only as the first word; placed later it stays in the list, and three words
  // end in the usage message.
  if (!words.empty() && words.front() == "--no-noreplace") {
    g_noReplaceRefused = true;
    words.erase(words.begin());
  }
  if (words.size() != 2) {
    std::fprintf(stderr, "usage: linkless-fs [--no-noreplace] BACKING MOUNTPOINT\n");
    return 2;
  }
  g_backing = words[0];
  // Handlers left null here are operations the file system does not offer.
  fuse_operations operations{};
  operations.getattr = GetAttr;
  operations.readdir = ReadDir;
  operations.create = Create;
  operations.open = Open;
  operations.read = Read;
  operations.write = Write;
  operations.release = Release;
  operations.fsync = Fsync;
  operations.unlink = Unlink;
  operations.mkdir = MakeDir;
  operations.rmdir = RemoveDir;
  operations.link = Link;
  operations.rename = Rename;
  operations.truncate = Truncate;
  operations.utimens = Utimens;
  std::string program = argv[0];
  std::string foreground = "-f";
  // Single-threaded: requests are handled one at a time.
  std::string single = "-s";
  std::string mountpoint = words[1];
  // fuse_main takes writable char pointers, so they point into local strings that live until it
  // returns.
  std::vector<char*> fuseArguments = {program.data(), foreground.data(), single.data(), mountpoint.data()};
  return fuse_main(static_cast<int>(fuseArguments.size()), fuseArguments.data(), &operations, nullptr);
}
