/*
 * Tests the main window's price history panel and its dialog for pricing by margin, with the
 * application started without a database. Rows are written straight into the model, which is then
 * told to refresh, and the checks read the table, the chart and the focus as the user would meet
 * them. Clicks and keys go the other way, from widgets to model. A modal dialog blocks the call
 * that opens it, so the tests queue a zero timer beforehand to drive and close it from within.
 */
#include "qt/HistoricoView.h"
#include "qt/MainWindow.h"
#include "qt/MargemDialog.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

// Holds one main window per test and waits for it to be active, since most checks depend on the
// keyboard focus.
class Janela : public ::testing::Test {
protected:
    void SetUp() override {
        w.model().startWithoutDatabase("Tarvelo", "DEMO");
        w.showScreen();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    // Finds a widget through its model control, so the tests need no object names. The casts made
    // on the result are mostly used without a null check, so the control must be bound to that
    // widget type.
    QWidget* widget(const Control& c) { return w.binding().boundWidget(c); }
    TFormPrincipal& m() { return w.model(); }
    MainWindow w{nullptr, {}};
};

TFormPrincipal::LinhaHistorico linha(const QDateTime& quando, const std::string& usuario, double vista, double custo,
                                     double lucro) {
    TFormPrincipal::LinhaHistorico l;
    l.dataHora = quando;
    l.usuario = usuario;
    l.vista = vista;
    l.custo = custo;
    l.lucro = lucro;
    l.textos = {quando.toString("dd/MM/yyyy hh:mm:ss").toStdString(), usuario, "Manual", ""};
    // Eleven fillers follow the four texts above, fifteen in all. Slot 11 held the filler 7 and
    // now takes the profit, so the column whose colour is tested agrees with lucro.
    for (int i = 0; i < 11; ++i) l.textos.push_back(std::to_string(i));
    l.textos[11] = std::to_string(lucro);
    return l;
}

} // namespace

TEST_F(Janela, TheHistoryPanelShowsTheRowsInATableAndAChartAndSelectsInTheModel) {
    QTest::mouseClick(widget(m().Button2), Qt::LeftButton);
    auto* view = w.findChild<qt::HistoricoView*>();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(qobject_cast<QLabel*>(widget(m().lblHistorico))->text(),
              "Sem banco de dados não há histórico de cálculos.");
    m().historico = {linha(QDateTime(QDate(2026, 12, 22), QTime(10, 0)), "ANA", 120, 90, 25),
                     linha(QDateTime(QDate(2026, 12, 21), QTime(9, 0)), "DEMO", 100, 101, -1)};
    // The rows were assigned behind the model's back, so the test itself notifies the grid and
    // then runs the panel's own refresh.
    m().gridHistorico.dataChanged();
    m().OnHistorico();
    QTableView* t = view->table();
    auto celula = [t](int r, int c) { return t->model()->index(r, c); };
    ASSERT_EQ(t->model()->rowCount(), 2);
    EXPECT_EQ(celula(0, 1).data().toString(), "ANA");
    EXPECT_EQ(celula(1, 0).data().toString(), "21/12/2026 09:00:00");
    EXPECT_EQ(celula(1, 11).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red)); // as eLucro shows a loss
    EXPECT_EQ(celula(0, 11).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    auto* chart = static_cast<QChartView*>(view->chartView())->chart();
    // The checks rely on the order of the series: the cash price is first and the profit is third.
    ASSERT_EQ(chart->series().size(), 3);
    auto* vista = qobject_cast<QLineSeries*>(chart->series()[0]);
    ASSERT_EQ(vista->count(), 2);
    EXPECT_DOUBLE_EQ(vista->at(0).y(), 100); // oldest first along time
    // The rows are stored newest first and the chart runs oldest first, so the profit of 25 in row
    // 0 becomes point 1.
    EXPECT_DOUBLE_EQ(qobject_cast<QLineSeries*>(chart->series()[2])->at(1).y(), 25);
    EXPECT_EQ(chart->axes(Qt::Vertical).size(), 2); // the margin on a second axis

    // There is nothing to use until a row is chosen; selecting one in the table is what enables
    // the button.
    EXPECT_FALSE(widget(m().btUsarCalculo)->isEnabled());
    t->selectRow(1);
    EXPECT_EQ(m().historicoLinha, 1);
    EXPECT_TRUE(widget(m().btUsarCalculo)->isEnabled());
    // The panel takes the window's free room.
    EXPECT_GT(widget(m().Panel2)->width(), 1000);
}

