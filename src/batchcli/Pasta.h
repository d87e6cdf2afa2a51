#pragma once
#include "batchcli/Argumentos.h"

#include <QString>

#include <iosfwd>

namespace tarvelo {

// The subfolders of the nightly folder a workbook goes to after its run.
inline constexpr const char* kProcessados = "processados";
inline constexpr const char* kComErro = "com-erro";

// Runs tarvelo-batch --folder: every workbook of the folder (*.xlsx, *.xls, in name order, not its
// subfolders) once, as --chain --workbook runs it (`programa` is tarvelo-batch itself), with the
// layout its name gives (NAME.LAYOUT.xlsx). A workbook with rows that no store imports fails
// before anything of it is written. Each workbook is then moved with NAME.resultado.jsonl (its
// run's JSON lines) into processados/ when every store went to its end, otherwise into com-erro/
// with NAME.erro.txt (the reason); one whose name is already in processados/ is not run again.
// Prints one summary line a workbook; returns 0 when every workbook went to processados/, 1 when
// any went to com-erro/ (or could not be moved), 2 for a folder that cannot be used.
int rodaPasta(const ArgumentosLote& a, const QString& programa, std::ostream& out, std::ostream& err);

// The layout a workbook's file name gives: "NAME.LAYOUT.xlsx" gives LAYOUT, "NAME.xlsx" none.
QString layoutDoNome(const QString& arquivo);

} // namespace tarvelo
