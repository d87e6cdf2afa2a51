/*
 * Checks the dialog that works a price out from a wanted margin, on main screens that need no
 * database. Tela brings a screen to the state a clerk leaves it in; f8 opens the dialog and runs a
 * test's steps on it from inside the modal call. Screens are compared as text: applying a choice
 * must equal typing that price by hand, and a cancelled or refused margin must leave no trace. The
 * standard price list is replaced by a regular one, so the distance between a price's neighbours
 * is known.
 */
#include "engine/Engine.h"
#include "record/Numeric.h"
#include "UTarvelo/TFormMargem.h"
#include "UTarvelo/TFormPrincipal.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace tarvelo;

namespace {

// Everything a control shows, to compare two screens.
std::string estado(const Control& c) {
    // The four flags come out as digits, so 1101 reads enabled, visible, not read-only and a tab
    // stop. A change in one of them, or in a colour, makes the strings of two screens differ.
    std::string s = c.name() + "|" + c.caption() + "|" + std::to_string(c.enabled()) + std::to_string(c.visible()) +
                    std::to_string(c.readOnly()) + std::to_string(c.tabStop()) + "|" + std::to_string(c.color()) + "|" +
                    std::to_string(c.fontColor());
    switch (c.type()) {
    case ControlType::Edit: s += "|" + static_cast<const Edit&>(c).text(); break;
    case ControlType::CheckBox: s += static_cast<const CheckBox&>(c).checked() ? "|x" : "|-"; break;
    case ControlType::RadioButton: s += static_cast<const RadioButton&>(c).checked() ? "|x" : "|-"; break;
    case ControlType::ComboBox: s += "|" + static_cast<const ComboBox&>(c).text(); break;
    default: break;
    }
    return s;
}

// A screen without a database, a tyre loaded at a store, the standard list of the demo shape.
struct Tela {
    QTemporaryDir home;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 22), QTime(10, 30))};
    TFormPrincipal s{dialogs, clock, {home.path(), {}}};
    explicit Tela(const std::string& loja) {
        s.startWithoutDatabase("Tarvelo", "DEMO");
        s.chooseStore(loja);
        Produto p;
        p.Codigo = p.Codigo_Referencia = 1000123;
        p.Nome = "PNEU 90/90-18";
        p.Fabricante = "VIPAL";
        p.Filo = "M";
        s.MostraProduto(p);
        s.precosPadrao.clear();
        // The list runs 4,90, 9,90, 14,90 and so on up to 1.999,90, so a price between two entries
        // has neighbours 5,00 apart.
        for (int k = 1; k <= 400; ++k) s.precosPadrao.push_back(roundField(k * 5 - 0.1, 2));
        for (auto [campo, texto] : std::map<std::string, std::string>{
                 {"eNF", "80,00"}, {"ePedido", "80,00"}, {"eIPI_Entrada", "5"}, {"eFrete", "3"}})
            s.edit(campo)->setText(texto);
        // The inputs go in first, because leaving the price field for eNF works out the margin
        // from them.
        s.userFocus(s.VlCalculado1);
        s.VlCalculado1.setText("150,00");
        s.userFocus(s.eNF); // the derivation and the margin of 150,00, as a clerk leaves them
        s.CalculoAlterado = false;
    }
    std::vector<std::string> tudo() const {
        std::vector<std::string> v;
        for (const Control* c : s.controls()) v.push_back(estado(*c));
        // CalculoAlterado and the focus are not part of a control's own description, so they are
        // added by hand.
        v.push_back(std::string("alterado=") + (s.CalculoAlterado ? "1" : "0"));
        v.push_back("foco=" + (s.focused() ? s.focused()->name() : std::string()));
        return v;
    }
    // F8 with the dialog's steps run on it once it opens.
    void f8(std::function<void(TFormMargem&)> passos) {
        // Runs while F8 is still waiting for the dialog, and returns true only when the dialog
        // closed with OK, as the modal call would. The cast to a reference throws if another form
        // opens.
        dialogs.onModal = [passos](Form& f) {
            auto& m = dynamic_cast<TFormMargem&>(f);
            passos(m);
            return m.closed() && m.modalResultOk();
        };
        s.userKey(Key::F8);
        // passos may refer to locals of the calling test, so it must not stay behind for a later
        // dialog.
        dialogs.onModal = nullptr;
    }
};

} // namespace

