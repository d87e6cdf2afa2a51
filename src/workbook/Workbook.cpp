/*
 * Turns cell addresses and dates into numbers, builds the error messages and picks the reader for
 * a spreadsheet. Workbook::open looks at the first bytes of the file and hands the path to
 * openXlsx or openXls. The address and date functions report bad input through their return value,
 * while the fail functions throw WorkbookError and never return. Nothing here keeps state between
 * calls.
 */
#include "workbook/WorkbookInternal.h"

#include "record/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace tarvelo {

using namespace workbook;

// Reads the letters as a base-26 number whose digits run from 1 to 26, with no zero: "AB" is 1 *
// 26 + 2 = 28 and "XFD" is 16384, the last column allowed. Three letters at most keep n far from
// overflow.
int columnNumber(QStringView letters) {
    if (letters.isEmpty() || letters.size() > 3) return 0;
    int n = 0;
    for (QChar ch : letters) {
        const char16_t c = ch.unicode();
        int d;
        if (c >= u'A' && c <= u'Z') d = c - u'A' + 1;
        else if (c >= u'a' && c <= u'z') d = c - u'a' + 1;
        else return 0;
        n = n * 26 + d;
    }
    return n <= kMaxColumns ? n : 0;
}

QString columnLetters(int column) {
    QString s;
    while (column > 0) {
        // The 1 is subtracted before dividing because the digits have no zero. For 28, 27 % 26 = 1
        // gives B, then 27 / 26 = 1 gives A in front: "AB". For 26 it gives "Z" and stops.
        const int d = (column - 1) % 26;
        s.prepend(QChar(u'A' + d));
        column = (column - 1) / 26;
    }
    return s;
}

QString cellAddress(int row, int column) { return columnLetters(column) + QString::number(row); }

bool parseCellAddress(QStringView a1, int& row, int& column) {
    qsizetype i = 0;
    const qsizetype n = a1.size();
    if (i < n && a1[i] == u'$') ++i;
    const qsizetype letters = i;
    while (i < n && a1[i].isLetter() && a1[i].unicode() < 128) ++i;
    // With no letters the slice is empty and columnNumber gives 0, so "7" is refused here.
    const int col = columnNumber(a1.sliced(letters, i - letters));
    if (col == 0) return false;
    if (i < n && a1[i] == u'$') ++i;
    // A row must start with a digit other than 0, so "B0" and "B07" are both refused.
    if (i == n || a1[i] == u'0') return false;
    qint64 r = 0;
    for (; i < n; ++i) {
        const char16_t c = a1[i].unicode();
        if (c < u'0' || c > u'9') return false;
        r = r * 10 + (c - u'0');
        // Tested after each digit, so a long run of digits stops before r can overflow. The
        // outputs are written only after the whole text has passed.
        if (r > kMaxRows) return false;
    }
    row = int(r);
    column = col;
    return true;
}

