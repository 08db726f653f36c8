#include "scan/work_file.h"

#include <cerrno>

namespace vorlix {

Outcome WorkFile::Create(std::string_view name) {
  name_ = std::string(name);
  errno = 0;
  handle_ = CreateLockedEmptyFile(name_);
  if (handle_ == kNoFile) {
    return EndWith(kTempWriteFailedMessage, ExitWriteFailed, name_, errno);
  }
  made_ = true;
  return GoOn();
}

int WorkFile::Keep(const char* records, size_t count) {
  errno = 0;
  WriteBytes(handle_, std::string_view(records, count * kRecordSize));
  if (LastFileError() == kFileOk) {
    return 0;
  }
  return errno != 0 ? errno : EIO;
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
    made_ = false;
  }
}

}  // namespace vorlix
