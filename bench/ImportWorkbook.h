// The buyer's price list the import benchmarks read: `linhas` rows of a demo's families at
// KORVANE (repeated as often as the rows need), written by openpyxl with make_import_workbook.py.
#pragma once
#include "batch/ConfigColunas.h"
#include "data/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <cstdio>
#include <vector>

namespace tarvelo::bench {

// The columns of the list make_import_workbook.py writes: code, store, the normal, 50 000 and
// 70 000 prices, flag 1, ABC and the purchase note.
inline const char* const kConfigImportacao =
    "[LINHA]\nCabecalho=1\n[ABA]\nAba=1\n[COLUNA]\nCodigo=A\nEmpresa=B\nFlag1=G\nABC=H\n"
    "[COMPRAS]\nOBS=I\n[NORMAL]\nPreco1=C\nPreco2=D\nRegraPrecoCalculo=1\n"
    "[50000]\nPreco1=E\nRegraPrecoCalculo=1\n[70000]\nPreco1=F\nRegraPrecoCalculo=1\n";

// The demo of `produtos` products under `raiz` (generated unless it is there) and the home folder
// `raiz/nome` with the demo's dbconfig.ini and kConfigImportacao as its column configuration;
// false when either could not be made.
inline bool preparaDemo(const QString& raiz, int produtos, const QString& nome, QString& demo, QString& home) {
    demo = QDir(raiz).filePath(QString("demo-%1").arg(produtos));
    if (!QFileInfo::exists(QDir(demo).filePath("veldra.fdb"))) {
        std::printf("generating a demo of %d products in %s ...\n", produtos, qPrintable(demo));
        std::fflush(stdout);
        const QString bin = QCoreApplication::applicationDirPath();
        if (QProcess::execute(bin + "/tarvelo-demo", {"--out", demo, "--products", QString::number(produtos)}) != 0)
            return false;
    }
    home = QDir(raiz).filePath(nome);
    QDir().mkpath(home);
    QFile::remove(QDir(home).filePath("dbconfig.ini"));
    QFile::copy(QDir(demo).filePath("dbconfig.ini"), QDir(home).filePath("dbconfig.ini"));
    QFile f(QDir(home).filePath(kConfigColunasFile));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(kConfigImportacao) >= 0;
}

// Writes `planilha` unless it exists; false when the demo has no family or openpyxl failed.
inline bool escrevePlanilhaImportacao(const QString& raiz, const QString& demo, int linhas, const QString& planilha) {
    if (QFileInfo::exists(planilha)) return true;
    std::vector<long long> familias;
    {
        Connection conn("bench-import-workbook-codes");
        conn.setDatabaseName(QDir(demo).filePath("korvane.fdb"));
        conn.setParams({"user_name=DEMO", "password=demo"});
        conn.connect();
        QueryPair qry(conn, "Qry_Geral");
        const Rows r = qry.open(
            "Select Codigo From Produtos Where Codigo = Codigo_Referencia and Codigo < 5000000 Order By Codigo");
        for (int i = 0; i < r.size(); ++i) familias.push_back(r.integer(i, "Codigo"));
        conn.disconnectAll();
    }
    if (familias.empty()) return false;
    const QString codigos = QDir(raiz).filePath("codigos-planilha.txt");
    QFile f(codigos);
    if (!f.open(QIODevice::WriteOnly)) return false;
    for (int i = 0; i < linhas; ++i)
        f.write(QByteArray::number(familias[static_cast<size_t>(i) % familias.size()]) + "\n");
    f.close();
    std::printf("writing %s with openpyxl ...\n", qPrintable(planilha));
    std::fflush(stdout);
    return QProcess::execute("/usr/bin/python3", {QStringLiteral(TARVELO_BENCH_DIR "/make_import_workbook.py"),
                                                  planilha, codigos, "KORVANE"}) == 0;
}

} // namespace tarvelo::bench
