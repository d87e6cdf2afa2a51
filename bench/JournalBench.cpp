// bench_journal: the undo's reading of a journal of 200 000 lines (--lines N), written as runs write
// them (a save's rows of four tables a line), beside the work any reader of the rows must do in
// the same run: reading the file's bytes, and parsing every line's JSON. Then the check of every
// value against its column, and the memory the reader holds for the rows, per row and against
// the file's size.
#include "journal/Diario.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tarvelo;

namespace {

using Steady = std::chrono::steady_clock;
double msSince(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Bytes the program has allocated now.
size_t emUso() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

const char* const kPrecos[] = {"veldra1", "veldra2", "veldra3", "veldra4", "veldra5", "veldra6", "veldraant1",
                               "veldraant2", "veldraant3", "veldraant4", "custo_saida", "custo_filial", "preco_fabrica"};
const char* const kCalculo[] = {"vlr_avista", "vlr_30dd", "vlr_3060dd", "vlr_306090dd", "vlr_balcao1", "vlr_balcao2",
                                "custo_saida", "lucro", "vlr_filial", "vlr_despesa", "vlr_icms", "vlr_fgts"};
const char* const kAnteriores[] = {"preco1", "preco2", "preco3", "preco4", "preco5", "preco6", "custo_saida",
                                   "custo_filial", "preco_fabrica"};

// What a priced line of a run journals: its product, its calculation, a flag and its previous prices.
EntradaDiario entrada(int linha) {
    const long long codigo = 1000000 + linha % 50000;
    const double p = 10 + (linha % 997) * 0.37;
    auto precos = [&](const auto& colunas, double base) {
        QJsonObject o;
        int k = 0;
        for (const char* c : colunas) o[c] = std::round((base + k++ * 1.13) * 100) / 100;
        return o;
    };
    const QDateTime agora(QDate(2026, 12, 22), QTime(10, 0).addMSecs(linha * 7));
    QJsonObject calcAntes = precos(kCalculo, p), calcDepois = precos(kCalculo, p * 1.1);
    calcAntes["hora"] = QJsonObject{{"time", agora.time().addSecs(-60).toString("hh:mm:ss.zzz")}};
    calcDepois["hora"] = QJsonObject{{"time", agora.time().toString("hh:mm:ss.zzz")}};
    calcAntes["usuario"] = "ANA";
    calcDepois["usuario"] = "LOTE";
    calcDepois["data"] = QJsonObject{{"ts", agora.toString("yyyy-MM-dd 00:00:00.000")}};
    calcAntes["data"] = QJsonObject{{"ts", "2026-11-30 00:00:00.000"}};
    return {linha,
            codigo,
            {{"produtos", {{"codigo", static_cast<double>(codigo)}}, precos(kPrecos, p), precos(kPrecos, p * 1.1)},
             {"calculo", {{"codigo", static_cast<double>(codigo)}}, calcAntes, calcDepois},
             {"n_promocao", {{"produto", static_cast<double>(codigo)}}, QJsonObject{{"flag1", 0}}, QJsonObject{{"flag1", 3}}},
             {"preco_anterior", {{"codigo_promocional", static_cast<double>(codigo)}}, precos(kAnteriores, p * 0.9),
              precos(kAnteriores, p)}}};
}

// The columns the entries name, as the schema declares them.
CatalogoDiario catalogo() {
    CatalogoDiario c;
    const ColunaBanco duplo{27, 0, 0, 0, false}, inteiro{8, 0, 0, 0, true};
    for (const char* col : kPrecos) c["produtos"][col] = duplo;
    for (const char* col : kCalculo) c["calculo"][col] = duplo;
    for (const char* col : kAnteriores) c["preco_anterior"][col] = duplo;
    c["produtos"]["codigo"] = c["calculo"]["codigo"] = c["preco_anterior"]["codigo_promocional"] = inteiro;
    c["n_promocao"]["produto"] = inteiro;
    c["n_promocao"]["flag1"] = {8, 0, 0, 0, false};
    c["calculo"]["hora"] = {13, 0, 0, 0, false};
    c["calculo"]["data"] = {35, 0, 0, 0, false};
    c["calculo"]["usuario"] = {37, 0, 0, 60, false};
    return c;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int linhas = 200000, rodadas = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--lines") == 0) linhas = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--rounds") == 0) rodadas = std::atoi(argv[++i]);
    }
    QTemporaryDir tmp(QDir::tempPath() + "/tarvelo-bench-journal-XXXXXX");
    IdentidadeBanco banco;
    banco.local = "bench";
    banco.id = "bench";
    banco.ids = {banco.id};
    const QByteArray segredo(32, 'b');
    banco.chaves = {{idChaveDiario(segredo), segredo}};

    // The journal, written in blocks of 5 000 lines (one sync each, as a run that writes in blocks).
    QString caminho;
    {
        const auto t0 = Steady::now();
        DiarioLote d(tmp.path() + "/journal", "KORVANE", banco, "BENCH", QDateTime::currentDateTime(), "lista.xlsx");
        caminho = d.caminho();
        for (int de = 1; de <= linhas; de += 5000) {
            std::vector<EntradaDiario> bloco;
            for (int l = de; l < de + 5000 && l <= linhas; ++l) bloco.push_back(entrada(l));
            d.anota(bloco, [] {});
        }
        d.encerra(QDateTime::currentDateTime(), linhas, "");
        std::printf("journal: %d lines, %.1f MB, written in %.0f ms\n", linhas, QFile(caminho).size() / 1e6,
                    msSince(t0));
    }
    const double mb = QFile(caminho).size() / 1e6;

    std::vector<double> bytes, json, leitura, valores;
    size_t memoria = 0;
    for (int r = 0; r < rodadas; ++r) {
        // The file's bytes alone.
        auto t0 = Steady::now();
        {
            const int fd = ::open(QFile::encodeName(caminho).constData(), O_RDONLY | O_CLOEXEC);
            std::vector<char> b(1 << 20);
            while (::read(fd, b.data(), b.size()) > 0) {}
            ::close(fd);
        }
        bytes.push_back(msSince(t0));
        // Every line's JSON parsed: what any reader of the rows does.
        t0 = Steady::now();
        {
            QFile f(caminho);
            f.open(QIODevice::ReadOnly);
            size_t objetos = 0;
            while (!f.atEnd()) {
                const QByteArray l = f.readLine();
                objetos += QJsonDocument::fromJson(l.mid(l.indexOf('{'))).isObject();
            }
            if (objetos != static_cast<size_t>(linhas) + 2) std::printf("parsed %zu objects\n", objetos);
        }
        json.push_back(msSince(t0));
        // The undo's reading: checksums, the signature chain, the form, the compact rows.
        const size_t antes = emUso();
        t0 = Steady::now();
        const LeituraDiario d(caminho);
        if (!d.autentico(banco)) std::printf("the journal's signature did not match\n");
        leitura.push_back(msSince(t0));
        memoria = emUso() - antes;
        t0 = Steady::now();
        confereValores(d, catalogo());
        valores.push_back(msSince(t0));
        if (d.linhas() != linhas) std::printf("read %d lines\n", d.linhas());
    }
    const double b = median(bytes), j = median(json), l = median(leitura), v = median(valores);
    std::printf("the file's bytes     %9.1f ms  %7.0f MB/s\n", b, mb / b * 1000);
    std::printf("JSON of every line   %9.1f ms  %7.0f MB/s\n", j, mb / j * 1000);
    std::printf("the undo's reading   %9.1f ms  %7.0f MB/s  (%.2f x the JSON alone; %.1f us a line)\n", l,
                mb / l * 1000, l / j, l * 1000 / linhas);
    std::printf("every value checked  %9.1f ms\n", v);
    const double rows = linhas * 4.0;
    std::printf("memory held          %9.1f MB  (%.0f bytes a row, %.2f x the file)\n", memoria / 1e6,
                memoria / rows, memoria / 1e6 / mb);
    return 0;
}
