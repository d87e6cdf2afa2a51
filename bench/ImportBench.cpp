// Imports a buyer's price list of 10 000 rows written by openpyxl against demo catalogues of
// several sizes at one store, embedded (and on a private server on 127.0.0.1 with --server), and
// prints for each size in the same run: the whole import (open the workbook, read the rows, look
// the families up a block of rows at a time, the list lines); our reading of the same cells
// alone; a minimal set-based fetch of the same families (the same block statements run back to
// back through Qt, nothing else); the ratio of the whole import to the sum of the two parts
// (target 1.3 at most); the family query of the reference row by row, once; and the growth of
// the whole import from the smallest catalogue to each larger one (target 1.2 at most).
//
//   bench_import [--demo-root DIR] [--families N[,N...]] [--rows N] [--rounds N] [--server] [--no-reference]
//
// --no-reference leaves out the row-by-row import.
//
// With --demo-root the demos and the workbooks are kept in DIR and used again on the next run;
// without it they are made in a temporary folder that is removed at the end.
#include "BenchSupport.h"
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
#include <QSqlRecord>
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
constexpr double kGrowthTarget = 1.2;

using Relogio = std::chrono::steady_clock;
double ms(Relogio::time_point a, Relogio::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A sheet that notes every cell the import asks for, so that the reading alone reads the same.
class SheetGravado : public Sheet {
public:
    explicit SheetGravado(Sheet& s) : s_(s) {}
    CellValue cell(const QString& a1) override {
        int row = 0, column = 0;
        if (parseCellAddress(a1, row, column)) enderecos.push_back({row, column});
        return s_.cell(a1);
    }
    CellValue cell(int row, int column) override {
        enderecos.push_back({row, column});
        return s_.cell(row, column);
    }
    int rowCount() override { return s_.rowCount(); }
    QString name() override { return s_.name(); }
    std::vector<std::pair<int, int>> enderecos;

private:
    Sheet& s_;
};

// Notes the family lookups, so that the statements alone run the same.
class Gravador : public StatementRecorder {
public:
    void record(const QString& sql, const Params& params, bool) override { feitos.push_back({sql, params}); }
    std::vector<std::pair<QString, Params>> feitos;
};

// The statements alone through Qt, in one transaction: each text prepared once, then bound,
// run and read.
void buscaMinima(QSqlDatabase db, const std::vector<std::pair<QString, Params>>& feitos) {
    if (!db.transaction()) throw std::runtime_error("transaction");
    {
        std::vector<std::pair<QString, std::unique_ptr<QSqlQuery>>> preparadas;
        for (const auto& [sql, params] : feitos) {
            auto it = std::find_if(preparadas.begin(), preparadas.end(), [&](const auto& p) { return p.first == sql; });
            if (it == preparadas.end()) {
                auto q = std::make_unique<QSqlQuery>(db);
                q->setForwardOnly(true);
                if (!q->prepare(sql)) throw std::runtime_error(q->lastError().text().toStdString());
                preparadas.emplace_back(sql, std::move(q));
                it = preparadas.end() - 1;
            }
            QSqlQuery& q = *it->second;
            for (const auto& [n, v] : params) q.bindValue(n, v);
            if (!q.exec()) throw std::runtime_error(q.lastError().text().toStdString());
            const int colunas = q.record().count();
            while (q.next())
                for (int i = 0; i < colunas; ++i) (void)q.value(i);
        }
    }
    db.commit();
}

struct Medida {
    QString lugar;
    int familias = 0;
    double inteira = 0, leitura = 0, minima = 0, porLinha = 0;
    long comandos = 0, preparos = 0;
    int linhasLista = 0;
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
    bool servidor = false, referencia = true;
    std::vector<int> tamanhos{10000};
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        auto valor = [&]() { return i + 1 < args.size() ? args[++i] : QString(); };
        if (args[i] == "--demo-root") raiz = valor();
        else if (args[i] == "--rows") linhas = valor().toInt();
        else if (args[i] == "--rounds") rodadas = valor().toInt();
        else if (args[i] == "--server") servidor = true;
        else if (args[i] == "--no-reference") referencia = false;
        else if (args[i] == "--families") {
            tamanhos.clear();
            for (const QString& t : valor().split(',')) tamanhos.push_back(t.toInt());
        } else {
            std::fprintf(stderr, "usage: bench_import [--demo-root DIR] [--families N[,N...]] [--rows N] [--rounds N] "
                                 "[--server] [--no-reference]\n");
            return 2;
        }
    }
    if (linhas < 1 || rodadas < 1 || std::any_of(tamanhos.begin(), tamanhos.end(), [&](int t) { return t < linhas; })) {
        std::fprintf(stderr, "bench_import: --rows and --rounds take a positive whole number, and every catalogue "
                             "size is at least --rows\n");
        return 2;
    }
    std::unique_ptr<QTemporaryDir> temp;
    if (raiz.isEmpty()) {
        temp = std::make_unique<QTemporaryDir>();
        raiz = temp->path();
    }
    std::unique_ptr<bench::PrivateServer> srv;
    if (servidor) srv = std::make_unique<bench::PrivateServer>();
    const ConfigColunas cfg = configuracao();
    std::vector<Medida> medidas;
    bool cumpriu = true;

    for (const int familias : tamanhos) {
        // A demo with `familias` families, about one in two product rows.
        const QString demoDir = QDir(raiz).filePath(QString("demo-%1").arg(familias));
        if (!QFileInfo::exists(QDir(demoDir).filePath("dbconfig.ini"))) {
            std::printf("generating a demo with %d families in %s ...\n", familias, qPrintable(demoDir));
            std::fflush(stdout);
            demo::Options o;
            o.outDir = demoDir;
            o.products = familias * 21 / 10 + 100;
            const demo::Summary s = demo::generate(o);
            std::printf("%s\n", qPrintable(demo::summaryLine(s)));
        }
        const QString arquivo = arquivoDaLoja(demoDir, kStore);
        // The list: `linhas` families spread over the whole catalogue.
        const QString planilha = QDir(raiz).filePath(QString("lista-%1-%2.xlsx").arg(familias).arg(linhas));
        if (!QFileInfo::exists(planilha)) {
            Connection conn("bench-import-codes");
            conn.setDatabaseName(arquivo);
            conn.setParams({"user_name=DEMO", "password=demo"});
            conn.connect();
            QueryPair qry(conn, "Qry_Geral");
            const Rows r = qry.open("Select Codigo From Produtos Where Codigo = Codigo_Referencia and Codigo < 5000000 "
                                    "Order By Codigo");
            if (r.size() < linhas) {
                std::fprintf(stderr, "bench_import: the demo has %d families, fewer than %d\n", r.size(), linhas);
                return 1;
            }
            const QString codigos = QDir(raiz).filePath("codigos.txt");
            QFile f(codigos);
            if (!f.open(QIODevice::WriteOnly)) return 1;
            for (int i = 0; i < linhas; ++i)
                f.write(QByteArray::number(
                            r.integer(static_cast<int>(static_cast<long long>(i) * r.size() / linhas), "Codigo")) +
                        "\n");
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
        std::vector<std::pair<QString, QString>> lugares{{"embedded", arquivo}};
        if (srv)
            lugares.push_back(
                {"server " + srv->location(), srv->location() + ":" + QFileInfo(arquivo).absoluteFilePath()});
        for (const auto& [lugar, local] : lugares) {
            Connection conn("bench-import");
            conn.setDatabaseName(local);
            conn.setParams(srv && lugar != "embedded" ? QStringList{"user_name=SYSDBA", "password=" + srv->password()}
                                                      : QStringList{"user_name=DEMO", "password=demo"});
            conn.connect();
            QueryPair qry(conn, "Qry_Geral");
            Medida m;
            m.lugar = lugar;
            m.familias = familias;
            std::vector<double> inteira, leitura, minima;
            std::vector<std::pair<int, int>> enderecos; // the cells the import reads, in order
            Gravador gravador;                          // the family lookups it runs
            auto importa = [&](bool grava, bool porLinha) {
                BatchList lista;
                RelatorioImportacao rel;
                Importacao imp({qry, cfg, kStore, 0, localeDoUsuario(),
                                [&](const LinhaImportada& l) {
                                    lista.append(linhaDaLista(l));
                                    return lista.count();
                                },
                                [](const std::string&) {}, [](int) {}, porLinha});
                if (grava) conn.recorder = &gravador;
                const long st0 = conn.statements, pr0 = conn.prepares;
                const auto t0 = Relogio::now();
                auto wb = Workbook::open(planilha);
                SheetGravado gravado(wb->sheet(cfg.Aba));
                imp.importa(grava ? static_cast<Sheet&>(gravado) : wb->sheet(cfg.Aba), rel);
                const auto t1 = Relogio::now();
                conn.recorder = nullptr;
                if (grava) {
                    enderecos = gravado.enderecos;
                    m.linhasLista = lista.count();
                    m.comandos = conn.statements - st0;
                    m.preparos = conn.prepares - pr0;
                }
                return ms(t0, t1);
            };
            importa(true, false);
            for (int k = 0; k < rodadas; ++k) {
                // The parts alone, then the whole import, then the parts again in the next round
                // after it: each side runs as often first as second.
                if (k % 2 == 1) inteira.push_back(importa(false, false));
                const auto a0 = Relogio::now();
                auto wb = Workbook::open(planilha);
                Sheet& s = wb->sheet(cfg.Aba);
                double soma = 0;
                for (const auto& [linha, coluna] : enderecos) soma += s.cell(linha, coluna).number;
                const auto a1 = Relogio::now();
                buscaMinima(conn.database(), gravador.feitos);
                const auto a2 = Relogio::now();
                leitura.push_back(ms(a0, a1));
                minima.push_back(ms(a1, a2));
                if (soma == -1) std::printf(" "); // keeps the reads from being optimised away
                if (k % 2 == 0) inteira.push_back(importa(false, false));
            }
            if (referencia) m.porLinha = importa(false, true);
            m.inteira = mediana(inteira);
            m.leitura = mediana(leitura);
            m.minima = mediana(minima);
            medidas.push_back(m);
            conn.disconnectAll();
        }
    }

    std::printf("\nImport of %d spreadsheet rows at %s, median of %d rounds after one warm-up\n", linhas, kStore,
                rodadas);
    std::printf("%-24s %9s %11s %11s %11s %7s %11s %12s %9s\n", "", "families", "whole ms", "reading ms", "set fetch",
                "ratio", "stmts/prep", "row by row", "growth");
    for (const Medida& m : medidas) {
        const double razao = m.inteira / (m.leitura + m.minima);
        const Medida* base = nullptr;
        for (const Medida& b : medidas)
            if (b.lugar == m.lugar && (!base || b.familias < base->familias)) base = &b;
        const double crescimento = m.inteira / base->inteira;
        const bool ok = razao <= kTarget && (base == &m || crescimento <= kGrowthTarget);
        cumpriu = cumpriu && ok;
        const std::string comandos = std::to_string(m.comandos) + "/" + std::to_string(m.preparos);
        std::printf("%-24s %9d %11.1f %11.1f %11.1f %7.2f %11s %12.1f %9.2f %s\n", qPrintable(m.lugar), m.familias,
                    m.inteira, m.leitura, m.minima, razao, comandos.c_str(), m.porLinha, crescimento,
                    ok ? "met" : "MISSED");
    }
    std::printf("targets: whole / (reading + set fetch) %.1f at most; whole at a larger catalogue %.1f× the smallest "
                "at most\n",
                kTarget, kGrowthTarget);
    return cumpriu ? 0 : 1;
}
