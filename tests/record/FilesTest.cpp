/*
 * Checks on a real file system how files are replaced and read, and how values are quoted in
 * messages. Replacing must be all or nothing: after a failure the old file keeps its content, the
 * error states the reason and the folder holds no leftovers. The failures are real ones: a full
 * disk, a size limit, a missing folder and fifos. The quoting tests cover the cut after forty
 * characters.
 */
#include "record/Quote.h"
#include "record/SafeFile.h"
#include "support/FullDisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace tarvelo;
using tarvelo::test::FileSizeLimit;
using tarvelo::test::FullTmpfs;
using tarvelo::test::namesIn;

namespace {

// Returns a marker text on failure, so that an unreadable file is not taken for an empty one.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(cannot be read)");
}

// An empty result means the replacement succeeded. Only FileError is caught; another exception
// would fail the test.
std::string failureOf(const QString& path, const QByteArray& bytes) {
    try {
        replaceFile(path, bytes);
    } catch (const FileError& e) { return e.what(); }
    return {};
}

} // namespace

TEST(ReplaceFile, WritesTheNewContentAndLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("CalcTemp.xml");
    replaceFile(path, "primeiro");
    replaceFile(path, "segundo, mais longo");
    EXPECT_EQ(contentOf(path), "segundo, mais longo");
    // Lists the whole folder, so a leftover is found whatever its name.
    EXPECT_EQ(namesIn(dir.path()), QStringList{"CalcTemp.xml"});
}

TEST(ReplaceFile, KeepsThePermissionsOfTheOldFile) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("config_columns.ini");
    replaceFile(path, "a");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    replaceFile(path, "b");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits, which st_mode also holds, and leaves the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The fault of a full disk: a small file replaced by an empty one. The old one must survive, the
// failure must say so, and no temporary file may be left to fill the disk further.
TEST(ReplaceFile, AFullDiskLeavesTheOldFileAsItWasAndSaysWhy) {
    FullTmpfs disk;
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString path = disk.file("CalcTemp.xml");
    const QByteArray old(2399, 'o');
    replaceFile(path, old);
    // Filled only after the old file is written, so just the second write lacks room.
    disk.fill();
    const std::string why = failureOf(path, QByteArray(2399, 'n'));
    EXPECT_NE(why.find("Não foi possível gravar o arquivo \"" + path.toStdString() + "\""), std::string::npos) << why;
    EXPECT_NE(why.find("não há espaço livre no disco"), std::string::npos) << why;
    EXPECT_EQ(contentOf(path), old);
    EXPECT_EQ(namesIn(disk.path()), (QStringList{".filler", "CalcTemp.xml"}));
}

TEST(ReplaceFile, AWriteThatFailsPartWayLeavesTheOldFileAsItWas) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("lista.xml");
    replaceFile(path, "antiga");
    std::string why;
    {
        FileSizeLimit limit(1000); // the system refuses the bytes past the first 1 000
        // 5000 bytes against a limit of 1000: the failure comes with part of the content already
        // written, not on opening.
        why = failureOf(path, QByteArray(5000, 'n'));
    }
    EXPECT_NE(why.find("o arquivo passa do tamanho permitido"), std::string::npos) << why;
    EXPECT_EQ(contentOf(path), "antiga");
    EXPECT_EQ(namesIn(dir.path()), QStringList{"lista.xml"});
}

TEST(ReplaceFile, RefusesAFolderThatCannotBeWrittenAndWhatIsNoRegularFile) {
    QTemporaryDir dir;
    const QString fifo = QDir(dir.path()).filePath("fifo.xml");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_NE(failureOf(fifo, "x").find("não é um arquivo comum"), std::string::npos);
    EXPECT_NE(failureOf(QDir(dir.path()).filePath("nao-existe/lista.xml"), "x").find("não existe"), std::string::npos);
}

TEST(ReadRegularFile, RefusesFifosFoldersMissingAndOversizedFilesWithoutBlocking) {
    QTemporaryDir dir;
    const QString fifo = QDir(dir.path()).filePath("config_columns.ini");
    // Opening a fifo for reading normally waits for a writer, and none ever comes here, so a
    // reader that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = QDir(dir.path()).filePath("grande.ini");
    replaceFile(big, QByteArray(100, 'x'));
    struct Case {
        QString path;
        const char* reason;
    };
    for (const Case& c :
         {Case{fifo, "não é um arquivo comum"}, Case{dir.path(), "é uma pasta"},
          Case{QDir(dir.path()).filePath("nada.ini"), "o arquivo não existe"}, Case{big, "mais que o limite de 99"}}) {
        try {
            // The limit of 99 is one byte short of the large file's 100.
            readRegularFile(c.path, 99);
            ADD_FAILURE() << c.path.toStdString() << " was read";
        } catch (const FileError& e) { EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what(); }
        // The large file is left out because this check takes no limit; as a regular file it has
        // no problem.
        if (c.path != big) { EXPECT_NE(regularFileProblem(c.path), ""); }
    }
    // The limit is inclusive: 100 bytes pass a limit of 100.
    EXPECT_EQ(readRegularFile(big, 100), QByteArray(100, 'x'));
    EXPECT_EQ(regularFileProblem(big), "");
}

TEST(Quoted, AValueOfUpToFortyCharactersIsQuotedWholeALongerOneCutWithItsLength) {
    struct Case {
        std::string value;
        std::string expected;
    };
    const std::string forty(40, 'A');
    std::string acentos;
    // This letter takes two bytes in UTF-8, so 45 characters are 90 bytes; counting bytes would
    // give the wrong length and cut too early.
    for (int i = 0; i < 45; ++i) acentos += "é";
    std::string cutAcentos;
    for (int i = 0; i < 40; ++i) cutAcentos += "é";
    // Forty characters stay whole and forty-one are cut; long counts are grouped in threes.
    for (const Case& c : {Case{"", "''"}, Case{"B7", "'B7'"}, Case{forty, "'" + forty + "'"},
                          Case{forty + "B", "'" + forty + "…' (41 caracteres)"},
                          Case{std::string(52428800, 'A'), "'" + forty + "…' (52 428 800 caracteres)"},
                          Case{acentos, "'" + cutAcentos + "…' (45 caracteres)"}}) {
        EXPECT_EQ(quoteValue(c.value), c.expected);
        EXPECT_EQ(quoteValue(QString::fromStdString(c.value)).toStdString(), c.expected);
    }
    // A single mark serves both sides; two give the opening and the closing one.
    EXPECT_EQ(quoteValue("abc", "\""), "\"abc\"");
    EXPECT_EQ(quoteValue(std::string(41, 'R'), "<", ">"), "<" + std::string(40, 'R') + "…> (41 caracteres)");
    // A character outside the basic plane counts once and is never split.
    const QString emoji = QString(39, 'x') + QString::fromUtf8("😀😀");
    EXPECT_EQ(quoteValue(emoji).toStdString(), "'" + std::string(39, 'x') + "😀…' (41 caracteres)");
}
