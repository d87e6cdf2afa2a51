/*
 * Runs spreadsheet price lists through the importer against a fresh store database and checks what
 * comes out. The fixture keeps the lines, error boxes, report and stop reason of the latest
 * import, and the tests compare these with expected text. Two summaries make that practical: a
 * short one of the values read from the sheet, and a fuller one that adds the product data, the
 * boxes and the report. Some tests read prepared fixture files; others write a small workbook
 * first. The family query and the parsing of price text are also tested directly.
 */
#include "batch/ConfigColunas.h"
#include "batch/Importacao.h"
#include "record/Numeric.h"
#include "batch/ImportFixture.h"
#include "support/TestDb.h"
#include "support/XlsxSimples.h"
#include "workbook/Workbook.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// The sheet number goes into the configuration text and is parsed from there, so tests that change
// sheet still use the real parser. The column letters stay the same for each sheet: C and D are
// prices 1 and 2, E the 50 000 price, N the 70 000 price.
ConfigColunas configPrecos(int aba = 1) { return parseConfigColunas(configImportacao(aba), "config_columns.ini"); }

// A line in short: code/reference, the new prices that are set, and every other value read.
std::string resumo(const LinhaImportada& l) {
    // The expected strings in the tests depend on this exact order and spacing, so a new field
    // here changes them too.
    std::string s = std::to_string(l.Codigo) + "/" + std::to_string(l.CodRef);
    // A new price of 0 counts as not set and is left out. A first price of 1234.5678 is written as
    // N1=1234,5678, with four decimals and a comma, so rounding beyond the fourth decimal does not
    // show.
    for (int k = 0; k < 6; ++k)
        if (l.NovoPreco[k] != 0) s += " N" + std::to_string(k + 1) + "=" + formatFixed(l.NovoPreco[k], 4, false);
    // Origin, flags, purchase flags and quantity are tested for presence, not for zero, so an
    // origin of 0 read from a cell would appear as O=0 while a missing one leaves nothing.
    if (l.Origem) s += " O=" + std::to_string(*l.Origem);
    for (int k = 0; k < 5; ++k)
        if (l.Flag[k]) s += " F" + std::to_string(k + 1) + "=" + *l.Flag[k];
    if (l.Flag6) s += " F6=" + std::to_string(*l.Flag6);
    // ABC and the note are written unconditionally; the expected lines show a dash for both where
    // the sheet gave no value.
    s += " ABC=" + l.ABC;
    for (int k = 0; k < 3; ++k)
        if (l.Compras[k]) s += " C" + std::to_string(k + 1) + "=" + *l.Compras[k];
    s += " Obs=" + l.Obs;
    if (!l.Tabela.empty()) s += " T=" + l.Tabela;
    if (l.Quantidade) s += " Q=" + *l.Quantidade;
    // This holds the NÃO mark of a line refused for its minimum price, so a line that passes has
    // nothing between its other values and the rule number.
    if (!l.Calculado.empty()) s += " " + l.Calculado;
    s += " R" + std::to_string(l.RegraPrecoCalculo);
    return s;
}

// GoogleTest builds a new object of this class for each test, so rows that one test adds to the
// store do not reach the next. Within a test the database stays the same across calls of importa,
// while the collected results are replaced by each call. Comparing two imports therefore needs a
// copy of the first result.
class Importa : public ::testing::Test {
protected:
    // The catalogue has to be in the database before a test reads it, and the connection the
    // importer uses is opened last, once the rows have been written.
    void SetUp() override {
        loja = dbs.create("korvane.fdb");
        criaCatalogoImportacao(loja);
        connectTest(conn, loja);
    }

    // Imports sheet `aba` of a fixture with a configuration; the lines, the boxes and the
    // report come back in the members.
    // `porLinha`: each row's family read by the family query of its own.
    void importa(const QString& arquivo, const ConfigColunas& cfg, bool porLinha = false) {
        // The results of the previous import are dropped first, so a test that loops over files or
        // cases sees only the current one. The line limit is left alone: a test that sets it keeps
        // it for its later imports.
        linhas.clear();
        erros.clear();
        relatorio = {};
        parou.clear();
        // An absolute path is a workbook the test wrote in a temporary folder; any other name is
        // looked up among the prepared fixtures. Opening happens outside the try below, so a file
        // that cannot be opened fails the test instead of passing for an import that stopped.
        auto wb = Workbook::open(QDir::isAbsolutePath(arquivo) ? arquivo : kFixtures + arquivo);
        // The importer hands its results over through callbacks. The one for lines answers with
        // the size of the list after adding, which is the 1-based place of the new line. The 5 is
        // the percentage that each line should carry in Perc, and the Brazilian locale makes the
        // comma the decimal separator in price text.
        Importacao imp({qry, cfg, "KORVANE", 5, QLocale(QLocale::Portuguese, QLocale::Brazil),
                        [&](const LinhaImportada& l) {
                            linhas.push_back(l);
                            return static_cast<int>(linhas.size());
                        },
                        [&](const std::string& m) { erros.push_back(m); }, [&](int n) { progresso.push_back(n); },
                        porLinha, {}, limite});
        // The report is passed by reference and filled as the import goes, so it can still be
        // examined after an error. Only ImportError counts as a stop; an exception of another type
        // leaves this method and fails the test. An empty parou afterwards means that the import
        // ended without an ImportError.
        try {
            imp.importa(wb->sheet(cfg.Aba), relatorio);
        } catch (const ImportError& e) { parou = e.what(); }
    }
    // Gives the lines in the order in which the importer added them, so comparing the result also
    // checks that order.
    std::vector<std::string> resumos() const {
        std::vector<std::string> v;
        for (const auto& l : linhas) v.push_back(resumo(l));
        return v;
    }
    // Everything an import showed: its lines with their prices and minimums, its boxes, its
    // report and its end.
    std::vector<std::string> desfecho() const {
        // Works from the members of the latest import, so it must be called before the next one
        // clears them. The prefixes keep boxes, report and stop reason apart, so a text that moved
        // from one to another would show as a difference.
        std::vector<std::string> v;
        for (const auto& l : linhas) {
            std::string s = resumo(l) + " | " + l.Produto + " | " + l.Empresa;
            for (double p : l.Preco) s += " " + formatFixed(p, 4, false);
            // The minimums are not part of the short summary, so a wrong minimum that happens not
            // to change the NÃO mark is caught only here.
            s += " min " + formatFixed(l.PrecoMinimo, 4, false) + " " + formatFixed(l.PrecoMinimo2, 4, false);
            v.push_back(s);
        }
        for (const auto& e : erros) v.push_back("caixa: " + e);
        for (const QString& t : relatorio.texto()) v.push_back("relatório: " + t.toStdString());
        v.push_back("parou: " + parou);
        return v;
    }

