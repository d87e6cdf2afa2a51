/*
 * Drives the main window through real Qt events and checks that its form model and its widgets
 * agree. Tests either change the model and read the widget the binding returns for a control, or
 * send keys, clicks and activations to a widget and read the model back. The fixture builds a
 * fresh window for each test, started without a database, and hooks its message boxes so that
 * their texts are recorded and they close themselves. Tests show the window and wait for it to
 * become active before checking focus, and where a change must reach the layout, pending events
 * are processed before geometry is read.
 */
#include "qt/MainWindow.h"
#include "qt/FormLayout.h"
#include "data/Stores.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace tarvelo;

namespace {

// Everything a control shows, to tell whether a key changed anything at all.
std::map<std::string, std::string> snapshot(const Form& f) {
    std::map<std::string, std::string> s;
    for (const Control* c : f.controls()) {
        // Visibility and enabling are written as digits, so a visible, enabled, ticked check box
        // captioned "A" gives "A|11|x". Any one of these changing makes the maps differ, and the
        // key names the control in the failure output.
        std::string v = c->caption() + "|" + std::to_string(c->visible()) + std::to_string(c->enabled());
        if (c->type() == ControlType::Edit) v += "|" + static_cast<const Edit*>(c)->text();
        if (c->type() == ControlType::CheckBox) v += static_cast<const CheckBox*>(c)->checked() ? "|x" : "|-";
        s[c->name()] = v;
    }
    return s;
}

// Closes each box once it is the active window, after noting its text.
void answerBoxes(MainWindow& w, QStringList& seen, std::function<void()> whileShown = {}) {
    // Assigning replaces the former hook, so a test may call this again to run code while a box is
    // up. The list is captured by reference and must outlive the dialogs' use of it; whileShown is
    // copied because the parameter ends with this call.
    w.dialogs().onShow = [&seen, whileShown](QMessageBox& box) {
        seen << box.text();
        // The zero delay puts the answer off until events are next processed, after this hook has
        // returned. Passing the box as context drops the call if the box is destroyed first, which
        // is what allows the box to be captured by reference.
        QTimer::singleShot(0, &box, [&box, whileShown] {
            // This expects rather than asserts: after a failed wait the box must still be closed
            // below, or the caller waiting on it would never get control back.
            EXPECT_TRUE(QTest::qWaitFor([&box] { return QApplication::activeWindow() == &box; }));
            if (whileShown) whileShown();
            box.done(QMessageBox::Ok);
        });
    };
}

// Each test gets its own folder, owner and window. The window lives as long as the plain owner
// object; tests that delete the owner themselves must set it to null, so that the teardown's
// delete does nothing.
class MainScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so no test runs without its folder, which
        // serves as both of the window's folders.
        ASSERT_TRUE(dir.isValid());
        owner = new QObject;
        window = new MainWindow(owner, Folders{dir.path(), dir.path()});
        // The hook goes in before the start, so a box raised while starting is recorded and closed
        // too.
        answerBoxes(*window, boxes);
        model().startWithoutDatabase("Tarvelo", "DEMO");
    }
    void TearDown() override {
        delete owner;
        // No event loop runs between tests, so deletions that were only posted, such as that of a
        // window whose owner went during a box, are carried out here by force.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The module's state is not part of the window, so a batch-save flag raised by one test
        // would otherwise reach the next.
        module().GravacaoLote = false;
    }
    void show() {
        window->showScreen();
        // A fatal failure here leaves only this helper; the calling test carries on with the
        // failure recorded.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    TFormPrincipal& model() { return window->model(); }
    QWidget* widget(const Control& c) { return window->binding().boundWidget(c); }
    // Gives null when the control's widget is not a line edit, so use it only for controls shown
    // as one.
    QLineEdit* edit(const Edit& e) { return qobject_cast<QLineEdit*>(widget(e)); }

    QTemporaryDir dir;
    QObject* owner = nullptr;
    // Turns null by itself when the window is destroyed, whoever deletes it. The tests about the
    // window's lifetime rely on this.
    QPointer<MainWindow> window;
    QStringList boxes;
};

TEST_F(MainScreen, OpensMaximisedWithTheCaptionAndTheFocusOnTheCode) {
    show();
    EXPECT_EQ(window->windowTitle(), "Tarvelo");
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(model().focused(), &model().eCodigo);
    // Focus is checked on both sides here and in later tests: the model keeps its own idea of the
    // focused control, which could differ from the widget that really gets the keys.
    EXPECT_EQ(QApplication::focusWidget(), edit(model().eCodigo));
    EXPECT_EQ(window->dialogs().parent(), window.data());
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(MainScreen, EveryControlHasItsOwnWidgetInsideTheWindow) {
    show();
    QWidget* content = window->centralWidget();
    QWidget* status = window->statusBar();
    for (Control* c : model().controls()) {
        SCOPED_TRACE(c->name());
        QWidget* w = widget(*c);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName().toStdString(), c->name());
        // Placed in the layout (or over it), never left floating at the window's corner.
        EXPECT_TRUE(content->isAncestorOf(w) || status->isAncestorOf(w));
        // A control is expected on screen only if it and all its parents in the model are visible.
        // isHidden() reports a widget's own state and not that of its parents, so the widget of a
        // control inside a hidden one must itself be hidden.
        bool shown = true;
        for (const Control* p = c; p; p = p->parent()) shown = shown && p->visible();
        EXPECT_EQ(w->isHidden(), !shown);
    }
}