TEST_F(Janela, F8RunsThePriceForAMarginAndEnterTypesTheChosenPrice) {
    Produto p;
    p.Codigo = p.Codigo_Referencia = 1000123;
    p.Nome = "GUIDAO";
    p.Fabricante = "FAB";
    m().MostraProduto(p);
    m().chooseStore("KORVANE");
    m().MostraProduto(p);
    // With no standard prices the exact price is the one Enter takes. The test of the arrows fills
    // this list and ends on 119,90 instead.
    m().precosPadrao.clear();
    m().eNF.setText("50,00");
    m().ePedido.setText("50,00");
    m().userFocus(m().eNF);
    QWidget* botao = widget(m().btPrecoMargem);
    // A button that accepts no focus leaves it on eNF when clicked, which the check after the
    // dialog relies on.
    EXPECT_EQ(botao->focusPolicy(), Qt::NoFocus);

    // The button opens it without moving the focus; Esc closes it and changes nothing.
    bool viu = false;
    // Queued before the click, because the click does not return while the dialog is open. The
    // timer fires inside the dialog's own event loop; without it nothing would close the dialog
    // and the test would hang.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<qt::MargemDialog*>(QApplication::activeModalWidget());
        viu = dlg && dlg->parentWidget() == &w;
        if (dlg) QTest::keyClick(dlg->findChild<QLineEdit*>("eMargem"), Qt::Key_Escape);
    });
    QTest::mouseClick(botao, Qt::LeftButton);
    // Proves that the dialog really opened over this window. The two checks that follow would also
    // hold if nothing had happened at all.
    EXPECT_TRUE(viu);
    EXPECT_EQ(m().focused(), &m().eNF);
    EXPECT_EQ(m().VlCalculado1.text(), "0,01");

    std::string exato;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<qt::MargemDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        auto* margem = dlg->findChild<QLineEdit*>("eMargem");
        QTest::keyClicks(margem, "30");
        // Has to be read before Enter, which ends the dialog.
        exato = dlg->findChild<QLabel*>("lblPrecoExato")->text().toStdString();
        QTest::keyClick(margem, Qt::Key_Return);
    });
    QTest::keyClick(qobject_cast<QLineEdit*>(widget(m().eNF)), Qt::Key_F8);
    // 50 / (1 - 0.29 - 0.30) is 121.951, and the expected text is the cent above it.
    EXPECT_EQ(exato, "121,96"); // 50,00 of cost at KORVANE's 29 % of exit charges
    EXPECT_EQ(m().VlCalculado1.text(), exato);
    EXPECT_EQ(m().eLucro.text(), "30,00");
    EXPECT_EQ(m().focused(), &m().VlCalculado2);
    // The widget focus follows once the window is active again.
    w.activateWindow();
    // Activation arrives through the event loop, so the check polls for the focus instead of
    // reading it once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == widget(m().VlCalculado2); }));
}

