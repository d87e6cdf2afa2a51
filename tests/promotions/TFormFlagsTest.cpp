/*
 * Drives the flags form with simulated keys and clicks, without any widgets, and checks its texts,
 * focus and closing result. Each test first calls mostra, which loads the values and puts the
 * focus on the first flag, then acts through userKey, userClick or direct setters. Results are
 * read from the controls or gathered back through valores.
 */
#include "promotions/TFormFlags.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

class Flags : public ::testing::Test {
protected:
    void digita(const std::string& teclas) {
        for (char c : teclas) f.userKey(Key::Char, c);
    }
    // Members are built in declaration order, so these two must stay above f, which is constructed
    // from them.
    ScriptedDialogs dialogs;
    Clock clock;
    TFormFlags f{dialogs, clock};
};

} // namespace

TEST_F(Flags, ShowsTheStoredValuesWithTheFocusOnTheFirstFlag) {
    f.mostra({{1, 22, 333, 0, 5, 6}, "C"});
    EXPECT_EQ(f.caption, "Flags");
    std::vector<std::string> textos;
    for (Edit* e : f.flags) textos.push_back(e->text());
    EXPECT_EQ(textos, (std::vector<std::string>{"1", "22", "333", "0", "5", "6"}));
    EXPECT_EQ(f.eFlagAbc.itemIndex(), 3);
    EXPECT_EQ(f.focused(), &f.eFlag1);
    EXPECT_EQ(f.eFlag3.caption(), "Flag 3");
    EXPECT_EQ(f.btOk.caption(), "Ok");
    EXPECT_EQ(f.Button2.caption(), "Cancelar");
    // A blank item comes before the 26 letters, which is why C sits at index 3.
    ASSERT_EQ(f.eFlagAbc.items().size(), 27u);
    EXPECT_EQ(f.eFlagAbc.items().front(), "");
    EXPECT_EQ(f.eFlagAbc.items().back(), "Z");

    // An empty letter picks the blank item 0; ? and ab match no item, so the index is -1.
    for (const char* letra : {"", "?", "ab"}) {
        f.mostra({{}, letra});
        EXPECT_EQ(f.eFlagAbc.itemIndex(), *letra ? -1 : 0) << letra;
    }
}

TEST_F(Flags, OnlyDigitsAndAtMostThreeOfThemAreTyped) {
    struct Caso {
        const char* teclas;
        const char* texto;
    };
    // 999, Backspace, 8 fills the field, drops the last 9 and adds 8, giving 998. A alone is
    // refused, so the selected 4 survives.
    for (Caso c : {Caso{"7", "7"}, Caso{"1a2", "12"}, Caso{"1234", "123"}, Caso{"-1,5 x", "15"}, Caso{"999\b8", "998"},
                   Caso{"A", "4"}}) {
        SCOPED_TRACE(c.teclas);
        f.mostra({{4, 0, 0, 0, 0, 0}, ""}); // the focused flag's text is selected: typing replaces it
        for (char ch : std::string(c.teclas)) f.userKey(ch == '\b' ? Key::Backspace : Key::Char, ch);
        EXPECT_EQ(f.eFlag1.text(), c.texto);
        EXPECT_EQ(f.focused(), &f.eFlag1);
    }
}

TEST_F(Flags, EnterFollowsTheTabOrderAndPressesTheButtons) {
    f.mostra({});
    std::vector<std::string> ordem;
    for (int i = 0; i < 7; ++i) {
        f.userKey(Key::Enter);
        ordem.push_back(f.focused()->name());
    }
    EXPECT_EQ(ordem, (std::vector<std::string>{"eFlag2", "eFlag3", "eFlag4", "eFlag5", "eFlag6", "eFlagAbc", "btOk"}));
    std::vector<std::string> tab;
    for (Control* c : f.tabOrder()) tab.push_back(c->name());
    EXPECT_EQ(tab, (std::vector<std::string>{"eFlag1", "eFlag2", "eFlag3", "eFlag4", "eFlag5", "eFlag6", "eFlagAbc",
                                             "btOk", "Button2"}));
    f.userKey(Key::Enter);
    EXPECT_TRUE(f.closed());
    EXPECT_TRUE(f.modalResultOk());
}

TEST_F(Flags, TheButtonsAndEscCloseTheDialog) {
    struct Caso {
        const char* como;
        bool ok;
    };
    for (Caso c : {Caso{"btOk", true}, Caso{"Button2", false}, Caso{"Esc", false}}) {
        SCOPED_TRACE(c.como);
        // A new form for each case, so a close from the previous one can't satisfy closed().
        TFormFlags d(dialogs, clock);
        d.mostra({});
        if (std::string(c.como) == "Esc") d.userKey(Key::Esc);
        else d.userClick(*d.find(c.como));
        EXPECT_TRUE(d.closed());
        EXPECT_EQ(d.modalResultOk(), c.ok);
    }
}

TEST_F(Flags, ReadsEmptyOrUnreadableFlagsAsZeroAndTheEmptyItemAsNoLetter) {
    f.mostra({{1, 2, 3, 4, 5, 6}, "A"});
    f.eFlag1.setText("");
    // setText skips the key filter, so text that can't be typed gets in: x9 reads as 0, while the
    // spaces around 42 are ignored.
    f.eFlag2.setText("x9");
    f.eFlag3.setText(" 42 ");
    TFormFlags::Valores v = f.valores();
    EXPECT_EQ(v.flag, (std::array<long long, 6>{0, 0, 42, 4, 5, 6}));
    EXPECT_EQ(v.abc, "A");
    f.eFlagAbc.setItemIndex(0);
    EXPECT_EQ(f.valores().abc, "");
    f.eFlagAbc.setItemIndex(-1);
    EXPECT_EQ(f.valores().abc, "");
}
