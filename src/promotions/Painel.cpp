/*
 * Runs the promotion panel: which variants of a product family have a row in Tabela, and the
 * quantity breaks of each variant. CarregaPainelPromocoes fills the boxes and fields from the
 * database with painelArmado off; a mouse press on a box turns it on, and clicks reach the
 * database through AlteraTabelaPromocao only while it is on. The box cb80000 depends on cb50000
 * and cb60000, so that method calls itself to carry their changes over. Quantities take another
 * path: leaving the last field of a table sends its four values to AtualizaQuantidades.
 */
#include "record/CodeRanges.h"
#include "record/Numeric.h"
#include "promotions/Promocoes.h"

#include <array>
#include <string_view>

namespace tarvelo {

namespace {
// Only the length is tested: a caption of exactly seven characters counts as a variant's code,
// digits or not.
bool existeVariante(const Label& rotulo) { return rotulo.caption().size() == 7; }

// A price rounded to the cent, as the panel compares them.
double centavos(const Edit& e) { return roundField(e.value(), 2); }

// A code label with nothing in it: the family has no variant in that table.
bool rotuloVazio(const Label& rotulo) { return rotulo.caption().find_first_not_of(' ') == std::string::npos; }

// Hides a control when the scope ends, also when a statement failed.
struct Esconde {
    Control& c;
    ~Esconde() { c.setVisible(false); }
};

using CampoQde = Edit Registro::*;

// Enter in a quantity field: the first enabled of the candidates, otherwise eData.
struct Avanco {
    // Unused places in proximos are null member pointers, which the Enter handler skips.
    CampoQde campo;
    std::array<CampoQde, 3> proximos;
};
// Order matters, as the first enabled field wins: from eQde503 with eQde60 disabled and eQde701
// enabled, Enter goes to eQde701. eQde80 has no candidates and goes straight to eData.
const Avanco kAvancos[] = {
    {&Registro::eQde501, {&Registro::eQde502}},
    {&Registro::eQde502, {&Registro::eQde503}},
    {&Registro::eQde503, {&Registro::eQde60, &Registro::eQde701, &Registro::eQde80}},
    {&Registro::eQde60, {&Registro::eQde701, &Registro::eQde80}},
    {&Registro::eQde701, {&Registro::eQde702}},
    {&Registro::eQde702, {&Registro::eQde703}},
    {&Registro::eQde703, {&Registro::eQde704}},
    {&Registro::eQde704, {&Registro::eQde80}},
    {&Registro::eQde80, {}},
};

// Leaving the last quantity field of a table writes the variant's four quantity breaks.
struct SaidaQuantidades {
    CampoQde campo;
    Label Registro::*rotulo;
    std::array<CampoQde, 4> quantidades;
};
// Four quantities are written whatever the number of fields, so a shorter table repeats one: 10,
// 20, 30 in the eQde501 group gives 10, 20, 30, 30, and a 5 in eQde60 gives 5 four times.
const SaidaQuantidades kSaidas[] = {
    {&Registro::eQde503,
     &Registro::Label84,
     {&Registro::eQde501, &Registro::eQde502, &Registro::eQde503, &Registro::eQde503}},
    {&Registro::eQde60,
     &Registro::Label90,
     {&Registro::eQde60, &Registro::eQde60, &Registro::eQde60, &Registro::eQde60}},
    {&Registro::eQde704,
     &Registro::Label106,
     {&Registro::eQde701, &Registro::eQde702, &Registro::eQde703, &Registro::eQde704}},
    {&Registro::eQde80,
     &Registro::Label118,
     {&Registro::eQde80, &Registro::eQde80, &Registro::eQde80, &Registro::eQde80}},
};
} // namespace

// The handlers installed here capture this, so the object must live as long as the screen can fire
// them.
Promocoes::Promocoes(TFormPrincipal& t) : tela(t) {
    ligaPainel();
    ligaPromocoes();
}

// Stores a factory in module(); nothing is wired to a screen until that factory is called with
// one.
void instalaPromocoes() {
    module().criaPromocoes = [](TFormPrincipal& tela) { return std::make_unique<Promocoes>(tela); };
}

void Promocoes::ligaPainel() {
    for (TabelaPromocao& t : tela.tabelas) {
        // Arming on the mouse press, before the click, tells a user's click from a box changed by
        // code. Both handlers stay on the box; the click keeps a reference to t, so the elements
        // of tela.tabelas must not move afterwards.
        t.caixa->OnMouseDown = [this] { tela.painelArmado = true; };
        t.caixa->OnClick = [this, &t] { AlteraTabelaPromocao(t); };
    }
}

void Promocoes::habilitaTabela(const TabelaPromocao& t, bool on) {
    for (Edit* e : t.precos) e->setEnabled(on);
    for (Edit* e : t.quantidades) e->setEnabled(on);
}

// What this does beyond the screen depends on painelArmado. Armed, each OnClick runs the delete
// path of AlteraTabelaPromocao; unarmed, it returns at once and only the controls change.
void Promocoes::LimpaPainelPromocoes() {
    for (TabelaPromocao& t : tela.tabelas) {
        // Unticking must come before the OnClick call: the handler reads the box to choose between
        // insert and delete.
        t.caixa->setChecked(false);
        if (t.caixa->OnClick) t.caixa->OnClick();
        t.caixa->setEnabled(false);
        t.rotulo->setEnabled(false);
    }
    // Unarmed handlers return before touching the fields, so this pass is what disables them in
    // that case.
    for (const TabelaPromocao& t : tela.tabelas) habilitaTabela(t, false);
}

void Promocoes::LiberaPainelPromocoes() {
    tela.painelArmado = false;
    for (TabelaPromocao& t : tela.tabelas) {
        // cb80000 is left as it is, because ticking cb50000 is what enables it.
        if (t.caixa != &tela.cb80000) t.caixa->setEnabled(true);
        t.rotulo->setEnabled(true);
        habilitaTabela(t, true);
    }
}

// Only builds the statement and its parameter; the caller runs it. Using exists instead of a join
// keeps one result row per product even when Tabela holds its code more than once.
BoundSql Promocoes::LeituraPainel(long long referencia) const {
    // Each row of the family with whether a promotion table holds it, in one statement.
    return {"Select p.Codigo, p.Veldra1, p.Veldra2, p.Veldra3, p.Veldra4, p.Quant1, p.Quant2, p.Quant3, p.Quant4, "
            "p.Estoque_Atual, iif(exists(Select 1 From Tabela t Where t.Promocao in "
            "('50000','60000','70000','80000','90000') and t.Codigo = p.Codigo), 1, 0) as NaTabela "
            "From Produtos p Where p.Codigo_Referencia = :Codigo",
            {{":Codigo", referencia}}};
}

// Only tables for which the family has a row are filled; the boxes, captions and fields of the
// others keep what they had.
void Promocoes::CarregaPainelPromocoes() {
    // Disarmed first, so a click handler that runs while the boxes are being filled cannot write
    // to Tabela.
    tela.painelArmado = false;
    const BoundSql leitura = LeituraPainel(tela.codigoReferencia());
    Rows r = tela.Qry_Geral.open(leitura.sql, leitura.params);
    for (int i = 0; i < r.size(); ++i) {
        const long long codigo = r.integer(i, "Codigo");
        tela.MostraProgresso("Rodapé... Informações do código " + std::to_string(codigo));
        TabelaPromocao* tp = tela.tabelaDoCodigo(codigo);
        if (!tp) { // the normal product of the family
            tela.Label15.setCaption(formatThousands(r.integer(i, "Estoque_Atual")));
            continue;
        }
        TabelaPromocao& t = *tp;
        const bool naTabela = r.integer(i, "NaTabela") != 0;
        t.caixa->setChecked(naTabela);
        t.rotulo->setCaption(std::to_string(codigo));
        t.precos[0]->setValue(r.number(i, "Veldra1"));
        // A table may have a single price field, which then shows Veldra1 alone.
        if (t.precos.size() > 1) t.precos[1]->setValue(r.number(i, "Veldra2"));
        static const char* kQuant[] = {"Quant1", "Quant2", "Quant3", "Quant4"};
        // kQuant has four names, so a table may have at most four quantity fields.
        for (size_t q = 0; q < t.quantidades.size(); ++q)
            t.quantidades[q]->setValue(static_cast<double>(r.integer(i, kQuant[q])));
        habilitaTabela(t, naTabela);
        if (naTabela && (t.caixa == &tela.cb50000 || t.caixa == &tela.cb70000)) t.rotulo->setEnabled(true);
    }
    tela.Panel1.setVisible(false);
}

// Brings Tabela and the fields in line with the box's present state: a ticked box with a variant
// replaces the row, anything else deletes it. The caller sets the box first. Changes to cb80000
// made here are followed by a nested call for its own entry, tabelas[3], which must therefore stay
// at that index.
void Promocoes::AlteraTabelaPromocao(TabelaPromocao& t) {
    if (!tela.painelArmado) return;
    // Prices are compared in whole cents: 10.004 against 10.00 counts as equal and the tick
    // stands, while 10.01 against 10.00 is refused.
    if (t.caixa == &tela.cb80000 && tela.cb80000.checked() && centavos(tela.eVlr50) > centavos(tela.eVlr80)) {
        tela.dialogs().error("O valor da 80.000 não pode ser inferior ao valor da 50.000");
        tela.cb80000.setChecked(false);
        // The box is now unticked, so the nested call fails the price test above and goes on to
        // the delete branch.
        AlteraTabelaPromocao(t); // the untick path, as the state change runs it
        return;
    }
    tela.MostraProgresso("Gravando dados na loja " + tela.eLojas.text() + t.progresso);
    // From here Panel1 is hidden on every way out, including the exception for a missing product.
    Esconde fim{tela.Panel1};
    if (t.caixa->checked() && existeVariante(*t.rotulo)) {
        const long long codigo = toIntDef(t.rotulo->caption());
        Rows v = tela.Qry_Geral.open("Select veldra1, veldra2, veldra3, veldra4, quant1, quant2, quant3, quant4, "
                                     "Codigo_Referencia From Produtos Where codigo = :codigo",
                                     {{":codigo", codigo}});
        // Thrown before the delete below, so a code missing from Produtos leaves its Tabela row as
        // it was.
        if (v.empty()) throw DatabaseError("Código " + std::to_string(codigo) + " não encontrado em Produtos");
        // A second tick of the same variant replaces its row instead of adding another.
        tela.Qry_Geral.exec("Delete From Tabela Where Codigo = :Codigo", {{":Codigo", codigo}});
        // Quantities and prices come from the Produtos row just read, not from the fields on the
        // screen, so an edit not yet saved there does not reach Tabela.
        tela.Qry_Geral.exec(
            "Insert Into Tabela (Quant1, Quant2, Quant3, Quant4, Valor1, Valor2, Valor3, Valor4, Codigo, "
            "Promocao, CodRef, loja) Values (:Quant1, :Quant2, :Quant3, :Quant4, :Valor1, :Valor2, "
            ":Valor3, :Valor4, :Codigo, :Promocao, :CodRef, 'BRESSAL')",
            {{":Quant1", v.integer(0, "quant1")},
             {":Quant2", v.integer(0, "quant2")},
             {":Quant3", v.integer(0, "quant3")},
             {":Quant4", v.integer(0, "quant4")},
             {":Valor1", v.number(0, "veldra1")},
             {":Valor2", v.number(0, "veldra2")},
             {":Valor3", v.number(0, "veldra3")},
             {":Valor4", v.number(0, "veldra4")},
             {":Codigo", codigo},
             {":Promocao", QString(t.nome)},
             {":CodRef", v.integer(0, "Codigo_Referencia")}});
        habilitaTabela(t, true);
        if (t.caixa == &tela.cb50000) {
            tela.Label84.setEnabled(true);
            tela.cb80000.setEnabled(true);
            // cb50000 brings cb80000 along when its price is not higher: 12.00 and 12.00 ticks it,
            // 12.01 and 12.00 leaves it enabled but unticked.
            if (!(centavos(tela.eVlr50) > centavos(tela.eVlr80)) && !tela.cb80000.checked()) {
                tela.cb80000.setChecked(true);
                AlteraTabelaPromocao(tela.tabelas[3]);
            }
        } else if (t.caixa == &tela.cb80000) {
            // Once ticked, the box is locked; unticking cb50000 or cb60000 is what takes it off
            // again.
            tela.cb80000.setEnabled(false);
        }
    } else {
        const long long codigo = toIntDef(t.rotulo->caption());
        try {
            // One statement removes both variants' rows. The nested call further down then unticks
            // cb80000, and its own delete finds nothing left.
            if (t.caixa == &tela.cb60000 && existeVariante(tela.Label118)) {
                tela.Qry_Geral.exec("Delete From Tabela Where Codigo = :Codigo or Codigo = :Cod80",
                                    {{":Codigo", codigo}, {":Cod80", toIntDef(tela.Label118.caption())}});
            } else {
                tela.Qry_Geral.exec("Delete From Tabela Where Codigo = :Codigo", {{":Codigo", codigo}});
            }
        } catch (const DatabaseError&) {
            // A delete that fails is ignored: the box stays unticked and its fields disabled.
        }
        habilitaTabela(t, false);
        if (t.caixa == &tela.cb60000 && existeVariante(tela.Label118) && tela.cb80000.checked()) {
            tela.cb80000.setChecked(false);
            AlteraTabelaPromocao(tela.tabelas[3]);
        } else if (t.caixa == &tela.cb50000) {
            if (tela.cb80000.checked()) {
                tela.cb80000.setChecked(false);
                AlteraTabelaPromocao(tela.tabelas[3]);
            }
            // Without cb50000 the box cannot be ticked by hand; the next tick of cb50000 enables
            // it again.
            tela.cb80000.setEnabled(false);
        } else if (t.caixa == &tela.cb80000) {
            tela.cb80000.setEnabled(false);
        }
    }
}

void Promocoes::ligaPainelQuantidades() {
    // A variant's code label opens that variant.
    for (TabelaPromocao& t : tela.tabelas) {
        Label* rotulo = t.rotulo;
        rotulo->OnClick = [this, rotulo] {
            tela.eCodigo.setText(rotulo->caption());
            tela.focus(tela.eCodigo);
        };
    }
    for (const Avanco& a : kAvancos) {
        Edit& campo = tela.*a.campo;
        // The handler is copied before it is replaced, so the shared one must already be on the
        // field when this runs; one assigned later would overwrite the Enter rule.
        auto comum = campo.OnKeyPress; // every other key keeps the shared rule
        campo.OnKeyPress = [this, a, comum](char& ch) {
            if (ch != '\r') {
                if (comum) comum(ch);
                return;
            }
            ch = 0;
            for (CampoQde p : a.proximos) {
                if (p && (tela.*p).enabled()) {
                    tela.focus(tela.*p);
                    return;
                }
            }
            tela.focus(tela.eData);
        };
    }
    for (const SaidaQuantidades& sq : kSaidas) {
        (tela.*sq.campo).OnExit = [this, sq] {
            // Without a variant there is nothing to write, and the clerk may leave freely; a
            // caption that is not a number still fails its conversion, so nothing is written.
            if (rotuloVazio(tela.*sq.rotulo)) return;
            const long long codigo = parseInteger((tela.*sq.rotulo).caption());
            long long q[4];
            // All four fields are converted before the call, so a conversion that throws leaves
            // nothing half written.
            for (int i = 0; i < 4; ++i) q[i] = (tela.*sq.quantidades[i]).intValue();
            AtualizaQuantidades(codigo, q[0], q[1], q[2], q[3]);
        };
    }
}

void Promocoes::AtualizaQuantidades(long long codigo, long long q1, long long q2, long long q3, long long q4) {
    tela.Label8.setCaption("Atualizando o Código:  " + std::to_string(codigo));
    // Repainting now makes the caption visible before the statement holds up the thread.
    tela.repaint();
    // Clears the caption on each way out: the return without a database, a finished statement and
    // one that throws.
    struct Limpa {
        Label& l;
        ~Limpa() { l.setCaption(""); }
    } limpa{tela.Label8};
    if (tela.semBanco) return;
    // Both statements below bind this one list, so their placeholder names must stay the same.
    const Params p{{":pCodigo", codigo}, {":pQuant1", q1}, {":pQuant2", q2}, {":pQuant3", q3}, {":pQuant4", q4}};
    // The head store publishes quantity breaks through its procedure, which also updates the
    // promotion rows of the code; elsewhere only the product row changes.
    if (tela.connectedStore().compare(module().locations.head(), Qt::CaseInsensitive) == 0) {
        tela.Qry_Geral.exec(
            "execute procedure produtos_atualiza_quant(:pCodigo, :pQuant1, :pQuant2, :pQuant3, :pQuant4)", p);
    } else {
        tela.Qry_Geral.exec("Update produtos Set quant1 = :pQuant1, quant2 = :pQuant2, quant3 = :pQuant3, "
                            "quant4 = :pQuant4 Where codigo = :pCodigo",
                            p);
    }
}

} // namespace tarvelo
