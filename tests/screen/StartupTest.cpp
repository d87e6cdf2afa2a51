#include "record/Numeric.h"
#include "UTarvelo/TFormPrincipal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace tarvelo;

namespace {

// Replaces the saving step with a counter, so a test can tell whether F5 got as far as saving
// without anything being stored.
struct Screen : TFormPrincipal {
    using TFormPrincipal::TFormPrincipal;
    void GravarCalculo() override { ++saves; }
    int saves = 0;
};

class ScreenTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, whatever the order written here. home,
    // dialogs and clock must therefore stay declared above s, which uses all three in its
    // constructor.
    ScreenTest() : clock(QDateTime(QDate(2026, 12, 22), QTime(10, 30, 0))), s(dialogs, clock, {home.path(), {}}) {
        s.startWithoutDatabase("Tarvelo - Cálculo", "DEMO");
    }
    // Each character goes in as a key press, so the digit filter of the code and the change of dot
    // into comma apply, which setText() would not show.
    void type(const std::string& text) {
        for (char c : text) s.userKey(Key::Char, c);
    }
    // Gives an empty name when nothing has the focus, so a comparison fails with a readable text
    // instead of following a null pointer.
    std::string focusedName() const { return s.focused() ? s.focused()->name() : ""; }

    // The error log is written in this folder, which QTemporaryDir removes with the fixture.
    QTemporaryDir home;
    ScriptedDialogs dialogs;
    FixedClock clock;
    Screen s;
};

} // namespace

TEST_F(ScreenTest, OpensOnTheHeadStoreWithTheRecordAtItsDefaults) {
    EXPECT_EQ(s.eLojas.text(), "VELDRA");
    EXPECT_EQ(s.eLojas.itemIndex(), 0);
    EXPECT_EQ(s.eLojas.items().size(), 13u);
    EXPECT_EQ(s.LojaAnterior, "VELDRA");
    EXPECT_EQ(focusedName(), "eCodigo");
    EXPECT_EQ(s.FCaption.caption(), "Tarvelo - Cálculo");
    EXPECT_TRUE(s.chCalculado.checked());
    EXPECT_TRUE(s.chPrecoPadrao.checked());
    EXPECT_FALSE(s.chFora.checked());
    EXPECT_FALSE(s.eRodape.checked());
    EXPECT_FALSE(s.btCalcular.visible());
    EXPECT_EQ(s.eData.text(), "22/12/2026");
    EXPECT_EQ(s.VlCalculado1.text(), "0,01");
    EXPECT_EQ(s.VlBalcao6.text(), "0,01");
    EXPECT_EQ(s.vlAtual1.text(), "0,00");
    EXPECT_EQ(s.vIPI_Entrada.text(), "0,0000");
    EXPECT_EQ(s.eValorFabrica.text(), "0,000");
    EXPECT_EQ(s.ePromoNumerica.text(), "0");
    EXPECT_EQ(s.eAutomatico.itemIndex(), -1);
    EXPECT_FALSE(s.eSTPago.enabled());
    EXPECT_FALSE(s.eDolar.visible());
    EXPECT_FALSE(s.eDolarEntrada.enabled());
    // No footer was read: its figures are blank, never sales of zero, and the screen says why.
    EXPECT_EQ(s.find("Label32")->caption(), "");
    EXPECT_EQ(s.find("Label55")->caption(), "");
    EXPECT_FALSE(s.rodapeLido);
    EXPECT_EQ(s.lblRodape.caption(), "Rodapé não lido: marque Exibir rodapé");
    EXPECT_EQ(s.Label84.caption(), "");
    EXPECT_TRUE(s.eCodigo.rightAligned);
    for (Edit* e : {&s.eCusto, &s.eLucro, &s.eIRPJ, &s.eValorFabrica, &s.vlAtual1}) {
        EXPECT_TRUE(e->readOnly()) << e->name();
        EXPECT_FALSE(e->tabStop()) << e->name();
        EXPECT_EQ(e->color(), color::LightGrey) << e->name();
    }
    EXPECT_EQ(s.vlVeldra1.color(), color::Silver);
}

TEST_F(ScreenTest, TheCodeFieldTakesDigitsOnlyAndEnterMovesToTheDate) {
    // A value other than zero is planted here, and an old date below, so that the checks after
    // Enter prove that both were set again: the date from the clock, the rate to 0.
    s.IcmsEntradaPadrao = 6;
    type("12a3b.4");
    EXPECT_EQ(s.eCodigo.text(), "1234");
    s.eData.setText("01/01/2020");
    s.userKey(Key::Enter);
    EXPECT_EQ(focusedName(), "eData");
    EXPECT_EQ(s.eData.text(), "22/12/2026");
    EXPECT_EQ(s.IcmsEntradaPadrao, 0);
}

