/*
 * Generates a repeatable demo data set for a motorcycle and bicycle parts shop, held in memory as
 * named tables of rows. Work goes family by family: a kind is drawn, then its name, taxes and
 * standard prices, then a normal row with optional promotional variants, and from those come
 * receipts, calculations and sale lines. Sales are collected across families and become orders
 * only at the end, once they can be sorted by day. One random stream feeds the whole build, so
 * adding, removing or moving a draw changes the data that follows it.
 */
#include "demo/Catalogue.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvelo::demo {

// One step of the SplitMix64 generator: the state moves on by a fixed odd amount, and the mixing
// touches only the returned copy. Unsigned overflow wraps by definition and is part of the method.
// Because the increment is odd, the state passes through all 2^64 values before it repeats.
std::uint64_t Random::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Both ends are included: range(0, 9) takes next() % 10 and can give 0 or 9. When hi is not above
// lo the result is lo and no draw is used up, so the stream does not advance. The span is computed
// as int before the cast, so hi - lo + 1 has to fit in an int.
int Random::range(int lo, int hi) {
    if (hi <= lo) return lo;
    return lo + int(next() % std::uint64_t(hi - lo + 1));
}

// Keeps the top 53 bits, as many as a double holds exactly, and divides them by 2^53. This gives a
// fraction from 0 up to but not including 1, which is then stretched over lo to hi.
double Random::real(double lo, double hi) {
    return lo + (hi - lo) * (double(next() >> 11) * (1.0 / 9007199254740992.0));
}

// Scans the tables in order and ignores case, so "produtos" finds "Produtos". The pointer leads
// into the tables vector and stays valid only while that vector is left unchanged; an unknown name
// gives nullptr.
const Rows* Catalogue::find(const QString& table) const {
    for (const Rows& r : tables)
        if (r.table.compare(table, Qt::CaseInsensitive) == 0) return &r;
    return nullptr;
}

// The ladder of prices the shop may charge, with steps that widen as prices grow. The result holds
// duplicates and is not sorted at its end, so a caller that searches it must sort it first, as
// snapUp() does.
std::vector<double> standardPrices() {
    std::vector<double> v;
    // Built from whole cents, so that each value is the double nearest to its price.
    auto cents = [&v](int c) { v.push_back(c / 100.0); };
    // Two prices for each unit below ten: x = 3 gives 3.50 and 3.90, and the lowest price of the
    // ladder is 0.50.
    for (int x = 0; x <= 9; ++x) {
        cents(x * 100 + 50);
        cents(x * 100 + 90);
    }
    for (int x = 10; x <= 99; ++x) cents(x * 100 + 90);
    // From here the steps are 5 and then 10 wide: 104.90, 109.90 up to 199.90, followed by 209.90,
    // 219.90 up to 999.90.
    for (int x = 104; x <= 199; x += 5) cents(x * 100 + 90);
    for (int x = 209; x <= 999; x += 10) cents(x * 100 + 90);
    // Prices above a thousand are whole numbers, which a double holds exactly, so they skip the
    // cents helper. The ladder ends at 9999.
    for (int x = 1049; x <= 1999; x += 50) v.push_back(x);
    for (int x = 2099; x <= 9999; x += 100) v.push_back(x);
    // The real list was typed by hand over the years: some prices appear twice.
    for (double d : {9.90, 19.90, 29.90, 49.90, 99.90, 199.90, 1999.0}) v.push_back(d);
    return v;
}

double snapUp(double value) {
    static const std::vector<double> sorted = [] {
        std::vector<double> v = standardPrices();
        std::sort(v.begin(), v.end());
        return v;
    }();
    // The small tolerance absorbs floating-point noise. Without it, a product that should equal
    // 19.90 but lands a hair above would jump a full step to 20.90.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), value - 1e-9);
    return it == sorted.end() ? std::round(value * 100) / 100 : *it;
}

