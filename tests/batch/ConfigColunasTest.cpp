/*
 * Checks how the column configuration of the spreadsheet import is turned into INI text, parsed
 * back, written to disk without losing the old file, edited on its screen and kept as named
 * layouts. Most cases start from configCheia, where each item has a distinct value, and compare
 * whole configurations or whole file texts. The file cases work in a temporary folder of their
 * own. The screen cases drive TFormConfig through simulated focus, keys and clicks, with
 * ScriptedDialogs supplying queued answers and recording each box, so an answer has to be queued
 * before the click that asks for it.
 */
#include "batch/ConfigColunas.h"
#include "batch/TFormConfig.h"
#include "support/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

// Gives the bytes as they are on disk. A file that cannot be opened gives "<missing>", so a
// comparison tells a file that is gone from one that is there but empty.
std::string leArquivo(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

// Returns void because ASSERT_TRUE can only be used in a function without a result; a failed open
// leaves this helper alone, and the calling test goes on. No text mode is asked for, so the bytes
// land as given.
void escreveArquivo(const QString& path, const std::string& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

// Every item with a value of its own, so that a key written under another key's name shows.
ConfigColunas configCheia() {
    ConfigColunas c;
    c.Cabecalho = 3;
    c.Aba = 2;
    c.Codigo = "A";
    c.Empresa = "B";
    c.Origem = "C";
    c.Flag = {"D", "E", "F", "G", "H", "I"};
    c.ABC = "J";
    c.Compras = {"K", "L", "M"};
    c.Obs = "N";
    // n runs on across the tables, so no two price letters are equal: n = 0 gives "PA", n = 25
    // gives "PZ" and n = 26 gives "QA".
    int n = 0;
    for (int t = 0; t < kTabelas; ++t) {
        TTabela& tb = c.tabelas[t];
        for (int i = 0; i < 6; ++i, ++n) tb.Preco[i] = std::string{char('P' + n / 26), char('A' + n % 26)};
        // The file has no Quantidade key for the normal and 90 000 tables, and no EntraSaiTabela
        // for the normal one. A value set there would be lost in writing, and the comparison after
        // reading back would fail.
        if (t != kNormal && t != k90000) tb.Quantidade = std::string("R") + char('A' + t);
        if (t != kNormal) tb.EntraSaiTabela = std::string("T") + char('A' + t);
        // Spreads the three kinds of rule over the tables: indexes 0 and 3 get 0, 1 and 4 get 1, 2
        // and 5 get -1. Rule 2 does not occur here; the cases that need it set it themselves.
        tb.RegraPrecoCalculo = t % 3 == 2 ? -1 : t % 3;
        // Ativa is worked out from the price letters and has no key in the file, so it has to be
        // computed again after prices are set by hand.
        tb.calculaAtiva();
    }
    return c;
}

} // namespace

// Pins the exact text, not just its meaning: the order of sections and keys, a blank line between
// sections but none after the last, and empty items written as a key with nothing after the equals
// sign. A key added or moved in the writer has to be changed here too.
TEST(ConfigColunasFile, IsWrittenInTheFixedKeyOrder) {
    ConfigColunas c;
    c.Cabecalho = 1;
    c.Aba = 1;
    c.Codigo = "A";
    c.Empresa = "AB";
    c.tabelas[kNormal].Preco[0] = "C";
    c.tabelas[k50000].RegraPrecoCalculo = 2;
    // -1 stands for no rule chosen and is written as a number like the others, not left empty; an
    // empty value would not keep the difference from rule 0.
    c.tabelas[k90000].RegraPrecoCalculo = -1;
    const std::string esperado =
        "[LINHA]\nCabecalho=1\n\n[ABA]\nAba=1\n\n"
        "[COLUNA]\nCodigo=A\nEmpresa=AB\nOrigem=\nFlag1=\nFlag2=\nFlag3=\nFlag4=\nFlag5=\nFlag6=\nABC=\n\n"
        "[COMPRAS]\nCOMPRAS1=\nCOMPRAS2=\nCOMPRAS3=\nOBS=\n\n"
        "[NORMAL]\nPreco1=C\nPreco2=\nPreco3=\nPreco4=\nPreco5=\nPreco6=\nRegraPrecoCalculo=0\n\n"
        "[50000]\nPreco1=\nPreco2=\nPreco3=\nPreco4=\nPreco5=\nPreco6=\nQuantidade=\nEntraSaiTabela="
        "\nRegraPrecoCalculo=2\n\n"
        "[60000]\nPreco1=\nPreco2=\nPreco3=\nPreco4=\nPreco5=\nPreco6=\nQuantidade=\nEntraSaiTabela="
        "\nRegraPrecoCalculo=0\n\n"
        "[70000]\nPreco1=\nPreco2=\nPreco3=\nPreco4=\nPreco5=\nPreco6=\nQuantidade=\nEntraSaiTabela="
        "\nRegraPrecoCalculo=0\n\n"
        "[80000]\nPreco1=\nPreco2=\nPreco3=\nPreco4=\nPreco5=\nPreco6=\nQuantidade=\nEntraSaiTabela="
        "\nRegraPrecoCalculo=0\n\n"
        "[90000]\nPreco1=\nPreco2=\nPreco3=\nPreco4=\nPreco5=\nPreco6=\nEntraSaiTabela=\nRegraPrecoCalculo=-1\n";
    EXPECT_EQ(textoConfigColunas(c), esperado);
}

// Compares the configuration as a whole, so an item that the writer and the reader do not both
// handle shows up as a difference, thanks to the distinct values of configCheia.
TEST(ConfigColunasFile, WhatIsWrittenReadsBackTheSame) {
    QTemporaryDir dir;
    const ConfigColunas c = configCheia();
    gravaConfigColunas(dir.path(), c);
    ConfigColunas lida;
    ASSERT_TRUE(leConfigColunas(dir.path(), lida));
    EXPECT_EQ(lida, c);
    // Writing what was read gives the same bytes.
    const std::string antes = leArquivo(QDir(dir.path()).filePath(kConfigColunasFile));
    // A second round over the existing file also shows that writing replaces the old content
    // instead of adding to it.
    gravaConfigColunas(dir.path(), lida);
    EXPECT_EQ(leArquivo(QDir(dir.path()).filePath(kConfigColunasFile)), antes);
}

TEST(ConfigColunasFile, AMissingFileLeavesEverythingEmptyAndMissingKeysTakeTheirDefaults) {
    QTemporaryDir dir;
    // Starts from a full configuration so that the comparison with an empty one proves the reader
    // clears what the caller passed in, even when it returns false.
    ConfigColunas c = configCheia();
    EXPECT_FALSE(leConfigColunas(dir.path(), c));
    EXPECT_EQ(c, ConfigColunas{});
    // A missing file leaves both numbers at 0, while a file that is there but lacks the keys gives
    // 1 and 1, as the first case below shows. Callers can tell the two apart by these values as
    // well as by the result.
    EXPECT_EQ(c.Cabecalho, 0);
    EXPECT_EQ(c.Aba, 0);

    // The cases in turn: an empty text, a single key, a price of blanks that does not make the
    // table active, sections and keys in other letter case, and a comment line with an empty
    // number and a repeated key. An empty Cabecalho takes its default of 1, and of two Codigo
    // lines the first wins, so the result is "A" and not "Z".
    struct Caso {
        const char* texto;
        int cabecalho, aba, regraNormal, regra50;
        const char* codigo;
        bool normalAtiva;
    } casos[] = {
        {"", 1, 1, 0, 0, "", false},
        {"[COLUNA]\nCodigo=B\n", 1, 1, 0, 0, "B", false},
        {"[LINHA]\nCabecalho=4\n[NORMAL]\nPreco1=  \nRegraPrecoCalculo=1\n", 4, 1, 1, 0, "", false},
        {"[linha]\ncabecalho=7\n[Aba]\nABA=3\n[normal]\npreco2=c\n[50000]\nRegraPrecoCalculo=-1\n", 7, 3, 0, -1, "",
         true},
        {"; a comment\n[LINHA]\nCabecalho=\n[COLUNA]\nCodigo=A\nCodigo=Z\n", 1, 1, 0, 0, "A", false},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.texto);
        const ConfigColunas r = parseConfigColunas(k.texto, "config_columns.ini");
        EXPECT_EQ(r.Cabecalho, k.cabecalho);
        EXPECT_EQ(r.Aba, k.aba);
        EXPECT_EQ(r.tabelas[kNormal].RegraPrecoCalculo, k.regraNormal);
        EXPECT_EQ(r.tabelas[k50000].RegraPrecoCalculo, k.regra50);
        EXPECT_EQ(r.Codigo, k.codigo);
        EXPECT_EQ(r.tabelas[kNormal].Ativa, k.normalAtiva);
        EXPECT_FALSE(r.tabelas[k60000].Ativa);
    }
}

