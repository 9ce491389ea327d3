// The database schema: tables, start-up migrations of older databases and
// the default rows of the software catalogue.
#pragma once

#include "common/error.h"
#include "store/sqlite.h"

namespace vx {

// WAL journaling, the busy time-out, the five tables, the column
// migrations (a "duplicate column" failure means already done), then the
// default packages. Stops at the first other error, returned as SQLite
// reports it.
Status initSchema(sql::Database& db);

// Inserts each default package whose package name is absent (so a deleted
// default comes back at the next start; a present one is left alone).
Status seedDefaultSoftwarePackages(sql::Database& db);

}  // namespace vx