    // The order of these members matters: the query pair is built on the connection, so the
    // connection comes before it. Destruction runs the other way, so queries and connection are
    // gone before the database folder.
    DbFolder dbs;
    QString loja;
    Connection conn{"importa-test"};
    QueryPair qry{conn, "Qry_Geral"};
    std::vector<LinhaImportada> linhas;
    std::vector<std::string> erros;
    std::vector<int> progresso;
    RelatorioImportacao relatorio;
    std::string parou;
    int limite = 0; // the most lines an import makes (0: as many as a list holds)
};

// The same cells saved by four writers, two in .xlsx and two in .xls. Tests loop over them so that
// a difference between formats shows up with the file's name in the trace.
const char* const kArquivos[] = {"importacao-openpyxl.xlsx", "importacao-xlwt.xls", "importacao-libreoffice.xlsx",
                                 "importacao-libreoffice.xls"};

} // namespace

// Sheet 1 covers the outcomes of a row in one pass: lines added, another store, an unknown code,
// nothing to apply and a price below its minimum. Families 1000100 and 1000700 also have variants,
// so one row can give several lines. Products 6000100 and 9000100 are in the catalogue but give
// none, as the configuration has no section for their tables.
TEST_F(Importa, EveryWriterGivesTheSameLinesForTheSameCells) {
    for (const char* arquivo : kArquivos) {
        SCOPED_TRACE(arquivo);
        importa(arquivo, configPrecos());
        EXPECT_EQ(parou, "");
        // A formula counts only where the writer stored its cached value: LibreOffice's .xlsx keeps
        // both results, its .xls keeps the number and 0 for the text result.
        const bool cache = QString(arquivo).contains("libreoffice");
        const std::string linhaFormula = QString(arquivo).endsWith(".xlsx")
                                             ? "1000500/1000500 N1=25,0000 ABC=- Obs=OBSX R1"
                                             : "1000500/1000500 N1=25,0000 ABC=- Obs=- R1";
        std::vector<std::string> lidas = resumos();
        auto formula = std::find(lidas.begin(), lidas.end(), linhaFormula);
        // Taken before the erase below, because the expected report and list positions further
        // down depend on whether the formula row gave a line. A LibreOffice file must have that
        // line. In the other files it is tolerated and removed before comparing, provided it has
        // exactly the expected text.
        const bool comFormula = formula != lidas.end();
        if (cache) { EXPECT_TRUE(comFormula); }
        if (comFormula && !cache) lidas.erase(formula);
        std::vector<std::string> esperado{
            "1000100/1000100 N1=12,5000 N2=11,9000 O=1 F1=7 F6=3 ABC=A C1=S Obs=OBS UM R1",
            "5000100/1000100 N1=9,5000 ABC=- Obs=- T=S Q=10 R1",
            "7000100/1000100 N1=8,2500 ABC=- Obs=- R1",
            "1000200/1000200 N2=10,0000 ABC=- Obs=- R1",
            "1000300/1000300 N1=15,9000 ABC=- Obs=45366 R1",
        };
        // The formula row lies between products 1000300 and 1000700 in the sheet, so its line has
        // to be added at this point to keep the expected order.
        if (cache) esperado.push_back(linhaFormula);
        for (const char* l :
             {"1000700/1000700 N1=9,9900 N2=12,0000 ABC=- Obs=- NÃO R1",
              "5000700/1000700 N1=12,5000 ABC=- Obs=- NÃO R1", "1000900/1000900 F1=x ABC=- Obs=- R1",
              "1001000/1001000 N2=0,1000 ABC=- Obs=- R1", "5001000/1001000 N1=1234,5678 ABC=- Obs=- R1"})
            esperado.push_back(l);
        EXPECT_EQ(lidas, esperado);
        // The unknown code gives one box and the import goes on: products after it in the sheet
        // still have their lines.
        EXPECT_EQ(erros, std::vector<std::string>{"Código 1000999 não encontrado"});

        // What the family query gives every line.
        ASSERT_FALSE(linhas.empty());
        EXPECT_EQ(linhas[0].Produto, "GUIDAO TIPO COR");
        // The catalogue stores a base price and adds 1 for each further price, so the base of 20
        // for product 1000100 gives 20 to 25.
        EXPECT_EQ(linhas[0].Preco, (std::array<double, 6>{20, 21, 22, 23, 24, 25}));
        EXPECT_EQ(linhas[0].Empresa, "KORVANE");
        EXPECT_EQ(linhas[0].Perc, 5);
        EXPECT_EQ(linhas[0].PrecoMinimo2, 12);
        EXPECT_EQ(linhas[3].Empresa, "KORVANE") << "the store cell trimmed and in upper case";

        // The report: every row read down to the blank one, with what became of it.
        using R = LinhaRelatorio::Resultado;
        std::vector<std::pair<int, R>> visto;
        // Only the row number and the outcome are kept, which checks that each row is reported
        // once and in sheet order. Row 2 has a single entry although it gave three lines.
        for (const auto& l : relatorio.linhas) visto.emplace_back(l.linha, l.resultado);
        const std::vector<std::pair<int, R>> linhasRelatorio{
            {2, R::Incluida},    {3, R::Incluida},      {4, R::Incluida},
            {5, R::OutraLoja},   {6, R::NaoEncontrado}, {7, comFormula ? R::Incluida : R::NadaAplicar},
            {8, R::NadaAplicar}, {9, R::Incluida},      {10, R::OutraLoja},
            {11, R::Incluida},   {12, R::Incluida}};
        EXPECT_EQ(visto, linhasRelatorio);
        EXPECT_TRUE(relatorio.terminou());
        EXPECT_EQ(relatorio.incluidas, static_cast<int>(linhas.size()));
        const QString texto = relatorio.texto().join('\n');
        EXPECT_TRUE(texto.contains("Linha 2, código 1000100: 3 linhas incluídas (1000100, 5000100, 7000100)"))
            << texto.toStdString();
        EXPECT_TRUE(texto.contains("Linha 5, código 1000400: outra loja (ZAMBRELO), ignorada")) << texto.toStdString();
        EXPECT_TRUE(texto.contains("Linha 6, código 1000999: não encontrado"));
        EXPECT_TRUE(texto.contains("1000700: NÃO, abaixo do preço mínimo (P1 9,99, P2 12,00; mínimos 10,00 e 12,00)"))
            << texto.toStdString();
        // The price of 5000700 is 12.50, above both minimums. It is marked because 1000700 in the
        // same family has 9.99 against a minimum of 10, so one failing product holds back the
        // others read with it.
        EXPECT_TRUE(texto.contains("5000700: NÃO, outro produto da família ficou abaixo do preço mínimo"));
        // The number here is the place in the list, not the sheet row. Product 1000900 is the
        // ninth line when the formula row gave one and the eighth when it did not. The wrong flag
        // is reported but does not stop the import.
        EXPECT_TRUE(texto.contains(QString("linha %1 da lista: Flag 1").arg(comFormula ? 9 : 8) +
                                   " 'x' (célula I11) não é um número inteiro"))
            << texto.toStdString();
    }
}

