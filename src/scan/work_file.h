// The work file of a run: made empty and locked before the log is read, it
// keeps the records of the accepted downloads until the tally reads them
// back, and is removed at the end of the run.
#ifndef VORLIX_SCAN_WORK_FILE_H_
#define VORLIX_SCAN_WORK_FILE_H_

#include <string>
#include <string_view>

#include "scan/scan.h"
#include "settings/outcome.h"
#include "support/file_services.h"

namespace vorlix {

class WorkFile : public RecordSink {
 public:
  WorkFile() = default;
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Makes `name` an empty file locked for this run, waiting while another
  // run holds it. Returns the outcome that ends the run with exit code 4
  // when it cannot be made, and GoOn() otherwise.
  Outcome Create(std::string_view name);

  // Appends the records at the end of the file.
  int Keep(const char* records, size_t count) override;

  // Returns the open file and leaves closing it to the caller (the tally).
  FileHandle TakeHandle();

  // Closes the file if it is still open and deletes it, when this run made
  // it; does nothing otherwise.
  void Remove();

 private:
  std::string name_;
  FileHandle handle_ = kNoFile;
  bool made_ = false;
};

}  // namespace vorlix

#endif  // VORLIX_SCAN_WORK_FILE_H_
