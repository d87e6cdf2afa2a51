/*
 * Checks the flags dialog on screen and the main window's part in running it, plus the promotion
 * panel of the main screen. The dialog is built on a model that mostra has already filled; input
 * goes to the widgets and results are read from the model. For the modal run, the input is
 * scheduled beforehand, because runModal doesn't return until the dialog closes.
 */
#include "qt/FlagsDialog.h"
#include "qt/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::qt::FlagsDialog;

namespace {

struct FlagsView : ::testing::Test {
    ScriptedDialogs dialogs;
    Clock clock;
    TFormFlags model{dialogs, clock};
};

} // namespace

TEST_F(FlagsView, TypingGoesThroughTheModelsKeysAndOkClosesTheDialog) {
    model.mostra({{1, 2, 3, 4, 5, 6}, "B"});
    FlagsDialog dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), "Flags");
    auto* flag1 = dlg.findChild<QLineEdit*>("eFlag1");
    ASSERT_TRUE(flag1);
    EXPECT_EQ(flag1->text(), "1");
    EXPECT_EQ(dlg.findChild<QComboBox*>("eFlagAbc")->currentText(), "B");
    flag1->setFocus();
    // The old 1 is replaced, a is refused, and 456 fills the three places, so the 7 is dropped.
    QTest::keyClicks(flag1, "4a567");
    EXPECT_EQ(model.eFlag1.text(), "456");
    EXPECT_EQ(flag1->text(), "456");
    QTest::keyClick(flag1, Qt::Key_Return);
    EXPECT_EQ(model.focused(), &model.eFlag2);
    QTest::mouseClick(dlg.findChild<QPushButton*>("btOk"), Qt::LeftButton);
    EXPECT_TRUE(model.closed());
    EXPECT_TRUE(model.modalResultOk());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(model.valores().flag[0], 456);
}

TEST_F(FlagsView, TheMainWindowRunsTheDialogModallyAndCancelWritesNothing) {
    MainWindow w(nullptr, {});
    model.mostra({});
    bool viu = false;
    // Must be set up before runModal, which blocks: the timer fires inside the modal loop, when
    // the dialog is already open.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<FlagsDialog*>(QApplication::activeModalWidget());
        // viu is checked after the run, since a lambda that found no dialog would otherwise go
        // unnoticed.
        viu = dlg && dlg->parentWidget() == &w;
        if (!dlg) { // never leave the test waiting on a box it cannot see
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(t)) d->reject();
            return;
        }
        QTest::keyClicks(dlg->findChild<QLineEdit*>("eFlag1"), "9");
        QTest::mouseClick(dlg->findChild<QPushButton*>("Button2"), Qt::LeftButton);
    });
    EXPECT_FALSE(w.dialogs().runModal(model));
    EXPECT_TRUE(viu);
    EXPECT_TRUE(model.closed());
    EXPECT_FALSE(model.modalResultOk());
}

TEST(PromotionPanelView, TheBoxesLabelsAndFieldsFollowTheModel) {
    MainWindow w(nullptr, {});
    w.showScreen();
    // Goes from the name to the model's control and from there to its widget. The result of find
    // is dereferenced at once, so the name must exist in the model.
    auto widget = [&](const char* name) { return w.binding().boundWidget(*w.model().find(name)); };
    const char* painel[] = {"cb50000",  "cb60000", "cb70000", "cb90000", "Label84",
                            "Label121", "eVlr50",  "eQde60",  "eQde704"};
    for (const char* n : painel) {
        ASSERT_TRUE(widget(n)) << n;
        EXPECT_FALSE(widget(n)->isEnabled()) << n; // the new screen's panel is cleared
    }
    w.model().LiberaPainelPromocoes();
    for (const char* n : painel) EXPECT_TRUE(widget(n)->isEnabled()) << n;
    // cb80000 isn't in the list above: releasing the panel leaves it disabled, as it was.
    EXPECT_FALSE(widget("cb80000")->isEnabled()); // keeps its state
    w.model().LimpaPainelPromocoes();
    for (const char* n : painel) EXPECT_FALSE(widget(n)->isEnabled()) << n;
}