// The 50 000 section has rule 2 and no price column, so its prices 8 and 7 can only come from the
// previous prices stored for 5000100. Product 1000100 has a stored previous price of 50, but its
// own section has rule 1, so it takes nothing from there and gives no line.
TEST_F(Importa, WithAPreviousPriceRuleOnlyTheInactiveTablesTakeTheirPreviousPrices) {
    ConfigColunas cfg = parseConfigColunas("[LINHA]\nCabecalho=1\n[ABA]\nAba=2\n[COLUNA]\nCodigo=A\nEmpresa=B\n"
                                           "[NORMAL]\nPreco1=C\nRegraPrecoCalculo=1\n[50000]\nRegraPrecoCalculo=2\n",
                                           "config_columns.ini");
    for (const char* arquivo : kArquivos) {
        SCOPED_TRACE(arquivo);
        importa(arquivo, cfg);
        EXPECT_EQ(resumos(), std::vector<std::string>{"5000100/1000100 N1=8,0000 N2=7,0000 ABC=- Obs=- R2"});
    }
}

// In each of these sheets row 2 is good and row 3 has one bad cell: a price, a code or an origin.
// The line of row 2 must stay, and the report must end with an error entry that holds the same
// cell as the message.
TEST_F(Importa, AnErrorStopsTheImportKeepsTheEarlierLinesAndNamesTheCell) {
    struct Caso {
        int aba;
        const char* mensagem;
        const char* celula;
    } casos[] = {
        {3, "Erro: 'abc' não é um valor numérico válido (célula C3)", "C3"},
        {4, "Erro: '1000300,5' não é um valor inteiro válido (célula A3)", "A3"},
        {5, "Erro: 'x' não é um valor inteiro válido (célula H3)", "H3"},
    };
    for (const char* arquivo : kArquivos)
        for (const auto& k : casos) {
            SCOPED_TRACE(std::string(arquivo) + " " + std::to_string(k.aba));
            importa(arquivo, configPrecos(k.aba));
            EXPECT_EQ(parou, k.mensagem);
            EXPECT_EQ(resumos(), std::vector<std::string>{"1000200/1000200 N2=10,0000 ABC=- Obs=- R1"});
            EXPECT_FALSE(relatorio.terminou());
            ASSERT_FALSE(relatorio.linhas.empty());
            EXPECT_EQ(relatorio.linhas.back().resultado, LinhaRelatorio::Resultado::Erro);
            EXPECT_EQ(relatorio.linhas.back().celula.toStdString(), k.celula);
            EXPECT_TRUE(relatorio.texto().join('\n').contains(QString("Linha 3")));
        }
}

