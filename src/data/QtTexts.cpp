/*
 * Loads Qt's Brazilian Portuguese texts into the running application and remembers that
 * application, so a repeated call does nothing. A call before the application exists leaves no
 * mark, and a later one still works.
 */
#include "data/QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tarvelo {

void usePortugueseQtTexts() {
    static QCoreApplication* done = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || done == app) return;
    done = app;
    auto* t = new QTranslator(app);
    if (t->load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(t);
    else delete t; // without the translations package Qt keeps its own English
}

} // namespace tarvelo
