/*
 * Checks the message boxes that QtDialogs opens: icon, title, text, buttons and the answer
 * returned. A box blocks its caller while it runs, so the tests hook onShow, which gets each box
 * before it runs, note what it holds and schedule a button press or Enter for when its event loop
 * starts. The last tests cover the title taken from the parent window and the handing over of
 * modal screens to a runner set by the owner.
 */
#include "record/Form.h"
#include "support/PressEnter.h"
#include "qt/QtDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using tarvelo::qt::QtDialogs;

namespace {

// A copy of what a box showed, kept because the box itself is gone by the time the dialog call
// returns.
struct Seen {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// Records each box and presses one of its buttons once it runs.
void answerWith(QtDialogs& dlg, Seen& seen, QMessageBox::StandardButton press) {
    // The hook keeps a reference to seen, so seen must live as long as dialogs are shown through
    // dlg.
    dlg.onShow = [&seen, press](QMessageBox& box) {
        seen = {box.icon(), box.windowTitle(), box.text(), box.standardButtons()};
        // A zero timer waits for the event loop, which the box starts after this hook returns; a
        // click made right here would come too early. With the box as context, the timer dies with
        // it.
        QTimer::singleShot(0, &box, [&box, press] { box.button(press)->click(); });
    };
}

TEST(QtDialogs, BoxesShowTheirKindTitleAndButtons) {
    struct Case {
        const char* what;
        // The three calls share one signature, so a pointer to member lets a single loop run them.
        void (QtDialogs::*show)(const std::string&);
        QMessageBox::Icon icon;
        QString title;
    };
    const Case cases[] = {
        {"message", &QtDialogs::message, QMessageBox::NoIcon, "Tarvelo"},
        {"information", &QtDialogs::information, QMessageBox::Information, QString::fromUtf8("Informação")},
        {"error", &QtDialogs::error, QMessageBox::Critical, "Erro"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QtDialogs dlg;
        // Set in all three cases, though just the plain message shows it; the other two keep
        // titles of their own.
        dlg.setMessageTitle("Tarvelo");
        Seen seen{};
        answerWith(dlg, seen, QMessageBox::Ok);
        (dlg.*c.show)("Preço <b>inválido</b>");
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.title, c.title);
        // The tags come back untouched: the text is passed on as given, not stripped or escaped.
        EXPECT_EQ(seen.text, QString::fromUtf8("Preço <b>inválido</b>"));
        EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    }
}

TEST(QtDialogs, ConfirmAsksYesOrNoInPortuguese) {
    for (auto [press, expected] : {std::pair{QMessageBox::Yes, true}, std::pair{QMessageBox::No, false}}) {
        QtDialogs dlg;
        Seen seen{};
        QStringList texts;
        answerWith(dlg, seen, press);
        // Copied before onShow is replaced, so the new hook can read the button texts and still
        // run the recorder that presses the button.
        auto record = dlg.onShow;
        dlg.onShow = [&](QMessageBox& box) {
            texts = {box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text()};
            record(box);
        };
        EXPECT_EQ(dlg.confirm("Gravar?"), expected);
        EXPECT_EQ(seen.title, QString::fromUtf8("Confirmação"));
        EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
        // Qt marks shortcut letters with &, and where it puts them is of no interest here.
        texts.replaceInStrings("&", "");
        EXPECT_EQ(texts, (QStringList{"Sim", QString::fromUtf8("Não")}));
    }
}

// Notes the preselected button of each box and presses Enter on it.
void pressEnterOn(QtDialogs& dlg, QMessageBox::StandardButton& preselected) {
    dlg.onShow = [&preselected](QMessageBox& box) {
        // Read before Enter is sent, so the test knows which button was preselected as well as
        // what it answered.
        preselected = box.standardButton(box.defaultButton());
        tarvelo::test::pressEnterWhenRunning(box);
    };
}

TEST(QtDialogs, EnterOnAConfirmationAnswersItsPreselectedButton) {
    struct Case {
        const char* what;
        bool (QtDialogs::*ask)(const std::string&);
        QMessageBox::StandardButton preselected;
        bool answer;
    };
    const Case cases[] = {
        {"confirm", &QtDialogs::confirm, QMessageBox::Yes, true},
        {"confirmDefaultNo", &QtDialogs::confirmDefaultNo, QMessageBox::No, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QtDialogs dlg;
        QMessageBox::StandardButton preselected = QMessageBox::NoButton;
        pressEnterOn(dlg, preselected);
        EXPECT_EQ((dlg.*c.ask)("Deseja calcular todos os 2000 itens?"), c.answer);
        EXPECT_EQ(preselected, c.preselected);
    }
}

TEST(QtDialogs, APlainMessageTakesTheCaptionOfTheWindowItShowsOver) {
    QWidget host;
    host.setWindowTitle("Retaguarda ZEB - Loja 3");
    // An empty title falls back to the caption of the host window; a title that was set wins over
    // it.
    for (auto [title, expected] : {std::pair{QString(), QString("Retaguarda ZEB - Loja 3")},
                                   std::pair{QString("Tarvelo"), QString("Tarvelo")}}) {
        QtDialogs dlg(&host);
        dlg.setMessageTitle(title);
        Seen seen{};
        answerWith(dlg, seen, QMessageBox::Ok);
        dlg.message("Pronto");
        EXPECT_EQ(seen.title, expected);
    }
}

TEST(QtDialogs, ModalScreensRunThroughTheOwnersRunner) {
    tarvelo::ScriptedDialogs inner;
    tarvelo::Clock clock;
    tarvelo::Form screen(inner, clock);
    QtDialogs dlg;
    // Without a runner there is nothing to show the screen, and the answer is false, the same as a
    // cancel.
    EXPECT_FALSE(dlg.runModal(screen));
    tarvelo::Form* ran = nullptr;
    dlg.modalRunner = [&](tarvelo::Form& f) {
        ran = &f;
        return true;
    };
    EXPECT_TRUE(dlg.runModal(screen));
    EXPECT_EQ(ran, &screen);
}

} // namespace