namespace workbook {

QString displayName(const QString& path) { return QDir::toNativeSeparators(path); }

void fail(const QString& message) { throw WorkbookError(message.toStdString()); }

void failCorrupt(const QString& path, const QString& detail) {
    fail(QStringLiteral("A planilha \"%1\" está truncada ou corrompida (%2).").arg(displayName(path), detail));
}

void failTooLarge(const QString& path, const QString& detail) {
    fail(QStringLiteral("A planilha \"%1\" é grande demais para ser lida: %2.").arg(displayName(path), detail));
}

void failBadAddress(const QString& path, const QString& address) {
    fail(QStringLiteral("Endereço de célula inválido \"%1\" na planilha \"%2\".").arg(address, displayName(path)));
}

void failBadCell(const QString& path, int row, int column) {
    fail(QStringLiteral("Célula fora da planilha (linha %1, coluna %2) na planilha \"%3\".")
             .arg(row)
             .arg(column)
             .arg(displayName(path)));
}

void failNoSheet(const QString& path, int number, int count) {
    fail(QStringLiteral("A planilha \"%1\" não tem a aba %2: ela tem %3 %4.")
             .arg(displayName(path))
             .arg(number)
             .arg(count)
             .arg(count == 1 ? QStringLiteral("aba") : QStringLiteral("abas")));
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
static qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    // The year is made to start in March, so that the leap day falls at its end and month lengths
    // follow one formula. Eras are blocks of 400 years, 146097 days each. For 1970-01-01: y =
    // 1969, era = 4, yoe = 369, doy = 306 and doe = 135080, so 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

bool dateSerial(int year, int month, int day, bool system1904, double& serial) {
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before kDays is indexed with it. February has 29 in the table; the
    // leap-year test below removes the 29th in common years.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return false;
    const qint64 days = daysFromCivil(year, unsigned(month), unsigned(day));
    if (system1904) {
        serial = double(days - daysFromCivil(1904, 1, 1));
    } else {
        serial = double(days - daysFromCivil(1899, 12, 30));
        // The 1900 system counts a 29 February 1900 that never was: before March it is one less.
        if (serial < 61) serial -= 1;
    }
    return true;
}

// Reads exactly count ASCII digits. On failure value may already have been changed, so callers use
// it only after true.
static bool digits(QStringView s, qsizetype at, int count, int& value) {
    if (at + count > s.size()) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = s[at + i].unicode();
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

static bool timeFraction(QStringView s, double& fraction) {
    int h, m, sec = 0;
    if (!digits(s, 0, 2, h) || s.size() < 5 || s[2] != u':' || !digits(s, 3, 2, m)) return false;
    qsizetype i = 5;
    double frac = 0;
    if (i < s.size() && s[i] == u':') {
        if (!digits(s, 6, 2, sec)) return false;
        i = 8;
        if (i < s.size() && s[i] == u'.') {
            double scale = 0.1;
            for (++i; i < s.size() && s[i].isDigit(); ++i, scale /= 10) frac += (s[i].unicode() - u'0') * scale;
        }
    }
    if (i < s.size() && s[i] == u'Z') ++i;
    // Anything left after the optional "Z" is refused. Hour 24 and second 60 pass, so "24:00"
    // gives 1, a full day.
    if (i != s.size() || h > 24 || m > 59 || sec > 60) return false;
    fraction = (h * 3600 + m * 60 + sec + frac) / 86400.0;
    return true;
}

bool isoDateSerial(QStringView text, bool system1904, double& serial) {
    const QStringView s = text.trimmed();
    // A colon in third place marks a time alone, whose serial does not depend on the date system.
    if (s.size() >= 5 && s[2] == u':') { return timeFraction(s, serial); }
    int y, mo, d;
    if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != u'-' || !digits(s, 5, 2, mo) || s[7] != u'-' ||
        !digits(s, 8, 2, d))
        return false;
    double day;
    if (!dateSerial(y, mo, d, system1904, day)) return false;
    double fraction = 0;
    // Ten characters are a date alone. With more, the eleventh must be "T" or a space: "1900-03-01
    // 12:00:00" gives 61 + 0.5 = 61.5 in the 1900 system.
    if (s.size() > 10) {
        if (s[10] != u'T' && s[10] != u' ') return false;
        if (!timeFraction(s.sliced(11), fraction)) return false;
    }
    serial = day + fraction;
    return true;
}

} // namespace workbook

std::unique_ptr<Workbook> Workbook::open(const QString& path) {
    // Only a regular file is opened: a FIFO or a device would block or never end.
    if (const std::string why = regularFileProblem(path); !why.empty()) {
        fail(QStringLiteral("Não foi possível abrir a planilha \"%1\": %2.")
                 .arg(displayName(path), QString::fromStdString(why)));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(
            QStringLiteral("Não foi possível abrir a planilha \"%1\": %2.").arg(displayName(path), file.errorString()));
    }
    // Eight bytes are enough for both signatures. A shorter file just gives a shorter array, which
    // fails the comparisons and falls through to the messages below.
    const QByteArray head = file.read(8);
    file.close();
    // A zip archive (.xlsx) or an OLE compound document (.xls).
    if (head.startsWith("PK\x03\x04")) return openXlsx(path);
    if (head == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return openXls(path);
    if (head.isEmpty()) {
        fail(QStringLiteral("O arquivo \"%1\" está vazio: não é uma planilha .xlsx nem .xls.").arg(displayName(path)));
    }
    // Comes after the full zip signature was tried, so "PK" followed by other bytes is reported as
    // a damaged archive and not as a foreign file.
    if (head.startsWith("PK")) { failCorrupt(path, QStringLiteral("o início do arquivo zip está danificado")); }
    fail(QStringLiteral("O arquivo \"%1\" não é uma planilha .xlsx nem .xls.").arg(displayName(path)));
}

} // namespace tarvelo
