// tarvelo-demo: writes a set of demo ZEB databases (thirteen stores and the support
// database) and the dbconfig.ini that names them.
#include "data/QtTexts.h"
#include "demo/Demo.h"
#include "Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

// Arguments are checked in full before generate runs, so an exit with code 2 happens before any
// database is written. Code 1 comes only from an exception thrown while generating or printing the
// summary.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-demo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVELO_VERSION));
    tarvelo::usePortugueseQtTexts(); // the help's "Uso:" and "Opções:"
    // Declared before the options because the progress callback keeps a reference to this stream.
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Grava os bancos ZEB de demonstração das treze lojas e o banco de apoio, e o dbconfig.ini, em DIR "
        "(que não pode existir ou tem de estar vazia). Com --server os bancos são criados por esse servidor "
        "Firebird, com as credenciais de ISC_USER e ISC_PASSWORD.\n\n"
        "Códigos de saída: 0 os bancos e o dbconfig.ini foram gravados (o resumo na saída padrão); "
        "1 a gravação falhou (o que foi gravado é apagado); 2 argumentos inválidos.\n\n"
        "Exemplo: tarvelo-demo --out ~/demo"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Pasta onde gravar."), QStringLiteral("DIR"));
    const QCommandLineOption products(QStringLiteral("products"), QStringLiteral("Produtos por loja (padrão 1200)."),
                                      QStringLiteral("N"), QStringLiteral("1200"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Semente dos números aleatórios (padrão 1)."),
                                  QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Cria os bancos por este servidor (SERVIDOR/PORTA)."),
                                    QStringLiteral("SERVIDOR/PORTA"));
    const QCommandLineOption today(
        QStringLiteral("today"),
        QStringLiteral("Dia a partir do qual as vendas e os recebimentos contam para trás (AAAA-MM-DD)."),
        QStringLiteral("DATA"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Mostra só o resumo."));
    parser.addOptions({out, products, seed, server, today, quiet});
    // parse() only records errors, whereas process() would print and exit by itself. That is why
    // the error text, the help and the version are handled by hand here, and why a bad option ends
    // with code 2 even beside --help.
    if (!parser.parse(app.arguments())) {
        err << "tarvelo-demo: " << parser.errorText() << "\n";
        return 2;
    }
    // Help and version are answered before the check for --out, so they work on their own.
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        QTextStream(stdout) << "tarvelo-demo " << TARVELO_VERSION << "\n";
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << "tarvelo-demo: argumento inesperado: " << parser.positionalArguments().first() << "\n";
        return 2;
    }

    tarvelo::demo::Options options;
    options.outDir = parser.value(out);
    // An empty value covers both a missing option and an explicit --out "".
    if (options.outDir.isEmpty()) {
        err << "tarvelo-demo: falta --out DIR\n";
        return 2;
    }
    bool ok = false;
    options.products = parser.value(products).toInt(&ok);
    // The default goes through the same conversion as a typed number. Text and numbers too large
    // for an int clear ok, and 0 fails the lower bound.
    if (!ok || options.products < 1 || options.products > 5'000'000) {
        err << "tarvelo-demo: --products tem de ser um número inteiro de 1 a 5000000\n";
        return 2;
    }
    options.seed = parser.value(seed).toULongLong(&ok);
    if (!ok) {
        err << "tarvelo-demo: --seed tem de ser um número inteiro não negativo\n";
        return 2;
    }
    // Without the option this is an empty string, which selects embedded creation.
    options.server = parser.value(server);
    // An invalid date in the options means the current day. A date that was given but does not
    // read, such as 2024-02-30, therefore has to stop here, or it would silently count as today.
    if (parser.isSet(today)) {
        options.today = QDate::fromString(parser.value(today), Qt::ISODate);
        if (!options.today.isValid()) {
            err << "tarvelo-demo: --today tem de ser uma data AAAA-MM-DD\n";
            return 2;
        }
    }
    // With --quiet the callback stays an empty std::function.
    if (!parser.isSet(quiet))
        options.progress = [&err](const QString& line) {
            // Progress goes to stderr so that stdout carries nothing but the summary. The flush is
            // needed because QTextStream buffers, and the lines would otherwise appear late.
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
