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
    f.b.OnEnter = [&] { trace += "+b"; f.focus(f.a); };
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