// A price letter of blanks is no letter, whatever fills the configuration.
TEST(ConfigColunas, OnlyAPriceLetterThatIsNotBlankMakesATableActive) {
    // Covers blanks, a tab, and a letter with blanks around it, in the first and the last of the
    // six prices, so that a check that stops early or looks only at the first price fails.
    struct Caso {
        std::array<std::string, 6> precos;
        bool ativa;
    } casos[] = {
        {{"  ", "", "", "", "", ""}, false},
        {{"", "", "", "", "", "\t "}, false},
        {{"", "", "", "", "", " F "}, true},
        {{"C", "", "", "", "", ""}, true},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE("'" + k.precos[0] + "' … '" + k.precos[5] + "'");
        ConfigColunas c;
        c.tabelas[k70000].Preco = k.precos;
        c.tabelas[k70000].EntraSaiTabela = "T"; // other letters do not count
        c.tabelas[k70000].Quantidade = "Q";
        c.tabelas[k70000].calculaAtiva();
        EXPECT_EQ(c.tabelas[k70000].Ativa, k.ativa);
        // The other tables are left empty, so the answer for the whole configuration has to follow
        // this one table.
        EXPECT_EQ(c.algumaAtiva(), k.ativa);
    }
}

// The first half fixes what is accepted: quotes of either kind are removed, blanks inside them are
// trimmed, letters become upper case and CRLF line ends are not part of a value. The second half
// fixes the message for each kind of refusal, with the path, section and key it names.
TEST(ConfigColunasFile, IsReadAsWindowsReadsItAndABadLineOrNumberIsReported) {
    // Longer than a column setting may be. Behind a semicolon it is a comment, so its length must
    // not cause an error, and Codigo stays empty.
    const std::string longa(300, 'x');
    struct Caso {
        std::string texto;
        std::string codigo, empresa;
    } casos[] = {
        {"[COLUNA]\nCodigo=A\nEmpresa=\"C\"\n", "A", "C"},
        {"[COLUNA]\n;Codigo=" + longa + "\nEmpresa=' d '\n", "", "D"},
        {"[COLUNA]\r\nCodigo=xfd\r\nEmpresa=B\r\n", "XFD", "B"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.texto);
        const ConfigColunas r = parseConfigColunas(k.texto, "x.ini");
        EXPECT_EQ(r.Codigo, k.codigo);
        EXPECT_EQ(r.Empresa, k.empresa);
    }
    // The numbers sit on both sides of each limit. 9999999999 does not fit in 32 bits and is
    // reported as not being a whole number, while 2147483647 fits and is reported as out of range.
    // XFE is the column right after XFD, the last one allowed.
    struct Erro {
        const char* texto;
        const char* mensagem;
    } erros[] = {
        {"[LINHA]\nCabecalho=1.5\n", "/h/config_columns.ini: [LINHA] Cabecalho '1.5' não é um número inteiro"},
        {"[ABA]\nAba=dois\n", "/h/config_columns.ini: [ABA] Aba 'dois' não é um número inteiro"},
        {"[NORMAL]\nRegraPrecoCalculo=9999999999\n",
         "/h/config_columns.ini: [NORMAL] RegraPrecoCalculo '9999999999' não é um número inteiro"},
        {"[COLUNA]\nCodigo=A\nEmpresa B\n", "/h/config_columns.ini, linha 3: "},
        // Header line and sheet number within their bounds, whatever fits in 32 bits.
        {"[LINHA]\nCabecalho=2147483647\n",
         "/h/config_columns.ini: [LINHA] Cabecalho 2147483647 não é uma linha de 0 a 1048575"},
        {"[LINHA]\nCabecalho=-2147483648\n",
         "/h/config_columns.ini: [LINHA] Cabecalho -2147483648 não é uma linha de 0 a 1048575"},
        {"[LINHA]\nCabecalho=1048576\n",
         "/h/config_columns.ini: [LINHA] Cabecalho 1048576 não é uma linha de 0 a 1048575"},
        {"[ABA]\nAba=0\n", "/h/config_columns.ini: [ABA] Aba 0 não é um número de aba de 1 a 4096"},
        {"[ABA]\nAba=4097\n", "/h/config_columns.ini: [ABA] Aba 4097 não é um número de aba de 1 a 4096"},
        // A column setting is one to three letters up to XFD: a digit would read other rows' cells.
        {"[COLUNA]\nCodigo=A1\n",
         "/h/config_columns.ini: [COLUNA] Codigo 'A1' não é uma coluna (de uma a três letras, de A a XFD)"},
        {"[COLUNA]\nCodigo=A\\n\n",
         "/h/config_columns.ini: [COLUNA] Codigo 'A\\n' não é uma coluna (de uma a três letras, de A a XFD)"},
        {"[NORMAL]\nPreco3=XFE\n",
         "/h/config_columns.ini: [NORMAL] Preco3 'XFE' não é uma coluna (de uma a três letras, de A a XFD)"},
        {"[70000]\nQuantidade=ABCD\n",
         "/h/config_columns.ini: [70000] Quantidade 'ABCD' não é uma coluna (de uma a três letras, de A a XFD)"},
        {"[COMPRAS]\nOBS=A B\n",
         "/h/config_columns.ini: [COMPRAS] OBS 'A B' não é uma coluna (de uma a três letras, de A a XFD)"},
    };
    for (const auto& k : erros) {
        SCOPED_TRACE(k.texto);
        try {
            parseConfigColunas(k.texto, "/h/config_columns.ini");
            // Looking for the message at position 0 and expecting 0 back is a test of the
            // beginning only. The broken-line case needs this, since its expected text stops after
            // the line number.
            ADD_FAILURE() << "read without error";
        } catch (const ConfigError& e) { EXPECT_EQ(std::string(e.what()).rfind(k.mensagem, 0), 0u) << e.what(); }
    }
}

