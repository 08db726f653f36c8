// Bytes of an open file as they are: fixed-length records addressed by
// number, and runs of bytes at the file position. Bytes are never
// translated. Each service reports failure through LastFileError().
#ifndef VORLIX_REFERENCE_FILE_RECORDS_H_
#define VORLIX_REFERENCE_FILE_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reference/file_handles.h"

namespace vorlix {

// Reads record `recordNumber` (counted from 1) of `recordLength` bytes into
// the front of `buffer`. A short read leaves what came at the front and the
// rest of the buffer unchanged (code 62).
// REQUIRES: `buffer` holds at least `recordLength` bytes.
void GetRecord(FileHandle handle, char* buffer, int64_t recordNumber,
               uint16_t recordLength);

// Writes the first `recordLength` bytes of `buffer` as record
// `recordNumber`; a record at or after the end extends the file.
void PutRecord(FileHandle handle, const char* buffer, int64_t recordNumber,
               uint16_t recordLength);

// Reads up to `size` bytes at the file position into `buffer`, retrying
// short reads until `size` bytes came or the file ended. Returns the number
// of bytes read, or -1.
int64_t ReadBytes(FileHandle handle, char* buffer, int64_t size);

// Reads up to `size` bytes at byte `offset` of the file into `buffer`, as
// ReadBytes does, without using or moving the file position, so that
// several threads may read one handle at once. Returns the number of bytes
// read, or -1.
int64_t ReadBytesAt(FileHandle handle, int64_t offset, char* buffer,
                    int64_t size);

// Writes all of `bytes` at the file position; a short write is code 61.
void WriteBytes(FileHandle handle, std::string_view bytes);

// Reads up to `size` bytes at byte `offset` of the open descriptor `fd`,
// as ReadBytesAt does, for descriptors that no handle names (a private
// file with no name). Returns the number of bytes read, or -1 with errno
// set; LastFileError() is left as it was.
int64_t ReadDescriptorAt(int fd, int64_t offset, char* buffer, size_t size);

// Writes all `size` bytes at `bytes` at byte `offset` of the open
// descriptor `fd`, without moving its position. Returns 0, or the system's
// error number (ENOSPC for a write that takes nothing).
int WriteDescriptorAt(int fd, int64_t offset, const char* bytes, size_t size);

// Closes the open descriptor `fd`, once, even when a signal interrupts it.
void CloseDescriptor(int fd);

}  // namespace vorlix

#endif  // VORLIX_REFERENCE_FILE_RECORDS_H_
