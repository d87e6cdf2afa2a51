#include "engine/Engine.h"
#include "record/Numeric.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvelo {

namespace {

constexpr long long kMaxCentavos = 9'999'999'999; // 99.999.999,99, the widest cash price the field shows

std::string pct(double v) { return formatFixed(v, 2, true) + "%"; }

// The margin the record gives for a cash price of n cents, by the store's own calculation.
// False when the run could not finish (a field that does not read).
bool lucroEm(Registro& r, long long n, double& lucro, double* custo = nullptr) {
    r.VlCalculado1.setValue(static_cast<double>(n) / 100);
    r.eLucro.setText("?"); // left as it is only when the run stops before the margin
    Calcular(r);
    try {
        lucro = r.eLucro.value();
        if (custo) *custo = r.eCusto.value();
        return true;
    } catch (const ConversionError&) { return false; }
}

const char* const kSemCalculo = "O cálculo não pode ser feito com os valores da tela: confira os campos.";

} // namespace

bool simulaPrecoDigitado(const Registro& tela, Registro& r, double vista, PrecosDigitados& out) {
    r.copiaDe(tela);
    try {
        r.VlCalculado1.setValue(vista);
        DerivaPrecos(r);
        r.eLucro.setText("?");
        Calcular(r);
        for (size_t i = 0; i < 6; ++i) out.precos[i] = r.calculados[i]->value();
        out.lucro = r.eLucro.value();
        return true;
    } catch (const ConversionError&) { return false; }
}

SolucaoMargem resolvePrecoPelaMargem(const Registro& tela, Registro& r, double alvo) {
    SolucaoMargem res;
    Perfil perfil;
    if (!perfilDaLoja(tela.loja(), perfil)) {
        res.motivo = kLojaSemCalculo;
        return res;
    }
    if (tela.codigo() <= 0) {
        res.motivo = "Nenhum produto carregado.";
        return res;
    }
    r.copiaDe(tela);

    // The cost grows with the price by the exit rates: cost = fixo + taxa × price on the
    // prices that matter. Two far prices give both, and with them the margin's limit.
    const long long n1 = 1'000'000, n2 = 100'000'000;
    double m1 = 0, m2 = 0, c1 = 0, c2 = 0;
    if (!lucroEm(r, n1, m1, &c1) || !lucroEm(r, n2, m2, &c2)) {
        res.motivo = kSemCalculo;
        return res;
    }
    const double p1 = n1 / 100.0, p2 = n2 / 100.0;
    const double taxa = (c2 - c1) / (p2 - p1);
    const double fixo = c1 - taxa * p1;
    const double limite = 100 * (1 - taxa);
    const std::string pedido = "Nenhum preço dá uma margem de " + pct(alvo);
    if (std::abs(fixo) < 0.005) {
        res.motivo = pedido + ": com custo zero, a margem é " + pct(m2) + " em qualquer preço.";
        return res;
    }
    // With a cost the margin rises with the price towards the limit; with credits larger than
    // the cost it falls towards it.
    const int sentido = fixo > 0 ? 1 : -1;
    if (sentido * (alvo - limite) >= 0) {
        res.motivo = sentido > 0
                         ? pedido + ": os impostos e despesas de saída desta loja já levam " + pct(100 * taxa) +
                               " do preço, e a margem fica sempre abaixo de " + pct(limite) + "."
                         : pedido + ": com os créditos de entrada deste produto, a margem fica sempre acima de " +
                               pct(limite) + ".";
        return res;
    }

    // A bracket around the estimate, on whole cents, then halving it. The crossing is located
    // on the margin of the calculated cost before its rounding to the cent, which moves
    // steadily with the price; the price is then chosen by the margin the screen shows.
    const double estimado = 100 * fixo / (limite - alvo) * 100;
    const long long n0 = std::llround(std::clamp(estimado, 1.0, static_cast<double>(kMaxCentavos)));
    struct Ponto {
        long long n = 0;
        double mostrado = 0, exato = 0;
    };
    bool falhou = false;
    auto avalia = [&](long long n) {
        Ponto p{n, 0, 0};
        double custo = 0;
        if (!lucroEm(r, n, p.mostrado, &custo)) falhou = true;
        p.exato = 100 - custo * 100 / (static_cast<double>(n) / 100);
        return p;
    };
    auto alcanca = [&](const Ponto& p) { return sentido * (p.exato - alvo) >= 0; };
    Ponto lo, hi = avalia(n0);
    if (alcanca(hi)) {
        for (long long passo = 1; !falhou; passo *= 2) {
            if (hi.n - passo < 1) {
                lo = Ponto{};
                break;
            }
            lo = avalia(hi.n - passo);
            if (!alcanca(lo)) break;
            hi = lo;
        }
    } else {
        lo = hi;
        for (long long passo = 1; !falhou; passo *= 2) {
            if (lo.n + passo > kMaxCentavos) {
                res.motivo = pedido + ": ela pede um preço acima de " + formatFixed(kMaxCentavos / 100.0, 2, true) +
                             ".";
                return res;
            }
            hi = avalia(lo.n + passo);
            if (alcanca(hi)) break;
            lo = hi;
        }
    }
    while (!falhou && hi.n - lo.n > 1) {
        const Ponto meio = avalia(lo.n + (hi.n - lo.n) / 2);
        (alcanca(meio) ? hi : lo) = meio;
    }
    // The nearest shown margin around the crossing: a cent either way while that comes nearer
    // (the cost's rounding to the cent makes the margin wobble on cheap prices).
    auto melhor = [&](const Ponto& a, const Ponto& b) {
        const double da = std::abs(a.mostrado - alvo), db = std::abs(b.mostrado - alvo);
        if (da != db) return da < db;
        return std::abs(a.exato - alvo) < std::abs(b.exato - alvo);
    };
    Ponto escolhido = (lo.n >= 1 && melhor(lo, hi)) ? lo : hi;
    for (int volta = 0; volta < 50 && !falhou; ++volta) {
        Ponto vizinho = escolhido;
        for (long long n : {escolhido.n - 1, escolhido.n + 1}) {
            if (n < 1 || n > kMaxCentavos) continue;
            const Ponto p = avalia(n);
            if (melhor(p, vizinho)) vizinho = p;
        }
        if (vizinho.n == escolhido.n) break;
        escolhido = vizinho;
    }
    if (falhou) {
        res.motivo = kSemCalculo;
        return res;
    }
    res.ok = true;
    res.exato = static_cast<double>(escolhido.n) / 100;
    res.lucroExato = escolhido.mostrado;

    // The standard prices just below and just above, and the margin the screen shows for each.
    double abaixo = 0, acima = 0, ignorado = 0;
    const auto& lista = tela.precosPadrao;
    vizinhosPadrao(lista, std::nextafter(res.exato, -std::numeric_limits<double>::infinity()), abaixo, ignorado);
    vizinhosPadrao(lista, std::nextafter(res.exato, std::numeric_limits<double>::infinity()), ignorado, acima);
    PrecosDigitados d;
    if (abaixo > 0 && simulaPrecoDigitado(tela, r, abaixo, d)) {
        res.temAbaixo = true;
        res.abaixo = abaixo;
        res.lucroAbaixo = d.lucro;
    }
    if (acima > 0 && simulaPrecoDigitado(tela, r, acima, d)) {
        res.temAcima = true;
        res.acima = acima;
        res.lucroAcima = d.lucro;
    }
    return res;
}

} // namespace tarvelo
