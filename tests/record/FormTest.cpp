/*
 * Drives forms the way a user would and reads back the state of the controls, the traces left by
 * reactions and the dialogs shown. The small forms below declare their controls as members built
 * on the form itself, then wire them up in the constructor body, once those members exist. Each
 * form test or table case builds its own dialogs, clock and form, so no state passes between them.
 * A key names no target and goes to the focused control, so focus has to be set before keys are
 * sent. Exceptions thrown behind a user action end up in the dialogs, while direct calls such as
 * editCell let them reach the caller.
 */
#include "record/Form.h"
#include "record/Numeric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace tarvelo;

namespace {
struct ToyForm : Form {
    ToyForm(Dialogs& d, const Clock& c) : Form(d, c) {
        // The hidden field sits between b and the box in this order, so a step from b to c1, or
        // back, has to pass over it.
        setTabOrder({&a, &b, &hidden, &c1});
        hidden.setVisible(false);
    }
    Edit a{*this, "a", FieldKind::Money, 2};
    Edit b{*this, "b", FieldKind::Float, 4};
    Edit hidden{*this, "hidden", FieldKind::Money, 2};
    CheckBox c1{*this, "c1", "box"};
};
} // namespace

// The old control's exit reaction runs before the new control's enter reaction. focus(a) gives +a,
// the first step adds -a+b, and the second adds only -b because the box has no reactions here. The
// step back from c1 comes after the trace is compared, so its own +b does not count.
TEST(Form, FocusRunsExitThenEnterAndSkipsHiddenControls) {
    ScriptedDialogs d;
    Clock clock;
    ToyForm f(d, clock);
    std::string trace;
    f.a.OnEnter = [&] { trace += "+a"; };
    f.a.OnExit = [&] { trace += "-a"; };
    f.b.OnEnter = [&] { trace += "+b"; };
    f.b.OnExit = [&] { trace += "-b"; };
    f.focus(f.a);
    f.selectNext(true);
    f.selectNext(true); // past the hidden field to the box
    EXPECT_EQ(trace, "+a-a+b-b");
    EXPECT_EQ(f.focused(), &f.c1);
    f.selectNext(false);
    EXPECT_EQ(f.focused(), &f.b);
}

// A reaction may move the focus while the move that triggered it is still under way. b then gets
// its exit at once, from inside its own enter reaction, before a is entered. When the outer
// userFocus(b) resumes it must leave the focus on a, or the last check fails.
TEST(Form, NestedFocusInsideAnEnterReactionMovesOn) {
    ScriptedDialogs d;
    Clock clock;
    ToyForm f(d, clock);
    std::string trace;
    f.b.OnEnter = [&] {
        trace += "+b";
        f.focus(f.a);
    };
    f.b.OnExit = [&] { trace += "-b"; };
    f.a.OnEnter = [&] { trace += "+a"; };
    f.userFocus(f.b);
    EXPECT_EQ(trace, "+b-b+a");
    EXPECT_EQ(f.focused(), &f.a);
}

// A field's value is read back from its text, not from the number that was written: 1.125 in a
// field with 2 decimals becomes "1,13", and value() then gives 1.13. setText takes malformed text
// without complaint, and the error comes only when value() has to convert it.
TEST(Form, FieldsFormatWrittenNumbersAndFailOnBadText) {
    ScriptedDialogs d;
    Clock clock;
    ToyForm f(d, clock);
    f.a.setValue(1.125);
    EXPECT_EQ(f.a.text(), "1,13");
    EXPECT_DOUBLE_EQ(f.a.value(), 1.13);
    f.b.setValue(-0.125);
    EXPECT_EQ(f.b.text(), "-0,1250");
    f.a.setText("12,3,4");
    EXPECT_THROW(f.a.value(), ConversionError);
}

// An exception from a click reaction stops inside userClick. A runtime_error becomes one dialog
// carrying its message, while SilentAbort adds none, so the count is still 1 after the second
// click.
TEST(Form, GuardShowsUnexpectedErrorsAndDropsSilentAborts) {
    ScriptedDialogs d;
    Clock clock;
    ToyForm f(d, clock);
    f.c1.OnClick = [&] { throw std::runtime_error("boom"); };
    f.userClick(f.c1);
    EXPECT_TRUE(f.c1.checked()); // the box toggles before its reaction
    // ASSERT rather than EXPECT, since the next line indexes shown[0] and must not run on an empty
    // list.
    ASSERT_EQ(d.shown.size(), 1u);
    EXPECT_EQ(d.shown[0].text, "boom");
    f.c1.OnClick = [&] { throw SilentAbort{}; };
    f.userClick(f.c1);
    EXPECT_EQ(d.shown.size(), 1u);
}

