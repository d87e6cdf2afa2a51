/*
 * Turns the DB section of dbconfig.ini into the array of database locations. Both readers parse
 * the whole text before apply touches any member, so a parse error changes nothing. apply settles
 * the default server first, because the stores without a key build their location from it.
 */
#include "data/Stores.h"

#include "data/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <strings.h>

namespace tarvelo {

namespace {
// The key in section DB that names the server of the default locations.
constexpr const char* kServerKey = "SERVIDOR";

} // namespace

QString StoreLocations::store(const std::string& name) const {
    int i = storeIndex(name);
    return i < 0 ? QString() : locations_[i];
}

bool StoreLocations::read(const QString& dir) {
    const std::optional<IniFile> ini = IniFile::load(QDir(dir).filePath("dbconfig.ini"));
    if (!ini) return false;
    apply(*ini);
    return true;
}

void StoreLocations::readText(const std::string& iniText) {
    apply(IniFile::parse(QByteArray::fromStdString(iniText), "dbconfig.ini"));
}

void StoreLocations::apply(const IniFile& ini) {
    auto lookup = [&](const char* key, QString& out) {
        const std::optional<QString> v = ini.value("DB", key);
        if (v) out = *v;
        return v.has_value();
    };
    QString server;
    // An absent or empty key keeps the server set before.
    if (lookup(kServerKey, server) && !server.isEmpty()) defaultServer_ = server;
    for (int i = 0; i <= kStoreCount; ++i) {
        const StoreInfo& s = i < kStoreCount ? stores()[i] : supportStore();
        QString v;
        // Only an absent key takes the default; an empty value is stored as it is.
        if (!lookup(s.iniKey, v)) v = defaultServer_ + ":" + QString::fromUtf8(s.defaultPath);
        locations_[i] = v;
    }
}

} // namespace tarvelo
