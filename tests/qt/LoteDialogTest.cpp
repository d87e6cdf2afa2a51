/*
 * Tests the batch list screen, its results view, the view over all stores, and the input and file
 * dialogs behind them. The LoteView tests build a model on a temporary folder, open a dialog over
 * it and check that each side follows the other; scripted dialogs record questions and supply
 * answers. Tests of the whole main window queue a timer first, because the call that opens the
 * list screen returns only when that screen closes. Some state belongs to the process and not to a
 * fixture, so a test that sets it must put it back.
 */
#include "batch/Execucao.h"
#include "batch/ListFile.h"
#include "qt/CadeiaDialog.h"
#include "workbook/Workbook.h"
#include "qt/LoteDialog.h"
#include "support/PressEnter.h"
#include "qt/MainWindow.h"
#include "qt/QtDialogs.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QProgressBar>
#include <QPlainTextEdit>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::qt::LoteDialog;

namespace {

// The members build on one another: the main form takes the folder's path, the dialogs and the
// clock, and the batch model takes the main form. Destruction runs backwards, so the folder
// outlives the models that write into it.
struct LoteView : ::testing::Test {
    QTemporaryDir tmp;
    ScriptedDialogs dialogs;
    Clock clock;
    TFormPrincipal principal{dialogs, clock, Folders{tmp.path(), tmp.path() + "/listas"}};
    TFrmLote model{principal};

    // The index counts the model's columns, which the grid keeps in the same order, so it serves
    // both. An unknown field gives -1, an invalid index in Qt that reads as empty text.
    int coluna(const char* field) {
        const auto& c = model.DBGrid1.columns();
        for (int i = 0; i < static_cast<int>(c.size()); ++i)
            if (c[i].field == field) return i;
        return -1;
    }
    // Two deliberately different lines: the first has prices but no mark, the second is marked NÃO
    // and has no prices. Tests rely on both, for instance to see that a missing number shows as an
    // empty cell or to count marks.
    void linhas() {
        BatchLine a = model.csDados.newLine();
        a.set("Codigo", 1000001);
        a.set("Produto", "PNEU 90/90-18 TRASEIRO PRETO");
        a.set("Preco2", 1234.5);
        a.set("PrecoMinimo", 12.25);
        model.csDados.append(a);
        BatchLine b = model.csDados.newLine();
        b.set("Codigo", 5000001);
        b.set("Calculado", "NÃO");
        model.csDados.append(b);
    }
};

} // namespace

TEST_F(LoteView, TheGridShowsTheListsTypedCellsAndTheColumnsOfTheModel) {
    linhas();
    LoteDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), "Calculo em Lote");
    QTableView* tv = dlg.grid();
    QAbstractItemModel* m = tv->model();
    // Hidden columns count too: Variantes is in the model although the grid does not show it here.
    ASSERT_EQ(m->columnCount(), 44);
    EXPECT_TRUE(tv->isColumnHidden(coluna("Variantes"))) << "a results view's column";
    ASSERT_EQ(m->rowCount(), 2);
    auto cell = [&](int row, const char* field) { return m->index(row, coluna(field)).data().toString(); };
    EXPECT_EQ(cell(0, "Codigo"), "1000001");
    EXPECT_EQ(cell(0, "Preco2"), "1234,50");
    EXPECT_EQ(cell(0, "PrecoMinimo"), "12,25");
    EXPECT_EQ(cell(1, "Calculado"), "NÃO");
    EXPECT_EQ(cell(1, "Preco2"), "");
    EXPECT_EQ(m->headerData(coluna("Codigo"), Qt::Horizontal).toString(), "Código");
    EXPECT_EQ(m->headerData(coluna("NovoPreco1"), Qt::Horizontal).toString(), "Novo Preço 1");
    EXPECT_EQ(tv->columnWidth(coluna("Produto")), 341);
    EXPECT_FALSE(m->flags(m->index(0, coluna("Codigo"))) & Qt::ItemIsEditable);
    EXPECT_TRUE(m->flags(m->index(0, coluna("NovoPreco1"))) & Qt::ItemIsEditable);
    EXPECT_TRUE(m->index(0, coluna("Preco2")).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
    EXPECT_TRUE(m->index(0, coluna("Flag1")).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHCenter);

    model.OcultarColunas(false); // no configuration, no prices
    EXPECT_TRUE(tv->isColumnHidden(coluna("Preco2")));
    EXPECT_TRUE(tv->isColumnHidden(coluna("Origem")));
    EXPECT_FALSE(tv->isColumnHidden(coluna("Produto")));
    // Five per cent on top of Preco2: 1234.50 × 1.05 = 1296.225, before it is cut to two decimals
    // for the cell.
    model.eValor.setText("5");
    QTest::mouseClick(dlg.findChild<QPushButton*>("Button1111"), Qt::LeftButton);
    EXPECT_FALSE(tv->isColumnHidden(coluna("Perc")));
    EXPECT_EQ(cell(0, "NovoPreco2"), "1296,22"); // 1296,225 is held just below the half
    EXPECT_EQ(dlg.findChild<QLabel*>("eQtd")->text(), "Qtd.: 2");

    // The red options and the spin field.
    auto* nao = dlg.findChild<QWidget*>("eNaoCalcular");
    EXPECT_FALSE(nao->isEnabled());
    // Asks for the active colour group, so the red can be checked although the option is disabled
    // at this point.
    EXPECT_EQ(nao->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::red));
    QTest::mouseClick(dlg.findChild<QWidget*>("eValorUp"), Qt::LeftButton);
    EXPECT_EQ(model.eValor.text(), "6");
    EXPECT_EQ(dlg.findChild<QLineEdit*>("eValor")->text(), "6");
}