// A code, origin or flag 6 cell beyond 32 bits is refused naming its cell: read as it is, it
// would wrap into another product's code or value.
TEST_F(Importa, AnIntegerCellBeyond32BitsStopsTheImportNamingTheCell) {
    // The column counts from 0 and picks which cell of an otherwise good row is replaced, while
    // the cell name is what the message must show. Both the text and the number form of a value
    // are tried, since a workbook can hold either.
    struct Caso {
        int coluna; // 0 code, 7 origin, 9 flag 6 (configImportacao)
        CelulaSimples valor;
        const char* mensagem;
        const char* celula;
    } casos[] = {
        {0, QString("2147483648"), "Erro: '2147483648' não é um valor inteiro válido", "A3"},
        {0, QString("-2147483649"), "Erro: '-2147483649' não é um valor inteiro válido", "A3"},
        {0, QString("4295967396"), "Erro: '4295967396' não é um valor inteiro válido", "A3"}, // low 32 bits: 1000100
        {0, 4295967396.0, "Erro: '4295967396' não é um valor inteiro válido", "A3"},
        {7, QString("2147483648"), "Erro: '2147483648' não é um valor inteiro válido", "H3"},
        {9, QString("-2147483649"), "Erro: '-2147483649' não é um valor inteiro válido", "J3"},
        {9, 2147483648.0, "Erro: '2147483648' não é um valor inteiro válido", "J3"},
    };
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("inteiros.xlsx");
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::string(k.celula) + " " +
                     (std::holds_alternative<QString>(k.valor) ? std::get<QString>(k.valor).toStdString()
                                                               : std::to_string(std::get<double>(k.valor))));
        // Ten cells reach column J, the last one a case may replace. The code, store and price are
        // filled in first, so the replaced cell is the only reason for the import to stop.
        LinhaSimples linha(10, QString());
        linha[0] = 1000100.0;
        linha[1] = QString("KORVANE");
        linha[2] = 10.0;
        linha[k.coluna] = k.valor;
        // The tested row is sheet row 3, between two good ones. The row above must keep its line,
        // and product 1000300 below must not appear.
        escreveXlsxSimples(arquivo, {{QString("Código")},
                                     {1000200.0, QString("KORVANE"), QString(), 10.0},
                                     linha,
                                     {1000300.0, QString("KORVANE"), 10.0}});
        importa(arquivo, configPrecos());
        EXPECT_EQ(parou, std::string(k.mensagem) + " (célula " + k.celula + ")");
        EXPECT_EQ(resumos(), std::vector<std::string>{"1000200/1000200 N2=10,0000 ABC=- Obs=- R1"});
        // A refused code must end the import as an error and not be looked up and reported as a
        // product that was not found.
        EXPECT_TRUE(erros.empty()) << erros[0];
        ASSERT_FALSE(relatorio.linhas.empty());
        EXPECT_EQ(relatorio.linhas.back().resultado, LinhaRelatorio::Resultado::Erro);
        EXPECT_EQ(relatorio.linhas.back().celula.toStdString(), k.celula);
    }
    // The largest values that fit are read as they are.
    escreveXlsxSimples(arquivo, {{QString("Código")},
                                 {1000100.0, QString("KORVANE"), 10.0, QString(), QString(), QString(), QString(),
                                  QString("2147483647"), QString(), QString("-2147483648")}});
    // The limits themselves, 2147483647 and -2147483648, are accepted, so together with the cases
    // above the boundary is checked on both sides.
    importa(arquivo, configPrecos());
    EXPECT_EQ(parou, "");
    EXPECT_EQ(resumos(),
              std::vector<std::string>{"1000100/1000100 N1=10,0000 O=2147483647 F6=-2147483648 ABC=- Obs=- R1"});
}

// Minimums 10 and 12 (family 1000700): the cash price is held to the first, each of prices 2 to 6
// to the second; the family 1000100, with only a second minimum, is not checked at all.
TEST_F(Importa, EachPriceBelowItsMinimumMarksTheLineNao) {
    // Columns C to H become prices 1 to 6 and there are no sections for variants, so each sheet
    // row gives at most one line and the mark depends on that row alone.
    ConfigColunas cfg = parseConfigColunas("[LINHA]\nCabecalho=1\n[ABA]\nAba=1\n[COLUNA]\nCodigo=A\nEmpresa=B\n"
                                           "[NORMAL]\nPreco1=C\nPreco2=D\nPreco3=E\nPreco4=F\nPreco5=G\nPreco6=H\n"
                                           "RegraPrecoCalculo=1\n",
                                           "config_columns.ini");
    std::vector<LinhaSimples> planilha{{QString("Código")}};
    // A price of 0 in the array is written as an empty cell, so the importer sees a price that was
    // not given instead of a zero.
    auto linha = [&](double codigo, std::array<double, 6> p) {
        LinhaSimples l{codigo, QString("KORVANE")};
        for (double v : p) l.push_back(v == 0 ? CelulaSimples(QString()) : CelulaSimples(v));
        planilha.push_back(l);
    };
    // Each row sets one of prices 2 to 6 to 11.99, just below the second minimum of 12. Price 1 is
    // 10, equal to its own minimum, so the mark can only come from the other price.
    for (int k = 1; k < 6; ++k) {
        std::array<double, 6> p{10, 0, 0, 0, 0, 0};
        p[k] = 11.99;
        linha(1000700, p);
    }
    // The next rows try the edges. With 9.99 only price 1 is too low; 10 and 12 equal the minimums
    // and pass; an empty price 1 is not held to the 10. The last row has prices of 5, but the
    // first minimum of product 1000100 is 0, so it goes unmarked despite its second minimum of 12.
    linha(1000700, {9.99, 12, 12, 12, 12, 12});
    linha(1000700, {10, 12, 12, 12, 12, 12});
    linha(1000700, {0, 12, 0, 0, 0, 0});
    linha(1000100, {5, 5, 5, 5, 5, 5});
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("minimos.xlsx");
    escreveXlsxSimples(arquivo, planilha);
    importa(arquivo, cfg);
    EXPECT_EQ(parou, "");
    const std::vector<std::string> esperado{
        "1000700/1000700 N1=10,0000 N2=11,9900 ABC=- Obs=- NÃO R1",
        "1000700/1000700 N1=10,0000 N3=11,9900 ABC=- Obs=- NÃO R1",
        "1000700/1000700 N1=10,0000 N4=11,9900 ABC=- Obs=- NÃO R1",
        "1000700/1000700 N1=10,0000 N5=11,9900 ABC=- Obs=- NÃO R1",
        "1000700/1000700 N1=10,0000 N6=11,9900 ABC=- Obs=- NÃO R1",
        "1000700/1000700 N1=9,9900 N2=12,0000 N3=12,0000 N4=12,0000 N5=12,0000 N6=12,0000 ABC=- Obs=- NÃO R1",
        "1000700/1000700 N1=10,0000 N2=12,0000 N3=12,0000 N4=12,0000 N5=12,0000 N6=12,0000 ABC=- Obs=- R1",
        "1000700/1000700 N2=12,0000 ABC=- Obs=- R1",
        "1000100/1000100 N1=5,0000 N2=5,0000 N3=5,0000 N4=5,0000 N5=5,0000 N6=5,0000 ABC=- Obs=- R1",
    };
    EXPECT_EQ(resumos(), esperado);
    // The report lists the prices that were set, including price 1, which is not too low itself.
    EXPECT_TRUE(relatorio.texto().join('\n').contains(
        "1000700: NÃO, abaixo do preço mínimo (P1 10,00, P4 11,99; mínimos 10,00 e 12,00)"))
        << relatorio.texto().join('\n').toStdString();
}