TEST_F(ScreenTest, SharedKeyRuleTurnsDotsIntoCommasAndEnterMovesOn) {
    // Focusing a field selects its text, so the typing replaces the "0,00" instead of being added
    // to it.
    s.userFocus(s.eNF);
    type("12.5");
    EXPECT_EQ(s.eNF.text(), "12,5");
    s.userKey(Key::Enter);
    EXPECT_EQ(focusedName(), "ePedido");
    // Read-only fields are skipped: from eICMS_Entrada the next stop is the entry date.
    s.userFocus(s.eICMS_Entrada);
    s.userKey(Key::Enter);
    EXPECT_EQ(focusedName(), "eDataEntrada");
    s.userKey(Key::Enter);
    EXPECT_EQ(focusedName(), "eCAT");
}

TEST_F(ScreenTest, BackspaceEditsTheFieldAndGoesBackOneControl) {
    s.userFocus(s.ePedido);
    type("123");
    s.userKey(Key::Backspace);
    EXPECT_EQ(s.ePedido.text(), "12,00"); // the field left shows its value in its own format
    EXPECT_EQ(focusedName(), "eNF");
}

TEST_F(ScreenTest, OneDigitInTheMiddleOfAFieldIsCorrectedAtTheCaretUnderTheKeyRule) {
    // F7, a click on the second 9 of the price, Shift+Right and a digit: only that digit changes.
    s.VlCalculado1.setText("1.299,00");
    s.userKey(Key::F7);
    ASSERT_EQ(focusedName(), "VlCalculado1");
    s.VlCalculado1.setCaret(4);
    s.userKey(Key::ShiftRight);
    type("8");
    EXPECT_EQ(s.VlCalculado1.text(), "1.298,00");
    // A dot typed in the middle of a number becomes the comma there.
    s.userFocus(s.eNF);
    type("1250");
    s.userKey(Key::Left);
    s.userKey(Key::Left);
    type(".");
    EXPECT_EQ(s.eNF.text(), "12,50");
    EXPECT_EQ(s.eNF.caret(), 3);
    // Delete removes the character after the caret and stays in the field.
    s.userKey(Key::Delete);
    EXPECT_EQ(s.eNF.text(), "12,0");
    EXPECT_EQ(focusedName(), "eNF");
    // Backspace removes the character before the caret and still goes back one control.
    s.userKey(Key::Home);
    s.userKey(Key::Right);
    s.userKey(Key::Backspace);
    EXPECT_EQ(s.eNF.text(), "2,00");
    EXPECT_EQ(focusedName(), "eData");
    // Enter still moves on from a field whose caret is in the middle.
    s.userFocus(s.ePedido);
    s.ePedido.setCaret(0);
    s.userKey(Key::Enter);
    EXPECT_EQ(focusedName(), "eIPI_Entrada");
}

TEST_F(ScreenTest, ThePastedTextOfTheCodeKeepsItsDigitsAndCopyAndPasteCarryAPriceWhole) {
    MemoryClipboard clip;
    s.setClipboard(&clip);
    type("123");
    s.userKey(Key::Home);
    // The letter and the space are dropped and the digits 98 go in at the caret, before 123. A
    // paste is filtered like typing, but as one text.
    clip.setText("9a8 ");
    s.userKey(Key::Paste);
    EXPECT_EQ(s.eCodigo.text(), "98123");
    // The comma of a copied price and the dot of its thousands come back as they were.
    s.VlCalculado1.setText("1.299,00");
    s.userKey(Key::F7);
    s.userKey(Key::Copy);
    EXPECT_EQ(clip.text(), "1.299,00");
    // The focus selects the whole field, so the paste replaces the old price. The dot of the
    // thousands is kept, although a dot typed as a key would become a comma.
    s.userFocus(s.VlCalculado2);
    s.userKey(Key::Paste);
    EXPECT_EQ(s.VlCalculado2.text(), "1.299,00");
    // After the paste the caret is at the end, so two steps with Shift select the "00", which Cut
    // moves to the clipboard.
    s.userKey(Key::ShiftLeft);
    s.userKey(Key::ShiftLeft);
    s.userKey(Key::Cut);
    EXPECT_EQ(s.VlCalculado2.text(), "1.299,");
    EXPECT_EQ(clip.text(), "00");
}

TEST_F(ScreenTest, EscGoesToTheCodeWithItsTextSelected) {
    type("1234567");
    s.userFocus(s.eFrete);
    s.userKey(Key::Esc);
    EXPECT_EQ(focusedName(), "eCodigo");
    // Without the selection the digit would be added to the old code, as 12345675.
    type("5");
    EXPECT_EQ(s.eCodigo.text(), "5");
}

