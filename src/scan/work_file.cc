#include "scan/work_file.h"

namespace vorlix {

Outcome WorkFile::Create(std::string_view name) {
  name_ = std::string(name);
  handle_ = CreateLockedEmptyFile(name_);
  if (handle_ == kNoFile) {
    return EndWith(
        kTempWriteFailedMessage, ExitWriteFailed, name_, LastSystemError());
  }
  made_ = true;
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
    made_ = false;
  }
}

}  // namespace vorlix