TEST_F(LoteView, SimularAndDesfazerAreButtonsOfTheScreenAndAPreviewsResultsSayNothingWasWritten) {
    linhas();
    // The caption has to be in the model before the dialog takes its window title from it.
    model.caption = kTituloSimulacao;
    LoteDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Simulação — nada foi gravado");
    auto* desfazer = dlg.findChild<QPushButton*>("btDesfazer");
    ASSERT_TRUE(desfazer);
    // Qt marks a shortcut letter with an ampersand inside the text, so it is taken out before
    // comparing.
    EXPECT_EQ(desfazer->text().remove('&').toStdString(), "Desfazer lote…");
    // "Simular" follows "Executar".
    auto* simular = dlg.findChild<QPushButton*>("btSimular");
    ASSERT_TRUE(simular);
    EXPECT_EQ(simular->text().remove('&').toStdString(), "Simular");
    model.btCalcular.setEnabled(true);
    model.btSimular.setEnabled(true);
    // Brings the enabled state into the widgets before the click, since a disabled button ignores
    // the mouse.
    dlg.binding().refreshAll();
    QTest::mouseClick(simular, Qt::LeftButton);
    EXPECT_TRUE(model.Simulacao);
    EXPECT_TRUE(module().ExecutarLote);
    EXPECT_TRUE(model.closed());
    // This flag is shared by the whole process, and a later test expects it to be false.
    module().ExecutarLote = false;
}

TEST_F(LoteView, EditingACellInPlaceStoresTheLine) {
    linhas();
    LoteDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTableView* tv = dlg.grid();
    const QModelIndex idx = tv->model()->index(1, coluna("NovoPreco3"));
    tv->setCurrentIndex(idx);
    // Choosing a cell also moves the model's current line, which is the line the edit is stored
    // in.
    EXPECT_EQ(model.csDados.current(), 1);
    tv->edit(idx);
    // An in-place editor is a child of the viewport, not of the table itself.
    auto* editor = tv->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    // Selects the old text so that the typing replaces it.
    editor->selectAll();
    QTest::keyClicks(editor, "19,9");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits the editor's text from the event loop
    // The comma typed by the user becomes a real decimal: 19,9 is stored as 19.9 and shown with
    // two places.
    EXPECT_EQ(model.csDados.line(1).number("NovoPreco3"), 19.9);
    EXPECT_EQ(idx.data().toString(), "19,90");
    EXPECT_EQ(dlg.findChild<QLabel*>("eQtd")->text(), "Qtd.: 2");

    // A text cell's editor takes no more than its field holds.
    const QModelIndex abc = tv->model()->index(0, coluna("ABC"));
    tv->edit(abc);
    auto* curto = qobject_cast<QLineEdit*>(QApplication::focusWidget()); // the new editor has the focus
    ASSERT_TRUE(curto);
    QTest::keyClicks(curto, "XYZ");
    // ABC holds a single character, so the Y and the Z are refused while typing, before anything
    // is stored.
    EXPECT_EQ(curto->text(), "X");
    QTest::keyClick(curto, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.csDados.line(0).text("ABC"), "X");

    // A row clicked becomes the current line; "Deletar Item" deletes it.
    tv->selectRow(0);
    EXPECT_EQ(model.csDados.current(), 0);
    QTest::mouseClick(dlg.findChild<QPushButton*>("Button6"), Qt::LeftButton);
    ASSERT_EQ(tv->model()->rowCount(), 1);
    // The first line is gone, so what was row 1 is now row 0.
    EXPECT_EQ(tv->model()->index(0, coluna("Codigo")).data().toString(), "5000001");
}

