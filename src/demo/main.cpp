// tarvelo-demo: writes a set of demo ZEB databases (thirteen stores and the support
// database) and the dbconfig.ini that names them.
#include "demo/Demo.h"
#include "Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-demo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVELO_VERSION));
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the demo ZEB databases of the thirteen stores and the support database, and dbconfig.ini, "
        "into DIR (which must not exist or be empty). With --server the databases are created through that "
        "Firebird server, with the credentials in ISC_USER and ISC_PASSWORD."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Folder to write into."), QStringLiteral("DIR"));
    const QCommandLineOption products(QStringLiteral("products"),
                                      QStringLiteral("Product rows per store (default 1200)."), QStringLiteral("N"),
                                      QStringLiteral("1200"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random seed (default 1)."),
                                  QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Create the databases through this server (HOST/PORT)."),
                                    QStringLiteral("HOST/PORT"));
    const QCommandLineOption today(QStringLiteral("today"),
                                   QStringLiteral("Date that sales and receipts count back from (YYYY-MM-DD)."),
                                   QStringLiteral("DATE"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Print only the summary."));
    parser.addOptions({out, products, seed, server, today, quiet});
    if (!parser.parse(app.arguments())) {
        err << "tarvelo-demo: " << parser.errorText() << "\n";
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        QTextStream(stdout) << "tarvelo-demo " << TARVELO_VERSION << "\n";
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << "tarvelo-demo: unexpected argument " << parser.positionalArguments().first() << "\n";
        return 2;
    }

    tarvelo::demo::Options options;
    options.outDir = parser.value(out);
    if (options.outDir.isEmpty()) {
        err << "tarvelo-demo: --out DIR is required\n";
        return 2;
    }
    bool ok = false;
    options.products = parser.value(products).toInt(&ok);
    if (!ok || options.products < 1 || options.products > 5'000'000) {
        err << "tarvelo-demo: --products must be a whole number from 1 to 5000000\n";
        return 2;
    }
    options.seed = parser.value(seed).toULongLong(&ok);
    if (!ok) {
        err << "tarvelo-demo: --seed must be a non-negative whole number\n";
        return 2;
    }
    options.server = parser.value(server);
    if (parser.isSet(today)) {
        options.today = QDate::fromString(parser.value(today), Qt::ISODate);
        if (!options.today.isValid()) {
            err << "tarvelo-demo: --today must be a date YYYY-MM-DD\n";
            return 2;
        }
    }
    if (!parser.isSet(quiet))
        options.progress = [&err](const QString& line) {
            err << "  " << line << "\n";
            err.flush();
        };

    try {
        const tarvelo::demo::Summary s = tarvelo::demo::generate(options);
        QTextStream(stdout) << tarvelo::demo::summaryLine(s) << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << "tarvelo-demo: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
}