TEST(TFormMargemScreen, ApplyingAChoiceLeavesTheScreenExactlyAsTypingThatPriceByHand) {
    for (const std::string loja : {"KORVANE", "GALDORIN", "VELDRA"})
        for (const char* escolha : {"rbExato", "rbAbaixo", "rbAcima"}) {
            // a goes through the dialog and b through the keyboard. Both are new in each of the
            // nine turns, so no choice inherits anything from the one before.
            Tela a(loja), b(loja);
            std::string preco;
            a.f8([&](TFormMargem& m) {
                EXPECT_EQ(m.eMargem.text(), a.s.eLucro.text()); // opens on the screen's margin
                EXPECT_EQ(a.s.focused(), &a.s.eNF);
                m.userFocus(m.eMargem);
                for (char c : std::string("32,5")) m.userKey(Key::Char, c);
                m.userClick(*m.find(escolha));
                // escolha is compared with a std::string because == between two char pointers
                // would compare addresses, not the text.
                preco = escolha == std::string("rbExato")    ? m.lblPrecoExato.caption()
                        : escolha == std::string("rbAbaixo") ? m.lblPrecoAbaixo.caption()
                                                             : m.lblPrecoAcima.caption();
                EXPECT_FALSE(preco.empty());
                // The levels shown are those the screen will show.
                b.s.userFocus(b.s.VlCalculado1);
                // b is typed while a's dialog is still open, since the levels and margin the
                // dialog announces have to be compared before Enter applies them and closes it.
                b.s.VlCalculado1.setText(preco);
                b.s.userKey(Key::Enter);
                for (size_t i = 0; i < 6; ++i) EXPECT_EQ(m.niveis[i]->caption(), b.s.calculados[i]->text()) << i;
                EXPECT_EQ(m.lblLucroEscolhido.caption(), b.s.eLucro.text());
                m.userKey(Key::Enter);
            });
            EXPECT_TRUE(a.dialogs.shown.empty()) << a.dialogs.shown[0].text;
            EXPECT_EQ(a.tudo(), b.tudo()) << loja << " " << escolha;
            EXPECT_TRUE(a.s.CalculoAlterado == b.s.CalculoAlterado);
            EXPECT_EQ(a.s.focused(), &a.s.VlCalculado2);
        }
}

TEST(TFormMargemScreen, TheExactPriceGivesTheWantedMarginAndTheNeighboursTheirOwn) {
    Tela t("KORVANE");
    t.s.chPrecoPadrao.setChecked(false); // the exact price stays as typed
    t.f8([&](TFormMargem& m) {
        m.eMargem.setText("25");
        EXPECT_EQ(m.lblLucroExato.caption(), "25,00");
        EXPECT_EQ(m.lblLucroExato.fontColor(), color::Blue);
        EXPECT_EQ(m.lblMensagem.caption(), "");
        EXPECT_TRUE(m.btAplicar.enabled());
        const double abaixo = parseNumber(m.lblPrecoAbaixo.caption(), true);
        const double acima = parseNumber(m.lblPrecoAcima.caption(), true);
        const double exato = parseNumber(m.lblPrecoExato.caption(), true);
        EXPECT_LT(abaixo, exato);
        EXPECT_GT(acima, exato);
        // The exact price falls between two successive list entries, which are 5 apart; the
        // tolerance is for the rounding of doubles.
        EXPECT_NEAR(acima - abaixo, 5, 1e-9);
        EXPECT_LT(parseNumber(m.lblLucroAbaixo.caption(), true), 25);
        EXPECT_GT(parseNumber(m.lblLucroAcima.caption(), true), 25);
        m.btAplicar.OnClick();
    });
    EXPECT_EQ(t.s.eLucro.text(), "25,00");
}

TEST(TFormMargemScreen, TheArrowsMoveTheChoiceAsAClickOnItDoes) {
    Tela t("KORVANE");
    std::string abaixo;
    t.f8([&](TFormMargem& m) {
        m.eMargem.setText("30");
        m.userFocus(m.rbExato);
        // What the dialog shows of the choice; a click on the chosen button must not change it.
        auto mostra = [&] {
            std::string v;
            for (const Label* l : m.niveis) v += l->caption() + "|";
            return v + m.lblLucroEscolhido.caption() + "|" + m.lblMensagem.caption() +
                   (m.btAplicar.enabled() ? "|on" : "|off");
        };
        // The group does not wrap: a third Down stays on rbAcima, and Up on rbExato stays there.
        // Left acts as Up and Right as Down. The last step ends on rbAbaixo, the choice that Enter
        // applies below.
        const struct {
            Key tecla;
            const char* escolhido;
        } passos[] = {{Key::Down, "rbAbaixo"}, {Key::Down, "rbAcima"}, {Key::Down, "rbAcima"},  {Key::Up, "rbAbaixo"},
                      {Key::Left, "rbExato"},  {Key::Up, "rbExato"},   {Key::Right, "rbAbaixo"}};
        std::map<std::string, std::string> vistos;
        for (const auto& p : passos) {
            m.userKey(p.tecla);
            ASSERT_EQ(m.focused()->name(), p.escolhido);
            for (RadioButton* rb : {&m.rbExato, &m.rbAbaixo, &m.rbAcima})
                EXPECT_EQ(rb->checked(), rb->name() == p.escolhido) << rb->name();
            const std::string agora = mostra();
            m.userClick(*m.focused());
            EXPECT_EQ(mostra(), agora) << p.escolhido;
            vistos[p.escolhido] = agora;
        }
        EXPECT_NE(vistos["rbAbaixo"], vistos["rbAcima"]);             // each choice shows its own levels
        EXPECT_EQ(m.lblPreco1.caption(), m.lblPrecoAbaixo.caption()); // a standard price stays as it is
        abaixo = m.lblPrecoAbaixo.caption();
        m.userKey(Key::Enter);
    });
    EXPECT_EQ(t.s.VlCalculado1.text(), abaixo);
}

