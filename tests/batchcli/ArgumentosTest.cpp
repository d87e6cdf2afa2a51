#include "batchcli/Argumentos.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {
const QStringList kBase{"--home", "/h", "--db", "/d/veldra.fdb", "--user", "DEMO", "--store", "KORVANE"};
}

TEST(BatchArguments, AValidCommandLineIsReadWhole) {
    const auto r = leArgumentosLote(kBase + QStringList{"--workbook", "/w/lista.xlsx", "--percent=-5", "--import-only",
                                                        "--json", "--keep-previous", "--lists", "/l", "--out=/o.xml"});
    ASSERT_TRUE(r.args) << r.erro;
    EXPECT_EQ(r.args->home, "/h");
    EXPECT_EQ(r.args->store, "KORVANE");
    EXPECT_EQ(r.args->workbook, "/w/lista.xlsx");
    EXPECT_TRUE(r.args->list.isEmpty());
    EXPECT_EQ(r.args->percent, -5);
    EXPECT_TRUE(r.args->importOnly && r.args->json && r.args->keepPrevious);
    EXPECT_FALSE(r.args->prices || r.args->noCalc || r.args->forbidNegative || r.args->keepHigher);
    EXPECT_EQ(r.args->lists, "/l");
    EXPECT_EQ(r.args->out, "/o.xml");
    const auto l = leArgumentosLote(
        kBase + QStringList{"--list", "a.xml", "--prices", "--no-calc", "--forbid-negative", "--keep-higher"});
    ASSERT_TRUE(l.args) << l.erro;
    EXPECT_TRUE(l.args->prices && l.args->noCalc && l.args->forbidNegative && l.args->keepHigher);
    EXPECT_FALSE(l.args->percent);
}

TEST(BatchArguments, ABadCommandLineIsRefusedWithAReason) {
    struct Caso {
        QStringList args;
        const char* erro;
    } casos[] = {
        {kBase, "give one of --workbook FILE and --list FILE"},
        {kBase + QStringList{"--workbook", "a", "--list", "b"}, "give one of --workbook FILE and --list FILE"},
        {QStringList{"--home", "/h", "--db", "/d", "--user", "U", "--workbook", "a"}, "--store is required"},
        {kBase + QStringList{"--workbook"}, "--workbook needs a value"},
        {kBase + QStringList{"--workbook", "a", "--percent", "5x"}, "--percent needs a whole number"},
        {kBase + QStringList{"--workbook", "a", "--percent", "4294967297"}, "--percent needs a whole number"},
        {kBase + QStringList{"--workbook", "a", "--json=yes"}, "--json takes no value"},
        {kBase + QStringList{"--workbook", "a", "--password", "x"},
         "the password is never taken from the command line; set TARVELO_PASSWORD"},
        {kBase + QStringList{"--workbook", "a", "--store", "PELÚVA"}, "--store is given twice"},
        {kBase + QStringList{"--workbook", "a", "-x"}, "unknown argument: -x"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        const auto r = leArgumentosLote(k.args);
        EXPECT_FALSE(r.args);
        EXPECT_EQ(r.erro, k.erro);
    }
}