// Takes values through the writer and then the parser, without a file. What comes back is in
// normal form, so a configuration with blanks or small letters does not equal itself after a round
// trip; only one already in normal form does.
TEST(ConfigColunasFile, ValuesWithBlanksOrQuotesAroundThemReadBackAsTheirLettersInUpperCase) {
    ConfigColunas c;
    c.Cabecalho = 1;
    c.Aba = 1;
    c.Codigo = " A";
    c.Empresa = "b";
    c.Origem = " c ";
    c.Obs = "D ";
    const ConfigColunas r = parseConfigColunas(textoConfigColunas(c), "x.ini");
    EXPECT_EQ(r.Codigo, "A");
    EXPECT_EQ(r.Empresa, "B");
    EXPECT_EQ(r.Origem, "C");
    EXPECT_EQ(r.Obs, "D");
}

// Keeps a damaged file from filling an error box: 100 000 letters are cut to 40 and an ellipsis,
// and the full length follows with its thousands set apart by a blank.
TEST(ConfigColunasFile, AValueOfAnyLengthIsQuotedInTheMessageByItsFirstFortyCharacters) {
    try {
        parseConfigColunas("[COLUNA]\nCodigo=" + std::string(100000, 'A') + "\n", "c.ini");
        ADD_FAILURE() << "read without error";
    } catch (const ConfigError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "c.ini: [COLUNA] Codigo '" + std::string(40, 'A') +
                      "…' (100 000 caracteres) não é uma coluna (de uma a três letras, de A a XFD)");
    }
}

TEST(ConfigColunasFile, AFileThatCannotBeWrittenLeavesTheOldOneAsItWas) {
    QTemporaryDir dir;
    // The folder does not exist and is not created; the write fails with ConfigError.
    EXPECT_THROW(gravaConfigColunas(QDir(dir.path()).filePath("missing/folder"), configCheia()), ConfigError);
    const QString path = QDir(dir.path()).filePath(kConfigColunasFile);
    escreveArquivo(path, "[LINHA]\nCabecalho=5\n");
    ConfigColunas c = configCheia();
    // A line break would split the value into a second line, which would read back as something
    // else, so the writer refuses the whole configuration before the old file is touched.
    c.Codigo = "A\nB"; // a value no INI line can hold
    EXPECT_THROW(gravaConfigColunas(dir.path(), c), ConfigError);
    EXPECT_EQ(leArquivo(path), "[LINHA]\nCabecalho=5\n");
    // Hidden files are listed too, so a temporary file left behind by the refused write would be
    // noticed even if its name began with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{kConfigColunasFile});
}

// The fault of a full disk: the configuration replaced by an empty file. The old one must survive.
TEST(ConfigColunasFile, AFullDiskOrAFailedWriteLeavesTheOldFileAsItWas) {
    const std::string antigo = textoConfigColunas(configCheia());
    // Tries to write a configuration that differs from the old one in Codigo, "ZZ" instead of "A".
    // If the refused write got through in part or in full, the comparison with the old text would
    // fail. The reason is looked for anywhere in the message, as the rest of it names the file.
    auto expectRefused = [&](const QString& dir, const char* reason) {
        ConfigColunas nova = configCheia();
        nova.Codigo = "ZZ";
        try {
            gravaConfigColunas(dir, nova);
            ADD_FAILURE() << "written";
        } catch (const ConfigError& e) { EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what(); }
        EXPECT_EQ(leArquivo(QDir(dir).filePath(kConfigColunasFile)), antigo);
    };
    {
        QTemporaryDir dir;
        gravaConfigColunas(dir.path(), configCheia());
        // The full text is far longer than this limit, so the write is cut short. The limit is
        // declared after the first write, which has to succeed, and its scope ends before the
        // tmpfs part writes.
        test::FileSizeLimit limit(100);
        expectRefused(dir.path(), "o arquivo passa do tamanho permitido");
    }
    test::FullTmpfs disk;
    // By now the size limit part has run, so a user who is not root still gets that half checked;
    // only the full disk is skipped.
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    // The old file has to be in place before the disk is filled, otherwise there would be nothing
    // to preserve.
    gravaConfigColunas(disk.path(), configCheia());
    disk.fill();
    expectRefused(disk.path(), "não há espaço livre no disco");
    // Only the filler and the configuration may be left: a temporary file abandoned by the failed
    // write would show up here.
    EXPECT_EQ(test::namesIn(disk.path()), (QStringList{".filler", kConfigColunasFile}));
}

