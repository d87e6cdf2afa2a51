/*
 * Derives a product's price levels from its first one and keeps the factors this needs. Results
 * are written to the record's fields and read back for later levels, moving to a price of the
 * standard list where the record asks for it. The kind of product picks the variant of the rules
 * and its code the price table. The standard list must be ascending, since the lookups are binary
 * searches.
 */
#include "record/CodeRanges.h"
#include "engine/Engine.h"

#include <algorithm>

namespace tarvelo {

bool vizinhosPadrao(const std::vector<double>& lista, double v, double& abaixo, double& acima) {
    // The list is ascending: `acima` is the first price >= v, `abaixo` the last price <= v.
    auto it = std::lower_bound(lista.begin(), lista.end(), v);
    const bool temAcima = it != lista.end();
    const bool temAbaixo = (temAcima && *it == v) || it != lista.begin();
    acima = temAcima ? *it : 0;
    // In {10, 20}, 15 gives 10 and 20, 20 gives 20 twice, and 25 gives 20 below and 0 above with a
    // false result.
    abaixo = !temAbaixo ? 0 : (temAcima && *it == v) ? v : *(it - 1);
    return temAbaixo && temAcima;
}

double PrecoPadrao(const Registro& r, double valor, double piso) {
    if (!r.chPrecoPadrao.checked()) return valor;
    const std::vector<double>& lista = r.precosPadrao;
    if (lista.empty()) return valor;
    const double lo = lista.front(), hi = lista.back();
    // Strictly inside the list both neighbours exist for the search below; a price at or beyond
    // its ends passes through unchanged, whatever piso is.
    if (valor <= lo || valor >= hi) return valor;
    const double v = std::max(valor, piso);
    if (v >= hi) return v;
    double below = 0, above = 0;
    vizinhosPadrao(lista, v, below, above);
    double result = (v - below < above - v) ? below : above;
    // A level that lands on the previous one, piso, moves to the next list price: in {10, 20, 30,
    // 40}, 21 with piso 20 is nearest to 20 and becomes 30.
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
    struct Faixa {
        double ate;
        double fator;
    };
    static constexpr Faixa kFaixas[] = {{0, 0},    {1, 2},     {5, 1.5},   {10, 1.3},  {18, 1.2}, {25, 1.13},
                                        {35, 1.1}, {55, 1.05}, {70, 1.03}, {80, 1.02}, {90, 1.01}};
    // A limit belongs to the next row: 9.99 takes 1.3, 10 takes 1.2, and from 90 on the factor is
    // 1.
    for (const Faixa& f : kFaixas)
        if (vista < f.ate) return f.fator;
    return 1;
}

bool margemReduzida(const TipoProduto& t) {
    return t.ProdutoPneu || t.ProdutoCamara || t.ProdutoGraxaOleo || t.ProdutoBikeOuKit;
}

Divisores divisores(PriceTable t, Variante v) {
    const bool meio = t == PriceTable::T50 || t == PriceTable::T80;
    if (v == Variante::A) return meio ? Divisores{0.99, 0.985, 0.98} : Divisores{0.97, 0.975, 0.95};
    return meio ? Divisores{0.97, 0.975, 0.95} : Divisores{0.97, 0.95, 0.95};
}

const Despesas* despesasDaTabela(PriceTable t) {
    static constexpr Despesas kTaxas[] = {
        {PriceTable::Normal, 15, 17, 15, 17, 15}, {PriceTable::T50, 10, 13, 10, 13, 10},
        {PriceTable::T60, 12, 14, 12, 14, 12},    {PriceTable::T70, 13, 15, 13, 15, 13},
        {PriceTable::T80, 13, 15, 13, 16, 13},    {PriceTable::T90, 15, 17, 14, 17, 14},
    };
    for (const Despesas& x : kTaxas)
        if (x.tabela == t) return &x;
    return nullptr;
}

namespace {

void deriva(Registro& r, Variante variante) {
    const double vista = PrecoPadrao(r, r.VlCalculado1.value(), 0);
    const long long codigo = r.codigo();
    const PriceTable t = priceTableOrTop(codigo);
    if (t == PriceTable::T60) {
        for (Edit* e : r.calculados) e->setValue(vista);
        return;
    }
    if (t != PriceTable::None) {
        const Divisores d = divisores(t, variante);
        r.VlCalculado1.setValue(vista);
        // The divisors are below 1, so dividing raises the price; levels 3 and 4 both start from
        // level 2, and 4 takes 3 as its piso.
        r.VlCalculado2.setValue(PrecoPadrao(r, r.VlCalculado1.value() / d.d2, vista));
        r.VlCalculado3.setValue(PrecoPadrao(r, r.VlCalculado2.value() / d.d3, r.VlCalculado2.value()));
        r.VlCalculado4.setValue(PrecoPadrao(r, r.VlCalculado2.value() / d.d4, r.VlCalculado3.value()));
    }
    // With table None the fields of levels 1 to 4 are not rewritten, and these two start from
    // whatever VlCalculado4 holds.
    r.VlBalcao5.setValue(PrecoPadrao(r, r.VlCalculado4.value() * kFatorBalcao1, r.VlCalculado4.value()));
    r.VlBalcao6.setValue(PrecoPadrao(r, r.VlCalculado4.value() * kFatorBalcao2, r.VlBalcao5.value()));
    if (!r.LojaBalcaoPorFaixa) return;
    const double fator = fatorBalcao(vista);
    // Variant A bases level 6 on level 4 and gives level 5 a piso; B gives level 5 none and builds
    // level 6 on it.
    if (variante == Variante::A) {
        r.VlBalcao5.setValue(PrecoPadrao(r, vista * fator, r.VlCalculado4.value()));
        r.VlBalcao6.setValue(PrecoPadrao(r, r.VlCalculado4.value() * kFatorBalcao2PorFaixa, r.VlBalcao5.value()));
    } else {
        r.VlBalcao5.setValue(PrecoPadrao(r, vista * fator, 0));
        r.VlBalcao6.setValue(PrecoPadrao(r, r.VlBalcao5.value() * kFatorBalcao2PorFaixa, r.VlBalcao5.value()));
    }
}

} // namespace

void DerivaPrecosA(Registro& r) { deriva(r, Variante::A); }
void DerivaPrecosB(Registro& r) { deriva(r, Variante::B); }

void DerivaPrecos(Registro& r) {
    if (margemReduzida(r.tipo)) DerivaPrecosA(r);
    else DerivaPrecosB(r);
}

void DerivaFora(Registro& r) {
    // vlrFora2 is the base and is not rewritten: 100 gives 95.50, 102.50 and 105.
    const double f2 = r.vlrFora2.value();
    r.vlrFora1.setValue(f2 - f2 * 4.5 / 100);
    r.vlrFora3.setValue(f2 * 2.5 / 100 + f2);
    r.vlrFora4.setValue(f2 * 5 / 100 + f2);
}

} // namespace tarvelo
