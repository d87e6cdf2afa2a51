// The number parser the import reads text price cells with, under libFuzzer: the input is the
// cell's text. A text it takes must give a finite number that, written back in the same locale,
// reads as the same number; anything it refuses is a ConversionError.
#include "batch/Importacao.h"
#include "record/Numeric.h"

#include <QLocale>
#include <QString>

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QLocale locales[] = {QLocale(QLocale::Portuguese, QLocale::Brazil),
                                      QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German)};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QLocale& l : locales) {
        double v = 0;
        try {
            v = tarvelo::lePrecoTexto(text, l);
        } catch (const tarvelo::ConversionError&) { continue; }
        if (!std::isfinite(v)) abort();
        QString back = QString::number(v, 'g', 17);
        back.replace('.', l.decimalPoint());
        if (tarvelo::lePrecoTexto(back, l) != v) abort();
    }
    return 0;
}
