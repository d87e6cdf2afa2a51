/*
 * Checks the two-way link between a form model and its Qt widgets. A small form with counting
 * reactions is bound to a real window. The tests either send keys, clicks and focus events to the
 * widgets and read the model, or change the model and read the widgets. The main fixture shows and
 * activates the window and puts the focus on the price field first, because Qt moves the keyboard
 * focus only in an active window. The counters matter as much as the final state: a change echoed
 * back from the other side would run a reaction twice.
 */
#include "qt/FormBinding.h"
#include "qt/FormLayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace tarvelo;
using tarvelo::qt::FormBinding;

namespace {

// The constructor body attaches the reactions once the controls declared below exist, since
// members are initialised before it runs. Apart from the key rule of price, the reactions only
// count, so a test can tell one run from two or none.
struct ToyForm : Form {
    ToyForm(Dialogs& d, const Clock& c) : Form(d, c) {
        // The character comes by reference, so the reaction changes the key before it enters the
        // text: typing 12.5 leaves 12,5.
        price.OnKeyPress = [](char& k) {
            if (k == '.') k = ',';
        };
        qty.OnEnter = [this] { ++qtyEnters; };
        qty.OnExit = [this] { ++qtyExits; };
        flag.OnClick = [this] { ++flagClicks; };
        kind.OnClick = [this] { ++kindClicks; };
        ok.OnClick = [this] { ++okClicks; };
        // Puts inner into the panel on the model side, as SetUp puts its widget into the group
        // box; disabling the group is later expected to disable inner.
        inner.setParent(&group);
        // Enter and Tab follow this order, and the tests count on price, qty, note. The label and
        // the panel are left out because they take no focus.
        setTabOrder({&price, &qty, &note, &flag, &kind, &inner, &ok});
    }
    // Lets a test close the form from inside a click reaction, the way a screen closes itself.
    void close() { setClosed(true); }
    // Returning true marks the key as handled. Enter becomes a step to the next control, while
    // other keys return false and stay with the focused field.
    bool formKey(Key k) override {
        if (k != Key::Enter) return false;
        selectNext(true);
        return true;
    }

    // The last argument shows in the texts expected below as the number of decimals: 1234.5 in
    // price reads 1.234,50 and 2 in qty reads 2,000.
    Edit price{*this, "price", FieldKind::Money, 2};
    Edit qty{*this, "qty", FieldKind::Float, 3};
    Edit note{*this, "note"};
    CheckBox flag{*this, "flag", "Flag"};
    ComboBox kind{*this, "kind", {"one", "two", "three"}};
    Label margin{*this, "margin", "0,00"};
    Panel group{*this, "group", "Group"};
    Edit inner{*this, "inner"};
    Button ok{*this, "ok", "OK"};

    int qtyEnters = 0, qtyExits = 0, flagClicks = 0, kindClicks = 0, okClicks = 0;
};

// Types characters that have no key of their own on a test keyboard (QTest only knows ASCII).
void typeChars(QWidget* w, const QString& text) {
    for (QChar ch : text) {
        // With an unknown key code the widget has to take the character from the event's text.
        // sendEvent delivers before it returns and leaves ownership with the caller, so both
        // events can live on the stack.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(w, &press);
        QCoreApplication::sendEvent(w, &release);
    }
}

// Counts the focus-in events a widget receives.
struct FocusIns : QObject {
    // The counter is not owned by the widget. Qt drops the filter when this object is destroyed,
    // so a counter local to a test may go before the window does.
    explicit FocusIns(QWidget* w) { w->installEventFilter(this); }
    // Returning false passes the event on, so counting does not change how the widget reacts.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) ++count;
        return false;
    }
    int count = 0;
};