// Each of the first three cases takes away one condition and expects no save; only the last has
// them all.
TEST_F(ScreenTest, F5SavesOnlyWithPermissionATouchedCalculationAndAVisibleButton) {
    struct Case {
        bool pode;
        bool alterado;
        bool visible;
        int saves;
    };
    for (const Case& c : {Case{false, true, true, 0}, Case{true, false, true, 0}, Case{true, true, false, 0},
                          Case{true, true, true, 1}}) {
        s.saves = 0;
        s.PodeCalcular = c.pode;
        s.CalculoAlterado = c.alterado;
        s.btGravar.setVisible(c.visible);
        // The flag is raised before every F5 and must be down afterwards, also when nothing was
        // saved. module() lies outside the screen, so a flag left up would not go away with it.
        module().GravacaoLote = true;
        s.userKey(Key::F5);
        EXPECT_EQ(s.saves, c.saves) << c.pode << c.alterado << c.visible;
        EXPECT_FALSE(module().GravacaoLote);
    }
    s.userKey(Key::F6); // the repeat button does nothing
    // Covers the whole loop as well: an F5 that may not save is ignored without a message.
    EXPECT_TRUE(dialogs.shown.empty());
}

// Permission is switched off and on again because activate() has to show the buttons as well as
// hide them.
TEST_F(ScreenTest, ActivationShowsTheSaveButtonsOnlyWithPermission) {
    s.PodeCalcular = false;
    s.activate();
    EXPECT_FALSE(s.btGravar.visible());
    EXPECT_FALSE(s.btRepetir.visible());
    EXPECT_FALSE(s.Button5.visible());
    s.PodeCalcular = true;
    s.activate();
    EXPECT_TRUE(s.btGravar.visible());
    EXPECT_TRUE(s.Button5.visible());
}

TEST_F(ScreenTest, UntickingCalculatedShowsTheCalculateButtonAndDisablesSaving) {
    // The focus first leaves the code, so that finding it there after the click shows that the
    // click moved it.
    s.userFocus(s.eNF);
    s.userClick(s.chCalculado);
    EXPECT_FALSE(s.chCalculado.checked());
    EXPECT_TRUE(s.btCalcular.visible());
    EXPECT_FALSE(s.btGravar.enabled());
    EXPECT_FALSE(s.btRepetir.enabled());
    EXPECT_FALSE(s.Button5.enabled());
    EXPECT_EQ(focusedName(), "eCodigo");
    // Ticking the box again hides the calculate button and makes saving possible, the reverse of
    // the first click.
    s.userClick(s.chCalculado);
    EXPECT_FALSE(s.btCalcular.visible());
    EXPECT_TRUE(s.btGravar.enabled());
}

TEST_F(ScreenTest, HistoryPanelOpensAndClosesKeepingTheRecord) {
    s.userFocus(s.eNF);
    type("12");
    for (Key fecha : {Key::Esc, Key::Enter}) {
        s.userClick(s.Button2);
        EXPECT_TRUE(s.Panel2.visible());
        EXPECT_EQ(s.Panel2.left(), 32);
        EXPECT_EQ(focusedName(), "Button8");
        EXPECT_EQ(s.lblHistorico.caption(), "Sem banco de dados não há histórico de cálculos.");
        EXPECT_FALSE(s.btUsarCalculo.enabled());
        if (fecha == Key::Esc) s.userKey(Key::Esc);
        else s.userClick(s.Button8);
        EXPECT_FALSE(s.Panel2.visible());
        // Back on the button that opened it: the code's entry would reset the record.
        EXPECT_EQ(focusedName(), "Button2");
        EXPECT_EQ(s.eNF.text(), "12,00");
    }
}

