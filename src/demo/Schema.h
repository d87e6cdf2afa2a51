#pragma once
#include "data/Database.h"

#include <QString>

namespace tarvelo {

// The DDL of schema/zeb.sql (tables, indexes, trigger, procedure, grants), embedded at build time.
QString zebSchemaSql();

// Creates a new database at location and runs the ZEB schema on it, through isql-fb.
// location: an absolute file path (embedded) or "host/port:/abs/path" / "host:/abs/path"
// (through a server). The user and password reach isql-fb through ISC_USER/ISC_PASSWORD in
// its environment, never its command line; an empty user means SYSDBA.
// Throws std::runtime_error with isql's message when anything fails; a database that was
// created but whose schema failed is removed again.
void createZebDatabase(const QString& location, const QString& user, const QString& password);

// Splits a location into its server part ("" when embedded) and file path.
struct DatabaseLocation {
    QString server;
    QString path;
};
DatabaseLocation splitLocation(const QString& location);

} // namespace tarvelo
