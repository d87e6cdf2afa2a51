// The import as a whole process beside the import alone, in one run: a price list of --rows rows
// (written by openpyxl with make_import_workbook.py, the demo's families repeated as often as the
// rows need) imported at KORVANE on an embedded demo, (1) by the import alone in this process
// (the rows read, the families looked up a block at a time, the list lines made: what
// bench_import times), (2) by `tarvelo-batch --import-only` printing the table, (3) the same with
// --json, and (4) `tarvelo-batch --import-only` on a one-row list (start-up and what every run
// costs). For each size it prints the median times, what the process spends beyond the import
// and its start-up, the peak resident memory of each process and the bytes a list line adds to
// it; targets: the whole process at most 0,8 s for 10 000 rows, at most 1 KiB a list line (at the
// largest list, of 100 000 rows or more, and from one size to the next).
//
//   bench_import_process [--demo-root DIR] [--products N] [--rows N[,N...]] [--rounds N]
//
// By default 10 000 and 100 000 rows; --rows 10000,100000,1000000 adds the million (about 1 GiB
// and a few minutes a process).
//
// With --demo-root the demo and the workbooks are kept in DIR and used again on the next run.
#include "batch/BatchList.h"
#include "batch/ConfigColunas.h"
#include "batch/Importacao.h"
#include "data/Database.h"
#include "ImportWorkbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

using namespace tarvelo;

