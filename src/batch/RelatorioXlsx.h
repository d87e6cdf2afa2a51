#pragma once
#include "batch/BatchList.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tarvelo {

// One store's results: its lines after the run and, for the totals sheet, how its run ended.
struct FolhaResultados {
    std::string loja;
    std::vector<BatchLine> linhas;
    int saida = 0;    // the store's exit status (0 went to its end)
    std::string erro; // why it did not, when it did not
};

// Rows of a chain's workbook that no store's run imported: the store text as the sheet has it,
// how many rows, and why.
struct LinhasDeFora {
    std::string loja;
    int linhas = 0;
    std::string motivo;
};

// The header row of a store's sheet, in column order.
const std::vector<std::string>& colunasResultados();

// Writes the results as an .xlsx workbook: one sheet per store with every line under a header
// row (frozen, with filters; prices and profit as numbers in the "#,##0.00" format, which every
// reader shows with its own locale's separators), and with `totais` a first sheet "Totais" with
// the lines, marks and end of every store, and below them the rows `deFora` left out. The
// workbook is written beside `arquivo`, read back and checked, and only then put in its place; a
// failure leaves an old `arquivo` as it was and throws FileError with the reason.
void escreveResultadosXlsx(const QString& arquivo, const std::vector<FolhaResultados>& folhas, bool totais,
                           const std::vector<LinhasDeFora>& deFora = {});

} // namespace tarvelo
