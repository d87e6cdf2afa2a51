#pragma once
#include "batchcli/Argumentos.h"

#include <iosfwd>

namespace tarvelo {

// Runs tarvelo-batch: the main screen started as the host starts it, "Automático", then on the
// list screen the import of the workbook (or the open of the list) with the answers the options
// give, as the window does. Prints what the screens show and the list; returns the exit status
// (0 went to its end, 1 an error stopped it, 2 a file that cannot be read).
int rodaLote(const ArgumentosLote& a, std::ostream& out, std::ostream& err);

} // namespace tarvelo