TEST(TFormMargemScreen, EscAndImpossibleMarginsAndLockedPricesChangeNothing) {
    struct Caso {
        const char* nome;
        std::function<void(Tela&)> prepara;
        const char* margem;
        Key tecla;
        const char* mensagem; // the line in the dialog, and the box that Enter shows
    };
    // The margin of 80 lies above the 77,00% named in its message; the other refused cases are
    // unreadable text, blank text and locked price fields.
    const Caso casos[] = {
        {"esc", [](Tela&) {}, "30", Key::Esc, ""},
        {"rates_take_it", [](Tela&) {}, "80", Key::Enter, "a margem fica sempre abaixo de 77,00%"},
        {"not_a_number", [](Tela&) {}, "3a", Key::Enter, "Margem inválida"},
        {"blank", [](Tela&) {}, "", Key::Enter, "Margem em branco: digite a margem desejada, como 30,00."},
        {"blanks", [](Tela&) {}, "  ", Key::Enter, "Margem em branco"},
        {"a_sign_alone", [](Tela&) {}, "-", Key::Enter, "Margem inválida"},
        {"a_comma_alone", [](Tela&) {}, ",", Key::Enter, "Margem inválida"},
        {"locked",
         [](Tela& t) {
             for (Edit* e : t.s.calculados) e->setEnabled(false);
         },
         "30", Key::Enter, "estão bloqueados"},
    };
    for (const Caso& c : casos) {
        Tela t("KORVANE");
        c.prepara(t);
        // Taken after prepara, so that locked fields are part of the state to be kept.
        const auto antes = t.tudo();
        // Starts as true so that an Enter case also fails when the dialog never opened: it expects
        // false.
        bool fechou = true;
        t.f8([&](TFormMargem& m) {
            m.eMargem.setText(c.margem);
            EXPECT_NE(m.lblMensagem.caption().find(c.mensagem), std::string::npos)
                << c.nome << ": " << m.lblMensagem.caption();
            if (*c.mensagem) EXPECT_FALSE(m.btAplicar.enabled()) << c.nome;
            m.userKey(c.tecla);
            fechou = m.closed();
            // A refused Enter leaves the dialog open, so Esc is needed to close it before the
            // steps end.
            if (!fechou) m.userKey(Key::Esc);
        });
        EXPECT_EQ(fechou, c.tecla == Key::Esc) << c.nome;
        if (c.tecla == Key::Enter) {
            ASSERT_EQ(t.dialogs.shown.size(), 1u) << c.nome;
            EXPECT_NE(t.dialogs.shown[0].text.find(c.mensagem), std::string::npos) << c.nome;
        }
        EXPECT_EQ(t.tudo(), antes) << c.nome;
    }
}

TEST(TFormMargemScreen, TheSmallButtonOpensItOutsideTheTabOrderAndNeedsAProduct) {
    Tela t("KORVANE");
    EXPECT_FALSE(t.s.btPrecoMargem.tabStop());
    for (Control* c : t.s.tabOrder()) EXPECT_NE(c, &t.s.btPrecoMargem);
    int abertos = 0;
    // Counts the openings and answers as a cancelled dialog would, without running any steps on
    // the form.
    t.dialogs.onModal = [&](Form& f) {
        ++abertos;
        EXPECT_STREQ(f.formClass(), "TFormMargem");
        return false;
    };
    t.s.userClick(t.s.btPrecoMargem);
    EXPECT_EQ(abertos, 1);
    // The field now differs from the loaded 1000123, and F8 must refuse to open the dialog for a
    // code that is not loaded: abertos stays at 1.
    t.s.eCodigo.setText("1000999"); // typed, not loaded
    t.s.userKey(Key::F8);
    EXPECT_EQ(abertos, 1);
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.shown[0].text, "Carregue um produto para calcular o preço pela margem.");
}
