// The window's import beside tarvelo-batch's on the same price list: a list of --rows rows (10 000
// by default, written by openpyxl with make_import_workbook.py) imported at KORVANE on an embedded
// demo, (1) by the tarvelo-batch program with --import-only, (2) by the same headless list screen
// in this process without a window, and (3) by "Importar Excel" on the list screen's window
// (offscreen), with the grid, the progress bar and the event loop as the buyer has them. Prints
// the median of --rounds imports of each and the ratio window / tarvelo-batch (target 1.2 at most).
//
//   QT_QPA_PLATFORM=offscreen bench_import_window [--demo-root DIR] [--rows N] [--products N] [--rounds N]
//
// With --demo-root the demo and the workbook are kept in DIR and used again on the next run.
#include "promotions/Promocoes.h"
#include "saving/Gravacao.h"
#include "UTarvelo/TFormPrincipal.h"
#include "batch/ConfigColunas.h"
#include "batch/Importacao.h"
#include "batch/TFormConfig.h"
#include "batch/TFrmLote.h"
#include "data/Database.h"
#include "ImportWorkbook.h"
#include "qt/LoteDialog.h"
#include "record/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tarvelo;

namespace {

constexpr double kTarget = 1.2;
using Relogio = std::chrono::steady_clock;

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double segundos(const std::function<void()>& f) {
    const auto a = Relogio::now();
    f();
    return std::chrono::duration<double>(Relogio::now() - a).count();
}

// One import on the list screen of the main screen's store; `janela` shows the list screen's
// window while it runs. Returns the lines made.
int importaNaTela(const QString& home, const QString& banco, const QString& planilha, bool janela, double& tempo) {
    ScriptedDialogs dialogs;
    Clock clock;
    TFormPrincipal s(dialogs, clock, Folders{home, QDir(home).filePath("listas")});
    if (!s.start("Tarvelo", 1, banco.toStdString(), "DEMO", "demo")) return -1;
    s.activate();
    s.chooseStore("KORVANE");
    dialogs.onModal = [](Form& f) {
        auto* cfg = dynamic_cast<TFormConfig*>(&f);
        if (!cfg) return false;
        cfg->userClick(cfg->btOk);
        return cfg->modalResultOk();
    };
    TFrmLote lote(s);
    lote.EmpresaLote = "KORVANE";
    std::unique_ptr<qt::LoteDialog> dlg;
    if (janela) {
        dlg = std::make_unique<qt::LoteDialog>(lote);
        dlg->show();
        QCoreApplication::processEvents();
    }
    dialogs.queueAnswer(false);
    dialogs.queueFile(planilha.toStdString());
    tempo = segundos([&] {
        lote.userClick(lote.Button1);
        if (janela) QCoreApplication::processEvents(); // the last block painted
    });
    return lote.csDados.count();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QString raiz;
    int linhas = 10000, produtos = 12000, rodadas = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto valor = [&] { return i + 1 < argc ? QString(argv[++i]) : QString(); };
        if (a == "--demo-root") raiz = valor();
        else if (a == "--rows") linhas = valor().toInt();
        else if (a == "--products") produtos = valor().toInt();
        else if (a == "--rounds") rodadas = std::max(1, valor().toInt());
        else {
            std::fprintf(stderr, "bench_import_window: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    QTemporaryDir tmp;
    if (raiz.isEmpty()) raiz = tmp.path();
    QDir().mkpath(raiz);
    const QString bin = QCoreApplication::applicationDirPath();
    QString demo, home;
    // The home folder: the demo's dbconfig.ini and the column configuration of the list.
    if (!bench::preparaDemo(raiz, produtos, "home", demo, home)) return 1;
    const QString banco = QDir(demo).filePath("veldra.fdb");
    const QString planilha = QDir(raiz).filePath(QString("lista-%1-%2.xlsx").arg(produtos).arg(linhas));
    if (!bench::escrevePlanilhaImportacao(raiz, demo, linhas, planilha)) {
        std::fprintf(stderr, "bench_import_window: the workbook could not be written (python3-openpyxl?)\n");
        return 1;
    }
    instalaPromocoes();
    instalaGravacao();
    instalaLote();
    instalaImportacao();

    // One import of each that is not timed warms the caches; then the rounds.
    std::vector<double> cli, headless, janela;
    int linhasCli = 0, linhasTela = -1, linhasJanela = -1;
    for (int r = 0; r <= rodadas; ++r) {
        QProcess p;
        p.setProcessEnvironment([] {
            auto e = QProcessEnvironment::systemEnvironment();
            e.insert("TARVELO_PASSWORD", "demo");
            return e;
        }());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        const double t = segundos([&] {
            p.start(bin + "/tarvelo-batch",
                    {"--home", home, "--db", banco, "--user", "DEMO", "--store", "KORVANE", "--workbook", planilha,
                     "--import-only", "--json", "--lists", QDir(raiz).filePath("listas")});
            p.waitForFinished(-1);
        });
        if (p.exitCode() != 0) {
            std::fprintf(stderr, "bench_import_window: tarvelo-batch exited %d\n", p.exitCode());
            return 1;
        }
        if (r > 0) cli.push_back(t);
        double th = 0, tj = 0;
        linhasTela = importaNaTela(home, banco, planilha, false, th);
        linhasJanela = importaNaTela(home, banco, planilha, true, tj);
        if (r > 0) headless.push_back(th), janela.push_back(tj);
    }
    linhasCli = linhasTela;
    if (linhasTela <= 0 || linhasJanela != linhasTela) {
        std::fprintf(stderr, "bench_import_window: the imports made %d and %d lines\n", linhasTela, linhasJanela);
        return 1;
    }
    const double c = mediana(cli), h = mediana(headless), j = mediana(janela);
    std::printf("import of %d rows (%d lines) at KORVANE, embedded, median of %d:\n", linhas, linhasCli, rodadas);
    std::printf("  tarvelo-batch --import-only (the whole program): %8.2f s\n", c);
    std::printf("  the headless list screen in this process:         %8.2f s\n", h);
    std::printf("  the list screen's window (offscreen):              %8.2f s\n", j);
    std::printf("  ratio window / tarvelo-batch: %.2f (target %.1f at most)\n", j / c, kTarget);
    std::printf("  ratio window / headless screen: %.2f\n", j / h);
    return j / c <= kTarget ? 0 : 1;
}