namespace {

double round2(double x) { return std::round(x * 100.0) / 100.0; }
// Rounds to four decimals with halves going away from zero, by adding half a unit in the direction
// of the sign and cutting off the rest. For 1.23456 it computes 12345.6 + 0.5, cuts to 12346 and
// returns 1.2346; -1.23456 gives -1.2346.
double round4(double x) { return std::trunc(x / 0.0001 + (x >= 0 ? 0.5 : -0.5)) * 0.0001; }

// A new kind needs a row in kinds() before it can be drawn and a case in productName() to get a
// real name. The tax, stock and quantity rules in buildCatalogue() test kinds by name, so a kind
// not listed there falls into their general branches.
enum class Kind {
    PneuMoto,
    PneuBike,
    CamaraMoto,
    CamaraBike,
    Oleo,
    Graxa,
    Tinta,
    Bicicleta,
    BicicletaEletrica,
    BicicletaUsada,
    KitMontagem,
    PecaMoto,
    PecaBike,
    Acessorio,
    CarroMao
};

// Fixed facts about one kind, from which buildCatalogue() draws its families. The text codes are
// copied into the output unchanged; the numbers steer the random choices.
struct KindInfo {
    Kind kind;
    // Relative to the sum of all weights, which is computed at run time, so the weights do not
    // have to add up to a set total.
    int weight; // share of the catalogue
    const char* classe;
    // Belongs to the class and not to the kind: oil and grease share both the class text and 1005.
    int classeId;
    const char* filo;
    const char* ncm;
    const char* cest;
    const char* unidade;
    // Bounds for the cash price before it is snapped up, so the final price can lie a little above
    // priceHi: 690 becomes 699.90. Both must be above zero because their logarithms are taken.
    double priceLo, priceHi;
    bool reducedMargin;  // tyres, tubes, oils and grease, bicycles and assembly kits
    double variantShare; // how often a family has promotional variants
};

// Built once and then never changed, which lets buildCatalogue() keep plain pointers to its
// entries. The order matters: the first families take the entries by position, one after the
// other, before the weighted draw starts.
const std::vector<KindInfo>& kinds() {
    static const std::vector<KindInfo> k = {
        {Kind::PneuMoto, 10, "PNEUS", 1001, "M", "40114000", "1600100", "UN", 89, 690, true, 0.7},
        {Kind::PneuBike, 6, "PNEUS BIKE", 1002, "B", "40115000", "1600200", "UN", 29, 189, true, 0.6},
        {Kind::CamaraMoto, 5, "CAMARAS", 1003, "M", "40139000", "1600300", "UN", 19, 89, true, 0.6},
        {Kind::CamaraBike, 4, "CAMARAS BIKE", 1004, "B", "40132000", "1600400", "UN", 9, 39, true, 0.5},
        {Kind::Oleo, 5, "LUBRIFICANTES", 1005, "M", "27101932", "0600700", "LT", 14, 79, true, 0.6},
        {Kind::Graxa, 2, "LUBRIFICANTES", 1005, "M", "34031900", "0600800", "UN", 9, 59, true, 0.4},
        {Kind::Tinta, 3, "TINTAS", 1006, "A", "32081010", "2400100", "UN", 19, 69, false, 0.4},
        {Kind::Bicicleta, 6, "BICICLETA", 1010, "B", "87120010", "", "UN", 699, 4999, true, 0.5},
        {Kind::BicicletaEletrica, 2, "BICICLETA ELETRICA", 1012, "B", "87116000", "", "UN", 4999, 9999, true, 0.3},
        {Kind::BicicletaUsada, 2, "BICICLETA USADA", 1016, "B", "87120010", "", "UN", 299, 1499, true, 0.0},
        {Kind::KitMontagem, 2, "KIT", 1011, "B", "87149990", "", "KIT", 149, 899, true, 0.4},
        {Kind::PecaMoto, 30, "PECAS MOTO", 1020, "M", "87141000", "0107500", "PC", 9, 499, false, 0.55},
        {Kind::PecaBike, 15, "PECAS BIKE", 1021, "B", "87149990", "", "PC", 9, 399, false, 0.5},
        {Kind::Acessorio, 7, "ACESSORIOS", 1030, "A", "65061000", "", "UN", 19, 899, false, 0.45},
        {Kind::CarroMao, 1, "CARRO MAO", 1040, "M", "87168000", "", "UN", 29, 399, false, 0.3},
    };
    return k;
}

// A maker's position plus 100 is its Fabricante_id, so reordering the list renumbers the makers.
// The first entry is also special: tyres and tubes favour it, and the other kinds are kept away
// from it.
const std::vector<QString> kMakers = {"VIPAL",    "RODALIS", "MOTRIX",    "CICLARO", "PEDALTEC",
                                      "FERRAZO",  "SERRANA", "NORTEFLEX", "KAVEX",   "DURAMOTO",
                                      "TRAVESSA", "ZUNIR",   "LUMETA",    "BRAVIO",  "ARGENTA"};
// The position plus 10 becomes Cor_id, so AZUL gets 12. Append new colours rather than inserting
// them if existing ids should stay the same.
const std::vector<QString> kColours = {"PRETO", "VERMELHO", "AZUL",    "BRANCO",  "PRATA",
                                       "VERDE", "AMARELO",  "LARANJA", "GRAFITE", ""};
const std::vector<QString> kMotoModels = {"MOTO 125",   "MOTO 150", "MOTO 160",  "TRAIL 250", "SCOOTER 110",
                                          "STREET 300", "CUB 100",  "TRAIL 190", "NAKED 400"};
const std::vector<QString> kUsers = {"DEMO", "ANA", "PEDRO", "JULIA", "MARCOS", "LUCIA"};
// Cod_Fornecedor is 2000 plus the position here, so the third supplier is 2002.
const std::vector<QString> kSuppliers = {"DISTRIBUIDORA RODANORTE LTDA",  "CICLO SUL COMERCIO LTDA",
                                         "MOTOPECAS IRMAOS REIS LTDA",    "IMPORTADORA ATLANTICA SA",
                                         "COMERCIAL SERRA AZUL LTDA",     "BORRACHAS PLANALTO LTDA",
                                         "LUBRIFICANTES VALE VERDE LTDA", "TINTAS E VERNIZES ORIENTE LTDA"};
// Buyers for sales orders; transfers between shops take their counterpart from kStores instead.
const std::vector<QString> kCustomers = {"CONSUMIDOR FINAL",        "OFICINA DO ZECA", "MOTO CENTRO CAMPINAS",
                                         "BIKE SHOP LITORAL",       "JOSE ALMEIDA",    "MARIA SOUZA",
                                         "TRANSPORTES RAPIDO LTDA", "ENTREGAS JA ME"};
const std::vector<QString> kStores = {"VELDRA", "KORVANE", "PELUVA", "ZAMBRELO", "DORVALE", "FARLO"};

struct Named {
    QString nome, tipo;
};

// Puts a name together from random parts that suit the kind. The parts are few, a used bicycle has
// just 4 x 3 = 12 possible names, so different families can carry the same name. The reference
// code, not the name, tells families apart.
Named productName(Kind kind, Random& r) {
    // Converts the literals to QString and takes one of them. The lambda returns by value, so the
    // result outlives the temporary vector.
    auto pick = [&r](std::initializer_list<const char*> l) {
        std::vector<QString> v(l.begin(), l.end());
        return r.pick(v);
    };
    switch (kind) {
    case Kind::PneuMoto:
        return {"PNEU " +
                    pick({"90/90-18", "2.75-18", "100/80-17", "80/100-14", "110/90-17", "3.00-21", "120/70-17",
                          "140/70-17", "60/100-17", "90/90-19", "130/70-17", "100/90-18"}) +
                    " " + pick({"DIANTEIRO", "TRASEIRO", "MISTO TRAIL", "CROSS", "CITY", "SPORT"}),
                pick({"COM CAMARA", "SEM CAMARA"})};
    case Kind::PneuBike:
        return {"PNEU ARO " + pick({"29 X 2.10", "26 X 1.95", "700 X 35C", "20 X 1.95", "16 X 2.125", "24 X 1.95"}) +
                    " " + pick({"CRAVO", "SLICK", "MISTO", "URBANO"}),
                pick({"ARAME", "KEVLAR"})};
    case Kind::CamaraMoto:
        return {"CAMARA DE AR " + pick({"90/90-18", "2.75-18", "100/80-17", "3.00-21", "80/100-14", "110/90-17"}),
                pick({"BICO RETO", "BICO CURVO"})};
    case Kind::CamaraBike:
        return {"CAMARA DE AR ARO " + pick({"29", "26", "700C", "20", "16", "24"}), pick({"BICO FINO", "BICO GROSSO"})};
    case Kind::Oleo:
        return {"OLEO " + pick({"4T 20W50 MINERAL 1L", "4T 10W30 SEMI-SINTETICO 1L", "4T 10W40 SINTETICO 1L",
                                "2T MISTURA 500ML", "SUSPENSAO 10W 250ML", "CORRENTE BIKE 100ML"}),
                "LUBRIFICANTE"};
    case Kind::Graxa:
        return {"GRAXA " + pick({"AZUL ROLAMENTO 500G", "BRANCA SPRAY 300ML", "LITIO 1KG", "GRAFITADA 250G"}),
                "LUBRIFICANTE"};
    case Kind::Tinta:
        return {"TINTA SPRAY " +
                    pick({"PRETO FOSCO", "PRETO BRILHANTE", "ALUMINIO", "VERMELHO", "BRANCO", "AZUL METALICO",
                          "VERNIZ"}) +
                    " 400ML",
                pick({"ALTA TEMPERATURA", "USO GERAL"})};
    case Kind::Bicicleta:
        return {"BICICLETA ARO " +
                    pick({"29 MTB 21V", "29 MTB 24V", "26 MTB 21V", "700 SPEED 14V", "26 URBANA 7V", "24 JUVENIL 18V",
                          "20 INFANTIL", "16 INFANTIL"}) +
                    " " + pick({"QUADRO ALUMINIO", "QUADRO ACO"}),
                pick({"MASCULINA", "FEMININA", "UNISSEX"})};
    case Kind::BicicletaEletrica:
        return {"BICICLETA ELETRICA ARO " + pick({"26 350W 36V", "29 500W 48V", "20 DOBRAVEL 350W", "26 CARGO 500W"}),
                "ELETRICA"};
    case Kind::BicicletaUsada:
        return {"BICICLETA ARO " + pick({"26", "29", "24", "20"}) + " USADA " + pick({"MTB", "URBANA", "INFANTIL"}),
                "SEMINOVA"};
    case Kind::KitMontagem:
        return {"KIT MONTAGEM " + pick({"BICICLETA ARO 29", "BICICLETA ARO 26", "RODA TRASEIRA ARO 29",
                                        "TRANSMISSAO 21V", "FREIO A DISCO"}),
                "KIT"};
    // The braces are needed because this case declares a variable; without them the later case
    // labels would jump past its initialisation, which C++ does not allow.
    case Kind::PecaMoto: {
        const QString model = r.pick(kMotoModels);
        return {pick({"PASTILHA DE FREIO", "KIT RELACAO", "CABO DE EMBREAGEM", "CABO DO ACELERADOR", "MANETE DE FREIO",
                      "RETROVISOR PAR", "FILTRO DE AR", "SAPATA DE FREIO", "PARALAMA DIANTEIRO", "CARENAGEM DO FAROL",
                      "AMORTECEDOR TRASEIRO", "DISCO DE FREIO", "PEDALEIRA", "BANCO COMPLETO", "ROLAMENTO DE RODA"}) +
                    " " + model,
                pick({"DIANTEIRO", "TRASEIRO", "UNIVERSAL", "STANDARD", "REFORCADO"})};
    }
    case Kind::PecaBike:
        return {pick({"PEDAL PLATAFORMA ALUMINIO", "SELIM CONFORT", "CORRENTE 8V 116L", "CATRACA 7V 14-28D",
                      "CAMBIO TRASEIRO 8V", "MANOPLA GEL PAR", "FREIO V-BRAKE PAR", "PASTILHA FREIO DISCO BIKE",
                      "ARO 29 36F ALUMINIO", "RAIO INOX 262MM CX 144", "GARFO SUSPENSAO ARO 29", "PE DE APOIO ARO 26",
                      "MOVIMENTO CENTRAL SELADO", "CUBO TRASEIRO 36F"}),
                pick({"MTB", "URBANA", "UNIVERSAL"})};
    case Kind::Acessorio:
        return {pick({"CAPACETE FECHADO TAM 58", "CAPACETE CICLISMO TAM M", "LUVA MOTOCICLISTA TAM M",
                      "CAPA DE CHUVA PVC TAM G", "BAU 45 LITROS", "ANTENA CORTA PIPA", "CADEADO ESPIRAL 1,2M",
                      "BOMBA DE AR MINI", "SUPORTE CELULAR GUIDAO", "FAROL LED RECARREGAVEL"}),
                pick({"UNIVERSAL", "ESPORTIVO", "STANDARD"})};
    case Kind::CarroMao:
        return {pick({"CARRO MAO 60L CACAMBA METALICA", "PNEU CARRO MAO 3.25-8", "CAMARA CARRO MAO 3.25-8",
                      "RODA COMPLETA CARRO MAO 3.25-8"}),
                "CONSTRUCAO"};
    }
    // Reached only by a kind that has no case above.
    return {"PRODUTO", ""};
}

// Makes a 13-digit code from a fixed three-digit prefix, nine random digits and a check digit
// computed from those twelve. Uniqueness is not checked.
QString ean13(Random& r) {
    QString s = QStringLiteral("789");
    for (int i = 0; i < 9; ++i) s += QChar('0' + r.range(0, 9));
    int sum = 0;
    // Digits at odd positions, counted from zero, weigh 3 and the others 1. For 789000000000 the
    // sum is 7 + 8 x 3 + 9 = 40.
    for (int i = 0; i < 12; ++i) sum += (s[i].unicode() - '0') * (i % 2 ? 3 : 1);
    // The check digit fills the sum up to the next multiple of ten: 43 gives 7. The outer modulo
    // is for sums that are already a multiple, such as 40, where 10 - 0 would otherwise give the
    // two-digit value 10.
    return s + QChar('0' + (10 - sum % 10) % 10);
}

// Tax profile of a family, shared by its rows and its calculations.
struct Taxes {
    // cstIcms is more than a label: "60" removes the exit ICMS from cost(), changes the CFOP codes
    // and fills the Oltrena prices.
    QString cstIcms, cstIpi, cstPis, cstCofins;
    double ipi = 0, pis = 0, cofins = 0; // exit rates stored on the product
    // All are percentages. A substituicao above zero goes together with cstIcms "60", and cost()
    // relies on that pairing: it tests one on the entry side and the other on the exit side.
    double icmsSaida = 18, icmsEntrada = 12, substituicao = 0, frete = 0;
    // Of these four, buildCatalogue() replaces only previdencia; the others keep the values given
    // here for every family.
    double irpj = 1.2, csll = 1.08, previdencia = 0, fgts = 0.5;
    double fabricaShare = 0.45; // factory value / cash price
};

// One sellable code of a family, either the normal product or a variant. It carries what the
// Produtos, Tabela, Calculo and sales rows need, so each price is worked out once and agrees
// across the tables.
struct Row {
    int codigo = 0;
    QString tabela; // NR, 50 ... 90
    // Price levels: the cash price first, then the three instalment levels, then the two counter
    // prices. Sales use only the first four.
    std::array<double, 6> v{};
    // Quantities that go with the first four prices. The normal product leaves them at zero.
    std::array<int, 4> q{};
    // despesa and comissao are percentages; the other three are amounts of money.
    double custoSaida = 0, precoFabrica = 0, custoFilial = 0, despesa = 0, comissao = 0;
};

// Looks up the expense percentage by price table label. The reduced flag is tested before the used
// flag, so a row with both takes the reduced rate.
double expenseRate(const QString& tabela, bool reduced, bool used) {
    // The two arrays below are read with the position found here, so all three must keep the same
    // length and order. "70" is at position 3 and gives 15, or 13 when reduced.
    static const QStringList labels = {"NR", "50", "60", "70", "80", "90"};
    static const double normal[] = {17, 13, 14, 15, 16, 17};
    static const double reducedRates[] = {15, 10, 12, 13, 13, 14};
    // An unknown label gives -1, which is raised to 0, so it is charged like "NR" instead of
    // reading outside the array.
    const int i = std::max<int>(0, int(labels.indexOf(tabela)));
    if (reduced) return reducedRates[i];
    return used ? 10 : normal[i];
}

// Full cost of selling one unit: purchase with its charges, plus everything charged on the cash
// price, minus tax credits. With a price of 100, factory value 45, expense 17, PIS 1.65, COFINS
// 7.6, entry ICMS 12 and the other defaults: entry is 45, exit is 47.03, credits are 9.5625, and
// the result is 82.47. The caller must have set the cash price, factory value and expense
// beforehand.
double cost(const Row& row, const Taxes& t) {
    const double v1 = row.v[0];
    const double nf = row.precoFabrica;
    // Substitution adds a fixed 12% of the margin on the factory value: a factory value of 100
    // with a margin of 50 adds 6.
    const double entrada = nf * (1 + t.ipi / 100 + t.frete / 100) +
                           (t.substituicao > 0 ? nf * t.substituicao / 100 * 0.12 : 0);
    // Entry ICMS is credited only when there is no substitution, while PIS and COFINS are credited
    // in both cases, on the factory value.
    const double creditos = (t.substituicao > 0 ? 0 : nf * t.icmsEntrada / 100) + nf * (t.pis + t.cofins) / 100;
    // These rates are percentages of the selling price, not of the factory value, so a discounted
    // variant has a lower cost than the normal product even though both are bought at the same
    // price.
    const double saida = v1 *
                         (row.despesa + t.irpj + t.csll + t.previdencia + t.fgts +
                          (t.cstIcms == "60" ? 0 : t.icmsSaida) + t.pis + t.cofins) /
                         100;
    return round2(entrada + saida - creditos);
}

} // namespace