// The configuration is parsed without complaint and the problem appears only when the first data
// row is read. With no letter, the cell address is just the row number 2, which is what the
// message quotes.
TEST_F(Importa, AMissingCodeOrStoreLetterStopsAtTheFirstRow) {
    for (const char* tirar : {"Codigo=A\n", "Empresa=B\n"}) {
        SCOPED_TRACE(tirar);
        std::string texto = "[LINHA]\nCabecalho=1\n[ABA]\nAba=1\n[COLUNA]\nCodigo=A\nEmpresa=B\n[NORMAL]\nPreco1=C\n";
        texto.erase(texto.find(tirar), std::string(tirar).size());
        importa("importacao-openpyxl.xlsx", parseConfigColunas(texto, "config_columns.ini"));
        EXPECT_EQ(parou,
                  ("Erro: Endereço de célula inválido \"2\" na planilha \"" + kFixtures + "importacao-openpyxl.xlsx\".")
                      .toStdString());
        EXPECT_TRUE(linhas.empty());
        EXPECT_TRUE(erros.empty());
    }
}

TEST_F(Importa, TheFamilyQueryReadsAVariantOnlyWhenItsTableIsConfiguredForSomething) {
    execSql(loja, {produtoImportacao(8000100, 1000100, "80", "GUIDAO 80", 14)});
    // The rows the query gives family 1000100: code, name, prices 1 and 6, previous prices 1 and
    // 2, minimums.
    const auto familia = [&](const ConfigColunas& c) {
        // The command comes as separate lines and is joined here, then run for family 1000100
        // without an import, so the test sees exactly which products the query returns for a
        // configuration.
        Rows r = qry.open(linhasComandoFamilia(c).join('\n'), {{":Codigo", 1000100}});
        std::vector<std::string> v;
        for (int i = 0; i < r.size(); ++i) {
            std::string s = r.text(i, "Codigo").toStdString() + " " + r.text(i, "Nome").toStdString();
            for (const char* n : {"veldra1", "veldra6", "p_ant1", "p_ant2", "preco_minimo", "preco_minimo2"})
                s += " " + formatFixed(r.number(i, n), 2, false);
            v.push_back(s);
        }
        return v;
    };
    ConfigColunas c;
    // With an empty configuration only the main product comes back. Its previous price of 50 and
    // second minimum of 12 are read even so.
    EXPECT_EQ(familia(c), std::vector<std::string>{"1000100 GUIDAO 20,00 25,00 50,00 0,00 0,00 12,00"});
    // Three different reasons to read a table are set up: one price column for 50 000, rule 2 for
    // 60 000 and a table instruction for 90 000. The 70 000 table gets no setting, so product
    // 7000100 must stay out although it exists.
    c.tabelas[k50000].Preco[3] = "X";
    c.tabelas[k50000].calculaAtiva();
    c.tabelas[k60000].RegraPrecoCalculo = 2;
    c.tabelas[k80000].Quantidade = "Q"; // a quantity alone reads nothing
    c.tabelas[k90000].EntraSaiTabela = "T";
    // The variants show the minimum of 12 that is stored only for product 1000100, so minimums
    // belong to the family. Previous prices belong to each product: 5000100 has its own 8 and 7,
    // and the others show 0.
    EXPECT_EQ(familia(c), (std::vector<std::string>{"1000100 GUIDAO 20,00 25,00 50,00 0,00 0,00 12,00",
                                                    "5000100 GUIDAO 50 18,00 23,00 8,00 7,00 0,00 12,00",
                                                    "6000100 GUIDAO 60 17,00 22,00 0,00 0,00 0,00 12,00",
                                                    "9000100 GUIDAO 90 15,00 20,00 0,00 0,00 0,00 12,00"}));
}

