// Imports a buyer's price list of 10 000 rows written by openpyxl against a demo catalogue at one
// store, embedded, and prints in the same run: the whole import (open the workbook, read the
// rows, the family query of every row, the list lines); our reading of the same cells alone; the
// family queries run back to back for the same codes; and the ratio of the whole import to the
// sum of the two parts (target 1.3 at most).
//
//   bench_import [--demo-root DIR] [--rows N] [--rounds N]
//
// With --demo-root the demo and the workbook are kept in DIR and used again on the next run;
// without it they are made in a temporary folder that is removed at the end.
#include "batch/BatchList.h"
#include "batch/ConfigColunas.h"
#include "data/Database.h"
#include "demo/Demo.h"
#include "batch/Importacao.h"
#include "workbook/Workbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace tarvelo;

namespace {

const char* const kStore = "KORVANE";
constexpr double kTarget = 1.3;

using Clock = std::chrono::steady_clock;
double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A sheet that notes every cell the import asks for, so that the reading alone reads the same.
class SheetGravado : public Sheet {
public:
    explicit SheetGravado(Sheet& s) : s_(s) {}
    CellValue cell(const QString& a1) override {
        enderecos.push_back(a1);
        return s_.cell(a1);
    }
    CellValue cell(int row, int column) override { return s_.cell(row, column); }
    int rowCount() override { return s_.rowCount(); }
    QString name() override { return s_.name(); }
    std::vector<QString> enderecos;

private:
    Sheet& s_;
};

// Notes the family query's code of every row, so that the statements alone run the same.
class Gravador : public StatementRecorder {
public:
    void record(const QString& sql, const Params& params, bool) override {
        comando = sql;
        parametros.push_back(params);
    }
    QString comando;
    std::vector<Params> parametros;
};

ConfigColunas configuracao() {
    return parseConfigColunas("[LINHA]\nCabecalho=1\n[ABA]\nAba=1\n[COLUNA]\nCodigo=A\nEmpresa=B\nFlag1=G\nABC=H\n"
                              "[COMPRAS]\nOBS=I\n[NORMAL]\nPreco1=C\nPreco2=D\nRegraPrecoCalculo=1\n"
                              "[50000]\nPreco1=E\nRegraPrecoCalculo=1\n[70000]\nPreco1=F\nRegraPrecoCalculo=1\n",
                              "config_columns.ini");
}

QString arquivoDaLoja(const QString& dir, const char* chave) {
    for (const demo::StoreFile& f : demo::storeFiles())
        if (f.key == chave) return QDir(dir).filePath(f.file);
    return {};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString raiz;
    int linhas = 10000, rodadas = 3;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        auto valor = [&]() { return i + 1 < args.size() ? args[++i] : QString(); };
        if (args[i] == "--demo-root") raiz = valor();
        else if (args[i] == "--rows") linhas = valor().toInt();
        else if (args[i] == "--rounds") rodadas = valor().toInt();
        else {
            std::fprintf(stderr, "usage: bench_import [--demo-root DIR] [--rows N] [--rounds N]\n");
            return 2;
        }
    }
    if (linhas < 1 || rodadas < 1) {
        std::fprintf(stderr, "bench_import: --rows and --rounds take a positive whole number\n");
        return 2;
    }
    std::unique_ptr<QTemporaryDir> temp;
    if (raiz.isEmpty()) {
        temp = std::make_unique<QTemporaryDir>();
        raiz = temp->path();
    }
    // A demo with at least one family per spreadsheet row.
    const QString demoDir = QDir(raiz).filePath(QString("demo-%1").arg(linhas));
    if (!QFileInfo::exists(QDir(demoDir).filePath("dbconfig.ini"))) {
        std::printf("generating a demo with %d families in %s ...\n", linhas, qPrintable(demoDir));
        std::fflush(stdout);
        demo::Options o;
        o.outDir = demoDir;
        o.products = linhas * 21 / 10 + 100; // about one family in two product rows
        const demo::Summary s = demo::generate(o);
        std::printf("%s\n", qPrintable(demo::summaryLine(s)));
    }
    Connection conn("bench-import");
    conn.setDatabaseName(arquivoDaLoja(demoDir, kStore));
    conn.setParams({"user_name=DEMO", "password=demo"});
    conn.connect();
    QueryPair qry(conn, "Qry_Geral");

