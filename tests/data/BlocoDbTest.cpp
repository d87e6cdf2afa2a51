// Groups of statements in blocks (a batch run's lines): every read returns what it reads on its
// own at its place among the writes, and a group that fails is undone whole, with the groups
// before it done and the ones after it not run.
#include "data/Database.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

class Blocos : public ::testing::Test {
protected:
    void SetUp() override {
        loja = dbs.create("loja.fdb");
        std::initializer_list<QString> produtos = {
            "insert into Produtos (Codigo, Codigo_Referencia, Nome, Veldra1) values (1000001, 1000001, 'A', 10)",
            "insert into Produtos (Codigo, Codigo_Referencia, Nome, Veldra1) values (1000002, 1000002, 'B', 20)",
            "insert into Produtos (Codigo, Codigo_Referencia, Nome, Veldra1) values (1000003, 1000003, 'C', 30)"};
        execSql(loja, produtos);
        connectTest(c, loja);
    }
    // A group of a line: its price written, then read back.
    static void linha(std::vector<BlockStep>& passos, int grupo, long long codigo, double preco) {
        passos.push_back({{"Select Veldra1 from Produtos where Codigo = :c", {{":c", codigo}}}, true, grupo});
        passos.push_back({{"Update Produtos set Veldra1 = :v where Codigo = :c", {{":v", preco}, {":c", codigo}}},
                          false, grupo});
        passos.push_back({{"Update Produtos set Nome = :n where Codigo = :c",
                           {{":n", QString("L%1").arg(grupo)}, {":c", codigo}}},
                          false, grupo});
        passos.push_back({{"Select Codigo, Veldra1, Nome from Produtos where Codigo = :c", {{":c", codigo}}}, true, grupo});
    }
    double preco(long long codigo) {
        return QueryPair(c, "q").open("Select Veldra1 from Produtos where Codigo = :c", {{":c", codigo}}).number(0, 0);
    }
    DbFolder dbs;
    QString loja;
    Connection c{"blocos"};
};

TEST_F(Blocos, ReadsSeeTheWritesBeforeThemAndReturnTheirOwnRows) {
    std::vector<BlockStep> passos;
    linha(passos, 0, 1000001, 11);
    linha(passos, 1, 1000002, 21);
    linha(passos, 2, 1000001, 12); // the same row again: its read sees the first group's write
    Transaction tx(c, 5);
    const std::optional<BlockResult> r = QueryPair(c, "q").runBlock(passos);
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->error);
    EXPECT_EQ(r->failedGroup, -1);
    ASSERT_EQ(r->rows.size(), passos.size());
    EXPECT_EQ(r->rows[0].names, std::vector<QString>{"VELDRA1"});
    EXPECT_DOUBLE_EQ(r->rows[0].number(0, 0), 10);
    EXPECT_TRUE(r->rows[1].empty());
    ASSERT_EQ(r->rows[3].size(), 1);
    EXPECT_DOUBLE_EQ(r->rows[3].number(0, "Veldra1"), 11);
    EXPECT_EQ(r->rows[3].text(0, "Nome"), "L0");
    EXPECT_DOUBLE_EQ(r->rows[8].number(0, 0), 11);
    EXPECT_DOUBLE_EQ(r->rows[11].number(0, "Veldra1"), 12);
    EXPECT_EQ(r->rows[11].value(0, "Codigo").metaType(), QMetaType::fromType<int>());
    tx.commit();
    EXPECT_DOUBLE_EQ(preco(1000001), 12);
    EXPECT_DOUBLE_EQ(preco(1000002), 21);
}

