/*
 * Makes a run's nameless work file and keeps its folder's descriptor, so that spill files can
 * follow there with the same name prefix. Both forms of Create() first drop what the object held.
 * The one given only a name opens the folder and passes it to the other.
 */
#include "scan/work_file.h"

#include "settings/run_settings.h"
#include "support/trust/path_name.h"
#include "support/trust/private_file.h"

namespace vorlix {
namespace {

Outcome Refused(std::string_view name, const PrivateOpen& open) {
  Outcome outcome = EndWith(
      kTempWriteFailedMessage, ExitWriteFailed, std::string(name), open.error);
  outcome.reason = open.refusal;
  return outcome;
}

// Returns the start of the name of a file that must have one: line 7's
// text after its last "/", as "tmp" of "work/tmpTMPHOT$$.$$$".
std::string NamePrefixOf(std::string_view name) {
  std::string_view base = LastPartOfName(name);
  if (base.ends_with(kWorkFileBaseName)) {
    base.remove_suffix(kWorkFileBaseName.size());
  }
  return std::string(base);
}

}  // namespace

WorkFile::~WorkFile() { Close(); }

Outcome WorkFile::Create(std::string_view name) {
  Close();
  const PrivateOpen folder = OpenFolder(FolderOfName(name));
  Outcome outcome = Create(folder, name);
  if (folder.fd >= 0) {
    // Equal only when the inner Create() went through, as a failed one leaves folderFd_ at -1.
    // Ownership is taken after that call because its Close() clears ownsFolder_.
    if (folderFd_ == folder.fd) {
      ownsFolder_ = true;
    } else {
      (void)posix::Close(folder.fd);
    }
  }
  return outcome;
}

Outcome WorkFile::Create(const PrivateOpen& folder, std::string_view name) {
  Close();
  if (folder.fd < 0) {
    return Refused(name, folder);
  }
  folderFd_ = folder.fd;
  namePrefix_ = NamePrefixOf(name);
  const PrivateOpen file = MakePrivateFile(folderFd_, namePrefix_);
  if (file.fd < 0) {
    Close();
    return Refused(name, file);
  }
  fd_ = file.fd;
  return GoOn();
}

posix::Result<int> WorkFile::MakeSpillFile() {
  const PrivateOpen file = MakePrivateFile(folderFd_, namePrefix_);
  return {file.fd, file.fd < 0 ? file.error : 0};
}

void WorkFile::Close() {
  if (fd_ >= 0) {
    (void)posix::Close(fd_);
    fd_ = -1;
  }
  if (folderFd_ >= 0 && ownsFolder_) {
    (void)posix::Close(folderFd_);
  }
  // A folder that the caller opened is only forgotten; the -1 makes a second Close() do nothing.
  folderFd_ = -1;
  ownsFolder_ = false;
}

}  // namespace vorlix
