#include "batch/RelatorioXlsx.h"
#include "record/SafeFile.h"
#include "workbook/Workbook.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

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

TEST(RelatorioXlsx, SheetsPerStoreWithTotalsFirstHoldEveryLineAsNumbersAndTexts) {
    QTemporaryDir tmp;
    const QString arquivo = tmp.filePath("r.xlsx");
    // Two stores whose names the format shortens or refuses as they are.
    // Three lines marked "SIM", two "NÃO" (one refused by the save, one below its minimum price)
    // and one without a mark, so that every count of the totals differs from the others.
    escreveResultadosXlsx(arquivo,
                          {{"PELÚVA",
                            {linha(1000100, "SIM", 1234.5), linha(1000200, "NÃO", 0), linha(1000300, "SIM", 1),
                             linha(1000400, "SIM", 1), linha(1000500, "NÃO", 0, "lucro negativo"),
                             linha(1000600, "", 0)},
                            0,
                            {}},
                           {"LOJA/COM:NOME[ESTRANHO] E MUITO LONGO DEMAIS", {}, 2, "não conectou"}},
                          true);
    const auto wb = Workbook::open(arquivo);
    ASSERT_EQ(wb->sheetCount(), 3);
    Sheet& totais = wb->sheet(1);
    EXPECT_EQ(totais.name(), "Totais");
    const char* const titulos[] = {"Loja", "Linhas", "SIM", "NÃO", "Recusadas", "Saída", "Erro"};
    for (int c = 0; c < 7; ++c) EXPECT_EQ(totais.cell(1, c + 1).text, titulos[c]) << c + 1;
    EXPECT_EQ(totais.cell("A2").text, "PELÚVA");
    EXPECT_EQ(totais.cell("B2").number, 6);
    EXPECT_EQ(totais.cell("C2").number, 3);
    EXPECT_EQ(totais.cell("D2").number, 2);
    EXPECT_EQ(totais.cell("E2").number, 1);
    EXPECT_EQ(totais.cell("F2").number, 0);
    EXPECT_EQ(totais.cell("B3").number, 0);
    EXPECT_EQ(totais.cell("F3").number, 2);
    EXPECT_EQ(totais.cell("G3").text, "não conectou");
    Sheet& peluva = wb->sheet(2);
    EXPECT_EQ(peluva.name(), "PELÚVA");
    EXPECT_EQ(peluva.rowCount(), 7);
    EXPECT_EQ(peluva.cell("B2").text, "GUIDAO TIPO COR");
    EXPECT_EQ(peluva.cell("N2").number, 1234.5);
    EXPECT_EQ(peluva.cell("D3").text, "NÃO");
    EXPECT_EQ(peluva.cell("F2").kind, CellValue::Kind::Empty) << "a field without a value is an empty cell";
    EXPECT_EQ(wb->sheet(3).name(), "LOJA_COM_NOME_ESTRANHO_ E MU");
    EXPECT_EQ(wb->sheet(3).rowCount(), 1);
    // Nothing but the workbook is left in the folder.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.xlsx"});
}

TEST(RelatorioXlsx, AWorkbookThatCannotBeWrittenLeavesTheOldFileAndSaysWhy) {
    QTemporaryDir tmp;
    const QString antigo = tmp.filePath("r.xlsx");
    {
        QFile f(antigo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("antigo");
    }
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
            escreveResultadosXlsx(c.arquivo, {{"KORVANE", {linha(1, "SIM", 1)}, 0, {}}}, false);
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
    for (FieldDef& f : campos)
        if (f.name == "Produto") f.width = 100000;
    const auto largos = std::make_shared<const FieldList>(campos);
    const auto vezes = [](const char* s, int n) {
        std::string t;
        for (int i = 0; i < n; ++i) t += s;
        return t;
    };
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
    EXPECT_EQ(escreveResultadosXlsx(arquivo, {{"KORVANE", linhas, 1, vezes("e", 40000)}}, true), 4);
    const auto wb = Workbook::open(arquivo);
    Sheet& loja = wb->sheet(2);
    for (size_t i = 0; i < std::size(casos); ++i)
        EXPECT_EQ(loja.cell(static_cast<int>(i) + 2, 2).text.toStdString(), casos[i].lido) << i;
    EXPECT_EQ(wb->sheet(1).cell("G2").text.toStdString(), vezes("e", 32766) + "…");
    EXPECT_EQ(avisoCortados(4), "4 textos passavam dos 32 767 caracteres que uma célula guarda e foram gravados "
                                "cortados, terminando em \"…\"");
}