TEST_F(LoteView, TheInsertPanelTakesDigitsOnlyAndTheCloseBoxWritesTheWorkFile) {
    LoteDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* panel = dlg.findChild<QWidget*>("Panel2");
    EXPECT_FALSE(panel->isVisible());
    QTest::mouseClick(dlg.findChild<QPushButton*>("Button8"), Qt::LeftButton);
    EXPECT_TRUE(panel->isVisible());
    auto* codigo = dlg.findChild<QLineEdit*>("eCodigo");
    // A widget's geometry is relative to its parent, so the field's rectangle is shifted by the
    // panel's position before the two are compared.
    EXPECT_TRUE(panel->geometry().contains(codigo->geometry().translated(panel->pos()))); // sized to its content
    EXPECT_TRUE(codigo->hasFocus());
    QTest::keyClicks(codigo, "12a3.4");
    // The letter and the dot are dropped one by one as they are typed, and the digits around them
    // stay.
    EXPECT_EQ(model.eCodigo.text(), "1234");
    EXPECT_EQ(codigo->text(), "1234");
    EXPECT_TRUE(codigo->alignment() & Qt::AlignRight);
    QTest::keyClick(codigo, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(dlg.isVisible()); // Esc does not close the screen

    dlg.close();
    EXPECT_TRUE(model.closed());
    EXPECT_FALSE(dlg.isVisible());
    // The test never makes the listas folder itself, so both the folder and the file have to come
    // from the program.
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/listas/CalcTemp.xml"));
}

TEST_F(LoteView, TirarTabelaOpensItsMenuBelowTheButtonAndAnItemRunsTheRemoval) {
    LoteDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* promo = dlg.findChild<QPushButton*>("btnPromo");
    ASSERT_TRUE(promo->menu());
    QStringList itens;
    // Pairs each object name with its text, so the comparison below also fixes the order of the
    // entries.
    for (QAction* a : promo->menu()->actions()) itens << a->objectName() + " " + a->text();
    EXPECT_EQ(itens, (QStringList{"ODAS1 TODAS", "N500001 50.000", "N600001 60.000", "N700001 70.000", "N801 80.000",
                                  "N900001 90.000"}));
    EXPECT_FALSE(dlg.findChild<QWidget*>("N500001")->isVisible()); // the model's panel stays hidden
    // Sets the store first, because the question names it.
    principal.eLojas.setText("KORVANE");
    // Entry 1 is the 50.000 table. Triggering the action runs it without opening the menu, which
    // would wait for the user.
    promo->menu()->actions()[1]->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Deseja remover estes produtos da tabela 50.000 na empresa KORVANE?");
}

TEST(LoteWindow, AutomaticoOpensTheListScreenOverTheMainWindow) {
    QTemporaryDir tmp;
    MainWindow w(nullptr, Folders{tmp.path(), tmp.path() + "/listas"});
    w.model().startWithoutDatabase("Tarvelo", "DEMO");
    bool viu = false;
    // Runs inside the list screen's event loop, because the userClick below returns only when that
    // screen has closed.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<LoteDialog*>(QApplication::activeModalWidget());
        viu = dlg && dlg->parentWidget() == &w;
        if (!dlg) {
            // If something else opened, every open dialog is ended so that the test fails on viu
            // instead of waiting forever.
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(t)) d->done(0);
            return;
        }
        QTest::mouseClick(dlg->findChild<QPushButton*>("btFechar"), Qt::LeftButton);
    });
    w.model().userClick(w.model().Button5);
    EXPECT_TRUE(viu);
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/listas/CalcTemp.xml"));
    EXPECT_FALSE(module().ExecutarLote);
}

TEST(LoteWindow, EnterOnTheRunsQuestionAnswersNoAndNothingRuns) {
    QTemporaryDir tmp;
    MainWindow w(nullptr, Folders{tmp.path(), tmp.path() + "/listas"});
    w.model().startWithoutDatabase("Tarvelo", "DEMO");
    QStringList caixas;
    QString preselecionado;
    // Called for each message box the window shows. It notes the text and the preselected button,
    // then arranges for Enter to be pressed once the box is running, as a press sent before that
    // would come too early.
    w.dialogs().onShow = [&](QMessageBox& box) {
        caixas << box.text();
        if (QAbstractButton* b = box.defaultButton()) preselecionado = b->text().remove('&');
        test::pressEnterWhenRunning(box);
    };
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<LoteDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(t)) d->done(0);
            return;
        }
        // The dialog only knows its model as a general form; the cast is valid because this dialog
        // is built over a batch model.
        auto& lote = static_cast<TFrmLote&>(dlg->binding().form());
        // One line is enough, and it explains the count of 1 in the expected question.
        BatchLine l = lote.csDados.newLine();
        l.set("Codigo", 1000001);
        lote.csDados.append(l);
        lote.btCalcular.setEnabled(true);
        QTest::mouseClick(dlg->findChild<QPushButton*>("btCalcular"), Qt::LeftButton);
    });
    w.model().userClick(w.model().Button5);
    // The question is the only box: No ends the action before the store check and the run.
    EXPECT_EQ(caixas.join(" | ").toStdString(), "Deseja calcular todos os 1 itens?");
    EXPECT_EQ(preselecionado.toStdString(), "Não");
    // Read from state kept outside the dialog, which is closed by now.
    EXPECT_FALSE(ultimoLote().executado);
}

