#pragma once
#include "batchcli/Argumentos.h"
#include "data/Database.h"

#include "batch/RelatorioXlsx.h"
#include "record/StoreTable.h"

#include <QString>

#include <iosfwd>
#include <string>
#include <vector>

namespace tarvelo {

// Runs tarvelo-batch --chain: finds the stores whose rows the workbook holds (or those of
// --stores) and runs `programa` (tarvelo-batch itself) with --store for each, so that every store
// is imported and run exactly as a single-store run at it; side by side when every database is on
// a server, one after another otherwise. Prints each store's objects tagged with its name, its
// summary, and the chain's last line; returns the exit status (0 every store went to its end, 1
// some store did not, 2 bad arguments or a workbook that cannot be read).
// What the chain did, for a caller that runs many (--folder): its stores, those that failed with
// their reasons, and the journals of those that wrote.
struct ResultadoCadeia {
    int lojas = 0;
    std::vector<std::string> falhas;  // the stores that did not go to their end
    std::vector<std::string> motivos; // "loja X: reason", and why the chain itself failed
    std::vector<std::string> diarios;
};
int rodaCadeia(const ArgumentosLote& a, const QString& programa, std::ostream& out, std::ostream& err,
               ResultadoCadeia* resultado = nullptr);

// What a chain finds in its workbook before any store runs: the stores to run (those whose rows
// the import reads, or those of --stores), the rows no store's run imports (of no store of the
// chain, or below the blank code that ends the import) and which sheet and columns were read.
struct PlanilhaCadeia {
    std::vector<const StoreInfo*> lojas;
    std::vector<LinhasDeFora> deFora;
    std::string lida; // "aba 1 ("Lista"), lida com as colunas de config_columns.ini (…)"
};
// Reads the workbook with the columns of --layout or config_columns.ini; throws with the reason
// for a configuration or a workbook that cannot be read.
PlanilhaCadeia lePlanilhaCadeia(const ArgumentosLote& a);
// Rows left out as the summaries say them: "6 linhas de "PELUVAA": não é uma loja da rede, …".
std::string textoDeFora(const LinhasDeFora& d);

} // namespace tarvelo
