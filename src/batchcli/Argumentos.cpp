#include "batchcli/Argumentos.h"

#include <limits>

namespace tarvelo {

const char* const kUsoLote = "usage: tarvelo-batch --home DIR --db LOCATION --user NAME --store STORE\n"
                             "                     (--workbook FILE | --list FILE)\n"
                             "                     [--lists DIR] [--percent N] [--prices] [--import-only]\n"
                             "                     [--no-calc] [--keep-previous] [--forbid-negative] [--keep-higher]\n"
                             "                     [--out FILE] [--json]\n"
                             "The password comes from the environment variable TARVELO_PASSWORD.\n";

LeituraArgumentos leArgumentosLote(const QStringList& argumentos) {
    ArgumentosLote a;
    auto falha = [](const std::string& m) { return LeituraArgumentos{std::nullopt, m}; };
    struct Texto {
        const char* nome;
        QString* alvo;
    } textos[] = {{"--home", &a.home},         {"--db", &a.db},     {"--user", &a.user},   {"--store", &a.store},
                  {"--workbook", &a.workbook}, {"--list", &a.list}, {"--lists", &a.lists}, {"--out", &a.out}};
    struct Chave {
        const char* nome;
        bool* alvo;
    } chaves[] = {{"--prices", &a.prices},
                  {"--import-only", &a.importOnly},
                  {"--no-calc", &a.noCalc},
                  {"--keep-previous", &a.keepPrevious},
                  {"--forbid-negative", &a.forbidNegative},
                  {"--keep-higher", &a.keepHigher},
                  {"--json", &a.json}};
    QStringList vistos;
    for (qsizetype i = 0; i < argumentos.size(); ++i) {
        QString nome = argumentos[i];
        std::optional<QString> valor;
        if (const qsizetype igual = nome.indexOf('='); nome.startsWith("--") && igual > 0) {
            valor = nome.mid(igual + 1);
            nome = nome.left(igual);
        }
        const std::string n = nome.toStdString();
        if (nome == "--password")
            return falha("the password is never taken from the command line; set TARVELO_PASSWORD");
        if (vistos.contains(nome)) return falha(n + " is given twice");
        vistos << nome;
        auto pegaValor = [&]() -> std::optional<QString> {
            if (valor) return valor;
            if (i + 1 >= argumentos.size()) return std::nullopt;
            return argumentos[++i];
        };
        bool conhecido = false;
        for (const Texto& t : textos)
            if (nome == t.nome) {
                const auto v = pegaValor();
                if (!v || v->isEmpty()) return falha(n + " needs a value");
                *t.alvo = *v;
                conhecido = true;
            }
        for (const Chave& c : chaves)
            if (nome == c.nome) {
                if (valor) return falha(n + " takes no value");
                *c.alvo = true;
                conhecido = true;
            }
        if (nome == "--percent") {
            const auto v = pegaValor();
            bool ok = false;
            const long long p = v ? v->trimmed().toLongLong(&ok) : 0;
            if (!ok || p < std::numeric_limits<int32_t>::min() || p > std::numeric_limits<int32_t>::max())
                return falha("--percent needs a whole number");
            a.percent = p;
            conhecido = true;
        }
        if (!conhecido) return falha("unknown argument: " + nome.left(200).toStdString());
    }
    for (const auto& [nome, v] :
         {std::pair{"--home", &a.home}, {"--db", &a.db}, {"--user", &a.user}, {"--store", &a.store}})
        if (v->isEmpty()) return falha(std::string(nome) + " is required");
    if (a.workbook.isEmpty() == a.list.isEmpty()) return falha("give one of --workbook FILE and --list FILE");
    return {a, {}};
}

} // namespace tarvelo