TEST(Form, TypingAppendsOrReplacesASelection) {
    ScriptedDialogs d;
    Clock clock;
    ToyForm f(d, clock);
    f.focus(f.b);
    // setText drops the selection that focusing made and leaves the caret at the end, so the
    // digits that follow are appended.
    f.b.setText("");
    f.userKey(Key::Char, '1');
    f.userKey(Key::Char, '2');
    EXPECT_EQ(f.b.text(), "12");
    f.b.selectAll();
    f.userKey(Key::Char, '7');
    EXPECT_EQ(f.b.text(), "7");
    // Read-only blocks typing: the 8 is dropped and the text stays "7".
    f.b.setReadOnly(true);
    f.userKey(Key::Char, '8');
    EXPECT_EQ(f.b.text(), "7");
}

// Clicking b has to untick a, because both have box as their parent. The button called other was
// never given that parent, so it counts as another group and keeps the tick it got directly.
TEST(Form, ARadioButtonClickUnticksTheOthersOfItsContainer) {
    ScriptedDialogs d;
    Clock clock;
    Form f(d, clock);
    Panel box(f, "box");
    RadioButton a(f, "a"), b(f, "b"), other(f, "other");
    a.setParent(&box);
    b.setParent(&box);
    other.setChecked(true);
    f.userClick(a);
    f.userClick(b);
    EXPECT_FALSE(a.checked());
    EXPECT_TRUE(b.checked());
    EXPECT_TRUE(other.checked()); // another container keeps its own choice
}

namespace {
// Three choices in a box, the middle one disabled, and a choice of another container.
struct RadioForm : Form {
    RadioForm(Dialogs& d, const Clock& c) : Form(d, c) {
        for (RadioButton* r : {&r1, &r2, &r3, &r4}) {
            r->setParent(&box);
            // r is captured by value because the loop variable is gone by the time a click runs
            // this. Each click appends the button's name, so clicks shows which reactions ran and
            // in what order.
            r->OnClick = [this, r] { clicks += r->name(); };
        }
        // r3 stays in the group but cannot be chosen, which leaves r1, r2 and r4 for the arrows:
        // Down from r2 must reach r4, and Up from r4 must reach r2.
        r3.setEnabled(false);
        other.setChecked(true);
    }
    Panel box{*this, "box"};
    RadioButton r1{*this, "r1"}, r2{*this, "r2"}, r3{*this, "r3"}, r4{*this, "r4"};
    RadioButton other{*this, "other"};
    std::string clicks;
};
} // namespace

// An arrow on a ticked button moves the focus and the tick together and runs the click reaction of
// the button it reaches, once. At either end nothing moves and no reaction runs, so there is no
// wrap from r4 to r1. From an unticked button only the focus moves.
TEST(Form, TheArrowsMoveTheChoiceWithinARadioGroupAsAClickAndStopAtItsEnds) {
    struct Caso {
        const char* desde; // the focused button, ticked unless it is the one marked '-'
        bool ticado;
        Key tecla;
        const char* foco;    // where the focus ends
        const char* cliques; // the click reactions that ran
    } casos[] = {
        {"r1", true, Key::Down, "r2", "r2"}, {"r1", true, Key::Right, "r2", "r2"},
        {"r2", true, Key::Down, "r4", "r4"}, // past the disabled one
        {"r4", true, Key::Up, "r2", "r2"},   {"r4", true, Key::Left, "r2", "r2"},
        {"r1", true, Key::Up, "r1", ""},    // the first one stops
        {"r4", true, Key::Down, "r4", ""},  // and so does the last
        {"r1", false, Key::Down, "r2", ""}, // an unticked button moves the focus only
        {"r1", true, Key::Home, "r1", ""},  // not a radio group's key
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.desde) + (c.ticado ? "+" : "-") + std::to_string(static_cast<int>(c.tecla)));
        ScriptedDialogs d;
        Clock clock;
        RadioForm f(d, clock);
        // The cast is unchecked, so the names in the table must be those of radio buttons on the
        // form.
        auto& desde = static_cast<RadioButton&>(*f.find(c.desde));
        // Ticking through setChecked runs no click reaction. The rows that expect an empty cliques
        // rely on that, since clicks is never reset between here and the check.
        desde.setChecked(c.ticado);
        f.userFocus(desde);
        f.userKey(c.tecla);
        EXPECT_EQ(f.focused()->name(), c.foco);
        EXPECT_EQ(f.clicks, c.cliques);
        int ticados = 0;
        for (RadioButton* r : {&f.r1, &f.r2, &f.r3, &f.r4}) ticados += r->checked();
        // A non-empty cliques marks a row where the choice moved. Only then must the focused
        // button be ticked, and the count of 1 proves that the button left behind lost its tick.
        if (*c.cliques) {
            EXPECT_TRUE(static_cast<RadioButton&>(*f.find(c.foco)).checked());
            EXPECT_EQ(ticados, 1);
        }
        EXPECT_TRUE(f.other.checked()); // another container keeps its own choice
    }
}