TEST_F(ScreenTest, EnteringTheCodeResetsTheRecord) {
    for (Edit* e : {&s.eNF, &s.eIPI_Entrada, &s.eCusto, &s.eLucro, &s.vICMS_Saida, &s.vlAtual1, &s.vlVeldra2,
                    &s.vlrFora1, &s.VlCalculado1, &s.VlBalcao5, &s.ePromoNumerica})
        e->setValue(12.34);
    s.BloqueiaCampo(s.eICMS_Saida);
    s.LiberaCampo(s.vlrFora1);
    s.eSTPago.setEnabled(true);
    s.eSTPago.setChecked(true);
    s.eECommerce.setChecked(true);
    s.eAutomatico.setText("SIM");
    s.Label57.setCaption("Último Cálculo: ANA em 01/12/2026");
    s.find("Label32")->setCaption("7");
    s.CalculoAlterado = true;
    s.memIPI = {1, 2};
    s.eData.setText("01/01/2020");
    s.userFocus(s.eNF);
    s.userFocus(s.eCodigo);

    EXPECT_EQ(s.eNF.text(), "0,00");
    EXPECT_EQ(s.eIPI_Entrada.text(), "0,00");
    EXPECT_EQ(s.eCusto.text(), "0,00");
    EXPECT_EQ(s.vICMS_Saida.text(), "0,0000");
    EXPECT_EQ(s.vlAtual1.text(), "0,00");
    EXPECT_EQ(s.vlVeldra2.text(), "0,00");
    EXPECT_EQ(s.vlrFora1.text(), "0,00");
    EXPECT_TRUE(s.vlrFora1.readOnly());
    EXPECT_EQ(s.VlCalculado1.text(), "0,01");
    EXPECT_EQ(s.VlBalcao5.text(), "0,01");
    EXPECT_EQ(s.ePromoNumerica.text(), "0");
    EXPECT_EQ(s.eData.text(), "22/12/2026");
    EXPECT_FALSE(s.eICMS_Saida.readOnly());
    EXPECT_EQ(s.eICMS_Saida.color(), color::White);
    EXPECT_TRUE(s.eICMS_Saida.tabStop());
    EXPECT_FALSE(s.eSTPago.checked());
    EXPECT_FALSE(s.eSTPago.enabled());
    EXPECT_FALSE(s.eECommerce.checked());
    EXPECT_EQ(s.eAutomatico.itemIndex(), -1);
    EXPECT_EQ(s.Label57.caption(), "");
    EXPECT_EQ(s.find("Label32")->caption(), "");
    EXPECT_FALSE(s.rodapeLido);
    EXPECT_FALSE(s.CalculoAlterado);
    EXPECT_EQ(s.memIPI.entrada, 0);
    EXPECT_EQ(s.memIPI.saida, 0);
    EXPECT_FALSE(s.btGravar.enabled());
    EXPECT_FALSE(s.btFlags.enabled());
}

// The flag must follow each change of store in both directions: on for XRM-1, off for XRN-1, whose
// name differs by one letter, and on again for GALDORIN.
TEST_F(ScreenTest, StoreChoiceWithoutDatabaseSetsTheBandFlag) {
    s.chooseStore("XRM-1");
    EXPECT_TRUE(s.LojaBalcaoPorFaixa);
    EXPECT_EQ(s.LojaAnterior, "XRM-1");
    EXPECT_EQ(focusedName(), "eCodigo");
    s.chooseStore("XRN-1");
    EXPECT_FALSE(s.LojaBalcaoPorFaixa);
    s.chooseStore("GALDORIN");
    EXPECT_TRUE(s.LojaBalcaoPorFaixa);
}

TEST_F(ScreenTest, AnUnexpectedErrorIsLoggedAndShown) {
    s.userFocus(s.eFrete);
    s.btFlags.setEnabled(true);
    // Reading a text with two commas as a number throws inside the click handler. The screen has
    // to catch the error, log it and show it, so that it does not reach the test.
    s.btFlags.OnClick = [&] { (void)s.eNF.value(); };
    s.eNF.setText("12,3,4");
    s.userClick(s.btFlags);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Information);
    EXPECT_EQ(dialogs.shown[0].text,
              "'12,3,4' não é um valor numérico válido\n\nPara mais informações fale com o Administrador do Sistema");
    QFile log(QDir(home.path()).filePath("ZEBError.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The fixed clock makes the date and time of the entry predictable, so the start of the log
    // can be compared exactly.
    EXPECT_TRUE(text.startsWith(QString(62, '=') + "\n\nDATA/HORA............: 22/12/2026 10:30:00\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Tipo de Erro.........: EConvertError\n"));
    // The log names the field that had the focus, not the button that was clicked.
    EXPECT_TRUE(text.contains("Objeto com foco......: eFrete\n"));
    EXPECT_TRUE(text.contains("Módulo...............: Tarvelo - Cálculo\n"));
}

TEST_F(ScreenTest, AnErrorWhoseLogCannotBeWrittenIsShownAndTheScreenGoesOn) {
    const QString log = QDir(home.path()).filePath("ZEBError.log");
    ASSERT_TRUE(QDir().mkdir(log)); // the log's name is taken by a folder
    s.btFlags.setEnabled(true);
    s.btFlags.OnClick = [&] { (void)s.eNF.value(); };
    s.eNF.setText("12,3,4");
    s.userClick(s.btFlags);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Information);
    EXPECT_TRUE(QFileInfo(log).isDir());
    EXPECT_TRUE(QDir(log).isEmpty());
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList());
    // The screen goes on: the next keys and reactions run as usual.
    s.eNF.setText("");
    s.userFocus(s.eNF);
    type("12,5");
    s.userKey(Key::Enter);
    EXPECT_EQ(s.eNF.text(), "12,50");
    EXPECT_EQ(focusedName(), "ePedido");
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST(ProductKind, FlagsFollowClassNameAndDescription) {
    struct Case {
        long long classe;
        const char* nome;
        const char* fab;
        TipoProduto want;
    };
    // Builds the expected flags; the eighth is derived, being true for a tyre or a tube.
    auto t = [](bool usada, bool eletrica, bool bikeKit, bool graxa, bool tinta, bool pneu, bool camara) {
        return TipoProduto{usada, eletrica, bikeKit, graxa, tinta, pneu, camara, pneu || camara};
    };
    // The class alone decides "used": 1016 sets it, and the bicycle also counts as bikeKit. Paint
    // is found in the maker's name too, as in "TINTA FACIL", but a tyre is not, as "PNEU SA"
    // shows.
    for (const Case& c : std::initializer_list<Case>{
             {1016, "BICICLETA ARO 26", "X", t(true, false, true, false, false, false, false)},
             {1, "BICICLETA ELETRICA 350W", "X", t(false, true, true, false, false, false, false)},
             {1, "KIT MONTAGEM GARFO", "X", t(false, false, true, false, false, false, false)},
             {1, "OLEO 2T", "X", t(false, false, false, true, false, false, false)},
             {1, "GRAXA", "LUBRAX", t(false, false, false, true, false, false, false)},
             {1, "SPRAY", "TINTA FACIL", t(false, false, false, false, true, false, false)},
             {1, "PNEU 90/90-18", "VIPAL", t(false, false, false, false, false, true, false)},
             {1, "CAMARA 18", "VIPAL", t(false, false, false, false, false, false, true)},
             {1, "PROTETOR", "PNEU SA", t(false, false, false, false, false, false, false)}, // tyre by name only
             {1, "oleo", "x", t(false, false, false, false, false, false, false)},           // case-sensitive
         }) {
        const std::string d = std::string(c.nome) + " " + c.fab;
        TipoProduto got = tipoProduto(c.classe, c.nome, d);
        // Compares all the flags at once, byte by byte. This relies on the struct having no
        // padding, so a member wider than a bool could make equal values differ.
        EXPECT_EQ(std::memcmp(&got, &c.want, sizeof got), 0) << d;
    }
}

