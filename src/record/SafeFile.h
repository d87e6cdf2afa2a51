#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <stdexcept>
#include <string>

namespace tarvelo {

// A file that could not be read or written; the message (Portuguese, UTF-8) names the file and
// the reason the system gave.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The reason for a system error number, in Portuguese ("não há espaço livre no disco").
std::string osReason(int err);

// Writes `bytes` into a new file in the folder of `path`, flushes it to the disk and checks every
// write, the flush and the close; only then renames it over `path`. Any failure removes the new
// file, leaves an old `path` as it was and throws FileError. An existing `path` keeps its
// permissions; one that is not a regular file (a folder, a FIFO, a device) is refused.
void replaceFile(const QString& path, QByteArrayView bytes);
// The same, with the bytes made by `produce`, which hands them to its argument piece by piece:
// each piece is written as it comes, so the file is never held whole. An exception of `produce`
// removes the new file and goes on to the caller.
using ByteSink = std::function<void(QByteArrayView)>;
void replaceFileWith(const QString& path, const std::function<void(const ByteSink&)>& produce);

// Why `path` cannot be read as a regular file: empty when it can, else the reason ("o arquivo
// não existe", "não é um arquivo comum"). A FIFO or a device is looked at without blocking.
std::string regularFileProblem(const QString& path);

// Opens a regular file for reading without blocking on a FIFO or a device: the descriptor
// (close-on-exec, blocking reads), or -1 with the reason in `why`.
int openRegularFile(const QString& path, std::string& why);

// Reads a regular file whole, at most `maxBytes`; a FIFO or a device is refused without blocking.
// Throws FileError naming the file and the reason.
QByteArray readRegularFile(const QString& path, qint64 maxBytes);

} // namespace tarvelo