// The key-up reaction runs after the key has taken effect, so it already sees the new text. Typing
// 1 records "char:1". The x is zeroed in OnKeyPress and never reaches the text, yet its key-up
// still runs and records "char:1" again. Enter records "key:1".
TEST(Form, KeyUpFollowsTheTypedOrDroppedKey) {
    ScriptedDialogs d;
    Clock clock;
    ToyForm f(d, clock);
    std::vector<std::string> seen;
    // The character comes by reference, so the reaction can change what is typed, and setting it
    // to 0 cancels it.
    f.a.OnKeyPress = [&](char& ch) {
        if (ch == 'x') ch = 0; // dropped
    };
    f.a.OnKeyUp = [&](Key k) { seen.push_back((k == Key::Char ? "char:" : "key:") + f.a.text()); };
    f.userFocus(f.a);
    f.a.setText("");
    f.userKey(Key::Char, '1');
    f.userKey(Key::Char, 'x');
    f.userKey(Key::Enter);
    EXPECT_EQ(seen, (std::vector<std::string>{"char:1", "char:1", "key:1"}));
}

namespace {
// A one-column store behind the grid: the field name is ignored when reading and writing, so each
// grid column shows the same cell of a row. Only numericField looks at the name. Rows are not
// range-checked here; the grid is expected to refuse a bad row before it calls in.
struct Rows : GridData {
    std::vector<std::string> cells{"a", "b"};
    int current = 0;
    int rowCount() const override { return static_cast<int>(cells.size()); }
    bool numericField(const std::string& f) const override { return f == "n"; }
    std::string cellText(int r, const std::string&) const override { return cells[r]; }
    std::string editText(int r, const std::string&) const override { return cells[r]; }
    void setCellText(int r, const std::string&, const std::string& t) override {
        // The refusal comes before the assignment, so a rejected edit leaves the old text in
        // place.
        if (t == "bad") throw std::runtime_error("'bad' não serve");
        cells[r] = t;
    }
    int currentRow() const override { return current; }
    void setCurrentRow(int r) override { current = r; }
};
struct GridForm : Form {
    GridForm(Dialogs& d, const Clock& c) : Form(d, c) {
        g.setColumns({{"t", "T", 0, false, GridColumn::Align::Default, false, true},
                      {"n", "N", 40, true, GridColumn::Align::Default, false, true},
                      {"c", "C", 0, false, GridColumn::Align::Center, false, true}});
        g.setData(&rows);
    }
    // Declared before the grid that is given its address, so it is destroyed after the grid.
    Rows rows;
    DataGrid g{*this, "g"};
    ProgressBar bar{*this, "bar"};
};
} // namespace