TEST_F(Janela, TabReachesTheHistoryTableItsArrowsChooseTheRowAndEnterUsesIt) {
    QTest::mouseClick(widget(m().Button2), Qt::LeftButton);
    auto* view = w.findChild<qt::HistoricoView*>();
    ASSERT_TRUE(view);
    const QDateTime dia(QDate(2026, 12, 22), QTime(10, 0));
    m().historico = {linha(dia, "ANA", 120, 90, 25), linha(dia.addDays(-1), "DEMO", 100, 80, 20),
                     linha(dia.addDays(-2), "DEMO", 90, 70, 22)};
    m().historicoLido.names = {"Nota_Fiscal"};
    // Runs parallel to historico, one record per row in the same order. Row 1 holds 20, which is
    // what using that row must put into eNF.
    m().historicoLido.rows_ = {{QVariant(30.0)}, {QVariant(20.0)}, {QVariant(10.0)}};
    m().gridHistorico.dataChanged();
    m().OnHistorico();
    QTableView* t = view->table();
    // The Tab below starts from the close button, so the test waits until the focus has arrived
    // there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == widget(m().Button8); }));

    // Sends each key to whatever has the focus at that moment, as a keyboard does, so a key also
    // tests where the one before left the focus.
    auto tecla = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
    tecla(Qt::Key_Tab); // round the panel: from "Fechar" to the table
    EXPECT_EQ(QApplication::focusWidget(), t);
    EXPECT_EQ(m().focused(), &m().gridHistorico);
    EXPECT_EQ(t->currentIndex().row(), 0);
    // The walk starts on row 0, and PageDown jumps to the last of the three rows because they fit
    // on one page. It ends on row 1 so that Enter has a row other than the first to use. The
    // loop's linha hides the helper function of that name.
    for (auto [k, linha] : {std::pair{Qt::Key_Down, 1}, std::pair{Qt::Key_End, 2}, std::pair{Qt::Key_Home, 0},
                            std::pair{Qt::Key_PageDown, 2}, std::pair{Qt::Key_Up, 1}}) {
        tecla(k);
        EXPECT_EQ(m().historicoLinha, linha) << k;
        EXPECT_EQ(t->currentIndex().row(), linha) << k;
    }
    tecla(Qt::Key_Return);
    EXPECT_EQ(m().eNF.text(), "20,00");
    EXPECT_TRUE(widget(m().Panel2)->isVisible());
    EXPECT_TRUE(qobject_cast<QLabel*>(widget(m().lblHistorico))->text().startsWith("Usado o cálculo de 21/12/2026"));
    // From the table Tab visits the two buttons and comes back, which closes the ring. The casts
    // give the list one element type, as the controls are of different classes.
    for (const Control* c : {static_cast<const Control*>(&m().btUsarCalculo), static_cast<const Control*>(&m().Button8),
                             static_cast<const Control*>(&m().gridHistorico)}) {
        tecla(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), widget(*c)) << c->name();
    }
    tecla(Qt::Key_Escape);
    EXPECT_FALSE(widget(m().Panel2)->isVisible());
    // Escape must return the focus to the button that opened the panel.
    EXPECT_EQ(QApplication::focusWidget(), widget(m().Button2));
}

TEST_F(Janela, TheArrowsOfTheMarginChoiceMoveItInTheModel) {
    Produto p;
    p.Codigo = p.Codigo_Referencia = 1000123;
    p.Nome = "GUIDAO";
    m().chooseStore("KORVANE");
    m().MostraProduto(p);
    // The two prices lie on either side of the exact 121,96. Down from the exact choice goes to
    // the one below, so the result is 119,90.
    m().precosPadrao = {119.9, 124.9};
    m().eNF.setText("50,00");
    m().ePedido.setText("50,00");
    m().userFocus(m().eNF);
    bool abaixo = false, focado = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<qt::MargemDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        auto* margem = dlg->findChild<QLineEdit*>("eMargem");
        QTest::keyClicks(margem, "30");
        QTest::keyClick(dlg->findChild<QRadioButton*>("rbExato"), Qt::Key_Down); // the exact price is ticked
        auto* rb = dlg->findChild<QRadioButton*>("rbAbaixo");
        // Taken while the dialog is alive and checked after it has closed, when its buttons can no
        // longer be asked.
        abaixo = rb->isChecked() && !dlg->findChild<QRadioButton*>("rbExato")->isChecked();
        focado = dlg->focusWidget() == rb;
        QTest::keyClick(rb, Qt::Key_Return);
    });
    QTest::keyClick(qobject_cast<QLineEdit*>(widget(m().eNF)), Qt::Key_F8);
    EXPECT_TRUE(abaixo);
    EXPECT_TRUE(focado);
    EXPECT_EQ(m().VlCalculado1.text(), "119,90");
}

