#include "reference/whole_files.h"

#include <fcntl.h>

#include <string>

#include "bulletin/header.h"
#include "support/posix/posix.h"

namespace vorlix {

ConfigLines LoadConfigLines(std::string_view path) {
  posix::Result<Descriptor> file = posix::Open(path, O_RDONLY);
  if (!file.ok()) {
    ConfigLines config;
    config.readError = file.error;
    config.lineCount = -2;  // as the count of a file that cannot be read
    return config;
  }
  return ReadConfigLines(file.value.get());
}

BulletinLines ReadHeaderLines(std::string_view path) {
  HeaderFile file = OpenHeader(path);
  std::string bytes;
  CopyHeader(file, [&bytes](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  CloseHeader(file);
  // Every line ends in CR LF, and no line holds a CR or an LF.
  BulletinLines header;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find('\r', at);
    header.emplace_back(bytes, at, end - at);
    at = end + 2;
  }
  return header;
}

}  // namespace vorlix