// The same refusal is seen from two sides: userEditCell turns the data's exception into a dialog,
// while editCell throws to the caller. A read-only column gives invalid_argument, and row 5 of a
// table of two gives out_of_range.
TEST(DataGrid, EditsGoThroughTheDataUnderTheGuardAndReadOnlyColumnsRefuse) {
    ScriptedDialogs d;
    Clock clock;
    GridForm f(d, clock);
    f.userEditCell(f.g, 1, "t", "novo");
    EXPECT_EQ(f.rows.cells[1], "novo");
    f.userEditCell(f.g, 0, "t", "bad"); // the data refuses: the screen shows it
    ASSERT_EQ(d.shown.size(), 1u);
    EXPECT_EQ(d.shown[0].text, "'bad' não serve");
    EXPECT_EQ(f.rows.cells[0], "a");
    EXPECT_THROW(f.g.editCell(0, "n", "1"), std::invalid_argument);
    EXPECT_THROW(f.g.editCell(5, "t", "1"), std::out_of_range);
    // A read-only grid refuses edits even in column t, which took one above, but a row can still
    // be selected.
    f.g.setReadOnly(true);
    EXPECT_THROW(f.g.editCell(0, "t", "1"), std::invalid_argument);
    f.userSelectRow(f.g, 1);
    EXPECT_EQ(f.rows.current, 1);
    // Default alignment follows the data: t is not numeric and goes left, while n is numeric and
    // goes right. Column c names its own alignment, which wins.
    EXPECT_EQ(f.g.alignment(f.g.columns()[0]), GridColumn::Align::Left);
    EXPECT_EQ(f.g.alignment(f.g.columns()[1]), GridColumn::Align::Right);
    EXPECT_EQ(f.g.alignment(f.g.columns()[2]), GridColumn::Align::Center);
    f.g.setColumnVisible("n", false);
    EXPECT_FALSE(f.g.column("n")->visible);

    f.bar.setRange(0, 15);
    // The position is kept inside the range both when it is set and when the range changes: 20
    // becomes 15 in 0 to 15, then 15 becomes 3 once the range is 2 to 3.
    f.bar.setPosition(20);
    EXPECT_EQ(f.bar.position(), 15);
    f.bar.setRange(2, 3);
    EXPECT_EQ(f.bar.position(), 3);
    EXPECT_FALSE(f.bar.canFocus());
}

// The target row is clamped to the table, here rows 0 to 24 with a page of 10. PageDown from 3
// gives 13 and from 20 gives 24 rather than 30, while PageUp from 5 gives 0. With no current row,
// Up and Down both choose row 0 and End chooses 24. Left and Right leave the row alone.
TEST(DataGrid, TheArrowsHomeEndAndPageKeysChooseTheRowWithinTheTable) {
    struct Caso {
        int desde; // the current row before, -1 for none
        Key tecla;
        int linha;
    } casos[] = {
        {0, Key::Down, 1},  {1, Key::Up, 0},        {0, Key::Up, 0},         {24, Key::Down, 24},  {3, Key::Home, 0},
        {3, Key::End, 24},  {3, Key::PageDown, 13}, {20, Key::PageDown, 24}, {12, Key::PageUp, 2}, {5, Key::PageUp, 0},
        {-1, Key::Down, 0}, {-1, Key::Up, 0},       {-1, Key::End, 24},      {4, Key::Left, 4},    {4, Key::Right, 4},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.desde) + " " + std::to_string(static_cast<int>(c.tecla)));
        ScriptedDialogs d;
        Clock clock;
        GridForm f(d, clock);
        f.rows.cells.assign(25, "x");
        f.rows.current = c.desde;
        f.g.pageRows = 10;
        f.userFocus(f.g);
        f.userKey(c.tecla);
        EXPECT_EQ(f.rows.current, c.linha);
    }
    // An empty table has no row to choose.
    ScriptedDialogs d;
    Clock clock;
    GridForm f(d, clock);
    f.rows.cells.clear();
    f.rows.current = -1;
    f.userFocus(f.g);
    // Down would normally turn -1 into 0, but here row 0 does not exist, so the current row must
    // stay at -1.
    f.userKey(Key::Down);
    EXPECT_EQ(f.rows.current, -1);
}

namespace {
// A screen with a panel that keeps the focus while it shows.
struct RingForm : Form {
    // The two buttons belong to the panel, so hiding the panel hides them as well. They still have
    // places in the ordinary tab order.
    RingForm(Dialogs& d, const Clock& c) : Form(d, c) {
        setTabOrder({&a, &b, &usar, &fechar});
        for (Control* x : std::initializer_list<Control*>{&usar, &fechar}) x->setParent(&panel);
        panel.setVisible(false);
    }
    // An empty ring means no restriction, and the form uses its tab order. A non-empty one limits
    // Tab and userFocus to the controls listed. The casts are needed because the method is const
    // but the ring holds pointers to non-const controls.
    std::vector<Control*> focusRing() const override {
        if (!panel.shown()) return {};
        return {const_cast<Button*>(&usar), const_cast<Button*>(&fechar)};
    }
    Edit a{*this, "a"}, b{*this, "b"};
    Panel panel{*this, "panel"};
    Button usar{*this, "usar"}, fechar{*this, "fechar"};
};
} // namespace

