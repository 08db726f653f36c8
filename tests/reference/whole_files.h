// A configuration and a header read whole by name in one call, as the
// tests take them; a run reads them through the descriptors of its plan.
#ifndef VORLIX_REFERENCE_WHOLE_FILES_H_
#define VORLIX_REFERENCE_WHOLE_FILES_H_

#include <string_view>

#include "bulletin/bulletin.h"
#include "driver/config.h"

namespace vorlix {

// The lines of the configuration `path`; a file that cannot be opened
// gives line count -2 and the open's error in readError.
ConfigLines LoadConfigLines(std::string_view path);

// The header's lines as OpenHeader cuts them, or none if it fails.
BulletinLines ReadHeaderLines(std::string_view path);

}  // namespace vorlix

#endif  // VORLIX_REFERENCE_WHOLE_FILES_H_
