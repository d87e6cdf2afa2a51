/*
 * Loads the product whose code is typed on the main screen, from its database row to filled
 * fields. CarregaProduto drives the work: it clears the last product, reads the row, fills the
 * record and the fields, and then restores the previous calculation, the footer and the promotion
 * panel. Its steps share the screen's fields, the product record and one connection, and later
 * steps read what earlier ones put there, so their order matters. Reads are requested ahead in
 * groups and then opened by the methods that use them. In a batch run, the reads and hints meant
 * for a clerk are left out.
 */
#include "record/CodeRanges.h"
#include "engine/Engine.h"
#include "record/Numeric.h"
#include "UTarvelo/TFormPrincipal.h"

#include <QDateTime>

#include <optional>

#include <cmath>

namespace tarvelo {

namespace {

// The product query up to its variant joins.
const char* const kConsultaProdutoInicio =
    "Select p.Codigo, p.Codigo_Referencia, pNR.Nome, pNR.Tipo, pNR.Cor, pNR.Cor_id, pNR.Classe, pNR.classe_id, "
    "pNR.Estoque_Atual as Estoque, pNR.Filo, pNR.Origem_Produto as Origem, pNR.Fabricante, pNR.Fabricante_id, "
    "pNR.Unidade, pNR.EAN, pNR.Cest, pNR.NCM, pNR.Tabela, pNR.cfop_dentro_uf, pNR.cfop_fora_uf, pNR.icms_fuf_cpf, "
    "pNR.icms_fuf_cnpj, pNR.icms_duf_cpf, pNR.icms_duf_cnpj, p.Veldra1, p.Veldra2, p.Veldra3, p.Veldra4, "
    "p.Veldra5, p.Veldra6, pNR.Veldra1 as Preco1_NR, pNR.quant1, pNR.Embalagem, p.Estoque_Maximo, pNR.Obs, "
    "p.Oltrena1, p.Oltrena2, p.Oltrena3, p.Oltrena4, pNR.ultima_chegada, pNR.Dolar_Entrada, pNR.Novidades, "
    "p.Custo_Filial, p.despesa, iif(p.Cat = null or p.Cat = 0, 100, p.cat) as Cat, pNR.despesa as Desp_Normal, "
    "pNR.ipi as Ipi_Saida, pNR.pis as PIS_Saida, pNR.cofins as cofins_Saida, p.custo_Saida, pNR.cst_icms, "
    "pNR.cst_ipi, pNR.cst_pis, pNR.cst_cofins, Coalesce(pNR.Calc_Auto, 'SIM') as Calc_Auto, "
    "pNR.Dolar_Entrada_Calculado, Coalesce(pNR.Site, 'N') Site, Coalesce(n.flag1, 0) flag1, Coalesce(n.flag2, 0) "
    "flag2, Coalesce(n.flag3, 0) flag3, Coalesce(n.flag4, 0) flag4, Coalesce(n.flag5, 0) flag5, "
    "Coalesce(n.flag6, 0) flag6, n.flag_abc flagAbc, coalesce(c.dola_negociado, 0) as dola_negociado, "
    "coalesce(c.dola_calculado, 0) as dola_calculado, coalesce(c.dola_pago, 0) as dola_pago, "
    "coalesce(c.dola_recalculado, 0) as dola_recalculado, c.dola_dt_negociado, c.dola_dt_calculado, "
    "c.dola_dt_pago, c.dola_dt_recalculado, p50.codigo cod50, p60.codigo cod60, p70.codigo cod70, p80.codigo "
    "cod80, p90.codigo cod90, coalesce(pm.valor, 0) preco_minimo, coalesce(pm.valor2, 0) preco_minimo2 From "
    "Produtos p Left Join Calculo c on (c.codigo = p.codigo) Left Join N_Promocao n on (n.produto = "
    "p.codigo_referencia) inner join produtos pnr on (pnr.codigo = p.codigo_referencia) ";

// The product with the code of each of its variants, one join per promotion table by its range.
const std::string& consultaProduto() {
    // Built on the first call and kept for the life of the program, so each load sends the same
    // text and only the bound code changes.
    static const std::string sql = [] {
        std::string q = kConsultaProdutoInicio;
        for (const PriceTableInfo* t : promotionTables()) {
            // The alias must be one that the fixed select list names, p50 to p90. A range that
            // starts at 5000000 gives 5000000 / 100000 = 50, hence p50; a table outside these five
            // would be joined but not selected.
            const std::string a = "p" + std::to_string(t->first / 100000);
            // A left join keeps the product's row when it has no variant in this range; the column
            // for that code is then null. Two codes of one family in the same range would double
            // the rows, and the load reads only row 0.
            q += "left join produtos " + a + " on (" + a + ".codigo_referencia = pNR.codigo and " + a +
                 ".codigo between " + std::to_string(t->first) + " and " + std::to_string(t->last) + ") ";
        }
        return q +
               "left join produtos_preco_minimo pm on (pm.produto = p.codigo_referencia) Where (p.Codigo = :Codigo )";
    }();
    return sql;
}

// Descending order with First 1 leaves just the newest log entry of the code, or no row when it
// was never calculated.
const char* const kUltimoCalculo = "Select First 1 usuario, data_hora From log_calculo Where codigo = :codigo "
                                   "Order By data_hora Desc";
// The inner join gives no row for a product without a line in Calculo, even when its prices exist.
// PrecosVeldra takes that as not calculated.
const char* const kPrecosVeldra = "Select p.Veldra1, p.Veldra2, p.Veldra3, p.Veldra4, p.Veldra5, p.Veldra6, c.Lucro "
                                  "From Produtos p Inner Join Calculo c on (c.Codigo = p.Codigo) "
                                  "Where p.Codigo = :Codigo";

// Reads row 0 without a check, so the caller must know that the result is not empty.
std::string s(const Rows& r, const char* col) { return r.text(0, col).toStdString(); }

// Texts of the origin hints: a heading, an empty line, then one line per origin.
std::string dica(std::initializer_list<const char*> linhas) {
    // The heading ends its own line and each entry starts with a line break; the two breaks
    // together make the empty line under the heading.
    std::string t = "ORIGEM DO PRODUTO\n";
    for (const char* l : linhas) t += std::string("\n") + l;
    return t;
}

// A null date gives an empty text, which the caption of the last calculation then shows as a
// blank.
std::string dateTimeText(const QVariant& v) {
    if (v.isNull()) return {};
    return v.toDateTime().toString("dd/MM/yyyy hh:mm:ss").toStdString();
}

} // namespace

// The reference code is kept in no variable for this purpose: it is read back from the caption of
// lblCodigo. CarregaProduto must therefore set that caption before it calls anything that uses the
// family's code.
long long TFormPrincipal::codigoReferencia() const { return toIntDef(lblCodigo.caption()); }

// Connects the events of loading. Entering eData is what starts a load, so typing a code alone
// reads nothing.
void TFormPrincipal::ligaCarga() {
    eData.OnEnter = [this] { CarregaProduto(); };
    eECommerce.OnClick = [this] {
        if (semBanco) return;
        // The filter is the reference code, so the normal product and its variants all get the
        // same site mark, whichever of them is on the screen.
        Qry_Geral.exec(" Update Produtos Set site = :site where codigo_referencia = " +
                           QString::number(codigoReferencia()),
                       {{":site", QString(eECommerce.checked() ? "S" : "N")}});
    };
    // Replaces the typed code with that of the normal product, so a click while 5000002 is shown
    // puts 1000002 in the field. Selecting the text lets the next key replace it; the product is
    // loaded only once eData is entered.
    auto abreReferencia = [this] {
        eCodigo.setText(std::to_string(codigoReferencia()));
        focus(eCodigo);
        eCodigo.selectAll();
    };
    lblCodigo.OnClick = abreReferencia;
    lblProduto.OnClick = abreReferencia;
    chFora.OnClick = [this] { MostraPrecosFora(); };
}

// Shows the codes and prices of the family's variants, from the Oltrena columns when chFora is
// checked and from the Veldra columns otherwise. One query brings the whole family, and
// tabelaDoCodigo finds the panel line of each code.
void TFormPrincipal::MostraPrecosFora() {
    if (semBanco) return;
    const bool fora = chFora.checked();
    // The column list is one of two fixed texts, since a column name cannot be bound as a
    // parameter; the code is bound.
    Rows r = Qry_Geral.open(QString("Select Codigo, Codigo_Referencia as CodRef, %1 From Produtos "
                                    "Where Codigo_Referencia = :Codigo")
                                .arg(fora ? "Oltrena1, Oltrena2, Oltrena3, Oltrena4"
                                          : "Veldra1, Veldra2, Veldra3, Veldra4"),
                            {{":Codigo", codigoReferencia()}});
    // These names must stay among the columns chosen in the query above, or the reads in the loop
    // find no such column.
    const char* p1 = fora ? "Oltrena1" : "Veldra1";
    const char* p2 = fora ? "Oltrena2" : "Veldra2";
    for (int i = 0; i < r.size(); ++i) {
        TabelaPromocao* t = tabelaDoCodigo(r.integer(i, "Codigo"));
        if (!t) continue; // the normal product itself
        t->rotulo->setCaption(std::to_string(r.integer(i, "Codigo")));
        t->precos[0]->setValue(r.number(i, p1));
        // Some promotion tables have a single price field, so the second is filled only where it
        // exists.
        if (t->precos.size() > 1) t->precos[1]->setValue(r.number(i, p2));
    }
}

void TFormPrincipal::TravaPrecos() {
    // The lock compares the text of ePromoNumerica with the list of locked promotions, so this
    // must run after that field has its value for the new product. PodePromocoes overrides the
    // list.
    const bool travado = permissoes.lockedPromotions.contains(QString::fromStdString(ePromoNumerica.text())) &&
                         !PodePromocoes;
    // Sets the state both ways: a product that is not locked opens again the fields that the one
    // before it had locked.
    for (Edit* e : {&VlCalculado1, &VlCalculado2, &VlCalculado3, &VlCalculado4, &VlBalcao5, &VlBalcao6, &ePromoNumerica,
                    &ePromoComissao})
        e->setEnabled(!travado);
}

// Reloads everything from the code field. A missing code, store or product ends the load early
// with the old product already cleared in the last two cases; an exception also sets cargaFalhou
// through the guard below.
void TFormPrincipal::CarregaProduto() {
    if (semBanco) return; // without a database the product comes from outside
    // 1.
    if (codigo() <= 0) {
        focus(eCodigo);
        return;
    }
    // A load cut by an error leaves its half-filled screen marked: a save refuses it.
    struct Marca {
        // A reference to the screen's own flag, so the destructor's result outlives the guard.
        bool& falhou;
        // The count on entry is the base for comparison. If the load itself runs while another
        // exception is being handled by a destructor, that older one is not taken for a failure of
        // this load.
        const int erros = std::uncaught_exceptions();
        explicit Marca(bool& f) : falhou(f) { falhou = false; }
        // Runs on each way out. With 0 exceptions on entry, a throw makes the count 1 and the flag
        // true; a normal end or an early return leaves 0 and the flag false.
        ~Marca() { falhou = std::uncaught_exceptions() > erros; }
    } marca(cargaFalhou);
    // 2.
    Button7.setEnabled(true);
    btCalcular.setEnabled(true);
    // Stays false while the fields are being filled and is set again only in the last step, so a
    // load that ends early leaves it false.
    painelArmado = false;
    LimpaPainelPromocoes();
    Panel1.setVisible(false);
    eDolar.setVisible(false);
    ResetaRegistro();
    flagsPromocao = FlagsPromocao{};
    promoNumericaLembrada = promoComissaoLembrada = 0;
    produto.Ipi_Saida = 0;
    produto.Preco1_NR = 0;
    // Every load starts from today's dates: none is carried over from the product loaded before.
    for (Edit* e : {&eDataEntrada, &eDtDolarNegociado, &eDtDolarCalculado, &eDtDolarPago, &eDtDolarRecalculado})
        e->setDate(clock().today());
    eECommerce.setChecked(false);
    btFlags.setEnabled(true);
    eDolarEntrada.setEnabled(false);
    eDolarEntradaCalculado.setEnabled(false);
    // Cleared here and not only when the row arrives: a load that stops for a missing store or an
    // unknown code must not keep the variant codes of the product before it.
    produto.cod50.clear();
    produto.cod60.clear();
    produto.cod70.clear();
    produto.cod80.clear();
    produto.cod90.clear();
    // 3.
    if (eLojas.itemIndex() < 0) {
        dialogs().error("Escolha uma loja");
        focus(eLojas);
        return;
    }
    // A batch run skips the last log entry, the Veldra prices and the origin hints.
    // IcmsEntradaPadrao is also set only in the interactive branch, so in a batch it keeps the
    // value it already had.
    const bool interativo = !module().LoteEmExecucao;
    // The reads of the store's database go together, in one read-only transaction: those that
    // need only the code first, those of the family once the product row gave it.
    Connection::ReadAhead antecipadas(AIBZEB);
    // Empty until the first group of reads. This lets PrecosVeldra disconnect and change the
    // database in step 4 before any transaction of this load is open.
    std::optional<Transaction> leitura;
    auto leAntes = [&](const std::vector<BoundSql>& l) {
        if (!leitura) leitura.emplace(AIBZEB, Transaction::ReadOnly{});
        Qry_Geral.readAhead(l);
    };
    // The same object serves the read ahead and the open in step 5, so text and parameters cannot
    // drift apart.
    const BoundSql consulta{QString::fromStdString(consultaProduto()), {{":Codigo", codigo()}}};
    // 4.
    if (interativo) {
        const QString cabeca = module().locations.head();
        const bool naSede = AIBZEB.databaseName().compare(cabeca, Qt::CaseInsensitive) == 0;
        // At the head store on another database than its own, PrecosVeldra moves the connection
        // there first: the store's reads wait for it.
        if (naSede || loja() != kHeadStore) {
            // Listed in the order in which they are opened: the last calculation, the Veldra
            // prices when present, and the product, although the product's text stands second
            // here.
            std::vector<BoundSql> l{{kUltimoCalculo, {{":codigo", codigo()}}}, consulta};
            // Only when this connection is already on the head database; from another store
            // PrecosVeldra runs this query there, and reading it here would ask the wrong
            // database.
            if (naSede) l.push_back({kPrecosVeldra, {{":Codigo", codigo()}}});
            leAntes(l);
        }
        MostraUltimoCalculo();
        PrecosVeldra();
        // The entry ICMS that CarregaCalculoAnterior shows when the product has no earlier
        // calculation.
        IcmsEntradaPadrao = 6;
    }
    // 5.
    MostraProgresso("Obtendo informações do produto");
    Rows r = Qry_Geral.open(consulta.sql, consulta.params);
    // Since the reference row is joined with an inner join, a code that exists but whose
    // Codigo_Referencia matches no product ends here too.
    if (r.empty()) {
        dialogs().beep();
        dialogs().error("Código não encontrado");
        focus(eCodigo);
        return;
    }
    // 6. The record from the row, in the order the screen fills it.
    Produto p;
    // The row mixes two products. Prices, Cat, expense and exit cost belong to the loaded code;
    // name, colour, taxes and stock come from the reference row. Loading 5000002 of family 1000002
    // thus shows its own prices under the name of 1000002.
    p.Codigo = r.integer(0, "Codigo");
    p.Codigo_Referencia = r.integer(0, "Codigo_Referencia");
    p.Nome = s(r, "Nome");
    p.Tipo = s(r, "Tipo");
    p.Cor = s(r, "Cor");
    p.Cor_id = r.integer(0, "Cor_id");
    p.Fabricante = s(r, "Fabricante");
    p.Fabricante_id = r.integer(0, "Fabricante_id");
    p.Unidade = s(r, "Unidade");
    p.Filo = s(r, "Filo");
    p.Classe = s(r, "Classe");
    p.Classe_id = r.integer(0, "Classe_id");
    p.EAN = s(r, "EAN");
    p.Cest = s(r, "Cest");
    p.NCM = s(r, "NCM");
    p.Tabela = s(r, "TABELA");
    p.Origem = static_cast<int>(r.integer(0, "Origem"));
    p.Embalagem = r.number(0, "Embalagem");
    p.Despesa = r.number(0, "Despesa");
    p.Cat = r.number(0, "Cat");
    p.Quant1 = r.number(0, "Quant1");
    p.Preco_Minimo = r.number(0, "Preco_Minimo");
    p.Preco_Minimo2 = r.number(0, "Preco_Minimo2");
    static const char* kVeldra[] = {"Veldra1", "Veldra2", "Veldra3", "Veldra4", "Veldra5", "Veldra6"};
    for (int i = 0; i < 6; ++i) p.Veldra[i] = r.number(0, kVeldra[i]);
    p.cfop_fora_uf = s(r, "cfop_fora_uf");
    p.icms_fuf_cpf = r.number(0, "icms_fuf_cpf");
    p.icms_fuf_cnpj = r.number(0, "icms_fuf_cnpj");
    p.icms_duf_cpf = r.number(0, "icms_duf_cpf");
    p.icms_duf_cnpj = r.number(0, "icms_duf_cnpj");
    p.CST_ICMS = s(r, "cst_icms");
    p.cst_ipi = s(r, "cst_ipi");
    p.CST_PIS = s(r, "cst_pis");
    p.cst_cofins = s(r, "cst_cofins");
    p.Ipi_Saida = r.number(0, "Ipi_saida");
    p.Pis_Saida = r.number(0, "Pis_saida");
    p.Cofins_Saida = r.number(0, "Cofins_saida");
    // Replaces the whole record. Fields that are not filled in the local copy, such as
    // Custo_Filial, Estoque, cod50 to cod90 and Preco1_NR, must be set after this line or they are
    // lost.
    produto = p;

    if (p.Origem == 1) {
        // Only origin 1 shows and opens the dollar fields; for others they stay as step 2 left
        // them, hidden or disabled.
        eDolar.setVisible(true);
        eDolarEntrada.setEnabled(true);
        eDolarEntradaCalculado.setEnabled(true);
        eDolarNegociado.setValue(r.number(0, "dola_negociado"));
        eDolarCalculado.setValue(r.number(0, "dola_calculado"));
        eDolarPago.setValue(r.number(0, "dola_pago"));
        eDolarRecalculado.setValue(r.number(0, "dola_recalculado"));
        // Without a negotiated value the stored dates are not used and the four fields keep
        // today's date from step 2.
        if (r.number(0, "dola_negociado") > 0) {
            // A date the row does not hold keeps today: the fields always show a date.
            auto data = [&](Edit& e, const char* coluna) {
                if (const QDate d = r.value(0, coluna).toDate(); d.isValid()) e.setDate(d);
            };
            data(eDtDolarNegociado, "dola_dt_negociado");
            data(eDtDolarCalculado, "dola_dt_calculado");
            data(eDtDolarPago, "dola_dt_pago");
            data(eDtDolarRecalculado, "dola_dt_recalculado");
        }
        for (Edit* e : {&eIPI_Saida, &ePIS_Saida, &eCofins_Saida, &eDespesas, &eCusto}) {
            e->setColor(color::LightGrey);
            e->setTabStop(false);
        }
    }
    // Only the checked state needs setting, because step 2 already cleared the box.
    if (r.text(0, "Site") == "S") eECommerce.setChecked(true);
    for (int i = 0; i < 6; ++i) flagsPromocao.flag[i] = r.integer(0, ("flag" + std::to_string(i + 1)).c_str());
    flagsPromocao.flagAbc = r.text(0, "flagAbc");
    flagsPromocao.carregadas = true;
    // The pairing is crossed: the numeric promotion is flag[1], from column flag2, and the
    // commission one is flag[0], from flag1. The remembered values below follow the same pairing
    // and so start equal to what the fields show.
    ePromoNumerica.setValue(static_cast<double>(flagsPromocao.flag[1]));
    ePromoComissao.setValue(static_cast<double>(flagsPromocao.flag[0]));
    promoNumericaLembrada = flagsPromocao.flag[1];
    promoComissaoLembrada = flagsPromocao.flag[0];
    produto.Custo_Filial = r.number(0, "Custo_Filial");
    // Shown as a whole number. With the default rounding mode a half goes to the even neighbour:
    // 2.5 gives 2 and 3.5 gives 4. An earlier calculation replaces this value in RepoeCalculo.
    eDespesas.setValue(std::nearbyint(r.number(0, "despesa")));
    btGravar.setEnabled(PodeCalcular && chCalculado.checked());
    btRepetir.setEnabled(PodeCalcular && chCalculado.checked());
    Button5.setEnabled(PodeCalcular);
    TravaPrecos();
    static const char* kOltrena[] = {"Oltrena1", "Oltrena2", "Oltrena3", "Oltrena4"};
    for (int i = 0; i < 4; ++i) fora[i]->setValue(r.number(0, kOltrena[i]));
    // May find no entry for the store; the fora fields then keep their state, as they do for a
    // variant code.
    const StoreInfo* regras = findStore(loja());
    if (regras && regras->foraEditavelNormal && priceTableOf(p.Codigo) == PriceTable::Normal)
        for (Edit* e : fora) e->setReadOnly(false);
    eDolarEntrada.setValue(r.number(0, "Dolar_Entrada"));
    eDolarEntradaCalculado.setValue(r.number(0, "Dolar_Entrada_Calculado"));
    for (int i = 0; i < 6; ++i) {
        // Current and calculated prices start equal, so a product that is not recalculated keeps
        // showing its stored prices.
        atuais[i]->setValue(p.Veldra[i]);
        calculados[i]->setValue(p.Veldra[i]);
    }
    produto.Ultima_Chegada = r.value(0, "Ultima_Chegada").toDate();
    produto.Desp_Normal = r.number(0, "Desp_Normal");
    // From here on codigoReferencia() answers for the new product. The family's reads and the
    // promotion panel below depend on it.
    lblCodigo.setCaption(std::to_string(p.Codigo_Referencia) + " ");
    lblProduto.setCaption(p.Nome + " " + p.Fabricante);
    const long long estoque = r.integer(0, "Estoque");
    lblItens.setCaption("ESTOQUE: " + std::to_string(estoque) + "  -  " + "EMBALAGEM: " +
                        formatFixed(p.Embalagem, 0, false) + "  -  " + "COR: " + p.Cor + "  -  " + "FILO: " + p.Filo +
                        "  -  " + "TIPO: " + p.Tipo + "  -  " + "ORIGEM: " + std::to_string(p.Origem) + "  -  " +
                        "CST ICMS: " + p.CST_ICMS + "  -  " + "CST PIS/COFINS: " + p.CST_PIS + "  ");
    eAutomatico.setText(s(r, "Calc_Auto"));
    if (eAutomatico.itemIndex() < 0) eAutomatico.setItemIndex(-1);
    // Uses the caption with name and maker, so it must follow the line that sets lblProduto.
    // DicasOrigem relies on the result.
    tipo = tipoProduto(p.Classe_id, p.Nome, lblProduto.caption());
    if (tipo.ProdutoBikeUsada) eBikeUsada.setCaption("- BICICLETA USADA -");
    // "#,###,###,###" shows nothing for a zero stock.
    Label15.setCaption(estoque == 0 ? std::string() : formatThousands(estoque));
    eQuantMaxima.setValue(p.Quant1);
    produto.Estoque = static_cast<double>(estoque);
    produto.cod50 = s(r, "cod50");
    produto.cod60 = s(r, "cod60");
    produto.cod70 = s(r, "cod70");
    produto.cod80 = s(r, "cod80");
    produto.cod90 = s(r, "cod90");
    produto.Preco1_NR = r.number(0, "Preco1_NR");
    ePIS_Saida.setValue(p.Pis_Saida);
    eCofins_Saida.setValue(p.Cofins_Saida);
    eCusto.setValue(r.number(0, "Custo_Saida"));
    double m = 0;
    // When margem returns false there is no margin to show and the field gets 0.
    eLucro.setValue(margem(eCusto.value(), VlCalculado1.value(), m) ? m : 0);
    eCAT.setValue(p.Cat);
    // Zero becomes 100 everywhere, and outside FARLO any other value does too: 120 stays 120 at
    // FARLO and turns into 100 elsewhere. The CAT of an earlier calculation is put over it in
    // RepoeCalculo.
    if (eCAT.value() == 0 || (loja() != "FARLO" && eCAT.value() != 100)) eCAT.setValue(100);
    // The family's reads: the previous calculation, the promotion panel and, when it shows, the
    // footer of the store. The transaction ends before any dialog.
    {
        std::vector<BoundSql> l{LeituraCalculoAnterior(), promocoes_->LeituraPainel(codigoReferencia())};
        if (eRodape.checked())
            for (BoundSql& b : LeiturasRodape(true)) l.push_back(std::move(b));
        // Also opens the transaction when step 4 did not, in a batch or after a change to the head
        // database, so the commit below always has one to end.
        leAntes(l);
        leitura->commit();
        leitura.reset();
    }
    // 7.
    if (interativo) DicasOrigem();
    // 8.
    CarregaCalculoAnterior();
    // 9.
    if (eRodape.checked()) {
        MarcaRodapeDaLoja();
        Panel1.setVisible(false);
        MostraRodape();
    }
    // 10.
    if (eAutomatico.text() == "SIM") LiberaPainelPromocoes();
    // 11.
    CarregaPainelPromocoes();
    // 12.
    memSubstituicao = Memoria{};
    memICMS = Memoria{};
    // 13.
    CalculaLucroBalcao(*this);
    // 14.
    if (chCalculado.checked()) Calcular(*this);
    // 15.
    painelArmado = true;
    // Reached only when all steps ran without an early return or an exception.
    registroResetado = false;
}

void TFormPrincipal::MostraUltimoCalculo() {
    MostraProgresso("Verificando último cálculo do produto");
    // Uses the same text and parameter as the group read ahead in CarregaProduto; change them
    // together.
    Rows r = Qry_Geral.open(kUltimoCalculo, {{":codigo", codigo()}});
    const std::string usuario = r.empty() ? std::string() : s(r, "usuario");
    const std::string quando = r.empty() ? std::string() : dateTimeText(r.value(0, "data_hora"));
    Label57.setCaption("Último Cálculo: " + usuario + " em " + quando);
    // A product just loaded counts as not yet changed by a calculation.
    CalculoAlterado = false;
}

// Fills the veldra fields and the profit label from the head database. The way there depends on
// where the connection is: already on it, at another store, or at the head store but on another
// database.
void TFormPrincipal::PrecosVeldra() {
    BaseAtual = AIBZEB.databaseName();
    MostraProgresso("Colhendo informações da Veldra");
    const QString cabeca = module().locations.head();
    // Kept as a function so that the same query and the same filling serve all three ways of
    // reaching the head database.
    auto consulta = [&] {
        Rows r = Qry_Geral.open(kPrecosVeldra, {{":Codigo", codigo()}});
        static const char* kCol[] = {"Veldra1", "Veldra2", "Veldra3", "Veldra4", "Veldra5", "Veldra6"};
        if (r.empty()) {
            // Zeros take the place of the prices of the product shown before.
            for (Edit* e : veldra) e->setValue(0);
            LabelLucroVeldra.setCaption("Produtos não calculado na Veldra");
            return;
        }
        for (int i = 0; i < 6; ++i) veldra[i]->setValue(r.number(0, kCol[i]));
        LabelLucroVeldra.setCaption("Lucro Veldra: " + formatFixed(r.number(0, "Lucro"), 2, true));
    };
    if (BaseAtual.compare(cabeca, Qt::CaseInsensitive) == 0) {
        consulta();
    } else if (loja() != kHeadStore) {
        TrocaTemporaria(cabeca, consulta);
    } else {
        // At the head store itself the connection stays on the head store's database.
        AIBZEB.disconnect();
        // The name changes between disconnect and connect, so no transaction may be open on this
        // connection. The product query of CarregaProduto then reads from the head database as
        // well.
        AIBZEB.setDatabaseName(cabeca);
        AIBZEB.connect();
        consulta();
    }
}

namespace {

// The products a hint of origin is for.
enum class ParaProduto {
    ForaLinhaM,           // not line M, nor grease or oil
    ForaLinhaMOuCarroMao, // not line M, or a hand cart
    LinhaMComum,          // line M, not a tyre, tube, grease or oil
    // This kind and the tyre one apply only within line M; a tube of another line gets no hint
    // through them.
    LinhaMCamara,
    LinhaMPneu,
    // Applies to grease or oil of any line, M included.
    GraxaOleo,
};

// The origin hints of the stores that give them, in the order they are shown.
struct DicaOrigem {
    const char* loja;
    ParaProduto para;
    // The texts live as long as the constant table below, which is built at namespace scope. A
    // DicaOrigem returned from a function with a list written there would point to texts' arrays
    // that are gone.
    std::initializer_list<const char*> linhas;
};
// Stores without an entry give no hints. Entries are not exclusive: each one that fits the product
// is shown, so the order here is the order of the dialogs.
const DicaOrigem kDicasOrigem[] = {
    {"VELDRA",
     ParaProduto::ForaLinhaM,
     {"Dentro UF - 1,00%", "Crédito 4/7/0 -  3,50%", "Crédito 12 -  3,00%", "Imp.Direta - 3,50%",
      "Imp.Nacional -  3,50%"}},
    {"VELDRA",
     ParaProduto::LinhaMComum,
     {"Dentro UF - 0,00%", "N/NE - 3,00%", "S/SE - 3,50%", "Imp.Direta - 3,50%", "Imp.Nacional - 3,50%"}},
    {"VELDRA",
     ParaProduto::LinhaMCamara,
     {"Dentro UF - 0,00%", "N/NE - 18,73%", "S/SE - 24,94%", "Imp.Direta - 0,00%", "Imp.Nacional - 28,67%"}},
    {"VELDRA",
     ParaProduto::LinhaMPneu,
     {"Dentro UF - 0,00%", "N/NE - 21,79%", "S/SE - 28,31%", "Imp.Direta - 0,00%", "Imp.Nacional - 32,17%"}},
    {"VELDRA", ParaProduto::GraxaOleo, {"Dentro UF - 0,00%", "N/NE - 35,41%", "S/SE - 35,41%"}},
    {"VELDRA",
     ParaProduto::LinhaMCamara,
     {"Dentro UF - 0,00%", "N/NE - 18,73%", "S/SE - 24,94%", "Imp.Direta - 0,00%", "Imp.Nacional - 28,88%"}},
    {"DORVALEG",
     ParaProduto::ForaLinhaMOuCarroMao,
     {"Dentro UF - 0,00%", "N/NE -  2,00%", "S/SE -  3,00%", "Imp.Direta - 2,50%", "Imp.Nacional -  3,00%"}},
    {"DORVALEG",
     ParaProduto::LinhaMComum,
     {"Dentro UF - 0,00%", "N/NE - 9,22%", "S/SE - 9,74%", "Imp.Direta - 2,50%", "Imp.Nacional - 10,06%"}},
    {"DORVALEG",
     ParaProduto::LinhaMCamara,
     {"Dentro UF - 0,00%", "N/NE - 18,73%", "S/SE - 24,94%", "Imp.Direta - 2,50%", "Imp.Nacional - 28,88%"}},
    {"DORVALEG",
     ParaProduto::LinhaMPneu,
     {"Dentro UF - 0,00%", "N/NE - 21,79%", "S/SE - 28,31%", "Imp.Direta - 2,50%", "Imp.Nacional - 32,17%"}},
    {"DORVALEG", ParaProduto::GraxaOleo, {"Dentro UF - 0,00%", "N/NE - 35,41%", "S/SE - 35,41%"}},
    {"FARLO",
     ParaProduto::LinhaMComum,
     {"Dentro UF - 0,00%", "N/NE - 20,07%", "S/SE - 25,71%", "Imp.Direta - 0,00%", "Imp.Nacional - 28,71%"}},
    {"FARLO",
     ParaProduto::LinhaMCamara,
     {"Dentro UF - 0,00%", "N/NE - 16,74", "S/SE - 23,20%", "Imp.Direta - 0,00%", "Imp.Nacional - 26,88%"}},
    {"FARLO",
     ParaProduto::LinhaMPneu,
     {"Dentro UF - 0,00%", "N/NE - 19,60%", "S/SE - 26,26%", "Imp.Direta - 0,00%", "Imp.Nacional - 30,03%"}},
    {"FARLO", ParaProduto::GraxaOleo, {"Dentro UF - 0,00%", "N/NE - 35,41%", "S/SE - 35,41%"}},
};

} // namespace

// Judges the product by its line, its type and its description, so it can run only after step 6
// has set them.
void TFormPrincipal::DicasOrigem() {
    const bool linhaM = produto.Filo == "M";
    const TipoProduto& t = tipo;
    auto vale = [&](ParaProduto p) {
        switch (p) {
        case ParaProduto::ForaLinhaM: return !linhaM && !t.ProdutoGraxaOleo;
        // Overlaps with LinhaMComum: at DORVALEG a line M hand cart that is no tyre, tube, grease
        // or oil fits both entries and gives two dialogs.
        case ParaProduto::ForaLinhaMOuCarroMao: return !linhaM || descricao().find("CARRO MAO") != std::string::npos;
        case ParaProduto::LinhaMComum: return linhaM && !t.ProdutoPneuOuCamara && !t.ProdutoGraxaOleo;
        case ParaProduto::LinhaMCamara: return linhaM && t.ProdutoCamara;
        case ParaProduto::LinhaMPneu: return linhaM && t.ProdutoPneu;
        case ParaProduto::GraxaOleo: return t.ProdutoGraxaOleo;
        }
        return false;
    };
    // All hints are chosen before the first dialog opens, so the choice cannot change between one
    // dialog and the next.
    std::vector<std::string> dicas;
    for (const DicaOrigem& d : kDicasOrigem)
        if (loja() == d.loja && vale(d.para)) dicas.push_back(dica(d.linhas));
    for (const std::string& d : dicas) dialogs().information(d);
}

// For the product on the screen: takes the reference code from the caption, which must already be
// set.
BoundSql TFormPrincipal::LeituraCalculoAnterior() const { return LeituraCalculoAnterior(codigoReferencia()); }

BoundSql TFormPrincipal::LeituraCalculoAnterior(long long referencia) {
    // The reference code comes from the product row; it is written as digits.
    return {" Select * From Calculo  Where Codigo = " + QString::number(referencia), {}};
}

BoundSql TFormPrincipal::LeituraCalculoAnteriorLigada(long long referencia) {
    // Reads the same row as LeituraCalculoAnterior, but its text is the same for all products,
    // while the other one changes with the digits of the code.
    return {" Select * From Calculo  Where Codigo = :Codigo", {{":Codigo", referencia}}};
}

// Runs nothing and only describes the reads. The caller gives the reference code, since the
// caption may still show another product. The previous calculation appears in both forms, with
// digits and with a bound code.
TFormPrincipal::LeiturasCarga TFormPrincipal::LeiturasDaCargaEmLote(long long codigo, long long referencia) const {
    // What CarregaProduto reads when the batch runs it (no footer, none of the manual entry's reads).
    return {{QString::fromStdString(consultaProduto()), {{":Codigo", codigo}}},
            LeituraCalculoAnterior(referencia),
            promocoes_->LeituraPainel(referencia),
            LeituraCalculoAnteriorLigada(referencia)};
}

void TFormPrincipal::CarregaCalculoAnterior() {
    MostraProgresso("Verificando último cálculo do produto");
    const BoundSql leitura = LeituraCalculoAnterior();
    Rows r = Qry_Geral.open(leitura.sql, leitura.params);
    if (eCAT.value() < 1) eCAT.setValue(r.empty() ? 0 : static_cast<double>(r.integer(0, "CAT")));
    // Hidden first, so a product without an earlier calculation does not keep the mark of the one
    // before.
    Label30.setVisible(false);
    if (r.empty()) {
        // With no earlier calculation only the entry ICMS and the entry date get defaults; the
        // rest stays as CarregaProduto filled it.
        eICMS_Entrada.setValue(IcmsEntradaPadrao);
        eDataEntrada.setDate(clock().today());
        return;
    }
    const bool novo = r.text(0, "Novo_Calculo") == "S";
    const bool lote = r.text(0, "Calculo_Lote") == "S";
    std::string marca;
    if (novo) marca += "NOVO CÁLCULO";
    // The separator appears only between two marks: both flags give "NOVO CÁLCULO - CÁLCULO EM
    // LOTE", one flag gives its text alone, and none gives an empty label.
    if (novo && lote) marca += " - ";
    if (lote) marca += "CÁLCULO EM LOTE";
    Label30.setCaption(marca);
    Label30.setVisible(true);
    RepoeCalculo(r, 0);
}

// Puts one row of Calculo back on the screen, over values that came from the product row, such as
// CAT, expense, exit cost and profit. The row must exist; the caller checks for an empty result.
void TFormPrincipal::RepoeCalculo(const Rows& r, int i) {
    struct Coluna {
        const char* coluna;
        Edit* campo;
    };
    for (const Coluna& c : std::initializer_list<Coluna>{{"Nota_Fiscal", &eNF},
                                                         {"Pedido", &ePedido},
                                                         {"IPI", &eIPI_Entrada},
                                                         {"Substituicao", &eSubstituicao},
                                                         {"PIS", &ePIS_Entrada},
                                                         {"Cofins", &eCofins_Entrada},
                                                         {"Frete", &eFrete},
                                                         {"ICM_Entrada", &eICMS_Entrada},
                                                         {"Valor_Fabrica", &eValorFabrica}})
        c.campo->setValue(r.number(i, c.coluna));
    const double filial = r.number(i, "Vlr_Filial");
    // Zero means that the calculation holds no branch cost, so the product's own is shown.
    // Otherwise the calculation's value wins and is copied to the record, which keeps field and
    // record equal.
    if (filial == 0) {
        eFilial.setValue(produto.Custo_Filial);
    } else {
        eFilial.setValue(filial);
        produto.Custo_Filial = filial;
    }
    // Mind the one-letter difference: Vlr_ICME fills the entry field and Vlr_ICMS the exit field.
    for (const Coluna& c : std::initializer_list<Coluna>{{"CAT", &eCAT},
                                                         {"IPI_Saida", &eIPI_Saida},
                                                         {"ICM_Saida", &eICMS_Saida},
                                                         {"PIS_Saida", &ePIS_Saida},
                                                         {"Cofins_Saida", &eCofins_Saida},
                                                         {"IRPJ", &eIRPJ},
                                                         {"CSLL", &eCSLL},
                                                         {"Despesa", &eDespesas},
                                                         {"Previdencia", &ePREVIDENCIA},
                                                         {"FGTS", &eFGTS},
                                                         {"Custo_Saida", &eCusto},
                                                         {"Lucro", &eLucro},
                                                         {"Vlr_Financeiro", &vSubstituicao},
                                                         {"Vlr_PIS", &vPIS_Entrada},
                                                         {"Vlr_Cofins", &vCofins_Entrada},
                                                         {"Vlr_IPI", &vIPI_Entrada},
                                                         {"Vlr_Frete", &vFrete},
                                                         {"Vlr_ICME", &vICMS_Entrada},
                                                         {"Vlr_Pis_Saida", &vPIS_Saida},
                                                         {"Vlr_Cofins_Saida", &vCofins_Saida},
                                                         {"Vlr_ICMS", &vICMS_Saida},
                                                         {"Vlr_IPI_Saida", &vIPI_Saida}})
        c.campo->setValue(r.number(i, c.coluna));
    // Set while disabled, so that loading them writes nothing; then the clerk may change them.
    eSTPago.setChecked(r.text(i, "ST_Pago") == "S");
    eICMSPago.setChecked(r.text(i, "ICMS_Pago") == "S");
    eSTPago.setEnabled(true);
    eICMSPago.setEnabled(true);
    vDespesas.setValue(0);
    // The expense is a percentage of the first calculated price: 200,00 with 5 gives 10,00. It
    // must follow the loop above, which sets eDespesas; with no expense the value stays 0.
    if (eDespesas.value() > 0) vDespesas.setValue(VlCalculado1.value() * eDespesas.value() / 100);
}

} // namespace tarvelo