TEST(Form, AnOpenPanelsRingKeepsTheFocusFromTabAndTheUsersFocus) {
    ScriptedDialogs d;
    Clock clock;
    RingForm f(d, clock);
    f.userFocus(f.a);
    f.userKey(Key::Tab);
    EXPECT_EQ(f.focused(), &f.b); // the tab order, with no panel open
    f.userKey(Key::BackTab);
    EXPECT_EQ(f.focused(), &f.a);
    f.panel.setVisible(true);
    f.focus(f.fechar);
    // Starting from fechar, the four keys lead to usar, fechar, usar and fechar. In a ring of two
    // each step must change the control, and the last one leaves fechar focused for the checks
    // below.
    for (Key k : {Key::Tab, Key::Tab, Key::BackTab, Key::BackTab}) {
        const Control* antes = f.focused();
        f.userKey(k);
        EXPECT_NE(f.focused(), antes);
        EXPECT_TRUE(f.focused() == &f.usar || f.focused() == &f.fechar) << f.focused()->name();
    }
    f.userFocus(f.b); // behind the panel
    EXPECT_EQ(f.focused(), &f.fechar);
    f.usar.setEnabled(false);
    f.userKey(Key::Tab); // a ring of one stays put
    EXPECT_EQ(f.focused(), &f.fechar);
    f.panel.setVisible(false);
    f.userFocus(f.b);
    EXPECT_EQ(f.focused(), &f.b);
}

// Inputs, file names and confirmations wait in separate queues, and a request looks in the inner
// scope before the outer one. So input gives "dentro" and then "fora", while confirm takes the
// inner false and leaves the outer true for after popScope. A queued nullopt also returns nullopt,
// but unlike an empty queue it does not mark the dialog as unanswered.
TEST(ScriptedDialogs, InputAndFileAnswersQueueAndNestedScopesComeFirst) {
    ScriptedDialogs d;
    d.queueInput("fora");
    d.queueFile(std::nullopt);
    d.queueAnswer(true);
    d.pushScope();
    d.queueInput("dentro");
    EXPECT_EQ(d.input("T", "P", ""), std::optional<std::string>("dentro"));
    EXPECT_EQ(d.input("T", "P", ""), std::optional<std::string>("fora")); // the inner queue ran out
    EXPECT_EQ(d.input("T", "P", ""), std::nullopt);                       // nothing queued: cancelled
    EXPECT_TRUE(d.shown.back().unanswered);
    d.queueAnswer(false);
    EXPECT_FALSE(d.confirm("q?"));
    d.popScope();
    EXPECT_EQ(d.openFile({"Abrir", "/x", "Listas (*.xml)", ".xml"}), std::nullopt); // a queued cancel
    EXPECT_FALSE(d.shown.back().unanswered);
    EXPECT_EQ(d.fileDialogs.back().filter, "Listas (*.xml)");
    d.queueFile("/tmp/a.xml");
    EXPECT_EQ(d.openFile({}), std::optional<std::string>("/tmp/a.xml"));
    EXPECT_TRUE(d.confirm("q?")); // the outer answer stayed for later
    EXPECT_FALSE(d.confirm("q?"));
    ASSERT_GE(d.shown.size(), 3u);
    EXPECT_EQ(d.shown[0].kind, Dialogs::Kind::Input);
    EXPECT_EQ(d.shown[0].caption, "T");
    EXPECT_EQ(d.shown[0].text, "P");
}

namespace {
struct EditingForm : Form {
    EditingForm(Dialogs& d, const Clock& c) : Form(d, c) {
        code.filter = digitsOnly;
        flag.filter = digitsOnly;
        flag.maxLength = 3;
        // A filter returns the character to insert, so it can convert as well as refuse: c becomes
        // C here, and anything outside a to z passes unchanged.
        letters.filter = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; };
        letters.maxLength = 4;
        fixed.setReadOnly(true);
        setClipboard(&clip);
    }
    Edit note{*this, "note"};
    Edit code{*this, "code"};
    Edit flag{*this, "flag"};
    Edit letters{*this, "letters"};
    Edit fixed{*this, "fixed"};
    MemoryClipboard clip;
};

// ch matters only for Key::Char; the other keys leave it at 0.
struct Step {
    Key key;
    char ch = 0;
};
Step typed(char c) { return {Key::Char, c}; }
} // namespace

