/*
 * Pins down the rules of the INI reader and of the store locations built on it. IniFile::parse
 * works on bytes in memory, load adds the file handling, and StoreLocations turns the keys of the
 * DB section into database paths. Text that breaks the format raises an IniError carrying the
 * position of the bad line, and a caller then keeps the locations it had. Several cases use very
 * long lines or very many keys, so that neither a fixed line length nor a slow search goes
 * unnoticed.
 */
#include "data/IniFile.h"
#include "data/Stores.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {
// Comes to 260 characters: 9 before the run of p, 240 of them, and 11 after.
const QString kLong = "/srv/zeb/" + QString(240, 'p') + "/peluva.fdb"; // longer than 199 characters
}

TEST(IniFile, ValuesAreReadWhole) {
    struct Case {
        const char* what;
        QByteArray text;
        const char* key;
        QString expected;
    };
    // Quotes are removed only as a matching pair around the whole value, so a lone one stays. Text
    // may come in either encoding: the single byte DA is not valid UTF-8 in that place and is read
    // as Windows-1252, while C3 9A is the UTF-8 form of the same Ú.
    const std::vector<Case> cases = {
        {"a line longer than 199 characters", "[DB]\nPELUVA=" + kLong.toUtf8() + "\n", "PELUVA", kLong},
        {"a semicolon inside a value", "[DB]\nVELDRA=/srv/a ;b/veldra.fdb\n", "VELDRA", "/srv/a ;b/veldra.fdb"},
        {"double quotes around a value", "[DB]\nVELDRA=\"/srv/x y/v.fdb\"\n", "VELDRA", "/srv/x y/v.fdb"},
        {"single quotes around a value", "[DB]\nVELDRA='/srv/v.fdb'\n", "VELDRA", "/srv/v.fdb"},
        {"a quote on one side only", "[DB]\nVELDRA=\"/srv/v.fdb\n", "VELDRA", "\"/srv/v.fdb"},
        {"quotes inside a value", "[DB]\nVELDRA=a\"b\"c\n", "VELDRA", "a\"b\"c"},
        {"blanks around names and values", "  [ DB ]  \n  VELDRA  =  /srv/v.fdb  \n", "VELDRA", "/srv/v.fdb"},
        {"Windows line ends and a byte-order mark", "\xEF\xBB\xBF[DB]\r\nVELDRA=/v.fdb\r\nKORVANE=/k.fdb\r\n",
         "KORVANE", "/k.fdb"},
        {"backslashes are no escapes", "[DB]\nVELDRA=srv:d:\\zeb\\dados\\zeb.fdb\n", "VELDRA",
         "srv:d:\\zeb\\dados\\zeb.fdb"},
        {"names ignore case", "[db]\nveldra=/v.fdb\n", "VELDRA", "/v.fdb"},
        {"the first of two equal keys wins", "[DB]\nVELDRA=/one.fdb\nveldra=/two.fdb\n", "VELDRA", "/one.fdb"},
        {"a section named twice is looked in once", "[DB]\nVELDRA=/one.fdb\n[X]\n[DB]\nKORVANE=/k.fdb\n", "KORVANE",
         ""},
        {"an equals sign inside a value", "[DB]\nVELDRA=a=b\n", "VELDRA", "a=b"},
        {"an empty value", "[DB]\nVELDRA=\n", "VELDRA", ""},
        {"Windows-1252 text", "[DB]\nVELDRA=/srv/pel\xDAva.fdb\n", "VELDRA", QString::fromUtf8("/srv/pelÚva.fdb")},
        {"UTF-8 text", "[DB]\nVELDRA=/srv/pel\xC3\x9Ava.fdb\n", "VELDRA", QString::fromUtf8("/srv/pelÚva.fdb")},
    };
    for (const Case& c : cases) {
        const IniFile ini = IniFile::parse(c.text);
        // The third argument is returned for a missing key, so "" here can mean an empty value or
        // none. The KORVANE case relies on this: its key stands in the second [DB], which is not
        // looked in.
        EXPECT_EQ(ini.value("DB", c.key, ""), c.expected) << c.what;
    }
}

TEST(IniFile, CommentsStartOnlyAtTheStartOfALine) {
    const IniFile ini = IniFile::parse("; header\n[DB]\n;PELUVA=" + kLong.toUtf8() +
                                       "/zambrelo.fdb\n"
                                       "   ; indented comment\nVELDRA=/v.fdb ; not a comment\n#KORVANE=/k.fdb\n");
    // Only a semicolon starts a comment. The hash sign becomes part of the key's name, and keys
    // come back in file order.
    EXPECT_EQ(ini.keys("DB"), QStringList({"VELDRA", "#KORVANE"}));
    // Without a default, value() tells a missing key apart from an empty one.
    EXPECT_FALSE(ini.value("DB", "PELUVA"));
    EXPECT_EQ(ini.value("DB", "VELDRA", ""), "/v.fdb ; not a comment");
}