TEST_F(MainScreen, FitsASmallScreenWithoutScrolling) {
    show();
    auto* scroll = qobject_cast<QScrollArea*>(window->centralWidget());
    ASSERT_NE(scroll, nullptr);
    // 1366 x 768 less a title bar and a desk panel; the less common panels shown as well.
    model().MostraProgresso("Colhendo informações da Veldra");
    model().eDolar.setVisible(true);
    model().Label30.setVisible(true);
    // The content's minimum is measured instead of resizing the window, so the result does not
    // depend on the screen the test runs on.
    const QSize need = scroll->widget()->minimumSizeHint();
    const int statusBar = window->statusBar()->sizeHint().height();
    EXPECT_LE(need.width(), 1366);
    // 60 pixels are set aside from the height, so the content and the status bar together may take
    // at most 708.
    EXPECT_LE(need.height() + statusBar, 768 - 60);
}

namespace {
// Fills the screen the way a loaded imported product with a long name does, so that every
// panel that may show takes its room.
void fillLikeALoadedProduct(TFormPrincipal& m) {
    m.lblProduto.setCaption("PNEU TRASEIRO 140/70-17 SPORT DEMON SEM CAMARA REFORCADO PIRELLI");
    m.lblCodigo.setCaption("1000142 ");
    m.LabelLucroVeldra.setCaption("Lucro Veldra: 35,20");
    m.lblItens.setCaption(
        "ESTOQUE: 175  -  EMBALAGEM: 1  -  COR: BRANCO  -  FILO: M  -  TIPO: BICO CURVO  -  ORIGEM: 0  -  "
        "CST ICMS: 60  -  CST PIS/COFINS: 04  -  NCM: 40131090  -  FORNECEDOR: DISTRIBUIDORA NACIONAL");
    m.Label57.setCaption("Último Cálculo: DEMO em 22/12/2026 14:05:06");
    m.Label30.setCaption("NOVO CÁLCULO - CÁLCULO EM LOTE");
    m.Label30.setVisible(true);
    m.eDolar.setVisible(true);
    m.MostraProgresso("Aguarde.... Gravando Produtos na loja XR-DORVALE");
    std::vector<Grid::Row> rows;
    for (const char* t : {"50.000", "70.000", "80.000", "90.000"}) {
        Grid::Row r{{t}, {"5000142"}};
        // With the two cells above, each row has ten cells, the eight amounts being wide enough to
        // press on the columns.
        for (int i = 0; i < 8; ++i) r.push_back({"112.345,67"});
        rows.push_back(r);
    }
    m.gridFamilia.setRows(rows);
    std::vector<Grid::Row> lojas;
    for (const std::string& n : storeNames())
        lojas.push_back({{n}, {"1.234,56"}, {"35,20"}, {"22/12/2026"}, {"1.234"}});
    // The third store carries a long error text in place of its amount, to show that one oversized
    // cell does not push the layout out of view. This needs at least three store names.
    lojas[2][1] = {"não foi possível ler: Unable to complete network request to host \"zebserver\" (I/O error)", true};
    m.gridLojas.setRows(lojas);
}

// The footer as "Exibir rodapé" leaves it after a load of a family that sells well, with a long
// supplier name; unticked, the footer stays as a reset leaves it.
void fillTheFooter(TFormPrincipal& m, bool shown) {
    // The tick is set in both cases, before the cells: unticked, LimpaRodape() then clears them
    // and nothing below runs.
    m.eRodape.setChecked(shown);
    if (!shown) {
        m.LimpaRodape();
        return;
    }
    for (auto& row : m.gradeQuantidades)
        for (Label* l : row) l->setCaption("12.345");
    for (int i = 0; i < 3; ++i) {
        m.vendas[i]->setCaption("999.999,99");
        m.lucros[i]->setCaption("-99.999,99");
        m.margens[i]->setCaption("-99,9");
    }
    m.Label12->setCaption("08/12/2026");
    m.Label13->setCaption("12.345");
    m.Label17->setCaption("12.345");
    m.Label15.setCaption("123.456");
    m.LblUltimaChegada->setCaption("DISTRIBUIDORA DE PECAS E ACESSORIOS PARA BICICLETAS NORTEFLEX LTDA");
    m.Label44->setCaption("11/10/2026");
    m.Label48->setCaption("1.234");
    m.Label56->setCaption("29/07/2026");
    m.Label58->setCaption("1.234");
    // Index 1 means at least two footer stores must exist.
    m.footerStores[1]->setChecked(true);
}

// The controls whose widgets show but lie, even in part, outside the scroll area's view.
std::vector<std::string> outOfView(MainWindow& w) {
    auto* scroll = qobject_cast<QScrollArea*>(w.centralWidget());
    QWidget* view = scroll->viewport();
    std::vector<std::string> out;
    for (Control* c : w.model().controls()) {
        QWidget* cw = w.binding().boundWidget(*c);
        // Controls without a widget, controls not showing, and those outside the scroll area, such
        // as the ones in the status bar, are passed over: they cannot be scrolled out of view.
        if (!cw || !cw->isVisible() || !view->isAncestorOf(cw)) continue;
        const QRect r(cw->mapTo(view, QPoint(0, 0)), cw->size());
        // The whole rectangle must lie inside the viewport, so a widget one pixel past the edge is
        // listed. Names are returned so that a failed comparison with the empty list tells which
        // controls are cut off.
        if (!view->rect().contains(r)) out.push_back(c->name());
    }
    return out;
}
} // namespace

