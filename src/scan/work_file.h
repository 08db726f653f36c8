// A run's work file, made nameless in line 7's folder before the log is read,
// so that an unusable folder ends the run first. Nothing is written to it; the
// tally's spill files go beside it. It vanishes when closed, however it ends.
#ifndef VORLIX_SCAN_WORK_FILE_H_
#define VORLIX_SCAN_WORK_FILE_H_

#include <string>
#include <string_view>

#include "settings/outcome.h"
#include "support/posix/posix.h"
#include "support/trust/private_file.h"

namespace vorlix {

class WorkFile {
 public:
  WorkFile() = default;
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Opens `name`'s folder once ("work/TMPHOT$$.$$$": "work"; no "/": the
  // current one) and makes the file; returns exit 4 naming `name`, or GoOn().
  Outcome Create(std::string_view name);

  // As Create(name), in the plan's open `folder`, which it leaves open; a
  // folder whose open failed gives the same exit 4.
  Outcome Create(const PrivateOpen& folder, std::string_view name);

  // Returns the file's descriptor, or -1 when Create() did not go through.
  int Handle() const { return fd_; }

  // Makes another such file beside it, for the caller to use and close;
  // returns its descriptor, or the error (EBADF without Create()).
  posix::Result<int> MakeSpillFile();

  // Closes (so drops) the file, and the folder if Create(name) opened it.
  void Close();

 private:
  std::string namePrefix_;  // where a file must have a name: its start
  int folderFd_ = -1;
  bool ownsFolder_ = false;  // the folder was opened here, not by the plan
  int fd_ = -1;
};

}  // namespace vorlix

#endif  // VORLIX_SCAN_WORK_FILE_H_