TEST_F(ScreenTest, F7GoesStraightToTheCashPriceFromAnyFieldAndLeavesTheTabOrderAlone) {
    // Taken before the first F7 and compared after the last, so a stop that was added, lost or
    // moved by the key would be noticed.
    const std::vector<Control*> ordem = s.tabOrder();
    for (Control* de : std::initializer_list<Control*>{&s.eCodigo, &s.eNF, &s.eFGTS, &s.VlBalcao6, &s.chFora,
                                                       &s.ePromoComissao, &s.btFlags}) {
        SCOPED_TRACE(de->name());
        s.userFocus(*de);
        s.userKey(Key::F7);
        EXPECT_EQ(s.focused(), &s.VlCalculado1);
        EXPECT_TRUE(s.VlCalculado1.selected()); // typing replaces the price
    }
    EXPECT_EQ(s.tabOrder(), ordem);
    EXPECT_FALSE(s.btOutrasLojas.tabStop());
    // A locked cash price is not entered.
    s.userFocus(s.eNF);
    // With its target disabled, F7 does nothing: the focus stays in eNF and no message appears.
    s.VlCalculado1.setEnabled(false);
    s.userKey(Key::F7);
    EXPECT_EQ(s.focused(), &s.eNF);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ScreenTest, CalculatedPricesThatDifferFromTheCurrentOnesAtTheCentAreMarked) {
    // The price is a text, as typed, and the current one a number. They are compared by value, so
    // "12,5" equals 12.5, while one cent up or down from 10 is marked.
    struct Caso {
        const char* calculado;
        double atual;
        bool marcado;
    };
    const Caso casos[] = {
        {"10,00", 10, false}, {"10,01", 10, true},   {"9,99", 10, true},
        {"0,00", 0, false},   {"12,5", 12.5, false}, {"12,", 12, false}, // being typed: still the same number
        {"1a", 1, false},                                                // not a number yet: nothing to compare
    };
    s.lblCodigo.setCaption("1000001 ");
    // The two lists run in parallel: the calculated price at an index is compared with the current
    // price at the same index, so both must keep the same order.
    for (size_t i = 0; i < s.calculados.size(); ++i) {
        for (const Caso& c : casos) {
            SCOPED_TRACE(s.calculados[i]->name() + " " + c.calculado);
            s.atuais[i]->setValue(c.atual);
            s.calculados[i]->setText(c.calculado);
            // The colour is read only after settle(), once both values of the pair are in place.
            s.settle();
            EXPECT_EQ(s.calculados[i]->color(), c.marcado ? color::Highlight : color::White);
        }
    }
    EXPECT_EQ(s.lblLoja.caption(), s.eLojas.text());
}

