/*
 * Checks how leArgumentosLote turns a command line into either filled args or a refusal in erro,
 * and how the tarvelo-batch program reports the outcome. Most tests call the parser directly with
 * a string list; one starts the program and compares its exit code and both output streams. Many
 * refusals are tables of arguments with the exact message, so rewording a message means changing
 * its row here. Accepted and refused combinations belong together, since what an option may do
 * depends on the mode: workbook, list, chain, folder or undo.
 */
#include "batchcli/Argumentos.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {
// The store pair has to stay last: the undo test takes mid(0, 6), the first three pairs, to get
// the same command line without a store.
const QStringList kBase{"--home", "/h", "--db", "/d/veldra.fdb", "--user", "DEMO", "--store", "KORVANE"};
}

TEST(BatchArguments, AValidCommandLineIsReadWhole) {
    // Both spellings are mixed on purpose: a value as the next argument, and a value after an
    // equals sign, as in --percent=-5, where it starts with a dash itself.
    const auto r = leArgumentosLote(kBase + QStringList{"--workbook", "/w/lista.xlsx", "--percent=-5", "--json",
                                                        "--keep-previous", "--lists", "/l", "--out=/o.xml"});
    // The assertion ends the test with the parser's reason; going on would read through empty
    // args.
    ASSERT_TRUE(r.args) << r.erro;
    EXPECT_EQ(r.args->home, "/h");
    EXPECT_EQ(r.args->store, "KORVANE");
    EXPECT_EQ(r.args->workbook, "/w/lista.xlsx");
    EXPECT_TRUE(r.args->list.isEmpty());
    EXPECT_EQ(r.args->percent, -5);
    EXPECT_TRUE(r.args->json && r.args->keepPrevious);
    EXPECT_FALSE(r.args->importOnly || r.args->prices || r.args->noCalc || r.args->forbidNegative ||
                 r.args->keepHigher || r.args->help);
    EXPECT_EQ(r.args->lists, "/l");
    EXPECT_EQ(r.args->out, "/o.xml");
    // --keep-previous, --forbid-negative and --keep-higher are accepted with --list because
    // --prices is there; without it the same three are refused further down.
    const auto l = leArgumentosLote(
        kBase + QStringList{"--list", "a.xml", "--prices", "--keep-previous", "--forbid-negative", "--keep-higher"});
    ASSERT_TRUE(l.args) << l.erro;
    EXPECT_TRUE(l.args->prices && l.args->keepPrevious && l.args->forbidNegative && l.args->keepHigher);
    EXPECT_FALSE(l.args->percent);
    // --no-calc goes with a workbook and still allows --keep-previous, though it rules out
    // --forbid-negative and --keep-higher.
    const auto n = leArgumentosLote(kBase + QStringList{"--workbook", "a.xlsx", "--no-calc", "--keep-previous"});
    ASSERT_TRUE(n.args) << n.erro;
    EXPECT_TRUE(n.args->noCalc);
    // --percent is accepted along with --import-only, unlike the calculation switches such as
    // --keep-previous, which are refused there.
    const auto i = leArgumentosLote(kBase + QStringList{"--list", "a.xml", "--import-only", "--percent", "3"});
    ASSERT_TRUE(i.args) << i.erro;
    // The layout name holds a space and an accent and has to arrive in one piece.
    const auto y = leArgumentosLote(kBase + QStringList{"--workbook", "a.xlsx", "--import-only", "--layout=PELÚVA 2"});
    ASSERT_TRUE(y.args) << y.erro;
    EXPECT_EQ(y.args->layout, "PELÚVA 2");
    // A folder run is given without --store, which it refuses, and may take --jobs although no
    // --chain is present.
    const auto f = leArgumentosLote(
        {"--home", "/h", "--db", "/d", "--user", "U", "--folder", "/p", "--jobs", "2", "--lists", "/l", "--json"});
    ASSERT_TRUE(f.args) << f.erro;
    EXPECT_EQ(f.args->folder, "/p");
}