TEST_F(MainScreen, EveryControlShowsWithoutScrollingOnTheStoresScreens) {
    show();
    fillLikeALoadedProduct(model());
    auto* scroll = qobject_cast<QScrollArea*>(window->centralWidget());
    ASSERT_NE(scroll, nullptr);
    // The stores' screens, less a title bar and a desk panel, with the footer shown or not.
    for (const bool footer : {false, true})
        for (QSize screen : {QSize(1280, 800), QSize(1366, 768)}) {
            SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()) +
                         (footer ? " with the footer" : " without the footer"));
            fillTheFooter(model(), footer);
            // The window opens maximised; it must go back to its normal state for the size set
            // next to hold.
            window->showNormal();
            window->resize(screen.width(), screen.height() - 60);
            // Lets the layout settle at the new size; geometry read before this could still be the
            // old one.
            QCoreApplication::processEvents();
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
            EXPECT_EQ(outOfView(*window), std::vector<std::string>{});
            // The review tables show their titles and at least two rows.
            for (const Grid* g : {&model().gridFamilia, &model().gridLojas}) {
                auto* t = qobject_cast<QTableWidget*>(widget(*g));
                ASSERT_NE(t, nullptr);
                // The viewport's height leaves out the header, so two row heights here means two
                // full rows besides the titles.
                EXPECT_GE(t->viewport()->height(), 2 * t->rowHeight(0)) << g->name();
            }
        }
    // A larger screen gives its room to the review tables.
    auto* familia = qobject_cast<QTableWidget*>(widget(model().gridFamilia));
    // The baseline is what the last pass left: 1366 x 768 with the footer shown.
    const int small = familia->height();
    window->resize(1920, 1080 - 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(outOfView(*window), std::vector<std::string>{});
    // The window's height grows from 708 to 1020, which is 312 pixels more; over 150 of them must
    // go to this table alone.
    EXPECT_GT(familia->height(), small + 150);
}

TEST_F(MainScreen, TheFocusedFieldIsScrolledIntoViewWhereTheScreenMustScroll) {
    show();
    window->showNormal();
    // Far below the size the content needs, so that scroll bars must appear. The assertion on the
    // horizontal one guards the test: without scrolling, every field would be in view anyway and
    // the checks would prove nothing.
    window->resize(700, 450);
    QCoreApplication::processEvents();
    auto* scroll = qobject_cast<QScrollArea*>(window->centralWidget());
    ASSERT_TRUE(scroll->horizontalScrollBar()->isVisible());
    QWidget* view = scroll->viewport();
    // Pending events run before measuring, so that a scroll still waiting in the queue counts. The
    // widget must be in view whole, not just touched by the viewport.
    auto inView = [&](const Control& c) {
        QCoreApplication::processEvents();
        QWidget* w = widget(c);
        return view->rect().contains(QRect(w->mapTo(view, QPoint(0, 0)), w->size()));
    };
    // Moved by the model, by Enter, by Tab, by the jump key.
    model().userFocus(model().ePromoComissao);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), widget(model().ePromoComissao));
    EXPECT_TRUE(inView(model().ePromoComissao));
    QTest::keyClick(widget(model().ePromoComissao), Qt::Key_Return);
    EXPECT_EQ(model().focused(), &model().eQuantMaxima);
    EXPECT_TRUE(inView(model().eQuantMaxima));
    model().userFocus(model().eNF);
    EXPECT_TRUE(inView(model().eNF));
    QTest::keyClick(widget(model().eNF), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), widget(model().ePedido));
    EXPECT_TRUE(inView(model().ePedido));
    model().userFocus(model().chFora);
    EXPECT_TRUE(inView(model().chFora));
    // The jump key is sent from a check box, so it must work from a control that is not a text
    // field.
    QTest::keyClick(widget(model().chFora), Qt::Key_F7);
    EXPECT_EQ(model().focused(), &model().VlCalculado1);
    EXPECT_EQ(QApplication::focusWidget(), widget(model().VlCalculado1));
    EXPECT_TRUE(inView(model().VlCalculado1));
    EXPECT_TRUE(widget(model().VlCalculado1)->toolTip().contains("F7"));
}