TEST_F(ScreenTest, AFieldTheErrorBoxSendsTheFocusBackToIsSelectedSoTheNextKeyReplacesIt) {
    Produto p;
    p.Codigo = p.Codigo_Referencia = 1000123;
    p.Nome = "GUIDAO";
    s.MostraProduto(p);
    for (Edit* campo : {&s.VlCalculado1, &s.VlCalculado2}) {
        SCOPED_TRACE(campo->name());
        dialogs.shown.clear();
        s.userFocus(*campo);
        s.btFlags.setEnabled(true);
        s.btFlags.OnClick = [&] { (void)campo->value(); };
        campo->setText("1,2,3");
        s.userClick(s.btFlags);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text.rfind("'1,2,3' não é um valor numérico válido", 0), 0u)
            << dialogs.shown[0].text;
        EXPECT_EQ(s.focused(), campo);
        EXPECT_TRUE(campo->selected());
        type("25");
        EXPECT_EQ(campo->text(), "25");
        s.userKey(Key::Enter);
        EXPECT_EQ(dialogs.shown.size(), 1u) << dialogs.shown.back().text;
        EXPECT_NE(s.focused(), campo);
    }
}

TEST_F(ScreenTest, ANumericFieldTakesOnlyWhatANumberHoldsAndIsNotLeftWithATextThatDoesNotRead) {
    Produto p;
    p.Codigo = p.Codigo_Referencia = 1000123;
    p.Nome = "GUIDAO";
    s.MostraProduto(p);
    // Typed or pasted: digits, the comma ("." becomes ","; pasted into a money field it is the
    // thousands dot), a minus only where a value may be negative; the rest is dropped.
    struct Digitado {
        Edit* campo;
        const char* texto;
        bool colado;
        const char* fica;
    };
    for (const Digitado& d : {Digitado{&s.ePedido, "12x,5abc", false, "12,5"}, Digitado{&s.ePedido, "-3", false, "3"},
                              Digitado{&s.ePedido, "1.234,5", true, "1.234,5"},
                              Digitado{&s.vICMS_Saida, "-1.5", true, "-1,5"}, Digitado{&s.vFrete, "-7", false, "-7"},
                              Digitado{&s.eQuantMaxima, "1,5-x", false, "15"}, Digitado{&s.eIPI_Entrada, "é9-", false, "9"}}) {
        SCOPED_TRACE(std::string(d.campo->name()) + " " + d.texto);
        s.userFocus(*d.campo);
        d.campo->setText("");
        if (d.colado) {
            s.clipboard().setText(d.texto);
            s.userKey(Key::Paste);
        } else {
            type(d.texto);
        }
        EXPECT_EQ(d.campo->text(), d.fica);
    }
    // A text that still does not read is said when the field is left, naming the field; the
    // field keeps the focus with its text selected, and nothing is recalculated meanwhile.
    struct Saida {
        Edit* campo;
        const char* texto;
        std::string mensagem;
    };
    for (const Saida& c : {Saida{&s.ePedido, "12,5,3", "O valor de Pedido não é um número: 12,5,3"},
                           Saida{&s.eFrete, "-", "O valor de Frete não é um número: -"},
                           Saida{&s.VlCalculado1, "2,299,90",
                                 "O valor de A Vista não é um número: 2,299,90 (use só a vírgula dos centavos, sem "
                                 "ponto de milhar)"},
                           Saida{&s.eQde701, "1,5", "O valor de Qde. 1 da tabela 70.000 não é um número: 1,5"}}) {
        SCOPED_TRACE(c.campo->name());
        c.campo->setEnabled(true);
        s.userFocus(*c.campo);
        dialogs.shown.clear();
        int calculos = 0;
        auto saida = std::exchange(c.campo->OnExit, [&] { ++calculos; });
        c.campo->setText(c.texto);
        for (Key k : {Key::Enter, Key::Tab}) {
            s.userKey(k);
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Message);
            EXPECT_EQ(dialogs.shown[0].text, c.mensagem);
            EXPECT_EQ(s.focused(), c.campo);
            EXPECT_TRUE(c.campo->selected());
            dialogs.shown.clear();
        }
        s.userFocus(s.eNF); // a click elsewhere
        EXPECT_EQ(s.focused(), c.campo);
        EXPECT_EQ(calculos, 0);
        type("7");
        s.userKey(Key::Enter);
        EXPECT_EQ(calculos, 1);
        EXPECT_NE(s.focused(), c.campo);
        c.campo->OnExit = std::move(saida);
    }
    // A field left shows its value in its own format; a blank quantity stays blank.
    struct Formato {
        Edit* campo;
        const char* texto;
        const char* fica;
    };
    for (const Formato& f : {Formato{&s.eNF, "100", "100,00"}, Formato{&s.vFrete, "7,6", "7,6000"},
                             Formato{&s.VlCalculado2, "1234,5", "1.234,50"}, Formato{&s.eFrete, "", "0,00"},
                             Formato{&s.eQuantMaxima, "007", "7"}, Formato{&s.eQde501, "", ""}}) {
        SCOPED_TRACE(f.campo->name());
        f.campo->setEnabled(true);
        s.userFocus(*f.campo);
        f.campo->setText(f.texto);
        s.userKey(Key::Tab);
        EXPECT_EQ(f.campo->text(), f.fica);
    }
}