// Runs in two phases: the family loop fills every table except the two order tables and gathers
// the sale lines; the code after it adds a few promotion rows and turns the sales into orders.
// Dates count back from today, so the same seed with another day gives the same pattern shifted in
// time.
Catalogue buildCatalogue(int products, std::uint64_t seed, const QDate& today) {
    // The multiplication spreads neighbouring seeds far apart, and the addition makes seed 0 start
    // from 17 instead of 0. Overflow wraps, as intended for unsigned values.
    Random r(seed * 0x2545F4914F6CDD1DULL + 17);
    Catalogue cat;

    // Rows are added by position, so this order must match the value list in produtos.add() below.
    // The placeholder rows near the end also read columns by number, such as 36 for Veldra1, and
    // must follow any change made here.
    Rows produtos("Produtos", {"Codigo",
                               "Codigo_Referencia",
                               "Nome",
                               "Tipo",
                               "Cor",
                               "Cor_id",
                               "Classe",
                               "Classe_id",
                               "Fabricante",
                               "Fabricante_id",
                               "Unidade",
                               "EAN",
                               "Cest",
                               "NCM",
                               "Tabela",
                               "Filo",
                               "Origem_Produto",
                               "Embalagem",
                               "Estoque_Atual",
                               "Estoque_Maximo",
                               "Obs",
                               "Novidades",
                               "Ultima_Chegada",
                               "cfop_dentro_uf",
                               "cfop_fora_uf",
                               "icms_fuf_cpf",
                               "icms_fuf_cnpj",
                               "icms_duf_cpf",
                               "icms_duf_cnpj",
                               "cst_icms",
                               "cst_ipi",
                               "cst_pis",
                               "cst_cofins",
                               "Ipi",
                               "Pis",
                               "Cofins",
                               "Veldra1",
                               "Veldra2",
                               "Veldra3",
                               "Veldra4",
                               "Veldra5",
                               "Veldra6",
                               "VeldraAnt1",
                               "VeldraAnt2",
                               "VeldraAnt3",
                               "VeldraAnt4",
                               "Oltrena1",
                               "Oltrena2",
                               "Oltrena3",
                               "Oltrena4",
                               "Quant1",
                               "Quant2",
                               "Quant3",
                               "Quant4",
                               "Cat",
                               "Custo_Filial",
                               "Custo_Saida",
                               "Despesa",
                               "Preco_Fabrica",
                               "Desconto",
                               "Comissao",
                               "Dolar_Entrada",
                               "Dolar_Entrada_Calculado",
                               "Calc_Auto",
                               "Site"});
    // Shared by Calculo and log_calculo, so that one list of values can serve both tables.
    const QStringList calcColumns = {"Codigo",
                                     "Codigo_Referencia",
                                     "Data",
                                     "Hora",
                                     "Usuario",
                                     "Novo_Calculo",
                                     "Calculo_Lote",
                                     "Arquivo",
                                     "ST_Pago",
                                     "ICMS_Pago",
                                     "Dt_Entrada",
                                     "Dola_Negociado",
                                     "Dola_Calculado",
                                     "Dola_Pago",
                                     "Dola_Recalculado",
                                     "Dola_Dt_Negociado",
                                     "Dola_Dt_Calculado",
                                     "Dola_Dt_Pago",
                                     "Dola_Dt_Recalculado",
                                     "Nota_Fiscal",
                                     "Pedido",
                                     "IPI",
                                     "Vlr_IPI",
                                     "Substituicao",
                                     "Vlr_Financeiro",
                                     "Pis",
                                     "Vlr_PIS",
                                     "Cofins",
                                     "Vlr_Cofins",
                                     "Frete",
                                     "Vlr_Frete",
                                     "ICM_Entrada",
                                     "Vlr_ICME",
                                     "Valor_Fabrica",
                                     "Vlr_Filial",
                                     "CAT",
                                     "IPI_Saida",
                                     "Vlr_IPI_Saida",
                                     "ICM_Saida",
                                     "Vlr_ICMS",
                                     "Pis_Saida",
                                     "Vlr_Pis_Saida",
                                     "Cofins_Saida",
                                     "Vlr_Cofins_Saida",
                                     "IRPJ",
                                     "Vlr_IRPJ",
                                     "CSLL",
                                     "Vlr_CSLL",
                                     "Despesa",
                                     "Vlr_Despesa",
                                     "Previdencia",
                                     "Vlr_Previdencia",
                                     "FGTS",
                                     "Vlr_FGTS",
                                     "Custo_Saida",
                                     "Lucro",
                                     "Vlr_AVista",
                                     "Vlr_30dd",
                                     "Vlr_3060dd",
                                     "Vlr_306090dd",
                                     "Vlr_Balcao1",
                                     "Vlr_Balcao2"};
    // Same columns as Calculo with a timestamp in front, which is why older runs prepend one value
    // before they are stored.
    Rows history("log_calculo", QStringList{"Data_Hora"} + calcColumns);
    Rows calculo("Calculo", calcColumns);
    Rows tabela("Tabela", {"Codigo", "Promocao", "Loja", "Valor1", "Valor2", "Valor3", "Valor4", "Quant1", "Quant2",
                           "Quant3", "Quant4", "CodRef", "Classe", "Nome", "Filo", "Titulo"});
    Rows promocao("N_Promocao", {"Produto", "Flag1", "Flag2", "Flag3", "Flag4", "Flag5", "Flag6", "Flag_Abc"});
    Rows compras("n_compras", {"Produto", "Flag1", "Flag2", "Flag3", "Observacao"});
    // Codigo_Promocional holds the code of the row itself and Produto the reference code of its
    // family.
    Rows anterior("preco_anterior",
                  {"Codigo_Promocional", "Produto", "Data", "Tabela", "Promocao_N", "Preco1", "Preco2", "Preco3",
                   "Preco4", "Preco5", "Preco6", "Custo_Saida", "Custo_Filial", "Preco_Fabrica", "Estoque"});
    Rows minimo("produtos_preco_minimo", {"Produto", "Valor", "Valor2"});
    Rows entradas("entradas",
                  {"Codpro", "Data", "Quant", "Valor_Unitario", "Nota_Fiscal", "Obs", "Fornecedor", "Cod_Fornecedor"});
    Rows resumo("entradaresumo", {"ID", "Data", "Quantidade", "Estoque_Anterior"});
    Rows mestre("pedidos_mestre", {"Pedido", "Data", "Tipo_Pedido", "Cliente", "Vendedor", "Valor_Total"});
    Rows itens("pedidos_produtos", {"Cod_Pedido", "Codigo", "Codigo_Referencia", "Quantidade", "Valor_Unitario",
                                    "Custo", "Tipo_Pagamento"});

    // A sale waits here until all families are done, because one order can mix products from
    // several families.
    struct SaleLine {
        int daysAgo;
        bool transfer;
        // pagamento is 0 for a transfer, 1 for cash and 2 to 4 for the instalment levels; it also
        // selects the price.
        int codigo, ref, quant, pagamento;
        double unit, custo;
    };
    std::vector<SaleLine> sales;

    // Assumes about 2.2 rows per family, so 2,200 products mean roughly 1,000 families. The
    // estimate only sets the spacing of codes, not how many families are made.
    const int expectedFamilies = std::max(1, products * 10 / 22);
    // Chooses the largest gap between reference codes so that the expected families fit below the
    // variant ranges. 100,000 families allow gaps up to 38; 1,000 families would allow 3,800 and
    // are held at 60.
    const int gapMax = std::clamp(3'800'000 / expectedFamilies, 2, 60);
    int nextRef = 1'000'100;
    // Each promotional table numbers its products in its own million, apart from the reference
    // codes, which stay below 5,000,000. The same index selects the label in variantTables and the
    // name in promoNames.
    std::array<int, 5> nextVariant = {5'000'100, 6'000'100, 7'000'100, 8'000'100, 9'000'100};
    const char* variantTables[5] = {"50", "60", "70", "80", "90"};
    const char* promoNames[5] = {"50000", "60000", "70000", "80000", "90000"};
    int totalWeight = 0;
    for (const KindInfo& k : kinds()) totalWeight += k.weight;
    // Stored in the dollar date columns when a product has no dollar price, so those columns hold
    // a date in every row.
    const QDateTime noDollarDate(QDate(1900, 1, 1), QTime(0, 0));
    // Incremented before use, so the first invoice is 120001.
    int nota = 120000;

    // Families are never cut short, so the result can exceed the requested count by up to five
    // rows: with 99 of 100 rows made, a family of four ends at 103.
    while (cat.productRows < products) {
        const int family = cat.families++;
        // The first families visit every kind, so even a tiny catalogue has one of each.
        const KindInfo* info = nullptr;
        if (family < int(kinds().size())) {
            info = &kinds()[family];
        } else {
            // Weighted draw: w is reduced by each weight until it falls inside one. With w = 17,
            // 10 is taken off and then 6, and the remaining 1 is below 5, which picks the third
            // kind. As w starts below the total, the loop always finds an entry.
            int w = r.range(0, totalWeight - 1);
            for (const KindInfo& k : kinds()) {
                if (w < k.weight) {
                    info = &k;
                    break;
                }
                w -= k.weight;
            }
        }
        const Kind kind = info->kind;
        const bool used = kind == Kind::BicicletaUsada;
        // Taken before the counter moves on. The gap is at least 1, so two families get different
        // codes as long as the cap below is not reached.
        const int ref = nextRef;
        nextRef += r.range(1, gapMax);
        if (nextRef > 4'999'999) nextRef = 4'999'999; // never reached below a few hundred thousand families

        const Named name = productName(kind, r);
        int makerIndex = r.range(0, int(kMakers.size()) - 1);
        // Tyres and tubes end up with the first maker about 39% of the time: 35% directly, plus
        // its share of the ordinary draw. For other kinds a first draw of 0 is drawn again from
        // the rest of the list.
        if (kind == Kind::PneuMoto || kind == Kind::CamaraMoto || kind == Kind::PneuBike || kind == Kind::CamaraBike)
            makerIndex = r.chance(0.35) ? 0 : makerIndex; // VIPAL is the tyre brand of the chain
        else if (makerIndex == 0) makerIndex = 1 + r.range(0, int(kMakers.size()) - 2);
        const QString maker = kMakers[makerIndex];
        const int colourIndex = r.range(0, int(kColours.size()) - 1);
        // Oil and grease have no colour. The index is drawn for them anyway, and Cor_id is left
        // null when the colour is empty.
        const QString colour = kind == Kind::Oleo || kind == Kind::Graxa ? QString() : kColours[colourIndex];

        Taxes t;
        // Tyres, motorcycle tubes, oil and grease always qualify. A motorcycle part qualifies with
        // 60%, or with the general 15% if that fails, about 66% together; any other kind has the
        // 15% alone.
        const bool st = kind == Kind::PneuMoto || kind == Kind::CamaraMoto || kind == Kind::Oleo ||
                        kind == Kind::Graxa || (kind == Kind::PecaMoto && r.chance(0.6)) || r.chance(0.15);
        // The used test comes first, so a used bicycle keeps "00" even if the draw above came out
        // true.
        t.cstIcms = used ? "00" : st ? "60" : r.chance(0.2) ? "10" : "00";
        const bool monofasico = kind == Kind::PneuMoto || kind == Kind::PneuBike || kind == Kind::CamaraMoto ||
                                kind == Kind::CamaraBike || kind == Kind::Oleo ||
                                (kind == Kind::PecaMoto && r.chance(0.5));
        t.cstPis = used ? "06" : monofasico ? "04" : "01";
        t.cstCofins = t.cstPis;
        // Only "01" carries PIS and COFINS. Under "04" and "06" both are zero, which removes the
        // credit as well as the exit charge in cost().
        t.pis = t.cstPis == "01" ? 1.65 : 0;
        t.cofins = t.cstPis == "01" ? 7.6 : 0;
        // The IPI code on the next statement follows from this rate, so the two cannot disagree:
        // "50" with a rate, "53" without.
        t.ipi = used                                                         ? 0
                : kind == Kind::Bicicleta || kind == Kind::BicicletaEletrica ? 10
                : kind == Kind::PecaMoto                                     ? r.pick(std::vector<double>{0, 5, 10, 15})
                : r.chance(0.3)                                              ? 5
                                                                             : 0;
        t.cstIpi = t.ipi > 0 ? "50" : "53";
        // Tying the margin to "60" keeps cost() consistent: such a product has neither an entry
        // credit nor an exit charge for ICMS.
        t.substituicao = t.cstIcms == "60" ? r.real(35, 72) : 0;
        t.icmsEntrada = r.pick(std::vector<double>{4, 7, 12, 18});
        t.frete = r.chance(0.5) ? r.range(1, 5) : 0;
        t.previdencia = r.chance(0.5) ? 1.5 : 0;
        t.fabricaShare = r.real(0.33, 0.52);

        const int origem = used                              ? 0
                           : kind == Kind::BicicletaEletrica ? (r.chance(0.6) ? 1 : 2)
                           : r.chance(0.1)                   ? 1
                           : r.chance(0.05)                  ? 2
                                                             : 0;
        // Only origin 1 has a dollar price. Zero stands for none, and the calculation rows below
        // then use the fixed date instead of real ones.
        const double dollar = origem == 1 ? round4(r.real(4.8, 5.7)) : 0;
        // Null and 0 are stored on the product as they are, while the calculation rows turn both
        // into 100. Each test runs only when those before it failed, so 0 comes up in about 3.8%
        // of families.
        const QVariant catValue = r.chance(0.05)   ? QVariant()
                                  : r.chance(0.04) ? QVariant(0)
                                  : r.chance(0.1)  ? QVariant(50)
                                                   : QVariant(100);
        const QVariant calcAuto = r.chance(0.6) ? QVariant() : r.chance(0.65) ? QVariant("SIM") : QVariant("NAO");
        const QString site = r.chance(0.4) ? "S" : "N";
        const int stock = used                                                           ? r.range(0, 1)
                          : (kind == Kind::Bicicleta || kind == Kind::BicicletaEletrica) ? r.range(0, 15)
                                                                                         : r.range(0, 240);
        const QString ean = ean13(r);
        // The repeated 1 doubles its chance, so half of these products come in single packs.
        const int embalagem = kind == Kind::CamaraBike || kind == Kind::PecaBike ? r.pick(std::vector<int>{1, 1, 5, 10})
                                                                                 : 1;

        // Prices of the normal product: a standard cash price and the instalment levels from it.
        const double lo = std::log(info->priceLo), hi = std::log(info->priceHi);
        Row normal;
        normal.codigo = ref;
        normal.tabela = "NR";
        // Draws evenly on a logarithmic scale, so cheap products are more common than dear ones.
        // Between 9 and 499, half of the draws fall below about 67, not below 254.
        normal.v[0] = snapUp(std::exp(r.real(lo, hi)));
        // Each level starts from an already snapped one, so the rounding adds up. A cash price of
        // 99.90 with reduced margin gives 104.90, 109.90, 114.90, 119.90 and 124.90.
        normal.v[1] = snapUp(normal.v[0] / 0.97);
        normal.v[2] = snapUp(normal.v[1] / (info->reducedMargin ? 0.975 : 0.95));
        // The maximum keeps this level from falling below the one before it, whatever the divisors
        // and the snapping do.
        normal.v[3] = std::max(snapUp(normal.v[1] / 0.95), normal.v[2]);
        normal.v[4] = snapUp(normal.v[3] * 1.03);
        normal.v[5] = snapUp(normal.v[3] * 1.08);
        normal.precoFabrica = round2(normal.v[0] * t.fabricaShare);
        normal.custoFilial = round2(normal.precoFabrica * 1.06);
        normal.despesa = expenseRate("NR", info->reducedMargin, used);
        // Has to follow the prices, the factory value and the expense rate, since cost() reads all
        // three.
        normal.custoSaida = cost(normal, t);
        normal.comissao = info->reducedMargin ? 3 : 5;

        // The normal product is always the first row; its prices are the base for the variants.
        std::vector<Row> rowsOfFamily{normal};
        if (!used && r.chance(info->variantShare)) {
            const bool has50 = r.chance(0.7), has70 = r.chance(0.55), has60 = r.chance(0.15), has90 = r.chance(0.12);
            const bool has80 = has50 && r.chance(0.5);
            // Table 70 is forced when 50, 60 and 90 all failed, so a family that passed the share
            // test has at least one variant. 80 needs no test of its own because it only occurs
            // together with 50.
            const bool wanted[5] = {has50, has60, has70 || (!has50 && !has60 && !has90), has80, has90};
            for (int i = 0; i < 5; ++i) {
                if (!wanted[i]) continue;
                Row v;
                v.codigo = nextVariant[i];
                nextVariant[i] += r.range(1, 3);
                v.tabela = variantTables[i];
                const double v1 = normal.v[0];
                if (i == 0 || i == 3) { // 50 000 and 80 000 share their prices
                    const double k1 = info->reducedMargin ? 0.99 : 0.97, k2 = info->reducedMargin ? 0.985 : 0.975,
                                 k3 = info->reducedMargin ? 0.98 : 0.95;
                    // Two discounts in a row, 7% and then 3%: 99.90 falls to 92.907, then to
                    // 90.12, and snaps up to 90.90. The other levels climb from there.
                    const double d = v1 - v1 * 0.07;
                    v.v[0] = snapUp(d - d * 0.03);
                    v.v[1] = snapUp(v.v[0] / k1);
                    v.v[2] = snapUp(v.v[1] / k2);
                    v.v[3] = std::max(snapUp(v.v[1] / k3), v.v[2]);
                    v.q = {3, 6, 12, 12};
                } else if (i == 1) {
                    // One flat price on all six levels. Snapping up can give back part of the
                    // discount: 99.90 x 0.9 is 89.91, just above 89.90, so the price becomes
                    // 90.90.
                    v.v.fill(snapUp(v1 * 0.9));
                    v.q = {5, 5, 5, 5};
                } else if (i == 2) {
                    // Four prices that rise about 1% at a time: 99.90 gives 93.90, 94.90, 95.90
                    // and 96.90.
                    v.v[0] = snapUp(v1 - v1 * 0.07);
                    v.v[1] = snapUp(v.v[0] * 1.01);
                    v.v[2] = snapUp(v.v[1] * 1.01);
                    v.v[3] = snapUp(v.v[2] * 1.01);
                    v.q = {2, 4, 6, 10};
                } else {
                    v.v = normal.v;
                    v.q = {1, 1, 1, 1};
                }
                // Table 60 is left out so that its flat price also holds on the last two levels.
                if (i != 1) {
                    v.v[4] = snapUp(v.v[3] * 1.03);
                    v.v[5] = snapUp(v.v[3] * 1.08);
                }
                // A variant is the same article as the normal product, so it has the same purchase
                // values. Its cost differs only through the selling price and the expense rate.
                v.precoFabrica = normal.precoFabrica;
                v.custoFilial = normal.custoFilial;
                v.despesa = expenseRate(v.tabela, info->reducedMargin, used);
                v.custoSaida = cost(v, t);
                v.comissao = i == 0   ? (info->reducedMargin ? 0.5 : 1)
                             : i == 3 ? (info->reducedMargin ? 3 : 5)
                                      : (info->reducedMargin ? 1 : 3);
                rowsOfFamily.push_back(v);
            }
        }

        // Receipts of the reference code (ids grow with the date, as the back office writes them).
        QDate lastArrival;
        // A used bicycle arrives exactly once. One in five of the other families has no receipt at
        // all, and its arrival date stays null.
        const int arrivals = used ? 1 : r.chance(0.8) ? r.range(1, 5) : 0;
        std::vector<int> arrivalDays;
        for (int a = 0; a < arrivals; ++a) arrivalDays.push_back(r.range(1, 399));
        // More days ago means older, so descending order puts the oldest receipt first and the
        // newest last. The loop depends on this: what it leaves in lastArrival and lastQuant is
        // the newest receipt.
        std::sort(arrivalDays.begin(), arrivalDays.end(), std::greater<int>());
        // Merges receipts that fall on the same day, so there can be fewer than were drawn.
        // unique() drops only neighbouring duplicates and needs the sort before it.
        arrivalDays.erase(std::unique(arrivalDays.begin(), arrivalDays.end()), arrivalDays.end());
        int lastQuant = 0;
        for (size_t a = 0; a < arrivalDays.size(); ++a) {
            const QDate d = today.addDays(-arrivalDays[a]);
            const int quant = used                                                           ? 1
                              : (kind == Kind::Bicicleta || kind == Kind::BicicletaEletrica) ? r.range(1, 10)
                                                                                             : r.range(2, 60);
            QString obs, fornecedor;
            QVariant codFornecedor;
            const bool assembly = (kind == Kind::Bicicleta || kind == Kind::KitMontagem) && r.chance(0.3);
            if (used) {
                obs = "ENTRADA BICICLETA USADA";
            } else if (assembly) {
                // The size test in the next branch keeps the stock count entry from being the
                // newest receipt.
                obs = "MONTAGEM - ENTRADA";
            } else if (a + 1 < arrivalDays.size() && r.chance(0.1)) {
                obs = "BALANCO";
            } else {
                // The number is raised here and read again when the row is added, so both must
                // happen in the same pass.
                obs = QStringLiteral("LANCAMENTO NF %1").arg(++nota);
                const int s = r.range(0, int(kSuppliers.size()) - 1);
                fornecedor = kSuppliers[s];
                codFornecedor = 2000 + s;
            }
            // Only invoice receipts have a text that starts with "LAN", and only they store a
            // number; assembly, used and stock count entries get null.
            entradas.add({ref, d, quant, round4(normal.precoFabrica),
                          obs.startsWith("LAN") ? QVariant(nota) : QVariant(), obs, fornecedor, codFornecedor});
            lastArrival = d;
            lastQuant = quant;
        }
        // Without a receipt there is no summary row. The earlier stock is worked back from the
        // current one and held at zero: 10 in stock after a delivery of 25 gives 0.
        if (lastArrival.isValid())
            resumo.add({ref, lastArrival, lastQuant, std::max(0, stock - lastQuant + r.range(0, 8))});

        for (const Row& row : rowsOfFamily) {
            // Reference codes stay below 5,000,000 and variant codes start above it, so equality
            // with ref marks the normal row without doubt.
            const bool isNormal = row.codigo == ref;
            std::array<double, 4> ant{};
            // Half of the earlier prices equal the current ones, and the rest are 5% lower and
            // snapped up again: 99.90 becomes 95.90.
            for (int k = 0; k < 4; ++k) ant[k] = r.chance(0.5) ? row.v[k] : snapUp(row.v[k] * 0.95);
            // Filled only for "60", where 15% is taken off, being the exit ICMS less 3: 1999
            // becomes 1699.15. Other products keep zeros.
            std::array<double, 4> fora{};
            if (t.cstIcms == "60")
                for (int k = 0; k < 4; ++k) fora[k] = round2(row.v[k] - row.v[k] * (t.icmsSaida - 3) / 100);
            // One value per column, in the order of the Produtos header. Stock is written on the
            // normal row only; variants share the same physical goods, so repeating it would count
            // them several times.
            produtos.add({row.codigo,
                          ref,
                          name.nome,
                          name.tipo,
                          colour,
                          colour.isEmpty() ? QVariant() : 10 + colourIndex,
                          info->classe,
                          info->classeId,
                          maker,
                          100 + makerIndex,
                          info->unidade,
                          ean,
                          info->cest,
                          info->ncm,
                          row.tabela,
                          info->filo,
                          origem,
                          embalagem,
                          isNormal ? stock : 0,
                          isNormal ? stock * 2 + 10 : 0,
                          r.chance(0.05) ? "PRODUTO SOB ENCOMENDA" : "",
                          r.chance(0.1) ? "S" : "N",
                          lastArrival.isValid() ? QVariant(lastArrival) : QVariant(),
                          t.cstIcms == "60" ? "5405" : "5102",
                          t.cstIcms == "60" ? "6404" : "6102",
                          18.0,
                          12.0,
                          18.0,
                          12.0,
                          t.cstIcms,
                          t.cstIpi,
                          t.cstPis,
                          t.cstCofins,
                          t.ipi,
                          t.pis,
                          t.cofins,
                          row.v[0],
                          row.v[1],
                          row.v[2],
                          row.v[3],
                          row.v[4],
                          row.v[5],
                          ant[0],
                          ant[1],
                          ant[2],
                          ant[3],
                          fora[0],
                          fora[1],
                          fora[2],
                          fora[3],
                          row.q[0],
                          row.q[1],
                          row.q[2],
                          row.q[3],
                          catValue,
                          row.custoFilial,
                          row.custoSaida,
                          row.despesa,
                          row.precoFabrica,
                          0.0,
                          row.comissao,
                          dollar,
                          origem == 1 ? round4(dollar * 1.04) : 0.0,
                          calcAuto,
                          site});
            // The family loop ends on this counter, so it must be raised once for each row added
            // above.
            ++cat.productRows;

            // Promotion table rows: most variants are published, the 90 000 ones only at one store.
            if (!isNormal && r.chance(0.6)) {
                // Turns the label into an index for promoNames: "50" gives 0 and "90" gives 4. The
                // normal label "NR" would not convert, which is one reason for the isNormal test.
                const int i = row.tabela.toInt() / 10 - 5;
                tabela.add({row.codigo, promoNames[i], "BRESSAL", row.v[0], row.v[1], row.v[2], row.v[3], row.q[0],
                            row.q[1], row.q[2], row.q[3], ref, info->classe, name.nome, info->filo,
                            r.chance(0.3) ? "CALCULO EM LOTE" : "PROMOCAO DO MES"});
            }

            // The last calculation of part of the catalogue, with its history.
            if ((isNormal && r.chance(0.45)) || (!isNormal && r.chance(0.3))) {
                // The count is of older runs only; the loop includes its upper bound, so there is
                // always one more pass for the latest run.
                const int olderRuns = r.range(0, 2);
                for (int h = 0; h <= olderRuns; ++h) {
                    const bool latest = h == olderRuns;
                    // The two ranges do not overlap, so the run kept in Calculo is newer than
                    // every run of the same product in the history.
                    const int daysAgo = latest ? r.range(1, 90) : r.range(91, 700);
                    const QDate day = today.addDays(-daysAgo);
                    const QTime hour(r.range(8, 18), r.range(0, 59), r.range(0, 59));
                    const double v1 = row.v[0], nf = row.precoFabrica;
                    const bool lote = r.chance(0.2);
                    const QDateTime dollarDate = origem == 1 ? QDateTime(day.addDays(-r.range(0, 20)), QTime(0, 0))
                                                             : noDollarDate;
                    const double custo = row.custoSaida;
                    // Values follow calcColumns by position, mostly as a rate and then its amount.
                    // Entry amounts are based on the factory value and exit amounts on the cash
                    // price, as in cost(). The profit is what remains of the price in percent, so
                    // a cost of 82.47 on 100 gives 17.53, with a guard against a zero price. Older
                    // runs reuse the current figures of the row.
                    QVariantList c = {
                        row.codigo,
                        ref,
                        QDateTime(day, QTime(0, 0)),
                        hour,
                        r.pick(kUsers),
                        "S",
                        lote ? "S" : "",
                        lote ? QStringLiteral("C:\\COMPRAS\\LISTA_PRECOS_%1.XLSX").arg(day.toString("yyyyMM"))
                             : QString(),
                        r.chance(0.3) ? "S" : "N",
                        r.chance(0.2) ? "S" : "N",
                        QDateTime(day.addDays(-r.range(0, 30)), QTime(0, 0)),
                        dollar,
                        dollar,
                        origem == 1 ? round4(dollar * 1.01) : 0.0,
                        dollar,
                        dollarDate,
                        dollarDate,
                        dollarDate,
                        dollarDate,
                        nf,
                        r.chance(0.7) ? nf : round2(nf * 1.02),
                        t.ipi,
                        round4(nf * t.ipi / 100),
                        t.substituicao,
                        round4(t.substituicao > 0 ? nf * t.substituicao / 100 * 0.12 : 0),
                        t.pis,
                        round4(nf * t.pis / 100),
                        t.cofins,
                        round4(nf * t.cofins / 100),
                        t.frete,
                        round4(nf * t.frete / 100),
                        t.substituicao > 0 ? 0.0 : t.icmsEntrada,
                        round4(t.substituicao > 0 ? 0 : nf * t.icmsEntrada / 100),
                        nf,
                        row.custoFilial,
                        catValue.isNull()       ? 100
                        : catValue.toInt() == 0 ? 100
                                                : catValue.toInt(),
                        t.ipi,
                        round4(v1 * t.ipi / 100),
                        t.cstIcms == "60" ? 0.0 : t.icmsSaida,
                        round4(t.cstIcms == "60" ? 0 : v1 * t.icmsSaida / 100),
                        t.pis,
                        round4(v1 * t.pis / 100),
                        t.cofins,
                        round4(v1 * t.cofins / 100),
                        t.irpj,
                        round4(v1 * t.irpj / 100),
                        t.csll,
                        round4(v1 * t.csll / 100),
                        row.despesa,
                        round4(v1 * row.despesa / 100),
                        t.previdencia,
                        round4(v1 * t.previdencia / 100),
                        t.fgts,
                        round4(v1 * t.fgts / 100),
                        custo,
                        v1 != 0 ? round2(100 - custo * 100 / v1) : 0.0,
                        row.v[0],
                        row.v[1],
                        row.v[2],
                        row.v[3],
                        row.v[4],
                        row.v[5]};
                    // A product has at most one row in Calculo; its earlier runs go to the history
                    // with their date and hour in front.
                    if (latest) {
                        calculo.add(c);
                    } else {
                        c.prepend(QDateTime(day, hour));
                        history.add(c);
                    }
                }
            }

            // Sales of this row over the last 400 days (variants sell at their promotion prices).
            const double intensity = isNormal ? (r.chance(0.25) ? 0 : r.real(0.5, 14))
                                              : (r.chance(0.5) ? 0 : r.real(0.3, 5));
            // Adding 0.5 before the cut rounds to the nearest whole number. A normal product has
            // up to 14 lines, a variant up to 5 and a used bicycle up to 3; an intensity of 0
            // gives none.
            const int lines = int(intensity * (used ? 0.2 : 1.0) + 0.5);
            for (int l = 0; l < lines; ++l) {
                SaleLine s;
                s.daysAgo = r.range(0, 399);
                s.transfer = r.chance(0.08);
                s.codigo = row.codigo;
                s.ref = ref;
                s.quant = (kind == Kind::Bicicleta || kind == Kind::BicicletaEletrica || used) ? 1
                          : r.chance(0.7)                                                      ? r.range(1, 2)
                                                                                               : r.range(3, 12);
                s.pagamento = s.transfer ? 0 : r.chance(0.4) ? 1 : r.range(2, 4);
                s.custo = row.custoSaida;
                // Transfers move goods at cost. For sales, 1 picks the cash price and 2 to 4 pick
                // the instalment levels, so 4 reads the fourth price.
                s.unit = s.transfer ? row.custoSaida : row.v[s.pagamento <= 1 ? 0 : s.pagamento - 1];
                sales.push_back(s);
            }
        }

        // Family-wide rows: promotion and purchase flags, minimum and previous prices.
        if (r.chance(0.35))
            promocao.add({ref, r.pick(std::vector<int>{0, 0, 1, 2, 3}), r.pick(std::vector<int>{0, 0, 5, 12, 34, 40}),
                          r.range(0, 2), 0, 0, r.chance(0.1) ? 1 : 0,
                          r.pick(std::vector<QString>{"A", "B", "C", "C", ""})});
        if (r.chance(0.08))
            compras.add({ref, r.chance(0.5) ? "S" : "N", QString::number(r.range(1, 20)), r.chance(0.5) ? "S" : "N",
                         r.chance(0.5) ? "COMPRAR NO PROXIMO PEDIDO" : "AGUARDAR PROMOCAO DO FORNECEDOR"});
        // The floor is 85% of the cash price, and in half of the rows also 85% of the first
        // instalment level; otherwise the second value is 0.
        if (r.chance(0.1))
            minimo.add({ref, round2(normal.v[0] * 0.85), r.chance(0.5) ? 0.0 : round2(normal.v[1] * 0.85)});
        // The whole family is saved under one date, with prices 5% lower and snapped up and the
        // cost 4% lower. As in Produtos, only the reference code carries stock.
        if (r.chance(0.1)) {
            const QDate kept = today.addDays(-r.range(20, 300));
            for (const Row& row : rowsOfFamily)
                anterior.add({row.codigo, ref, kept, row.tabela, 0, snapUp(row.v[0] * 0.95), snapUp(row.v[1] * 0.95),
                              snapUp(row.v[2] * 0.95), snapUp(row.v[3] * 0.95), snapUp(row.v[4] * 0.95),
                              snapUp(row.v[5] * 0.95), round2(row.custoSaida * 0.96), row.custoFilial, row.precoFabrica,
                              row.codigo == ref ? stock : 0});
        }
    }

    // A few placeholder and proposed promotion rows, as the back office leaves them.
    const int placeholders = std::max(2, cat.families / 50);
    // Even passes write NULO and odd ones INDICAR. There are at least two passes, so both forms
    // appear in a small catalogue too.
    for (int i = 0; i < placeholders; ++i) {
        // A reference into the product rows, so this has to run while produtos still owns them,
        // before the tables are moved out below.
        const QVariantList& p = produtos.rows[r.range(0, int(produtos.rows.size()) - 1)];
        const bool nulo = i % 2 == 0;
        // Reads Produtos by column number: 0 and 1 are the two codes, 2 the name, 6 the class, 15
        // Filo and 36 to 39 the first four prices.
        tabela.add({p[0], nulo ? "NULO" : "INDICAR", "BRESSAL", p[36], p[37], p[38], p[39], 1, 1, 1, 1, p[1], p[6],
                    p[2], p[15], nulo ? "" : "CALCULO EM LOTE"});
    }

    // Orders: sale lines of the same day grouped into orders of one to four lines.
    std::stable_sort(sales.begin(), sales.end(), [](const SaleLine& a, const SaleLine& b) {
        // Oldest day first, and within a day sales before transfers, so lines that may share an
        // order stand side by side and order numbers grow with the date. The stable sort keeps
        // ties in the order they were created, which keeps the result repeatable.
        return a.daysAgo != b.daysAgo ? a.daysAgo > b.daysAgo : a.transfer < b.transfer;
    });
    int pedido = 100000;
    // There is no step in the header because each pass jumps to the end of its order. The first
    // line always meets the inner conditions, so every pass moves on by at least one.
    for (size_t i = 0; i < sales.size();) {
        // An upper limit, not a promise: if 4 is drawn and the day has two lines left, the order
        // gets two.
        const int size = r.range(1, 4);
        size_t j = i;
        double total = 0;
        ++pedido;
        while (j < sales.size() && j < i + size && sales[j].daysAgo == sales[i].daysAgo &&
               sales[j].transfer == sales[i].transfer) {
            const SaleLine& s = sales[j];
            itens.add({pedido, s.codigo, s.ref, s.quant, round4(s.unit), round4(s.custo), s.pagamento});
            // Summed from the unrounded prices and rounded once, when the order header is written.
            total += s.quant * s.unit;
            ++j;
        }
        // All lines of an order agree on this flag, so the first one decides the type and whether
        // a shop or a customer is the other party.
        const bool transfer = sales[i].transfer;
        mestre.add({pedido, today.addDays(-sales[i].daysAgo), transfer ? "TRANSFERENCIA" : "VENDA",
                    transfer ? "LOJA " + r.pick(kStores) : r.pick(kCustomers), r.pick(kUsers), round4(total)});
        i = j;
    }

    // Moves the rows instead of copying them, so the local tables must not be read after this
    // loop.
    for (Rows* t : {&produtos, &history, &calculo, &tabela, &promocao, &compras, &anterior, &minimo, &entradas, &resumo,
                    &mestre, &itens})
        cat.tables.push_back(std::move(*t));
    return cat;
}

} // namespace tarvelo::demo
