// The work file of a run: made before the log is read, in line 7's folder,
// so that a folder where the run cannot make its files ends the run before
// it reads anything. Nothing is written to it (the names are counted in
// memory); the tally's spill files, made beside it, hold the names beyond
// the tally's memory. It has no name in its folder, so that no other run
// or user can reach it or stand in its way, and it vanishes when it is
// closed, however the run ends.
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

  // Opens the folder of `name` ("work/TMPHOT$$.$$$" gives "work", a name
  // without "/" the current folder) once and makes the run's own empty
  // file in it. Returns the outcome that ends the run with exit code 4,
  // naming `name`, when it cannot be made, and GoOn() otherwise.
  Outcome Create(std::string_view name);

  // Makes the run's own empty file, for line 7's `name`, in the folder
  // that the plan opened for it, `folder`, which stays open (the plan's)
  // while the work file is used; a folder whose open failed ends the run
  // as Create(name) does. Returns that outcome, or GoOn().
  Outcome Create(const PrivateOpen& folder, std::string_view name);

  // Returns the open file's descriptor, or -1 when Create() did not go
  // through.
  int Handle() const { return fd_; }

  // Makes another private file in the same folder, as the work file is
  // made, for the caller to use and close. Returns its descriptor, or -1
  // with the error number (EBADF when Create() did not go through).
  posix::Result<int> MakeSpillFile();

  // Closes the file if it is still open, which drops it, having no name,
  // and the folder if Create(name) opened it.
  void Close();

 private:
  std::string namePrefix_;  // where a file must have a name: its start
  int folderFd_ = -1;
  bool ownsFolder_ = false;  // the folder was opened here, not by the plan
  int fd_ = -1;
};

}  // namespace vorlix

#endif  // VORLIX_SCAN_WORK_FILE_H_