TEST_F(MainScreen, TheSelectedStoreShowsLargeInTheHeaderAndChangedPricesStandOut) {
    show();
    model().chooseStore("KORVANE");
    auto* loja = qobject_cast<QLabel*>(widget(model().lblLoja));
    ASSERT_NE(loja, nullptr);
    EXPECT_EQ(loja->text(), "KORVANE");
    // Compared with an ordinary field's font, so the check holds whatever the base font size of
    // the machine.
    EXPECT_GT(loja->font().pointSizeF(), widget(model().eNF)->font().pointSizeF() * 1.5);
    EXPECT_TRUE(window->centralWidget()->isAncestorOf(loja));

    model().lblCodigo.setCaption("1000001 ");
    // The current and the calculated price start equal at 10, which leaves the field white. Typing
    // 12 makes them differ, and the background must change as the keys arrive, without leaving the
    // field.
    model().vlAtual2.setValue(10);
    model().VlCalculado2.setValue(10);
    QLineEdit* trinta = edit(model().VlCalculado2);
    model().userFocus(model().VlCalculado2);
    EXPECT_EQ(trinta->palette().color(QPalette::Base), QColor(Qt::white));
    QTest::keyClicks(trinta, "12");
    // The text is "12" and not the old value with digits added, so typing after the focus arrives
    // replaces what the field held.
    EXPECT_EQ(model().VlCalculado2.text(), "12");
    EXPECT_EQ(trinta->palette().color(QPalette::Base), QColor(0xFF, 0xE3, 0x8A));
}

TEST_F(MainScreen, TheCodeFieldTakesOnlyDigits) {
    show();
    QLineEdit* codigo = edit(model().eCodigo);
    QTest::keyClicks(codigo, "12a3.4-5");
    // The letter, the dot and the minus are dropped one by one and the digits around them kept, so
    // "12a3.4-5" becomes "12345" in both the model and the widget.
    EXPECT_EQ(model().eCodigo.text(), "12345");
    EXPECT_EQ(codigo->text(), "12345");
    EXPECT_TRUE(codigo->alignment() & Qt::AlignRight);
}

TEST_F(MainScreen, LettersInTheStoreListRefineTheChoiceAndTheStoreSwitchesWhenTheIntervalPasses) {
    show();
    model().chooseStore("FARLO");
    auto* lojas = qobject_cast<QComboBox*>(widget(model().eLojas));
    // Focus is given to the widget as the Tab key would give it, and the assertion after it makes
    // sure the model followed before any letter is typed.
    lojas->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(model().focused(), &model().eLojas);
    QTest::keyClicks(lojas, "PEL");
    // The list shows the store found; the screen stays on FARLO, the focus on the list.
    EXPECT_EQ(lojas->currentText(), "PELÚVA");
    EXPECT_EQ(model().LojaAnterior, "FARLO");
    EXPECT_EQ(qobject_cast<QLabel*>(widget(model().lblLoja))->text(), "FARLO");
    EXPECT_EQ(QApplication::focusWidget(), lojas);
    // 3000 ms is only the upper limit of the wait; it ends as soon as the model has switched.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model().LojaAnterior == "PELÚVA"; }, 3000));
    EXPECT_EQ(model().focused(), &model().eCodigo);
    EXPECT_EQ(QApplication::focusWidget(), edit(model().eCodigo));
    EXPECT_EQ(qobject_cast<QLabel*>(widget(model().lblLoja))->text(), "PELÚVA");
    // Enter settles it at once.
    lojas->setFocus(Qt::TabFocusReason);
    // The earlier letters must not carry over: "Z" alone has to find ZAMBRELO. The model is read
    // right after Return with no waiting, which shows that the switch does not depend on the
    // interval here.
    QTest::keyClicks(lojas, "Z");
    QTest::keyClick(lojas, Qt::Key_Return);
    EXPECT_EQ(model().LojaAnterior, "ZAMBRELO");
    EXPECT_EQ(QApplication::focusWidget(), edit(model().eCodigo));
}

TEST_F(MainScreen, EscapeFromAnyControlGoesBackToTheCodeWithItSelected) {
    show();
    // The code needs some text, since the selection checked at the end of each round shows both
    // that Escape kept it and that the next typing would replace it.
    QTest::keyClicks(edit(model().eCodigo), "1234");
    const Control* starts[] = {&model().eNF, &model().VlCalculado1, &model().chFora, &model().eLojas};
    for (const Control* start : starts) {
        SCOPED_TRACE(start->name());
        QWidget* w = widget(*start);
        w->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(model().focused(), start);
        ASSERT_EQ(QApplication::focusWidget(), w);
        QTest::keyClick(w, Qt::Key_Escape);
        EXPECT_EQ(model().focused(), &model().eCodigo);
        EXPECT_EQ(QApplication::focusWidget(), edit(model().eCodigo));
        EXPECT_EQ(edit(model().eCodigo)->selectedText(), "1234");
    }
}

