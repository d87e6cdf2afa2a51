/*
 * Runs the column settings dialog over its model and a temporary folder, from typed keys to the
 * files left on disk. Each test prepares a ConfigColunas, loads it with mostra, and then builds
 * the dialog on that model, so the widgets start from loaded values. Widgets are found by the
 * names of the model's controls. Checks are made at three places: the widget, the model and the
 * folder, where config_columns.ini holds the current settings and each named layout has a file of
 * its own.
 */
#include "qt/ConfigDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <QApplication>

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::qt::ConfigDialog;

TEST(ConfigView, TypingRulesAndOkGoThroughTheModel) {
    // Declared first and so destroyed last: the folder and the files in it are deleted after the
    // model and the dialog are gone.
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    Clock clock;
    TFormConfig model{dialogs, clock, dir.path()};
    ConfigColunas c;
    c.Cabecalho = 1;
    c.Aba = 1;
    c.tabelas[kNormal].Preco = {"C", "D", "", "", "", ""};
    c.tabelas[kNormal].RegraPrecoCalculo = 1;
    model.mostra(c);
    ConfigDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.findChild<QLabel*>("lblTitulo")->text(), "[  Informar as letras das colunas  ]");
    auto* codigo = dlg.findChild<QLineEdit*>("eCodigo");
    auto* preco2 = dlg.findChild<QLineEdit*>("eNrPreco2");
    ASSERT_TRUE(codigo && preco2);
    EXPECT_TRUE(preco2->isEnabled());
    EXPECT_FALSE(dlg.findChild<QComboBox*>("eRegra90")->isEnabled());
    codigo->setFocus();
    // The field turns letters into capitals and stops at four, so abcde becomes ABCD and the e is
    // dropped.
    QTest::keyClicks(codigo, "abcde");
    EXPECT_EQ(model.eCodigo.text(), "ABCD");
    EXPECT_EQ(codigo->text(), "ABCD");
    codigo->selectAll();
    QTest::keyClicks(codigo, "ab"); // four letters name no column: the field takes two
    // Choosing "Cálculo" for the normal table empties and disables its prices 2 to 6.
    auto* regra = dlg.findChild<QComboBox*>("eRegraNr");
    regra->setFocus();
    // The rule was loaded as 1, so one step up chooses item 0.
    QTest::keyClick(regra, Qt::Key_Up);
    EXPECT_EQ(model.eRegraNr.itemIndex(), 0);
    EXPECT_FALSE(preco2->isEnabled());
    EXPECT_EQ(preco2->text(), "");
    EXPECT_EQ(dlg.findChild<QComboBox*>("eRegra70")->currentText(), "Cálculo");
    QTest::mouseClick(dlg.findChild<QPushButton*>("btOk"), Qt::LeftButton);
    EXPECT_TRUE(model.closed());
    EXPECT_FALSE(dlg.isVisible());
    ConfigColunas lida;
    // Reading the file back proves that Ok wrote it. Preco counts from 0, so Preco[1] is the
    // second price, loaded as D and emptied by the rule.
    ASSERT_TRUE(leConfigColunas(dir.path(), lida));
    EXPECT_EQ(lida.Codigo, "AB");
    EXPECT_EQ(lida.tabelas[kNormal].Preco[1], "");
    EXPECT_EQ(lida.tabelas[k70000].RegraPrecoCalculo, 0);
}