// GoogleTest builds a new fixture for each test, so reactions and texts replaced in one test do
// not reach the next.
class Binding : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&root);
        layout->addLayout(qt::makeFieldGrid(b, {{"price", "Preço"}, {"qty", "Quantidade"}, {"note", "Obs"}}, 2));
        layout->addWidget(qt::makeField(b, "flag", {}));
        layout->addWidget(qt::makeField(b, "kind", "Tipo"));
        layout->addWidget(qt::makeField(b, "margin", "Margem"));
        layout->addWidget(qt::makeGroup(b, "group", qt::makeFieldGrid(b, {{"inner", "Dentro"}})));
        layout->addLayout(qt::makeButtonRow(b, {"ok"}));
        // Runs after the layouts, when the widgets to be chained are already in the window.
        b.applyTabOrder();
        root.show();
        root.activateWindow();
        // Activation is asynchronous. A fatal failure here keeps the test body from running
        // against a window that cannot hold the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
        f.userFocus(f.price);
        ASSERT_EQ(QApplication::focusWidget(), b.lineEdit("price"));
        // Drops whatever the setup itself did to qty, so the tests count from zero.
        f.qtyEnters = f.qtyExits = 0;
    }

    // Finds a caption label by its visible text, hidden labels included. The first match wins and
    // no match gives null, which callers use without a check, so a caption must exist and be
    // unique in the window.
    QWidget* caption(const QString& text) {
        for (auto* l : root.findChildren<QLabel*>())
            if (l->text() == text) return l;
        return nullptr;
    }

    // The order matters: the form refers to the dialogs and the clock, and the binding to the form
    // and the window. Destruction runs backwards, so the binding goes first.
    ScriptedDialogs d;
    Clock clock;
    ToyForm f{d, clock};
    QWidget root;
    FormBinding b{f, &root};
};