TEST_F(Janela, TheHistoryShowsCostAndMarginInSightAndItsChartInPortugueseNumbersAndTime) {
    w.showNormal();
    // A fixed size makes the width checks below independent of the screen. The window leaves any
    // maximised state first, so that the size applies.
    w.resize(1280, 740);
    QTest::mouseClick(widget(m().Button2), Qt::LeftButton);
    auto* view = w.findChild<qt::HistoricoView*>();
    ASSERT_TRUE(view);
    // Four saves of one morning, minutes apart.
    const QDate dia(2026, 12, 25);
    m().historico = {linha(QDateTime(dia, QTime(10, 40)), "ANA", 2295.9, 1776.68, 33.3),
                     linha(QDateTime(dia, QTime(10, 20)), "ANA", 2395.9, 1776.68, 36.1),
                     linha(QDateTime(dia, QTime(10, 5)), "ANA", 2195.9, 1776.68, 30.2),
                     linha(QDateTime(dia, QTime(9, 50)), "ANA", 2295.9, 1776.68, 33.3)};
    m().gridHistorico.dataChanged();
    m().OnHistorico();
    // Lets the pending layout and paint work finish before anything is measured.
    QCoreApplication::processEvents();

    // The exit cost and the margin follow the cash price, whole inside the table's view.
    QTableView* t = view->table();
    QHeaderView* h = t->horizontalHeader();
    for (const char* titulo : {"Custo de Saída", "Lucro"}) {
        SCOPED_TRACE(titulo);
        int col = -1;
        // Looks the column up by its title, since the model's index says nothing about where the
        // header draws it.
        for (int c = 0; c < t->model()->columnCount(); ++c)
            if (t->model()->headerData(c, Qt::Horizontal).toString() == QString::fromUtf8(titulo)) col = c;
        ASSERT_GE(col, 0);
        // Compares places on the screen, not model indexes: at most two columns to the right of
        // the cash price.
        EXPECT_LE(h->visualIndex(col), h->visualIndex(4) + 2); // "A Vista" is column 4
        EXPECT_GE(h->sectionViewportPosition(col), 0);
        EXPECT_LE(h->sectionViewportPosition(col) + h->sectionSize(col), t->viewport()->width());
        EXPECT_GE(h->sectionSize(col), h->sectionSizeHint(col)); // the title is not cut
    }
    // Every column in the panel's width: no scroll bar across the table.
    EXPECT_FALSE(t->horizontalScrollBar()->isVisible());
    EXPECT_LE(h->length(), t->viewport()->width());

    auto* grafico = static_cast<QChartView*>(view->chartView());
    QChart* chart = grafico->chart();
    // Every number on the axes in pt-BR: thousands with ".", decimals with ",".
    QStringList numeros;
    // Reads the labels as drawn in the scene, which covers the whole path from axis to text and
    // not just a locale setting.
    for (QGraphicsItem* item : grafico->scene()->items())
        if (auto* texto = dynamic_cast<QGraphicsTextItem*>(item)) {
            const QString x = texto->toPlainText();
            // Keeps texts that start with a digit and drops times and dates, so that only the
            // labels of the two value axes remain.
            if (!x.isEmpty() && x.at(0).isDigit() && !x.contains(':') && !x.contains('/')) numeros << x;
        }
    // Fits this data: prices and costs between 1776.68 and 2395.9 give labels like 2.200, and
    // margins between 30.2 and 36.1 give labels like 33,5.
    const QRegularExpression milhar("^\\d\\.\\d{3}$"), decimal("^\\d{2},\\d$");
    EXPECT_FALSE(numeros.filter(milhar).isEmpty()) << numeros.join(" ").toStdString();
    EXPECT_FALSE(numeros.filter(decimal).isEmpty()) << numeros.join(" ").toStdString();
    for (const QString& n : numeros)
        EXPECT_TRUE(milhar.match(n).hasMatch() || decimal.match(n).hasMatch()) << n.toStdString();

    // The saves spread over the width by their time of day, the labels in hours.
    auto* eixo = qobject_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(eixo);
    EXPECT_EQ(eixo->format(), "HH:mm");
    auto* vista = qobject_cast<QLineSeries*>(chart->series()[0]);
    std::vector<double> x;
    // Converts the points to pixels, so the spread is checked as drawn.
    for (const QPointF& p : vista->points()) x.push_back(chart->mapToPosition(p, vista).x());
    ASSERT_EQ(x.size(), 4u);
    const double largura = chart->plotArea().width();
    EXPECT_GT(x[3] - x[0], 0.8 * largura);
    // The four saves span 50 minutes, and the first two gaps are 15 minutes each, so each takes
    // 0.3 of the width. Evenly spaced points would give a third.
    EXPECT_NEAR((x[1] - x[0]) / (x[3] - x[0]), 15.0 / 50, 0.01); // 09:50, 10:05, 10:20, 10:40
    EXPECT_NEAR((x[2] - x[1]) / (x[3] - x[0]), 15.0 / 50, 0.01);

    // Saves months apart are told by their dates.
    m().historico.push_back(linha(QDateTime(QDate(2026, 8, 2), QTime(15, 0)), "DEMO", 1995.9, 1576.68, 20));
    m().OnHistorico();
    // Fetched again, so the check does not depend on the refresh keeping the same axis object.
    eixo = qobject_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(eixo);
    EXPECT_EQ(eixo->format(), "dd/MM/yy");
}