namespace {

// A list of 700 rows over 600 families (variants in the 50 000 and 70 000 tables, minimum and
// previous prices), with codes not in the store, other stores, store names in lower case with
// blanks, repeated codes, prices as text and blank price cells; a blank code ends it, and more
// rows follow. `erro`: a row (1-based) whose cell `coluna` holds `valor` instead.
std::vector<LinhaSimples> listaGrande(int erro = 0, int coluna = 0, const QString& valor = {}) {
    std::vector<LinhaSimples> linhas{{QString("Código"), QString("Loja"), QString("P1"), QString("P2")}};
    for (int j = 0; j < 700; ++j) {
        // The index j is sheet row j + 2. Multiples of 13 get a code that the store does not have.
        // Other multiples of 17 repeat the code of five rows earlier: j = 17 gives 1200012, as j =
        // 12 did. From j = 600 on the ordinary codes start again at 1200000. The subtraction never
        // goes negative, since j = 0 is already taken by the first case.
        const double codigo = j % 13 == 0 ? 1999000 + j : j % 17 == 0 ? 1200000 + (j - 5) % 600 : 1200000 + j % 600;
        LinhaSimples l(14, QString());
        l[0] = codigo;
        l[1] = QString(j % 7 == 0 ? "VELDRA" : j % 11 == 0 ? " korvane " : "KORVANE");
        // The price of 9.5 falls on multiples of 5, the same families that the test gives a
        // minimum of 10, so many rows go through the minimum price check. The other prices mix
        // text with a comma and plain numbers.
        if (j % 19 != 0)
            l[2] = j % 5 == 0 ? CelulaSimples(9.5) : j % 3 == 0 ? CelulaSimples(QString("12,50")) : 10 + j * 0.01;
        if (j % 4 == 0) l[3] = 13.0;
        // From here the cells follow the letters of configImportacao: index 4 is column E with the
        // 50 000 price, 5 and 6 its instruction and quantity, and 13 is column N with the 70 000
        // price. The different divisors make the combinations vary from row to row.
        if (j % 2 == 0) l[4] = 11.0 + j % 7;
        l[5] = QString(j % 6 == 0 ? "sim" : j % 8 == 0 ? "N" : "");
        if (j % 10 == 0) l[6] = 5.0;
        if (j % 9 == 0) l[7] = 1.0;
        if (j % 12 == 0) l[8] = QString("7");
        if (j % 14 == 0) l[10] = QString("b");
        if (j % 15 == 0) l[12] = QString("obs x");
        if (j % 3 == 0) l[13] = 20.0;
        linhas.push_back(l);
    }
    // The header and 700 rows fill sheet rows 1 to 701, so the empty code is in row 702. The row
    // after it has a valid code that must only be counted, not imported.
    linhas.push_back({QString(), QString("KORVANE"), 10.0});
    linhas.push_back({1200001.0, QString("KORVANE"), 10.0});
    // The row is counted as in the sheet, with the header as row 1, but the column starts from 0.
    if (erro > 0) linhas[erro - 1][coluna] = valor;
    return linhas;
}

} // namespace

// The importer can read families a block of rows at a time or one by one, and the choice must not
// change anything the user sees. Each list is imported both ways and the full outcomes are
// compared, including where an error stops the import.
TEST_F(Importa, ReadingFamiliesByTheBlockGivesWhatTheFamilyQueryGivesRowByRow) {
    // Builds 600 families whose extras follow from divisibility: even numbers have a 50 000
    // variant, multiples of 3 a 70 000 one, multiples of 5 minimum prices and multiples of 4
    // previous prices. Family 60 has all of them, family 7 none. The variants get only their first
    // price, so the other five are null and both ways of reading must treat them alike.
    execSql(loja, {"execute block as declare i int = 0; begin while (i < 600) do begin "
                   "insert into Produtos (Codigo, Codigo_Referencia, Tabela, Nome, Tipo, Cor, Veldra1, Veldra2, "
                   "Veldra3, Veldra4, Veldra5, Veldra6) values (1200000 + :i, 1200000 + :i, 'NR', 'FAM ' || :i, "
                   "'T', 'C', 20 + :i, 21, 22, 23, 24, 25); "
                   "if (mod(i, 2) = 0) then insert into Produtos (Codigo, Codigo_Referencia, Tabela, Nome, Veldra1) "
                   "values (5200000 + :i, 1200000 + :i, '50', 'VAR50 ' || :i, 18); "
                   "if (mod(i, 3) = 0) then insert into Produtos (Codigo, Codigo_Referencia, Tabela, Nome, Veldra1) "
                   "values (7200000 + :i, 1200000 + :i, '70', 'VAR70 ' || :i, 16); "
                   "if (mod(i, 5) = 0) then insert into produtos_preco_minimo (Produto, Valor, Valor2) values "
                   "(1200000 + :i, 10, 12); "
                   "if (mod(i, 4) = 0) then insert into preco_anterior (Codigo_Promocional, Preco1, Preco2) values "
                   "(5200000 + :i, 8, 7); "
                   "i = i + 1; end end"});
    QTemporaryDir dir;
    struct Caso {
        const char* nome;
        std::vector<LinhaSimples> linhas;
    } casos[] = {
        {"inteira", listaGrande()},
        {"preço que não é número no terceiro bloco", listaGrande(600, 2, "abc")},
        {"código que não é número no segundo bloco", listaGrande(400, 0, "12X")},
        {"loja em branco na última linha de um bloco", listaGrande(Importacao::kLinhasPorBloco + 1, 1, "")},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        // The distance from the start of the array is the case's index, which gives each case a
        // file of its own, from 0.xlsx to 3.xlsx.
        const QString arquivo = dir.filePath(QString("%1.xlsx").arg(&k - casos));
        escreveXlsxSimples(arquivo, k.linhas);
        importa(arquivo, configPrecos());
        // A copy is needed here, because the second import clears the members this was built from.
        const std::vector<std::string> porBloco = desfecho();
        importa(arquivo, configPrecos(), true);
        EXPECT_EQ(porBloco, desfecho());
        // Two empty outcomes would also be equal, so a minimum number of lines shows that the
        // comparison covered real rows.
        EXPECT_GT(linhas.size(), 100u);
    }
    // The fixtures of every writer, each sheet, the same both ways.
    for (const char* arquivo : kArquivos)
        for (int aba = 1; aba <= 5; ++aba) {
            SCOPED_TRACE(std::string(arquivo) + " " + std::to_string(aba));
            // Sheets 3 to 5 stop with an error in row 3, so this also checks that both ways stop
            // at the same cell with the same message.
            importa(arquivo, configPrecos(aba));
            const std::vector<std::string> porBloco = desfecho();
            importa(arquivo, configPrecos(aba), true);
            EXPECT_EQ(porBloco, desfecho());
        }
}

