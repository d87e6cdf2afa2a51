#pragma once
#include <QString>

#include <array>
#include <string>
#include <vector>

namespace tarvelo {

class IniFile;

// One store of the chain: its name in eLojas, its key in dbconfig.ini and where its
// database lies when the file has no key for it (the server part comes from the settings).
struct StoreInfo {
    const char* name;
    const char* iniKey;
    const char* defaultPath;
};

constexpr int kStoreCount = 13;
const std::array<StoreInfo, kStoreCount>& stores();
const StoreInfo& supportStore();
std::vector<std::string> storeNames();
int storeIndex(const std::string& name); // -1 when not a store (exact, case-sensitive)

constexpr const char* kHeadStore = "VELDRA";

// Stores whose counter prices follow cash-price bands.
bool isBandStore(const std::string& name);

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