namespace {

constexpr double kTargetSeconds = 0.8; // the whole process, 10 000 rows
constexpr double kTargetBytesPerLine = 1024;
using Relogio = std::chrono::steady_clock;

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Processo {
    int saida = -1;
    double segundos = 0;
    long picoKiB = 0; // peak resident memory
};

// Runs a program with its output into `saida`, timed whole, with its peak resident memory.
Processo roda(const QString& programa, const QStringList& args, const QString& saida) {
    std::vector<QByteArray> a{QFile::encodeName(programa)};
    for (const QString& s : args) a.push_back(s.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, QFile::encodeName(saida).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    Processo p;
    pid_t pid = 0;
    const auto t0 = Relogio::now();
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return p;
    int status = 0;
    rusage uso{};
    while (wait4(pid, &status, 0, &uso) < 0 && errno == EINTR) {}
    p.segundos = std::chrono::duration<double>(Relogio::now() - t0).count();
    posix_spawn_file_actions_destroy(&fa);
    p.saida = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    p.picoKiB = uso.ru_maxrss;
    return p;
}

// The import alone, as bench_import times it: the workbook opened, its rows read, the families
// looked up, the list lines made. Returns the seconds and sets the lines made.
double importaSo(const QString& banco, const QString& planilha, const ConfigColunas& cfg, int& linhas) {
    Connection conn("bench-import-process");
    conn.setDatabaseName(banco);
    conn.setParams({"user_name=DEMO", "password=demo"});
    conn.connect();
    QueryPair qry(conn, "Qry_Geral");
    BatchList lista;
    RelatorioImportacao rel;
    Importacao imp({qry, cfg, "KORVANE", 0, localeDoUsuario(),
                    [&](const LinhaImportada& l) {
                        lista.append(linhaDaLista(l));
                        return lista.count();
                    },
                    [](const std::string&) {}, [](int) {}, false, {}});
    const auto t0 = Relogio::now();
    auto wb = Workbook::open(planilha);
    imp.importa(wb->sheet(cfg.Aba), rel);
    const double s = std::chrono::duration<double>(Relogio::now() - t0).count();
    linhas = lista.count();
    conn.disconnectAll();
    return s;
}

struct Medida {
    int linhasPlanilha = 0, linhasLista = 0;
    double so = 0, tabela = 0, json = 0;
    long picoTabela = 0, picoJson = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString raiz;
    int produtos = 21100, rodadas = 3;
    std::vector<int> tamanhos{10000, 100000};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto valor = [&] { return i + 1 < argc ? QString(argv[++i]) : QString(); };
        if (a == "--demo-root") raiz = valor();
        else if (a == "--products") produtos = valor().toInt();
        else if (a == "--rounds") rodadas = std::max(1, valor().toInt());
        else if (a == "--rows") {
            tamanhos.clear();
            for (const QString& t : valor().split(',')) tamanhos.push_back(t.toInt());
        } else {
            std::fprintf(stderr, "usage: bench_import_process [--demo-root DIR] [--products N] [--rows N[,N...]] "
                                 "[--rounds N]\n");
            return 2;
        }
    }
    if (produtos < 1 || std::any_of(tamanhos.begin(), tamanhos.end(), [](int t) { return t < 1; })) {
        std::fprintf(stderr, "bench_import_process: --products and --rows take positive whole numbers\n");
        return 2;
    }
    QTemporaryDir tmp;
    if (raiz.isEmpty()) raiz = tmp.path();
    QDir().mkpath(raiz);
    const QString batch = QCoreApplication::applicationDirPath() + "/tarvelo-batch";
    QString demo, home;
    if (!bench::preparaDemo(raiz, produtos, "home-processo", demo, home)) return 1;
    const ConfigColunas cfg = parseConfigColunas(bench::kConfigImportacao, "config_columns.ini");
    qputenv("TARVELO_PASSWORD", "demo");
    const QString listas = QDir(raiz).filePath("listas-processo");
    const QString saida = QDir(raiz).filePath("saida-processo.txt");
    auto args = [&](const QString& planilha, bool json) {
        QStringList v{"--home", home, "--db", QDir(demo).filePath("veldra.fdb"), "--user", "DEMO", "--store",
                      "KORVANE", "--workbook", planilha, "--import-only", "--lists", listas};
        if (json) v << "--json";
        return v;
    };

    // The one-row list: what every run costs whatever its list.
    const QString uma = QDir(raiz).filePath(QString("lista-%1-1.xlsx").arg(produtos));
    if (!bench::escrevePlanilhaImportacao(raiz, demo, 1, uma)) return 1;
    std::vector<double> tempos1;
    long pico1 = 0;
    for (int r = 0; r <= rodadas; ++r) {
        const Processo p = roda(batch, args(uma, false), saida);
        if (p.saida != 0) {
            std::fprintf(stderr, "bench_import_process: tarvelo-batch exited %d\n", p.saida);
            return 1;
        }
        if (r > 0) tempos1.push_back(p.segundos), pico1 = std::max(pico1, p.picoKiB);
    }
    const double inicio = mediana(tempos1);

    std::vector<Medida> medidas;
    bool cumpriu = true;
    for (const int linhas : tamanhos) {
        const QString planilha = QDir(raiz).filePath(QString("lista-%1-%2.xlsx").arg(produtos).arg(linhas));
        if (!bench::escrevePlanilhaImportacao(raiz, demo, linhas, planilha)) {
            std::fprintf(stderr, "bench_import_process: the workbook could not be written (python3-openpyxl?)\n");
            return 1;
        }
        Medida m;
        m.linhasPlanilha = linhas;
        std::vector<double> so, tabela, json;
        // One round of each that is not timed warms the caches; the rounds then alternate which
        // side runs first.
        for (int r = 0; r <= rodadas; ++r) {
            Processo pt, pj;
            double s = 0;
            auto processos = [&] {
                pt = roda(batch, args(planilha, false), saida);
                pj = roda(batch, args(planilha, true), saida);
            };
            if (r % 2 == 0) processos();
            s = importaSo(QDir(demo).filePath("korvane.fdb"), planilha, cfg, m.linhasLista);
            if (r % 2 == 1) processos();
            if (pt.saida != 0 || pj.saida != 0) {
                std::fprintf(stderr, "bench_import_process: tarvelo-batch exited %d / %d\n", pt.saida, pj.saida);
                return 1;
            }
            if (r == 0) continue;
            so.push_back(s), tabela.push_back(pt.segundos), json.push_back(pj.segundos);
            m.picoTabela = std::max(m.picoTabela, pt.picoKiB);
            m.picoJson = std::max(m.picoJson, pj.picoKiB);
        }
        m.so = mediana(so), m.tabela = mediana(tabela), m.json = mediana(json);
        medidas.push_back(m);
    }

    std::printf("\nThe import as a whole process at KORVANE, embedded, %d products; median of %d rounds after one "
                "warm-up\n",
                produtos, rodadas);
    std::printf("one-row list (start-up and every run's own cost): %.2f s, peak %.1f MiB\n", inicio, pico1 / 1024.0);
    std::printf("%9s %9s %11s %11s %11s %12s %11s %11s %12s %12s\n", "rows", "lines", "import s", "table s", "json s",
                "rest s", "table MiB", "json MiB", "B/line tab", "B/line json");
    for (const Medida& m : medidas) {
        // What the process spends beyond the import and what every run costs: the list held as
        // text, the work file, the printed table, the end.
        const double resto = m.tabela - m.so - inicio;
        const double bTabela = (m.picoTabela - pico1) * 1024.0 / std::max(1, m.linhasLista);
        const double bJson = (m.picoJson - pico1) * 1024.0 / std::max(1, m.linhasLista);
        // The bytes a line takes are judged at the largest list only: at a small one the caches
        // the lookups fill (the database's pages) weigh more than its lines.
        const bool maior = &m == &medidas.back() && m.linhasLista >= 100000;
        const bool ok = (m.linhasPlanilha != 10000 || std::max(m.tabela, m.json) <= kTargetSeconds) &&
                        (!maior || std::max(bTabela, bJson) <= kTargetBytesPerLine);
        cumpriu = cumpriu && ok;
        std::printf("%9d %9d %11.2f %11.2f %11.2f %12.2f %11.1f %11.1f %12.0f %12.0f %s\n", m.linhasPlanilha,
                    m.linhasLista, m.so, m.tabela, m.json, resto, m.picoTabela / 1024.0, m.picoJson / 1024.0, bTabela,
                    bJson, ok ? "met" : "MISSED");
    }
    // The bytes a line adds from one size to the next, the start-up's memory and caches aside.
    for (size_t i = 1; i < medidas.size(); ++i) {
        const Medida &a = medidas[i - 1], &b = medidas[i];
        const int mais = b.linhasLista - a.linhasLista;
        if (mais <= 0) continue;
        const double t = (b.picoTabela - a.picoTabela) * 1024.0 / mais, j = (b.picoJson - a.picoJson) * 1024.0 / mais;
        const bool ok = std::max(t, j) <= kTargetBytesPerLine;
        cumpriu = cumpriu && ok;
        std::printf("from %d to %d rows: %.0f bytes a line added (table), %.0f (json) %s\n", a.linhasPlanilha,
                    b.linhasPlanilha, t, j, ok ? "met" : "MISSED");
    }
    std::printf("targets: the whole process %.1f s at most for 10 000 rows; at most %.0f bytes of peak memory a "
                "list line, beyond the one-row run at the largest list of 100 000 rows or more, and from one "
                "size to the next\n",
                kTargetSeconds, kTargetBytesPerLine);
    return cumpriu ? 0 : 1;
}