// The report says where the import stopped and what is below, the codes that repeat, the sheet
// it read, and, when nothing was added, why.
TEST_F(Importa, EachVariantReadsThePriceTableLetterAndQuantityOfItsOwnSection) {
    execSql(loja, {produtoImportacao(8000100, 1000100, "80", "GUIDAO 80", 14)});
    // Each section's cells in columns of their own, with values no other section has (the
    // 90 000 table has no quantity).
    struct Secao {
        const char* nome;
        long long codigo;
        const char *preco, *tabela, *quantidade; // columns
        double valor;
        const char *letra, *qtd;
    } secoes[] = {{"50000", 5000100, "D", "E", "F", 5.5, "S", "15"},
                  {"60000", 6000100, "G", "H", "I", 6.5, "E", "16"},
                  {"80000", 8000100, "J", "K", "L", 8.5, "N", "18"},
                  {"90000", 9000100, "M", "N", nullptr, 9.5, "X", nullptr}};
    std::string ini = "[LINHA]\nCabecalho=1\n[ABA]\nAba=1\n[COLUNA]\nCodigo=A\nEmpresa=B\n"
                      "[NORMAL]\nPreco1=C\nRegraPrecoCalculo=1\n";
    LinhaSimples linha{1000100.0, QString("KORVANE"), 10.0};
    // The configuration and the row are built in the same loop because they must agree: cells are
    // added in the order price, letter, quantity, starting at column D. The 90 000 section has no
    // quantity and adds two cells, ending at column N.
    for (const Secao& c : secoes) {
        ini += std::string("[") + c.nome + "]\nPreco1=" + c.preco + "\nEntraSaiTabela=" + c.tabela +
               "\nRegraPrecoCalculo=1\n" + (c.quantidade ? std::string("Quantidade=") + c.quantidade + "\n" : "");
        linha.insert(linha.end(), {c.valor, QString(c.letra)});
        if (c.qtd) linha.push_back(QString(c.qtd).toDouble());
    }
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("variantes.xlsx");
    escreveXlsxSimples(arquivo, {{QString("Código")}, linha});
    importa(arquivo, parseConfigColunas(ini, "config_columns.ini"));
    EXPECT_EQ(parou, "");
    std::vector<std::string> esperado{"1000100/1000100 N1=10,0000 ABC=- Obs=- R1"};
    // The variants are expected after the main product and in ascending order of code. A value
    // taken from another section's column would show at once, as no two sections share a price,
    // letter or quantity.
    for (const Secao& c : secoes)
        esperado.push_back(std::to_string(c.codigo) + "/1000100 N1=" + formatFixed(c.valor, 4, false) +
                           " ABC=- Obs=- T=" + c.letra + (c.qtd ? std::string(" Q=") + c.qtd : "") + " R1");
    EXPECT_EQ(resumos(), esperado);
}

TEST_F(Importa, TheReportNamesTheStopTheRowsBelowTheRepeatedCodesAndTheSheet) {
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("abaixo.xlsx");
    // An empty code cell and one of blanks both end the rows read.
    for (const QString& vazio : {QString(), QString("   ")}) {
        SCOPED_TRACE("'" + vazio.toStdString() + "'");
        // The code left empty is in sheet row 5. Rows 6 and 7 have codes below it, and 1000100
        // stands in rows 2 and 4. A repeated code is only a warning, so both of its rows give a
        // line.
        escreveXlsxSimples(arquivo, {{QString("Código"), QString("Loja"), QString("P1")},
                                     {1000100.0, QString("KORVANE"), 10.0},
                                     {1000200.0, QString("KORVANE"), 10.0},
                                     {1000100.0, QString("KORVANE"), 11.0},
                                     {vazio, QString("KORVANE"), 12.0},
                                     {1000300.0, QString("KORVANE"), 10.0},
                                     {1000400.0, QString("KORVANE"), 10.0}});
        importa(arquivo, configPrecos());
        EXPECT_EQ(resumos(), (std::vector<std::string>{"1000100/1000100 N1=10,0000 ABC=- Obs=- R1",
                                                       "1000200/1000200 N1=10,0000 ABC=- Obs=- R1",
                                                       "1000100/1000100 N1=11,0000 ABC=- Obs=- R1"}));
        EXPECT_EQ(relatorio.paradaEm, 5);
        EXPECT_EQ(relatorio.codigosAbaixo, 2);
    }
    // These checks look at the last pass of the loop, the one whose code cell holds only blanks.
    EXPECT_EQ(relatorio.paradaEm, 5);
    EXPECT_EQ(relatorio.codigosAbaixo, 2);
    EXPECT_EQ(relatorio.primeiraAbaixo, 6);
    ASSERT_EQ(relatorio.repetidos.size(), 1u);
    EXPECT_EQ(relatorio.repetidos[0].codigo, "1000100");
    EXPECT_EQ(relatorio.repetidos[0].linhas, (std::vector<int>{2, 4}));
    const QStringList t = relatorio.texto();
    EXPECT_TRUE(t.contains("parou na linha 5: código vazio; há 2 linhas com código abaixo, a primeira na linha 6"))
        << t.join('\n').toStdString();
    EXPECT_TRUE(t.contains("aviso: o código 1000100 aparece 2 vezes (linhas 2, 4)")) << t.join('\n').toStdString();
    EXPECT_TRUE(t.front().endsWith("aba 1 (\"Lista\")")) << t.front().toStdString();
    const QJsonObject j = relatorio.json();
    EXPECT_EQ(j["stoppedAt"].toInt(), 5);
    EXPECT_EQ(j["codesBelow"].toInt(), 2);
    EXPECT_EQ(j["firstBelow"].toInt(), 6);
    EXPECT_EQ(j["sheetName"].toString(), "Lista");
    EXPECT_FALSE(j["sheetHidden"].toBool());
    // Qt keeps the keys of a JSON object sorted, so the compact text is stable and can be compared
    // as a string.
    EXPECT_EQ(QJsonDocument(j["repeated"].toArray()).toJson(QJsonDocument::Compact),
              R"([{"code":"1000100","rows":[2,4]}])");

    // A hidden sheet of another store's rows: nothing added, and the report says why.
    escreveXlsxSimples(arquivo, {{QString("Código"), QString("Loja")}, {1000100.0, QString("VELDRA"), 10.0}}, true);
    importa(arquivo, configPrecos());
    EXPECT_EQ(relatorio.incluidas, 0);
    EXPECT_TRUE(relatorio.abaOculta);
    EXPECT_EQ(relatorio.codigosAbaixo, 0);
    EXPECT_EQ(relatorio.semLinhas().toStdString(),
              "Nenhuma linha foi incluída na lista: aba 1 (\"Lista\"), uma aba oculta, lida com as colunas de "
              "config_columns.ini (código na coluna A, loja na coluna B). 0 linhas "
              "incluídas na lista; 1 de outra loja, 0 não encontrados, 0 sem nada a aplicar, 0 "
              "abaixo do preço mínimo");
}