// Opening a FIFO for reading normally waits until some process opens it for writing. Nobody does
// here, so a reader that opened the path without looking at its type first, or without a
// non-blocking open, would hang the test instead of failing it.
TEST(ConfigColunasFile, AFifoInTheFilesPlaceIsRefusedWithoutBlocking) {
    QTemporaryDir dir;
    ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(dir.path()).filePath(kConfigColunasFile)).constData(), 0600), 0);
    ConfigColunas c;
    try {
        leConfigColunas(dir.path(), c);
        ADD_FAILURE() << "read";
    } catch (const ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find("não é um arquivo comum"), std::string::npos) << e.what();
    }
}

// --- the screen ------------------------------------------------------------------------------

namespace {

// Gives each screen test a folder, scripted dialogs and a form over them. The order of the fields
// matters: f is built from dialogs, clock and dir, so they have to be declared before it, and they
// are destroyed after it.
struct ConfigScreen : ::testing::Test {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    Clock clock;
    TFormConfig f{dialogs, clock, dir.path()};
    QString path() const { return QDir(dir.path()).filePath(kConfigColunasFile); }
    // Types over the old content through the form's key handling, so filters on keys apply, unlike
    // with setText. Characters are sent one byte at a time, so s has to be plain ASCII; an
    // accented letter would arrive in pieces.
    void digita(Edit& e, const std::string& s) {
        f.userFocus(e);
        e.selectAll();
        for (char ch : s) f.userKey(Key::Char, ch);
    }
    // Sets the index first and then clicks, so that the form reacts to the new choice and not to
    // the former one.
    void escolhe(ComboBox& c, int index) {
        c.setItemIndex(index);
        f.userClick(c);
    }
};

// Puts the text and the enabled state of each price in one string: "PA" is an enabled field, "x" a
// disabled and empty one, and "xPB" would be a field disabled but not emptied. One comparison thus
// checks both effects of a rule.
std::vector<std::string> estado(const TFormConfig::Coluna& c) {
    std::vector<std::string> v;
    for (Edit* e : c.precos) v.push_back((e->enabled() ? "" : "x") + e->text());
    return v;
}

} // namespace

TEST_F(ConfigScreen, ThePriceRuleEnablesAndEmptiesThePriceFields) {
    ConfigColunas c = configCheia();
    // Rule 0 leaves only the first price open, rule 1 all six, rule 2 none, and -1 behaves like 1.
    // The same form is filled again for each case, so fields disabled by one case have to open
    // again in the next.
    struct Caso {
        int regra;
        std::vector<std::string> normal;
    } casos[] = {
        {0, {"PA", "x", "x", "x", "x", "x"}},
        {1, {"PA", "PB", "PC", "PD", "PE", "PF"}},
        {2, {"x", "x", "x", "x", "x", "x"}},
        {-1, {"PA", "PB", "PC", "PD", "PE", "PF"}},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.regra);
        c.tabelas[kNormal].RegraPrecoCalculo = k.regra;
        f.mostra(c);
        EXPECT_EQ(estado(f.colunas[kNormal]), k.normal);
        EXPECT_EQ(f.eRegraNr.itemIndex(), k.regra);
    }
    // A field emptied by one rule stays empty when another rule enables it again.
    c.tabelas[kNormal].RegraPrecoCalculo = 0;
    f.mostra(c);
    // Changes a promotion table's rule first, to show that the copying runs one way only, from the
    // normal table to the others.
    escolhe(f.eRegra50, 1);
    EXPECT_EQ(f.eRegraNr.itemIndex(), 0) << "a promotion rule is not copied back";
    escolhe(f.eRegraNr, 1);
    EXPECT_EQ(estado(f.colunas[kNormal]), (std::vector<std::string>{"PA", "", "", "", "", ""}));
    // The normal rule goes to the four editable promotion tables, not to the 90 000 one.
    escolhe(f.eRegraNr, 2);
    for (int t : {k50000, k60000, k70000, k80000}) {
        EXPECT_EQ(f.colunas[t].regra->itemIndex(), 2) << t;
        EXPECT_EQ(estado(f.colunas[t]), std::vector<std::string>(6, "x")) << t;
        EXPECT_FALSE(f.colunas[t].quantidade->text().empty()) << "quantity untouched";
    }
    EXPECT_EQ(f.eRegra90.itemIndex(), -1) << "the disabled list is not set";
    // The letter set by configCheia: table index 5, first price, so n = 30, and 30 / 26 = 1 gives
    // Q while 30 % 26 = 4 gives E. It is still there, so rule 2 did not empty this table.
    EXPECT_EQ(f.e90Preco1.text(), "QE");
}

// The check box says that a table has prices but no column letter for entering or leaving it. Only
// the 50 000 table fits: 60 000 has a letter, 70 000 has no prices and 80 000 has just a quantity.
// It follows the fields, so clearing the prices also clears the check.
TEST_F(ConfigScreen, LimparAndTheDisplayOnlyIndicator) {
    ConfigColunas c;
    c.tabelas[k50000].Preco[2] = "X"; // active, no Tabela letter
    c.tabelas[k60000].Preco[0] = "Y";
    c.tabelas[k60000].EntraSaiTabela = "Z"; // active with a letter
    c.tabelas[k70000].EntraSaiTabela = "W"; // a letter, no prices
    c.tabelas[k80000].Quantidade = "Q";
    // Rule 1 keeps all six prices open. A rule that closes the third price would empty it on
    // showing, and the 50 000 table would no longer count as having prices.
    for (auto& t : c.tabelas) t.RegraPrecoCalculo = 1;
    f.mostra(c);
    EXPECT_TRUE(f.eEntraTabela50.checked());
    EXPECT_FALSE(f.eEntraTabela60.checked());
    EXPECT_FALSE(f.eEntraTabela70.checked());
    EXPECT_FALSE(f.eEntraTabela80.checked());
    f.userClick(f.btLimpar50);
    EXPECT_EQ(f.e50Preco3.text(), "");
    EXPECT_FALSE(f.eEntraTabela50.checked());
    f.userClick(f.btLimpar60);
    EXPECT_EQ(f.eEntraSaiTabela60.text(), "");
    EXPECT_EQ(f.e60Preco1.text(), "");
    EXPECT_EQ(f.eRegra60.itemIndex(), 1) << "the rule stays";
    f.userClick(f.btLimpar80);
    EXPECT_EQ(f.eQuantidade80.text(), "");
    EXPECT_EQ(f.eEntraSaiTabela70.text(), "W") << "another table's Limpar";
    EXPECT_FALSE(f.btLimpar90.showing());
}