TEST(Edit, EditsAtTheCaretAndTheSelectionAsAnyTextField) {
    // A selection of length characters from start, the caret at start + length (a negative
    // length selects backwards), and what the clipboard holds (after: blank when unchanged).
    struct State {
        std::string text;
        // Positions count characters, not bytes: the end of "pão" is 3, although the text takes 4
        // bytes in UTF-8.
        int start = 0, length = 0;
        // Since blank means unchanged, a case cannot expect the clipboard to have been emptied.
        std::string clipboard;
    };
    struct Case {
        const char* what;
        // A pointer to member lets one table cover several fields: it names the field here and is
        // applied to each case's own form later.
        Edit EditingForm::*field;
        State before;
        std::vector<Step> steps;
        State after;
    };
    using F = EditingForm;
    // Two rows worth tracing: in the full flag field "123" with the 2 selected, 9 replaces it and
    // gives "193", then 4 is refused because nothing is selected and 3 characters are the limit.
    // In the read-only field, Shift+End after Home selects all three characters and Copy takes
    // them, while the keys that would edit leave both text and selection alone.
    const Case cases[] = {
        {"Home then a digit goes in front", &F::note, {"123", 3, 0}, {{Key::Home}, typed('9')}, {"9123", 1, 0}},
        {"End goes back to the end", &F::note, {"123", 0, 0}, {{Key::End}, typed('4')}, {"1234", 4, 0}},
        {"typing replaces the selected part", &F::note, {"1234", 1, 2}, {typed('9')}, {"194", 2, 0}},
        {"Backspace removes the character before the caret", &F::note, {"123", 2, 0}, {{Key::Backspace}}, {"13", 1, 0}},
        {"Backspace removes the selection", &F::note, {"12345", 1, 3}, {{Key::Backspace}}, {"15", 1, 0}},
        {"Backspace at the start changes nothing", &F::note, {"12", 0, 0}, {{Key::Backspace}}, {"12", 0, 0}},
        {"Delete removes the character after the caret", &F::note, {"123", 0, 0}, {{Key::Delete}}, {"23", 0, 0}},
        {"Delete removes the selection", &F::note, {"12345", 4, -3}, {{Key::Delete}}, {"15", 1, 0}},
        {"Delete at the end changes nothing", &F::note, {"123", 3, 0}, {{Key::Delete}}, {"123", 3, 0}},
        {"Left and Right step over a whole character",
         &F::note,
         {"pão", 3, 0},
         {{Key::Left}, {Key::Left}, {Key::Right}, typed('-')},
         {"pã-o", 3, 0}},
        {"Left and Right stop at the ends",
         &F::note,
         {"12", 0, 0},
         {{Key::Left}, {Key::End}, {Key::Right}},
         {"12", 2, 0}},
        {"Left with a selection goes to its start", &F::note, {"12345", 1, 3}, {{Key::Left}}, {"12345", 1, 0}},
        {"Right with a selection goes to its end", &F::note, {"12345", 4, -3}, {{Key::Right}}, {"12345", 4, 0}},
        {"Shift+Right grows and Shift+Left shrinks the selection",
         &F::note,
         {"12345", 2, 0},
         {{Key::ShiftRight}, {Key::ShiftRight}, {Key::ShiftLeft}},
         {"12345", 2, 1}},
        {"Shift+Left past the anchor selects backwards",
         &F::note,
         {"12345", 2, 1},
         {{Key::ShiftLeft}, {Key::ShiftLeft}, {Key::ShiftLeft}},
         {"12345", 2, -2}},
        {"Shift+Home selects to the start and typing replaces it",
         &F::note,
         {"12345", 3, 0},
         {{Key::ShiftHome}, typed('9')},
         {"945", 1, 0}},
        {"Shift+End selects to the end", &F::note, {"12345", 1, 0}, {{Key::ShiftEnd}}, {"12345", 1, 4}},
        {"Ctrl+A selects the whole text", &F::note, {"123", 1, 0}, {{Key::SelectAll}}, {"123", 0, 3}},
        {"cut moves the selection to the clipboard", &F::note, {"12345", 1, 2, "x"}, {{Key::Cut}}, {"145", 1, 0, "23"}},
        {"copy leaves the text and the selection",
         &F::note,
         {"12345", 3, 2, "x"},
         {{Key::Copy}},
         {"12345", 3, 2, "45"}},
        {"cut and copy without a selection leave the clipboard",
         &F::note,
         {"123", 1, 0, "x"},
         {{Key::Cut}, {Key::Copy}},
         {"123", 1, 0, "x"}},
        {"paste replaces the selection as it is, without line breaks",
         &F::note,
         {"1299", 2, 2, "5.0\n"},
         {{Key::Paste}},
         {"125.0", 5, 0, "5.0\n"}},
        {"a character typed as UTF-8 bytes is one character",
         &F::note,
         {"pa", 1, 0},
         {typed('\xC3'), typed('\xA3')},
         {"pãa", 2, 0}},
        {"a code field keeps only the digits of a pasted text",
         &F::code,
         {"12", 2, 0, "3a4-5é6"},
         {{Key::Paste}},
         {"123456", 6, 0, "3a4-5é6"}},
        {"a code field refuses a typed letter at the caret",
         &F::code,
         {"123", 1, 0},
         {typed('x'), typed('\xC3'), typed('\xA3'), typed('9')},
         {"1923", 2, 0}},
        {"a paste that finds nothing to take keeps the selection",
         &F::code,
         {"123", 0, 3, "abc"},
         {{Key::Paste}},
         {"123", 0, 3, "abc"}},
        {"a flag field takes of a paste what fits",
         &F::flag,
         {"1", 1, 0, "2345"},
         {{Key::Paste}},
         {"123", 3, 0, "2345"}},
        {"a full flag field refuses a digit but takes one over a selection",
         &F::flag,
         {"123", 1, 1},
         {typed('9'), typed('4')},
         {"193", 2, 0}},
        {"a letter field turns pasted letters into capitals",
         &F::letters,
         {"", 0, 0, "ab1cd"},
         {{Key::Paste}},
         {"AB1C", 4, 0, "ab1cd"}},
        {"a read-only field moves, selects and copies but keeps its text",
         &F::fixed,
         {"123", 3, 0, "x"},
         {{Key::Home},
          {Key::Delete},
          {Key::ShiftEnd},
          {Key::Copy},
          {Key::Cut},
          {Key::Paste},
          {Key::Backspace},
          typed('9')},
         {"123", 0, 3, "123"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs d;
        Clock clock;
        EditingForm f(d, clock);
        Edit& e = f.*c.field;
        // Focus has to come first because it selects the whole text. setText then moves the caret
        // to the end, so setSelection must follow it, or the starting state of the case would be
        // lost.
        f.focus(e);
        e.setText(c.before.text);
        e.setSelection(c.before.start, c.before.length);
        f.clip.setText(c.before.clipboard);
        for (const Step& s : c.steps) f.userKey(s.key, s.ch);
        const State& a = c.after;
        EXPECT_EQ(e.text(), a.text);
        // With start 2 and length -2 the caret is at 0, the selection starts at min(2, 0) = 0 and
        // its length is 2: the field reports a backward selection from its left end.
        EXPECT_EQ(e.caret(), a.start + a.length);
        EXPECT_EQ(e.selStart(), std::min(a.start, a.start + a.length));
        EXPECT_EQ(e.selLength(), std::abs(a.length));
        EXPECT_EQ(f.clip.text(), a.clipboard.empty() ? c.before.clipboard : a.clipboard);
    }
}

TEST(Edit, SettingTheTextPutsTheCaretAtItsEndAndFocusSelectsItWhole) {
    ScriptedDialogs d;
    Clock clock;
    EditingForm f(d, clock);
    f.focus(f.note);
    f.note.setText("pão");
    f.note.setSelection(1, 1);
    // The new text does not inherit the old selection: the caret goes to 4, the length of "pães"
    // in characters, and not to its 5 bytes.
    f.note.setText("pães");
    EXPECT_EQ(f.note.caret(), 4);
    EXPECT_EQ(f.note.selLength(), 0);
    f.note.setSelection(-3, 99); // kept inside the text
    EXPECT_EQ(f.note.selStart(), 0);
    EXPECT_EQ(f.note.selLength(), 4);
    EXPECT_TRUE(f.note.selected());
    f.focus(f.code);
    EXPECT_FALSE(f.note.selected()); // a field that loses the focus keeps no selection
    f.code.setText("123");
    f.focus(f.note);
    EXPECT_TRUE(f.note.selected());
    EXPECT_EQ(f.note.caret(), 4);
}
