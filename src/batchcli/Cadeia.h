#pragma once
#include "batchcli/Argumentos.h"
#include "data/Database.h"

#include <QString>

#include <iosfwd>

namespace tarvelo {

// Runs tarvelo-batch --chain: finds the stores whose rows the workbook holds (or those of
// --stores) and runs `programa` (tarvelo-batch itself) with --store for each, so that every store
// is imported and run exactly as a single-store run at it; side by side when every database is on
// a server, one after another otherwise. Prints each store's objects tagged with its name, its
// summary, and the chain's last line; returns the exit status (0 every store went to its end, 1
// some store did not, 2 bad arguments or a workbook that cannot be read).
int rodaCadeia(const ArgumentosLote& a, const QString& programa, std::ostream& out, std::ostream& err);

} // namespace tarvelo
