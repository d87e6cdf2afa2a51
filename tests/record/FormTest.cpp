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
