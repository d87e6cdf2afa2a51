/*
 * Runs the cost and margin calculation for a record, with the exit tax rules of the store's
 * profile taken from one table. Calcular finds the profile by store and hands it to CalculoPerfil,
 * which runs the steps in a fixed order. The steps work on the shared record, so a later one reads
 * from its fields what an earlier one left there. The exit ICMS, PIS and Cofins steps take their
 * rates and exceptions from the profile's row.
 */
#include "engine/Engine.h"
#include "record/Numeric.h"

namespace tarvelo {

namespace {

// Which products take the reduced exit ICMS rate, and which pay none.
enum class Reduz { Nunca, PneuCamara, PneuCamaraGraxaTinta };
// What sets the exit ICMS rate to 0. A and C both start from isentoSaida, then A looks at CST_ICMS
// and C at eSubstituicao. The last two differ only for a negative eSubstituicao: -1 zeroes the
// rate under UsadaOuSt but not under UsadaOuStPositivo.
enum class Zera { Nunca, Sempre, A, C, UsadaOuSt, UsadaOuStPositivo };
enum class FormaIcms { Simples, MenosCredito, SobreCat };
enum class Campos { Bloqueia, BloqueiaLiberaImportadoM, Mantem };

struct DadosPerfil {
    Perfil perfil;
    double icms, icmsReduzido;
    Reduz reduz;
    Zera zera;
    FormaIcms forma;
    double pis, cofins;    // exit PIS and Cofins
    // The code tests this flag only for the zeroing; the credit is subtracted whenever the rate is
    // above 0, so a row with rates needs both considered.
    bool pisCofinsCredita; // values net of the entry credit, zeroed for the listed kinds
    Campos campos;
};

// Rows must follow the order of Perfil, because dados uses the enum value as the index.
constexpr DadosPerfil kPerfis[] = {
    {Perfil::A, 7.1, 0, Reduz::Nunca, Zera::A, FormaIcms::MenosCredito, 1.65, 7.6, true, Campos::Bloqueia},
    {Perfil::B, 10, 6, Reduz::PneuCamara, Zera::UsadaOuSt, FormaIcms::Simples, 0, 0, false, Campos::Bloqueia},
    {Perfil::C, 5, 0, Reduz::Nunca, Zera::C, FormaIcms::Simples, 1.65, 7.6, true, Campos::BloqueiaLiberaImportadoM},
    {Perfil::D, 10.7, 0, Reduz::Nunca, Zera::UsadaOuSt, FormaIcms::Simples, 0, 0, false, Campos::Bloqueia},
    {Perfil::E, 0, 0, Reduz::Nunca, Zera::Sempre, FormaIcms::Simples, 0.65, 3, true, Campos::Bloqueia},
    {Perfil::F, 19, 12, Reduz::PneuCamara, Zera::UsadaOuSt, FormaIcms::SobreCat, 0, 0, false, Campos::Bloqueia},
    {Perfil::G, 8, 5, Reduz::PneuCamara, Zera::Nunca, FormaIcms::Simples, 0, 0, false, Campos::Bloqueia},
    {Perfil::H, 12, 7, Reduz::PneuCamaraGraxaTinta, Zera::UsadaOuStPositivo, FormaIcms::Simples, 0, 0, false,
     Campos::Bloqueia},
    {Perfil::I, 10, 6, Reduz::PneuCamara, Zera::UsadaOuSt, FormaIcms::Simples, 0, 0, false, Campos::Mantem},
};

const DadosPerfil& dados(Perfil p) { return kPerfis[static_cast<int>(p)]; }

// The kinds that pay no exit PIS/Cofins and, in profiles A and C, no exit ICMS.
bool isentoSaida(const TipoProduto& t) {
    return t.ProdutoPneuOuCamara || t.ProdutoGraxaOleo || t.ProdutoTinta || t.ProdutoBikeUsada || t.ProdutoBikeEletrica;
}

} // namespace

bool perfilDaLoja(const std::string& loja, Perfil& out) {
    const StoreInfo* s = findStore(loja);
    if (s) out = s->perfil;
    return s != nullptr;
}

void CalculaIcmsSaida(Registro& r, Perfil p) {
    const DadosPerfil& d = dados(p);
    const TipoProduto& t = r.tipo;
    r.BloqueiaCampo(r.eICMS_Saida);
    r.vICMS_Saida.setValue(0);
    r.eICMS_Saida.setValue(d.icms);
    const bool reduz = (d.reduz == Reduz::PneuCamara && t.ProdutoPneuOuCamara) ||
                       (d.reduz == Reduz::PneuCamaraGraxaTinta &&
                        (t.ProdutoPneuOuCamara || t.ProdutoGraxaOleo || t.ProdutoTinta));
    // Profile H puts grease at 7 instead of 12, while B reduces only tyres and tubes and keeps it
    // at 10. The zeroing comes afterwards and wins over either rate.
    if (reduz) r.eICMS_Saida.setValue(d.icmsReduzido);
    bool zera = false;
    switch (d.zera) {
    case Zera::Nunca: break;
    case Zera::Sempre: zera = true; break;
    case Zera::A: zera = isentoSaida(t) || r.produto.CST_ICMS == "60"; break;
    case Zera::C: zera = isentoSaida(t) || r.eSubstituicao.value() != 0; break;
    case Zera::UsadaOuSt: zera = t.ProdutoBikeUsada || r.eSubstituicao.value() != 0; break;
    case Zera::UsadaOuStPositivo: zera = t.ProdutoBikeUsada || r.eSubstituicao.value() > 0; break;
    }
    if (zera) r.eICMS_Saida.setValue(0);
    const double taxa = r.eICMS_Saida.value();
    // Leaves the amount at the 0 written above; without this exit MenosCredito would turn a zero
    // rate into minus the entry credit.
    if (taxa <= 0) return;
    switch (d.forma) {
    case FormaIcms::Simples: r.vICMS_Saida.setValue(r.VlCalculado1.value() / 100 * taxa); break;
    case FormaIcms::MenosCredito:
        // At 7.1, a price of 200 with an entry credit of 10 gives 14.20 - 10 = 4.20; a credit
        // above 14.20 makes the amount negative.
        r.vICMS_Saida.setValue(r.VlCalculado1.value() / 100 * taxa - r.vICMS_Entrada.value());
        break;
    case FormaIcms::SobreCat:
        // With eCAT at 40, a price of 200 and a rate of 19, the tax falls on 80 and comes to
        // 15.20.
        r.vICMS_Saida.setValue(r.eCAT.value() / 100 * r.VlCalculado1.value() * (taxa / 100));
        break;
    }
}

void CalculaPisCofinsSaida(Registro& r, Perfil p) {
    const DadosPerfil& d = dados(p);
    if (d.campos != Campos::Mantem) {
        r.BloqueiaCampo(r.ePIS_Saida);
        r.BloqueiaCampo(r.eCofins_Saida);
    }
    r.vPIS_Saida.setValue(0);
    r.vCofins_Saida.setValue(0);
    r.ePIS_Saida.setValue(d.pis);
    r.eCofins_Saida.setValue(d.cofins);
    if (d.pisCofinsCredita && isentoSaida(r.tipo)) {
        r.ePIS_Saida.setValue(0);
        r.eCofins_Saida.setValue(0);
    }
    const double pis = r.ePIS_Saida.value();
    if (pis > 0) r.vPIS_Saida.setValue(r.VlCalculado1.value() / 100 * pis - r.vPIS_Entrada.value());
    const double cofins = r.eCofins_Saida.value();
    if (cofins > 0) r.vCofins_Saida.setValue(r.VlCalculado1.value() / 100 * cofins - r.vCofins_Entrada.value());
    if (d.campos == Campos::BloqueiaLiberaImportadoM && r.produto.Filo == "M" && !r.tipo.ProdutoPneuOuCamara &&
        !r.tipo.ProdutoGraxaOleo && r.produto.Origem == 1) {
        r.LiberaCampo(r.ePIS_Saida);
        r.LiberaCampo(r.eCofins_Saida);
    }
}

void CalculoPerfil(Registro& r, Perfil p) {
    // The order matters: the exit steps subtract the entry values of ICMS, PIS and Cofins and read
    // eSubstituicao and eCAT, so the entry, substitution and CAT steps stay ahead of them.
    CalculaIpiEntrada(r);
    CalculaSubstituicao(r);
    CalculaPisCofinsEntrada(r);
    CalculaFrete(r);
    CalculaIcmsEntrada(r);
    CalculaValorFabrica(r, p);
    CalculaCat(r);
    CalculaIpiSaida(r);
    CalculaIcmsSaida(r, p);
    CalculaPisCofinsSaida(r, p);
    CalculaDespesas(r);
    CalculaIrpj(r);
    CalculaCsll(r);
    CalculaPrevidencia(r);
    CalculaFgts(r);
    ReduzPorCat(r);
    CalculaCustoSaida(r);
    CalculaValorFilial(r);
    CalculaLucro(r);
}

const char* const kLojaSemCalculo = "Não foi definido cálculos para essa loja.... \nFavor entrar em contato com TI";

void Calcular(Registro& r) {
    if (r.codigo() <= 0) return;
    Perfil p;
    if (!perfilDaLoja(r.loja(), p)) {
        r.dialogs().message(kLojaSemCalculo);
        return;
    }
    // The caller gets no sign of a failed run. One that needs to know puts a text that is not a
    // number in eLucro first, as the margin search does with "?", and then tries to read it.
    try {
        const BlankIsNotANumber vazioNaoEhNumero; // a blank field makes its step fail too
        CalculoPerfil(r, p);
    } catch (const std::exception&) {
        // A step that cannot run (a field that does not read) ends the run quietly; the
        // results of the earlier steps stay on the screen.
    }
}

} // namespace tarvelo
