#pragma once
#include "batch/BatchList.h"
#include "batch/Execucao.h"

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
    std::vector<VarianteGravada> variantes; // the variants its lines changed
};

// Rows of a chain's workbook that no store's run imported: the store text as the sheet has it,
// how many rows, and why.
struct LinhasDeFora {
    std::string loja;
    int linhas = 0;
    std::string motivo;
};

// A store's row of "Totais": its lines, marks, variants and how its run ended.
struct TotaisLoja {
    int linhas = 0, sim = 0, nao = 0, recusadas = 0, abaixoMinimo = 0, variantes = 0, saida = 0;
};
TotaisLoja totaisDaLoja(const FolhaResultados& f);

// The name of the workbook's sheet of variants.
inline constexpr const char* kAbaVariantes = "Variantes";

// The header row of a store's sheet, in column order.
const std::vector<std::string>& colunasResultados();

// Writes the results as an .xlsx workbook: one sheet per store with every line under a header
// row (frozen, with filters; prices and profit as numbers in the "#,##0.00" format, which every
// reader shows with its own locale's separators), with `totais` a first sheet "Totais" with the
// lines, marks and end of every store and below them the rows `deFora` left out, and a last sheet
// "Variantes" with the variants each line changed. A preview's (`simulacao`) says "Simulação —
// nada foi gravado" in the first row of every sheet, and its stored prices are what would be
// stored ("Seria gravado 1" ...). The workbook is written beside `arquivo`, read back and checked,
// and only then put in its place; a failure leaves an old `arquivo` as it was and throws FileError
// with the reason. A text longer than a cell holds (32 767 characters) is written cut, ending in
// "…"; returns how many were.
int escreveResultadosXlsx(const QString& arquivo, const std::vector<FolhaResultados>& folhas, bool totais,
                          const std::vector<LinhasDeFora>& deFora = {}, bool simulacao = false);
// What the user is told of the texts a workbook holds cut (empty when none was).
std::string avisoCortados(int cortados);

} // namespace tarvelo
