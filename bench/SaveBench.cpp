// Times a save (F5 on the main screen, after the product was loaded the user's way) of a normal
// product without variants and of one with 50 000, 70 000, 80 000 and 90 000 variants, on
// embedded Firebird and on a server on 127.0.0.1, and next to each the same statements run back
// to back by a minimal loop (prepare, bind, execute, commit, one transaction each) on the same
// attachment in the same run. Prints per save the median times, the statements, the
// transactions and the ratio save/loop.
//
//   bench_save [benchmark flags] [--saves N] [--server | --server-location HOST/PORT]
//
// --server starts a private server through scripts/fbserver.sh on a free port and stops it at
// the end; --server-location uses a running one with ISC_USER/ISC_PASSWORD.
#include "BenchSupport.h"
#include "demo/Schema.h"
#include "UTarvelo/TFormPrincipal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::bench;

namespace {

// --- the fixture -----------------------------------------------------------------------------

QString produto(long long codigo, long long ref, const QString& nome, double v1) {
    return QString("insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Classe, Filo, Obs, Veldra1, "
                   "Veldra2, Veldra3, Veldra4, Veldra5, Veldra6, Custo_Saida, Cat) values (%1, %2, '%3', 'FAB', "
                   "'ACESSORIOS', 'A', 'guardar', %4, %4, %4, %4, %4, %4, 50, 100)")
        .arg(codigo)
        .arg(ref)
        .arg(nome)
        .arg(v1);
}

// Store, head-store and support databases with a plain product (1000001) and a family (1000002)
// with its 50 000, 70 000, 80 000 and 90 000 variants, and a main screen on the store KORVANE.
class Fixture : ScreenFixture {
public:
    Fixture(const QString& mode, const QString& server, const QString& folder, const QString& user,
            const QString& password)
        : ScreenFixture(server, folder, user, password), mode_(mode) {
        sql(suporte_,
            {"insert into Propriedade (ID, NOME, VALOR) values (2, 'PERMISSAO_CALCULO_50000', '" + user + "')"});
        sql(loja_, {produto(1000001, 1000001, "GUIDAO", 100), produto(1000002, 1000002, "MANETE", 100),
                    produto(5000002, 1000002, "MANETE 50", 90), produto(7000002, 1000002, "MANETE 70", 90),
                    produto(8000002, 1000002, "MANETE 80", 90), produto(9000002, 1000002, "MANETE 90", 90),
                    "insert into Tabela (Codigo, Promocao, Loja) values (1, '90000', 'X')",
                    "insert into Tabela (Codigo, Promocao, Loja) values (2, 'NULO', 'X')"});
        sql(veldra_, {produto(1000001, 1000001, "GUIDAO", 100), produto(1000002, 1000002, "MANETE", 100)});
        openScreen();
        check("store choice");
    }