TEST_F(MainScreen, F5WithoutTheRightToCalculateChangesNothingButTheBatchSaveFlag) {
    show();
    model().PodeCalcular = false;
    model().CalculoAlterado = true;
    module().GravacaoLote = true;
    // Taken after the setup above, so that any difference comes from the key alone. The snapshot
    // does not hold the focus, which is why that is checked separately.
    const auto before = snapshot(model());
    QTest::keyClick(edit(model().eCodigo), Qt::Key_F5);
    EXPECT_FALSE(module().GravacaoLote);
    EXPECT_EQ(snapshot(model()), before);
    EXPECT_EQ(model().focused(), &model().eCodigo);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(MainScreen, F5ReachesTheScreenFromEveryKindOfControl) {
    show();
    model().CalculoAlterado = true;
    // The target is a function and not a widget because the last case must clear the focus at the
    // moment it is tried, not when the table is built.
    struct Case {
        const char* what;
        std::function<QWidget*()> target;
    };
    const Case cases[] = {
        {"an edit field", [&] { return widget(model().eNF); }},
        {"a check box", [&] { return widget(model().chPrecoPadrao); }},
        {"a button", [&] { return widget(model().Button2); }},
        {"the window, no field focused",
         [&] {
             // The case before this one left the focus on a button, so there is a focused widget
             // to clear.
             QApplication::focusWidget()->clearFocus();
             return static_cast<QWidget*>(window.data());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* w = c.target();
        if (w != window) {
            w->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), w);
        }
        // The flag is raised again for each case; its fall is the sign that F5 reached the screen
        // from this very widget.
        module().GravacaoLote = true;
        QTest::keyClick(w, Qt::Key_F5);
        EXPECT_FALSE(module().GravacaoLote);
        EXPECT_TRUE(boxes.isEmpty());
    }
}

TEST_F(MainScreen, EveryActivationReadsThePermissionsAgain) {
    // The first activation already counts: the save buttons follow the right to calculate.
    model().PodeCalcular = false;
    show();
    EXPECT_TRUE(widget(model().btGravar)->isHidden());

    QWidget other;
    model().PodeCalcular = true;
    other.show();
    // A second top-level window takes the activation away, so that coming back is a true
    // activation of the main window.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(widget(model().btGravar)->isHidden()); // nothing until the clerk comes back
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_FALSE(widget(model().btGravar)->isHidden());
    EXPECT_FALSE(widget(model().btRepetir)->isHidden());
    EXPECT_FALSE(widget(model().Button5)->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), edit(model().eCodigo));
}

