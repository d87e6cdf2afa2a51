#pragma once
#include "record/CodeRanges.h"
#include "record/Registro.h"
#include "record/StoreTable.h"

#include <array>
#include <optional>

namespace tarvelo {

// The calculation driver: runs the selected store's profile on the record.
void Calcular(Registro& r);

// The store's profile, from the store table (exact, case-sensitive name).
bool perfilDaLoja(const std::string& loja, Perfil& out);
void CalculoPerfil(Registro& r, Perfil p);

// The cost and tax components, in the order a profile runs them.
void CalculaIpiEntrada(Registro& r);
void CalculaSubstituicao(Registro& r);
void CalculaPisCofinsEntrada(Registro& r);
void CalculaFrete(Registro& r);
void CalculaIcmsEntrada(Registro& r);
void CalculaValorFabrica(Registro& r, Perfil p);
void CalculaCat(Registro& r);
void CalculaIpiSaida(Registro& r);
void CalculaIcmsSaida(Registro& r, Perfil p);
void CalculaPisCofinsSaida(Registro& r, Perfil p);
void CalculaDespesas(Registro& r);
void CalculaIrpj(Registro& r);
void CalculaCsll(Registro& r);
void CalculaPrevidencia(Registro& r);
void CalculaFgts(Registro& r);
void ReduzPorCat(Registro& r);
void CalculaCustoSaida(Registro& r);
void CalculaValorFilial(Registro& r);
void CalculaLucro(Registro& r);
// The counter margins; a counter price of 0, or a field that does not read, leaves its margin.
void CalculaLucroBalcao(Registro& r);

// The margin of a cost on a cash price, rounded to the cent with ties to even on the exact
// quotient; false when the cash price is 0.
bool margem(double custo, double precoVista, double& out);

// The standard prices around v in an ascending list: the last one <= v and the first one >= v
// (0 for a side that has none); true when both exist.
bool vizinhosPadrao(const std::vector<double>& lista, double v, double& abaixo, double& acima);

// Price-first: the standard price for valor that is not below piso and differs from it.
double PrecoPadrao(const Registro& r, double valor, double piso);
void DerivaPrecos(Registro& r);
void DerivaPrecosA(Registro& r);
void DerivaPrecosB(Registro& r);
double fatorBalcao(double vista); // the counter factor of a cash-price band

// What the derivation and the save share.
// Tyres, tubes, grease and oil, bicycles and assembly kits: the kinds of the reduced margin
// (derivation A, the save's 50 000 divisors and its reduced expense rates).
bool margemReduzida(const TipoProduto& t);
// The instalment divisors of a price table in each derivation: 30 days, 30/60 and 30/60/90.
struct Divisores {
    double d2, d3, d4;
};
enum class Variante { A, B };
Divisores divisores(PriceTable t, Variante v);
// The counter prices on the 30/60/90-day price: counter I, counter II, and counter II at a band store.
constexpr double kFatorBalcao1 = 1.03;
constexpr double kFatorBalcao2 = 1.08;
constexpr double kFatorBalcao2PorFaixa = 1.13;
// The expense rates of a price table: the calculation's (special products, ordinary ones,
// inner tubes) and the save's Despesa (standard, reduced margin).
struct Despesas {
    PriceTable tabela;
    double especial, comum, camara;
    double gravacao, gravacaoReduzida;
};
const Despesas* despesasDaTabela(PriceTable t); // nullptr for a code outside every range

// The six price levels one price x > 0 defines for a code without any calculation, each
// rounded to two decimals; none for a code outside the ranges that define levels 1, 3 and 4
// (1 000 000-5 999 999 and 7 000 000-7 999 999). At a store whose counter prices follow the
// cash-price bands, the counter levels come from the band of x.
std::optional<std::array<double, 6>> NiveisPrecoUnico(long long codigo, double x, bool lojaPorFaixa);

// The message of a store that has no calculation profile.
extern const char* const kLojaSemCalculo;

// The colour the screen gives a margin: red below zero, blue above, black at zero.
uint32_t corDaMargem(double lucro);

// The cash price that gives a wanted margin through the selected store's own calculation.
// Every margin is the one the screen shows: the record's real Calcular runs on a scratch copy
// of the screen's record, never a copy of the formulas.
struct SolucaoMargem {
    bool ok = false;       // a price was found
    std::string motivo;    // why not, for the clerk
    double exato = 0;      // the cash price (in cents) whose margin is nearest the wanted one
    double lucroExato = 0; // its margin before any snapping
    bool temAbaixo = false, temAcima = false;
    double abaixo = 0, acima = 0;           // the standard prices just below and above it
    double lucroAbaixo = 0, lucroAcima = 0; // the margins the screen shows for them
};

// Solves on `rascunho` (any record; it becomes a copy of `tela`).
SolucaoMargem resolvePrecoPelaMargem(const Registro& tela, Registro& rascunho, double lucroAlvo);

// What the screen shows after the cash price `vista` is typed and the field is left: the six
// price levels and the margin, computed on `rascunho` as a copy of `tela`. False when the
// calculation cannot run on these values.
struct PrecosDigitados {
    std::array<double, 6> precos{};
    double lucro = 0;
};
bool simulaPrecoDigitado(const Registro& tela, Registro& rascunho, double vista, PrecosDigitados& out);

// Out-of-state: the 30-day price gives the other three.
void DerivaFora(Registro& r);

// The enter and exit reactions of the calculation fields.
void ligaCalculo(Registro& r);

} // namespace tarvelo
