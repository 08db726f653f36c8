#include "driver/config.h"

#include <algorithm>

#include "support/file_services.h"
#include "support/trim.h"
#include "support/wrap16.h"

namespace vorlix {
namespace {

constexpr size_t kCountBufferSize = 4096;

}  // namespace

std::string_view ConfigLine(const ConfigLines& config, int number) {
  if (number < 1 || static_cast<size_t>(number) > config.lines.size()) {
    return {};
  }
  return config.lines[number - 1];
}

ConfigLines LoadConfigLines(std::string_view path) {
  ConfigLines config;
  std::string scratch(kCountBufferSize, ' ');
  const int32_t lineCount = CountLines(path, scratch);
  // The count minus one, cut to 16 bits: the last counted line is not read.
  config.lineCount = Wrap16(static_cast<int64_t>(lineCount) - 1);
  if (config.lineCount <= 0) {
    return config;
  }
  const FileHandle handle = OpenFileForReading(path);
  TextReader reader;
  StartTextReader(reader, handle);
  config.lines.reserve(static_cast<size_t>(config.lineCount));
  for (int i = 1; i <= config.lineCount; ++i) {
    config.lines.emplace_back(TrimSpacesAndNuls(ReadTextLine(reader)));
  }
  CloseFile(handle);
  return config;
}

Outcome BuildRunSettings(const ConfigLines& config, RunSettings& settings) {
  // Returns line `number`, or `fallback` when it is empty.
  auto lineOr = [&config](int number, std::string_view fallback) {
    const std::string_view line = ConfigLine(config, number);
    return std::string(line.empty() ? fallback : line);
  };
  settings = RunSettings();
  settings.downloadLogPath = lineOr(3, "");
  if (settings.downloadLogPath.empty()) {
    return EndWith(kNoDownloadPathMessage, ExitNoDownloadPath);
  }
  settings.monthsText = lineOr(6, kDefaultMonths);
  settings.bulletinPath = lineOr(4, kDefaultBulletinPath);
  settings.headerPath = lineOr(5, "");
  if (settings.headerPath.empty()) {
    return EndWith(kNoHeaderPathMessage, ExitNoHeaderPath);
  }
  // Line 7 goes in front of the name as it stands: "D:" or "work/".
  settings.workFileName = (config.lineCount > 6 ? lineOr(7, "") : "") +
                          std::string(kWorkFileBaseName);
  if (config.lineCount > 7) {
    const int excludeCount = std::min(config.lineCount - 7, kMaxExcludes);
    for (int k = 1; k <= excludeCount; ++k) {
      settings.excludes.emplace_back(ConfigLine(config, 7 + k));
    }
  }
  return GoOn();
}

}  // namespace vorlix