TEST_F(MainScreen, ComingBackFromItsOwnBoxIsNotANewActivation) {
    show();
    bool activeDuringBox = true;
    answerBoxes(*window, boxes, [&] {
        activeDuringBox = QApplication::activeWindow() == window;
        // The right is taken away while the box is up. If the return from the box counted as an
        // activation, the permission would be read again and the save button would hide, so the
        // button still showing below is the proof that it was not.
        model().PodeCalcular = false;
    });
    window->dialogs().information("Produto não encontrado");
    ASSERT_EQ(boxes.size(), 1);
    ASSERT_FALSE(activeDuringBox); // the box really took the window's place
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_FALSE(widget(model().btGravar)->isHidden());
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(MainScreen, ClosingHidesAndDisconnectsButKeepsTheWindow) {
    show();
    window->close();
    // If closing had scheduled the window's deletion, this would carry it out; the window still
    // being there afterwards shows that it was only hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(model().closed());
    EXPECT_FALSE(model().AIBZEB.connected());
    delete owner;
    owner = nullptr;
    EXPECT_TRUE(window.isNull());
}

TEST_F(MainScreen, TheWindowGoesWithItsOwner) {
    show();
    delete owner;
    owner = nullptr;
    // No posted events are run first, so with no box open the window must go at once with its
    // owner.
    EXPECT_TRUE(window.isNull());
}

TEST_F(MainScreen, AWindowDeletedFirstIsNotDeletedAgainWithItsOwner) {
    show();
    delete window.data();
    ASSERT_TRUE(window.isNull());
    delete owner; // would crash on a second delete
    owner = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MainScreen, AnOwnerThatGoesDuringABoxTakesTheWindowWhenTheBoxReturns) {
    show();
    answerBoxes(*window, boxes, [&] {
        delete owner;
        owner = nullptr;
    });
    // The call returns only after the box closes, and the owner is deleted meanwhile. Destroying
    // the window at that moment would pull it from under its own running call, so it has to wait
    // for the count of running boxes to reach zero and then go by a posted deletion, which is run
    // below.
    window->dialogs().error("Falha");
    // The box's caller is still running on the window: it must still be there.
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->dialogs().running(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(MainScreen, TheGroupsStartUnderTheProductLineAndStayThereWhenAProductLoads) {
    show();
    QWidget* content = window->centralWidget();
    auto top = [&](QWidget* w) { return w->mapTo(content, QPoint(0, 0)).y(); };
    auto bottom = [&](QWidget* w) { return top(w) + w->height(); };
    // Climbs from a control's widget to the group box around it. It gives null when there is none,
    // and the result is used unchecked, so pass only controls that sit in a group.
    auto groupOf = [&](const Control& c) {
        QWidget* w = widget(c);
        while (w && !qobject_cast<QGroupBox*>(w)) w = w->parentWidget();
        return w;
    };
    // The top of the groups of the four columns; all of them start on one line.
    auto groupsTop = [&] {
        std::vector<int> tops;
        for (const Control* c : std::initializer_list<const Control*>{&model().eNF, &model().eIPI_Saida,
                                                                      &model().VlCalculado1, &model().ePromoNumerica})
            tops.push_back(top(groupOf(*c)));
        // The smallest and largest tops being equal means all four are equal, so any one of them
        // can stand for the line.
        EXPECT_EQ(*std::min_element(tops.begin(), tops.end()), *std::max_element(tops.begin(), tops.end()));
        return tops.front();
    };
    // The bottom of the entry row: the store, the code, the date, the store's name and the buttons.
    auto entryBottom = [&] {
        int b = 0;
        for (const Control* c : std::initializer_list<const Control*>{&model().eLojas, &model().eCodigo, &model().eData,
                                                                      &model().lblLoja, &model().Button2})
            b = std::max(b, bottom(widget(*c)));
        return b;
    };
    const Control* productLine[] = {&model().lblProduto,      &model().lblCodigo, &model().eBikeUsada,
                                    &model().lblItens,        &model().Label57,   &model().Label30,
                                    &model().LabelLucroVeldra};
    QWidget* band = window->findChild<QWidget*>("faixaConferencia");
    ASSERT_NE(band, nullptr);
    for (QSize screen : {QSize(1280, 800), QSize(1366, 768), QSize(1920, 1080)}) {
        SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
        // The pass before left a product loaded, so the screen is emptied again before the
        // reference positions are taken.
        model().guarded([&] { model().SemProduto(); });
        window->showNormal();
        window->resize(screen.width(), screen.height() - 60);
        QCoreApplication::processEvents();
        const int vazio = groupsTop(), faixa = top(band);
        // Between the entry row and the groups there is the product's line and no more.
        const int line = widget(model().lblProduto)->height();
        EXPECT_GE(line, widget(model().lblProduto)->fontMetrics().height());
        EXPECT_LE(vazio - entryBottom(), line + 8);

        // This also shows the progress text and the panels that are hidden by default, so
        // positions are compared with everything that could take room.
        fillLikeALoadedProduct(model());
        model().eBikeUsada.setCaption("- BICICLETA USADA -");
        QCoreApplication::processEvents();
        // Nothing moves when a product loads: the groups and the review tables keep their places.
        EXPECT_EQ(groupsTop(), vazio);
        EXPECT_EQ(top(band), faixa);
        // The whole product shows on that one line, every part of it with some room.
        for (const Control* c : productLine) {
            SCOPED_TRACE(c->name());
            QWidget* w = widget(*c);
            EXPECT_GE(top(w), entryBottom());
            EXPECT_LE(bottom(w), vazio);
            EXPECT_GT(w->width(), 50);
        }
    }
}

TEST_F(MainScreen, TheProgressStripShowsWithoutMovingTheFields) {
    show();
    QWidget* nf = widget(model().eNF);
    // Positions are taken relative to the window, so a shift of any container in between would
    // show up.
    const QPoint at = nf->mapTo(window, QPoint(0, 0));
    auto* strip = qobject_cast<QLabel*>(widget(model().Panel1));
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isHidden());

    model().MostraProgresso("Colhendo informações da Veldra");
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->text(), QString::fromUtf8("Colhendo informações da Veldra"));
    QCoreApplication::processEvents();
    EXPECT_EQ(nf->mapTo(window, QPoint(0, 0)), at);
    // Nor the review tables, whatever the text's length: the status bar keeps its height.
    QWidget* band = window->findChild<QWidget*>("faixaConferencia");
    const QRect faixa = band->geometry();
    model().MostraProgresso("Rodapé.... Colhendo informações de Vendas nos últimos 366 dias");
    QCoreApplication::processEvents();
    EXPECT_EQ(band->geometry(), faixa);
    EXPECT_TRUE(window->statusBar()->isAncestorOf(strip));

    // Entering the code again hides it.
    nf->setFocus(Qt::TabFocusReason);
    // Escape goes back to the code field, and entering that field is what hides the strip.
    QTest::keyClick(nf, Qt::Key_Escape);
    EXPECT_TRUE(strip->isHidden());
}

TEST_F(MainScreen, TheHistoryOpensOverTheFieldsAndClosesBackToItsButton) {
    show();
    QTest::mouseClick(widget(model().Button2), Qt::LeftButton);
    QWidget* panel = widget(model().Panel2);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(model().focused(), &model().Button8);
    EXPECT_EQ(QApplication::focusWidget(), widget(model().Button8));
    // It floats above the fields and stays inside the window.
    QWidget* nf = widget(model().eNF);
    // Translated to the coordinates of the panel's parent, the same ones in which the panel's
    // geometry is given.
    const QPoint nfCentre = nf->mapTo(panel->parentWidget(), nf->rect().center());
    EXPECT_TRUE(panel->geometry().contains(nfCentre));
    // childAt() returns the topmost visible child at a point. Getting the panel or something
    // inside it, and not the field, shows that the panel is stacked above and not merely
    // overlapping.
    QWidget* atCentre = panel->parentWidget()->childAt(nfCentre);
    EXPECT_TRUE(atCentre == panel || panel->isAncestorOf(atCentre));
    // The history's own content goes into the panel's named area.
    ASSERT_NE(window->historyArea(), nullptr);
    EXPECT_TRUE(panel->isAncestorOf(window->historyArea()));
    EXPECT_TRUE(window->historyArea()->isVisible());
    EXPECT_TRUE(panel->parentWidget()->rect().contains(panel->geometry()));

    // Space presses a focused button, so the history can be closed without the mouse right after
    // it opens.
    QTest::keyClick(widget(model().Button8), Qt::Key_Space);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(model().focused(), &model().Button2);
    EXPECT_EQ(QApplication::focusWidget(), widget(model().Button2));
}

TEST_F(MainScreen, OneFooterStoreAtATime) {
    show();
    auto& stores = model().footerStores;
    ASSERT_GE(stores.size(), 3u);
    // Each choice differs from the one before, even with exactly three stores, where the last is
    // stores[2] again but comes after stores[0].
    for (RadioButton* chosen : {stores[2].get(), stores[0].get(), stores.back().get()}) {
        SCOPED_TRACE(chosen->name());
        auto* rb = qobject_cast<QRadioButton*>(widget(*chosen));
        // Clicks near the left edge, on the round mark: a radio button ignores clicks outside its
        // mark and label, and the widget may be wider than both.
        QTest::mouseClick(rb, Qt::LeftButton, {}, QPoint(6, rb->height() / 2));
        for (auto& s : stores) {
            EXPECT_EQ(s->checked(), s.get() == chosen) << s->name();
            EXPECT_EQ(qobject_cast<QRadioButton*>(widget(*s))->isChecked(), s.get() == chosen) << s->name();
        }
    }
}

TEST_F(MainScreen, FieldsShowTheirKindAtAGlance) {
    show();
    // Read-only money in the screen's grey, numbers on the right, footer cells on the right.
    QLineEdit* atual = edit(model().vlAtual1);
    EXPECT_TRUE(atual->isReadOnly());
    EXPECT_EQ(atual->palette().color(QPalette::Base), QColor(0xDD, 0xDD, 0xDD));
    for (const Edit* e : {&model().vlAtual1, &model().vIPI_Entrada, &model().eValorFabrica, &model().eQde501}) {
        SCOPED_TRACE(e->name());
        EXPECT_TRUE(edit(*e)->alignment() & Qt::AlignRight);
    }
    for (const auto& row : model().gradeQuantidades) {
        auto* cell = qobject_cast<QLabel*>(widget(*row[0]));
        EXPECT_EQ(cell->text(), ""); // no footer read yet
        EXPECT_TRUE(cell->alignment() & Qt::AlignRight);
    }
    // The margin shows in the colour the calculation gives it.
    model().eLucro.setFontColor(color::Red);
    EXPECT_EQ(edit(model().eLucro)->palette().color(QPalette::Text), QColor(Qt::red));
}

// The text a tooltip event on w shows, empty when it shows none.
std::string toolTipOf(QWidget* w) {
    QToolTip::hideText();
    // hideText() does not take the tip away at once. Without the wait, a tip left from an earlier
    // call could be read as this widget's own.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    // The event is sent straight to the widget, so no mouse movement or hover delay is involved.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(w, &help);
    const QString t = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return t.toStdString();
}

TEST_F(MainScreen, AValueWiderThanItsFieldShowsFromItsStartWithTheWholeValueInTheTooltip) {
    show();
    // A margin far out of range keeps its minus sign in sight.
    QLineEdit* lucro = edit(model().eLucro);
    model().eLucro.setValue(-46198.80);
    QCoreApplication::processEvents();
    EXPECT_EQ(lucro->text(), "-46.198,80");
    // Guards the checks that follow: if the value fitted, a cursor at the start would say nothing
    // about which end is shown.
    EXPECT_GT(lucro->fontMetrics().horizontalAdvance(lucro->text()), lucro->width()); // it does not fit
    EXPECT_EQ(lucro->cursorPosition(), 0);
    EXPECT_EQ(toolTipOf(lucro), "-46.198,80");

    // A price typed too wide shows its end while typed, its start once the clerk leaves it; the
    // field's own hint stays in the tooltip under the value.
    QLineEdit* vista = edit(model().VlCalculado1);
    model().userFocus(model().VlCalculado1);
    QCoreApplication::processEvents();
    model().VlCalculado1.setText("123.456.789,00");
    QCoreApplication::processEvents();
    // While the field has the focus the cursor stays after the last character, which keeps the end
    // in sight; position 0 after Tab scrolls it back to the start.
    EXPECT_EQ(vista->cursorPosition(), vista->text().size());
    QTest::keyClick(vista, Qt::Key_Tab);
    EXPECT_FALSE(vista->hasFocus());
    EXPECT_EQ(vista->cursorPosition(), 0);
    // The value comes first, then a line break, then the field's own hint, so neither hides the
    // other.
    EXPECT_EQ(toolTipOf(vista), "123.456.789,00\nA Vista: F7 traz o cursor para cá de qualquer campo");

    // A value that fits keeps the field's own tooltip alone.
    model().eLucro.setValue(12.5);
    // 12,5 fits the field and this field has no hint of its own, so the whole-value tooltip must
    // be taken away again, not just left with the old text.
    EXPECT_EQ(toolTipOf(lucro), "");
    EXPECT_EQ(toolTipOf(edit(model().eNF)), "");
}

TEST_F(MainScreen, TheItemLineKeepsToOneLineWithTheWholeTextInItsTooltip) {
    show();
    window->showNormal();
    window->resize(1280, 740);
    fillLikeALoadedProduct(model());
    QCoreApplication::processEvents();
    auto* itens = qobject_cast<qt::ElidedLabel*>(widget(model().lblItens));
    ASSERT_NE(itens, nullptr);
    // Paints at once instead of queueing, so that the shown text is read after drawing at the
    // current width and with the current caption.
    itens->repaint();
    const QString whole = QString::fromStdString(model().lblItens.caption());
    EXPECT_TRUE(itens->shownText().endsWith(QChar(0x2026))) << itens->shownText().toStdString();
    // With the closing ellipsis cut off, what remains must be the beginning of the full text, so
    // only the tail may be lost.
    EXPECT_TRUE(whole.startsWith(itens->shownText().chopped(1)));
    EXPECT_EQ(itens->toolTip(), whole);
    EXPECT_LT(itens->height(), 2 * itens->fontMetrics().height()); // one line

    // A short line shows whole and needs no tooltip.
    model().lblItens.setCaption("ESTOQUE: 3");
    itens->repaint();
    EXPECT_EQ(itens->shownText(), "ESTOQUE: 3");
    EXPECT_EQ(itens->toolTip(), "");
}

} // namespace

