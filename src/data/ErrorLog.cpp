#include "data/ErrorLog.h"

#include <QFile>
#include <QFileInfo>

namespace tarvelo {

void appendErrorLog(const QString& path, const ErrorRecord& r) {
    const bool fresh = !QFileInfo::exists(path) || QFileInfo(path).size() == 0;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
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