TEST(ConfigView, DisabledFieldsLookDisabledAndAKeyTypedThereGoesNowhere) {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    Clock clock;
    TFormConfig model{dialogs, clock, dir.path()};
    ConfigColunas c;
    c.tabelas[k80000].Preco = {"H", "", "", "", "", ""};
    c.tabelas[k80000].RegraPrecoCalculo = 1;
    model.mostra(c); // the 90 000 column disabled; the normal table on "Cálculo": its prices 2 to 6 too
    ConfigDialog dlg(model);
    dlg.show();
    dlg.activateWindow();
    // Active, not just exposed, because the checks below depend on which widget has the keyboard.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    auto* enabled = dlg.findChild<QLineEdit*>("e80Preco1");
    ASSERT_TRUE(enabled && enabled->isEnabled());
    const QColor enabledBase = enabled->palette().color(QPalette::Base);
    for (const char* name : {"e90Preco1", "eNrPreco2", "eRegra90"}) {
        SCOPED_TRACE(name);
        auto* disabled = dlg.findChild<QWidget*>(name);
        ASSERT_TRUE(disabled);
        EXPECT_FALSE(disabled->isEnabled());
        // Qt styles paint a combo box with the Button color and an edit with Base, so each is
        // compared by the role that shows.
        const QPalette::ColorRole back = qobject_cast<QComboBox*>(disabled) ? QPalette::Button : QPalette::Base;
        EXPECT_EQ(disabled->palette().color(back).name().toStdString(),
                  QApplication::palette().color(QPalette::Disabled, back).name().toStdString());
        EXPECT_NE(disabled->palette().color(QPalette::Base).name(), enabledBase.name());

        // Puts the keyboard in a working field first. Qt leaves the focus there when a disabled
        // widget is clicked, so without the dialog's own handling gz would be typed into
        // e80Preco1.
        QTest::mouseClick(enabled, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), enabled);
        QTest::mouseClick(disabled, Qt::LeftButton);
        QTest::keyClicks(QApplication::focusWidget(), "gz");
        EXPECT_EQ(model.e80Preco1.text(), "H");
        EXPECT_EQ(enabled->text().toStdString(), "H");
        for (const Edit* e : model.letras)
            if (e != &model.e80Preco1) EXPECT_EQ(e->text(), "") << e->name();
        // The focus is on some widget, as keyClicks needs one, but on none that stands for a
        // control of the model.
        EXPECT_EQ(dlg.binding().controlOf(QApplication::focusWidget()), nullptr) << "no field has the keyboard";
    }
    // Tab finds a field again, and the screen's own keys still work: Esc closes without writing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(dlg.binding().controlOf(QApplication::focusWidget()), nullptr);
    // Takes the keyboard away from the fields once more, so that Esc is tried with no field
    // focused.
    QTest::mouseClick(dlg.findChild<QWidget*>("e90Preco2"), Qt::LeftButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(model.closed());
    EXPECT_FALSE(model.modalResultOk());
    // The file never existed in this folder, so finding it would mean that loading or Esc had
    // written it.
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("config_columns.ini")));
}

TEST(ConfigView, TheLayoutDropDownAndItsButtonsGoThroughTheModel) {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    Clock clock;
    ConfigColunas peluva;
    peluva.Cabecalho = 2;
    peluva.Aba = 1;
    peluva.Codigo = "F";
    for (auto& t : peluva.tabelas) t.RegraPrecoCalculo = 1;
    // The layout and the record of the last one used are on disk before the model is built, so the
    // drop-down can start on PELUVA.
    gravaLayout(dir.path(), "PELUVA", peluva);
    gravaUltimoLayout(dir.path(), "PELUVA");
    TFormConfig model{dialogs, clock, dir.path()};
    ConfigColunas c;
    c.Cabecalho = 1;
    c.Aba = 1;
    c.Codigo = "A";
    model.mostra(c);
    ConfigDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* combo = dlg.findChild<QComboBox*>("cbLayout");
    auto* salvar = dlg.findChild<QPushButton*>("btSalvarLayout");
    auto* excluir = dlg.findChild<QPushButton*>("btExcluirLayout");
    ASSERT_TRUE(combo && salvar && excluir);
    EXPECT_EQ(salvar->text(), "Salvar layout como…");
    EXPECT_EQ(excluir->text(), "Excluir layout");
    EXPECT_EQ(combo->currentText(), "PELUVA") << "the last one Ok used";
    EXPECT_EQ(dlg.findChild<QLineEdit*>("eCodigo")->text(), "A") << "the screen shows config_columns.ini";

    // Saved as a new name from the button: the drop-down lists it, chosen.
    dialogs.queueInput("KORVANE");
    QTest::mouseClick(salvar, Qt::LeftButton);
    // KORVANE is listed ahead of PELUVA although it was saved later, which is why one Down below
    // reaches PELUVA.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "KORVANE");
    EXPECT_EQ(combo->currentText(), "KORVANE");
    EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath("config_columns.KORVANE.ini")));

    // Choosing with the keyboard fills the fields from the layout.
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(model.cbLayout.text(), "PELUVA");
    // The code goes from A to F and the header row from 1 to 2, the values saved in PELUVA.
    EXPECT_EQ(dlg.findChild<QLineEdit*>("eCodigo")->text(), "F");
    EXPECT_EQ(dlg.findChild<QLineEdit*>("eCabecalho")->text(), "2");

    // Deleted after Yes: gone from the drop-down, and the button is disabled with nothing chosen.
    dialogs.queueAnswer(true);
    QTest::mouseClick(excluir, Qt::LeftButton);
    EXPECT_EQ(combo->count(), 1);
    // KORVANE is still listed, but the deletion doesn't move the choice to it.
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_FALSE(excluir->isEnabled());
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("config_columns.PELUVA.ini")));
}