// Enter goes through the tables in the order 70, 50, 80, 60, not by number. Under rule 0 the
// normal table goes from its first price straight to the first price of 70 000, passing over that
// table's rule; the 50 000 table, under rule 2, goes from its rule to its quantity.
TEST_F(ConfigScreen, EnterFollowsTheFieldOrderAndSkipsTheDisabledPriceFields) {
    ConfigColunas c;
    for (auto& t : c.tabelas) t.RegraPrecoCalculo = 1;
    c.tabelas[kNormal].RegraPrecoCalculo = 0;
    c.tabelas[k50000].RegraPrecoCalculo = 2;
    f.mostra(c);
    std::vector<std::string> visto{f.focused()->name()};
    // The route has 43 fields, so 60 presses are enough to reach the end, where Enter no longer
    // moves the focus. A route that ran in a circle would also stop here, with a longer list that
    // fails the comparison.
    for (int i = 0; i < 60; ++i) {
        f.userKey(Key::Enter);
        if (f.focused()->name() == visto.back()) break;
        visto.push_back(f.focused()->name());
    }
    const std::vector<std::string> esperado{"eCabecalho",
                                            "eAba",
                                            "eCodigo",
                                            "eEmpresa",
                                            "eOrigem",
                                            "eFlag1",
                                            "eFlag2",
                                            "eFlag3",
                                            "eFlag4",
                                            "eFlag5",
                                            "eFlag6",
                                            "eFlagAbc",
                                            "eRegraNr",
                                            "eNrPreco1",
                                            "e70Preco1",
                                            "e70Preco2",
                                            "e70Preco3",
                                            "e70Preco4",
                                            "e70Preco5",
                                            "e70Preco6",
                                            "eQuantidade70",
                                            "eEntraSaiTabela70",
                                            "eRegra50",
                                            "eQuantidade50",
                                            "eEntraSaiTabela50",
                                            "eRegra80",
                                            "e80Preco1",
                                            "e80Preco2",
                                            "e80Preco3",
                                            "e80Preco4",
                                            "e80Preco5",
                                            "e80Preco6",
                                            "eQuantidade80",
                                            "eEntraSaiTabela80",
                                            "eRegra60",
                                            "e60Preco1",
                                            "e60Preco2",
                                            "e60Preco3",
                                            "e60Preco4",
                                            "e60Preco5",
                                            "e60Preco6",
                                            "eQuantidade60",
                                            "eEntraSaiTabela60"};
    EXPECT_EQ(visto, esperado);
    // The purchase columns and Obs form a route of their own, which the walk above does not enter;
    // Obs is named twice because Enter stays there.
    f.userFocus(f.eCompras1);
    for (const char* n : {"eCompras2", "eCompras3", "eObs", "eObs"}) {
        f.userKey(Key::Enter);
        EXPECT_EQ(f.focused()->name(), n);
    }
    // With the normal rule "Individual" the normal prices go on to the 70 000 rule.
    escolhe(f.eRegraNr, 1);
    f.userFocus(f.eNrPreco6);
    f.userKey(Key::Enter);
    EXPECT_EQ(f.focused(), &f.eRegra70);
}

// These are only the filters at the keyboard, looser than the checks made by Ok. A digit gets into
// a letter field, giving "AB1C", and the point gets into a number field, so "1a2.-3" loses the
// letter and the minus and becomes "12.3".
TEST_F(ConfigScreen, LetterFieldsTakeUpperCaseAndFourCharactersAndTheNumbersOnlyDigits) {
    f.mostra({});
    digita(f.eCodigo, "ab1cdefg");
    EXPECT_EQ(f.eCodigo.text(), "AB1C");
    digita(f.eCabecalho, "1a2.-3");
    EXPECT_EQ(f.eCabecalho.text(), "12.3");
}

TEST_F(ConfigScreen, OkWritesTheWholeFileAndEscWritesNothing) {
    f.mostra(configCheia());
    f.userKey(Key::Esc);
    EXPECT_TRUE(f.closed());
    EXPECT_FALSE(f.modalResultOk());
    EXPECT_FALSE(QFile::exists(path()));

    // The first form is closed by now, so Ok is tried on a new one over the same folder.
    TFormConfig g{dialogs, clock, dir.path()};
    ConfigColunas c = configCheia();
    // With the rules of configCheia some prices would be emptied on showing, and what Ok writes
    // could not equal c. Rule 1 keeps them all.
    for (auto& t : c.tabelas) t.RegraPrecoCalculo = 1;
    g.mostra(c);
    g.userClick(g.btOk);
    EXPECT_TRUE(g.closed());
    EXPECT_TRUE(g.modalResultOk());
    ConfigColunas lida;
    ASSERT_TRUE(leConfigColunas(dir.path(), lida));
    c.tabelas[k90000].RegraPrecoCalculo = -1; // the disabled list is never set
    EXPECT_EQ(lida, c);
}

