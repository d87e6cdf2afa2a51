/*
 * Writes result workbooks with escreveResultadosXlsx into a temporary folder, opens them again
 * with Workbook and compares sheets, rows and cells. The linha helper builds the store lines the
 * tests feed in, and the variants are given as ready VarianteGravada values next to them. Between
 * them the tests cover the layout of the totals, store and variants sheets, the preview form, a
 * path that cannot be written and texts longer than a cell. Each test has its own QTemporaryDir,
 * so no workbook is seen by another test.
 */
#include "batch/RelatorioXlsx.h"
#include "record/SafeFile.h"
#include "workbook/Workbook.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

// Sets only a few of the standard fields, so the remaining ones stay without a value and can be
// checked as empty cells. A null mensagem leaves Mensagem unset, which the totals tell apart from
// a refused line.
BatchLine linha(long long codigo, const char* marca, double gravado1, const char* mensagem = nullptr) {
    BatchLine l(standardFields());
    l.set("Codigo", codigo);
    l.set("Produto", "GUIDAO TIPO COR");
    l.set("Empresa", "PELUVA");
    l.set("Calculado", marca);
    l.set("NovoPreco1", 12.5);
    l.set("Gravado1", gravado1);
    if (mensagem) l.set("Mensagem", mensagem);
    return l;
}

} // namespace

TEST(RelatorioXlsx, SheetsPerStoreWithTotalsFirstAndVariantsLastHoldEveryLineAsNumbersAndTexts) {
    QTemporaryDir tmp;
    const QString arquivo = tmp.filePath("r.xlsx");
    // The leading 1 comes back in column B, and column C then shows 1000100, the code of the
    // store's first line, so it counts lines from 1. The six old prices go to columns F to K and
    // the six new ones to L to Q.
    VarianteGravada v{1, 5000100, "50000", {65.9, 66.9, 67.9, 68.9, 69.9, 70.9}, {70.9, 71.9, 72.9, 73.9, 74.9, 75.9}};
    // Takes away the sixth old price, so K2 must come out empty. It happens before the copy below,
    // so v80 lacks that price too.
    v.antes[5].reset();
    VarianteGravada v80 = v;
    v80.codigo = 8000100;
    v80.tabela = "80000";
    // Two stores whose names the format shortens or refuses as they are, and one that takes
    // the name of the variants' sheet.
    // Three lines marked "SIM" (one written below its minimum price), two "NÃO" (one refused
    // by the save) and one without a mark.
    escreveResultadosXlsx(arquivo,
                          {{"PELÚVA",
                            {linha(1000100, "SIM", 1234.5), linha(1000200, "NÃO", 0),
                             linha(1000300, "SIM", 1, "abaixo do preço mínimo (P1 9,99 < 10,00), gravada assim"),
                             linha(1000400, "SIM", 1), linha(1000500, "NÃO", 0, "lucro negativo"),
                             linha(1000600, "", 0)},
                            0,
                            {},
                            {v, v80}},
                           {"LOJA/COM:NOME[ESTRANHO] E MUITO LONGO DEMAIS", {}, 2, "não conectou", {}},
                           {"Variantes", {}, 0, {}, {}}},
                          true);
    // Five sheets are the totals, one for each of the three stores, and the variants. The count is
    // asserted because the sheet numbers used afterwards depend on it.
    const auto wb = Workbook::open(arquivo);
    ASSERT_EQ(wb->sheetCount(), 5);
    Sheet& totais = wb->sheet(1);
    EXPECT_EQ(totais.name(), "Totais");
    const char* const titulos[] = {"Loja",      "Linhas", "SIM",   "NÃO", "Recusadas",
                                   "Abaixo do mínimo", "Variantes", "Saída", "Erro"};
    for (int c = 0; c < 9; ++c) EXPECT_EQ(totais.cell(1, c + 1).text, titulos[c]) << c + 1;
    EXPECT_EQ(totais.cell("A2").text, "PELÚVA");
    EXPECT_EQ(totais.cell("B2").number, 6);
    EXPECT_EQ(totais.cell("C2").number, 3);
    EXPECT_EQ(totais.cell("D2").number, 2);
    EXPECT_EQ(totais.cell("E2").number, 1);
    EXPECT_EQ(totais.cell("F2").number, 1) << "written below the minimum";
    EXPECT_EQ(totais.cell("G2").number, 2) << "the variants the store's lines changed";
    EXPECT_EQ(totais.cell("H2").number, 0);
    // A store without lines still gets its totals row, where its exit value 2 and its error text
    // are kept.
    EXPECT_EQ(totais.cell("B3").number, 0);
    EXPECT_EQ(totais.cell("H3").number, 2);
    EXPECT_EQ(totais.cell("I3").text, "não conectou");
    Sheet& peluva = wb->sheet(2);
    EXPECT_EQ(peluva.name(), "PELÚVA");
    // One header row and the six lines, including the one without a mark.
    EXPECT_EQ(peluva.rowCount(), 7);
    EXPECT_EQ(peluva.cell("B2").text, "GUIDAO TIPO COR");
    EXPECT_EQ(peluva.cell("N1").text, "Gravado 1");
    EXPECT_EQ(peluva.cell("N2").number, 1234.5);
    EXPECT_EQ(peluva.cell("D3").text, "NÃO");
    EXPECT_EQ(peluva.cell("F2").kind, CellValue::Kind::Empty) << "a field without a value is an empty cell";
    // The slash, the colon and both brackets each become an underscore, and the name is cut to 28
    // characters, within the 31 a sheet name may have.
    EXPECT_EQ(wb->sheet(3).name(), "LOJA_COM_NOME_ESTRANHO_ E MU");
    EXPECT_EQ(wb->sheet(3).rowCount(), 1);
    EXPECT_EQ(wb->sheet(4).name(), "Variantes_2");
    Sheet& variantes = wb->sheet(5);
    EXPECT_EQ(variantes.name(), "Variantes");
    ASSERT_EQ(variantes.rowCount(), 3);
    const char* const esperadas[][2] = {{"A2", "PELÚVA"}, {"E2", "50000"}};
    for (const auto& [celula, texto] : esperadas) EXPECT_EQ(variantes.cell(celula).text, texto) << celula;
    EXPECT_EQ(variantes.cell("B2").number, 1);
    EXPECT_EQ(variantes.cell("C2").number, 1000100) << "the line's own code";
    EXPECT_EQ(variantes.cell("D2").number, 5000100);
    EXPECT_EQ(variantes.cell("F2").number, 65.9);
    EXPECT_EQ(variantes.cell("K2").kind, CellValue::Kind::Empty) << "a price the variant did not have";
    EXPECT_EQ(variantes.cell("L1").text, "Gravado 1");
    EXPECT_EQ(variantes.cell("Q2").number, 75.9);
    EXPECT_EQ(variantes.cell("D3").number, 8000100);
    // Nothing but the workbook is left in the folder.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.xlsx"});
}

