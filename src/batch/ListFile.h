#pragma once
#include "batch/BatchList.h"
#include "record/SafeFile.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <string>

namespace tarvelo {

// A list file that cannot be read or written; the message names the file and what is wrong.
class ListFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The list folder: the given option (--lists), else the environment variable TARVELO_LISTS,
// else ListaCalculo under the user's home.
QString listFolder(const QString& option = {});

// The work file the list screen writes on every close.
constexpr const char* kWorkListFile = "CalcTemp.xml";

// The list as an XML data packet (UTF-8): its fields in order, then one row per line with
// the fields that have a value.
QByteArray listFileBytes(const BatchList& list);
// The same bytes, handed to `write` a piece at a time (about 64 KiB each) as they are made.
void writeListBytes(const BatchList& list, const ByteSink& write);
// Writes the file whole (a new file moved over an old one), creating its folder with any
// missing parent. Throws ListFileError; an old file is then left as it was.
void writeListFile(const QString& path, const BatchList& list);

// What a list file holds.
struct ListFileContent {
    std::shared_ptr<const FieldList> fields;
    std::vector<BatchLine> lines;
};
// Reads a data packet; `fileName` names it in the messages. Throws ListFileError for anything
// that is not a list file: not XML, a DTD or entity, another root, a field of an unknown type,
// a value that does not fit its field, an attribute that names no field. Bytes that are not
// UTF-8, in a file that declares no encoding, are read as Latin-1.
// At most `maxLines` rows are read (maxListLines() when not given); a file of more is refused.
ListFileContent parseListFile(const QByteArray& bytes, const QString& fileName, int maxLines = maxListLines());
ListFileContent readListFile(const QString& path);
// Reads the file whole and only then replaces the list's fields and lines; on any error the
// list stays as it was.
void openListFile(const QString& path, BatchList& list);

// Why a typed list name cannot be a file name in the list folder, or empty when it can (the
// empty name is allowed: it writes ".xml").
std::string listNameProblem(const std::string& name);

} // namespace tarvelo
