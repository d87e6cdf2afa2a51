#pragma once
#include <array>
#include <string>
#include <vector>

namespace tarvelo {

// The calculation profiles A to I: which form of the shared components a store runs.
enum class Perfil { A, B, C, D, E, F, G, H, I };

// The four social charges of a store, in percent of the cash price.
struct Encargos {
    double irpj = 0, csll = 0, previdencia = 0, fgts = 0;
};

// One store of the chain and everything that differs by store. Every other place asks this
// table; no code compares store names.
struct StoreInfo {
    const char* name;        // in eLojas
    const char* iniKey;      // in dbconfig.ini
    const char* sheetName;   // in the spreadsheets of the batch import
    const char* defaultPath; // its database when dbconfig.ini has no key for it
    const char* radio;       // its radio button in the footer
    const char* radioCaption;
    Perfil perfil;
    Encargos encargos = {};
    bool bandStore = false; // counter prices follow cash-price bands
    // The shared components' rules that only some stores follow.
    bool ipiEntradaZeroGraxaOleo = false;  // entry IPI locked at 0 for grease and oil
    bool icmsEntradaZeroGraxaOleo = false; // entry ICMS 0 for grease and oil
    double icmsEntradaForaLinhaM = 0;      // a positive entry ICMS becomes this outside line M (0: kept)
    bool stZeroBicicleta = false;          // no substitution tax on bicycles that are not electric
    double cat = 100;                      // the taxed share eCAT
    bool catCheiaPneuVipalLinhaM = false;  // ... but 100 for "VIPAL" tyres and tubes of line M
    bool ipiSaidaMetadeImportado = false;  // exit IPI: half the product's, imported products only
    bool filialSemIcmsImportadoM = false;  // the branch value leaves out the exit ICMS of imported line M
    // The load and the save.
    bool foraEditavelNormal = false;  // the out-of-state prices of a normal product stay editable
    bool segundaPassagemFora = false; // a save under tax substitution goes on to the out-of-state prices
    bool mantemTabela90000 = false;   // the save's clean-up keeps the 90 000 promotion rows
    // The footer.
    const char* comprasPrefix = nullptr; // its row in the purchase panel, when it has one
    int ordemRodapeGeral = 0;            // its turn in "Rodapé Geral" (1 first), 0 when not visited
};

constexpr int kStoreCount = 13;
const std::array<StoreInfo, kStoreCount>& stores();
const StoreInfo& supportStore();
std::vector<std::string> storeNames();
int storeIndex(const std::string& name);             // -1 when not a store (exact, case-sensitive)
const StoreInfo* findStore(const std::string& name); // nullptr when not a store
// A store as a person types it: its name or the spreadsheets' name, regardless of case, accents
// and blanks around it ("peluva", "Pelúva", "dorvale"); nullptr when it names none.
const StoreInfo* findStoreByAnyName(const std::string& text);

constexpr const char* kHeadStore = "VELDRA";

// Stores whose counter prices follow cash-price bands.
bool isBandStore(const std::string& name);

} // namespace tarvelo
