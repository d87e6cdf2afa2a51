// Times a batch run of a list of 1 000 lines at one store, in price mode (every line loaded,
// priced and saved through the main screen) and in the "Não calcular" mode (prices written
// without calculation), on embedded Firebird and on a server on 127.0.0.1, by blocks (as the run
// goes) and line by line. Next to each run the statements of the run line by line run back to
// back by a minimal loop (the statements of a line in one transaction, each text prepared once)
// on the same attachment in the same run. Prints per line the median time,
// the statements and transactions, the loop's time and the ratio run/loop, and beside the price
// mode the time of one save (F5 after a load) on the same store.
//
//   bench_run [benchmark flags] [--lines N] [--runs N] [--server | --server-location HOST/PORT]
#include "BenchSupport.h"
#include "journal/Diario.h"
#include "batch/Execucao.h"
#include "demo/Schema.h"
#include "UTarvelo/TFormPrincipal.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tarvelo;
using namespace tarvelo::bench;

namespace {

int gLines = 1000;
int gRuns = 3;

QString produto(long long codigo) {
    return QString("insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Classe, Filo, Tabela, Veldra1, "
                   "Veldra2, Veldra3, Veldra4, Veldra5, Veldra6, Custo_Saida, Cat) values (%1, %1, 'PECA %1', 'FAB', "
                   "'ACESSORIOS', 'A', 'NR', 100, 103, 105, 108, 111, 116, 50, 100)")
        .arg(codigo);
}

// Store, head-store and support databases with gLines normal products, a previous calculation
// for each, and a main screen on the store KORVANE.
class Fixture : ScreenFixture {
public:
    Fixture(const QString& mode, const QString& server, const QString& folder, const QString& user,
            const QString& password)
        : ScreenFixture(server, folder, user, password), mode_(mode) {
        QStringList produtos;
        for (int i = 0; i < gLines; ++i) {
            produtos << produto(1000001 + i);
            produtos << QString("insert into Calculo (Codigo, Codigo_Referencia, Data, Nota_Fiscal, Pedido, IPI, "
                                "ICM_Entrada, ICM_Saida, Custo_Saida, CAT) values (%1, %1, '2026-12-01', 60, 60, 5, "
                                "12, 18, 50, 100)")
                            .arg(1000001 + i);
        }
        sql(loja_, produtos);
        openScreen();
        screen_->chPrecoPadrao.setChecked(false);
        check("store choice");
    }

