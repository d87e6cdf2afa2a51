#include "data/ErrorLog.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo {

void appendErrorLog(const QString& path, const ErrorRecord& r) {
    // Only a regular file is written: a FIFO or a device of that name would block or swallow
    // the record (opened without blocking, then checked).
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC,
                          0644);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    const bool fresh = st.st_size == 0;
    QFile f;
    if (!f.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    QString out;
    if (fresh) out += QString(62, '=') + "\n\n";
    else out += "\n" + QString(62, '-') + "\n\n";
    out += "DATA/HORA............: " + r.when.toString("dd/MM/yyyy hh:mm:ss") + "\n";
    out += "Tipo de Erro.........: " + r.errorClass + "\n";
    out += "Descrição............: " + r.message + "\n";
    out += "Objeto com foco......: " + r.focused + "\n";
    out += "Módulo...............: " + r.module + "\n";
    out += "\n";
    f.write(out.toUtf8());
}

} // namespace tarvelo