TEST(QtDialogsInput, TheInputBoxAndTheFileDialogAnswerOrCancel) {
    QTemporaryDir tmp;
    QFile f(tmp.path() + "/lista.xml");
    // The file has to exist, as a dialog for opening files accepts only one it can find.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    qt::QtDialogs d;
    QString titulo, rotulo;
    // Called before the box starts to wait, so it fills in the answer at once and leaves the
    // accept to a timer that fires inside the box's loop. The type of the box tells which of the
    // two questions is being asked.
    d.onShowDialog = [&](QDialog& box) {
        if (auto* in = qobject_cast<QInputDialog*>(&box)) {
            titulo = in->windowTitle();
            rotulo = in->labelText();
            // The accented letter checks the way from Qt's text to the UTF-8 string that comes
            // back.
            in->setTextValue("março");
            QTimer::singleShot(0, in, &QDialog::accept);
        } else if (auto* fd = qobject_cast<QFileDialog*>(&box)) {
            titulo = fd->windowTitle();
            rotulo = fd->nameFilters().join("|");
            fd->selectFile(tmp.path() + "/lista.xml");
            QTimer::singleShot(0, fd, &QDialog::accept);
        }
    };
    EXPECT_EQ(d.input("Salvar Arquivo", "Digite o nome do arquivo a ser salvo", ""),
              std::optional<std::string>("março"));
    EXPECT_EQ(titulo, "Salvar Arquivo");
    EXPECT_EQ(rotulo, "Digite o nome do arquivo a ser salvo");
    const auto escolhido = d.openFile({"Abrir", tmp.path().toStdString(), "Listas (*.xml)", ".xml"});
    EXPECT_EQ(escolhido, std::optional<std::string>((tmp.path() + "/lista.xml").toStdString()));
    EXPECT_EQ(titulo, "Abrir");
    EXPECT_EQ(rotulo, "Listas (*.xml)");
    d.onShowDialog = [](QDialog& box) { QTimer::singleShot(0, &box, &QDialog::reject); };
    // Cancelling gives no value at all, not an empty string and not the proposed x, so callers can
    // tell it from an empty answer.
    EXPECT_EQ(d.input("T", "P", "x"), std::nullopt);
    EXPECT_EQ(d.openFile({"Abrir", tmp.path().toStdString(), "Listas (*.xml)", ".xml"}), std::nullopt);
}

TEST_F(LoteView, TheImportsProgressAndReportFollowTheModelAndTheReportFoldsAway) {
    LoteDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* barra = dlg.findChild<QProgressBar*>("pbImportacao");
    auto* painel = dlg.findChild<QGroupBox*>("pnRelatorio");
    auto* texto = dlg.findChild<QPlainTextEdit*>("lblRelatorio");
    auto* rolagem = dlg.findChild<QWidget*>("rolagemRelatorio");
    ASSERT_TRUE(barra && painel && texto && rolagem);
    EXPECT_FALSE(barra->isVisible());
    EXPECT_FALSE(painel->isVisible()) << "no import yet";

    model.pbImportacao.setRange(0, 40);
    model.pbImportacao.setPosition(10);
    model.pbImportacao.setVisible(true);
    EXPECT_TRUE(barra->isVisible());
    EXPECT_EQ(barra->maximum(), 40);
    EXPECT_EQ(barra->value(), 10);

    model.lblRelatorio.setCaption("Linha 2, código 1000100: 1 linha incluída (1000100)");
    model.pnRelatorio.setVisible(true);
    EXPECT_TRUE(painel->isVisible());
    EXPECT_EQ(painel->title(), "Relatório da importação");
    EXPECT_EQ(texto->toPlainText(), "Linha 2, código 1000100: 1 linha incluída (1000100)");
    EXPECT_TRUE(texto->isReadOnly());
    // Unchecking the group box folds the report away: its scroll area disappears while the box and
    // its title stay.
    painel->setChecked(false);
    EXPECT_FALSE(rolagem->isVisible());
    painel->setChecked(true);
    EXPECT_TRUE(rolagem->isVisible());

    // A long report scrolled by the user stays where it is when the screen shows itself again.
    QStringList longo;
    for (int i = 2; i < 2000; ++i) longo << QString("Linha %1, código 1000100: 1 linha incluída (1000100)").arg(i);
    // QPlainTextEdit gives back a no-break space as an ordinary one. A screen that compared the
    // returned text with the caption would find them different on each refresh, set the text again
    // and lose the scroll position.
    longo << QString::fromUtf8("Linha 2000, código 1000100\u00a0: erro"); // a cell's no-break space
    model.lblRelatorio.setCaption(longo.join('\n').toStdString());
    // One block for each line: the loop gives 1998 lines, numbers 2 to 1999, and the last one
    // makes 1999.
    EXPECT_EQ(texto->blockCount(), longo.size());
    texto->verticalScrollBar()->setValue(500);
    QTest::mouseClick(dlg.findChild<QToolButton*>("eValorUp"), Qt::LeftButton); // the screen shown again
    EXPECT_EQ(model.eValor.text(), "1");
    // Setting the same text again would have thrown the view back to the top.
    EXPECT_EQ(texto->verticalScrollBar()->value(), 500);
}

