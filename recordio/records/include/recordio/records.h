// The records part of record I/O: numbered connections to text files and
// the console, one record (line) at a time, the conditions of a
// statement, diagnostics and the end of the run.
//
//   recordio/connection.h    a unit's connection, the record and block sizes
//   recordio/status.h        a statement's outcome, conditions, error numbers
//   recordio/record_files.h  RecordFiles: OPEN, REWIND, records read,
//                            found by a signature and written,
//                            conditions, the end of the run
//   recordio/record_view.h   the current record by its columns, and a
//                            record known by a few of them
//   recordio/console.h       Console: the console connection on standard
//                            output or standard error, diagnostic lines,
//                            the exit status, the end of the run
//   recordio/connection_table.h  ConnectionTable: the connections of a
//                            run, found by unit or by file
//   recordio/shown_name.h    a name as messages show it, control bytes
//                            escaped
//
// The channel behind a connection (the line reader with its block buffer
// and record finder, the record writer) and the words of diagnostics are
// private to the part.
//
// Records on disk end in CR LF when written; when read, LF, CR LF, SUB
// (0x1A, which also ends the data of a file) and the end of the file end
// a record. A record holds at most kRecordLength bytes; longer lines are
// cut silently.
#pragma once

#include "recordio/connection.h"
#include "recordio/connection_table.h"
#include "recordio/console.h"
#include "recordio/record_files.h"
#include "recordio/record_view.h"
#include "recordio/shown_name.h"
#include "recordio/status.h"