TEST_F(MainScreen, ABoxFromAnEnterOrExitReactionShowsOnceAndGivesTheKeysBack) {
    show();
    // The window takes the focus back from the closed box, as a window manager gives it back.
    auto backToTheScreen = [&] {
        // The active window is set by hand because a test may run where nothing gives it back. The
        // short wait afterwards lets late focus events arrive, since these are what could open the
        // box a second time.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::qWait(20);
    };
    int enters = 0, exits = 0;
    // The reactions are replaced by ones that count their calls and open a box, so the counts show
    // how often each fired and the list shows how many boxes came up.
    model().eData.OnEnter = [&] {
        ++enters;
        window->dialogs().information("ORIGEM DO PRODUTO\n\nDentro UF - 1,00%");
    };
    model().eNF.OnExit = [&] {
        ++exits;
        window->dialogs().information("ORIGEM DO PRODUTO\n\nImp.Direta - 3,50%");
    };
    struct Case {
        const char* how;
        std::function<void()> intoData;
    };
    const Case cases[] = {
        {"Enter on the code", [&] { QTest::keyClick(edit(model().eCodigo), Qt::Key_Return); }},
        {"Tab from the code", [&] { QTest::keyClick(edit(model().eCodigo), Qt::Key_Tab); }},
        {"a click on the date", [&] { QTest::mouseClick(edit(model().eData), Qt::LeftButton); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Every round starts from the code with the counters cleared, so the three ways into the
        // date are judged separately.
        model().userFocus(model().eCodigo);
        QTest::keyClicks(edit(model().eCodigo), "1000142");
        boxes.clear();
        enters = exits = 0;
        c.intoData();
        backToTheScreen(); // the focus coming back must not open the box again
        EXPECT_EQ(enters, 1);
        EXPECT_EQ(boxes.size(), 1);
        EXPECT_EQ(model().focused(), &model().eData);
        EXPECT_EQ(QApplication::focusWidget(), edit(model().eData));

        // The clerk goes on: Enter leaves the date for the next field, with no box.
        QTest::keyClick(edit(model().eData), Qt::Key_Return);
        EXPECT_EQ(model().focused(), &model().eNF);
        EXPECT_EQ(boxes.size(), 1);
        // Leaving that field shows its box once, and the focus lands where the key sent it.
        QTest::keyClick(edit(model().eNF), Qt::Key_Return);
        backToTheScreen();
        EXPECT_EQ(exits, 1);
        EXPECT_EQ(enters, 1);
        // One box from entering the date and one from leaving eNF; a third would mean that the
        // focus returning to the window had set off a reaction again.
        EXPECT_EQ(boxes.size(), 2);
        EXPECT_EQ(model().focused(), &model().ePedido);
        EXPECT_EQ(QApplication::focusWidget(), widget(model().ePedido));
    }
}
