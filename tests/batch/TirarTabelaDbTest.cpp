/*
 * Runs TirarTabela against a test database and checks the dialogs shown, the rows left in Tabela
 * and the journal written. The fixture connects to a database file, fills the table with eight
 * known rows and lends helpers that build the product list, pick a menu item and read the table
 * back. The list and the item's filter decide what is deleted; the closing message then carries
 * the journal's path, which the last test opens to undo the removal. A yes has to be queued in the
 * dialogs before the call, because the removal asks for confirmation first.
 */
#include "batch/TirarTabela.h"
#include "journal/Diario.h"
#include "support/TestDb.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// Family 1000001 in every promotion table and in its own row; family 1000002 in two tables.
class TirarTabelaDb : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so no queued answer or dialog carries over. The
    // connection has to be open before preenche(), which already runs SQL through it.
    void SetUp() override {
        loja = dbs.create("korvane.fdb");
        connectTest(conn, loja);
        preenche();
    }
    void preenche() {
        // Emptying the table first lets a test refill it between cases; otherwise the rows left by
        // the previous case would be there twice.
        qry.exec("delete from Tabela");
        // Family 1000002 has no row under its own code, so the filter CODIGO <> CODREF spares
        // nothing of it, while 1000001 keeps its own row.
        for (auto [codigo, ref] : {std::pair{1000001, 1000001},
                                   {5000001, 1000001},
                                   {6000001, 1000001},
                                   {7000001, 1000001},
                                   {8000001, 1000001},
                                   {9000001, 1000001},
                                   {5000002, 1000002},
                                   {7000002, 1000002}})
            qry.exec("insert into Tabela (Codigo, Promocao, Loja, CodRef) values (:c, 'X', 'BRESSAL', :r)",
                     {{":c", codigo}, {":r", ref}});
    }
    BatchList lista(std::initializer_list<int> codigos) {
        BatchList l;
        for (int c : codigos) {
            BatchLine x = l.newLine();
            x.set("Codigo", c);
            l.append(x);
        }
        return l;
    }
    // The set makes comparisons independent of row order but folds equal codes together. The eight
    // codes of preenche() are distinct, so size() is the row count there; where a code may occur
    // twice, tabela() is the one to compare.
    std::set<long long> restantes() {
        Rows r = qry.open("select Codigo from Tabela");
        std::set<long long> s;
        for (int i = 0; i < r.size(); ++i) s.insert(r.integer(i, "Codigo"));
        return s;
    }
    // An unknown name throws, which gtest reports as a failed test, so a mistyped item can't run a
    // removal with another filter.
    const ItemTirarTabela& item(const std::string& nome) {
        for (const auto& i : itensTirarTabela())
            if (nome == i.nome) return i;
        throw std::runtime_error("no item " + nome);
    }

    // The journal of each removal, in a folder of the test's own.
    DiarioTirarTabela diario() const { return {pasta.path() + "/journal", "TESTE", QDateTime::currentDateTime(), 5}; }
    // Every row of the promotion table, every column.
    std::vector<std::string> tabela() {
        Rows r = qry.open("select * from Tabela order by ID");
        std::vector<std::string> v;
        for (int i = 0; i < r.size(); ++i) {
            std::string l;
            // The bar closes each cell so that neighbours can't run together: 1 and 23 give
            // "1|23|", 12 and 3 give "12|3|".
            for (size_t k = 0; k < r.names.size(); ++k) l += r.value(i, static_cast<int>(k)).toString().toStdString() + "|";
            v.push_back(l);
        }
        return v;
    }

    QTemporaryDir pasta;
    DbFolder dbs;
    QString loja;
    // conn has to stay declared before qry: members are built in declaration order and qry is
    // built from conn.
    Connection conn{"tirar_tabela"};
    QueryPair qry{conn, "qry"};
    ScriptedDialogs dialogs;
};

} // namespace

TEST(ItensTirarTabela, SixItemsInMenuOrderWithTheirFilters) {
    std::string got;
    for (const auto& i : itensTirarTabela())
        got += std::string(i.nome) + "|" + i.caption + "|" + i.filtro.toStdString() + "\n";
    EXPECT_EQ(got, "ODAS1|TODAS|AND CODIGO <> CODREF\n"
                   "N500001|50.000|AND CODIGO BETWEEN 5000000 AND 5999999\n"
                   "N600001|60.000|AND CODIGO BETWEEN 6000000 AND 6999999\n"
                   "N700001|70.000|AND CODIGO BETWEEN 7000000 AND 7999999\n"
                   "N801|80.000|AND CODIGO BETWEEN 8000000 AND 8999999\n"
                   "N900001|90.000|AND CODIGO BETWEEN 9000000 AND 9999999\n");
}

