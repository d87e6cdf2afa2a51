#include "sim/Sim.h"

#include "UTarvelo/TFormPrincipal.h"

namespace tarvelo {

namespace {

bool command(Simulator&, Form& form, const QString& name, const QJsonValue& arg) {
    if (name != "row") return false;
    // The history panel's row N (1-based) is selected, as a click on it does.
    auto& main = static_cast<TFormPrincipal&>(form);
    if (!arg.isDouble() || arg.toDouble() != static_cast<int>(arg.toDouble()))
        throw SimError("row takes a row number (1-based)");
    const int n = static_cast<int>(arg.toDouble());
    if (!main.Panel2.visible()) throw SimError("row: the history panel is not open");
    if (n < 1 || n > static_cast<int>(main.historico.size()))
        throw SimError("row: the history has no row " + std::to_string(n));
    main.guarded([&] { main.SelecionaHistorico(n - 1); });
    return true;
}

std::optional<std::string> dump(Form& form, const QString& name) {
    if (name != "Historico") return std::nullopt;
    // The panel's rows, newest first, each value a text as the panel shows it.
    const auto& main = static_cast<TFormPrincipal&>(form);
    const auto& colunas = TFormPrincipal::colunasHistorico();
    std::string a = "[";
    for (size_t i = 0; i < main.historico.size(); ++i) {
        a += i ? ", {" : "{";
        for (size_t c = 0; c < TFormPrincipal::kColunasReplay; ++c)
            a += (c ? ", " : "") + jsonString(colunas[c].chave) + ": " + jsonString(main.historico[i].textos[c]);
        a += "}";
    }
    return a + "]";
}

} // namespace

void registerHistoryHooks() { Simulator::registerScreen("TFormPrincipal", {command, dump}); }

} // namespace tarvelo
