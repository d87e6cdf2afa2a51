/*
 * Checks how focus and text move on the main form when keys are pressed and labels clicked, with
 * no database behind it. The fixture starts the form without a connection and fills the code
 * labels by hand, since no product load does it. Each test puts the focus somewhere, sends a key
 * or click, and looks at where the focus ended.
 */
#include "UTarvelo/TFormPrincipal.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

// The main screen without a database: the panel's keys, label clicks and the flag fields' keys.
class Painel : public ::testing::Test {
protected:
    Painel() : s(dialogs, clock, {}) {
        s.startWithoutDatabase("Tarvelo", "ANA");
        for (Label* l : {&s.Label84, &s.Label90, &s.Label106, &s.Label118, &s.Label121}) l->setEnabled(true);
        s.Label84.setCaption("5000001");
        s.Label90.setCaption("6000001");
        s.Label106.setCaption("7000001");
        s.Label118.setCaption("8000001");
        s.Label121.setCaption("9000001");
    }
    ScriptedDialogs dialogs;
    Clock clock;
    // Declared after dialogs and clock because its constructor receives them, and members are
    // initialised in declaration order.
    TFormPrincipal s;
};

} // namespace

// Enter follows the order of the list below, skips disabled fields and ends at eData when none is
// left. From eQde503 with only eQde701 and eQde80 also enabled, it passes over eQde60 and lands on
// eQde701.
TEST_F(Painel, EnterInAQuantityFieldGoesToTheNextEnabledOneOrToTheDate) {
    struct Caso {
        Edit* de;
        std::vector<Edit*> habilitados;
        Edit* para;
    };
    std::vector<Edit*> todos = {&s.eQde501, &s.eQde502, &s.eQde503, &s.eQde60, &s.eQde701,
                                &s.eQde702, &s.eQde703, &s.eQde704, &s.eQde80};
    const std::vector<Caso> casos = {
        {&s.eQde501, todos, &s.eQde502},
        {&s.eQde502, todos, &s.eQde503},
        {&s.eQde503, todos, &s.eQde60},
        {&s.eQde503, {&s.eQde503, &s.eQde701, &s.eQde80}, &s.eQde701},
        {&s.eQde503, {&s.eQde503, &s.eQde80}, &s.eQde80},
        {&s.eQde503, {&s.eQde503}, &s.eData},
        {&s.eQde60, todos, &s.eQde701},
        {&s.eQde60, {&s.eQde60, &s.eQde80}, &s.eQde80},
        {&s.eQde60, {&s.eQde60}, &s.eData},
        {&s.eQde701, todos, &s.eQde702},
        {&s.eQde702, todos, &s.eQde703},
        {&s.eQde703, todos, &s.eQde704},
        {&s.eQde704, todos, &s.eQde80},
        {&s.eQde704, {&s.eQde704}, &s.eData},
        {&s.eQde80, todos, &s.eData},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.de->name() + " with " + std::to_string(c.habilitados.size()) + " enabled");
        // Sets the whole list on every pass, so fields enabled by an earlier case do not carry
        // over. The starting field is in each case's own list.
        for (Edit* e : todos)
            e->setEnabled(std::find(c.habilitados.begin(), c.habilitados.end(), e) != c.habilitados.end());
        s.userFocus(*c.de);
        s.userKey(Key::Enter);
        EXPECT_EQ(s.focused(), c.para);
    }
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
}

TEST_F(Painel, ACodeLabelOpensItsVariant) {
    Label* rotulos[] = {&s.Label84, &s.Label90, &s.Label106, &s.Label118, &s.Label121};
    const char* codigos[] = {"5000001", "6000001", "7000001", "8000001", "9000001"};
    for (int i = 0; i < 5; ++i) {
        // Moves the focus off eCodigo first; otherwise the focus check would already hold from the
        // previous pass.
        s.userFocus(s.eNF);
        rotulos[i]->setCaption(codigos[i]); // leaving a code empties the panel
        rotulos[i]->setEnabled(true);
        s.userClick(*rotulos[i]);
        EXPECT_EQ(s.eCodigo.text(), codigos[i]) << rotulos[i]->name();
        EXPECT_EQ(s.focused(), &s.eCodigo);
        EXPECT_TRUE(s.eCodigo.selected());
    }
    // A disabled label is not clicked.
    s.userFocus(s.eNF);
    // A code different from the label's, so a click that wrongly got through would show in the
    // text.
    s.eCodigo.setText("1000001");
    s.Label90.setCaption("6000001");
    s.Label90.setEnabled(false);
    s.userClick(s.Label90);
    EXPECT_EQ(s.eCodigo.text(), "1000001");
    EXPECT_EQ(s.focused(), &s.eNF);
}

TEST_F(Painel, ThePromotionCommissionMovesOnWithEnterAndBackWithBackspace) {
    s.userFocus(s.ePromoComissao);
    s.userKey(Key::Enter);
    // The form itself is asked for the next control, so this holds whatever follows in the tab
    // order, while Backspace has one fixed target.
    EXPECT_EQ(s.focused(), s.nextInTabOrder(&s.ePromoComissao, true));
    s.userFocus(s.ePromoComissao);
    s.userKey(Key::Backspace);
    EXPECT_EQ(s.focused(), &s.ePromoNumerica);
    // The numeric promotion keeps the shared rule: Enter moves on as well.
    s.userKey(Key::Enter);
    EXPECT_EQ(s.focused(), &s.ePromoComissao);
}