TEST_F(LoteView, LinesArrivingDuringAnImportLeaveTheUsersScrollingAloneAndOnlyCancelarWorks) {
    LoteDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTableView* tv = dlg.grid();
    auto bloco = [&](int n) {
        // As the import adds them: the list quiet, then the grid told once for the block.
        auto aviso = std::move(model.csDados.onChange);
        for (int i = 0; i < n; ++i) {
            BatchLine l = model.csDados.newLine();
            l.set("Codigo", 1000000 + model.csDados.count());
            model.csDados.append(l);
        }
        // The handler goes back before it is called, so the grid hears of the whole block once and
        // not of each line.
        model.csDados.onChange = std::move(aviso);
        model.csDados.onChange();
        // Handles waiting input during the import, which is how a user's click can get through
        // between blocks.
        model.repaintWithInput();
    };
    model.importacaoEmCurso(true);
    bloco(200);
    EXPECT_EQ(tv->model()->rowCount(), 200);
    tv->verticalScrollBar()->setValue(40); // the buyer scrolls to the middle
    bloco(200);
    EXPECT_EQ(tv->model()->rowCount(), 400);
    EXPECT_EQ(tv->verticalScrollBar()->value(), 40) << "the grid does not jump to the last line";
    auto* cancelar = dlg.findChild<QPushButton*>("btCancelarImportacao");
    ASSERT_TRUE(cancelar);
    EXPECT_TRUE(cancelar->isVisible());
    EXPECT_TRUE(cancelar->isEnabled());
    EXPECT_FALSE(dlg.findChild<QPushButton*>("Button1")->isEnabled());
    EXPECT_FALSE(dlg.findChild<QPushButton*>("btFechar")->isEnabled());
    // Cells may not be edited while lines are still being added.
    EXPECT_EQ(tv->editTriggers(), QAbstractItemView::NoEditTriggers);
    // A click that waits in the queue while the import asks for passes in quick succession
    // reaches the model: passes are spaced out, never left out.
    QMetaObject::invokeMethod(cancelar, &QPushButton::click, Qt::QueuedConnection);
    // Limits the wait to five seconds, so a click that never arrives fails the test instead of
    // hanging it. The loop has no pause, which makes the requests come in quick succession.
    QElapsedTimer espera;
    espera.start();
    while (!model.cancelaImportacao && !espera.hasExpired(5000)) model.repaintWithInput();
    EXPECT_TRUE(model.cancelaImportacao);
    // Cleared so that the next click has to set it again by itself.
    model.cancelaImportacao = false;
    QTest::mouseClick(cancelar, Qt::LeftButton);
    EXPECT_TRUE(model.cancelaImportacao);
    // The close box during the import cancels it and keeps the screen open.
    model.cancelaImportacao = false;
    dlg.close();
    EXPECT_TRUE(model.cancelaImportacao);
    // Outside an import the same close call marks the model closed; here it must only ask the
    // import to stop.
    EXPECT_FALSE(model.closed());
    model.importacaoEmCurso(false);
    EXPECT_FALSE(cancelar->isVisible());
    EXPECT_TRUE(dlg.findChild<QPushButton*>("Button1")->isEnabled());
}

