#pragma once
#include "batchcli/Argumentos.h"

#include "batch/BatchList.h"
#include "batch/Execucao.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace tarvelo {

// Runs tarvelo-batch: the main screen started as the host starts it, "Automático", then on the
// list screen the import of the workbook (or the open of the list) with the answers the options
// give, as the window does. Prints what the screens show and the list; returns the exit status
// (0 went to its end, 1 an error stopped it, 2 a file that cannot be read).
int rodaLote(const ArgumentosLote& a, std::ostream& out, std::ostream& err);

// The lines as a table: the fields any line has, in field order, as the grid shows them.
void imprimeTabela(const std::vector<BatchLine>& linhas, std::ostream& out);
// The variants the lines changed (or, in a preview, would change), one a line under a heading.
void imprimeVariantes(const std::vector<VarianteGravada>& variantes, bool simulacao, std::ostream& out);
// Why `arquivo` cannot be read ("não é possível ler X: o arquivo não existe", no permission, a
// folder, a FIFO), or empty when it can; a FIFO is looked at without blocking.
std::string problemaLeitura(const QString& arquivo);
// The stores --store takes, as the help and an unknown store's message list them.
std::string lojasValidas();
// Why the layout of --layout cannot be used (a name that cannot be a layout's, one not saved, a
// file that cannot be read), or empty when it can.
std::string problemaLayout(const QString& home, const std::string& nome);

} // namespace tarvelo
