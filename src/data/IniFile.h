#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvelo {

// A line of an INI file that cannot be read: the message names the file and the line.
class IniError : public std::runtime_error {
public:
    IniError(const QString& file, int line, const QString& why);
    int line() const { return line_; }

private:
    int line_;
};

// An INI file read the way Windows reads them: lines of any length, blanks around names and
// values dropped, ";" a comment only at the start of a line (never inside a value), a pair of
// enclosing quotes around a value removed, backslashes kept as they are, the first of two
// equal keys in a section wins. Section and key names compare without regard to case.
// A line that is neither blank, a comment, "[section]" nor "key=value" is an error: it is
// reported with its line number and nothing of the file is used.
class IniFile {
public:
    // Parses the bytes of a file (UTF-8, or Windows-1252 when they are not UTF-8).
    // Throws IniError naming `fileName` and the first line that cannot be read.
    static IniFile parse(const QByteArray& text, const QString& fileName = QStringLiteral("INI"));
    // Reads the file at `path`: nothing when it does not exist; throws IniError when it is no
    // regular file (a FIFO is refused without blocking), is larger than 16 MiB, cannot be read or
    // a line of it cannot be read. Time and memory are linear in the file's size.
    static std::optional<IniFile> load(const QString& path);

    bool hasSection(const QString& section) const { return find(section) != nullptr; }
    // The value of `key` in `section`; nothing when either is absent.
    std::optional<QString> value(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key, const QString& fallback) const;
    // The keys of a section in file order (the first spelling of each).
    QStringList keys(const QString& section) const;
    QStringList sections() const;

private:
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> entries;
        QHash<QString, qsizetype> index; // the key in lower case → its entry
    };
    const Section* find(const QString& section) const;
    std::vector<Section> sections_;
    QHash<QString, qsizetype> sectionIndex_; // the name in lower case → its first occurrence
};

} // namespace tarvelo
