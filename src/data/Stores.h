#pragma once
#include "record/StoreTable.h"

#include <QString>

#include <array>
#include <string>
#include <vector>

namespace tarvelo {

class IniFile;

// The fourteen database locations, as last read from dbconfig.ini.
class StoreLocations {
public:
    // Reads `dir`/dbconfig.ini when it exists: section DB, one key per store and SUPORTE;
    // a missing key takes its default. Without the file nothing changes.
    // Returns false when the file does not exist. A line that cannot be read throws IniError
    // (naming the line) and leaves every location as it was.
    bool read(const QString& dir);
    // Reads INI text directly (for tests and tools); throws as read() does.
    void readText(const std::string& iniText);

    const QString& store(int index) const { return locations_[index]; }
    QString store(const std::string& name) const;
    const QString& support() const { return locations_[kStoreCount]; }
    const QString& head() const { return locations_[0]; }

    // The server that default locations carry in front of their path.
    const QString& defaultServer() const { return defaultServer_; }
    void setDefaultServer(const QString& s) { defaultServer_ = s; }

private:
    void apply(const IniFile& ini);
    std::array<QString, kStoreCount + 1> locations_;
    QString defaultServer_ = "localhost";
};

} // namespace tarvelo
