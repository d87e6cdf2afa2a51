#pragma once
#include "batch/ConfigColunas.h"
#include "batch/RelatorioImportacao.h"
#include "data/Database.h"
#include "workbook/Workbook.h"

#include <QLocale>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarvelo {

class BatchLine;
class QueryPair;
class Sheet;
struct CellValue;

// One list line as the import makes it; a field left empty has no value.
struct LinhaImportada {
    long long Codigo = 0;
    long long CodRef = 0;
    std::string Produto;
    long long Perc = 0;
    std::array<double, 6> NovoPreco{};
    std::string Empresa;
    std::array<double, 6> Preco{};
    std::string Calculado;
    std::array<std::optional<std::string>, 5> Flag; // flags 1 to 5, as the cells show them
    std::optional<long long> Flag6;
    std::string ABC;
    std::string Tabela;
    std::optional<std::string> Quantidade;
    int RegraPrecoCalculo = 0;
    std::optional<long long> Origem;
    std::array<std::optional<std::string>, 3> Compras;
    std::string Obs;
    double PrecoMinimo = 0, PrecoMinimo2 = 0;
};

// The line as the list holds it: fields without a value left empty.
BatchLine linhaDaLista(const LinhaImportada& l);

// The error that stops an import; what() is the text shown ("Erro: " + the cause).
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a price written as text in `locale`: an optional sign, digits, the locale's decimal
// separator with more digits, an optional exponent; blanks around it dropped. Group separators
// are accepted only in the locale's own form with its decimal separator after them ("1.778,65":
// one to three digits, then groups of exactly three). Throws ConversionError for anything else.
double lePrecoTexto(const QString& text, const QLocale& locale);
// The locale prices are read in: the user's, or the chain's own (pt-BR) when the system
// names none.
QLocale localeDoUsuario();

// The family query: the normal product always, a variant only when its table is configured
// for something. One statement line a line, in order.
QStringList linhasComandoFamilia(const ConfigColunas& c);
// The same rows for `codigos` reference codes at once (parameters :Codigo0 ...), each row with
// its family's reference code in the last column, "Familia_Ref"; not ordered. The table test
// is kept out of the index choice, so that each family costs an index lookup whatever the
// catalogue's size.
QString comandoFamilias(const ConfigColunas& c, int codigos);

class TFrmLote;
// "Importar Excel" of the list screen, and its registration as the screen's import.
void ImportarExcel(TFrmLote& lote);
void instalaImportacao();

// The store texts of the rows an import of `sheet` reads (the Empresa cell as the import
// compares it with the list's store), each with its number of rows, in the order first seen. Rows
// from the one after the header down to the first whose code cell is blank; a row whose cells
// cannot be read ends the scan there (the import stops on it too). Below that blank row, down to
// the sheet's last row, the rows that still hold a code (which no import reads) are counted the
// same way.
struct EmpresaPlanilha {
    QString empresa;
    int linhas = 0;
};
struct EmpresasPlanilha {
    std::vector<EmpresaPlanilha> lidas;  // the rows an import reads
    int paradaEm = 0;                    // the row whose blank code ends the import (0: none)
    std::vector<EmpresaPlanilha> abaixo; // rows with a code below it
    int primeiraAbaixo = 0;              // the first of them (0: none)
};
EmpresasPlanilha empresasDaPlanilha(Sheet& sheet, const ConfigColunas& config,
                                    const QLocale& locale = localeDoUsuario());

// The rows of one sheet turned into list lines, by the column configuration.
class Importacao {
public:
    struct Contexto {
        QueryPair& consulta; // the list screen's general query, on the store's database
        const ConfigColunas& config;
        QString empresaLote; // the list's store
        long long perc = 0;  // the "Aumentar" value
        QLocale locale = localeDoUsuario();
        // Appends a line to the list and returns its number (1-based).
        std::function<int(const LinhaImportada&)> inclui;
        // Shows an error box and waits for it.
        std::function<void(const std::string&)> erro;
        // Rows read so far; called after every row (the screen repaints there).
        std::function<void(int lidas)> progresso;
        // Families looked up one spreadsheet row at a time with the family query, instead of
        // a block of rows at a time: the reference the block lookup is checked against.
        bool familiaPorLinha = false;
        // Asked before every row: true stops the import there, keeping the lines made so far.
        std::function<bool()> cancelada;
        // The most lines the import makes; 0: as many as a list holds now (maxListLines()). The
        // line past it stops the import with an error, before the memory runs out.
        int maxLinhas = 0;
    };
    explicit Importacao(Contexto ctx) : ctx_(std::move(ctx)) {}

    // Reads from the row after the header line down to the first row whose code cell is blank.
    // The report is filled as rows are read; an error that stops the import throws ImportError
    // after it has been put in the report.
    void importa(Sheet& sheet, RelatorioImportacao& relatorio);

    // Spreadsheet rows read ahead and looked up together.
    static constexpr int kLinhasPorBloco = 256;

private:
    struct CelulaLida {
        CellValue valor;
        std::exception_ptr erro; // reading it failed: thrown when the row's turn comes
    };
    void processaLinha(Sheet& sheet, int r, LinhaRelatorio& rel);
    CellValue celula(Sheet& sheet, int r, const std::string& letras);
    void leBloco(Sheet& sheet, int primeira);
    void codigosAbaixo(Sheet& sheet, int parada, RelatorioImportacao& relatorio);
    const Rows& familia(long long ref);
    Contexto ctx_;
    QString comando_, comandoBloco_;
    QString celulaAtual_;
    // The block being imported: every configured cell of its rows, and its families by code.
    std::vector<std::string> letras_;
    std::vector<int> colunas_; // their column numbers, 0 for letters that name no column
    int blocoInicio_ = 0;
    std::vector<std::vector<CelulaLida>> bloco_;
    std::unordered_map<long long, Rows> familias_;
    std::unordered_set<long long> consultados_;
    std::exception_ptr erroFamilias_;
    int maximo_ = 0, feitas_ = 0; // the most lines to make, and those made
    Rows vazia_, umaFamilia_;
    // The family query's columns by position, for the statement whose column names are colunasDe_.
    struct ColunasFamilia {
        int codigo = -1, nome = -1, tipo = -1, cor = -1, minimo1 = -1, minimo2 = -1;
        std::array<int, 6> veldra{}, anterior{};
    };
    std::vector<QString> colunasDe_;
    ColunasFamilia colunas_f_;
    // A table's configuration with its price letters worked out.
    struct TabelaPronta {
        TTabela tabela;
        std::array<bool, 6> temPreco{};
    };
    std::array<TabelaPronta, kTabelas> tabelas_;
    TabelaPronta tabelaVazia_;
    bool precoAnterior_ = false;
};

} // namespace tarvelo