TEST_F(ScreenTest, TheFieldsOfAHiddenOrDisabledGroupAreNotReachedByEnterBackspaceOrAFocusStep) {
    const std::vector<Edit*> cotacoes = {&s.eDolarNegociado,   &s.eDolarCalculado,    &s.eDolarPago,
                                         &s.eDolarRecalculado, &s.eDtDolarNegociado,  &s.eDtDolarCalculado,
                                         &s.eDtDolarPago,      &s.eDtDolarRecalculado};
    // Every stop of the Enter walk from "Balcão I I" round to it again, and back with Backspace.
    auto paradas = [&](Key k) {
        std::vector<std::string> v;
        s.userFocus(s.VlBalcao6);
        // The test for an empty list lets the first key be pressed although the focus is already
        // at the starting point. The limit of 200 ends a walk that never comes back to it.
        for (int i = 0; i < 200 && (v.empty() || s.focused() != &s.VlBalcao6); ++i) {
            s.userKey(k);
            v.push_back(focusedName());
        }
        return v;
    };
    struct Caso {
        int origem;
        bool grupoHabilitado;
        bool alcancadas;
    };
    // The first case has the group enabled but the origin 0, which keeps it hidden; the second
    // shows it but disables it. Only visible and enabled together let the fields be reached.
    for (Caso c : {Caso{0, true, false}, Caso{1, false, false}, Caso{1, true, true}}) {
        SCOPED_TRACE("origem " + std::to_string(c.origem) + (c.grupoHabilitado ? "" : ", group disabled"));
        Produto p;
        p.Codigo = p.Codigo_Referencia = 1000123;
        p.Nome = "GUIDAO";
        p.Origem = c.origem;
        s.MostraProduto(p);
        // Set after the product is shown, so that showing the product cannot replace the state the
        // case asks for.
        s.eDolar.setEnabled(c.grupoHabilitado);
        for (Key k : {Key::Enter, Key::Backspace}) {
            const std::vector<std::string> v = paradas(k);
            // When reachable, each field must be met exactly once in a full round. A count of 2
            // would mean a doubled stop, so count() is used rather than a plain search.
            for (Edit* e : cotacoes)
                EXPECT_EQ(std::count(v.begin(), v.end(), e->name()), c.alcancadas ? 1 : 0) << e->name();
        }
        // eNF is focused first to give a known place: a refused focus step must leave the focus
        // there and not drop it.
        s.userFocus(s.eNF);
        s.userFocus(s.eDolarPago);
        EXPECT_EQ(s.focused(), c.alcancadas ? &s.eDolarPago : &s.eNF);
        // canFocus() has to answer for the group as well, since the test changes only eDolar and
        // none of the fields themselves.
        for (Edit* e : cotacoes) EXPECT_EQ(e->canFocus(), c.alcancadas) << e->name();
    }
}

TEST_F(ScreenTest, EnterPressesTheFocusedButtonAndF9OpensTheHistory) {
    // Every button of the screen, focused, runs its click on Enter, as on Space.
    for (Control* c : s.controls()) {
        if (c->type() != ControlType::Button) continue;
        SCOPED_TRACE(c->name());
        int clicks = 0;
        auto antes = std::exchange(c->OnClick, [&] { ++clicks; });
        c->setVisible(true);
        c->setEnabled(true);
        Control* grupo = c->parent();
        const bool grupoVisivel = grupo && grupo->visible();
        if (grupo) grupo->setVisible(true);
        s.focus(*c);
        s.userKey(Key::Enter);
        EXPECT_EQ(clicks, 1);
        if (grupo) grupo->setVisible(grupoVisivel);
        c->OnClick = std::move(antes);
    }
    // "Historico" opens by Enter or by F9 from any field; Enter on "Fechar" closes the panel.
    s.userFocus(s.eNF);
    s.userKey(Key::F9);
    EXPECT_TRUE(s.Panel2.visible());
    EXPECT_EQ(focusedName(), "Button8");
    s.userKey(Key::Enter);
    EXPECT_FALSE(s.Panel2.visible());
    EXPECT_EQ(focusedName(), "Button2");
    s.userKey(Key::Enter);
    EXPECT_TRUE(s.Panel2.visible());
}

