// Times tarvelo-batch --chain on the thirteen stores of a demo, each with a list of 1 000 lines
// (one normal product a line, priced through the main screen), on a private server on 127.0.0.1:
// every store alone (its single-store run), the chain one store after another (--jobs 1), and the
// chain side by side (one store per job), and that chain again with every store's run line by line
// (as before blocks). Prints the times, the slowest store alone, and the ratios; targets: side by
// side at most 1.5 times the slowest store alone, and by blocks no slower than line by line.
//
//   bench_chain --server [--lines N] [--products N] [--demo-root DIR]
//
// With --demo-root the demo and the workbook are kept in DIR and used again on the next run (on a
// new server each time, so the databases are made again unless the server is the same).
#include "BenchSupport.h"
#include "demo/Demo.h"
#include "record/StoreTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace tarvelo;

namespace {

constexpr double kTarget = 1.5;

const char* const kConfig = "[LINHA]\nCabecalho=1\n[ABA]\nAba=1\n[COLUNA]\nCodigo=A\nEmpresa=B\n"
                            "[NORMAL]\nPreco1=C\nPreco2=D\nRegraPrecoCalculo=1\n";

// The first `linhas` families below the 50 000 range of a store's database.
std::vector<long long> familias(const QString& local, const QString& senha, int linhas) {
    Connection c("bench-chain-codes");
    c.setDatabaseName(local);
    c.setParams({"user_name=SYSDBA", "password=" + senha});
    c.connect();
    QueryPair q(c, "q");
    const Rows r = q.open("Select first " + QString::number(linhas) +
                          " Codigo From Produtos Where Codigo = Codigo_Referencia and Codigo < 5000000 "
                          "and Tabela = 'NR' Order By Codigo");
    std::vector<long long> v;
    for (int i = 0; i < r.size(); ++i) v.push_back(r.integer(i, "Codigo"));
    c.disconnectAll();
    return v;
}

// The processor time of the ended child processes so far, user and system, in ms.
double cpuFilhos() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// Runs tarvelo-batch with `args` and the demo's answers; its time in ms, or -1 when it failed.
// With `saida`, its output is kept there; with `cpu`, the processor time of the run and of every
// process it started.
// With `porLinha`, the run goes line by line (TARVELO_BLOCO_LOTE=0), as before blocks.
double roda(const QStringList& args, const QString& senha, QByteArray* saida = nullptr, double* cpu = nullptr,
            bool porLinha = false) {
    const double cpu0 = cpuFilhos();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVELO_PASSWORD", senha);
    if (porLinha) env.insert("TARVELO_BLOCO_LOTE", "0");
    p.setProcessEnvironment(env);
    if (!saida) p.setStandardOutputFile(QProcess::nullDevice());
    const auto t0 = bench::Steady::now();
    p.start(TARVELO_BATCH_PATH, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "bench_chain: tarvelo-batch %s failed (%d): %s\n", qPrintable(args.join(' ')),
                     p.exitCode(), p.readAllStandardError().constData());
        return -1;
    }
    const double t = bench::msSince(t0);
    if (saida) *saida = p.readAllStandardOutput();
    if (cpu) *cpu = cpuFilhos() - cpu0;
    return t;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::ServerOptions servidor;
    int linhas = 1000, produtos = 2600;
    QString raiz;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (bench::takeServerOption(i, argc, argv, servidor)) continue;
        if (a == "--lines" && i + 1 < argc) linhas = std::atoi(argv[++i]);
        else if (a == "--products" && i + 1 < argc) produtos = std::atoi(argv[++i]);
        else if (a == "--demo-root" && i + 1 < argc) raiz = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_chain --server [--lines N] [--products N] [--demo-root DIR]\n");
            return 2;
        }
    }
    if (!servidor.start || linhas < 1) {
        std::fprintf(stderr, "bench_chain: the chain runs side by side only on a server: give --server\n");
        return 2;
    }
    bench::PrivateServer srv;
    qputenv("ISC_USER", "SYSDBA");
    qputenv("ISC_PASSWORD", srv.password().toUtf8());
    std::unique_ptr<QTemporaryDir> temp;
    if (raiz.isEmpty()) {
        temp = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tarvelo-bench-chain-XXXXXX");
        raiz = temp->path();
    }
    const QString home = QDir(raiz).filePath("demo");
    std::printf("generating the demo (%d products a store) through %s ...\n", produtos, qPrintable(srv.location()));
    std::fflush(stdout);
    demo::Options o;
    o.outDir = home;
    o.products = produtos;
    o.server = srv.location();
    std::printf("%s\n", qPrintable(demo::summaryLine(demo::generate(o))));
    auto local = [&](const demo::StoreFile& f) { return srv.location() + ":" + QDir(home).absoluteFilePath(f.file); };
    QString veldra, suporte;
    for (const demo::StoreFile& f : demo::storeFiles()) {
        if (f.key == "VELDRA") veldra = local(f);
        if (f.key == "SUPORTE") suporte = local(f);
    }
    // The server's administrator may calculate at every store.
    bench::execSql(suporte, "SYSDBA", srv.password(),
                   {"update Propriedade set VALOR = VALOR || ';SYSDBA' where NOME = 'PERMISSAO_CALCULO'"});
    QFile cfg(QDir(home).filePath("config_columns.ini"));
    if (!cfg.open(QIODevice::WriteOnly) || cfg.write(kConfig) < 0) return 1;
    cfg.close();

    // One workbook with `linhas` rows for every store.
    const QString planilha = QDir(raiz).filePath("rede.xlsx");
    {
        lxw_workbook* wb = workbook_new(QFile::encodeName(planilha).constData());
        lxw_worksheet* ws = workbook_add_worksheet(wb, "Lista");
        const char* const titulos[] = {"Código", "Empresa", "Preço 1", "Preço 2"};
        for (lxw_col_t c = 0; c < 4; ++c) worksheet_write_string(ws, 0, c, titulos[c], nullptr);
        lxw_row_t r = 1;
        for (size_t k = 0; k < stores().size(); ++k) {
            const std::vector<long long> codigos = familias(local(demo::storeFiles()[k]), srv.password(), linhas);
            if (static_cast<int>(codigos.size()) < linhas) {
                std::fprintf(stderr, "bench_chain: %s has %zu families, fewer than %d\n", stores()[k].name,
                             codigos.size(), linhas);
                return 1;
            }
            for (size_t i = 0; i < codigos.size(); ++i, ++r) {
                const double preco = 10 + static_cast<double>(i % 500) * 0.37;
                worksheet_write_number(ws, r, 0, static_cast<double>(codigos[i]), nullptr);
                worksheet_write_string(ws, r, 1, stores()[k].sheetName, nullptr);
                worksheet_write_number(ws, r, 2, preco, nullptr);
                worksheet_write_number(ws, r, 3, preco * 0.95, nullptr);
            }
        }
        if (workbook_close(wb) != LXW_NO_ERROR) return 1;
    }
    const QStringList base{"--home",     home,     "--db",    veldra,
                           "--user",     "SYSDBA", "--lists", QDir(raiz).filePath("listas"),
                           "--workbook", planilha, "--json"};
    // A first run of every store warms the server's cache, as the timed runs after it find it.
    QByteArray primeira;
    if (roda(base + QStringList{"--chain"}, srv.password(), &primeira) < 0) return 1;
    int sim = 0, lojas = 0;
    for (const QByteArray& l : primeira.split('\n'))
        if (l.startsWith("{\"done\": true")) {
            ++lojas;
            const qsizetype i = l.indexOf("\"sim\": ");
            if (i >= 0) sim += l.mid(i + 7, l.indexOf(',', i) - i - 7).toInt();
        }
    std::printf("first chain run: %d stores, %d lines marked SIM\n", lojas, sim);

    std::vector<double> sozinhas, cpus;
    double maisLenta = 0;
    const char* lenta = "";
    for (const StoreInfo& s : stores()) {
        double cpu = 0;
        const double t = roda(base + QStringList{"--store", s.name}, srv.password(), nullptr, &cpu);
        if (t < 0) return 1;
        sozinhas.push_back(t);
        cpus.push_back(cpu);
        if (t > maisLenta) {
            maisLenta = t;
            lenta = s.name;
        }
    }
    double soma = 0;
    for (double t : sozinhas) soma += t;
    double cpuSeguidas = 0, cpuLado = 0;
    const double seguidas = roda(base + QStringList{"--chain", "--jobs", "1"}, srv.password(), nullptr, &cpuSeguidas);
    const double lado = roda(base + QStringList{"--chain"}, srv.password(), nullptr, &cpuLado);
    // The same chain side by side with every store's run line by line, as before blocks.
    double cpuPorLinha = 0;
    const double porLinha = roda(base + QStringList{"--chain"}, srv.password(), nullptr, &cpuPorLinha, true);
    if (seguidas < 0 || lado < 0 || porLinha < 0) return 1;
    const double razao = lado / maisLenta;
    std::printf("\nThe chain of %zu stores, %d lines a store, on the server %s (whole tarvelo-batch runs)\n",
                stores().size(), linhas, qPrintable(srv.location()));
    std::printf("%-44s %10s %12s\n", "", "ms", "cpu ms");
    for (size_t k = 0; k < stores().size(); ++k)
        std::printf("  %-42s %10.0f %12.0f\n", (std::string(stores()[k].name) + " alone").c_str(), sozinhas[k],
                    cpus[k]);
    std::printf("%-44s %10.0f  (%s)\n", "slowest store alone", maisLenta, lenta);
    std::printf("%-44s %10.0f\n", "every store alone, summed", soma);
    std::printf("%-44s %10.0f %12.0f  (%.2f x the slowest alone)\n", "chain, one after another (--jobs 1)", seguidas,
                cpuSeguidas, seguidas / maisLenta);
    std::printf("%-44s %10.0f %12.0f  (%.2f x the slowest alone; target <= %.1f) %s\n", "chain, side by side", lado,
                cpuLado, razao, kTarget, razao <= kTarget ? "ok" : "MISSED");
    std::printf("%-44s %10.0f %12.0f  (by blocks / line by line %.2f; target <= 1.0) %s\n",
                "chain, side by side, line by line", porLinha, cpuPorLinha, lado / porLinha,
                lado <= porLinha ? "ok" : "MISSED");
    std::printf("(cpu: the client processes' own time, user and system; the server's is not counted)\n");
    std::printf("machine: %ld cores online, load average at the end: ", sysconf(_SC_NPROCESSORS_ONLN));
    QFile carga("/proc/loadavg");
    if (carga.open(QIODevice::ReadOnly)) std::printf("%s", carga.readLine().constData());
    std::printf("\n");
    return razao <= kTarget && lado <= porLinha ? 0 : 1;
}
