// The buyer's price list the import benchmarks read: `linhas` rows of a demo's families at
// KORVANE (repeated as often as the rows need), written by openpyxl with make_import_workbook.py.
#pragma once
#include "data/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <cstdio>
#include <vector>

namespace tarvelo::bench {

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
