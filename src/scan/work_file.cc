#include "scan/work_file.h"

#include "support/cleanup_registry.h"

namespace vorlix {

Outcome WorkFile::Create(std::string_view name) {
  name_ = std::string(name);
  const OwnFileOpen open =
      OpenOwnLockedFile(name_, kLockWaitMilliseconds, CleanupWorkFile);
  if (open.handle == kNoFile) {
    Outcome outcome = EndWith(kTempWriteFailedMessage,
                              ExitWriteFailed,
                              name_,
                              open.refusal.empty() ? LastSystemError() : 0);
    outcome.reason = open.refusal;
    return outcome;
  }
  handle_ = open.handle;
  // The run holds the file now, a stale one of its own user included, and
  // removes it at its end, or when a signal stops it.
  made_ = true;
  RegisterCleanup(CleanupWorkFile, name_);
  return GoOn();
}

int WorkFile::Keep(const char* records, size_t count) {
  WriteBytes(handle_, std::string_view(records, count * kRecordSize));
  return LastFileError() == kFileOk ? 0 : LastSystemError();
}

FileHandle WorkFile::TakeHandle() {
  const FileHandle handle = handle_;
  handle_ = kNoFile;
  return handle;
}

void WorkFile::Remove() {
  if (handle_ != kNoFile) {
    CloseFile(handle_);
    handle_ = kNoFile;
  }
  if (made_) {
    DeleteFile(name_);
    ForgetCleanup(CleanupWorkFile);
    made_ = false;
  }
}

}  // namespace vorlix