// The message counts list lines, repeats included, hence 3 in each case. Rows are matched by
// CodRef: under ODAS1 the first 1000001 removes five variants, the second finds none left, and
// 5000002 is no row's CodRef. That is why N500001 leaves 5000002 in place although it is listed
// and within the range.
TEST_F(TirarTabelaDb, EachItemDeletesItsRangeOfTheListedFamiliesAndCountsLinesAndDeletedRows) {
    struct Caso {
        const char* item;
        std::set<long long> restantes;
        const char* mensagem;
    };
    const Caso casos[] = {
        {"ODAS1", {1000001, 5000002, 7000002}, "3 produtos foram removidos da tabela TODAS (5 registros excluídos)"},
        {"N500001",
         {1000001, 6000001, 7000001, 8000001, 9000001, 5000002, 7000002},
         "3 produtos foram removidos da tabela 50.000 (1 registro excluído)"},
        {"N801",
         {1000001, 5000001, 6000001, 7000001, 9000001, 5000002, 7000002},
         "3 produtos foram removidos da tabela 80.000 (1 registro excluído)"},
    };
    for (const Caso& c : casos) {
        preenche();
        // Without this, positions 0 and 1 below would still be the dialogs of the previous case.
        dialogs.shown.clear();
        dialogs.queueAnswer(true);
        // The same family twice, and a variant's code, which matches no row and still counts.
        TirarTabela(dialogs, qry, lista({1000001, 5000002, 1000001}), item(c.item), "KORVANE", diario());
        ASSERT_EQ(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Confirm);
        EXPECT_EQ(dialogs.shown[0].text,
                  "Deseja remover estes produtos da tabela " + item(c.item).caption + " na empresa KORVANE?");
        EXPECT_EQ(dialogs.shown[1].kind, Dialogs::Kind::Message);
        // Just the first line is compared whole, since the journal's path after it changes with
        // the temporary folder.
        EXPECT_EQ(dialogs.shown[1].text.substr(0, dialogs.shown[1].text.find('\n')), c.mensagem);
        EXPECT_NE(dialogs.shown[1].text.find("\nDiário: " + pasta.path().toStdString() + "/journal/"), std::string::npos)
            << dialogs.shown[1].text;
        EXPECT_EQ(restantes(), c.restantes) << c.item;
    }
}

TEST_F(TirarTabelaDb, NoDeletesOnNoAndAMessageForAnEmptyList) {
    // With no answer queued the confirmation counts as a No: one dialog, no closing message, eight
    // rows left.
    TirarTabela(dialogs, qry, lista({1000001}), item("ODAS1"), "KORVANE", diario());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(restantes().size(), 8u);
    dialogs.queueAnswer(true);
    TirarTabela(dialogs, qry, lista({}), item("N900001"), "PELÚVA", diario());
    // shown still holds the first call's question, so this call's dialogs are at 1 and 2. An empty
    // list is still asked about before it is reported.
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[1].text, "Deseja remover estes produtos da tabela 90.000 na empresa PELÚVA?");
    EXPECT_EQ(dialogs.shown[2].text, "Nenhum produto para ser removido da tabela 90.000");
}

TEST_F(TirarTabelaDb, AFailedDeleteStopsTheLoopAndKeepsTheEarlierDeletes) {
    // The trigger makes the database refuse the second family while the first one deletes
    // normally, so the failure falls in the middle of the list.
    execSql(loja, {"create exception e_teste 'linha protegida'",
                   "create trigger t_teste for Tabela before delete as begin if (old.CodRef = 1000002) then "
                   "exception e_teste; end"});
    dialogs.queueAnswer(true);
    TirarTabela(dialogs, qry, lista({1000001, 1000002, 1000003}), item("ODAS1"), "KORVANE", diario());
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].text, "Ocorreu algum erro ao tenter remover os produtos da tabela TODAS");
    EXPECT_EQ(restantes(), (std::set<long long>{1000001, 5000002, 7000002}));
}

TEST_F(TirarTabelaDb, ARemovalKeepsAJournalLikeARunAndItsUndoPutsTheRowsBackWithTheirIds) {
    const std::vector<std::string> antes = tabela();
    dialogs.queueAnswer(true);
    TirarTabela(dialogs, qry, lista({1000001, 1000002}), item("ODAS1"), "KORVANE", diario());
    ASSERT_EQ(restantes(), (std::set<long long>{1000001}));
    const std::string& texto = dialogs.shown.back().text;
    ASSERT_NE(texto.find("\nDiário: "), std::string::npos) << texto;
    // The 10 is the length in bytes of the searched text, not in letters: the accented letter
    // takes two bytes in UTF-8. The path runs from there to the end of the message.
    const LeituraDiario d(QString::fromStdString(texto.substr(texto.find("\nDiário: ") + 10)));
    EXPECT_EQ(d.linhas(), 2);
    // Two list lines but seven rows: five variants of 1000001 and both rows of 1000002.
    EXPECT_EQ(d.linhasTabela(), 7);
    ASSERT_TRUE(d.fim().has_value());
    EXPECT_NE(d.resumo().find("Ação: Tirar Tabela TODAS"), std::string::npos) << d.resumo();
    EXPECT_NE(cabecalhoDesfazer(d).find("Desfazendo a remoção da tabela TODAS na loja KORVANE"), std::string::npos)
        << cabecalhoDesfazer(d);

    // A row a clerk added in between stays; the deleted ones come back whole, with their ids.
    qry.exec("insert into Tabela (Codigo, Promocao, Loja, CodRef) values (5000002, 'Y', 'BRESSAL', 1000002)");
    const ResultadoDesfazer r =
        desfazLote(qry, 5, d, identidadeBanco(qry), "TESTE", QDateTime::currentDateTime(), {});
    EXPECT_EQ(r.erro, "");
    EXPECT_EQ(r.restauradas, 7);
    std::vector<std::string> depois = tabela();
    // restantes() would hide the added row, as its code 5000002 is also restored; whole rows
    // ordered by ID show both.
    ASSERT_EQ(depois.size(), antes.size() + 1);
    depois.pop_back(); // the clerk's row, the newest id
    EXPECT_EQ(depois, antes);
}
