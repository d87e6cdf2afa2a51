#include "record/Form.h"
#include "record/Numeric.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {
struct ToyForm : Form {
    ToyForm(Dialogs& d, const Clock& c) : Form(d, c) {
        setTabOrder({&a, &b, &hidden, &c1});
        hidden.setVisible(false);
    }
    Edit a{*this, "a", FieldKind::Money, 2};
    Edit b{*this, "b", FieldKind::Float, 4};
    Edit hidden{*this, "hidden", FieldKind::Money, 2};
    CheckBox c1{*this, "c1", "box"};
};
} // namespace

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

TEST(Form, GuardShowsUnexpectedErrorsAndDropsSilentAborts) {
    ScriptedDialogs d;
    Clock clock;
    ToyForm f(d, clock);
    f.c1.OnClick = [&] { throw std::runtime_error("boom"); };
    f.userClick(f.c1);
    EXPECT_TRUE(f.c1.checked()); // the box toggles before its reaction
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
    f.b.setText("");
    f.userKey(Key::Char, '1');
    f.userKey(Key::Char, '2');
    EXPECT_EQ(f.b.text(), "12");
    f.b.selectAll();
    f.userKey(Key::Char, '7');
    EXPECT_EQ(f.b.text(), "7");
    f.b.setReadOnly(true);
    f.userKey(Key::Char, '8');
    EXPECT_EQ(f.b.text(), "7");
}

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
            r->OnClick = [this, r] { clicks += r->name(); };
        }
        r3.setEnabled(false);
        other.setChecked(true);
    }
    Panel box{*this, "box"};
    RadioButton r1{*this, "r1"}, r2{*this, "r2"}, r3{*this, "r3"}, r4{*this, "r4"};
    RadioButton other{*this, "other"};
    std::string clicks;
};
} // namespace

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
        auto& desde = static_cast<RadioButton&>(*f.find(c.desde));
        desde.setChecked(c.ticado);
        f.userFocus(desde);
        f.userKey(c.tecla);
        EXPECT_EQ(f.focused()->name(), c.foco);
        EXPECT_EQ(f.clicks, c.cliques);
        int ticados = 0;
        for (RadioButton* r : {&f.r1, &f.r2, &f.r3, &f.r4}) ticados += r->checked();
        if (*c.cliques) {
            EXPECT_TRUE(static_cast<RadioButton&>(*f.find(c.foco)).checked());
            EXPECT_EQ(ticados, 1);
        }
        EXPECT_TRUE(f.other.checked()); // another container keeps its own choice
    }
}

TEST(Form, KeyUpFollowsTheTypedOrDroppedKey) {
    ScriptedDialogs d;
    Clock clock;
    ToyForm f(d, clock);
    std::vector<std::string> seen;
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
struct Rows : GridData {
    std::vector<std::string> cells{"a", "b"};
    int current = 0;
    int rowCount() const override { return static_cast<int>(cells.size()); }
    bool numericField(const std::string& f) const override { return f == "n"; }
    std::string cellText(int r, const std::string&) const override { return cells[r]; }
    std::string editText(int r, const std::string&) const override { return cells[r]; }
    void setCellText(int r, const std::string&, const std::string& t) override {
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
    Rows rows;
    DataGrid g{*this, "g"};
    ProgressBar bar{*this, "bar"};
};
} // namespace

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
    f.g.setReadOnly(true);
    EXPECT_THROW(f.g.editCell(0, "t", "1"), std::invalid_argument);
    f.userSelectRow(f.g, 1);
    EXPECT_EQ(f.rows.current, 1);
    EXPECT_EQ(f.g.alignment(f.g.columns()[0]), GridColumn::Align::Left);
    EXPECT_EQ(f.g.alignment(f.g.columns()[1]), GridColumn::Align::Right);
    EXPECT_EQ(f.g.alignment(f.g.columns()[2]), GridColumn::Align::Center);
    f.g.setColumnVisible("n", false);
    EXPECT_FALSE(f.g.column("n")->visible);

    f.bar.setRange(0, 15);
    f.bar.setPosition(20);
    EXPECT_EQ(f.bar.position(), 15);
    f.bar.setRange(2, 3);
    EXPECT_EQ(f.bar.position(), 3);
    EXPECT_FALSE(f.bar.canFocus());
}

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
    f.userKey(Key::Down);
    EXPECT_EQ(f.rows.current, -1);
}

namespace {
// A screen with a panel that keeps the focus while it shows.
struct RingForm : Form {
    RingForm(Dialogs& d, const Clock& c) : Form(d, c) {
        setTabOrder({&a, &b, &usar, &fechar});
        for (Control* x : std::initializer_list<Control*>{&usar, &fechar}) x->setParent(&panel);
        panel.setVisible(false);
    }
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