    // A list of n lines: flags, a purchase flag and a new cash price for each product.
    BatchList lista(int n, int volta) const {
        BatchList l;
        for (int i = 0; i < n; ++i) {
            BatchLine x = l.newLine();
            x.set("Codigo", 1000001 + i);
            x.set("CodRef", 1000001 + i);
            x.set("NovoPreco1", 100.0 + (i + volta) % 50);
            x.set("Flag1", std::to_string((i + volta) % 9));
            x.set("ABC", "-");
            x.set("Compras1", "S");
            x.set("Obs", "-");
            l.append(x);
        }
        return l;
    }
    // The run of a list, with the batch flags as the action sets them.
    // `inicio`, when given, is called before each line.
    // How the run goes: as the line loop alone, as "Executar" with its journal, or as "Simular".
    enum class Como { Linhas, ComDiario, Simulacao };
    // `porBloco`: the most lines a block sends together (0: line by line).
    void run(BatchList& l, bool naoCalcular, std::function<void()> inicio = {}, Como como = Como::Linhas,
             int porBloco = linhasPorBlocoPadrao()) {
        OpcoesLote o;
        o.naoCalcular = naoCalcular;
        module().LoteEmExecucao = module().GravacaoLote = true;
        ExecucaoLote e(*screen_, l, o, true);
        e.linhasPorBloco = porBloco;
        if (inicio) e.antesLinha = [&](int, int) { inicio(); };
        std::unique_ptr<DiarioLote> diario;
        screen_->guarded([&] {
            if (como == Como::ComDiario) {
                diario = std::make_unique<DiarioLote>(journals_.path(), "KORVANE",
                                                      identidadeBanco(screen_->Qry_Geral, true), "BENCH",
                                                      QDateTime::currentDateTime(), QString("bench.xml"));
                e.diario = diario.get();
            }
            if (como == Como::Simulacao) e.simula();
            else e.executa();
        });
        module().LoteEmExecucao = module().GravacaoLote = false;
        check("run");
        if (e.feitas != l.count())
            throw std::runtime_error("the run stopped after " + std::to_string(e.feitas) + " lines");
    }
    // A clerk's load of a code and a new cash price, then F5; returns the time of the F5.
    double save(const std::string& codigo) {
        TFormPrincipal& s = *screen_;
        s.userFocus(s.eCodigo);
        s.eCodigo.setText(codigo);
        s.userKey(Key::Enter);
        s.userFocus(s.VlCalculado1);
        s.VlCalculado1.setText("120,00");
        s.userFocus(s.VlCalculado2);
        const auto t0 = Steady::now();
        s.userKey(Key::F5);
        const double ms = msSince(t0);
        check("save");
        return ms;
    }
    TFormPrincipal& screen() { return *screen_; }
    const QString& mode() const { return mode_; }

private:
    void check(const std::string& step) {
        if (dialogs_.shown.empty()) return;
        throw std::runtime_error(step + " showed a dialog: " + lastDialog());
    }
    QString mode_;
    QTemporaryDir journals_;
};

struct Case {
    const char* name;
    bool naoCalcular;
};
const Case kCases[] = {{"price mode (through the main screen, saved)", false},
                       {"\"Não calcular\" (prices written directly)", true}};

struct Result {
    std::string mode, caso, statementList;
    int lines = 0;
    double lineMs = 0, loopMs = 0, saveMs = 0, journalMs = 0, previewMs = 0, byLineMs = 0;
    long statements = 0, transactions = 0, loopTransactions = 0, connects = 0;
    bool priceMode = false;
};
std::vector<Result> gResults;

void measure(benchmark::State& state, Fixture* fx, const Case* c) {
    Connection& conn = fx->screen().AIBZEB;
    Result r;
    r.mode = fx->mode().toStdString();
    r.caso = c->name;
    r.lines = gLines;
    r.priceMode = !c->naoCalcular;
    // The locations are module-wide: the screen reads its own again, as on every activation.
    fx->screen().activate();
    {
        BatchList warm = fx->lista(std::min(gLines, 20), 7);
        fx->run(warm, c->naoCalcular);
    }
    // One recorded run line by line gives the statements and their values for the loop; the
    // counters are those of a run by blocks.
    BatchList l = fx->lista(gLines, 0);
    Recorder rec;
    QSqlDatabase db = conn.database();
    conn.recorder = &rec;
    std::vector<size_t> inicios; // where each line's statements begin
    fx->run(l, c->naoCalcular, [&] { inicios.push_back(rec.statements.size()); }, Fixture::Como::Linhas, 0);
    conn.recorder = nullptr;
    r.statementList = summary(rec.statements);
    {
        BatchList b = fx->lista(gLines, 0);
        db = conn.database();
        const long long n0 = transactionNumber(db);
        const long st0 = conn.statements, co0 = conn.connects;
        fx->run(b, c->naoCalcular);
        db = conn.database();
        r.transactions = static_cast<long>(transactionNumber(db) - n0 - 1);
        r.statements = conn.statements - st0;
        r.connects = conn.connects - co0;
    }
    {
        const long long m0 = transactionNumber(db);
        runLoopByLine(conn, rec.statements, inicios);
        db = conn.database();
        r.loopTransactions = static_cast<long>(transactionNumber(db) - m0 - 1);
    }
    std::vector<double> runs, loops, journaled, previews, byLine;
    int volta = 1;
    for (auto _ : state) {
        // "Simular" of the list the real run with its journal then writes, side by side.
        BatchList p = fx->lista(gLines, volta);
        auto t0 = Steady::now();
        fx->run(p, c->naoCalcular, {}, Fixture::Como::Simulacao);
        previews.push_back(msSince(t0) / gLines);
        BatchList j = fx->lista(gLines, volta);
        t0 = Steady::now();
        fx->run(j, c->naoCalcular, {}, Fixture::Como::ComDiario);
        journaled.push_back(msSince(t0) / gLines);
        BatchList x = fx->lista(gLines, volta);
        t0 = Steady::now();
        fx->run(x, c->naoCalcular);
        const double run = msSince(t0);
        // The same list line by line, and its statements by the minimal loop.
        BatchList y = fx->lista(gLines, volta++);
        t0 = Steady::now();
        fx->run(y, c->naoCalcular, {}, Fixture::Como::Linhas, 0);
        byLine.push_back(msSince(t0) / gLines);
        t0 = Steady::now();
        runLoopByLine(conn, rec.statements, inicios);
        const double loop = msSince(t0);
        runs.push_back(run / gLines);
        loops.push_back(loop / gLines);
        state.SetIterationTime(run / 1000);
    }
    r.lineMs = median(runs);
    r.byLineMs = median(byLine);
    r.loopMs = median(loops);
    r.journalMs = median(journaled);
    r.previewMs = median(previews);
    if (r.priceMode) {
        std::vector<double> saves;
        for (int i = 0; i < 30; ++i) saves.push_back(fx->save(std::to_string(1000001 + i % gLines)));
        r.saveMs = median(saves);
    }
    state.counters["line_ms"] = r.lineMs;
    state.counters["loop_ms"] = r.loopMs;
    state.counters["ratio"] = r.loopMs > 0 ? r.byLineMs / r.loopMs : 0;
    gResults.push_back(r);
}

bool takeRunOption(int& i, int argc, char** argv) {
    const std::string a = argv[i];
    if (a == "--lines" && i + 1 < argc) gLines = std::max(1, std::atoi(argv[++i]));
    else if (a == "--runs" && i + 1 < argc) gRuns = std::max(1, std::atoi(argv[++i]));
    else return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const ServerOptions opt = takeOptions(argc, argv, takeRunOption);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int rc = 0;
    try {
        Places places(opt, "tarvelo-bench-run");
        std::vector<std::unique_ptr<Fixture>> fixtures;
        for (const Places::Place& p : places.list())
            fixtures.push_back(std::make_unique<Fixture>(p.mode, p.server, p.folder, p.user, p.password));

        for (const auto& fx : fixtures)
            for (const Case& c : kCases) {
                const std::string name = std::string("BM_Run/") + fx->mode().section(' ', 0, 0).toStdString() + "/" +
                                         (c.naoCalcular ? "nao_calcular" : "precos");
                benchmark::RegisterBenchmark(name.c_str(), measure, fx.get(), &c)
                    ->Iterations(gRuns)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        benchmark::RunSpecifiedBenchmarks();

        std::printf("\nPer line of a %d-line list (median of the runs; by blocks, as the run goes, and line by "
                    "line; the loop runs the statements of the run line by line, one transaction per line, each "
                    "prepared once):\n",
                    gLines);
        double worst = 0;
        for (const Result& r : gResults) {
            const double ratio = r.loopMs > 0 ? r.byLineMs / r.loopMs : 0;
            worst = std::max(worst, ratio);
            std::printf("%-24s %-46s by blocks %8.3f ms  %6.3f statements  %6.3f transactions  %ld connects; line by "
                        "line %8.3f ms (blocks/lines %.2f)  loop %8.3f ms (%5.1f transactions)  ratio line by "
                        "line/loop %.2f\n",
                        r.mode.c_str(), r.caso.c_str(), r.lineMs, double(r.statements) / r.lines,
                        double(r.transactions) / r.lines, r.connects, r.byLineMs,
                        r.byLineMs > 0 ? r.lineMs / r.byLineMs : 0, r.loopMs, double(r.loopTransactions) / r.lines,
                        ratio);
            if (r.priceMode)
                std::printf("%-24s   a line in price mode %.3f ms beside one save (F5 after a load) %.3f ms\n", "",
                            r.lineMs, r.saveMs);
            std::printf("%-24s   \"Executar\" with its journal %.3f ms (%.2f× the run without it), \"Simular\" %.3f "
                        "ms: preview/real %.2f (target 1.10)\n",
                        "", r.journalMs, r.lineMs > 0 ? r.journalMs / r.lineMs : 0, r.previewMs,
                        r.journalMs > 0 ? r.previewMs / r.journalMs : 0);
            std::printf("%-24s   statements: %s\n", "", r.statementList.c_str());
        }
        if (!gResults.empty()) std::printf("worst ratio line by line/loop: %.2f (target 1.30)\n", worst);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_run: %s\n", e.what());
        rc = 1;
    }
    benchmark::Shutdown();
    return rc;
}
