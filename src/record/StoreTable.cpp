/*
 * Keeps the differences between stores as constant data and answers lookups by walking the rows.
 * storeIndex does the exact search, findStore turns its result into a pointer, and isBandStore
 * reads one flag through that. findStoreByAnyName is the tolerant way in for typed text and
 * compares folded forms instead. The data is constant and lives as long as the program, so the
 * pointers and references handed out stay valid and are never to be freed.
 */
#include "record/StoreTable.h"

#include <QString>

namespace tarvelo {

namespace {
// clang-format off
constexpr std::array<StoreInfo, kStoreCount> kStores{{
    {.name = "VELDRA", .iniKey = "VELDRA", .sheetName = "VELDRA", .defaultPath = "d:\\zeb\\dados\\zeb.fdb",
     .radio = "cVeldra", .radioCaption = "Veldra", .perfil = Perfil::A, .encargos = {1.9, 1.3, 2.2, 0.65},
     .icmsEntradaForaLinhaM = 3.5, .comprasPrefix = "compVELDRA", .ordemRodapeGeral = 1},
    {.name = "KORVANE", .iniKey = "KORVANE", .sheetName = "KORVANE",
     .defaultPath = "d:\\zeb\\lojas\\bressali\\dados\\zeb.fdb", .radio = "cFerune", .radioCaption = "Korvane",
     .perfil = Perfil::B, .encargos = {0, 0, 0, 2}},
    {.name = "PELÚVA", .iniKey = "PELUVA", .sheetName = "PELUVA", .defaultPath = "d:\\zeb\\lojas\\peluva\\dados\\zeb.fdb",
     .radio = "cPeluva", .radioCaption = "Pelúva", .perfil = Perfil::E, .encargos = {1.8, 1.2, 1.1, 0.55},
     .ipiEntradaZeroGraxaOleo = true, .comprasPrefix = "compPELUVA", .ordemRodapeGeral = 2},
    {.name = "ZAMBRELO", .iniKey = "ZAMBRELO", .sheetName = "ZAMBRELO",
     .defaultPath = "d:\\zeb\\lojas\\zambrelo\\dados\\zeb.fdb", .radio = "cZambrelo", .radioCaption = "Zambrelo",
     .perfil = Perfil::G, .encargos = {0, 0, 0, 1}, .comprasPrefix = "compZAMBRELO", .ordemRodapeGeral = 3},
    {.name = "DORVALEG", .iniKey = "DORVALE", .sheetName = "DORVALE",
     .defaultPath = "d:\\zeb\\lojas\\dorvaleg\\dados\\zeb.fdb", .radio = "cDorvale", .radioCaption = "Dorvaleg",
     .perfil = Perfil::C, .encargos = {1.4, 1.13, 1.12, 0.5}, .ipiEntradaZeroGraxaOleo = true,
     .icmsEntradaZeroGraxaOleo = true, .filialSemIcmsImportadoM = true, .foraEditavelNormal = true,
     .segundaPassagemFora = true, .comprasPrefix = "compDORVALEG", .ordemRodapeGeral = 5},
    {.name = "FARLO", .iniKey = "FARLO", .sheetName = "FARLO", .defaultPath = "d:\\zeb\\lojas\\farlo\\dados\\zeb.fdb",
     .radio = "cFarlo", .radioCaption = "Farlo", .perfil = Perfil::F, .encargos = {0, 0, 0, 2},
     .ipiEntradaZeroGraxaOleo = true, .cat = 50, .ipiSaidaMetadeImportado = true, .comprasPrefix = "compFARLO",
     .ordemRodapeGeral = 7},
    {.name = "GALDORIN", .iniKey = "GALDORIN", .sheetName = "GALDORIN",
     .defaultPath = "d:\\zeb\\lojas\\galdorin\\dados\\zeb.fdb", .radio = "cGaldoRin", .radioCaption = "Galdorin",
     .perfil = Perfil::H, .encargos = {0, 0, 0, 2.5}, .bandStore = true},
    {.name = "XR-DORVALE", .iniKey = "XR-DORVALE", .sheetName = "XR-DORVALE",
     .defaultPath = "d:\\zeb\\lojas\\xr-dorvale\\dados\\zeb.fdb", .radio = "cXrDorvale", .radioCaption = "XR-Dorvale",
     .perfil = Perfil::D, .encargos = {0, 0, 0, 0}, .ordemRodapeGeral = 8},
    {.name = "XR-LUMBA", .iniKey = "XR-LUMBA", .sheetName = "XR-LUMBA",
     .defaultPath = "d:\\zeb\\lojas\\xr-lumba\\dados\\zeb.fdb", .radio = "cXrLumba", .radioCaption = "XR-Lumba",
     .perfil = Perfil::H, .encargos = {0, 0, 0, 0}, .bandStore = true, .stZeroBicicleta = true,
     .ordemRodapeGeral = 9},
    {.name = "XRM-1", .iniKey = "XRM-1", .sheetName = "XRM-1", .defaultPath = "d:\\zeb\\lojas\\xrm-1\\dados\\zeb.fdb",
     .radio = "cXRM1", .radioCaption = "XRM-1", .perfil = Perfil::H, .encargos = {0, 0, 0, 2.5}, .bandStore = true,
     .mantemTabela90000 = true, .ordemRodapeGeral = 10},
    {.name = "XRN-1", .iniKey = "XRN-1", .sheetName = "XRN-1", .defaultPath = "d:\\zeb\\lojas\\xrn-1\\dados\\zeb.fdb",
     .radio = "cXrn1", .radioCaption = "XRN-1", .perfil = Perfil::H, .encargos = {0, 0, 0, 0}},
    {.name = "KORVALIN", .iniKey = "KORVALIN", .sheetName = "KORVALIN",
     .defaultPath = "d:\\zeb\\lojas\\korvalin\\dados\\zeb.fdb", .radio = "cKorvalin", .radioCaption = "Korvalin",
     .perfil = Perfil::E, .encargos = {1.8, 1.2, 1.2, 0.55}, .ordemRodapeGeral = 4},
    {.name = "PENTIRO", .iniKey = "PENTIRO", .sheetName = "PENTIRO",
     .defaultPath = "d:\\zeb\\lojas\\pentiro\\dados\\zeb.fdb", .radio = "cPentiro", .radioCaption = "Pentiro",
     .perfil = Perfil::I, .encargos = {0, 0, 0, 1}, .cat = 50, .catCheiaPneuVipalLinhaM = true,
     .ordemRodapeGeral = 6},
}};
// clang-format on
constexpr StoreInfo kSupport{.name = "SUPORTE",
                             .iniKey = "SUPORTE",
                             .sheetName = "",
                             .defaultPath = "d:\\zeb\\dados\\zebsuporte.fdb",
                             .radio = "",
                             .radioCaption = "",
                             .perfil = Perfil::A};
} // namespace

// A field that a row leaves out takes its default from StoreInfo, such as 100 for `cat`. A new row
// needs kStoreCount raised with it: too many rows do not compile, while too few leave a last row
// with null names, which the searches below would then read. Row order is not the footer's order:
// KORVALIN stands at index 11 but has turn 4 in ordemRodapeGeral.
const std::array<StoreInfo, kStoreCount>& stores() { return kStores; }

// Kept outside kStores, so storeNames() does not list it, findStore("SUPORTE") gives nullptr and a
// loop over stores() passes it by.
const StoreInfo& supportStore() { return kSupport; }

// Names come in row order, so a position in this list equals storeIndex() of the name found there.
std::vector<std::string> storeNames() {
    std::vector<std::string> v;
    for (const auto& s : kStores) v.emplace_back(s.name);
    return v;
}

// The result is the row's position, so inserting a row in the middle shifts the index of those
// after it. Bytes are compared: "PELÚVA" gives 2, while "PELUVA" and "pelúva" give -1.
int storeIndex(const std::string& name) {
    for (int i = 0; i < kStoreCount; ++i)
        if (name == kStores[i].name) return i;
    return -1;
}

const StoreInfo* findStore(const std::string& name) {
    const int i = storeIndex(name);
    return i < 0 ? nullptr : &kStores[i];
}

namespace {
// The text without accents, in upper case and trimmed: the form two names are compared in.
QString folded(const std::string& text) {
    // Form D splits an accented letter into its base and a combining mark, so "ú" becomes "u" plus
    // an acute. The loop below drops the marks, and " Pelúva " ends as "PELUVA".
    const QString d = QString::fromStdString(text).normalized(QString::NormalizationForm_D);
    QString out;
    for (QChar ch : d)
        if (ch.category() != QChar::Mark_NonSpacing) out += ch;
    // Only blanks at the ends go. Inner characters count, so "XR DORVALE" does not match
    // "XR-DORVALE".
    return out.trimmed().toUpper();
}
} // namespace

const StoreInfo* findStoreByAnyName(const std::string& text) {
    const QString t = folded(text);
    // Blank text names no store; without this test it would match a row whose sheet name was
    // empty.
    if (t.isEmpty()) return nullptr;
    // The first matching row wins, so no folded name may equal another row's name or sheet name.
    // "dorvale" finds DORVALEG through its sheet name, and "xr-dorvale" is a different store
    // because whole texts are compared. The iniKey is not consulted.
    for (const StoreInfo& s : kStores)
        if (t == folded(s.name) || t == folded(s.sheetName)) return &s;
    return nullptr;
}

bool isBandStore(const std::string& name) {
    const StoreInfo* s = findStore(name);
    // An unknown name gives false, just like a store without bands, so use findStore where the
    // difference matters. The profile cannot replace the flag: XRN-1 runs Perfil::H, as the three
    // band stores do, but is not one of them.
    return s && s->bandStore;
}

} // namespace tarvelo
