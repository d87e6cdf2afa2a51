#include "record/CodeRanges.h"
#include "engine/Engine.h"

#include <algorithm>

namespace tarvelo {

double PrecoPadrao(const Registro& r, double valor, double piso) {
    if (!r.chPrecoPadrao.checked()) return valor;
    const std::vector<double>& lista = r.precosPadrao;
    if (lista.empty()) return valor;
    const double lo = lista.front(), hi = lista.back();
    if (valor <= lo || valor >= hi) return valor;
    const double v = std::max(valor, piso);
    if (v >= hi) return v;
    // The list is ascending: `above` is the first price >= v, `below` the last price <= v.
    auto it = std::lower_bound(lista.begin(), lista.end(), v);
    const double above = *it;
    const double below = (*it == v) ? v : *(it - 1);
    double result = (v - below < above - v) ? below : above;
    if (piso != 0 && result == piso) {
        if (result != above) {
            result = above;
        } else {
            auto next = std::upper_bound(lista.begin(), lista.end(), above);
            result = next == lista.end() ? above : *next;
        }
    }
    return result;
}

double fatorBalcao(double vista) {
    struct Faixa { double ate; double fator; };
    static constexpr Faixa kFaixas[] = {{0, 0},   {1, 2},    {5, 1.5},  {10, 1.3}, {18, 1.2},  {25, 1.13},
                                        {35, 1.1}, {55, 1.05}, {70, 1.03}, {80, 1.02}, {90, 1.01}};
    for (const Faixa& f : kFaixas)
        if (vista < f.ate) return f.fator;
    return 1;
}

namespace {

struct Divisores { double d2, d3, d4; };

enum class Variante { A, B };

// The instalment divisors of a price table for each derivation.
Divisores divisores(PriceTable t, Variante v) {
    const bool meio = t == PriceTable::T50 || t == PriceTable::T80;
    if (v == Variante::A) return meio ? Divisores{0.99, 0.985, 0.98} : Divisores{0.97, 0.975, 0.95};
    return meio ? Divisores{0.97, 0.975, 0.95} : Divisores{0.97, 0.95, 0.95};
}

void deriva(Registro& r, Variante variante) {
    const double vista = PrecoPadrao(r, r.VlCalculado1.value(), 0);
    const long long codigo = r.codigo();
    PriceTable t = priceTableOf(codigo);
    if (codigo >= 10000000) t = PriceTable::T90; // the top table goes on upwards
    if (t == PriceTable::T60) {
        for (Edit* e : r.calculados) e->setValue(vista);
        return;
    }
    if (t != PriceTable::None) {
        const Divisores d = divisores(t, variante);
        r.VlCalculado1.setValue(vista);
        r.VlCalculado2.setValue(PrecoPadrao(r, r.VlCalculado1.value() / d.d2, vista));
        r.VlCalculado3.setValue(PrecoPadrao(r, r.VlCalculado2.value() / d.d3, r.VlCalculado2.value()));
        r.VlCalculado4.setValue(PrecoPadrao(r, r.VlCalculado2.value() / d.d4, r.VlCalculado3.value()));
    }
    r.VlBalcao5.setValue(PrecoPadrao(r, r.VlCalculado4.value() * 1.03, r.VlCalculado4.value()));
    r.VlBalcao6.setValue(PrecoPadrao(r, r.VlCalculado4.value() * 1.08, r.VlBalcao5.value()));
    if (!r.LojaBalcaoPorFaixa) return;
    const double fator = fatorBalcao(vista);
    if (variante == Variante::A) {
        r.VlBalcao5.setValue(PrecoPadrao(r, vista * fator, r.VlCalculado4.value()));
        r.VlBalcao6.setValue(PrecoPadrao(r, r.VlCalculado4.value() * 1.13, r.VlBalcao5.value()));
    } else {
        r.VlBalcao5.setValue(PrecoPadrao(r, vista * fator, 0));
        r.VlBalcao6.setValue(PrecoPadrao(r, r.VlBalcao5.value() * 1.13, r.VlBalcao5.value()));
    }
}

} // namespace

void DerivaPrecosA(Registro& r) { deriva(r, Variante::A); }
void DerivaPrecosB(Registro& r) { deriva(r, Variante::B); }

void DerivaPrecos(Registro& r) {
    const TipoProduto& t = r.tipo;
    if (t.ProdutoPneuOuCamara || t.ProdutoGraxaOleo || t.ProdutoBikeOuKit) DerivaPrecosA(r);
    else DerivaPrecosB(r);
}

void DerivaFora(Registro& r) {
    const double f2 = r.vlrFora2.value();
    r.vlrFora1.setValue(f2 - f2 * 4.5 / 100);
    r.vlrFora3.setValue(f2 * 2.5 / 100 + f2);
    r.vlrFora4.setValue(f2 * 5 / 100 + f2);
}

} // namespace tarvelo