// A refused Ok has to do four things: show a single error box, name the field by its label on the
// screen, put the focus on it and leave the file alone. The form is filled with a valid
// configuration each time, so the one changed field is the only cause.
TEST_F(ConfigScreen, ABadNumberOrLetterWritesNothingAndKeepsTheScreenOpenOnItsField) {
    const std::string antigo = "[LINHA]\nCabecalho=9\n";
    escreveArquivo(path(), antigo);
    struct Caso {
        // A pointer to member lets the table name a field without a form; it is joined to the new
        // form g of each case, both to set the text and to compare the focus.
        Edit TFormConfig::*campo;
        const char* texto;
        const char* mensagem;
    } casos[] = {
        {&TFormConfig::eCabecalho, "1.5", "Linha Cabeçalho: '1.5' não é um número inteiro válido"},
        {&TFormConfig::eCabecalho, "", "Linha Cabeçalho: '' não é um número inteiro válido"},
        {&TFormConfig::eAba, "99999999999", "Número da Aba: '99999999999' não é um número inteiro válido"},
        {&TFormConfig::eAba, "2.", "Número da Aba: '2.' não é um número inteiro válido"},
        {&TFormConfig::e60Preco4, "ABCDE", "Preço 4: 'ABCDE' tem mais de 4 caracteres"},
        {&TFormConfig::eObs, "A\tB", "Obs.:: o texto tem um caractere de controle"},
        {&TFormConfig::eCabecalho, "2147483647", "Linha Cabeçalho: '2147483647' não é uma linha de 0 a 1048575"},
        {&TFormConfig::eCabecalho, "1048576", "Linha Cabeçalho: '1048576' não é uma linha de 0 a 1048575"},
        {&TFormConfig::eAba, "0", "Número da Aba: '0' não é um número de aba de 1 a 4096"},
        {&TFormConfig::eCodigo, "A1", "Código: 'A1' não é uma coluna (de uma a três letras, de A a XFD)"},
        {&TFormConfig::e70Preco2, "XFE", "Preço 2: 'XFE' não é uma coluna (de uma a três letras, de A a XFD)"},
        {&TFormConfig::eQuantidade50, "ABCD", "Quantidade: 'ABCD' não é uma coluna (de uma a três letras, de A a XFD)"},
        {&TFormConfig::eFlag3, "-", "Flag 3: '-' não é uma coluna (de uma a três letras, de A a XFD)"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.texto);
        TFormConfig g{dialogs, clock, dir.path()};
        g.mostra(configCheia());
        (g.*k.campo).setText(k.texto);
        dialogs.shown.clear();
        g.userClick(g.btOk);
        EXPECT_FALSE(g.closed());
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Error);
        EXPECT_EQ(dialogs.shown[0].text, k.mensagem);
        EXPECT_EQ(g.focused(), &(g.*k.campo));
        EXPECT_EQ(leArquivo(path()), antigo);
    }
}

// "Ok" on a disk that refuses the write: the error is shown, the screen stays open and the old
// configuration is kept, so the next import does not read an empty one.
TEST_F(ConfigScreen, OkOnADiskThatRefusesTheWriteShowsTheErrorAndKeepsTheOldFile) {
    // The file on disk equals what the form is filled with, so only the changed Codigo would tell
    // a new file from the old one.
    const std::string antigo = textoConfigColunas(configCheia());
    escreveArquivo(path(), antigo);
    f.mostra(configCheia());
    f.eCodigo.setText("ZZ");
    dialogs.shown.clear();
    {
        // The limit covers just the click, so the checks after it run without it.
        test::FileSizeLimit limit(100);
        f.userClick(f.btOk);
    }
    EXPECT_FALSE(f.closed());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("Não foi possível gravar o arquivo \"" + path().toStdString() + "\""),
              std::string::npos)
        << dialogs.shown[0].text;
    EXPECT_EQ(leArquivo(path()), antigo);
}

// --- named layouts ---------------------------------------------------------------------------

TEST(ConfigLayouts, ANameThatCouldLeaveTheFolderOrIsTooLongIsRefused) {
    // The accepted names include inner blanks, an accent, a single dot and exactly 50 characters;
    // 51 is refused. Each accepted name has to give a path directly in the folder.
    QTemporaryDir dir;
    for (const std::string& ok :
         std::vector<std::string>{"PELUVA", "Fornecedor Korvane 2", "pelúva", "a.b", std::string(50, 'x')}) {
        SCOPED_TRACE(ok);
        EXPECT_EQ(problemaNomeLayout(ok), "");
        EXPECT_EQ(QFileInfo(arquivoLayout(dir.path(), ok)).absolutePath(), QDir(dir.path()).absolutePath());
    }
    struct Caso {
        std::string nome;
        const char* porque;
    } casos[] = {
        {"", "não pode ficar vazio"},
        {"   ", "não pode ficar vazio"},
        {"../fora", "não pode conter barras"},
        {"..", "não pode conter \"..\""},
        {"a\\b", "não pode conter barras"},
        {"/etc/passwd", "não pode conter barras"},
        {"a\tb", "caracteres de controle"},
        {"a\nb", "caracteres de controle"},
        {"a:b", "não pode conter o caractere :"},
        {std::string(51, 'x'), "é longo demais (mais de 50 caracteres)"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        EXPECT_NE(problemaNomeLayout(k.nome).find(k.porque), std::string::npos) << problemaNomeLayout(k.nome);
        // Saving, reading and deleting each check the name themselves, so a caller that skips
        // problemaNomeLayout still cannot reach a path outside the folder.
        EXPECT_THROW(gravaLayout(dir.path(), k.nome, configCheia()), ConfigError);
        EXPECT_THROW(leLayout(dir.path(), k.nome), ConfigError);
        EXPECT_THROW(excluiLayout(dir.path(), k.nome), ConfigError);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}

// Only regular files named config_columns.NAME.ini count. The plain configuration, names in
// capitals, temporary files and a folder with a fitting name are passed over.
TEST(ConfigLayouts, AreListedSortedFromTheirOwnFilesOnly) {
    QTemporaryDir dir;
    const QDir d(dir.path());
    for (const char* arquivo : {"config_columns.ini", "config_columns.Peluva.ini", "config_columns.korvane.ini",
                                "CONFIG_COLUMNS.MAIUSCULO.INI", "config_columns.x.ini.tmp", "config_layout.ini",
                                ".config_columns.oculto.ini.tmp123"})
        escreveArquivo(d.filePath(arquivo), "[LINHA]\nCabecalho=1\n");
    ASSERT_TRUE(d.mkdir("config_columns.pasta.ini"));
    // The order ignores letter case: comparing bytes would put "Peluva" before "korvane". Looking
    // up a name does not ignore it, as "peluva" is not found.
    EXPECT_EQ(layoutsSalvos(dir.path()), (std::vector<std::string>{"korvane", "Peluva"}));
    EXPECT_TRUE(existeLayout(dir.path(), "Peluva"));
    EXPECT_FALSE(existeLayout(dir.path(), "peluva"));
}

TEST(ConfigLayouts, ALayoutIsWrittenAndReadAsTheConfigurationAndTheLastOneIsRemembered) {
    QTemporaryDir dir;
    gravaLayout(dir.path(), "PELÚVA", configCheia());
    EXPECT_EQ(leArquivo(QDir(dir.path()).filePath("config_columns.PELÚVA.ini")), textoConfigColunas(configCheia()));
    EXPECT_EQ(leLayout(dir.path(), "PELÚVA"), configCheia());
    try {
        leLayout(dir.path(), "KORVANE");
        ADD_FAILURE() << "read";
    } catch (const ConfigError& e) { EXPECT_EQ(std::string(e.what()), "O layout \"KORVANE\" não existe"); }

    EXPECT_EQ(ultimoLayout(dir.path()), "");
    gravaUltimoLayout(dir.path(), "");
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(kUltimoLayoutFile))) << "nothing to remember: no file";
    // Names with outer blanks or quotes have to come back exactly, though column values are
    // trimmed and lose theirs. The empty name comes last on purpose: the file now exists, so it is
    // rewritten with an empty value, which the check after the loop expects.
    for (const std::string nome : {"PELÚVA", " com brancos ", "'aspas'", ""}) {
        SCOPED_TRACE(nome);
        gravaUltimoLayout(dir.path(), nome);
        EXPECT_EQ(ultimoLayout(dir.path()), nome);
    }
    EXPECT_EQ(leArquivo(QDir(dir.path()).filePath(kUltimoLayoutFile)), "[LAYOUT]\nUltimo=\n");
    EXPECT_THROW(gravaUltimoLayout(dir.path(), "../fora"), ConfigError);
    // A line without an equals sign makes reading fail, but writing does not depend on the old
    // content, so the next choice repairs the file.
    escreveArquivo(QDir(dir.path()).filePath(kUltimoLayoutFile), "[LAYOUT]\nisto não é chave\n");
    EXPECT_THROW(ultimoLayout(dir.path()), ConfigError);
    gravaUltimoLayout(dir.path(), "PELÚVA"); // a damaged file is written again
    EXPECT_EQ(ultimoLayout(dir.path()), "PELÚVA");

    excluiLayout(dir.path(), "PELÚVA");
    EXPECT_EQ(layoutsSalvos(dir.path()), std::vector<std::string>{});
}