    // Loads a code the user's way and types a cash price, with snapping off.
    void load(const std::string& codigo) {
        TFormPrincipal& s = *screen_;
        s.chPrecoPadrao.setChecked(false);
        s.userFocus(s.eCodigo);
        s.eCodigo.setText(codigo);
        s.userKey(Key::Enter);
        s.userFocus(s.VlCalculado1);
        s.VlCalculado1.setText("100,00");
        s.userFocus(s.VlCalculado2);
        if (!s.CalculoAlterado) throw std::runtime_error("no calculation after loading " + codigo);
        check("load of " + codigo);
    }
    // The locations are module-wide: the screen reads its own again, as on every activation.
    void activate() {
        screen_->activate();
        check("activation");
    }
    // F5, as the clerk presses it.
    void save() { screen_->userKey(Key::F5); }
    void checkSaved() {
        check("save");
        if (screen_->Panel1.caption() != "Final de Gravação")
            throw std::runtime_error("the save did not end: " + screen_->Panel1.caption());
    }
    TFormPrincipal& screen() { return *screen_; }
    const QString& mode() const { return mode_; }

private:
    void check(const std::string& step) {
        if (dialogs_.shown.empty()) return;
        QFile log(QDir(home_.path()).filePath("ZEBError.log"));
        const std::string logged = log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string();
        throw std::runtime_error(step + " showed a dialog: " + lastDialog() + "\n" + logged);
    }
    QString mode_;
};

// --- the measurements ------------------------------------------------------------------------

struct Case {
    const char* name;
    const char* codigo;
};
const Case kCases[] = {{"normal product without variants", "1000001"},
                       {"normal product with 50000/70000/80000/90000 variants", "1000002"}};

struct Result {
    std::string mode, product, statementList;
    int saves = 0;
    double saveMs = 0, loopMs = 0;
    long statements = 0, recorded = 0, transactions = 0, loopTransactions = 0, connects = 0;
};
std::vector<Result> gResults;
int gSaves = 200;

void measure(benchmark::State& state, Fixture* fx, const Case* c) {
    TFormPrincipal& s = fx->screen();
    Connection& conn = s.AIBZEB;
    Result r;
    r.mode = fx->mode().toStdString();
    r.product = c->name;

    fx->activate();
    // Two saves to warm up (the engine's first use of a table may start a transaction of its own).
    for (int i = 0; i < 2; ++i) {
        fx->load(c->codigo);
        fx->save();
        fx->checkSaved();
    }
    // One recorded save gives the statements and their values; its counters are the save's.
    fx->load(c->codigo);
    Recorder rec;
    const long st0 = conn.statements, co0 = conn.connects;
    conn.recorder = &rec;
    fx->save();
    conn.recorder = nullptr;
    fx->checkSaved();
    r.statements = conn.statements - st0;
    r.connects = conn.connects - co0;
    r.recorded = static_cast<long>(rec.statements.size());
    r.statementList = summary(rec.statements);
    QSqlDatabase db = conn.database();
    for (int i = 0; i < 3; ++i) runLoop(db, rec.statements);

    // Save and loop in turns. The database's transaction numbers, read around each (outside
    // the timing), count the transactions each really started.
    std::vector<double> saves, loops;
    long saveTx = -1, loopTx = -1;
    auto countTx = [](long& seen, long long n) {
        if (seen >= 0 && seen != n) std::fprintf(stderr, "warning: %lld transactions, %ld before\n", n, seen);
        seen = std::max<long>(seen, static_cast<long>(n));
    };
    for (auto _ : state) {
        fx->load(c->codigo);
        db = conn.database();
        const long long n0 = transactionNumber(db);
        const long s0 = conn.statements, c0 = conn.connects;
        auto t0 = Steady::now();
        fx->save();
        const double save = msSince(t0);
        fx->checkSaved();
        if (conn.statements - s0 != r.statements || conn.connects - c0 != r.connects)
            std::fprintf(stderr, "warning: a save ran %ld statements and %ld connects, the recorded one %ld and %ld\n",
                         conn.statements - s0, conn.connects - c0, r.statements, r.connects);
        const long long n1 = transactionNumber(db);
        t0 = Steady::now();
        runLoop(db, rec.statements);
        const double loop = msSince(t0);
        const long long n2 = transactionNumber(db);
        countTx(saveTx, n1 - n0 - 1); // less the reading of n1
        countTx(loopTx, n2 - n1 - 1);
        saves.push_back(save);
        loops.push_back(loop);
        state.SetIterationTime(save / 1000);
    }
    r.transactions = saveTx;
    r.loopTransactions = loopTx;
    r.saves = static_cast<int>(saves.size());
    r.saveMs = median(saves);
    r.loopMs = median(loops);
    state.counters["save_ms"] = r.saveMs;
    state.counters["loop_ms"] = r.loopMs;
    state.counters["ratio"] = r.loopMs > 0 ? r.saveMs / r.loopMs : 0;
    state.counters["stmts"] = static_cast<double>(r.statements);
    state.counters["trans"] = static_cast<double>(r.transactions);
    state.counters["connects"] = static_cast<double>(r.connects);
    gResults.push_back(r);
}

// Takes our own options out of argv before the benchmark library reads it.
bool takeSaveOption(int& i, int argc, char** argv) {
    const std::string a = argv[i];
    if (a == "--saves" && i + 1 < argc) gSaves = std::max(1, std::atoi(argv[++i]));
    else if (a.rfind("--saves=", 0) == 0) gSaves = std::max(1, std::atoi(a.c_str() + 8));
    else return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const ServerOptions opt = takeOptions(argc, argv, takeSaveOption);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int rc = 0;
    try {
        // Declared before the screens, so that their attachments close before the server stops.
        Places places(opt, "tarvelo-bench-save");
        std::vector<std::unique_ptr<Fixture>> fixtures;
        for (const Places::Place& p : places.list())
            fixtures.push_back(std::make_unique<Fixture>(p.mode, p.server, p.folder, p.user, p.password));

        for (const auto& fx : fixtures)
            for (const Case& c : kCases) {
                const std::string name = "BM_Save/" + fx->mode().section(' ', 0, 0).toStdString() + "/" + c.codigo;
                benchmark::RegisterBenchmark(name.c_str(), measure, fx.get(), &c)
                    ->Iterations(gSaves)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        benchmark::RunSpecifiedBenchmarks();

        std::printf("\nPer save (median of the saves; the loop runs the same statements, one transaction each):\n");
        double worst = 0;
        for (const Result& r : gResults) {
            const double ratio = r.loopMs > 0 ? r.saveMs / r.loopMs : 0;
            worst = std::max(worst, ratio);
            std::printf("%-24s %-54s %8.3f ms  %2ld statements  %2ld transactions  %ld connects  "
                        "loop %8.3f ms (%ld statements, %ld transactions)  ratio save/loop %.2f\n",
                        r.mode.c_str(), r.product.c_str(), r.saveMs, r.statements, r.transactions, r.connects, r.loopMs,
                        r.recorded, r.loopTransactions, ratio);
            std::printf("%-24s   statements: %s\n", "", r.statementList.c_str());
        }
        if (!gResults.empty()) std::printf("worst ratio save/loop: %.2f (target 1.30)\n", worst);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_save: %s\n", e.what());
        rc = 1;
    }
    benchmark::Shutdown();
    return rc;
}
