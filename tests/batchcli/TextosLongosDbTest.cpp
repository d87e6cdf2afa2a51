// Long texts on the paths that bind them to statements: an undo's journal, a list file's note,
// the workbook's path.
// Each is written whole or refused with a message that names the column; none is cut.
#include "batch/RelatorioXlsx.h"
#include "journal/Diario.h"
#include "BatchRunFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

class TextosLongos : public BatchRunFixture {
protected:
    // The first column of the first row a select reads at KORVANE.
    QString le(const QString& sql) {
        Connection c("textos-le");
        connectTest(c, loja);
        QueryPair q(c, "q");
        return q.open(sql).text(0, 0);
    }
    QString observacao() { return le("select observacao from n_compras where produto = 1000001"); }
};

QString vezes(const char* s, int n) {
    QString t;
    const QString um = QString::fromUtf8(s);
    t.reserve(um.size() * n);
    for (int i = 0; i < n; ++i) t += um;
    return t;
}

} // namespace

TEST_F(TextosLongos, AnUndoRefusesAJournalValueItsColumnCannotHoldAndCutsNothing) {
    for (const int n : {251, 32767, 32768, 65535, 65536, 65543}) {
        SCOPED_TRACE(n);
        execSql(loja, {"update or insert into n_compras (produto, observacao) values (1000001, 'curta') "
                       "matching (produto)"});
        // A journal whose run changed the note from a text no column holds to the one there now.
        QString caminho;
        {
            Connection c("textos-diario");
            connectTest(c, loja);
            QueryPair q(c, "q");
            DiarioLote diario(args.lists + "/journal" + QString::number(n), "KORVANE", identidadeBanco(q, true),
                              "TESTE", QDateTime::currentDateTime(), "lista.xml");
            caminho = diario.caminho();
            const LinhaTabela row{"n_compras", QJsonObject{{"produto", 1000001}},
                                  QJsonObject{{"observacao", vezes("x", n)}}, QJsonObject{{"observacao", "curta"}}};
            diario.anota(1, 1000001, {row}, [] {});
            diario.encerra(QDateTime::currentDateTime(), 1, "");
        }
        args.undo = caminho;
        EXPECT_NE(roda(), 0) << out.str();
        EXPECT_NE(err.str().find("observacao"), std::string::npos) << err.str();
        EXPECT_EQ(observacao(), "curta");
    }
}

TEST_F(TextosLongos, AListFilesNoteIsWrittenWholeOrRefusedBeforeTheRun) {
    // A list file may give its fields other widths than the program's own.
    std::vector<FieldDef> campos = standardFields()->defs();
    for (FieldDef& f : campos)
        if (f.name == "Obs") f.width = 70000;
    const auto campoLargo = std::make_shared<const FieldList>(campos);
    const struct {
        QString nota;
        bool grava;
    } casos[] = {{vezes("a", 250), true},   {vezes("ã", 250), true},    {vezes("😀", 250), true},
                 {vezes("a", 251), false},  {vezes("ã", 251), false},   {vezes("a", 32768), false},
                 {vezes("a", 65536), false}, {vezes("ã", 32768), false}};
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nota.size());
        execSql(loja, {"delete from n_compras"});
        BatchList l;
        l.replace(campoLargo, {});
        BatchLine x = l.newLine();
        for (const auto& [campo, valor] : std::map<std::string, std::string>{
                 {"Codigo", "1000001"}, {"CodRef", "1000001"}, {"Empresa", "KORVANE"}, {"ABC", "-"}})
            x.set(campo, valor);
        x.set("Obs", k.nota.toStdString());
        l.append(x);
        args.list = QDir(tmp.path()).filePath("nota.xml");
        writeListFile(args.list, l);
        const int saida = roda();
        if (k.grava) {
            EXPECT_EQ(saida, 0) << err.str();
            EXPECT_EQ(observacao(), k.nota);
        } else {
            EXPECT_EQ(saida, 1) << err.str();
            EXPECT_NE(err.str().find("Obs passa de 250 caracteres"), std::string::npos) << err.str();
            EXPECT_EQ(conta("select count(*) from n_compras"), 0);
        }
    }
}

// The workbook's path goes whole into the calculation rows of every save (Calculo.Arquivo,
// log_calculo.Arquivo, 500 characters): a path they cannot hold is refused before anything runs.
TEST_F(TextosLongos, AWorkbookPathIsKeptWholeByTheSavesOrRefusedBeforeTheRun) {
    {
        QFile f(QDir(tmp.path()).filePath("config_columns.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A results workbook: the code in A, the store in C, the first new price in H.
        f.write("[LINHA]\nCabecalho=1\n[ABA]\nAba=1\n[COLUNA]\nCodigo=A\nEmpresa=C\n[NORMAL]\nPreco1=H\n"
                "RegraPrecoCalculo=0\n");
    }
    BatchLine l;
    l.set("Codigo", 1000001);
    l.set("Empresa", "KORVANE");
    l.set("NovoPreco1", 130.0);
    const QString origem = QDir(tmp.path()).filePath("origem.xlsx");
    escreveResultadosXlsx(origem, {{"KORVANE", {l}, 0, {}}}, false);
    for (const int n : {500, 501}) {
        SCOPED_TRACE(n);
        // A path of exactly n characters, with two-byte letters in its folders.
        QString pasta = QDir(tmp.path()).filePath("caminho" + QString::number(n));
        while (n - pasta.size() > 160) pasta += "/" + vezes("ã", 100);
        ASSERT_TRUE(QDir().mkpath(pasta));
        const QString caminho = pasta + "/" + QString(n - pasta.size() - 6, 'p') + ".xlsx";
        ASSERT_EQ(caminho.size(), n);
        ASSERT_TRUE(QFile::copy(origem, caminho));
        args.workbook = caminho;
        const int saida = roda();
        const QString gravado = le("select arquivo from Calculo where codigo = 1000001");
        if (n <= 500) {
            EXPECT_EQ(saida, 0) << err.str();
            EXPECT_EQ(gravado, caminho);
            EXPECT_EQ(conta("select count(*) from log_calculo where arquivo = '" + caminho + "'"), 1);
        } else {
            EXPECT_EQ(saida, 2);
            EXPECT_EQ(err.str(), "tarvelo-batch: o caminho da planilha tem 501 caracteres, mais do que os 500 que o "
                                 "registro do cálculo guarda (coluna Arquivo): copie a planilha para uma pasta de "
                                 "caminho mais curto\n");
            EXPECT_NE(gravado, caminho);
        }
    }
}