// A group whose write fails (a value the column refuses, a row another program holds) is undone
// whole: the groups before it stay written, in every block before it, and the ones after it
// never run; the error is the statement's own.
TEST_F(Blocos, AGroupThatFailsIsUndoneWholeWithTheGroupsBeforeItDone) {
    struct Caso {
        const char* nome;
        bool trava;
    } casos[] = {{"a value the column refuses", false}, {"a row another program holds", true}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        execSql(loja, {"update Produtos set Veldra1 = Codigo - 1000000, Nome = 'X'"});
        std::vector<BlockStep> passos;
        // Enough groups for several blocks: the one that fails is in a later block.
        for (int g = 0; g < 300; ++g) linha(passos, g, 1000001 + g % 2, 100 + g);
        const int falha = 251;
        // Its second write fails; its first one must be undone with it.
        for (BlockStep& p : passos)
            if (p.group == falha && !p.read && p.sql.sql.contains("Nome"))
                p.sql = caso.trava ? BoundSql{"Update Produtos set Nome = 'Z' where Codigo = 1000003", {}}
                                   : BoundSql{"Update Produtos set Cat = 1 / 0 where Codigo = :c", {{":c", 1000002LL}}};
        std::unique_ptr<Trava> outro;
        if (caso.trava) outro = std::make_unique<Trava>(loja, "update Produtos set Nome = 'O' where Codigo = 1000003");
        Transaction tx(c, 1);
        const std::optional<BlockResult> r = QueryPair(c, "q").runBlock(passos);
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->error);
        EXPECT_EQ(r->failedGroup, falha);
        EXPECT_FALSE(r->failedAfterWrites);
        try {
            std::rethrow_exception(r->error);
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.lockConflict(), caso.trava) << e.what();
            EXPECT_EQ(std::string(e.what()).find("At block line"), std::string::npos) << e.what();
        }
        // The rows of the groups before it came back; its own and the later ones' did not.
        size_t primeira = 0;
        while (passos[primeira].group != falha) ++primeira;
        EXPECT_DOUBLE_EQ(r->rows[primeira - 1].number(0, "Veldra1"), 100 + falha - 1);
        for (size_t k = primeira; k < passos.size(); ++k) EXPECT_TRUE(r->rows[k].empty()) << k;
        tx.commit();
        outro.reset();
        // The last groups before it wrote both codes; nothing of it or after it is written.
        EXPECT_DOUBLE_EQ(preco(1000001 + (falha - 1) % 2), 100 + falha - 1);
        EXPECT_DOUBLE_EQ(preco(1000001 + falha % 2), 100 + falha - 2);
        EXPECT_EQ(QueryPair(c, "q").open("Select Nome from Produtos where Codigo = 1000003").text(0, 0), "X");
    }
}

TEST_F(Blocos, ATextTooLongIsRefusedBeforeItRunsAsTheStatementAloneRefusesIt) {
    const BoundSql s{"Update Produtos set Unidade = :u where Codigo = :c",
                     {{":u", QString("MUITO LONGA")}, {":c", 1000001LL}}};
    Transaction tx(c, 5);
    std::string sozinha, conferida;
    try {
        QueryPair(c, "q").exec(s.sql, s.params);
    } catch (const DatabaseError& e) { sozinha = e.what(); }
    try {
        QueryPair(c, "q").checkValues(s);
    } catch (const DatabaseError& e) { conferida = e.what(); }
    EXPECT_FALSE(sozinha.empty());
    EXPECT_EQ(conferida, sozinha);
    EXPECT_NO_THROW(QueryPair(c, "q").checkValues({s.sql, {{":u", QString("UN")}, {":c", 1000001LL}}}));
}

TEST_F(Blocos, ATransactionThatDoesNotWaitFailsAtOnceOnAHeldRow) {
    Trava outro(loja, "update Produtos set Nome = 'O' where Codigo = 1000003");
    Transaction tx(c, Transaction::NoWait{});
    // The database's own word that the transaction waits for nothing.
    EXPECT_EQ(QueryPair(c, "q")
                  .open("select mon$lock_timeout from mon$transactions where mon$transaction_id = current_transaction")
                  .integer(0, 0),
              0);
    try {
        QueryPair(c, "q").exec("update Produtos set Nome = 'N' where Codigo = 1000003");
        ADD_FAILURE() << "no conflict";
    } catch (const DatabaseError& e) { EXPECT_TRUE(e.lockConflict()) << e.what(); }
}

} // namespace