TEST_F(LoteView, TheResultsViewsFilterByMarkShowsOnlyThoseLines) {
    linhas();
    // Turns the model into a results view before the dialog is built over it.
    model.MostraResultados();
    LoteDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Follows from linhas: the second line is the one NÃO, and the first was never marked.
    EXPECT_EQ(dlg.findChild<QLabel*>("lblContagem")->text().toStdString(),
              "SIM: 0   NÃO: 1 (recusadas pela gravação: 0)   sem marca: 1");
    auto* filtro = dlg.findChild<QComboBox*>("eFiltroMarca");
    ASSERT_TRUE(filtro);
    ASSERT_TRUE(filtro->isVisible());
    filtro->setCurrentIndex(2);
    // Setting the index from code does not emit activated in Qt, so the test emits the signal a
    // real choice would send.
    emit filtro->activated(2); // "NÃO", as the user picks it
    QTableView* tv = dlg.grid();
    ASSERT_EQ(tv->model()->rowCount(), 1);
    EXPECT_EQ(tv->model()->index(0, coluna("Codigo")).data().toString(), "5000001");
    filtro->setCurrentIndex(0);
    emit filtro->activated(0);
    // Back on entry 0 both lines return, so the filter hides lines without removing them from the
    // list.
    EXPECT_EQ(tv->model()->rowCount(), 2);
}

TEST_F(LoteView, ExportarIsShownInTheResultsViewAndItsClickAsksForTheSpreadsheetsName) {
    linhas();
    LoteDialog antes(model);
    antes.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&antes));
    auto* exportar = antes.findChild<QPushButton*>("btExportar");
    ASSERT_TRUE(exportar);
    EXPECT_FALSE(exportar->isVisible()) << "only the results view exports";
    // The first dialog is closed before the same model is turned into a results view and shown by
    // a second one.
    antes.close();
    model.MostraResultados();
    LoteDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    exportar = dlg.findChild<QPushButton*>("btExportar");
    ASSERT_TRUE(exportar);
    ASSERT_TRUE(exportar->isVisible());
    EXPECT_EQ(exportar->text().toStdString(), "Exportar…");
    // Queued before the click, since the click asks for the name at once and takes its answer from
    // here.
    dialogs.queueInput("resultado");
    QTest::mouseClick(exportar, Qt::LeftButton);
    ASSERT_GE(dialogs.shown.size(), 2u);
    // The request for the name is the last but one; another dialog follows it once the export is
    // under way.
    EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].kind, Dialogs::Kind::Input);
    // The name was given without an extension, so .xlsx has been added to it.
    EXPECT_TRUE(QFile::exists(tmp.path() + "/listas/resultado.xlsx"));
}

TEST_F(LoteView, TodasAsLojasIsInTheTopBarAndItsProgressRowsShowInTheirPanel) {
    LoteDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* botao = dlg.findChild<QPushButton*>("btTodasLojas");
    ASSERT_TRUE(botao);
    EXPECT_EQ(botao->text().toStdString(), "Todas as lojas");
    EXPECT_TRUE(botao->isVisible());
    EXPECT_FALSE(botao->isEnabled()) << "only after an import";
    auto* painel = dlg.findChild<QGroupBox*>("pnLojas");
    ASSERT_TRUE(painel);
    EXPECT_FALSE(painel->isVisible());
    // The model's rows as a run goes.
    model.lblLojas.setCaption("KORVANE: 2 linhas da planilha — calculando…");
    model.pnLojas.setVisible(true);
    // Enabled by hand without an import, so that the click reaches the handler in the state where
    // it has no store to work on.
    model.btTodasLojas.setEnabled(true);
    EXPECT_TRUE(painel->isVisible());
    EXPECT_TRUE(botao->isEnabled());
    EXPECT_EQ(dlg.findChild<QLabel*>("lblLojas")->text().toStdString(), "KORVANE: 2 linhas da planilha — calculando…");
    // A click runs the model's handler: with no import there is no store to run.
    QTest::mouseClick(botao, Qt::LeftButton);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().text, "A planilha não tem linhas de nenhuma loja da rede.");
}

namespace {

// The largest window that fits 1280×800 and 1366×768 with its title bar and a taskbar.
constexpr int kLarguraTela = 1260, kAlturaTela = 700;

// Saves what the window shows, for a look by eye, when TARVELO_SCREENSHOTS names a folder.
void guardaImagem(QWidget& w, const char* nome) {
    const QString pasta = qEnvironmentVariable("TARVELO_SCREENSHOTS");
    // Saving creates no folder, so the one named must exist already; without the variable nothing
    // is written.
    if (!pasta.isEmpty()) w.grab().save(QDir(pasta).filePath(QString(nome) + ".png"));
}

void cabeNaTela(QWidget& w) {
    EXPECT_LE(w.width(), kLarguraTela);
    EXPECT_LE(w.height(), kAlturaTela);
    // The minimum matters beside the current size: a layout that needs more room than this would
    // force the window past the screen however it is resized.
    EXPECT_LE(w.minimumSizeHint().width(), kLarguraTela);
    EXPECT_LE(w.minimumSizeHint().height(), kAlturaTela);
    // Every button the window shows lies inside it.
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->isVisible()) {
            // A button's position is relative to its parent, so it is mapped to the window before
            // the comparison. The check does not stop at the first failure, so one run names all
            // the buttons that stick out.
            const QRect r(b->mapTo(&w, QPoint(0, 0)), b->size());
            EXPECT_TRUE(w.rect().contains(r)) << b->objectName().toStdString();
        }
}

} // namespace