TEST_F(ScreenTest, TheEnterWalkGoesOnPastTheAutomaticListAndTheOptionBoxes) {
    // A family on "NAO": the promotion quantities are disabled and the list is the last field.
    s.eAutomatico.setText("NAO");
    s.userFocus(s.eQuantMaxima);
    std::vector<std::string> paradas;
    for (int i = 0; i < 4; ++i) {
        s.userKey(Key::Enter);
        paradas.push_back(focusedName());
    }
    EXPECT_EQ(paradas, (std::vector<std::string>{"eAutomatico", "chCalculado", "chPrecoPadrao", "eECommerce"}));
    EXPECT_EQ(s.eAutomatico.text(), "NAO");
    EXPECT_TRUE(s.chCalculado.checked()); // Enter moves on, it does not tick
}

TEST_F(ScreenTest, OnlyTheFieldWithTheFocusShowsASelection) {
    // Esc with the purchase panel open: entering the code closes the panel and sends the focus to
    // the entry date, and the code shows no selection, so the next digits go to the date alone.
    type("1234567");
    s.userFocus(s.eNF);
    s.panCompras.setVisible(true);
    s.userKey(Key::Esc);
    EXPECT_EQ(focusedName(), "eDataEntrada");
    EXPECT_TRUE(s.eDataEntrada.selected());
    EXPECT_EQ(s.eCodigo.selLength(), 0);
    for (Control* c : s.controls())
        if (c != s.focused() && c->type() == ControlType::Edit)
            EXPECT_EQ(static_cast<Edit*>(c)->selLength(), 0) << c->name();
}

TEST_F(ScreenTest, LettersInTheStoreListSearchItAndTheStoreIsSwitchedOnceTheChoiceSettles) {
    auto digita = [&](const std::string& letras) {
        s.userFocus(s.eLojas);
        type(letras);
    };
    struct Caso {
        const char* de;
        const char* letras;
        const char* escolhida;
    };
    // The first store after the current one whose name starts with the letters typed within the
    // interval, without regard to case or accents; one letter again and again goes round.
    for (const Caso& c : {Caso{"FARLO", "P", "PENTIRO"}, Caso{"FARLO", "pel", "PELÚVA"}, Caso{"FARLO", "PELU", "PELÚVA"},
                          Caso{"FARLO", "PP", "PELÚVA"}, Caso{"VELDRA", "XR-L", "XR-LUMBA"},
                          Caso{"VELDRA", "Q", "VELDRA"}}) {
        SCOPED_TRACE(std::string(c.de) + " " + c.letras);
        s.chooseStore(c.de);
        digita(c.letras);
        EXPECT_EQ(s.eLojas.text(), c.escolhida);
        // Nothing is switched while the choice is being typed.
        EXPECT_EQ(s.LojaAnterior, c.de);
        EXPECT_EQ(focusedName(), "eLojas");
        s.userKey(Key::Enter);
        EXPECT_EQ(s.LojaAnterior, c.escolhida);
        EXPECT_EQ(focusedName(), "eCodigo");
    }
    // The interval passing with no key settles the choice; a letter after it starts a new search.
    s.chooseStore("VELDRA");
    digita("Z");
    clock.advance(Form::kTypeAheadMs - 1);
    s.userTimePassed();
    EXPECT_EQ(focusedName(), "eLojas");
    EXPECT_EQ(s.LojaAnterior, "VELDRA");
    clock.advance(1);
    s.userTimePassed();
    EXPECT_EQ(s.LojaAnterior, "ZAMBRELO");
    EXPECT_EQ(focusedName(), "eCodigo");
    digita("G");
    clock.advance(Form::kTypeAheadMs + 1);
    type("X"); // too late to refine "G": a search of its own, from GALDORIN
    EXPECT_EQ(s.eLojas.text(), "XR-DORVALE");
    // Leaving the list takes the choice, and the focus goes where it was sent.
    s.userFocus(s.eNF);
    EXPECT_EQ(s.LojaAnterior, "XR-DORVALE");
    EXPECT_EQ(focusedName(), "eNF");
    EXPECT_FALSE(s.LojaBalcaoPorFaixa);
    // A choice with the mouse is the choice, the letters typed before it dropped.
    digita("X");
    s.eLojas.setText("XR-LUMBA");
    s.userClick(s.eLojas);
    EXPECT_EQ(s.LojaAnterior, "XR-LUMBA");
    EXPECT_TRUE(s.LojaBalcaoPorFaixa);
    EXPECT_EQ(s.typeAheadRemainingMs(), -1);
    // F5 while a choice is being typed settles it, and saves nothing.
    s.CalculoAlterado = true;
    digita("K");
    s.userKey(Key::F5);
    EXPECT_EQ(s.saves, 0);
    EXPECT_EQ(s.LojaAnterior, "KORVALIN");
    EXPECT_EQ(focusedName(), "eCodigo");
}
