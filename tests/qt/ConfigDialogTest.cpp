#include "qt/ConfigDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::qt::ConfigDialog;

TEST(ConfigView, TypingRulesAndOkGoThroughTheModel) {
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
    QTest::keyClicks(codigo, "abcde");
    EXPECT_EQ(model.eCodigo.text(), "ABCD");
    EXPECT_EQ(codigo->text(), "ABCD");
    codigo->selectAll();
    QTest::keyClicks(codigo, "ab"); // four letters name no column: the field takes two
    // Choosing "Cálculo" for the normal table empties and disables its prices 2 to 6.
    auto* regra = dlg.findChild<QComboBox*>("eRegraNr");
    regra->setFocus();
    QTest::keyClick(regra, Qt::Key_Up);
    EXPECT_EQ(model.eRegraNr.itemIndex(), 0);
    EXPECT_FALSE(preco2->isEnabled());
    EXPECT_EQ(preco2->text(), "");
    EXPECT_EQ(dlg.findChild<QComboBox*>("eRegra70")->currentText(), "Cálculo");
    QTest::mouseClick(dlg.findChild<QPushButton*>("btOk"), Qt::LeftButton);
    EXPECT_TRUE(model.closed());
    EXPECT_FALSE(dlg.isVisible());
    ConfigColunas lida;
    ASSERT_TRUE(leConfigColunas(dir.path(), lida));
    EXPECT_EQ(lida.Codigo, "AB");
    EXPECT_EQ(lida.tabelas[kNormal].Preco[1], "");
    EXPECT_EQ(lida.tabelas[k70000].RegraPrecoCalculo, 0);
}
