// Times Calcular and the cash-price exit on the headless record and the same arithmetic on
// plain doubles in the same run, and prints the ratio.
#include "engine/Engine.h"
#include "record/Numeric.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace tarvelo;

namespace {

// The record is built from references to dialogs and clock, so both are declared before it and
// outlive it. The field texts, with decimal commas, are the same numbers BM_CalcularDoubles passes
// as doubles; change both together or the ratio compares different work.
struct Setup {
    ScriptedDialogs dialogs;
    Clock clock;
    Registro r{dialogs, clock};
    Setup() {
        ligaCalculo(r);
        r.eLojas.setText("VELDRA");
        Produto p;
        p.Codigo = 1234567;
        p.Nome = "GUIDAO";
        p.Fabricante = "FAB";
        p.Filo = "A";
        r.MostraProduto(p);
        r.eNF.setText("100,00");
        r.ePedido.setText("100,00");
        r.eIPI_Entrada.setText("10");
        r.ePIS_Entrada.setText("1,65");
        r.eCofins_Entrada.setText("7,6");
        r.eICMS_Entrada.setText("12");
        r.VlCalculado1.setText("300,00");
        r.precosPadrao = {9.90, 49.90, 99.90, 104.90, 109.90, 114.90, 119.90, 124.90, 129.90, 999.90};
    }
};

// Profile A's arithmetic on doubles: the same sums and products, no fields and no rounding.
double perfilADoubles(double nf, double pedido, double ipi, double pis, double cofins, double icms, double vista) {
    // With the benchmark's inputs, vIpi is 10 and base 110, so fabrica is 100 + 10 + 1.815 + 8.36
    // + 3.85 = 124.025; custo comes to 228.20 and the result to about 23.93.
    const double vIpi = ipi / 100 * nf;
    const double base = nf + vIpi;
    const double vPis = pis / 100 * base, vCofins = base * (cofins / 100);
    // icms only switches the fixed 3.5 rate on or off: 12 gives 3.5% of 110 = 3.85, and 0 gives 0.
    const double vIcmsE = (icms > 0 ? 3.5 : 0) / 100 * (nf + vIpi);
    const double fabrica = pedido + vIpi + vPis + vCofins + vIcmsE;
    const double vIcmsS = vista / 100 * 7.1 - vIcmsE;
    const double vPisS = vista / 100 * 1.65 - vPis, vCofinsS = vista / 100 * 7.6 - vCofins;
    const double desp = vista * (17.0 / 100);
    const double irpj = vista * 1.9 * 0.01, csll = vista * 1.3 * 0.01, prev = vista * 2.2 * 0.01,
                 fgts = vista * 0.65 * 0.01;
    const double custo = fabrica + desp + prev + fgts + irpj + csll + vIcmsS + vPisS + vCofinsS;
    const double filial = fabrica + (vPisS + vCofinsS + vIcmsS + prev + csll + irpj + fgts + 0.05 * vista) / 2;
    // vista must not be zero, as it divides here. For finite values filial * 0 adds nothing, but
    // it keeps the branch sum part of the returned expression.
    return 100 - custo * 100 / vista + filial * 0;
}

// Mean times in nanoseconds, filled by RatioReporter and read by main; 0 means that benchmark was
// not reported.
double gRecord = 0, gDoubles = 0, gExitRecord = 0, gMargem = 0;

void BM_CalcularRecord(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        Calcular(s.r);
        benchmark::DoNotOptimize(s.r.eLucro.text().data());
    }
    // Set after the loop, so reading the margin is not timed.
    state.counters["lucro"] = s.r.eLucro.value();
}

void BM_CalcularDoubles(benchmark::State& state) {
    // Volatile makes each iteration load the inputs again, so the arithmetic cannot be folded into
    // a constant.
    volatile double nf = 100, pedido = 100, ipi = 10, pis = 1.65, cofins = 7.6, icms = 12, vista = 300;
    for (auto _ : state) {
        double m = perfilADoubles(nf, pedido, ipi, pis, cofins, icms, vista);
        benchmark::DoNotOptimize(m);
    }
}

void BM_CashPriceExitRecord(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        // The price is typed again in each iteration, so this write is part of the measured time.
        s.r.VlCalculado1.setText("300,00");
        s.r.VlCalculado1.OnExit(); // derive the other prices, then calculate
        benchmark::DoNotOptimize(s.r.VlBalcao6.text().data());
    }
}

// The cash price for a wanted margin, solved on a scratch copy of the record (made once, as the
// dialog keeps it), with the standard neighbours and their margins.
void BM_PrecoPelaMargem(benchmark::State& state) {
    Setup s;
    // Adds 4.90, 9.90 up to 9999.90 to the ten prices of Setup; the sort restores the ascending
    // order that appending broke.
    for (int k = 1; k <= 2000; ++k) s.r.precosPadrao.push_back(k * 5 - 0.1);
    std::sort(s.r.precosPadrao.begin(), s.r.precosPadrao.end());
    ScriptedDialogs silencio;
    Registro rascunho(silencio, s.clock);
    double alvo = 20;
    for (auto _ : state) {
        const SolucaoMargem m = resolvePrecoPelaMargem(s.r, rascunho, alvo);
        benchmark::DoNotOptimize(m.exato);
        // The target climbs from 20 in steps of 0.37 and returns to 20 once it reaches 35 or more,
        // so successive solves differ.
        alvo = alvo >= 35 ? 20 : alvo + 0.37;
    }
}

void BM_FieldWrite(benchmark::State& state) {
    Setup s;
    double v = 1.125;
    for (auto _ : state) {
        s.r.vIPI_Entrada.setValue(v);
        // The value moves on so that successive writes are not the same number.
        v += 0.0001;
        benchmark::DoNotOptimize(s.r.vIPI_Entrada.text().data());
    }
}

BENCHMARK(BM_CalcularRecord);
BENCHMARK(BM_CalcularDoubles);
BENCHMARK(BM_CashPriceExitRecord);
BENCHMARK(BM_FieldWrite);
BENCHMARK(BM_PrecoPelaMargem);

// Keeps the mean time per iteration of each benchmark for the closing ratio line.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The base call keeps the usual console table. Names must match exactly, so aggregate rows
    // such as a _mean are passed over and the last repetition wins.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // The registrations set no time unit, so the library's default, nanoseconds, applies;
            // main's division by 1000 relies on it.
            const double ns = r.GetAdjustedRealTime();
            const std::string n = r.benchmark_name();
            if (n == "BM_CalcularRecord") gRecord = ns;
            else if (n == "BM_CalcularDoubles") gDoubles = ns;
            else if (n == "BM_CashPriceExitRecord") gExitRecord = ns;
            else if (n == "BM_PrecoPelaMargem") gMargem = ns;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark filter can leave the doubles out; the check then avoids a division by zero.
    if (gDoubles > 0) {
        std::printf("Calcular on the record: %.2f us; cash-price exit (derive + calculate): %.2f us; "
                    "the same arithmetic on doubles: %.3f us; ratio record/doubles: %.0f\n",
                    gRecord / 1000, gExitRecord / 1000, gDoubles / 1000, gRecord / gDoubles);
    }
    if (gMargem > 0) {
        std::printf("Cash price for a wanted margin (solve, neighbours and their margins): %.1f us", gMargem / 1000);
        if (gRecord > 0) std::printf(", %.1f Calcular runs' worth", gMargem / gRecord);
        std::printf("; target well under 1 000 us\n");
    }
    benchmark::Shutdown();
    return 0;
}