TEST_F(LoteView, TheListScreenWithEveryStoresRowAndTheResultsViewsFitTheScreen) {
    linhas();
    // The import's report and a row for each of the thirteen stores.
    std::string lojas;
    // Puts a line break before each row but the first, so the caption has thirteen rows and no
    // empty one at the end.
    for (int i = 1; i <= 13; ++i) lojas += (i > 1 ? "\n" : "") + std::string("LOJA ") + std::to_string(i) + ": 20 linhas da planilha — terminou: SIM 20, NÃO 0";
    model.lblLojas.setCaption(lojas);
    model.pnLojas.setVisible(true);
    model.lblRelatorio.setCaption("Planilha /tmp/rede.xlsx, aba 1\nLinha 2, código 1000100: 1 linha incluída (1000100)\n"
                                  "2 linhas incluídas na lista");
    model.pnRelatorio.setVisible(true);
    {
        // Lives in its own block, so this dialog is gone before the model changes into a results
        // view and a second one is built over it.
        LoteDialog dlg(model);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        guardaImagem(dlg, "lote-todas-as-lojas");
        cabeNaTela(dlg);
    }
    model.pnLojas.setVisible(false);
    model.pnRelatorio.setVisible(false);
    model.OcultarColunas(true);
    model.variantes = {{1, 5000001, "50000", {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}};
    model.simulacaoResultados = true;
    model.MostraResultados();
    LoteDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    guardaImagem(dlg, "lote-resultados");
    cabeNaTela(dlg);
    // Opens the panel of variants, which takes height from the same window, so the size is checked
    // once more.
    model.userClick(model.btVariantes);
    guardaImagem(dlg, "lote-resultados-variantes");
    cabeNaTela(dlg);
}

TEST_F(LoteView, AResultsViewShowsALinesVariantsUnderTheGridAndEscClosesIt) {
    linhas();
    model.OcultarColunas(true);
    model.variantes = {{1, 5000001, "50000", {65.9, 66.9, 67.9, 68.9, 69.9, 70.9}, {70.9, 71.9, 72.9, 73.9, 74.9, 75.9}},
                       {1, 8000001, "80000", {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}};
    model.simulacaoResultados = true;
    model.MostraResultados();
    LoteDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTableView* tv = dlg.grid();
    QAbstractItemModel* m = tv->model();
    EXPECT_FALSE(tv->isColumnHidden(coluna("Variantes")));
    EXPECT_EQ(m->index(0, coluna("Variantes")).data().toString(), "2");
    EXPECT_EQ(m->index(1, coluna("Variantes")).data().toString(), "");
    // A preview has written nothing, so simulacaoResultados turns the heading into what would be
    // written.
    EXPECT_EQ(m->headerData(coluna("Gravado1"), Qt::Horizontal).toString(), "Seria gravado 1");
    auto* painel = dlg.findChild<QGroupBox*>("pnVariantes");
    ASSERT_TRUE(painel);
    EXPECT_FALSE(painel->isVisible());
    // A double click on the first line opens its variants under the grid.
    const QModelIndex primeira = m->index(0, coluna("Codigo"));
    const QPoint centro = tv->visualRect(primeira).center();
    // The single click comes first, as with a real mouse: Qt's item views take a double click only
    // on the cell that was pressed before it. The positions are relative to the viewport, so the
    // events go there and not to the table.
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, centro);
    QTest::mouseDClick(tv->viewport(), Qt::LeftButton, {}, centro);
    EXPECT_TRUE(painel->isVisible());
    EXPECT_EQ(painel->title().toStdString(), "Linha 1 (código 1000001): 2 variantes seriam gravadas pela família");
    auto* variantes = dlg.findChild<QTableView*>("gridVariantes");
    ASSERT_TRUE(variantes);
    ASSERT_EQ(variantes->model()->rowCount(), 2);
    EXPECT_EQ(variantes->model()->index(0, 0).data().toString(), "5000001");
    EXPECT_EQ(variantes->model()->index(0, 2).data().toString(), "65,90");
    // The first six prices take columns 2 to 7 and the second six start at 8, so the second
    // variant's 7 appears there as 7,00.
    EXPECT_EQ(variantes->model()->index(1, 8).data().toString(), "7,00");
    EXPECT_EQ(variantes->model()->headerData(8, Qt::Horizontal).toString(), "Seria gravado 1");
    // The second line has none, and the panel says so as the row changes.
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, tv->visualRect(m->index(1, coluna("Codigo"))).center());
    EXPECT_EQ(variantes->model()->rowCount(), 0);
    EXPECT_EQ(painel->title().toStdString(), "Linha 2 (código 5000001): nenhuma variante seria gravada");
    // Esc closes a results view (and writes the work file, as every close does).
    tv->setFocus();
    QTest::keyClick(tv, Qt::Key_Escape);
    // The list screen ignores the same key, as the next test shows; a results view closes.
    EXPECT_TRUE(model.closed());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(QFile::exists(model.arquivoTemporario()));
}