TEST_F(Binding, TypingGoesToTheModelAndTheFieldShowsTheModelText) {
    struct Case {
        const char* what;
        // Refers to a control of the fixture's form, so rows that name the same field work on the
        // same object one after another.
        Edit& field;
        std::string before;
        std::function<void(QLineEdit*)> type;
        std::string after;
    };
    const Case cases[] = {
        {"dot becomes comma", f.price, "", [](QLineEdit* le) { QTest::keyClicks(le, "12.5"); }, "12,5"},
        {"non-ASCII as UTF-8", f.note, "", [](QLineEdit* le) { typeChars(le, QString::fromUtf8("ção")); }, "ção"},
        {"backspace drops one character", f.note, "pão", [](QLineEdit* le) { QTest::keyClick(le, Qt::Key_Backspace); },
         "pã"},
        {"Home then Delete drops the first character, cut without a selection nothing", f.note, "abc",
         [](QLineEdit* le) {
             // Home puts the caret before the a, so Delete leaves bc. The cut then has nothing
             // selected and must leave the text alone.
             QTest::keyClick(le, Qt::Key_Home);
             QTest::keyClick(le, Qt::Key_Delete);
             QTest::keyClick(le, Qt::Key_X, Qt::ControlModifier);
         },
         "bc"},
        {"Shift+Left selects and typing replaces it under the key rule", f.price, "1250",
         [](QLineEdit* le) {
             // In 1250 the caret goes from 4 to 3, and Shift+Left selects the 5. The typed dot
             // replaces it and turns into a comma on the way, giving 12,0.
             QTest::keyClick(le, Qt::Key_End);
             QTest::keyClick(le, Qt::Key_Left);
             QTest::keyClick(le, Qt::Key_Left, Qt::ShiftModifier);
             QTest::keyClicks(le, ".");
         },
         "12,0"},
        {"select all then type replaces", f.price, "7,00",
         [](QLineEdit* le) {
             QTest::keyClick(le, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(le, "3");
         },
         "3"},
        {"cut and paste go through the system clipboard, a line break dropped", f.price, "1",
         [](QLineEdit* le) {
             // The paste lands after the 1 and makes 10,5 without the line break. Home and two
             // Shift+Right then select 10, which the cut moves to the clipboard, leaving ,5.
             QGuiApplication::clipboard()->setText("0,5\n");
             QTest::keyClick(le, Qt::Key_V, Qt::ControlModifier);
             QTest::keyClick(le, Qt::Key_Home);
             QTest::keyClick(le, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(le, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(le, Qt::Key_X, Qt::ControlModifier);
             EXPECT_EQ(QGuiApplication::clipboard()->text(), "10");
         },
         ",5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the text before the field is focused, since an earlier row may have left its own
        // result in the same field.
        c.field.setText(c.before);
        QLineEdit* le = b.lineEdit(c.field.name());
        f.userFocus(c.field);
        c.type(le);
        EXPECT_EQ(c.field.text(), c.after);
        // The widget is compared as well as the model, because a key handled by both would show
        // twice in one of them.
        EXPECT_EQ(le->text().toStdString(), c.after);
    }
}

TEST_F(Binding, AClickAndAShiftClickInTheTextSelectInTheModelAndTypingReplacesTheSelection) {
    QLineEdit* le = b.lineEdit("note");
    f.note.setText("12345");
    // Where the caret stands before characters 1 and 4 of the text.
    auto xBefore = [&](int pos) {
        // Moves the widget's caret and reads where it is drawn, so the click positions follow the
        // font in use instead of fixed pixels.
        le->setCursorPosition(pos);
        return le->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    // Both positions are measured before the first click, as measuring moves the caret.
    const int x1 = xBefore(1), x4 = xBefore(4);
    const int y = le->height() / 2;
    QTest::mouseClick(le, Qt::LeftButton, Qt::NoModifier, QPoint(x1, y));
    ASSERT_EQ(f.focused(), &f.note);
    EXPECT_EQ(f.note.caret(), 1);
    EXPECT_EQ(f.note.selLength(), 0);
    // The anchor stays at 1 and the caret goes to 4, which selects 234; typing 9 over it turns
    // 12345 into 195.
    QTest::mouseClick(le, Qt::LeftButton, Qt::ShiftModifier, QPoint(x4, y));
    EXPECT_EQ(f.note.selStart(), 1);
    EXPECT_EQ(f.note.selLength(), 3);
    QTest::keyClicks(le, "9");
    EXPECT_EQ(f.note.text(), "195");
    EXPECT_EQ(le->text(), "195");
    // The model's caret shows in the widget.
    f.note.setSelection(3, -2);
    EXPECT_EQ(le->selectedText(), "95");
    EXPECT_EQ(le->cursorPosition(), 1);
}

TEST_F(Binding, EnterMovesTheModelFocusAndTheWidgetFocusFollowsOnce) {
    // Counts at the widget, while qtyEnters counts in the model. An echo between the two sides
    // would push one of them to 2.
    FocusIns qtyIns(b.lineEdit("qty"));
    QTest::keyClick(b.lineEdit("price"), Qt::Key_Return);
    EXPECT_EQ(f.focused(), &f.qty);
    EXPECT_EQ(QApplication::focusWidget(), b.lineEdit("qty"));
    EXPECT_EQ(f.qtyEnters, 1);
    EXPECT_EQ(f.qtyExits, 0);
    EXPECT_EQ(qtyIns.count, 1);

    // Qt reports the keypad's Enter as a different key from Return, yet both must reach the form
    // as the same Enter.
    QTest::keyClick(b.lineEdit("qty"), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(f.focused(), &f.note);
    EXPECT_EQ(QApplication::focusWidget(), b.lineEdit("note"));
    EXPECT_EQ(f.qtyEnters, 1);
    EXPECT_EQ(f.qtyExits, 1);
}

TEST_F(Binding, FocusMovedInsideAnEnterReactionMovesTheWidgetOnce) {
    // Replaces the form's own reaction, so it has to keep the count itself.
    f.qty.OnEnter = [&] {
        ++f.qtyEnters;
        f.focus(f.note);
    };
    int noteEnters = 0;
    f.note.OnEnter = [&] { ++noteEnters; };
    FocusIns qtyIns(b.lineEdit("qty")), noteIns(b.lineEdit("note"));

    QTest::keyClick(b.lineEdit("price"), Qt::Key_Return);
    EXPECT_EQ(f.focused(), &f.note);
    EXPECT_EQ(QApplication::focusWidget(), b.lineEdit("note"));
    EXPECT_EQ(qtyIns.count, 0); // the widget focus went straight to where the model ended
    EXPECT_EQ(noteIns.count, 1);
    EXPECT_EQ(f.qtyEnters, 1);
    EXPECT_EQ(f.qtyExits, 1);
    EXPECT_EQ(noteEnters, 1);

    // The same redirection started by the program rather than by a key.
    f.userFocus(f.price);
    // Price was focused just before so that note is left and can be entered anew; both enter
    // counts then go from 1 to 2.
    f.userFocus(f.qty);
    EXPECT_EQ(f.focused(), &f.note);
    EXPECT_EQ(QApplication::focusWidget(), b.lineEdit("note"));
    EXPECT_EQ(f.qtyEnters, 2);
    EXPECT_EQ(noteEnters, 2);
}

TEST_F(Binding, MouseAndTabFocusRunTheReactionsOnce) {
    // Here Qt focuses the widget in response to the click and the model has to follow, the reverse
    // of the Enter path.
    QTest::mouseClick(b.lineEdit("qty"), Qt::LeftButton);
    EXPECT_EQ(f.focused(), &f.qty);
    EXPECT_EQ(f.qtyEnters, 1);

    QTest::keyClick(b.lineEdit("qty"), Qt::Key_Tab);
    EXPECT_EQ(f.focused(), &f.note);
    EXPECT_EQ(QApplication::focusWidget(), b.lineEdit("note"));
    EXPECT_EQ(f.qtyEnters, 1);
    EXPECT_EQ(f.qtyExits, 1);
}

TEST_F(Binding, FocusRegainedByTheWindowIsNotTheUserChoosingAControl) {
    for (auto reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        // The events are sent by hand, since real activation is up to the window system. The
        // actual focus stays on price, so a binding that obeyed them would move the model to qty
        // and count an enter.
        QFocusEvent in(QEvent::FocusIn, reason);
        QCoreApplication::sendEvent(b.lineEdit("qty"), &in);
        EXPECT_EQ(f.focused(), &f.price);
        EXPECT_EQ(QApplication::focusWidget(), b.lineEdit("price"));
        EXPECT_EQ(f.qtyEnters, 0);
    }
}

TEST_F(Binding, AnExitReactionThatKeepsTheFocusCancelsTheClick) {
    f.price.OnExit = [&] {
        // An empty price reads as 0, so the first click makes this throw, which stops the focus
        // change and the click with it. With the text 1 the same click goes through.
        if (f.price.value() == 0) throw SilentAbort{};
    };
    f.price.setText("");
    QTest::mouseClick(b.button("ok"), Qt::LeftButton);
    EXPECT_EQ(f.focused(), &f.price);
    EXPECT_EQ(QApplication::focusWidget(), b.lineEdit("price"));
    EXPECT_EQ(f.okClicks, 0);

    f.price.setText("1");
    QTest::mouseClick(b.button("ok"), Qt::LeftButton);
    EXPECT_EQ(f.focused(), &f.ok);
    EXPECT_EQ(f.okClicks, 1);
}

TEST_F(Binding, ModelChangesShowInTheWidgets) {
    QLineEdit* price = b.lineEdit("price");
    QLineEdit* qty = b.lineEdit("qty");
    QLineEdit* inner = b.lineEdit("inner");

    f.price.setValue(1234.5);
    EXPECT_EQ(price->text(), "1.234,50");
    EXPECT_TRUE(price->alignment() & Qt::AlignRight);
    EXPECT_FALSE(qty->alignment() & Qt::AlignRight);
    // The flag is assigned directly, and the widget is looked at only after the setValue that
    // follows.
    f.qty.rightAligned = true;
    f.qty.setValue(2);
    EXPECT_EQ(qty->text(), "2,000");
    EXPECT_TRUE(qty->alignment() & Qt::AlignRight);

    f.qty.setReadOnly(true);
    f.qty.setColor(color::LightGrey);
    EXPECT_TRUE(qty->isReadOnly());
    EXPECT_EQ(qty->palette().color(QPalette::Base), QColor(0xDD, 0xDD, 0xDD));

    f.margin.setFontColor(color::Red);
    f.margin.setCaption("12,50");
    EXPECT_EQ(b.label("margin")->text(), "12,50");
    EXPECT_EQ(b.label("margin")->palette().color(QPalette::WindowText), QColor(Qt::red));

    f.flag.setChecked(true);
    EXPECT_TRUE(b.checkBox("flag")->isChecked());
    // Setting the mark from the program is not a click, so the reaction must stay silent.
    EXPECT_EQ(f.flagClicks, 0);
    f.kind.setItemIndex(2);
    EXPECT_EQ(b.comboBox("kind")->currentIndex(), 2);
    f.kind.setItems({"a", "b"});
    EXPECT_EQ(b.comboBox("kind")->count(), 2);
    // New items drop the choice: index 2 would not even exist in a list of two.
    EXPECT_EQ(b.comboBox("kind")->currentIndex(), -1);

    f.ok.setEnabled(false);
    EXPECT_FALSE(b.button("ok")->isEnabled());
    f.ok.setCaption("Gravar");
    EXPECT_EQ(b.button("ok")->text(), "Gravar");

    // A field hides with its caption; a panel hides and disables what the model puts in it.
    f.qty.setVisible(false);
    // isHidden reads the widget's own flag, while isVisible also needs its ancestors to be shown.
    EXPECT_TRUE(qty->isHidden());
    EXPECT_TRUE(caption("Quantidade")->isHidden());
    f.qty.setVisible(true);
    EXPECT_TRUE(qty->isVisible());
    EXPECT_TRUE(caption("Quantidade")->isVisible());
    f.group.setEnabled(false);
    EXPECT_FALSE(inner->isEnabled());
    f.group.setEnabled(true);
    EXPECT_TRUE(inner->isEnabled());
    f.group.setCaption("Promoção");
    EXPECT_EQ(b.groupBox("group")->title(), QString::fromUtf8("Promoção"));
}

TEST_F(Binding, ClickingTheCheckBoxTogglesTheModelOnce) {
    QCheckBox* box = b.checkBox("flag");
    // Aims near the left edge, because a check box can be wider than the part of it that answers
    // clicks.
    const QPoint indicator(6, box->height() / 2);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
    EXPECT_TRUE(f.flag.checked());
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(f.flagClicks, 1);
    EXPECT_EQ(f.focused(), &f.flag);

    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(f.flag.checked());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(f.flagClicks, 2);

    // A reaction that refuses the change: the box shows what the model holds.
    f.flag.OnClick = [&] { f.flag.setChecked(false); };
    // The flag is off by now, so this click would turn it on, and the reaction takes that back
    // while the click is still being handled.
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
    EXPECT_FALSE(f.flag.checked());
    EXPECT_FALSE(box->isChecked());
}

TEST_F(Binding, ChoosingAComboItemSetsTheModelAndRunsItsClickReaction) {
    QComboBox* combo = b.comboBox("kind");
    // Starts from a known item so that Down goes from 0 to 1. The count of 1 below also shows that
    // this call ran no reaction.
    f.kind.setItemIndex(0);
    f.userFocus(f.kind);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(f.kind.itemIndex(), 1);
    EXPECT_EQ(f.kind.text(), "two");
    EXPECT_EQ(f.kindClicks, 1);
    f.kind.setItemIndex(2); // the program's own choice runs no reaction
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(f.kindClicks, 1);
}

TEST_F(Binding, ReadOnlyFieldsTakeNoTypingButTheScreenStillSeesTheKeys) {
    std::string seen;
    f.qty.OnKeyPress = [&](char& k) { seen += k; };
    f.qty.setReadOnly(true);
    const std::string before = f.qty.text();
    f.userFocus(f.qty);
    QTest::keyClicks(b.lineEdit("qty"), "45");
    EXPECT_EQ(seen, "45");
    EXPECT_EQ(f.qty.text(), before);
    EXPECT_EQ(b.lineEdit("qty")->text().toStdString(), before);
}

TEST_F(Binding, AScreenThatClosesItselfHidesItsWindow) {
    f.ok.OnClick = [&] { f.close(); };
    QTest::mouseClick(b.button("ok"), Qt::LeftButton);
    EXPECT_FALSE(root.isVisible());
}

TEST_F(Binding, ClickingALabelOrAPanelRunsItsOwnClickOnly) {
    int marginClicks = 0, groupClicks = 0;
    f.margin.OnClick = [&] { ++marginClicks; };
    f.group.OnClick = [&] { ++groupClicks; };
    QGroupBox* group = b.groupBox("group");
    QLabel* margin = b.label("margin");

    QTest::mouseClick(margin, Qt::LeftButton);
    EXPECT_EQ(marginClicks, 1);
    // The bottom left corner belongs to the group box itself, away from its title and the field
    // inside.
    QTest::mouseClick(group, Qt::LeftButton, {}, QPoint(3, group->height() - 3));
    EXPECT_EQ(groupClicks, 1);
    // A press let go outside the label is no click.
    QTest::mousePress(margin, Qt::LeftButton);
    QTest::mouseRelease(margin, Qt::LeftButton, {}, QPoint(-4, -4));
    EXPECT_EQ(marginClicks, 1);

    // A label inside a panel: the label's click, not the panel's.
    auto* inside = new QLabel(group);
    inside->setGeometry(2, group->height() - 12, 40, 10);
    inside->show();
    // Binds a second widget to the same label control, so its click adds to marginClicks. Qt hands
    // an ignored mouse event to the parent widget, which is how the group could wrongly count one
    // too.
    b.bind(f.margin, inside);
    QTest::mouseClick(inside, Qt::LeftButton);
    EXPECT_EQ(marginClicks, 2);
    EXPECT_EQ(groupClicks, 1);
    EXPECT_EQ(f.focused(), &f.price); // neither takes the focus
}

TEST_F(Binding, LabelsShowTheirCaptionAsPlainText) {
    f.margin.setCaption("<b>PNEU</b> & CÂMARA");
    // In its default format QLabel would detect the tags and render them instead of showing them.
    EXPECT_EQ(b.label("margin")->textFormat(), Qt::PlainText);
    EXPECT_EQ(b.label("margin")->text(), QString::fromUtf8("<b>PNEU</b> & CÂMARA"));
}

TEST(BindingLookup, AnExistingWidgetWithTheControlNameIsReused) {
    ScriptedDialogs d;
    Clock clock;
    ToyForm f(d, clock);
    QWidget root;
    auto* mine = new QLineEdit(&root);
    // The binding matches widgets to controls by object name, so the name has to be set before the
    // first lookup.
    mine->setObjectName("note");
    FormBinding b(f, &root);
    f.note.setText("x");
    EXPECT_EQ(b.lineEdit("note"), mine);
    EXPECT_EQ(mine->text(), "x");
    EXPECT_EQ(b.widget("missing"), nullptr);
    b.bindAll();
    // No layout helper made this button here, so it comes from bindAll.
    EXPECT_NE(b.button("ok"), nullptr);
    EXPECT_EQ(b.button("ok")->text(), "OK");
}

} // namespace
