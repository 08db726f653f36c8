// Handle file services: files reached through system file handles, with
// fixed-length records addressed by number, lines read through a buffer the
// caller supplies, line counts and a file's existence, size, creation and
// deletion. Bytes are never translated. No service prints or ends the
// program: each reports failure through its result and LastFileError().
// The services stand in a header for each concern; this one brings them
// all.
#ifndef VORLIX_SUPPORT_FILE_SERVICES_H_
#define VORLIX_SUPPORT_FILE_SERVICES_H_

#include "support/count_pattern.h"
#include "support/file_exists.h"
#include "support/file_handles.h"
#include "support/file_open.h"
#include "support/file_records.h"
#include "support/line_reader.h"
#include "support/text_lines.h"

#endif  // VORLIX_SUPPORT_FILE_SERVICES_H_