TEST_F(LoteView, EscOnTheListScreenDoesNotCloseIt) {
    LoteDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Gives the grid the focus first, so the key takes the same way as in the results view, where
    // it does close the dialog.
    dlg.grid()->setFocus();
    QTest::keyClick(dlg.grid(), Qt::Key_Escape);
    EXPECT_FALSE(model.closed());
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(LoteView, TheChainsViewShowsAStoresTotalsOpensItsLinesExportsAndFitsTheScreen) {
    BatchLine l = model.csDados.newLine();
    l.set("Codigo", 1000001);
    l.set("Calculado", "SIM");
    TFrmCadeia cadeia(principal);
    // One store finished with two lines and one variant, and one failed without lines. The totals
    // below come from these: two stores, one of each outcome, and two lines in all.
    cadeia.lojas = {{"KORVANE", {l, l}, 0, {}, {{1, 5000001, "50000", {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}}},
                    {"ZAMBRELO", {}, 2, "o banco de dados da loja ZAMBRELO não está conectado", {}}};
    // Fills the view from lojas, so the stores have to be set before it.
    cadeia.Mostra();
    qt::CadeiaDialog dlg(cadeia);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    guardaImagem(dlg, "cadeia");
    cabeNaTela(dlg);
    EXPECT_EQ(dlg.findChild<QLabel*>("lblResumo")->text().toStdString(), "2 lojas: 1 até o fim, 1 com erro; 2 linhas");
    QAbstractItemModel* m = dlg.grid()->model();
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->headerData(5, Qt::Horizontal).toString(), "Abaixo do mínimo");
    EXPECT_EQ(m->index(0, 0).data().toString(), "KORVANE");
    EXPECT_EQ(m->index(0, 2).data().toString(), "2");
    EXPECT_EQ(m->index(0, 6).data().toString(), "1") << "its variants";
    // Counts the one variant given to KORVANE above.
    EXPECT_EQ(m->index(1, 7).data().toString(), "2");
    EXPECT_EQ(m->index(1, 8).data().toString().toStdString(), "o banco de dados da loja ZAMBRELO não está conectado");
    // A double click on a store's row opens its lines.
    std::vector<std::string> abertas;
    // Receives the form that would be shown and notes its caption, its line count and its variant
    // count, so no second window opens. The cast to a reference throws if another kind of form
    // arrives.
    dialogs.onModal = [&](Form& f) {
        auto& t = dynamic_cast<TFrmLote&>(f);
        abertas.push_back(t.caption + " " + std::to_string(t.csDados.count()) + " " +
                          std::to_string(t.variantes.size()));
        return false;
    };
    QTableView* tv = dlg.grid();
    const QPoint centro = tv->visualRect(m->index(0, 0)).center();
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, centro);
    QTest::mouseDClick(tv->viewport(), Qt::LeftButton, {}, centro);
    // KORVANE's two lines and one variant, opened exactly once although a click came before the
    // double click.
    EXPECT_EQ(abertas, std::vector<std::string>{"Resultado — KORVANE 2 1"});
    // One workbook for the whole chain.
    dialogs.queueInput(std::string("rede"));
    QTest::mouseClick(dlg.findChild<QPushButton*>("btExportar"), Qt::LeftButton);
    ASSERT_TRUE(QFile::exists(tmp.path() + "/listas/rede.xlsx"));
    // Reads the saved file back, so the check covers what was written and not only that a file
    // exists.
    const auto wb = Workbook::open(tmp.path() + "/listas/rede.xlsx");
    EXPECT_EQ(wb->sheetCount(), 4);
    // Sheets are counted from 1, and the totals come first.
    EXPECT_EQ(wb->sheet(1).name(), "Totais");
    QTest::keyClick(tv, Qt::Key_Escape);
    EXPECT_TRUE(cadeia.closed());
    EXPECT_FALSE(dlg.isVisible());
}