namespace {

// The screen over a folder with two saved layouts, their prices in different columns.
struct LayoutScreen : ConfigScreen {
    // The constructor sets rule 1 everywhere so that showing a layout empties no price, and -1 for
    // the 90 000 table, whose list the screen never sets; otherwise valores() would not equal the
    // layout. The form f was built earlier, with the base fixture, so it can only learn of these
    // two layouts when mostra runs.
    ConfigColunas peluva = configCheia(), korvane = configCheia();
    LayoutScreen() {
        for (auto& t : peluva.tabelas) t.RegraPrecoCalculo = 1;
        korvane = peluva;
        korvane.Codigo = "Z";
        korvane.tabelas[kNormal].Preco[0] = "Y";
        peluva.tabelas[k90000].RegraPrecoCalculo = korvane.tabelas[k90000].RegraPrecoCalculo = -1;
        gravaLayout(dir.path(), "PELUVA", peluva);
        gravaLayout(dir.path(), "KORVANE", korvane);
    }
    QString layout(const char* nome) const {
        return QDir(dir.path()).filePath(QString("config_columns.%1.ini").arg(nome));
    }
    // Enters the name as the box's text and then clicks, which makes the form load the layout's
    // file into its fields.
    void escolheLayout(const std::string& nome) {
        f.cbLayout.setText(nome);
        f.userClick(f.cbLayout);
    }
};

} // namespace

TEST_F(LayoutScreen, ChoosingALayoutFillsTheScreenAndOkWritesItAndRemembersIt) {
    f.mostra({});
    EXPECT_EQ(f.cbLayout.items(), (std::vector<std::string>{"KORVANE", "PELUVA"}));
    EXPECT_EQ(f.cbLayout.itemIndex(), -1);
    EXPECT_FALSE(f.btExcluirLayout.enabled());
    escolheLayout("KORVANE");
    EXPECT_EQ(f.eCodigo.text(), "Z");
    EXPECT_EQ(f.valores(), korvane);
    EXPECT_TRUE(f.btExcluirLayout.enabled());
    escolheLayout("PELUVA");
    EXPECT_EQ(f.valores(), peluva);
    // Changing from one layout to another replaces the fields without asking.
    EXPECT_TRUE(dialogs.shown.empty());
    f.userClick(f.btOk);
    ASSERT_TRUE(f.closed() && f.modalResultOk());
    // The configuration and the layout hold the same bytes, so an import reads the plain file and
    // does not need to know which layout was chosen.
    EXPECT_EQ(leArquivo(path()), leArquivo(layout("PELUVA")));
    EXPECT_EQ(ultimoLayout(dir.path()), "PELUVA");

    // Next time the screen opens with it selected, on what the last "Ok" wrote.
    TFormConfig g{dialogs, clock, dir.path()};
    ConfigColunas lida;
    ASSERT_TRUE(leConfigColunas(dir.path(), lida));
    g.mostra(lida);
    EXPECT_EQ(g.cbLayout.text(), "PELUVA");
    EXPECT_EQ(g.valores(), peluva);
    EXPECT_EQ(g.focused(), &g.eCabecalho);
}

