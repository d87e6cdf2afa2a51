#include "data/Stores.h"

#include "data/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <strings.h>

namespace tarvelo {

namespace {
constexpr std::array<StoreInfo, kStoreCount> kStores{{
    {"VELDRA", "VELDRA", "d:\\zeb\\dados\\zeb.fdb"},
    {"KORVANE", "KORVANE", "d:\\zeb\\lojas\\bressali\\dados\\zeb.fdb"},
    {"PELÚVA", "PELUVA", "d:\\zeb\\lojas\\peluva\\dados\\zeb.fdb"},
    {"ZAMBRELO", "ZAMBRELO", "d:\\zeb\\lojas\\zambrelo\\dados\\zeb.fdb"},
    {"DORVALEG", "DORVALE", "d:\\zeb\\lojas\\dorvaleg\\dados\\zeb.fdb"},
    {"FARLO", "FARLO", "d:\\zeb\\lojas\\farlo\\dados\\zeb.fdb"},
    {"GALDORIN", "GALDORIN", "d:\\zeb\\lojas\\galdorin\\dados\\zeb.fdb"},
    {"XR-DORVALE", "XR-DORVALE", "d:\\zeb\\lojas\\xr-dorvale\\dados\\zeb.fdb"},
    {"XR-LUMBA", "XR-LUMBA", "d:\\zeb\\lojas\\xr-lumba\\dados\\zeb.fdb"},
    {"XRM-1", "XRM-1", "d:\\zeb\\lojas\\xrm-1\\dados\\zeb.fdb"},
    {"XRN-1", "XRN-1", "d:\\zeb\\lojas\\xrn-1\\dados\\zeb.fdb"},
    {"KORVALIN", "KORVALIN", "d:\\zeb\\lojas\\korvalin\\dados\\zeb.fdb"},
    {"PENTIRO", "PENTIRO", "d:\\zeb\\lojas\\pentiro\\dados\\zeb.fdb"},
}};
constexpr StoreInfo kSupport{"SUPORTE", "SUPORTE", "d:\\zeb\\dados\\zebsuporte.fdb"};
// The key in section DB that names the server of the default locations.
constexpr const char* kServerKey = "SERVIDOR";

} // namespace

const std::array<StoreInfo, kStoreCount>& stores() { return kStores; }
const StoreInfo& supportStore() { return kSupport; }

std::vector<std::string> storeNames() {
    std::vector<std::string> v;
    for (const auto& s : kStores) v.emplace_back(s.name);
    return v;
}

int storeIndex(const std::string& name) {
    for (int i = 0; i < kStoreCount; ++i)
        if (name == kStores[i].name) return i;
    return -1;
}

bool isBandStore(const std::string& name) { return name == "GALDORIN" || name == "XRM-1" || name == "XR-LUMBA"; }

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
    if (lookup(kServerKey, server) && !server.isEmpty()) defaultServer_ = server;
    for (int i = 0; i <= kStoreCount; ++i) {
        const StoreInfo& s = i < kStoreCount ? kStores[i] : kSupport;
        QString v;
        if (!lookup(s.iniKey, v)) v = defaultServer_ + ":" + QString::fromUtf8(s.defaultPath);
        locations_[i] = v;
    }
}

} // namespace tarvelo
