/*
 * Drives the promotion flags of a product family through a real screen and reads the N_Promocao
 * row back to see what was written. Flags change by two routes: the modal flags dialog, which
 * writes all seven values on Ok, and the two promotion fields, which ask on exit and then write
 * their single flag. Both routes share the values the screen remembers, so a write by one decides
 * whether the other sees a change. Each test loads a product first, then scripts the dialog or
 * queues an answer before the action that needs it.
 */
#include "PromocoesDb.h"
#include "promotions/TFormFlags.h"

#include <functional>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// Adds to the database fixture a scripted flags dialog and a text form of the family's row, so one
// string comparison covers all seven columns and tells NULL from 0.
class FlagsDb : public PromocoesDb {
protected:
    // Answers the next flags dialog: `passos` runs on it, then it is closed with Ok or not.
    void dialogo(std::function<void(TFormFlags&)> passos, bool ok) {
        // The handler runs only when a modal form opens, so it must be installed before the click.
        // It holds its own copies of the steps and the answer, and stays in place until the next
        // call replaces it.
        dialogs.onModal = [this, passos, ok](Form& f) {
            // Any other form here throws std::bad_cast before it is counted.
            auto& d = dynamic_cast<TFormFlags&>(f);
            ++abertos;
            // Taken before the steps run, so it holds what the screen passed to the dialog and not
            // what the test types.
            mostrados = {d.eFlag1.text(), d.eFlag2.text(), d.eFlag3.text(),  d.eFlag4.text(),
                         d.eFlag5.text(), d.eFlag6.text(), d.eFlagAbc.text()};
            if (passos) passos(d);
            d.userClick(ok ? static_cast<Control&>(d.btOk) : d.Button2);
            return d.modalResultOk();
        };
    }
    // "flag1 … flag6 abc" of a family, "-" for NULL; "none" without a row.
    std::string flags(long long ref) {
        Rows r = s.Qry_Geral.open("select Flag1, Flag2, Flag3, Flag4, Flag5, Flag6, Flag_Abc from N_Promocao "
                                  "where Produto = :p",
                                  {{":p", ref}});
        if (r.empty()) return "none";
        std::string out;
        for (const char* c : {"Flag1", "Flag2", "Flag3", "Flag4", "Flag5", "Flag6", "Flag_Abc"}) {
            const QVariant& v = r.value(0, c);
            out += (out.empty() ? "" : " ") + (v.isNull() ? std::string("-") : v.toString().toStdString());
        }
        return out;
    }
    // The write happens when focus leaves the field, so the text is set between the two focus
    // moves. An answer to the expected question must be queued before the call. The result is
    // always the row of family 1000001.
    std::string promoNumerica(const char* texto) {
        s.userFocus(s.ePromoNumerica);
        s.ePromoNumerica.setText(texto);
        s.userFocus(s.ePromoComissao);
        return flags(1000001);
    }

    int abertos = 0;
    std::vector<std::string> mostrados;
};

} // namespace

// The variant 5000001 is loaded, yet the flags come from the row of its reference 1000001.
TEST_F(FlagsDb, TheDialogShowsTheLoadedFlagsAndCancellingWritesNothing) {
    carrega("KORVANE", "5000001");
    dialogo([](TFormFlags& d) { d.eFlag1.setText("99"); }, false);
    s.userClick(s.btFlags);
    EXPECT_EQ(abertos, 1);
    EXPECT_EQ(mostrados, (std::vector<std::string>{"3", "12", "4", "5", "6", "7", "B"}));
    EXPECT_EQ(flags(1000001), "3 12 4 5 6 7 B");
    // The array counts from zero: index 0 is Flag1, still 3 after the cancelled 99.
    EXPECT_EQ(s.flagsPromocao.flag[0], 3);
}

TEST_F(FlagsDb, OkWritesAllSevenValuesAndKeepsThem) {
    carrega("KORVANE", "1000001");
    dialogo(
        [](TFormFlags& d) {
            d.eFlag1.setText("8");
            d.eFlag2.setText("5");
            d.eFlag3.setText("");       // an empty flag is 0
            d.eFlagAbc.setItemIndex(0); // the empty item is no letter
        },
        true);
    s.userClick(s.btFlags);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    // The trailing space is the separator before an empty Flag_Abc; a NULL letter would end in
    // "-".
    EXPECT_EQ(flags(1000001), "8 5 0 5 6 7 ");
    // Kept: the dialog opens with them, and the screen fields keep their text.
    EXPECT_EQ(s.ePromoNumerica.text(), "12");
    EXPECT_EQ(s.ePromoComissao.text(), "3");
    dialogo({}, false);
    s.userClick(s.btFlags);
    EXPECT_EQ(mostrados, (std::vector<std::string>{"8", "5", "0", "5", "6", "7", ""}));
}