TEST(IniFile, ALineThatCannotBeReadIsReportedWithItsNumber) {
    struct Case {
        const char* what;
        QByteArray text;
        int line;
    };
    // Counting starts at 1 and includes blank and comment lines; a Windows line end counts once.
    // In the last case the long PELUVA line is still a single line, so the bad one after it is 3.
    for (const Case& c : std::initializer_list<Case>{
             {"text without an equals sign", "[DB]\nVELDRA=/v.fdb\nKORVANE /k.fdb\n", 3},
             {"a section without its bracket", "; x\n[DB\nVELDRA=/v.fdb\n", 2},
             {"a key without a name", "[DB]\r\n\r\n=/v.fdb\r\n", 3},
             {"a key before any section", "VELDRA=/v.fdb\n[DB]\n", 1},
             {"a bad line after a long one", "[DB]\nPELUVA=" + kLong.toUtf8() + "\n" + QByteArray(300, 'x') + "\n", 3},
         }) {
        try {
            // The name passed here does not have to exist as a file; it only opens the error
            // message.
            IniFile::parse(c.text, "dbconfig.ini");
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const IniError& e) {
            EXPECT_EQ(e.line(), c.line) << c.what;
            EXPECT_TRUE(std::string(e.what()).starts_with("dbconfig.ini, linha " + std::to_string(c.line) + ": "))
                << c.what << ": " << e.what();
        }
    }
}

TEST(IniFile, AFileIsLoadedOrReportedMissing) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("config_columns.ini");
    // A missing file is an empty result, not an error. An IniError is kept for something that
    // exists but cannot be read.
    EXPECT_FALSE(IniFile::load(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Colunas]\nCodigo=B\n");
    f.close();
    const std::optional<IniFile> ini = IniFile::load(path);
    ASSERT_TRUE(ini);
    // Lookup ignores case for section and key, while sections() returns the spelling found in the
    // file.
    EXPECT_EQ(ini->value("colunas", "codigo", ""), "B");
    EXPECT_EQ(ini->sections(), QStringList({"Colunas"}));
    // A folder of that name cannot be read as a file.
    const QString folder = QDir(dir.path()).filePath("dbconfig.ini");
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_THROW(IniFile::load(folder), IniError);
}

TEST(StoreLocations, ALongCommentedLineNeverBecomesALocation) {
    StoreLocations l;
    // The second PELUVA follows 251 characters of the same comment line. A reader that cut lines
    // at a fixed length could take that tail for a key.
    l.readText("[DB]\nPELUVA=/srv/peluva.fdb\n;" + std::string(250, ' ') + "PELUVA=/srv/zambrelo.fdb\n");
    EXPECT_EQ(l.store("PELÚVA"), "/srv/peluva.fdb");
    // A second readText() replaces the earlier location. The quotes go, but the blank and the
    // semicolon inside them stay.
    l.readText("[DB]\nPELUVA=\"/srv/pel ;uva.fdb\"\n");
    EXPECT_EQ(l.store("PELÚVA"), "/srv/pel ;uva.fdb");
}

TEST(StoreLocations, AFileWithABadLineChangesNoLocation) {
    QTemporaryDir dir;
    StoreLocations l;
    QFile f(QDir(dir.path()).filePath("dbconfig.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[DB]\nVELDRA=/a/veldra.fdb\n");
    f.close();
    ASSERT_TRUE(l.read(dir.path()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The good VELDRA line comes before the bad one. The whole file therefore has to be parsed
    // before any location changes, or VELDRA would already point to /b.
    f.write("[DB]\nVELDRA=/b/veldra.fdb\nKORVANE\n");
    f.close();
    EXPECT_THROW(l.read(dir.path()), IniError);
    EXPECT_EQ(l.head(), "/a/veldra.fdb");
    // KORVANE keeps the default it received from the first, valid file.
    EXPECT_EQ(l.store("KORVANE"), "localhost:d:\\zeb\\lojas\\bressali\\dados\\zeb.fdb");
}

// A section of 200 000 keys, every one named twice in another case: the first spelling and
// value of each wins, and every key is found (the reader keeps an index, not a list to search).
TEST(IniFile, ASectionOfManyKeysKeepsTheFirstOfEachAndFindsThemAll) {
    QByteArray text = "[DB]\n";
    constexpr int kKeys = 200000;
    for (int i = 0; i < kKeys; ++i) text += "K" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
    // Repeats every key in lower case with another value, so a reader that let the last one win,
    // or told the cases apart, would fail below.
    for (int i = 0; i < kKeys; ++i) text += "k" + QByteArray::number(i) + "=outro\n";
    // A further section of the same name, in another case, must neither change K1 nor appear in
    // sections().
    text += "[db]\nK1=terceiro\n";
    const IniFile ini = IniFile::parse(text);
    const QStringList keys = ini.keys("DB");
    // 400,000 lines give 200,000 keys.
    ASSERT_EQ(keys.size(), kKeys);
    EXPECT_EQ(keys.front(), "K0");
    for (int i : {0, 1, 99999, kKeys - 1}) EXPECT_EQ(ini.value("db", "k" + QString::number(i)), QString::number(i));
    EXPECT_EQ(ini.sections(), QStringList{"DB"});
}

TEST(IniFile, AFifoOrAFolderOfTheFilesNameIsRefusedWithoutBlocking) {
    QTemporaryDir dir;
    const QString fifo = QDir(dir.path()).filePath("dbconfig.ini");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here; a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("pasta.ini"));
    for (const QString& path : {fifo, QDir(dir.path()).filePath("pasta.ini")}) {
        try {
            IniFile::load(path);
            ADD_FAILURE() << "read";
        } catch (const IniError& e) {
            // Both paths exist, so load() must throw and not report them as missing. The text is
            // checked to tell this refusal from a format error, which is also an IniError.
            EXPECT_NE(std::string(e.what()).find("Não foi possível ler o arquivo"), std::string::npos) << e.what();
        }
    }
}
