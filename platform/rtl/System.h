#pragma once
// The run-time library's services that the programs use: exit procedures and termination,
// the file-exists test, and opening a file with the result queried instead of raised.
#include <cerrno>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/ShortString.h"

using TExitProc = void (*)();
// Exit procedures run in reverse order of adding, once, when the program ends through Halt
// or returns from main.
void AddExitProc(TExitProc proc);
[[noreturn]] void Halt(int exitCode);

// True for a regular file or a link to one; directories and other kinds do not count.
bool FileExists(const ShortString& name);
bool FileExistsUtf8(const std::string& path);

// What a later look at a path compares to tell whether it changed: the file's device, inode,
// mode, size and modification time, or that nothing is there, or that it cannot be looked at.
struct TFileStamp {
  enum TState { Missing, Unreadable, Present } State = Missing;
  unsigned long long Dev = 0, Ino = 0;
  unsigned Mode = 0;
  long long Size = 0, Sec = 0, Nsec = 0;
  bool operator==(const TFileStamp&) const = default;
};
TFileStamp StampOf(const std::string& path);

// A regular file read whole within a cap, as the programs read the files others may have put in
// their place: opened without blocking (a FIFO there must not hold the program in open()), and
// one byte past the cap read, so that a file that grows meanwhile is refused all the same.
struct TCappedRead {
  enum TOutcome { Read, Missing, CannotOpen, NotRegular, CannotRead, TooLarge } Outcome = Read;
  int Errno = 0;  // of CannotOpen, CannotRead
  std::string Bytes;
};
// ownOnly: the file must be this user's own and not reached through a symbolic link, as for a
// file the program wrote itself and trusts; a link cannot be opened then (ELOOP), nor another
// user's file (EACCES).
TCappedRead ReadRegularFileCapped(const std::string& path, std::size_t max, bool ownOnly = false);

// "what path: the system's text for err".
std::string SysError(const std::string& what, const std::string& path, int err = errno);

struct TFileWrite {
  std::string Path;
  std::string Text;
  bool Remove = false;  // the file goes instead (Text unused); one that is not there is gone
};
// Writes every file or none: each is written under a temporary name (tempPrefix and six
// characters, in the file's folder, which is made only when it is missing), then all are
// renamed into place, and the files to remove are removed last; if one step fails, those
// already done are taken back (the old content returns, a removed file too).
// With more than one file, an intent record named intentName (when not empty) beside the first
// file names every rename before the first is made, so that a writer killed while renaming can
// be finished by FinishFilesAtomic. Returns an empty string on success, otherwise why it failed.
std::string WriteFilesAtomic(const std::vector<TFileWrite>& files, std::string_view tempPrefix,
                             std::string_view intentName = {});
// Carries out the renames that the intent record at intentPath names, after a writer was killed
// (a temporary that is gone was renamed already), and removes the record. A record with a rename
// that accepts refuses moves nothing. Returns "" when there was none or all were carried out.
std::string FinishFilesAtomic(
    const std::string& intentPath,
    const std::function<bool(const std::string& path, const std::string& temp)>& accepts);

// A user folder of the XDG base-directory rules: $var when it is absolute (a relative value is
// invalid and ignored), else fallback under the user's home ($HOME when absolute, else the
// account's); nothing when there is no home either.
std::optional<std::string> XdgUserDir(const char* var, const char* fallback);

// The run time's input/output error, raised by a failing close.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int code, const std::string& what) : std::runtime_error(what), ErrorCode(code) {}
  int ErrorCode;
};

// An untyped file. FileMode 2 opens for reading and writing, 0 for reading, 1 for writing.
// In mode 2 a file whose mode has no write bit (the read-only attribute) is refused with
// EACCES, for every user; any other file is opened for reading alone where writing is refused
// only because of who asks, the mount or a running program (EACCES, EROFS, ETXTBSY).
struct TUntypedFile {
  std::string Name;  // UTF-8
  int Fd = -1;
  int RecSize = 128;
};
extern int FileMode;
void AssignFile(TUntypedFile& f, const ShortString& name);
// Opens for reading with errors not raised: returns the I/O result (0 on success, else the
// system's error number).
int ResetNoRaise(TUntypedFile& f, int recSize);
// Closes; a failing close raises EInOutError.
void CloseFile(TUntypedFile& f);