    const QString planilha = QDir(raiz).filePath(QString("lista-%1.xlsx").arg(linhas));
    if (!QFileInfo::exists(planilha)) {
        const Rows r = qry.open(QString("Select First %1 Codigo From Produtos Where Codigo = Codigo_Referencia and "
                                        "Codigo < 5000000 Order By Codigo")
                                    .arg(linhas));
        if (r.size() < linhas) {
            std::fprintf(stderr, "bench_import: the demo has %d families, fewer than %d\n", r.size(), linhas);
            return 1;
        }
        const QString codigos = QDir(raiz).filePath("codigos.txt");
        QFile f(codigos);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        for (int i = 0; i < r.size(); ++i) f.write(QByteArray::number(r.integer(i, "Codigo")) + "\n");
        f.close();
        std::printf("writing %s with openpyxl ...\n", qPrintable(planilha));
        std::fflush(stdout);
        const int rc = QProcess::execute("/usr/bin/python3",
                                         {QStringLiteral(TARVELO_BENCH_DIR "/make_import_workbook.py"), planilha,
                                          codigos, QString(kStore)});
        if (rc != 0) {
            std::fprintf(stderr, "bench_import: the workbook could not be written (python3-openpyxl installed?)\n");
            return 1;
        }
    }

    const ConfigColunas cfg = configuracao();
    std::vector<double> inteira, leitura, comandos;
    std::vector<QString> enderecos; // the cells the import reads, in order
    Gravador feitos;                // the family queries it runs
    int linhasLista = 0;
    long statementsPorImportacao = 0;
    // One whole import; the first one (not timed) warms the caches and notes what it reads.
    auto importa = [&](bool grava) {
        BatchList lista;
        RelatorioImportacao rel;
        Importacao imp({qry, cfg, kStore, 0, localeDoUsuario(),
                        [&](const LinhaImportada& l) {
                            lista.append(linhaDaLista(l));
                            return lista.count();
                        },
                        [](const std::string&) {}, [](int) {}});
        if (grava) conn.recorder = &feitos;
        const long st0 = conn.statements;
        const auto t0 = Clock::now();
        auto wb = Workbook::open(planilha);
        SheetGravado gravado(wb->sheet(cfg.Aba));
        imp.importa(grava ? static_cast<Sheet&>(gravado) : wb->sheet(cfg.Aba), rel);
        const auto t1 = Clock::now();
        conn.recorder = nullptr;
        if (grava) {
            enderecos = gravado.enderecos;
            linhasLista = lista.count();
            statementsPorImportacao = conn.statements - st0;
            std::printf("rows read %zu, cells read %zu, family queries %zu, list lines %d\n", rel.linhas.size(),
                        enderecos.size(), feitos.parametros.size(), linhasLista);
            std::fflush(stdout);
        }
        return ms(t0, t1);
    };
    importa(true);
    for (int k = 0; k < rodadas; ++k) {
        inteira.push_back(importa(false));
        // The two parts alone, on the same cells and the same codes.
        const auto a0 = Clock::now();
        auto wb = Workbook::open(planilha);
        Sheet& s = wb->sheet(cfg.Aba);
        double soma = 0;
        for (const QString& e : enderecos) soma += s.cell(e).number;
        const auto a1 = Clock::now();
        for (const Params& p : feitos.parametros) qry.open(feitos.comando, p);
        const auto a2 = Clock::now();
        leitura.push_back(ms(a0, a1));
        comandos.push_back(ms(a1, a2));
        if (soma == -1) std::printf(" "); // keeps the reads from being optimised away
    }
    const double mi = mediana(inteira), ml = mediana(leitura), mc = mediana(comandos);
    const double razao = mi / (ml + mc);
    std::printf("\nImport of %d spreadsheet rows at %s, embedded, median of %d rounds after one warm-up\n", linhas,
                kStore, rodadas);
    std::printf("%-44s %10.1f ms  (%ld statements)\n", "whole import", mi, statementsPorImportacao);
    std::printf("%-44s %10.1f ms\n", "our reading of the same cells alone", ml);
    std::printf("%-44s %10.1f ms\n", "the family queries back to back", mc);
    std::printf("%-44s %10.2f  (target %.1f at most: %s)\n", "whole / (reading + queries)", razao, kTarget,
                razao <= kTarget ? "met" : "MISSED");
    return razao <= kTarget ? 0 : 1;
}