// The dialog writes its untouched flags as 0, not NULL, when it creates the row.
TEST_F(FlagsDb, AFamilyWithoutFlagsGetsItsRow) {
    carrega("KORVANE", "1000020");
    dialogo(
        [](TFormFlags& d) {
            d.eFlagAbc.setText("Z");
            d.eFlag6.setText("999");
        },
        true);
    s.userClick(s.btFlags);
    EXPECT_EQ(mostrados, (std::vector<std::string>{"0", "0", "0", "0", "0", "0", ""}));
    EXPECT_EQ(flags(1000020), "0 0 0 0 0 999 Z");
}

TEST_F(FlagsDb, LeavingTheNumericPromotionAsksBeforeWritingFlagTwoAlone) {
    carrega("KORVANE", "1000001");
    EXPECT_EQ(promoNumerica("12"), "3 12 4 5 6 7 B"); // unchanged: no question
    EXPECT_TRUE(dialogs.shown.empty());

    // A refusal leaves the row and the remembered value at 12 but keeps 20 in the field, which is
    // why leaving it again asks again.
    dialogs.queueAnswer(false);
    EXPECT_EQ(promoNumerica("20"), "3 12 4 5 6 7 B");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Confirm);
    EXPECT_EQ(dialogs.shown[0].caption, "Confirmação");
    EXPECT_EQ(dialogs.shown[0].text, "Confirma a altaração da promoção numérica?");
    EXPECT_EQ(s.ePromoNumerica.text(), "20");

    dialogs.queueAnswer(true); // the same new value asks again
    EXPECT_EQ(promoNumerica("20"), "3 20 4 5 6 7 B");
    EXPECT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(promoNumerica("20"), "3 20 4 5 6 7 B"); // now remembered
    EXPECT_EQ(dialogs.shown.size(), 2u);
}

TEST_F(FlagsDb, LeavingThePromotionCommissionWritesFlagOneAndANewRowHasNoOtherFlags) {
    carrega("KORVANE", "1000020");
    dialogs.queueAnswer(true);
    s.userFocus(s.ePromoComissao);
    s.ePromoComissao.setText("4");
    s.userFocus(s.eQuantMaxima);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Confirma a altaração da promoção de comissão?");
    // Only Flag1 is given a value in the new row; the others stay NULL, unlike a row created
    // through the dialog.
    EXPECT_EQ(flags(1000020), "4 - - - - - -");
}

TEST_F(FlagsDb, AfterTheDialogTheFieldIsComparedWithTheWrittenFlag) {
    // Must run before the load, which is what brings Flag2 into the field.
    execSql(korvane, {"update N_Promocao set Flag2 = 3 where Produto = 1000001"});
    carrega("KORVANE", "1000001");
    ASSERT_EQ(s.ePromoNumerica.text(), "3");
    dialogo([](TFormFlags& d) { d.eFlag2.setText("5"); }, true);
    s.userClick(s.btFlags);
    ASSERT_EQ(flags(1000001), "3 5 4 5 6 7 B");
    dialogs.queueAnswer(true);
    // The field has read 3 since the load, while the dialog wrote 5. Compared with the loaded
    // value, 3 would look unchanged and the row would keep 5.
    EXPECT_EQ(promoNumerica("3"), "3 3 4 5 6 7 B");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Confirma a altaração da promoção numérica?");
}

TEST_F(FlagsDb, ABadNumberInTheFieldIsReportedAndWritesNothing) {
    carrega("KORVANE", "1000001");
    // Text that is not an integer, and integers that do not fit the INTEGER column.
    for (const char* texto : {"1x", "4294967346", "2147483648", "-2147483649"}) {
        dialogs.shown.clear();
        // A yes is waiting, so a question asked by mistake would be accepted and show up in the
        // row. 4294967346 is 2^32 + 50 and would pass as 50 if cut to 32 bits.
        dialogs.queueAnswer(true);
        promoNumerica(texto);
        // Said when the field is left, naming it; the field keeps the focus and nothing is asked.
        ASSERT_EQ(dialogs.shown.size(), 1u) << texto;
        EXPECT_EQ(dialogs.shown.back().kind, Dialogs::Kind::Message) << texto;
        const std::string como = std::string(texto) == "1x"
                                     ? " não é um número: "
                                     : " não cabe num número inteiro (de -2.147.483.648 a 2.147.483.647): ";
        EXPECT_EQ(dialogs.shown.back().text, "O valor de Prom. Numér." + como + texto);
        EXPECT_EQ(s.focused(), &s.ePromoNumerica);
        EXPECT_EQ(flags(1000001), "3 12 4 5 6 7 B") << texto;
        s.ePromoNumerica.setText("12");
    }
}

// 4294967297 is 2^32 + 1, so a wrapped read would store 1 in Flag3 instead of 0. 2147483647 is the
// largest value that fits and is kept whole.
TEST_F(FlagsDb, AFlagTooLargeForItsColumnReadsAsNoNumber) {
    carrega("KORVANE", "1000001");
    // The dialog reads text that is not an integer as 0; a value past 32 bits is not one.
    dialogo(
        [](TFormFlags& d) {
            d.eFlag1.setText("99999999999");
            d.eFlag2.setText("2147483647");
            d.eFlag3.setText("4294967297");
        },
        true);
    s.userClick(s.btFlags);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(flags(1000001), "0 2147483647 0 5 6 7 B");
}
