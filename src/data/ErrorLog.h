#pragma once
#include <QDateTime>
#include <QString>

namespace tarvelo {

// ZEBError.log: best effort; a log that cannot be written loses the record silently.
struct ErrorRecord {
    QDateTime when;
    QString errorClass;
    QString message;
    QString focused;
    QString module;
};

// Appends one record to `path`, starting a new file with the "=" line.
void appendErrorLog(const QString& path, const ErrorRecord& r);

} // namespace tarvelo
