/*
 * Builds a throwaway set of databases for one test and fills an argument object that points at
 * them, so that a list can be made in memory, saved and run in process. A test calls lista, puts
 * the path it returns into args itself, calls roda, and then reads the outcome from out and err or
 * counts rows with conta.
 */
#pragma once
// The store KORVANE that tarvelo-batch runs lists at, for the command line's database tests.
#include "batch/ListFile.h"
#include "batchcli/Lote.h"
#include "support/TestDb.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tarvelo::test {

// tarvelo-batch running a list file at KORVANE: 1000001 and 1000002 with a previous calculation.
class BatchRunFixture : public ::testing::Test {
protected:
    // The databases have to exist before writeDbConfig names them. The password travels through
    // the environment and is not part of args.
    void SetUp() override {
        veldra = dbs.create("veldra.fdb");
        loja = dbs.create("korvane.fdb");
        suporte = createSuporte(dbs);
        for (const char* c : {"1000001", "1000002"})
            execSql(loja, {QString("insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Classe, Filo, "
                                   "Tabela, Veldra1, Veldra2, Veldra3, Veldra4, Veldra5, Veldra6, Custo_Saida, Cat) "
                                   "values (%1, %1, 'PECA %1', 'FAB', 'ACESSORIOS', 'A', 'NR', 100, 101, 102, 103, "
                                   "104, 105, 50, 100)")
                               .arg(c),
                           QString("insert into Calculo (Codigo, Codigo_Referencia, Data, Nota_Fiscal, Pedido, IPI, "
                                   "ICM_Entrada, ICM_Saida, Custo_Saida, CAT) values (%1, %1, '2026-12-01', 60, 60, 5, "
                                   "12, 18, 50, 100)")
                               .arg(c)});
        writeDbConfig(tmp.path(), dbs, {{"VELDRA", veldra}, {"KORVANE", loja}}, suporte);
        qputenv("TARVELO_PASSWORD", testPassword().toUtf8());
        args.home = tmp.path();
        args.db = veldra;
        args.user = testUser();
        args.store = "KORVANE";
        args.lists = QDir(tmp.path()).filePath("listas");
        args.json = true;
    }
    // A list file of lines, each a map of fields.
    QString lista(const std::vector<std::map<std::string, std::string>>& linhas) {
        // An empty linhas gives a list without lines. The file name is fixed, so two calls in one
        // test return the same path.
        BatchList l;
        for (const auto& campos : linhas) {
            BatchLine x = l.newLine();
            for (const auto& [k, v] : campos) x.set(k, v);
            l.append(x);
        }
        const QString arquivo = QDir(tmp.path()).filePath("lista.xml");
        writeListFile(arquivo, l);
        return arquivo;
    }
    int roda() {
        // Emptying both streams first lets a test run twice and still see just the last run's
        // output.
        out.str("");
        err.str("");
        return rodaLote(args, out, err);
    }
    long long conta(const QString& sql) { return conta(loja, sql); }
    long long conta(const QString& local, const QString& sql) {
        // The count uses a connection of its own, closed on return; sql must give its number in
        // the first column of the first row.
        Connection c("batch-run-conta");
        connectTest(c, local);
        QueryPair q(c, "q");
        return q.open(sql).integer(0, 0);
    }

    DbFolder dbs;
    QString veldra, loja, suporte;
    QTemporaryDir tmp;
    ArgumentosLote args;
    std::ostringstream out, err;
};

} // namespace tarvelo::test
