// Loads products the clerk's way (code, Enter, the load on entering the date) on demo
// catalogues of several sizes, embedded, and prints per size the time per load (median and
// p95), the statements and connects each load makes next to the number its road needs, and
// the ratio of the largest catalogue's time to the smallest one's.
//
//   bench_load [--demo-root DIR] [--sizes 1000,10000,100000] [--rounds N] [benchmark flags]
//
// With --demo-root, DIR/<size>/ is used when it holds a demo made earlier and generated there
// (and kept) when it does not; without it the demos are generated in a temporary folder that
// is removed at the end.
#include "data/Database.h"
#include "demo/Demo.h"
#include "demo/Schema.h"
#include "UTarvelo/TFormPrincipal.h"
#include "promotions/Promocoes.h"
#include "saving/Gravacao.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tarvelo;

namespace {

constexpr double kTargetMs = 50.0;    // a load at the largest catalogue must stay below this
constexpr double kGrowthLimit = 1.5;  // largest / smallest median above this counts as growth
constexpr int kPerKind = 8;           // codes sampled of each kind
const char* const kStore = "KORVANE"; // loads run at a store other than the head store

// What the road of one interactive load asks of the database, statement by statement.
// `variantes` is the number of promotional variants in the loaded product's family;
// `sedeAberta` tells whether the attachment to the head store's database is already open.
struct Estrada {
    int statements = 0;
    int connects = 0;
};
Estrada estradaEsperada(int variantes, bool sedeAberta) {
    (void)variantes; // the panel's look-ups of the variants go with the family's read
    Estrada e;
    e.statements += 1;                // the last-calculation line and the product query, together
    e.statements += 1;                // head-store prices: Produtos joined with Calculo for the code, at the head store
    (void)sedeAberta;                 // the head store's database is the host's: kept open from start-up
    e.statements += 1;                // the previous calculation and the promotion panel's family, together
    return e;
}

struct Amostra {
    long long codigo = 0;
    const char* tipo = "";
    int variantes = 0; // variants in the code's family
};

struct Medida {
    int tamanho = 0;
    std::vector<double> ms; // one entry per timed load
    long long statements = 0, connects = 0;
    long long statementsEsperados = 0, connectsEsperados = 0;
    int divergentes = 0; // loads whose statement or connect count differs from the road
    long long connectsPrimeira = 0, statementsPrimeira = 0;
    int esperadoPrimeira = 0;
    std::string falha; // a load that went wrong
    std::map<std::string, int> porTipo;
};

struct Config {
    QString raiz; // --demo-root
    std::vector<int> tamanhos{1000, 10000, 100000};
    int rodadas = 10;
};

Config gConfig;
std::unique_ptr<QTemporaryDir> gTemp;
std::map<int, Medida> gMedidas;

QString pasta(int tamanho) {
    const QString raiz = gConfig.raiz.isEmpty() ? gTemp->path() : gConfig.raiz;
    return QDir(raiz).filePath(QString::number(tamanho));
}

QString arquivo(int tamanho, const char* chave) {
    for (const demo::StoreFile& f : demo::storeFiles())
        if (f.key == chave) return QDir(pasta(tamanho)).filePath(f.file);
    return {};
}

QString senha() {
    const QByteArray p = qgetenv("TARVELO_PASSWORD");
    return p.isEmpty() ? QStringLiteral("demo") : QString::fromLocal8Bit(p);
}

// A demo of this size: the one in the folder, or a new one.
void preparaDemo(int tamanho) {
    const QString dir = pasta(tamanho);
    if (QFileInfo::exists(QDir(dir).filePath("dbconfig.ini")) && QFileInfo::exists(arquivo(tamanho, "VELDRA"))) {
        std::printf("using the demo of %d products in %s\n", tamanho, qPrintable(dir));
        return;
    }
    std::printf("generating a demo of %d products in %s ...\n", tamanho, qPrintable(dir));
    std::fflush(stdout);
    demo::Options o;
    o.outDir = dir;
    o.products = tamanho;
    const demo::Summary s = demo::generate(o);
    std::printf("%s\n", qPrintable(demo::summaryLine(s)));
}

// Codes of every kind, spread over the catalogue of the store: normal products without
// variants, normal products with variants, variants, imported products.
std::vector<Amostra> sorteia(int tamanho) {
    Connection c("bench-amostra");
    c.setDatabaseName(arquivo(tamanho, kStore));
    c.setParams({"user_name=DEMO", "password=" + senha()});
    c.connect();
    QueryPair q(c, "amostra");
    // A demo made before an index was added to the schema would measure the old plans.
    const tarvelo::Rows ix = q.open("Select Trim(rdb$index_name) as nome From rdb$indices");
    QStringList faltam;
    QRegularExpression criacao("CREATE\\s+(?:DESCENDING\\s+)?INDEX\\s+(\\w+)",
                               QRegularExpression::CaseInsensitiveOption);
    for (auto it = criacao.globalMatch(zebSchemaSql()); it.hasNext();) {
        const QString nome = it.next().captured(1).toUpper();
        bool existe = false;
        for (int i = 0; i < ix.size() && !existe; ++i) existe = ix.text(i, "nome").toUpper() == nome;
        if (!existe) faltam << nome;
    }
    if (!faltam.isEmpty())
        std::printf("WARNING: the demo in %s lacks the indexes %s of the current schema; remove the folder to "
                    "generate it again\n",
                    qPrintable(pasta(tamanho)), qPrintable(faltam.join(", ")));
    const tarvelo::Rows r = q.open("Select Codigo, Codigo_Referencia, Origem_Produto From Produtos Order By Codigo");
    std::map<long long, int> variantes;
    for (int i = 0; i < r.size(); ++i)
        if (r.integer(i, "Codigo") >= 5000000) ++variantes[r.integer(i, "Codigo_Referencia")];
    std::map<std::string, std::vector<Amostra>> tipos;
    for (int i = 0; i < r.size(); ++i) {
        Amostra a;
        a.codigo = r.integer(i, "Codigo");
        const long long ref = r.integer(i, "Codigo_Referencia");
        a.variantes = variantes.count(ref) ? variantes[ref] : 0;
        if (a.codigo >= 5000000) a.tipo = "variant";
        else if (a.codigo < 1000000) continue;
        else if (r.integer(i, "Origem_Produto") == 1) a.tipo = "imported";
        else if (a.variantes > 0) a.tipo = "with variants";
        else a.tipo = "normal";
        tipos[a.tipo].push_back(a);
    }
    std::vector<Amostra> amostra;
    for (auto& [tipo, lista] : tipos) {
        const int n = std::min<int>(kPerKind, static_cast<int>(lista.size()));
        for (int k = 0; k < n; ++k) amostra.push_back(lista[(lista.size() * (2 * k + 1)) / (2 * n)]);
    }
    // Interleave the kinds, so that no kind runs warm on its own.
    std::sort(amostra.begin(), amostra.end(), [](const Amostra& a, const Amostra& b) {
        return (a.codigo * 2654435761LL) % 1000003 < (b.codigo * 2654435761LL) % 1000003;
    });
    return amostra;
}

// One load the clerk's way: focus the code, type it, Enter; the load runs on entering eData.
void carrega(TFormPrincipal& s, const Amostra& a) {
    s.userFocus(s.eCodigo);
    s.eCodigo.setText(std::to_string(a.codigo));
    s.userKey(Key::Enter);
}

// Empty when the product was shown; otherwise what went wrong. Forgets the dialogs shown.
std::string verifica(TFormPrincipal& s, ScriptedDialogs& d, const Amostra& a) {
    std::string erro;
    if (!d.shown.empty()) erro = d.shown.front().text;
    else if (s.focused() != &s.eData) erro = "the focus did not stay on eData";
    else if (s.lblCodigo.caption().empty()) erro = "no product shown";
    d.shown.clear();
    return erro.empty() ? erro : std::to_string(a.codigo) + " (" + a.tipo + "): " + erro;
}

void BM_Load(benchmark::State& state, int tamanho, std::vector<Amostra> amostra) {
    Medida& m = gMedidas[tamanho];
    m.tamanho = tamanho;
    ScriptedDialogs dialogs;
    Clock clock;
    instalaPromocoes();
    instalaGravacao();
    TFormPrincipal s(dialogs, clock, {pasta(tamanho), QDir(pasta(tamanho)).filePath("ListaCalculo")});
    module().LoteEmExecucao = false;
    if (!s.start("Tarvelo", 1, arquivo(tamanho, "VELDRA").toStdString(), "DEMO", senha().toStdString())) {
        state.SkipWithError("start-up failed");
        return;
    }
    s.activate();
    s.chooseStore(kStore);
    dialogs.shown.clear();

    // The first load opens the head store's attachment; one pass warms the caches.
    for (size_t i = 0; i < amostra.size(); ++i) {
        const long long c0 = s.AIBZEB.connects, s0 = s.AIBZEB.statements;
        carrega(s, amostra[i]);
        const std::string erro = verifica(s, dialogs, amostra[i]);
        if (!erro.empty() && m.falha.empty()) m.falha = erro;
        if (i == 0) {
            m.connectsPrimeira = s.AIBZEB.connects - c0;
            m.statementsPrimeira = s.AIBZEB.statements - s0;
            m.esperadoPrimeira = estradaEsperada(amostra[i].variantes, false).statements;
        }
    }

    size_t i = 0;
    for (auto _ : state) {
        const Amostra& a = amostra[i++ % amostra.size()];
        const long long c0 = s.AIBZEB.connects, s0 = s.AIBZEB.statements;
        const auto t0 = std::chrono::steady_clock::now();
        carrega(s, a);
        const auto t1 = std::chrono::steady_clock::now();
        const double segundos = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(segundos);
        m.ms.push_back(segundos * 1000);
        const long long dc = s.AIBZEB.connects - c0, ds = s.AIBZEB.statements - s0;
        const Estrada e = estradaEsperada(a.variantes, true);
        m.connects += dc;
        m.statements += ds;
        m.connectsEsperados += e.connects;
        m.statementsEsperados += e.statements;
        if (dc != e.connects || ds != e.statements) ++m.divergentes;
        ++m.porTipo[a.tipo];
        const std::string erro = verifica(s, dialogs, a);
        if (!erro.empty() && m.falha.empty()) m.falha = erro;
    }
    const double n = std::max<double>(1, static_cast<double>(m.ms.size()));
    state.counters["statements"] = static_cast<double>(m.statements) / n;
    state.counters["road_statements"] = static_cast<double>(m.statementsEsperados) / n;
    state.counters["connects"] = static_cast<double>(m.connects) / n;
    if (!m.falha.empty()) state.SkipWithError(m.falha.c_str());
    s.close();
}

double percentil(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double pos = p * static_cast<double>(v.size() - 1);
    const size_t lo = static_cast<size_t>(pos);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

void resumo() {
    std::printf("\nProduct load at store %s, interactive, embedded (after one warm-up pass)\n", kStore);
    std::printf("%9s %6s %10s %8s %8s %18s %16s %10s\n", "products", "loads", "median ms", "p95 ms", "max ms",
                "statements/load", "connects/load", "off road");
    std::printf("%9s %6s %10s %8s %8s %18s %16s %10s\n", "", "", "", "", "", "(road)", "(road)", "");
    const Medida* menor = nullptr;
    const Medida* maior = nullptr;
    bool falhou = false;
    for (const auto& [tamanho, m] : gMedidas) {
        if (m.ms.empty()) continue;
        const double n = static_cast<double>(m.ms.size());
        char st[32], cn[32];
        std::snprintf(st, sizeof st, "%.2f (%.2f)", m.statements / n, m.statementsEsperados / n);
        std::snprintf(cn, sizeof cn, "%.2f (%.2f)", m.connects / n, m.connectsEsperados / n);
        std::printf("%9d %6zu %10.2f %8.2f %8.2f %18s %16s %10d\n", tamanho, m.ms.size(), percentil(m.ms, 0.5),
                    percentil(m.ms, 0.95), *std::max_element(m.ms.begin(), m.ms.end()), st, cn, m.divergentes);
        std::printf("%9s first load of the screen: %lld statements (road %d), %lld connects (road 0: the head "
                    "store's attachment is kept from start-up); sample:",
                    "", m.statementsPrimeira, m.esperadoPrimeira, m.connectsPrimeira);
        for (const auto& [tipo, k] : m.porTipo) std::printf(" %s %d", tipo.c_str(), k);
        std::printf("\n");
        if (!m.falha.empty()) {
            std::printf("%9s FAILED LOAD %s\n", "", m.falha.c_str());
            falhou = true;
        }
        if (!menor) menor = &m;
        maior = &m;
    }
    if (menor && maior && menor != maior) {
        const double razao = percentil(maior->ms, 0.5) / percentil(menor->ms, 0.5);
        const double razao95 = percentil(maior->ms, 0.95) / percentil(menor->ms, 0.95);
        std::printf("growth %d / %d products: median x%.2f, p95 x%.2f (%s)\n", maior->tamanho, menor->tamanho, razao,
                    razao95, razao > kGrowthLimit ? "GROWS" : "no growth");
    }
    if (maior) {
        const double p95 = percentil(maior->ms, 0.95);
        std::printf("target: p95 below %.0f ms at %d products: %.2f ms (%s)\n", kTargetMs, maior->tamanho, p95,
                    p95 < kTargetMs ? "met" : "MISSED");
    }
    if (falhou) std::printf("some loads failed: see above\n");
}

// Takes our own options out of argv, leaving the rest to the benchmark library.
bool leOpcoes(int& argc, char** argv) {
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::optional<std::string> valor;
        auto opcao = [&](const char* nome) {
            const std::string n = nome;
            if (a == n && i + 1 < argc) {
                valor = argv[++i];
                return true;
            }
            if (a.rfind(n + "=", 0) == 0) {
                valor = a.substr(n.size() + 1);
                return true;
            }
            return false;
        };
        if (opcao("--demo-root")) {
            gConfig.raiz = QString::fromStdString(*valor);
        } else if (opcao("--sizes")) {
            gConfig.tamanhos.clear();
            for (const QString& p : QString::fromStdString(*valor).split(',', Qt::SkipEmptyParts)) {
                bool ok = false;
                const int n = p.trimmed().toInt(&ok);
                if (!ok || n <= 0) {
                    std::fprintf(stderr, "bench_load: bad size '%s'\n", qPrintable(p));
                    return false;
                }
                gConfig.tamanhos.push_back(n);
            }
            std::sort(gConfig.tamanhos.begin(), gConfig.tamanhos.end());
        } else if (opcao("--rounds")) {
            gConfig.rodadas = std::atoi(valor->c_str());
            if (gConfig.rodadas <= 0) {
                std::fprintf(stderr, "bench_load: bad --rounds\n");
                return false;
            }
        } else {
            argv[out++] = argv[i];
        }
    }
    argc = out;
    return !gConfig.tamanhos.empty();
}

} // namespace

int main(int argc, char** argv) {
    if (!leOpcoes(argc, argv)) {
        std::fprintf(stderr, "usage: bench_load [--demo-root DIR] [--sizes 1000,10000,100000] [--rounds N] "
                             "[benchmark flags]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (gConfig.raiz.isEmpty()) {
        gTemp = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath("bench_load-XXXXXX"));
        if (!gTemp->isValid()) {
            std::fprintf(stderr, "bench_load: cannot create a temporary folder\n");
            return 1;
        }
    } else {
        QDir().mkpath(gConfig.raiz);
    }
    try {
        for (int tamanho : gConfig.tamanhos) {
            preparaDemo(tamanho);
            std::vector<Amostra> amostra = sorteia(tamanho);
            if (amostra.empty()) throw std::runtime_error("no products to load");
            benchmark::RegisterBenchmark(("BM_Load/" + std::to_string(tamanho)).c_str(), BM_Load, tamanho, amostra)
                ->Iterations(static_cast<benchmark::IterationCount>(amostra.size()) * gConfig.rodadas)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_load: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    resumo();
    benchmark::Shutdown();
    return 0;
}
