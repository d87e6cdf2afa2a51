#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <vector>

namespace tarvelo::demo {

// Small deterministic generator (splitmix64): the same seed gives the same catalogue on
// every platform and library version.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    int range(int lo, int hi);         // lo..hi inclusive
    double real(double lo, double hi); // [lo, hi)
    bool chance(double p) { return real(0, 1) < p; }
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[range(0, int(v.size()) - 1)];
    }

private:
    std::uint64_t state_;
};

// One table's rows for insertion: the column list and one value list per row, in that order.
struct Rows {
    QString table;
    QStringList columns;
    std::vector<QVariantList> rows;
    Rows(QString t, QStringList c) : table(std::move(t)), columns(std::move(c)) {}
    void add(QVariantList r) { rows.push_back(std::move(r)); }
};

// The head-store content of a demo store database, table by table, in insertion order
// (log_calculo history before Calculo, whose trigger adds the latest history row).
struct Catalogue {
    int families = 0;
    int productRows = 0;
    std::vector<Rows> tables;
    const Rows* find(const QString& table) const;
};

// A catalogue of about `products` product rows (normal products and their promotional
// variants), with calculations, promotions, sales of the 400 days before `today` and receipts.
Catalogue buildCatalogue(int products, std::uint64_t seed, const QDate& today);

// The standard prices of the support database (with a few duplicates, as the real list has).
std::vector<double> standardPrices();

// Snaps a value to the smallest standard price not below it (the value itself above the list).
double snapUp(double value);

} // namespace tarvelo::demo