// A price is refused whenever its text leaves doubt. In the Brazilian locale 1.778 might mean a
// thousand or a fraction, so it is rejected, while 1.778,65 is clear because the comma marks the
// decimals. Even 999.999, with nothing after the comma is accepted for that reason.
TEST(PrecoTexto, ReadsTheLocalesDecimalSeparatorAndNothingElse) {
    const QLocale br(QLocale::Portuguese, QLocale::Brazil), us(QLocale::English, QLocale::UnitedStates);
    struct Caso {
        const char* texto;
        const QLocale* locale;
        double valor; // NaN: refused
    } casos[] = {
        {"15,90", &br, 15.9}, {" 15,90 ", &br, 15.9}, {"-3,5", &br, -3.5},    {"+2", &br, 2},       {",5", &br, 0.5},
        {"7,", &br, 7},       {"1E3", &br, 1000},     {"1,5e-2", &br, 0.015}, {"15.90", &us, 15.9}, {"15.90", &br, NAN},
        {"15,90", &us, NAN},  {"abc", &br, NAN},      {"", &br, NAN},         {",", &br, NAN},      {"1e", &br, NAN},
        {"1e999", &br, NAN},  {"12 5", &br, NAN},     {"0x10", &br, NAN},     {"inf", &br, NAN},
        // Thousands in the locale's own form, with its decimal separator after them.
        {"1.778,65", &br, 1778.65}, {"-12.345.678,9", &br, -12345678.9}, {"999.999,", &br, 999999},
        {"1,778.65", &us, 1778.65},
        // Anything that could be read two ways, or groups not of three.
        {"1.778", &br, NAN}, {"1.778.000", &br, NAN}, {"1.77,65", &br, NAN}, {"1.7785,65", &br, NAN},
        {"1778.65", &br, NAN}, {"1234.567,8", &br, NAN}, {".778,65", &br, NAN}, {"1..778,65", &br, NAN},
        {"1.778,65.3", &br, NAN}, {"1,778.65", &br, NAN}, {"1.778,65", &us, NAN},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.texto);
        // NaN marks the texts that must be refused. It is never equal to itself, so it has to be
        // recognised with isnan and not by comparison.
        if (std::isnan(k.valor)) {
            EXPECT_THROW(lePrecoTexto(k.texto, *k.locale), ConversionError);
        } else {
            EXPECT_DOUBLE_EQ(lePrecoTexto(k.texto, *k.locale), k.valor);
        }
    }
}

// An import makes at most the lines a list holds: the line past the bound stops it with the
// reason, and the lines before it stay.
TEST_F(Importa, AnImportStopsAtTheLinesAListHolds) {
    // The first import runs without a limit and gives the full list to compare with. It must have
    // more than two lines, or the limit set next would never be reached.
    importa("importacao-openpyxl.xlsx", configPrecos());
    const std::vector<std::string> todas = resumos();
    ASSERT_GT(todas.size(), 2u);
    limite = 2;
    importa("importacao-openpyxl.xlsx", configPrecos());
    // Only the start of the message is compared, so the rest of its wording can change without
    // breaking this test.
    EXPECT_EQ(parou.rfind("Erro: a lista passaria de 2 linhas, o máximo que ela guarda agora", 0), 0u) << parou;
    // The first row gives three lines, 1000100, 5000100 and 7000100, so a limit of 2 stops the
    // import inside a family. The two lines already added stay and are not taken back with the
    // third.
    EXPECT_EQ(resumos(), std::vector<std::string>(todas.begin(), todas.begin() + 2));
    EXPECT_EQ(relatorio.fim, RelatorioImportacao::Fim::Erro);
}