// The last argument asks for a preview. Its notice takes row 1 of the totals, store and variants
// sheets alike, so headers move to row 2 and the first data row to row 3.
TEST(RelatorioXlsx, APreviewSaysSoInTheFirstRowOfEverySheetAndTitlesItsPricesAsWouldBeStored) {
    QTemporaryDir tmp;
    const QString arquivo = tmp.filePath("simulacao.xlsx");
    VarianteGravada v{1, 5000100, "50000", {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    escreveResultadosXlsx(arquivo, {{"KORVANE", {linha(1000100, "SIM", 12.5)}, 0, {}, {v}}}, true, {}, true);
    const auto wb = Workbook::open(arquivo);
    ASSERT_EQ(wb->sheetCount(), 3);
    for (int n = 1; n <= 3; ++n) {
        Sheet& s = wb->sheet(n);
        SCOPED_TRACE(s.name().toStdString());
        EXPECT_EQ(s.cell("A1").text, "Simulação — nada foi gravado");
        EXPECT_EQ(s.rowCount(), 3) << "the notice, the header and one row";
    }
    EXPECT_EQ(wb->sheet(1).cell("A2").text, "Loja");
    EXPECT_EQ(wb->sheet(1).cell("B3").number, 1);
    Sheet& loja = wb->sheet(2);
    EXPECT_EQ(loja.cell("A2").text, "Código");
    EXPECT_EQ(loja.cell("N2").text, "Seria gravado 1");
    EXPECT_EQ(loja.cell("S2").text, "Seria gravado 6");
    EXPECT_EQ(loja.cell("N3").number, 12.5);
    EXPECT_EQ(wb->sheet(3).cell("L2").text, "Seria gravado 1");
    // 7 is the first of the variant's new prices; its old price 1 must not turn up here.
    EXPECT_EQ(wb->sheet(3).cell("L3").number, 7);
}

TEST(RelatorioXlsx, AWorkbookThatCannotBeWrittenLeavesTheOldFileAndSaysWhy) {
    QTemporaryDir tmp;
    const QString antigo = tmp.filePath("r.xlsx");
    {
        QFile f(antigo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("antigo");
    }
    // One target lies in a folder that does not exist, the other is itself a folder. Both must end
    // in a FileError whose text contains motivo.
    struct Caso {
        QString arquivo;
        const char* motivo;
    } casos[] = {
        {tmp.filePath("nao-existe/r.xlsx"), "não foi possível gravar"},
        {tmp.path(), "não foi possível gravar"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.arquivo.toStdString());
        try {
            escreveResultadosXlsx(c.arquivo, {{"KORVANE", {linha(1, "SIM", 1)}, 0, {}, {}}}, false);
            // Reached only when no exception came, so a write that quietly succeeds fails the
            // test.
            ADD_FAILURE() << "written";
        } catch (const FileError& e) { EXPECT_NE(std::string(e.what()).find(c.motivo), std::string::npos) << e.what(); }
    }
    QFile f(antigo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "antigo");
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.xlsx"});
}

// A cell holds at most 32 767 characters: a longer text is written cut, ending in "…", and
// counted, instead of failing the whole workbook.
TEST(RelatorioXlsx, ATextLongerThanACellHoldsIsWrittenCutAndCounted) {
    std::vector<FieldDef> campos = standardFields()->defs();
    // The field is widened so that the texts below arrive at the workbook longer than a cell can
    // hold.
    for (FieldDef& f : campos)
        if (f.name == "Produto") f.width = 100000;
    const auto largos = std::make_shared<const FieldList>(campos);
    const auto vezes = [](const char* s, int n) {
        std::string t;
        for (int i = 0; i < n; ++i) t += s;
        return t;
    };
    // 32767 letters fit whole, while 32768 are cut to 32766 plus "…", again 32767. The "ã" case
    // shows that UTF-8 bytes are not what is counted. With the emoji, "b" and 16382 pairs make
    // 32765 units and "…" the 32766th; one more pair would give 32768.
    const struct {
        std::string texto;
        std::string lido; // as the cell holds it
    } casos[] = {
        {vezes("a", 32767), vezes("a", 32767)},
        {vezes("a", 32768), vezes("a", 32766) + "…"},
        {vezes("ã", 65536), vezes("ã", 32766) + "…"},
        // A character of two UTF-16 units is not split at the cut.
        {"b" + vezes("😀", 20000), "b" + vezes("😀", 16382) + "…"},
    };
    std::vector<BatchLine> linhas;
    for (const auto& k : casos) {
        BatchLine l(largos);
        l.set("Codigo", 1000001);
        l.set("Produto", k.texto);
        linhas.push_back(l);
    }
    QTemporaryDir tmp;
    const QString arquivo = tmp.filePath("r.xlsx");
    // Four are counted: the three longer product texts and the store's error text of 40000
    // letters. The text of exactly 32767 is not among them.
    EXPECT_EQ(escreveResultadosXlsx(arquivo, {{"KORVANE", linhas, 1, vezes("e", 40000)}}, true), 4);
    const auto wb = Workbook::open(arquivo);
    Sheet& loja = wb->sheet(2);
    for (size_t i = 0; i < std::size(casos); ++i)
        EXPECT_EQ(loja.cell(static_cast<int>(i) + 2, 2).text.toStdString(), casos[i].lido) << i;
    EXPECT_EQ(wb->sheet(1).cell("I2").text.toStdString(), vezes("e", 32766) + "…");
    EXPECT_EQ(avisoCortados(4), "4 textos passavam dos 32 767 caracteres que uma célula guarda e foram gravados "
                                "cortados, terminando em \"…\"");
}
