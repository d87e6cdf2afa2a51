/*
 * Saves the price calculation on the form. The save button reaches GravarCalculo, which refuses
 * incomplete or disallowed input, has LinhasGravacao compute a row for the product and its
 * promotional variants from the form's fields, checks those rows, and only then writes them in one
 * transaction. The writing methods take a row's own code, prices and cost as arguments and read
 * everything else straight from the form, so the fields must not change between the computation
 * and the last write. A refused save shows a message or just returns, while a failed write throws
 * after the transaction is undone.
 */
#include "record/CodeRanges.h"
#include "engine/Engine.h"
#include "record/Numeric.h"
#include "saving/Gravacao.h"

#include <cmath>

namespace tarvelo {

namespace {

// A variant code counts as present only when its text has exactly seven characters. An empty text
// or a placeholder such as "0" therefore means that the family has no such variant.
bool existe(const std::string& codigoVariante) { return codigoVariante.size() == 7; }

// The first codes of the 70 000 and 90 000 ranges: tables that no longer exist under them.
bool codigoDeTabelaExtinta(long long codigo) {
    return codigo == priceTableInfo(PriceTable::T70).first || codigo == priceTableInfo(PriceTable::T90).first;
}

bool contains(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }

// The integer part of a field's text, read up to the decimal separator.
long long parteInteira(const Edit& e) {
    const std::string& t = e.text();
    return toIntDef(t.substr(0, t.find(',')));
}

// The 4-decimal rounding of logged amounts: the magnitude is rounded and the sign kept, so a
// negative amount is logged as the field shows it.
double r4(double x) {
    const double m = std::trunc(std::fabs(x) / 0.0001 + 0.5) * 0.0001;
    return x < 0 ? -m : m;
}

std::string preco(double v) { return formatFixed(v, 2, true); }

// The captions of the six price levels, as messages name them.
const char* const kNiveis[6] = {"A Vista", "30 dias", "30 60 dias", "30 60 90 dias", "Balcão I", "Balcão I I"};

} // namespace

// The handlers are attached during construction, so the form's button and check boxes must already
// exist when this object is made.
Gravacao::Gravacao(TFormPrincipal& t) : tela(t) { ligaGravacao(); }

// The cast is to a reference, so it throws std::bad_cast if the form holds another kind of object.
// It relies on the factory set by instalaGravacao having made the form's save object.
Gravacao& gravacao(TFormPrincipal& tela) { return dynamic_cast<Gravacao&>(tela.gravacao()); }

// Sets the factory in the shared module object. It has to run before the factory is first used to
// build a form's save object.
void instalaGravacao() {
    module().criaGravacao = [](TFormPrincipal& tela) { return std::make_unique<Gravacao>(tela); };
}

// The handlers keep a bare pointer to this object and stay in the form's controls, so this object
// must live as long as those controls can be clicked.
void Gravacao::ligaGravacao() {
    tela.btGravar.OnClick = [this] { btGravarClick(); };
    // Ticking one of the two "paid" boxes updates CALCULO at once, outside the save's transaction,
    // in each row that shares the reference code. The column name is placed in the SQL text
    // because a column cannot be a bound parameter; it comes only from the two literals below.
    auto pago = [this](CheckBox& caixa, const char* coluna) {
        caixa.OnClick = [this, &caixa, coluna] {
            // A disabled box or a form without a database leaves the table untouched.
            if (!caixa.enabled() || tela.semBanco) return;
            tela.Qry_Geral.exec(QString("Update CALCULO set %1 = :valor where CODIGO_REFERENCIA = :CODIGO").arg(coluna),
                                {{":valor", QString(caixa.checked() ? "S" : "N")},
                                 {":CODIGO", tela.produto.Codigo_Referencia}});
        };
    };
    pago(tela.eSTPago, "ST_PAGO");
    pago(tela.eICMSPago, "ICMS_PAGO");
}

// A save started by hand clears the batch mark and file name first; otherwise GravaLogCalculo
// would record it as part of an earlier batch run.
void Gravacao::btGravarClick() {
    module().GravacaoLote = false;
    module().ArquivoLote.clear();
    tela.GravarCalculo();
}

// Compares the cash price with the first minimum and the other three with the second, and reports
// only the first price that fails. With minimums 100 and 0 and prices 105, 99, 110 and 120, the
// second minimum becomes 100 and the message names price 2 with 99 < 100. A price equal to its
// minimum passes.
bool Gravacao::ValidaPrecoMinimo(const std::string& tabela, double p1, double p2, double p3, double p4) {
    const double m1 = tela.produto.Preco_Minimo;
    double m2 = tela.produto.Preco_Minimo2;
    if (m1 == 0 && m2 == 0) return true;
    // A missing second minimum takes the first one. The reverse does not happen: with only the
    // second set, the cash price is compared with 0.
    if (m2 == 0) m2 = m1;
    int n = 0;
    double p = 0, m = 0;
    if (p1 < m1) {
        n = 1;
        p = p1;
        m = m1;
    } else if (p2 < m2) {
        n = 2;
        p = p2;
        m = m2;
    } else if (p3 < m2) {
        n = 3;
        p = p3;
        m = m2;
    } else if (p4 < m2) {
        n = 4;
        p = p4;
        m = m2;
    }
    if (n == 0) return true;
    tela.dialogs().message("O preço " + std::to_string(n) + " da tabela " + tabela +
                           " não pode ser menor que o preço mínimo: " + preco(p) + " < " + preco(m));
    return false;
}

// Returns the same rate as TaxaDespesa but also calls BloqueiaCampo on the form's expense field.
// Code that only needs the number, such as the const CustoPromocional, calls TaxaDespesa instead.
double Gravacao::PercentualDespesa(const std::string& tabela) {
    const double taxa = TaxaDespesa(tabela);
    tela.BloqueiaCampo(tela.eDespesas);
    return taxa;
}

// Finds the expense percentage in three steps, where a later one overrides an earlier one: the
// table's own rate, then 10 for a used bicycle, then the table's reduced rate. The order matters,
// since a used bicycle that also has the reduced margin ends with the reduced rate when its label
// is known.
double Gravacao::TaxaDespesa(const std::string& tabela) const {
    // The table by its label; a label of no table takes the standard 17.
    const Despesas* linha = nullptr;
    for (PriceTable t :
         {PriceTable::Normal, PriceTable::T50, PriceTable::T60, PriceTable::T70, PriceTable::T80, PriceTable::T90})
        if (tabela == priceTableInfo(t).label) linha = despesasDaTabela(t);
    double taxa = linha ? linha->gravacao : 17;
    if (tela.tipo.ProdutoBikeUsada) taxa = 10;
    // The reduced rate lives in the table's row, so an unknown label keeps the rate found so far,
    // 17 or 10.
    if (margemReduzida(tela.tipo) && linha) taxa = linha->gravacaoReduzida;
    return taxa;
}

// Picks a percentage by the table of the row's code and by words in the product's name and class.
// The search is case-sensitive and finds parts of words. A name with both "PNEU" and "CAMARA" on a
// 70 000 code gets 2, the inner-tube rate, not 1. "BICICLETA" in the name alone is not enough: the
// class must also contain "BICICLETA" or "KIT".
double Gravacao::PercentualComissao(long long codigo, const std::string& nome, const std::string& classe) {
    const bool regraA = contains(nome, "PNEU") ||
                        (contains(nome, "BICICLETA") && (contains(classe, "BICICLETA") || contains(classe, "KIT")));
    // The rates by price table and product kind: tyres and bicycles (with their kits), inner
    // tubes (which win), everything else. Codes below the first range take the normal rates,
    // codes above the last range the 90 000 table's.
    struct Comissao {
        PriceTable tabela;
        double pneuBicicleta, camara, comum;
    };
    static constexpr Comissao kComissoes[] = {
        {PriceTable::Normal, 3, 3, 5}, {PriceTable::T50, 0.5, 0.5, 1}, {PriceTable::T60, 1, 1, 3},
        {PriceTable::T70, 1, 2, 3},    {PriceTable::T80, 3, 2, 5},     {PriceTable::T90, 3, 2, 5},
    };
    PriceTable t = priceTableOrTop(codigo);
    if (t == PriceTable::None) t = PriceTable::Normal;
    // Starts on the normal row, so the pointer is valid even when no entry of the table matches.
    const Comissao* c = kComissoes;
    for (const Comissao& x : kComissoes)
        if (x.tabela == t) c = &x;
    if (contains(nome, "CAMARA")) return c->camara;
    return regraA ? c->pneuBicicleta : c->comum;
}

// Rebuilds the exit cost of a variant from its derived cash price x, because the cost on the form
// belongs to the form's own price. It adds the factory value, the exit taxes and charges on x less
// the entry credits, and the expense rate of the given table. The expense is taken on the whole of
// x; the share f reduces only the taxes and charges.
double Gravacao::CustoPromocional(const std::string& tabela, double x) const {
    double f = 1;
    // A derived price of 0 gives no share to scale by: the taxes are then taken whole.
    if (tela.eCAT.value() < 100)
        f = tela.ePedido.value() == tela.eNF.value() ? 0.5 : (x != 0 ? tela.eNF.value() * 1.4 / x : 1);
    double ipi = 0, icms = 0, pis = 0, cofins = 0, fgts = 0, irpj = 0, csll = 0, prev = 0, despesa = 0;
    // The exit IPI is an amount already computed on the form, so it is scaled by f but not
    // multiplied by x as the percentage rates are.
    if (tela.vIPI_Saida.value() > 0) ipi = tela.vIPI_Saida.value() * f;
    if (tela.eICMS_Saida.value() > 0) {
        icms = tela.eICMS_Saida.value() * x * 0.01;
        // The entry credit comes off after the share is applied, and the credit itself is not
        // scaled. At 12 % on x = 200 with f = 0.5 and a credit of 5, the tax is 24 * 0.5 - 5 = 7.
        // The result may be negative when the credit is larger, which then lowers the cost.
        if (icms > 0) icms = icms * f - tela.vICMS_Entrada.value();
    }
    if (tela.ePIS_Saida.value() > 0) {
        pis = tela.ePIS_Saida.value() * x * 0.01 * f;
        if (tela.vPIS_Entrada.value() > 0) pis -= tela.vPIS_Entrada.value();
    }
    if (tela.eCofins_Saida.value() > 0) {
        cofins = tela.eCofins_Saida.value() * x * 0.01 * f;
        if (tela.vCofins_Entrada.value() > 0) cofins -= tela.vCofins_Entrada.value();
    }
    if (tela.eFGTS.value() > 0) fgts = tela.eFGTS.value() * x * 0.01 * f;
    if (tela.eIRPJ.value() > 0) irpj = tela.eIRPJ.value() * x * 0.01 * f;
    if (tela.eCSLL.value() > 0) csll = tela.eCSLL.value() * x * 0.01 * f;
    if (tela.ePREVIDENCIA.value() > 0) prev = tela.ePREVIDENCIA.value() * x * 0.01 * f;
    const double r = TaxaDespesa(tabela);
    if (r > 0) despesa = r * x * 0.01;
    return tela.eValorFabrica.value() + despesa + fgts + irpj + csll + ipi + icms + pis + cofins + prev;
}

// Writes one row's prices, quantities and cost to Produtos. The out-of-state prices, the previous
// prices, the CAT, the branch and factory values and the dollar fields come from the form, so the
// product and its variants receive the same ones. This is a plain UPDATE: when no product has the
// code, nothing changes and no row is created.
void Gravacao::AtualizaProduto(long long codigo, long long q1, long long q2, long long q3, long long q4, double p1,
                               double p2, double p3, double p4, double p5, double p6, double custo) {
    // The expense label comes from the row's own code, and a code outside the known tables is
    // treated as "NORMAL".
    const PriceTableInfo* t = priceTableInfo(codigo);
    const double comissao = PercentualComissao(codigo, tela.produto.Nome, tela.produto.Classe);
    // The observation column is left alone: a price save must not lose it.
    tela.Qry_Geral.exec(
        "Update Produtos Set Veldra1 = :Veldra1, Veldra2 = :Veldra2, Veldra3 = :Veldra3, Veldra4 = :Veldra4, "
        "Veldra5 = :Veldra5, Veldra6 = :Veldra6, Oltrena1 = :Oltrena1, Oltrena2 = :Oltrena2, Oltrena3 = :Oltrena3, "
        "Oltrena4 = :Oltrena4, VeldraAnt1 = :VeldraAnt1, VeldraAnt2 = :VeldraAnt2, VeldraAnt3 = :VeldraAnt3, "
        "VeldraAnt4 = :VeldraAnt4, Cat = :Cat, Custo_Filial = :Custo_Filial, Custo_Saida = :Custo_Saida, "
        "Despesa = :Despesa, Preco_Fabrica = :Preco_Fabrica, Desconto = :Desconto, Quant1 = :Quant1, "
        "Quant2 = :Quant2, Quant3 = :Quant3, Quant4 = :Quant4, Comissao = :Comissao, Dolar_Entrada = :Dolar_Entrada, "
        "Dolar_Entrada_Calculado = :Dolar_Entrada_Calculado, Site = :Site Where Codigo = :Codigo",
        {{":Veldra1", p1},
         {":Veldra2", p2},
         {":Veldra3", p3},
         {":Veldra4", p4},
         {":Veldra5", p5},
         {":Veldra6", p6},
         {":Oltrena1", tela.vlrFora1.value()},
         {":Oltrena2", tela.vlrFora2.value()},
         {":Oltrena3", tela.vlrFora3.value()},
         {":Oltrena4", tela.vlrFora4.value()},
         {":VeldraAnt1", tela.vlAtual1.value()},
         {":VeldraAnt2", tela.vlAtual2.value()},
         {":VeldraAnt3", tela.vlAtual3.value()},
         {":VeldraAnt4", tela.vlAtual4.value()},
         {":Cat", parteInteira(tela.eCAT)},
         {":Custo_Filial", tela.eFilial.value()},
         {":Custo_Saida", custo},
         {":Despesa", PercentualDespesa(t ? t->label : "NORMAL")},
         {":Preco_Fabrica", tela.eValorFabrica.value()},
         {":Desconto", 0.0},
         {":Quant1", q1},
         {":Quant2", q2},
         {":Quant3", q3},
         {":Quant4", q4},
         {":Comissao", comissao},
         {":Dolar_Entrada", tela.eDolarEntrada.value()},
         {":Dolar_Entrada_Calculado", tela.eDolarEntradaCalculado.value()},
         {":Site", QString(tela.eECommerce.checked() ? "S" : "N")},
         {":Codigo", codigo}});
}

// Updates by reference code, so a changed CAT reaches the whole family and not only the rows of
// this save. A reference outside the normal range is ignored, and a CAT of 0 is stored as 100, the
// fully taxed share.
void Gravacao::AtualizaCat(long long referencia, double cat) {
    if (priceTableOf(referencia) != PriceTable::Normal) return;
    if (cat == 0) cat = 100;
    tela.Qry_Geral.exec("Update produtos set cat = :cat where codigo_referencia = :codigo",
                        {{":cat", cat}, {":codigo", referencia}});
}

// Keeps one Calculo row per code: MATCHING (codigo) makes a later save overwrite the earlier one
// instead of adding to a history. Between the rows of one save only the code, expense rate, cost,
// margin and six prices differ; the other rates and amounts are those on the form.
void Gravacao::GravaLogCalculo(long long codigo, const std::string& tabela, double p1, double p2, double p3, double p4,
                               double p5, double p6, double custo) {
    // This statement can insert, so a variant that does not exist, marked by code 0, has to be
    // stopped here or it would create a row of its own.
    if (codigo == 0) return;
    const QDateTime agora = tela.clock().now();
    const bool dolar = tela.eDolar.visible();
    const QDateTime inicio(QDate(1900, 1, 1), QTime(0, 0));
    // While the dollar quotations are hidden their fields may hold leftovers, so the row gets
    // 01/01/1900 for the dates and 0 for the values. ValidaValores skips those dates under the
    // same condition.
    auto data = [&](const Edit& e) { return dolar ? QVariant(QDateTime(e.date(), QTime(0, 0))) : QVariant(inicio); };
    auto cotacao = [&](const Edit& e) { return dolar ? e.value() : 0.0; };
    double lucro = 0;
    // When margem reports that it has no result, the logged profit is 0, whatever it may have left
    // in the variable.
    if (!margem(custo, p1, lucro)) lucro = 0;
    const bool lote = module().GravacaoLote;
    tela.Qry_Geral.exec(
        "Update or Insert Into Calculo (Data, Hora, Usuario, Codigo, Codigo_Referencia, novo_calculo, calculo_lote, "
        "arquivo, ST_Pago, ICMS_Pago, Dt_Entrada, dola_negociado, dola_calculado, dola_pago, dola_recalculado, "
        "dola_dt_negociado, dola_dt_calculado, dola_dt_pago, dola_dt_recalculado, Nota_Fiscal, Pedido, IPI, Vlr_IPI, "
        "Substituicao, Vlr_Financeiro, Pis, Vlr_PIS, Cofins, Vlr_Cofins, Frete, Vlr_Frete, ICM_Entrada, Vlr_ICME, "
        "Valor_Fabrica, Vlr_Filial, CAT, IPI_Saida, Vlr_IPI_Saida, ICM_Saida, Vlr_ICMS, Pis_Saida, Vlr_Pis_Saida, "
        "Cofins_Saida, Vlr_Cofins_Saida, IRPJ, Vlr_IRPJ, CSLL, Vlr_CSLL, Despesa, Vlr_Despesa, Previdencia, "
        "Vlr_Previdencia, FGTS, Vlr_FGTS, Custo_Saida, Lucro, Vlr_AVista, Vlr_30dd, Vlr_3060dd, Vlr_306090dd, "
        "Vlr_BALCAO1, Vlr_BALCAO2) Values (:Data, :Hora, :Usuario, :Codigo, :Codigo_Referencia, :novo_calculo, "
        ":calculo_lote, :arquivo, :ST_Pago, :ICMS_Pago, :Dt_Entrada, :dola_negociado, :dola_calculado, :dola_pago, "
        ":dola_recalculado, :dola_dt_negociado, :dola_dt_calculado, :dola_dt_pago, :dola_dt_recalculado, "
        ":Nota_Fiscal, :Pedido, :IPI, :Vlr_IPI, :Substituicao, :Vlr_Financeiro, :Pis, :Vlr_PIS, :Cofins, "
        ":Vlr_Cofins, :Frete, :Vlr_Frete, :ICM_Entrada, :Vlr_ICME, :Valor_Fabrica, :Vlr_Filial, :CAT, :IPI_Saida, "
        ":Vlr_IPI_Saida, :ICM_Saida, :Vlr_ICMS, :Pis_Saida, :Vlr_Pis_Saida, :Cofins_Saida, :Vlr_Cofins_Saida, "
        ":IRPJ, :Vlr_IRPJ, :CSLL, :Vlr_CSLL, :Despesa, :Vlr_Despesa, :Previdencia, :Vlr_Previdencia, :FGTS, "
        ":Vlr_FGTS, :Custo_Saida, :Lucro, :Vlr_AVista, :Vlr_30dd, :Vlr_3060dd, :Vlr_306090dd, :Vlr_Balcao1, "
        ":Vlr_Balcao2) MATCHING (codigo)",
        {{":Data", QDateTime(agora.date(), QTime(0, 0))},
         {":Hora", agora.time()},
         {":Usuario", QString::fromStdString(tela.UsuarioAtual)},
         {":Codigo", codigo},
         {":Codigo_Referencia", tela.produto.Codigo_Referencia},
         {":novo_calculo", QString("S")},
         {":calculo_lote", QString(lote ? "S" : "")},
         {":arquivo", lote ? module().ArquivoLote : QString()},
         {":ST_Pago", QString(tela.eSTPago.checked() ? "S" : "N")},
         {":ICMS_Pago", QString(tela.eICMSPago.checked() ? "S" : "N")},
         {":Dt_Entrada", QDateTime(tela.eDataEntrada.date(), QTime(0, 0))},
         {":dola_negociado", cotacao(tela.eDolarNegociado)},
         {":dola_calculado", cotacao(tela.eDolarCalculado)},
         {":dola_pago", cotacao(tela.eDolarPago)},
         {":dola_recalculado", cotacao(tela.eDolarRecalculado)},
         {":dola_dt_negociado", data(tela.eDtDolarNegociado)},
         {":dola_dt_calculado", data(tela.eDtDolarCalculado)},
         {":dola_dt_pago", data(tela.eDtDolarPago)},
         {":dola_dt_recalculado", data(tela.eDtDolarRecalculado)},
         {":Nota_Fiscal", tela.eNF.value()},
         {":Pedido", tela.ePedido.value()},
         {":IPI", tela.eIPI_Entrada.value()},
         {":Vlr_IPI", r4(tela.vIPI_Entrada.value())},
         {":Substituicao", tela.eSubstituicao.value()},
         {":Vlr_Financeiro", r4(tela.vSubstituicao.value())},
         {":Pis", tela.ePIS_Entrada.value()},
         {":Vlr_PIS", r4(tela.vPIS_Entrada.value())},
         {":Cofins", tela.eCofins_Entrada.value()},
         {":Vlr_Cofins", r4(tela.vCofins_Entrada.value())},
         {":Frete", tela.eFrete.value()},
         {":Vlr_Frete", r4(tela.vFrete.value())},
         {":ICM_Entrada", tela.eICMS_Entrada.value()},
         {":Vlr_ICME", r4(tela.vICMS_Entrada.value())},
         {":Valor_Fabrica", tela.eValorFabrica.value()},
         {":Vlr_Filial", tela.eFilial.value()},
         {":CAT", parteInteira(tela.eCAT)},
         {":IPI_Saida", tela.eIPI_Saida.value()},
         {":Vlr_IPI_Saida", r4(tela.vIPI_Saida.value())},
         {":ICM_Saida", tela.eICMS_Saida.value()},
         {":Vlr_ICMS", r4(tela.vICMS_Saida.value())},
         {":Pis_Saida", tela.ePIS_Saida.value()},
         {":Vlr_Pis_Saida", r4(tela.vPIS_Saida.value())},
         {":Cofins_Saida", tela.eCofins_Saida.value()},
         {":Vlr_Cofins_Saida", r4(tela.vCofins_Saida.value())},
         {":IRPJ", tela.eIRPJ.value()},
         {":Vlr_IRPJ", r4(tela.vIRPJ.value())},
         {":CSLL", tela.eCSLL.value()},
         {":Vlr_CSLL", r4(tela.vCSLL.value())},
         {":Despesa", PercentualDespesa(tabela)},
         {":Vlr_Despesa", r4(tela.vDespesas.value())},
         {":Previdencia", tela.ePREVIDENCIA.value()},
         {":Vlr_Previdencia", r4(tela.vPrevidencia.value())},
         {":FGTS", tela.eFGTS.value()},
         {":Vlr_FGTS", r4(tela.vFGTS.value())},
         {":Custo_Saida", custo},
         {":Lucro", lucro},
         {":Vlr_AVista", p1},
         {":Vlr_30dd", p2},
         {":Vlr_3060dd", p3},
         {":Vlr_306090dd", p4},
         {":Vlr_Balcao1", p5},
         {":Vlr_Balcao2", p6}});
}

// Inserts or refreshes the promotion row of one code. GravarCalculo calls it only for the 70 000
// row when the automatic field says "SIM". The row carries the promotion "70000", which the
// clean-up at the end of the save does not list, so it survives that step.
void Gravacao::GravaTabela(long long codigo, const std::string& tabela, long long q1, long long q2, long long q3,
                           long long q4, double v1, double v2, double v3, double v4) {
    tela.qryGeral.exec(
        "Update or insert into tabela (promocao, loja, valor1, valor2, valor3, valor4, quant1, quant2, "
        "quant3, quant4, codigo, classe, nome, filo, codref) Values (:promocao, :loja, :valor1, :valor2, "
        ":valor3, :valor4, :quant1, :quant2, :quant3, :quant4, :codigo, :classe, :nome, :filo, :codref) "
        "matching (codigo)",
        {{":promocao", QString::fromStdString(tabela)},
         {":loja", QString("BRESSAL")},
         {":valor1", v1},
         {":valor2", v2},
         {":valor3", v3},
         {":valor4", v4},
         {":quant1", q1},
         {":quant2", q2},
         {":quant3", q3},
         {":quant4", q4},
         {":codigo", codigo},
         {":classe", QString::fromStdString(tela.produto.Classe)},
         {":nome", QString::fromStdString(tela.produto.Nome)},
         {":filo", QString::fromStdString(tela.produto.Filo)},
         {":codref", tela.codigoReferencia()}});
}

// Gives the SQL list of promotions to delete. A store that is not in the table has no rules and
// gets the full list, 90 000 rows included. The store name only selects between two fixed texts
// and never enters the SQL.
QString Gravacao::promocoesDaLimpeza(const std::string& loja) {
    const StoreInfo* regras = findStore(loja);
    return regras && regras->mantemTabela90000 ? "('NULO')" : "('90000', 'NULO')";
}

QString Gravacao::limpezaPromocoes(const std::string& loja) {
    return "Delete From Tabela Where promocao in " + promocoesDaLimpeza(loja) + " ";
}

// Computes, without writing, the rows to save. A normal product yields its own row plus derived
// rows for the variants it has; a code that is itself a 50 000, 60 000, 70 000 or 90 000 variant
// takes the form's prices and cost unchanged. GravarCalculo checks and writes this same list, so
// what was checked is what is written.
std::vector<LinhaGravacao> Gravacao::LinhasGravacao() const {
    const long long codigo = tela.codigo();
    const PriceTable faixa = priceTableOf(codigo);
    std::vector<LinhaGravacao> linhas;
    // Codes 7 000 000 and 9 000 000 and the 80 000 range are refused before any write.
    if (codigoDeTabelaExtinta(codigo) || faixa == PriceTable::T80) return linhas;
    const bool normal = faixa == PriceTable::Normal;
    const double V1 = tela.VlCalculado1.value(), V2 = tela.VlCalculado2.value(), V3 = tela.VlCalculado3.value(),
                 V4 = tela.VlCalculado4.value(), B5 = tela.VlBalcao5.value(), B6 = tela.VlBalcao6.value(),
                 C = tela.eCusto.value();
    const bool reduzida = margemReduzida(tela.tipo);
    const double g = tela.LojaBalcaoPorFaixa ? kFatorBalcao2PorFaixa : kFatorBalcao2;
    // The second argument is the floor handed to PrecoPadrao. The derivations below mostly pass
    // the preceding price level, so the levels build on each other and must be computed in order.
    auto pp = [this](double v, double piso) { return PrecoPadrao(tela, v, piso); };
    // Code 0 stands for a variant that does not exist; the checks skip such a row and
    // GravaLogCalculo ignores it.
    auto variante = [](const std::string& c) { return existe(c) ? toIntDef(c) : 0; };
    // A quantity that is not an integer (or does not fit the INTEGER columns) stops the save
    // here, before the first write.
    auto q = [](const Edit& e) { return e.intValue(); };
    // Returns the new row's index rather than a reference, because a later push_back may move the
    // vector's storage.
    auto linha = [&](long long cod, const char* tabela, std::array<long long, 4> qs, std::array<double, 6> p,
                     double custo) {
        LinhaGravacao l;
        l.codigo = cod;
        l.tabela = tabela;
        l.q = qs;
        l.p = p;
        l.custo = custo;
        linhas.push_back(l);
        return linhas.size() - 1;
    };
    const std::array<double, 6> precosTela{V1, V2, V3, V4, B5, B6};
    // The floor of the 70 000 cash price: set only where the minimum-price check of the 70 000
    // variant runs (no batch run, a minimum price, a normal product with that variant).
    double F70 = 0;
    // For a cash price of 100 the floor is 93 * 0.99 = 92.07, just under the 93 from which the 70
    // 000 cash price is derived.
    if (!module().LoteEmExecucao && (tela.produto.Preco_Minimo > 0 || tela.produto.Preco_Minimo2 > 0) && normal &&
        existe(tela.produto.cod70))
        F70 = pp((V1 - V1 * 0.07) * 0.99, 0);

    if (normal) {
        const long long qm = q(tela.eQuantMaxima);
        linha(codigo, "NORMAL", {qm, qm, qm, qm}, precosTela, C);
    }
    if ((normal && existe(tela.produto.cod50)) || faixa == PriceTable::T50) {
        std::array<double, 6> p = precosTela;
        double custo = C;
        if (faixa != PriceTable::T50) {
            // The 50 000 derivation from the cash price.
            const Divisores k = divisores(PriceTable::T50, reduzida ? Variante::A : Variante::B);
            // Two discounts in a row, 7 % and then 3 %: a cash price of 100 becomes 93 and then
            // 90.21 before PrecoPadrao. Levels 2 to 4 come from dividing by the table's factors;
            // levels 3 and 4 both start from level 2, and level 4 has level 3 as its floor.
            const double D = V1 - V1 * 0.07;
            p[0] = pp(D - D * 0.03, 0);
            p[1] = pp(p[0] / k.d2, p[0]);
            p[2] = pp(p[1] / k.d3, p[1]);
            p[3] = pp(p[1] / k.d4, p[2]);
            p[4] = pp(p[3] * kFatorBalcao1, p[3]);
            p[5] = pp(p[3] * g, p[3]);
            custo = CustoPromocional("50000", p[0]);
        }
        const long long cod50 = faixa == PriceTable::T50 ? codigo : variante(tela.produto.cod50);
        // The form has three quantities for this table, so the third also fills the fourth column.
        linha(cod50, "50000", {q(tela.eQde501), q(tela.eQde502), q(tela.eQde503), q(tela.eQde503)}, p, custo);
        // The 80 000 variant carries the 50 000 prices; its cost takes the 70 000 expense rate.
        const long long q80 = q(tela.eQde80);
        // Added together with the 50 000 row even when the family has no 80 000 variant; its code
        // is then 0. When the form shows a 50 000 code, the prices passed on are the form's own.
        linha(variante(tela.produto.cod80), "80000", {q80, q80, q80, q80}, p, CustoPromocional("70000", p[0]));
    }
    if (faixa == PriceTable::T60) {
        const long long q60 = q(tela.eQde60);
        linha(codigo, "60000", {q60, q60, q60, q60}, precosTela, C);
    }
    if ((normal && existe(tela.produto.cod70)) || faixa == PriceTable::T70) {
        std::array<double, 6> p = precosTela;
        double custo = C;
        if (faixa != PriceTable::T70) {
            // The 70 000 derivation.
            p[0] = pp(V1 - V1 * 0.07, F70);
            // Each term adds 1 % to the one before. From a cash price of 100, and before
            // PrecoPadrao adjusts them, the four levels are 93, 93.93, 94.87 and 95.82.
            p[1] = pp(p[0] * 1.01, p[0]);
            p[2] = pp(p[1] * 1.01, p[1]);
            p[3] = pp(p[2] * 1.01, p[2]);
            p[4] = pp(p[3] * kFatorBalcao1, p[3]);
            p[5] = pp(p[3] * g, p[4]);
            custo = CustoPromocional("70000", p[0]);
        }
        const long long cod70 = faixa == PriceTable::T70 ? codigo : variante(tela.produto.cod70);
        // Marks the row for GravaTabela; any text other than exactly "SIM" leaves the product out
        // of the promotion table.
        linhas[linha(cod70, "70000", {q(tela.eQde701), q(tela.eQde702), q(tela.eQde703), q(tela.eQde704)}, p, custo)]
            .promocao70 = tela.eAutomatico.text() == "SIM";
    }
    if ((normal && existe(tela.produto.cod90)) || faixa == PriceTable::T90) {
        std::array<double, 6> p = precosTela;
        double custo = C;
        if (faixa != PriceTable::T90) {
            // The 90 000 variant repeats the form's prices without a discount, but each goes
            // through PrecoPadrao again with the level before it as floor. Its cost is
            // recalculated with the 90 000 expense rate.
            p[0] = pp(V1, 0);
            p[1] = pp(V2, p[0]);
            p[2] = pp(V3, p[1]);
            p[3] = pp(V4, p[2]);
            p[4] = pp(B5, p[3]);
            p[5] = pp(B6, p[4]);
            custo = CustoPromocional("90000", p[0]);
        }
        linha(faixa == PriceTable::T90 ? codigo : variante(tela.produto.cod90), "90000", {1, 1, 1, 1}, p, custo);
    }
    return linhas;
}

// Stops at the first price that is not above zero and names its level and table. The form has no
// field for a variant's derived price, so the message is the only place where the user sees its
// value.
bool Gravacao::ValidaPrecosPositivos(const std::vector<LinhaGravacao>& linhas) {
    for (const LinhaGravacao& l : linhas) {
        if (l.codigo == 0) continue; // a variant that does not exist: nothing is written
        for (int i = 0; i < 6; ++i) {
            // Written as "greater than zero or fail", so a price that is not a number is refused
            // too.
            if (l.p[i] > 0) continue;
            const PriceTableInfo* t = priceTableInfo(l.codigo);
            tela.dialogs().message("O preço " + std::to_string(i + 1) + " (" + kNiveis[i] + ") da tabela " +
                                   (t ? t->messageLabel : l.tabela) + " deve ser maior que zero: " + preco(l.p[i]));
            // The product's own price is the field to mend; a variant's follows the cash price.
            tela.focus(l.codigo == tela.codigo() ? *tela.calculados[i] : tela.VlCalculado1);
            return false;
        }
    }
    return true;
}

// Runs the checks in a fixed order: dates, negative purchase values and rates, prices of zero or
// below, then the upper limit. The first failure shows one message, moves the focus where it can
// and returns false. It writes nothing, so it must be called before the transaction starts.
bool Gravacao::ValidaValores(const std::vector<LinhaGravacao>& linhas) {
    // A date the save writes must read as one: a text that is no date would be written as NULL.
    struct Data {
        // A pointer to member lets the static table be shared by any form; the field is looked up
        // on this form when the check runs.
        Edit TFormPrincipal::*campo;
        const char* nome;
        bool cotacao; // written only while the quotations are shown
    };
    static const Data kDatas[] = {
        {&TFormPrincipal::eDataEntrada, "A Data de Entrada", false},
        {&TFormPrincipal::eDtDolarNegociado, "A data do dólar Negociado", true},
        {&TFormPrincipal::eDtDolarCalculado, "A data do dólar Calculado", true},
        {&TFormPrincipal::eDtDolarPago, "A data do dólar Pago", true},
        {&TFormPrincipal::eDtDolarRecalculado, "A data do dólar Recalculado", true},
    };
    for (const Data& d : kDatas) {
        Edit& e = tela.*d.campo;
        if ((d.cotacao && !tela.eDolar.visible()) || e.date().isValid()) continue;
        // A blank date gets its own wording, since showing the empty text after the colon would
        // tell the user nothing.
        const bool branco = e.text().find_first_not_of(" \t") == std::string::npos;
        tela.dialogs().message(std::string(d.nome) + " não é uma data válida (dd/mm/aaaa): " +
                               (branco ? std::string("está em branco") : e.text()));
        if (e.canFocus()) tela.focus(e);
        return false;
    }
    // Purchase values and rates are never negative: a negative one would lower the cost.
    struct Campo {
        Edit TFormPrincipal::*campo;
        const char* texto;
    };
    static const Campo kNaoNegativos[] = {
        {&TFormPrincipal::eNF, "O valor da Nota Fiscal não pode ser negativo"},
        {&TFormPrincipal::ePedido, "O valor do Pedido não pode ser negativo"},
        {&TFormPrincipal::eIPI_Entrada, "A taxa de IPI de entrada não pode ser negativa"},
        {&TFormPrincipal::eSubstituicao, "A taxa de Subst. Tributária não pode ser negativa"},
        {&TFormPrincipal::ePIS_Entrada, "A taxa de PIS de entrada não pode ser negativa"},
        {&TFormPrincipal::eCofins_Entrada, "A taxa de Cofins de entrada não pode ser negativa"},
        {&TFormPrincipal::eFrete, "A taxa de Frete não pode ser negativa"},
        {&TFormPrincipal::eICMS_Entrada, "A taxa de ICMS de entrada não pode ser negativa"},
        {&TFormPrincipal::eCAT, "O CAT não pode ser negativo"},
        {&TFormPrincipal::eIPI_Saida, "A taxa de IPI de saída não pode ser negativa"},
        {&TFormPrincipal::eICMS_Saida, "A taxa de ICMS de saída não pode ser negativa"},
        {&TFormPrincipal::ePIS_Saida, "A taxa de PIS de saída não pode ser negativa"},
        {&TFormPrincipal::eCofins_Saida, "A taxa de Cofins de saída não pode ser negativa"},
        {&TFormPrincipal::eDespesas, "A taxa de Despesas não pode ser negativa"},
        {&TFormPrincipal::eIRPJ, "A taxa de IRPJ não pode ser negativa"},
        {&TFormPrincipal::eCSLL, "A taxa de Cont. Social (CSLL) não pode ser negativa"},
        {&TFormPrincipal::ePREVIDENCIA, "A taxa de Previdência não pode ser negativa"},
        {&TFormPrincipal::eFGTS, "A taxa de FGTS não pode ser negativa"},
    };
    for (const Campo& c : kNaoNegativos) {
        Edit& e = tela.*c.campo;
        const double v = e.value();
        // Zero is accepted here: a product may have no freight or no tax of some kind.
        if (!(v < 0)) continue;
        tela.dialogs().message(std::string(c.texto) + ": " +
                               formatFixed(v, e.decimals(), e.kind() == FieldKind::Money));
        if (e.canFocus()) tela.focus(e);
        return false;
    }
    if (!ValidaPrecosPositivos(linhas)) return false;
    // Prices and costs stay within what the chain's money columns hold (NUMERIC(15,4)).
    auto limite = [&](double v, const std::string& texto, Edit& campo) {
        if (std::fabs(v) < kMaiorValorGravavel) return true;
        tela.dialogs().message(texto + " passa do maior valor que se pode gravar (" +
                               formatFixed(kMaiorValorGravavel - 0.01, 2, true) + "): " + preco(v));
        tela.focus(campo.canFocus() ? campo : tela.VlCalculado1);
        return false;
    };
    for (const LinhaGravacao& l : linhas) {
        if (l.codigo == 0) continue;
        const PriceTableInfo* t = priceTableInfo(l.codigo);
        const std::string tabela = t ? t->messageLabel : l.tabela;
        // Only the row of the code on the form has fields of its own to correct. For a derived row
        // the focus goes to the cash price, from which its prices come.
        const bool propria = l.codigo == tela.codigo();
        for (int i = 0; i < 6; ++i)
            if (!limite(l.p[i], "O preço " + std::to_string(i + 1) + " (" + kNiveis[i] + ") da tabela " + tabela,
                        propria ? *tela.calculados[i] : tela.VlCalculado1))
                return false;
        if (!limite(l.custo, "O custo de saída da tabela " + tabela, propria ? tela.eCusto : tela.VlCalculado1))
            return false;
    }
    // These values, and the out-of-state prices below, are written the same for each row, so one
    // check outside the loop is enough.
    for (Edit* e : {&tela.eFilial, &tela.eValorFabrica})
        if (!limite(e->value(), e == &tela.eFilial ? "O Valor Filial" : "O Valor de Fábrica", *e)) return false;
    for (int i = 0; i < 4; ++i)
        if (!limite(tela.fora[i]->value(), "O preço " + std::to_string(i + 1) + " para fora do Estado", *tela.fora[i]))
            return false;
    return true;
}

// Always ends by throwing. It rethrows the stored error to find its type, then throws the same
// type with the notice in front, keeping the database's native code. A lock conflict gets a text
// that asks the user to try again. The handlers go from the specific types to std::exception, and
// that order must stay or the type could be lost.
void Gravacao::nadaGravado(std::exception_ptr erro) {
    // The error keeps its kind (for the log) and tells that the save was undone.
    const std::string desfeita = "A gravação foi desfeita: nada foi gravado.";
    try {
        std::rethrow_exception(erro);
    } catch (const DatabaseError& e) {
        if (e.lockConflict())
            throw DatabaseError("Outro programa está alterando este produto. " + desfeita +
                                    " Tente gravar de novo em instantes.\n(" + textoDoFirebird(e.what()) + ")",
                                e.nativeCode());
        throw DatabaseError(desfeita + "\n" + e.what(), e.nativeCode());
    } catch (const ConversionError& e) {
        throw ConversionError(desfeita + "\n" + e.what());
    } catch (const std::exception& e) { throw std::runtime_error(desfeita + "\n" + e.what()); }
}

// Takes one save from refusals to commit. All refusals come before the transaction, and they
// return normally after a message or in silence, so a caller learns the outcome from gravou_, not
// from the return. Database errors leave as exceptions through nadaGravado.
void Gravacao::GravarCalculo() {
    if (gravando) return; // one save at a time
    // Cleared at the start and set only after the commit, so a refused or failed save cannot show
    // the result of an earlier one.
    gravou_ = false;
    if (tela.RecusaCargaIncompleta()) return;
    if (!tela.numbersRead()) return; // a field that does not read is said by name, before any write
    // Resets the flag on every way out, including the many early returns and an exception; if it
    // stayed set, each later save would return at once.
    struct Marca {
        bool& f;
        explicit Marca(bool& x) : f(x) { f = true; }
        ~Marca() { f = false; }
    } marca(gravando);

    const long long codigo = tela.codigo();
    const PriceTable faixa = priceTableOf(codigo);
    // 1.
    if (!tela.Pode50000 && faixa == PriceTable::T50) {
        tela.dialogs().information("Usuário não tem permissão para calcular essa tabela");
        tela.focus(tela.eCodigo);
        return;
    }
    // 3.
    if (!tela.btGravar.enabled()) return;
    // 4.
    const std::string* variantes[] = {&tela.produto.cod50, &tela.produto.cod60, &tela.produto.cod70,
                                      &tela.produto.cod80, &tela.produto.cod90};
    // Pairs with the array above by position: the label of a variant the family lacks shows 0.
    Label* rotulos[] = {&tela.Label84, &tela.Label90, &tela.Label106, &tela.Label118, &tela.Label121};
    for (int i = 0; i < 5; ++i)
        if (!existe(*variantes[i])) rotulos[i]->setCaption("0");
    // 5.
    if (codigoDeTabelaExtinta(codigo)) {
        tela.dialogs().message("Código de tabela inexistentes....\nTabelas promocionais 70000 e 90000 não existem mais",
                               "Erro...... ");
        tela.focus(tela.eCodigo);
        return;
    }
    // A code of the 80 000 table has no prices of its own: they follow the 50 000 variant.
    if (faixa == PriceTable::T80) {
        tela.dialogs().message("Os preços da tabela 80.000 seguem os da variante 50.000: grave o produto normal ou a "
                               "variante 50.000 da família.");
        tela.focus(tela.eCodigo);
        return;
    }
    const bool lote = module().LoteEmExecucao;
    // Every row the save writes, computed before anything is written.
    const std::vector<LinhaGravacao> linhas = LinhasGravacao();
    // Returns the first row with that label, or nullptr when the save has none. The pointer stays
    // valid because the list is const from here on.
    auto derivada = [&](const char* tabela) -> const LinhaGravacao* {
        for (const LinhaGravacao& l : linhas)
            if (l.tabela == tabela) return &l;
        return nullptr;
    };
    // Every value the save writes is checked here, before any write: no negative purchase value
    // or rate, no price of zero or below, no price or cost beyond the money columns.
    if (!ValidaValores(linhas)) return;

    // 6.
    if (!lote && (tela.produto.Preco_Minimo > 0 || tela.produto.Preco_Minimo2 > 0)) {
        // The form's own prices are tested first, and for a normal product the derived 50 000 and
        // 70 000 prices after them. Batch runs skip this step, which is also why LinhasGravacao
        // sets no 70 000 floor for them.
        const PriceTableInfo* t = priceTableInfo(codigo);
        if (!ValidaPrecoMinimo(t ? t->messageLabel : "", tela.VlCalculado1.value(), tela.VlCalculado2.value(),
                               tela.VlCalculado3.value(), tela.VlCalculado4.value()))
            return;
        const bool normal = faixa == PriceTable::Normal;
        for (auto [tabela, rotulo] : {std::pair{"50000", "50.000"}, std::pair{"70000", "70.000"}}) {
            const LinhaGravacao* d = normal ? derivada(tabela) : nullptr;
            if (d && !ValidaPrecoMinimo(rotulo, d->p[0], d->p[1], d->p[2], d->p[3])) return;
        }
    }
    // 7.
    if (!(tela.eLucro.value() > 0) && !tela.PodeNegativo) {
        // The test asks for a profit above zero, so a profit of exactly 0 needs the permission as
        // well. Unlike the minimum prices, this applies to batch runs too.
        tela.dialogs().message("Usuário não tem permissão para gravar cálculo com lucro negativo.");
        tela.focus(tela.VlCalculado2);
        return;
    }
    // 8.
    tela.MostraProgresso("Aguarde.... Gravando Produtos na loja " + tela.loja());
    const StoreInfo* regras = findStore(tela.loja());
    // The writes are one transaction: a failure part-way changes nothing, and a row that another
    // program holds is waited for a few seconds only.
    try {
        // Declared before the object that gathers the writes, so on an exception that object is
        // destroyed first and the transaction last. Both are gone before the handler below runs.
        Transaction tx(tela.AIBZEB, saveLockTimeout);
        // An optional hook that runs inside the transaction: if it throws, the save fails in the
        // same way as a failed write.
        if (AntesDeGravar) AntesDeGravar();
        // The save's writes go to the server together, as one statement in its transaction.
        Connection::WritesTogether juntas(tela.AIBZEB);
        // 9.
        if (tela.eCAT.value() != tela.produto.Cat) AtualizaCat(tela.codigoReferencia(), tela.eCAT.value());
        // 10. to 14.: the product, then its variants.
        for (const LinhaGravacao& l : linhas) {
            AtualizaProduto(l.codigo, l.q[0], l.q[1], l.q[2], l.q[3], l.p[0], l.p[1], l.p[2], l.p[3], l.p[4], l.p[5],
                            l.custo);
            GravaLogCalculo(l.codigo, l.tabela, l.p[0], l.p[1], l.p[2], l.p[3], l.p[4], l.p[5], l.custo);
            if (l.promocao70)
                GravaTabela(l.codigo, "70000", l.q[0], l.q[1], l.q[2], l.q[3], l.p[0], l.p[1], l.p[2], l.p[3]);
        }
        // 15.
        tela.MostraProgresso("Retirando as tabelas 90000 das Promoções");
        tela.qryGeral.exec(limpezaPromocoes(tela.loja()));
        // The gathered writes must reach the server before the commit, or they would not be part
        // of what is committed.
        juntas.send();
        tx.commit();
        gravou_ = true;
    } catch (...) {
        // The progress panel is hidden first, because nadaGravado throws and nothing after it
        // runs.
        tela.Panel1.setVisible(false);
        nadaGravado(std::current_exception());
    }
    // 16. At a store with the second pass (DORVALEG) a product under tax substitution hands the
    // screen over to the out-of-state prices of its 50 000 variant, once per product entry.
    // A family without a 50 000 variant has nothing to hand over to: its save ends as any other.
    if (regras && regras->segundaPassagemFora && !tela.segundaPassagemFora && tela.produto.CST_ICMS == "60" &&
        (tela.produto.CST_PIS == "04" || tela.produto.CST_PIS == "01") && existe(tela.produto.cod50)) {
        // Set before the handover so that saving the 50 000 variant, which meets the same tax
        // conditions, does not start another pass.
        tela.segundaPassagemFora = true;
        tela.MostraProgresso("Valores para fora do Estado (UF)");
        // The exit ICMS less 3 points, as a fraction, read before the field is zeroed further
        // down. With 18 % it is 0.15, so a price of 200 becomes 200 - 30 = 170.
        const double t = (tela.eICMS_Saida.value() - 3) / 100;
        // Out-of-state prices already on the form are used as they are; only without them are the
        // four prices reduced by the rate above.
        if (tela.vlrFora1.value() > 0) {
            for (int i = 0; i < 4; ++i) tela.calculados[i]->setValue(tela.fora[i]->value());
        } else {
            for (int i = 0; i < 4; ++i) {
                const double v = tela.calculados[i]->value();
                tela.calculados[i]->setValue(v - v * t);
            }
        }
        tela.eCodigo.setText(std::to_string(toIntDef(tela.produto.cod50)));
        tela.focus(tela.eCodigo);
        tela.focus(tela.eData);
        tela.focus(tela.VlCalculado1);
        // The remembered rate is cleared together with the field, so both hold 0 for the
        // out-of-state pass.
        tela.memICMSSaida = 0;
        tela.eICMS_Saida.setValue(0);
        // The out-of-state prices are copied again after the code and focus changes, so the four
        // price fields end with them whatever those steps put there.
        for (int i = 0; i < 4; ++i) tela.calculados[i]->setValue(tela.fora[i]->value());
        tela.focus(tela.VlCalculado1);
        tela.VlCalculado1.selectAll();
        tela.MostraProgresso("Valores para fora do Estado (UF)");
        // Returns before the closing step: the save is already committed, but the cursor stays on
        // the cash price, with its text selected, for the user to continue.
        return;
    }
    // 17.
    if (!lote) tela.dialogs().beep();
    tela.MostraProgresso("Final de Gravação");
    tela.Panel1.setVisible(false);
    tela.focus(tela.eCodigo);
}

} // namespace tarvelo
