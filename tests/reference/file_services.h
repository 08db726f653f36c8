// The DOS-style file services, a library only the tests, the fuzzers and
// the benchmarks link, kept as the oracles of the program's routines:
// files reached through system file handles, with fixed-length records
// addressed by number, lines read through a buffer the caller supplies, line
// counts and a file's existence, size, creation and deletion. Bytes are
// never translated. No service prints or ends the program: each reports
// failure through its result and LastFileError().
// The services stand in a header for each concern; this one brings them
// all.
#ifndef VORLIX_REFERENCE_FILE_SERVICES_H_
#define VORLIX_REFERENCE_FILE_SERVICES_H_

#include "reference/count_pattern.h"
#include "reference/file_exists.h"
#include "reference/file_handles.h"
#include "reference/file_open.h"
#include "reference/file_records.h"
#include "support/text/line_reader.h"
#include "reference/text_lines.h"

#endif  // VORLIX_REFERENCE_FILE_SERVICES_H_