// The steps build on one another: DORVALE is still the chosen name when replacing PELUVA is
// declined, and the three layouts saved by then are what the cancelled box and the deletion count
// from.
TEST_F(LayoutScreen, SavingAsANewOrAnExistingNameAndDeletingAskAsTheyShould) {
    f.mostra(configCheia());
    f.eCodigo.setText("q");
    // A new name: saved without a question and chosen.
    dialogs.queueInput("  DORVALE  ");
    f.userClick(f.btSalvarLayout);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Input);
    EXPECT_EQ(dialogs.shown[0].caption, "Salvar layout como…");
    EXPECT_EQ(f.cbLayout.items(), (std::vector<std::string>{"DORVALE", "KORVANE", "PELUVA"}));
    EXPECT_EQ(f.cbLayout.text(), "DORVALE");
    EXPECT_EQ(leLayout(dir.path(), "DORVALE").Codigo, "Q");

    // An existing name: No (the default) keeps the old file, Yes replaces it.
    const std::string antigo = leArquivo(layout("PELUVA"));
    // No has to come first, as Yes changes the file that the first pass compares. The saved layout
    // holds "A" in Codigo and the screen "Q", so a replacement always changes the bytes.
    for (bool sim : {false, true}) {
        SCOPED_TRACE(sim);
        dialogs.shown.clear();
        dialogs.queueInput("PELUVA");
        dialogs.queueAnswer(sim);
        f.userClick(f.btSalvarLayout);
        ASSERT_EQ(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[1].kind, Dialogs::Kind::Confirm);
        EXPECT_EQ(dialogs.shown[1].text, "O layout \"PELUVA\" já existe. Deseja substituí-lo?");
        EXPECT_EQ(leArquivo(layout("PELUVA")) == antigo, !sim);
        EXPECT_EQ(f.cbLayout.text(), sim ? "PELUVA" : "DORVALE");
    }
    EXPECT_EQ(leLayout(dir.path(), "PELUVA").Codigo, "Q");

    // A cancelled input box saves nothing.
    dialogs.shown.clear();
    // Nothing was queued, so the input box counts as cancelled. That ends the save silently,
    // unlike an empty name that was confirmed, which gets an error box.
    f.userClick(f.btSalvarLayout);
    EXPECT_TRUE(dialogs.shown.at(0).unanswered);
    EXPECT_EQ(layoutsSalvos(dir.path()).size(), 3u);

    // Deleting the chosen one: No keeps it, Yes removes its file and leaves none chosen.
    escolheLayout("KORVANE");
    for (bool sim : {false, true}) {
        SCOPED_TRACE(sim);
        dialogs.shown.clear();
        dialogs.queueAnswer(sim);
        f.userClick(f.btExcluirLayout);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, "Deseja excluir o layout \"KORVANE\"?");
        // The file is there after No and gone after Yes, so the order of the two answers matters
        // here as well.
        EXPECT_EQ(QFile::exists(layout("KORVANE")), !sim);
    }
    EXPECT_EQ(f.cbLayout.items(), (std::vector<std::string>{"DORVALE", "PELUVA"}));
    EXPECT_EQ(f.cbLayout.itemIndex(), -1);
    EXPECT_FALSE(f.btExcluirLayout.enabled());
    EXPECT_EQ(f.eCodigo.text(), "Z") << "the screen keeps what it shows";
}

TEST_F(LayoutScreen, ABadNameABadFieldOrADamagedLayoutChangesNothing) {
    f.mostra(configCheia());
    const QStringList antes = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // Each name is typed and confirmed, so two boxes are expected: the input and then the error,
    // with the same words problemaNomeLayout gives.
    for (const char* nome : {"../fora", "a/b", "..", "", "x\x01y"}) {
        SCOPED_TRACE(nome);
        dialogs.shown.clear();
        dialogs.queueInput(nome);
        f.userClick(f.btSalvarLayout);
        ASSERT_EQ(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[1].kind, Dialogs::Kind::Error);
        EXPECT_EQ(dialogs.shown[1].text, problemaNomeLayout(nome));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), antes);
    // The listing above sees only the folder itself, so its parent is checked on its own for a
    // name that climbed out of it.
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("../fora.ini")));
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("../config_columns.fora.ini")));

    // A field that cannot be written is named before any name is asked.
    f.eAba.setText("0");
    dialogs.shown.clear();
    f.userClick(f.btSalvarLayout);
    // A single box means the fields were checked first: the user does not type a name only to
    // learn that the save is impossible.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Número da Aba: '0' não é um número de aba de 1 a 4096");
    EXPECT_EQ(f.focused(), &f.eAba);
    f.eAba.setText("2");

    // A damaged layout is refused naming its file and key; the screen and the choice stay.
    escolheLayout("KORVANE");
    // The file is damaged after the screen listed it, so the error arises while the layout is
    // being loaded. Fields and choice must both stay on KORVANE; a partly loaded layout could
    // otherwise be written by the next Ok.
    escreveArquivo(layout("PELUVA"), "[ABA]\nAba=0\n");
    dialogs.shown.clear();
    escolheLayout("PELUVA");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Error);
    EXPECT_EQ(dialogs.shown[0].text,
              layout("PELUVA").toStdString() + ": [ABA] Aba 0 não é um número de aba de 1 a 4096");
    EXPECT_EQ(f.valores(), korvane);
    EXPECT_EQ(f.cbLayout.text(), "KORVANE");
}

TEST_F(ConfigScreen, WithoutLayoutsOkWritesOnlyTheConfiguration) {
    f.mostra(configCheia());
    EXPECT_TRUE(f.cbLayout.items().empty());
    EXPECT_FALSE(f.cbLayout.enabled());
    EXPECT_FALSE(f.btExcluirLayout.enabled());
    f.userClick(f.btOk);
    ASSERT_TRUE(f.closed());
    // The exact list shows that no file for the last layout is made when none was chosen.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{kConfigColunasFile});
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ConfigScreen, ADamagedRememberedChoiceIsNamedAndTheScreenOpensWithNoneChosen) {
    gravaLayout(dir.path(), "PELUVA", configCheia());
    // A section header without its closing bracket makes reading the remembered name fail. The
    // screen must still open and list its layouts, as this choice is only a convenience.
    escreveArquivo(QDir(dir.path()).filePath(kUltimoLayoutFile), "[LAYOUT\n");
    f.mostra({});
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find(kUltimoLayoutFile), std::string::npos) << dialogs.shown[0].text;
    EXPECT_EQ(f.cbLayout.itemIndex(), -1);
    EXPECT_EQ(f.cbLayout.items(), std::vector<std::string>{"PELUVA"});
    // A remembered name whose layout is gone chooses none, without a box.
    gravaUltimoLayout(dir.path(), "SUMIU");
    dialogs.shown.clear();
    f.mostra({});
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(f.cbLayout.itemIndex(), -1);
}