TEST(BatchArguments, ABadCommandLineIsRefusedWithAReason) {
    // The first two rows share one message: giving neither source and giving both are the same
    // mistake. 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits, so it has to be
    // refused like 5x. --password is refused whatever its value, with a pointer to the environment
    // variable. The two --folder rows differ in their base: kBase brings the unwanted --store,
    // while the other leaves it out so that --dry-run is what gets refused.
    struct Caso {
        QStringList args;
        const char* erro;
    } casos[] = {
        {kBase, "dê --workbook ARQUIVO ou --list ARQUIVO, um dos dois"},
        {kBase + QStringList{"--workbook", "a", "--list", "b"}, "dê --workbook ARQUIVO ou --list ARQUIVO, um dos dois"},
        {QStringList{"--home", "/h", "--db", "/d", "--user", "U", "--workbook", "a"},
         "--store é obrigatório (ou --chain, para as lojas da planilha)"},
        {kBase + QStringList{"--workbook"}, "--workbook precisa de um valor"},
        {kBase + QStringList{"--workbook", "a", "--percent", "5x"}, "--percent precisa de um número inteiro"},
        {kBase + QStringList{"--workbook", "a", "--percent", "4294967297"}, "--percent precisa de um número inteiro"},
        {kBase + QStringList{"--workbook", "a", "--json=yes"}, "--json não leva valor"},
        {kBase + QStringList{"--workbook", "a", "--password", "x"},
         "a senha nunca é lida da linha de comando; use a variável TARVELO_PASSWORD"},
        {kBase + QStringList{"--workbook", "a", "--store", "PELÚVA"}, "--store foi dado duas vezes"},
        {kBase + QStringList{"--workbook", "a", "-x"}, "argumento desconhecido: -x"},
        {kBase + QStringList{"--workbook", "a", "--layout="}, "--layout precisa de um valor"},
        {kBase + QStringList{"--folder", "/p"},
         "--store não se aplica com --folder: cada planilha da pasta é calculada como --chain a calcula"},
        {QStringList{"--home", "/h", "--db", "/d", "--user", "U", "--folder", "/p", "--dry-run"},
         "--dry-run não se aplica com --folder: cada planilha da pasta é calculada como --chain a calcula"},
    };
    for (const auto& k : casos) {
        // The cases share the same assertion lines, so the trace is what tells which command line
        // failed.
        SCOPED_TRACE(k.args.join(' ').toStdString());
        const auto r = leArgumentosLote(k.args);
        EXPECT_FALSE(r.args);
        EXPECT_EQ(r.erro, k.erro);
    }
}

