#pragma once
#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo::demo {

// The thirteen stores in the order of the store list, then the support database:
// the dbconfig.ini key and the file name the generator gives its database.
struct StoreFile {
    QString key;
    QString file;
};
const std::vector<StoreFile>& storeFiles();

struct Options {
    QString outDir;      // must not exist or be empty
    int products = 1200; // product rows per store database (normal products and variants)
    std::uint64_t seed = 1;
    QString server;                               // "host/port" or "host": create through that server; empty = embedded
    QDate today;                                  // the day sales and receipts count back from; invalid = today
    std::function<void(const QString&)> progress; // optional progress lines
};

struct Summary {
    QString outDir;
    int databases = 0;
    int families = 0;
    int productRows = 0;
    int calculations = 0;
    int salesLines = 0;
    int receipts = 0;
    double seconds = 0;
};

// Writes the fourteen databases and dbconfig.ini into options.outDir. Throws
// std::runtime_error (with a message for the user) on bad options, a non-empty folder or a
// database failure; after a failure the files it had written are removed again.
Summary generate(const Options& options);

// One line for the end of a run.
QString summaryLine(const Summary& s);

} // namespace tarvelo::demo