TEST(BatchArguments, AChainCommandLineIsReadWholeAndItsMisfitsAreRefused) {
    // No --store here: the chain takes its stores from the workbook, and the first refused case
    // below adds one to show it.
    const QStringList cadeia{"--home", "/h", "--db", "/d", "--user", "U", "--chain", "--workbook", "a.xlsx"};
    const auto r = leArgumentosLote(
        cadeia + QStringList{"--stores", "korvane, PELÚVA,", "--jobs", "4", "--report", "r.XLSX", "--keep-previous"});
    ASSERT_TRUE(r.args) << r.erro;
    EXPECT_TRUE(r.args->chain);
    // The text is split at commas, blanks around a name are trimmed and the empty piece after the
    // last comma is dropped. Letter case is kept as typed. A value such as " , " leaves no name at
    // all and is refused below.
    EXPECT_EQ(r.args->stores, (QStringList{"korvane", "PELÚVA"}));
    EXPECT_EQ(r.args->jobs, 4);
    // The extension is accepted in capitals and the path is kept as given; r.csv is refused below.
    EXPECT_EQ(r.args->report, "r.XLSX");
    // The cases cover both directions: options that a chain can't take, and --stores and --jobs,
    // which a single workbook run can't take. --jobs 0 lies just under the allowed range of 1 to
    // 64.
    struct Caso {
        QStringList args;
        const char* erro;
    } casos[] = {
        {cadeia + QStringList{"--store", "KORVANE"},
         "--store não se aplica com --chain: as lojas vêm da planilha (para escolher, --stores)"},
        {QStringList{"--home", "/h", "--db", "/d", "--user", "U", "--chain", "--list", "a.xml"},
         "--list não se aplica com --chain: a cadeia importa uma planilha (--workbook)"},
        {QStringList{"--home", "/h", "--db", "/d", "--user", "U", "--chain"}, "--chain precisa de --workbook ARQUIVO"},
        {cadeia + QStringList{"--out", "o.xml"},
         "--out não se aplica com --chain: cada loja grava a sua lista na pasta das listas"},
        {cadeia + QStringList{"--import-only"},
         "--import-only não se aplica com --chain: a cadeia importa e calcula cada loja"},
        {cadeia + QStringList{"--jobs", "0"}, "--jobs precisa de um número inteiro de 1 a 64"},
        {cadeia + QStringList{"--stores", " , "}, "--stores precisa de ao menos uma loja"},
        {cadeia + QStringList{"--report", "r.csv"}, "--report precisa de um arquivo .xlsx"},
        {kBase + QStringList{"--workbook", "a", "--stores", "KORVANE"}, "--stores só vale com --chain"},
        {kBase + QStringList{"--workbook", "a", "--jobs", "2"}, "--jobs só vale com --chain"},
        {kBase + QStringList{"--workbook", "a", "--import-only", "--report", "r.xlsx"},
         "--report não se aplica com --import-only: não há resultado do cálculo"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        const auto l = leArgumentosLote(k.args);
        EXPECT_FALSE(l.args);
        EXPECT_EQ(l.erro, k.erro);
    }
}

TEST(BatchArguments, HelpIsReadWhateverElseIsGiven) {
    // Help wins over the missing login and even over the unknown --nada, either of which would be
    // refused without it.
    for (const QStringList& args : {QStringList{"--help"}, QStringList{"--store", "X", "--help", "--nada"}}) {
        const auto r = leArgumentosLote(args);
        ASSERT_TRUE(r.args) << r.erro;
        EXPECT_TRUE(r.args->help);
    }
}

TEST(BatchArguments, AnOptionThatCannotApplyIsRefusedSayingWhy) {
    // Where several rules could object, the row also fixes which one speaks: --list with --prices
    // and --no-calc is refused for --no-calc with the same words as without --prices, and --prices
    // with --import-only is refused because nothing is calculated.
    struct Caso {
        QStringList args;
        const char* erro;
    } casos[] = {
        {{"--workbook", "a.xlsx", "--prices"},
         "--prices só vale com --list: a importação de --workbook liga o modo de preços sozinha"},
        {{"--list", "a.xml", "--prices", "--import-only"},
         "--prices não se aplica com --import-only: nada é calculado"},
        {{"--workbook", "a.xlsx", "--import-only", "--no-calc"},
         "--no-calc não se aplica com --import-only: nada é calculado"},
        {{"--workbook", "a.xlsx", "--import-only", "--keep-previous"},
         "--keep-previous não se aplica com --import-only: nada é calculado"},
        {{"--workbook", "a.xlsx", "--import-only", "--forbid-negative"},
         "--forbid-negative não se aplica com --import-only: nada é calculado"},
        {{"--workbook", "a.xlsx", "--import-only", "--keep-higher"},
         "--keep-higher não se aplica com --import-only: nada é calculado"},
        {{"--workbook", "a.xlsx", "--import-only", "--out", "o.xml"},
         "--out não se aplica com --import-only: não há resultado do cálculo"},
        {{"--list", "a.xml", "--prices", "--layout", "PELUVA"},
         "--layout só vale com --workbook: a configuração das colunas só é usada na importação de uma planilha"},
        {{"--list", "a.xml", "--no-calc"},
         "--no-calc não se aplica com --list: \"Não calcular\" só é habilitado pela importação de uma planilha"},
        {{"--list", "a.xml", "--prices", "--edits", "e.json"},
         "--edits só vale com --workbook: as edições são da lista importada"},
        {{"--list", "a.xml", "--prices", "--no-calc"},
         "--no-calc não se aplica com --list: \"Não calcular\" só é habilitado pela importação de uma planilha"},
        {{"--list", "a.xml", "--keep-previous"},
         "--keep-previous não se aplica com --list sem --prices: só as gravações diretas são feitas"},
        {{"--list", "a.xml", "--forbid-negative"},
         "--forbid-negative não se aplica com --list sem --prices: só as gravações diretas são feitas"},
        {{"--list", "a.xml", "--keep-higher"},
         "--keep-higher não se aplica com --list sem --prices: só as gravações diretas são feitas"},
        {{"--workbook", "a.xlsx", "--no-calc", "--forbid-negative"},
         "--forbid-negative não se aplica com --no-calc: \"Não calcular\" não olha o lucro"},
        {{"--workbook", "a.xlsx", "--no-calc", "--keep-higher"},
         "--keep-higher não se aplica com --no-calc: \"Não calcular\" grava os preços da lista"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        // kBase supplies the login and the store, so nothing required is missing and the refusal
        // comes from the combination under test.
        const auto r = leArgumentosLote(kBase + k.args);
        EXPECT_FALSE(r.args);
        EXPECT_EQ(r.erro, k.erro);
    }
}

TEST(BatchArguments, TheHelpGivesEveryOptionOfTheUsageAMeaningTheExitCodesAndExamples) {
    const QString ajuda = QString::fromUtf8(kAjudaLote);
    QStringList opcoes;
    // The options are gathered from the usage text, so a new one there needs its own line in the
    // help or this test fails. Repeated mentions are kept once.
    for (const auto& m : QRegularExpression("--[a-z-]+").globalMatch(QString::fromUtf8(kUsoLote)))
        if (!opcoes.contains(m.captured())) opcoes << m.captured();
    // Guards the loop below: if the pattern found nothing, the loop would check nothing and still
    // pass.
    EXPECT_GE(opcoes.size(), 16);
    for (const QString& o : opcoes) {
        // The pattern wants a line break, two spaces, the option, perhaps a value name in
        // capitals, then spaces and more text. The space after the option keeps a line for --lists
        // from passing as the one for --list.
        SCOPED_TRACE(o.toStdString());
        // Its own line, with a meaning after it.
        EXPECT_TRUE(
            QRegularExpression("\\n  " + QRegularExpression::escape(o) + "( [A-Z]+)? +\\S").match(ajuda).hasMatch());
    }
    for (const char* codigo : {"\n  0  ", "\n  1  ", "\n  2  "}) EXPECT_TRUE(ajuda.contains(codigo)) << codigo;
    // The count is exact, so adding or dropping an example that starts this way means changing the
    // number.
    EXPECT_EQ(ajuda.count("TARVELO_PASSWORD=demo tarvelo-batch"), 4);
}

TEST(BatchCommand, HelpGoesToStandardOutputAndABadCommandLineToStandardErrorWithTheUsage) {
    // erro holds the whole first line on standard error, with the program's name and the line
    // break; the usage text is added in the comparison below.
    struct Caso {
        QStringList args;
        int status;
        bool ajudaNaSaida;
        const char* erro;
    } casos[] = {
        {{"--help"}, 0, true, ""},
        {{"--user", "DEMO", "--help"}, 0, true, ""},
        {{"--user", "DEMO"}, 2, false, "tarvelo-batch: --home é obrigatório\n"},
        {{"--nada"}, 2, false, "tarvelo-batch: argumento desconhecido: --nada\n"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        QProcess p;
        p.start(TARVELO_BATCH_PATH, k.args);
        // Fails if the program can't be started as well as when it takes longer than 60 seconds,
        // before any output is read.
        ASSERT_TRUE(p.waitForFinished(60000));
        // The exit code means something just after a normal exit, so a crash has to show up here
        // and not as an odd code.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), k.status);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Both streams are compared whole, the unused one against an empty text, so a stray line
        // on either breaks the test.
        if (k.ajudaNaSaida) {
            EXPECT_EQ(out.toStdString(), kAjudaLote);
            EXPECT_EQ(err.toStdString(), "");
        } else {
            EXPECT_EQ(out.toStdString(), "");
            EXPECT_EQ(err.toStdString(), std::string(k.erro) + kUsoLote);
        }
    }
}

TEST(BatchArguments, AnUndoTakesTheJournalAndNothingOfARun) {
    // The login carries no store, since an undo refuses one.
    const QStringList login{"--home", "/h", "--db", "/d/veldra.fdb", "--user", "DEMO"};
    const auto u = leArgumentosLote(login + QStringList{"--undo", "/l/journal/x.jsonl", "--json"});
    ASSERT_TRUE(u.args) << u.erro;
    EXPECT_EQ(u.args->undo, "/l/journal/x.jsonl");
    EXPECT_FALSE(u.args->undoUnsigned);
    const auto semAssinatura = leArgumentosLote(login + QStringList{"--undo", "x.jsonl", "--undo-unsigned"});
    ASSERT_TRUE(semAssinatura.args) << semAssinatura.erro;
    EXPECT_TRUE(semAssinatura.args->undoUnsigned);
    // The reverse rule: without --undo the switch is refused, even on an otherwise complete
    // command line.
    EXPECT_EQ(leArgumentosLote(kBase + QStringList{"--list", "a.xml", "--undo-unsigned"}).erro,
              "--undo-unsigned só vale com --undo DIARIO");
    // Here the refusal itself is checked and not its wording. Each extra is tried alone, so one of
    // them can't hide that another was accepted.
    for (const QStringList& extra :
         {QStringList{"--store", "KORVANE"}, QStringList{"--list", "a.xml"}, QStringList{"--dry-run"}})
        EXPECT_FALSE(leArgumentosLote(login + QStringList{"--undo", "x.jsonl"} + extra).args)
            << extra.join(" ").toStdString();
    // --dry-run needs a calculation to try out: it passes with --list and --prices and is refused
    // with --import-only just below.
    const auto d = leArgumentosLote(kBase + QStringList{"--list", "a.xml", "--prices", "--dry-run"});
    ASSERT_TRUE(d.args) << d.erro;
    EXPECT_TRUE(d.args->dryRun);
    EXPECT_EQ(leArgumentosLote(kBase + QStringList{"--list", "a.xml", "--import-only", "--dry-run"}).erro,
              "--dry-run não se aplica com --import-only: nada é calculado");
    EXPECT_EQ(leArgumentosLote(kBase.mid(0, 6) + QStringList{"--list", "a.xml"}).erro,
              "--store é obrigatório (ou --chain, para as lojas da planilha)");
}
