/*
 * Turns the command line of the batch program into one ArgumentosLote, or into a Portuguese
 * message saying why it is refused. A single pass over the arguments fills the structure through
 * tables that pair option names with its fields; after that the combination is checked, first what
 * every run needs, then what the chosen mode allows. The first failed check ends the reading, so
 * their order decides which message the user sees. Only the text is examined here: no file is
 * opened and no store is looked up. The usage and help texts are kept beside the parser but are
 * not built from its tables.
 */
#include "batchcli/Argumentos.h"

#include <limits>

namespace tarvelo {

// Adjacent literals join into one string, so each line carries its own \n. Nothing derives this
// text from the option tables below: a change of option there has to be written here, and in the
// long help, by hand.
const char* const kUsoLote =
    "uso: tarvelo-batch --home PASTA --db LOCAL --user NOME --store LOJA\n"
    "                   (--workbook ARQUIVO | --list ARQUIVO)\n"
    "                   [--lists PASTA] [--percent N] [--prices] [--import-only]\n"
    "                   [--no-calc] [--keep-previous] [--forbid-negative] [--keep-higher]\n"
    "                   [--out ARQUIVO] [--layout NOME] [--dry-run] [--report ARQUIVO.xlsx] [--json]\n"
    "       tarvelo-batch --home PASTA --db LOCAL --user NOME --chain --workbook ARQUIVO\n"
    "                   [--stores A,B,...] [--jobs N] [--dry-run] [--report ARQUIVO.xlsx] [opções do cálculo]\n"
    "       tarvelo-batch --home PASTA --db LOCAL --user NOME --folder PASTA [--lists PASTA] [--jobs N] [--json]\n"
    "       tarvelo-batch --home PASTA --db LOCAL --user NOME --undo DIARIO [--undo-unsigned] [--undo-later]\n"
    "                   [--json]\n"
    "       tarvelo-batch --help | --version\n"
    "A senha vem da variável de ambiente TARVELO_PASSWORD.\n";

// Holds a literal percent sign ("sobe N%"), so it must be printed as plain text and not passed as
// a printf format. The doubled backslashes in the examples print as one at the end of the line,
// which lets a shell take the following lines as the same command.
const char* const kAjudaLote =
    "tarvelo-batch: o cálculo em lote sem janela, nas mesmas telas da janela.\n"
    "\n"
    "uso: tarvelo-batch --home PASTA --db LOCAL --user NOME --store LOJA\n"
    "                   (--workbook ARQUIVO | --list ARQUIVO) [opções]\n"
    "\n"
    "Obrigatórios:\n"
    "  --home PASTA         a pasta do programa hospedeiro: dbconfig.ini, config_columns.ini, ZEBError.log\n"
    "  --db LOCAL           o banco de dados da tela principal (caminho, ou servidor:caminho)\n"
    "  --user NOME          o usuário; a senha vem de TARVELO_PASSWORD, nunca da linha de comando\n"
    "  --store LOJA         a loja escolhida em eLojas: o nome da loja ou o das planilhas, sem\n"
    "                       diferença de maiúsculas e acentos (PELUVA, korvane, dorvale)\n"
    "  --workbook ARQUIVO   importa a planilha (.xlsx ou .xls) com config_columns.ini, como\n"
    "                       \"Importar Excel\" e \"Ok\" na configuração das colunas\n"
    "  --list ARQUIVO       abre um arquivo de lista, como \"Abrir\" (um dos dois: --workbook ou --list)\n"
    "\n"
    "Opções:\n"
    "  --lists PASTA        a pasta das listas (CalcTemp.xml); padrão: ~/ListaCalculo\n"
    "  --percent N          o valor de \"Aumentar\" (número inteiro) e \"Todos\" depois da importação ou\n"
    "                       da abertura: o preço 2 de cada linha sobe N%, como na janela\n"
    "  --prices             só com --list: liga o modo de preços, como uma tecla no campo do código\n"
    "  --import-only        para depois da importação ou da abertura: mostra a lista e não grava nada\n"
    "                       em banco de dados; o único arquivo gravado é o CalcTemp.xml da pasta das\n"
    "                       listas (não vale com as opções do cálculo nem com --out)\n"
    "  --no-calc            marca \"Não calcular\": grava os preços sem calcular (só com --workbook e\n"
    "                       quando a importação liga o modo de preços)\n"
    "  --keep-previous      responde Sim a \"Gostaria de salvar os preços anteriores?\" e marca\n"
    "                       \"Guardar Preço Anterior\" (só no modo de preços)\n"
    "  --forbid-negative    desmarca \"Permitir Lucro Negavito\" (só no modo de preços, sem --no-calc)\n"
    "  --keep-higher        marca \"Considerar o maior valor (P3 / P4)\" (só no modo de preços, sem\n"
    "                       --no-calc, e com alguma linha de regra diferente de \"Cálculo\")\n"
    "  --out ARQUIVO        grava também a lista do resultado neste arquivo de lista\n"
    "  --edits ARQUIVO      as edições da tela do lote (\"Todas as lojas\"), um objeto JSON {\"store\": LOJA,\n"
    "                       \"list\": LISTA.xml, \"deleted\": [{\"code\": C, \"nth\": K}]}: na loja LOJA\n"
    "                       calcula a LISTA como a tela a mostra; nas outras, depois da importação (e de\n"
    "                       --percent), apaga a K-ésima linha do código C, na ordem (só com --workbook)\n"
    "  --layout NOME        importa com o layout de colunas NOME, salvo na tela da configuração, em vez\n"
    "                       de config_columns.ini, só nesta execução: config_columns.ini e o layout\n"
    "                       lembrado ficam como estão (só com --workbook). Nenhuma execução da linha de\n"
    "                       comando grava config_columns.ini\n"
    "  --dry-run            \"Simular\": o cálculo passa por todos os passos de \"Executar\" e nada é\n"
    "                       gravado: nem em banco de dados, nem no CalcTemp.xml, nem em arquivo algum\n"
    "                       (funciona com a pasta --home só para leitura); as linhas mostram o que seria\n"
    "                       gravado; o resumo diz \"dryRun\": true e não há diário\n"
    "  --undo DIARIO        \"Desfazer lote\": põe de volta o que o lote do diário (LISTAS/journal/) gravou,\n"
    "                       menos os registros que mudaram depois dele; só com --home, --db, --user, --json;\n"
    "                       o diário tem de ser assinado pelo banco de dados da loja\n"
    "  --undo-unsigned      só com --undo: desfaz também um diário sem assinatura (gravado antes da\n"
    "                       assinatura dos diários), com um aviso: nada diz que foi um lote deste banco\n"
    "  --undo-later         só com --undo: um lote posterior deste banco que gravou os mesmos registros e\n"
    "                       não foi desfeito é desfeito antes, do mais novo ao mais velho (sem esta opção\n"
    "                       o desfazer é recusado: \"desfaça antes o lote de ...\")\n"
    "  --report ARQUIVO.xlsx  grava o resultado como planilha: uma aba por loja com cada linha (código,\n"
    "                       produto, loja, marca, mensagem, lucro, custo de saída, novos preços da lista,\n"
    "                       preços gravados); com --chain, uma primeira aba com os totais por loja\n"
    "  --chain              importa e calcula a planilha em cada loja da rede que tem linhas nela (a\n"
    "                       coluna Empresa, como a importação a lê), cada uma como --store faria; só com\n"
    "                       --workbook, sem --store, --list, --out e --import-only\n"
    "  --stores A,B,...     só com --chain: só estas lojas (nomes como em --store)\n"
    "  --jobs N             só com --chain: quantas lojas calculam lado a lado quando os bancos estão em\n"
    "                       servidores (padrão: uma por loja); com bancos locais, uma depois da outra\n"
    "  --folder PASTA       o lote noturno: cada planilha (*.xlsx, *.xls) da PASTA, em ordem de nome e\n"
    "                       sem as subpastas, é calculada uma vez como --chain --workbook a calcularia; a\n"
    "                       planilha NOME.LAYOUT.xlsx usa o layout de colunas LAYOUT. Uma planilha com\n"
    "                       linhas que nenhuma loja importa (abaixo do código em branco onde a importação\n"
    "                       para, ou de nenhuma loja da rede) falha antes de qualquer gravação. Depois a\n"
    "                       planilha vai, com NOME.resultado.jsonl (as linhas JSON do cálculo, com os\n"
    "                       diários), para PASTA/processados/ quando todas as lojas foram até o fim, senão\n"
    "                       para PASTA/com-erro/ com NOME.erro.txt (o motivo); uma planilha cujo nome já\n"
    "                       está em processados/ não é calculada de novo. Uma linha por planilha: {\"workbook\":\n"
    "                       NOME, \"moved\": \"processados\"|\"com-erro\", \"stores\": N, \"failed\": [...],\n"
    "                       \"journals\": [...]}\n"
    "  --json               um objeto JSON por linha na saída padrão: cada caixa das telas, cada\n"
    "                       linha da lista, o relatório da importação e o resumo {\"done\": true, ...}\n"
    "  --help               mostra esta ajuda e termina com 0\n"
    "  --version            mostra a versão e termina com 0\n"
    "\n"
    "Uma opção que não se aplica ao que foi pedido é recusada antes de qualquer passo (saída 2).\n"
    "\n"
    "Códigos de saída:\n"
    "  0  a importação, a abertura ou o cálculo foi até o fim; --undo: cada registro restaurado ou já\n"
    "     como antes do lote\n"
    "  1  um erro parou a importação ou o cálculo (a mensagem na saída de erros; o que foi gravado\n"
    "     antes fica gravado), ou o cálculo foi recusado antes da primeira gravação; --undo: algum\n"
    "     registro mantido (mudou depois do lote) ou um erro parou o desfazer\n"
    "  2  argumentos inválidos, uma opção que não se aplica, loja desconhecida, um arquivo ou uma\n"
    "     configuração que não se pode ler, ou um banco de dados que não conecta; --undo: um diário\n"
    "     cortado ou danificado, com um valor que a sua coluna não comporta, de outro banco de dados,\n"
    "     que não foi gravado por um lote deste banco (sem assinatura, ou assinatura que não\n"
    "     confere), ou com um lote posterior que gravou os mesmos registros e não foi desfeito\n"
    "     (nada é desfeito)\n"
    "  Com --chain: 0 quando todas as lojas foram até o fim, 1 quando alguma parou, foi recusada ou\n"
    "  não conectou (as outras seguem) ou quando a planilha tem linhas que nenhuma loja importa (de\n"
    "  nenhuma loja da rede, ou abaixo do código em branco onde a importação para: \"leftOut\" e a aba\n"
    "  \"Totais\"), 2 para argumentos inválidos ou uma planilha que não se lê\n"
    "  Com --folder: 0 quando todas as planilhas foram para processados/, 1 quando alguma foi para\n"
    "  com-erro/, 2 para argumentos inválidos ou uma pasta que não se pode ler\n"
    "  SIGTERM ou SIGINT param o programa: as linhas como estão e um resumo com \"stopped\" são\n"
    "  impressos, e o programa termina pelo sinal\n"
    "\n"
    "Exemplos:\n"
    "  TARVELO_PASSWORD=demo tarvelo-batch --home ~/.local/share/tarvelo/demo \\\n"
    "    --db ~/.local/share/tarvelo/demo/veldra.fdb --user DEMO --store KORVANE \\\n"
    "    --workbook /tmp/lista.xlsx --import-only --json\n"
    "  TARVELO_PASSWORD=demo tarvelo-batch --home ~/.local/share/tarvelo/demo \\\n"
    "    --db ~/.local/share/tarvelo/demo/veldra.fdb --user DEMO --store peluva \\\n"
    "    --list \"/tmp/listas/minha lista.xml\" --prices --keep-previous --out /tmp/resultado.xml\n"
    "  TARVELO_PASSWORD=demo tarvelo-batch --home ~/.local/share/tarvelo/demo \\\n"
    "    --db ~/.local/share/tarvelo/demo/veldra.fdb --user DEMO --chain --workbook /tmp/rede.xlsx \\\n"
    "    --stores korvane,peluva --report /tmp/resultado.xlsx --json\n"
    "  TARVELO_PASSWORD=demo tarvelo-batch --home ~/.local/share/tarvelo/demo \\\n"
    "    --db ~/.local/share/tarvelo/demo/veldra.fdb --user DEMO --folder ~/planilhas/fornecedores --json\n";

namespace {

// An option that the run asked for would leave untouched: the reason it is refused, or nothing.
std::string opcaoSemEfeito(const ArgumentosLote& a) {
    // The caller has already made sure that exactly one of --workbook and --list was given, so a
    // false value here means a workbook. The rules below lean on that and would mislead if this
    // ran before that check.
    const bool lista = !a.list.isEmpty();
    // Every condition is evaluated when the table is built, and the order of the rows only chooses
    // the message. With --workbook, --prices and --import-only together, both the first and the
    // third row match, and the user reads the first: --prices goes only with --list.
    struct Regra {
        bool recusa;
        const char* motivo;
    } regras[] = {
        {a.prices && !lista, "--prices só vale com --list: a importação de --workbook liga o modo de preços sozinha"},
        {a.importOnly && a.dryRun, "--dry-run não se aplica com --import-only: nada é calculado"},
        {a.importOnly && a.prices, "--prices não se aplica com --import-only: nada é calculado"},
        {a.importOnly && a.noCalc, "--no-calc não se aplica com --import-only: nada é calculado"},
        {a.importOnly && a.keepPrevious, "--keep-previous não se aplica com --import-only: nada é calculado"},
        {a.importOnly && a.forbidNegative, "--forbid-negative não se aplica com --import-only: nada é calculado"},
        {a.importOnly && a.keepHigher, "--keep-higher não se aplica com --import-only: nada é calculado"},
        {a.importOnly && !a.out.isEmpty(), "--out não se aplica com --import-only: não há resultado do cálculo"},
        {a.importOnly && !a.report.isEmpty(), "--report não se aplica com --import-only: não há resultado do cálculo"},
        {!a.layout.isEmpty() && lista,
         "--layout só vale com --workbook: a configuração das colunas só é usada na importação de uma planilha"},
        {!a.edits.isEmpty() && lista, "--edits só vale com --workbook: as edições são da lista importada"},
        {a.noCalc && lista,
         "--no-calc não se aplica com --list: \"Não calcular\" só é habilitado pela importação de uma planilha"},
        {lista && !a.prices && a.keepPrevious,
         "--keep-previous não se aplica com --list sem --prices: só as gravações diretas são feitas"},
        {lista && !a.prices && a.forbidNegative,
         "--forbid-negative não se aplica com --list sem --prices: só as gravações diretas são feitas"},
        {lista && !a.prices && a.keepHigher,
         "--keep-higher não se aplica com --list sem --prices: só as gravações diretas são feitas"},
        {a.noCalc && a.forbidNegative,
         "--forbid-negative não se aplica com --no-calc: \"Não calcular\" não olha o lucro"},
        {a.noCalc && a.keepHigher,
         "--keep-higher não se aplica com --no-calc: \"Não calcular\" grava os preços da lista"},
    };
    // Only the first match is reported, so a command line with several misplaced options shows
    // them one run at a time.
    for (const Regra& r : regras)
        if (r.recusa) return r.motivo;
    // An empty string means no objection; the caller tests for that, so every motivo in the table
    // must be non-empty text.
    return {};
}

// An option that a chain run cannot take: the reason, or nothing.
std::string opcaoSemEfeitoNaCadeia(const ArgumentosLote& a) {
    // Unlike the other table, this one also refuses something missing, the workbook. That row
    // comes after the one for --list, so --chain with --list and no workbook is told that a chain
    // takes no list, rather than just that a workbook is needed.
    struct Regra {
        bool recusa;
        const char* motivo;
    } regras[] = {
        {!a.store.isEmpty(), "--store não se aplica com --chain: as lojas vêm da planilha (para escolher, --stores)"},
        {!a.list.isEmpty(), "--list não se aplica com --chain: a cadeia importa uma planilha (--workbook)"},
        {a.workbook.isEmpty(), "--chain precisa de --workbook ARQUIVO"},
        {!a.out.isEmpty(), "--out não se aplica com --chain: cada loja grava a sua lista na pasta das listas"},
        {a.importOnly, "--import-only não se aplica com --chain: a cadeia importa e calcula cada loja"},
    };
    for (const Regra& r : regras)
        if (r.recusa) return r.motivo;
    return {};
}

} // namespace

// The result holds either the filled structure and an empty message, or no structure and the
// reason. Callers can therefore tell the two apart by the optional alone.
LeituraArgumentos leArgumentosLote(const QStringList& argumentos) {
    ArgumentosLote a;
    QString lojas; // --stores, split after the loop
    auto falha = [](const std::string& m) { return LeituraArgumentos{std::nullopt, m}; };
    // Searched in the whole list before anything is parsed, so help wins over unknown, repeated or
    // missing options. The structure returned then has only the help flag set by this function;
    // its other fields have not been read or checked. Only the exact word counts: "--help=x" goes
    // on to the loop and ends as an unknown argument.
    if (argumentos.contains("--help")) {
        a.help = true;
        return {a, {}};
    }
    // Each row points at a field of the local structure, so a match writes straight into the
    // result. The exception is --stores, which goes to lojas because it must be split into names
    // first. Names may not be repeated between these tables and the special cases in the loop, or
    // one option would be handled twice.
    struct Texto {
        const char* nome;
        QString* alvo;
    } textos[] = {{"--home", &a.home},         {"--db", &a.db},         {"--user", &a.user},     {"--store", &a.store},
                  {"--workbook", &a.workbook}, {"--list", &a.list},     {"--lists", &a.lists},   {"--out", &a.out},
                  {"--stores", &lojas},        {"--layout", &a.layout}, {"--report", &a.report}, {"--undo", &a.undo},
                  {"--edits", &a.edits},       {"--folder", &a.folder}};
    // Options that are present or absent. They take no value, and no option here can turn one off
    // again.
    struct Chave {
        const char* nome;
        bool* alvo;
    } chaves[] = {{"--prices", &a.prices},
                  {"--import-only", &a.importOnly},
                  {"--no-calc", &a.noCalc},
                  {"--keep-previous", &a.keepPrevious},
                  {"--forbid-negative", &a.forbidNegative},
                  {"--keep-higher", &a.keepHigher},
                  {"--json", &a.json},
                  {"--dry-run", &a.dryRun},
                  {"--chain", &a.chain},
                  {"--undo-unsigned", &a.undoUnsigned},
                  {"--undo-later", &a.undoLater}};
    // Names given so far, without their values. It catches repeats during the loop, and afterwards
    // the folder and undo modes use it to see exactly which options were typed.
    QStringList vistos;
    for (qsizetype i = 0; i < argumentos.size(); ++i) {
        QString nome = argumentos[i];
        std::optional<QString> valor;
        // Accepts the --name=value form. "--percent=5" has its first '=' at index 9, which gives
        // the name "--percent" and the value "5". Only the first '=' splits, so a value may
        // contain others, and an argument without the leading dashes is left whole.
        if (const qsizetype igual = nome.indexOf('='); nome.startsWith("--") && igual > 0) {
            valor = nome.mid(igual + 1);
            nome = nome.left(igual);
        }
        // Error messages quote at most 200 characters of the name, so a huge argument does not
        // flood the output. Matching still uses the full name.
        const std::string n = nome.left(200).toStdString();
        // Tested after the split so that "--password=..." is caught as well, and before the
        // unknown-option check so that the user is pointed to the environment variable. The
        // message does not repeat the value.
        if (nome == "--password")
            return falha("a senha nunca é lida da linha de comando; use a variável TARVELO_PASSWORD");
        // Compares names after the split, so "--db=A --db B" is refused as a repeat instead of
        // letting the last one win.
        if (vistos.contains(nome)) return falha(n + " foi dado duas vezes");
        vistos << nome;
        // Gives the value after '=' if there was one, otherwise takes the next argument and moves
        // i past it, so the loop does not read it as an option. The next argument is taken
        // whatever it looks like, which is what lets "--percent -5" work. It must be called at
        // most once per option, because a second call could consume another argument.
        auto pegaValor = [&]() -> std::optional<QString> {
            if (valor) return valor;
            if (i + 1 >= argumentos.size()) return std::nullopt;
            return argumentos[++i];
        };
        bool conhecido = false;
        for (const Texto& t : textos)
            if (nome == t.nome) {
                // Refusing an empty value here is what lets the later checks use isEmpty() to mean
                // "not given". Without it, "--list=" would pass as if the option had never been
                // typed.
                const auto v = pegaValor();
                if (!v || v->isEmpty()) return falha(n + " precisa de um valor");
                *t.alvo = *v;
                conhecido = true;
            }
        for (const Chave& c : chaves)
            if (nome == c.nome) {
                // Refuses "--json=false" and the like, which would otherwise switch the option on.
                if (valor) return falha(n + " não leva valor");
                *c.alvo = true;
                conhecido = true;
            }
        if (nome == "--percent") {
            const auto v = pegaValor();
            // Stays false when there is no value at all, so a missing number and a malformed one
            // get the same message.
            bool ok = false;
            // Read as 64 bits and then limited to the 32-bit range: 3000000000 parses but is
            // refused by the range test. Negative numbers and zero are accepted.
            const long long p = v ? v->trimmed().toLongLong(&ok) : 0;
            if (!ok || p < std::numeric_limits<int32_t>::min() || p > std::numeric_limits<int32_t>::max())
                return falha("--percent precisa de um número inteiro");
            a.percent = p;
            conhecido = true;
        }
        if (nome == "--jobs") {
            const auto v = pegaValor();
            bool ok = false;
            // A number too large for int leaves ok false, so it is refused in the same way as one
            // above kMaxJobs.
            const int j = v ? v->trimmed().toInt(&ok) : 0;
            if (!ok || j < 1 || j > kMaxJobs)
                return falha("--jobs precisa de um número inteiro de 1 a " + std::to_string(kMaxJobs));
            a.jobs = j;
            conhecido = true;
        }
        // Reached after both tables and the two numeric options have been tried. Stray words
        // without dashes end here too, since no option takes more than one value.
        if (!conhecido) return falha("argumento desconhecido: " + n);
    }
    // Commas with nothing between them are dropped by the split, and parts made only of spaces by
    // the trimmed test: "korvane, ,peluva" gives two names.
    for (const QString& l : lojas.split(',', Qt::SkipEmptyParts))
        if (!l.trimmed().isEmpty()) a.stores << l.trimmed();
    // Tells "--stores ," apart from no --stores at all. Both leave the list empty, but the first
    // is a choice that names nothing and must not be taken as no choice.
    if (vistos.contains("--stores") && a.stores.isEmpty()) return falha("--stores precisa de ao menos uma loja");
    // Checked before the modes part ways, because the folder and undo branches return early and
    // would otherwise skip it.
    for (const auto& [nome, v] : {std::pair{"--home", &a.home}, {"--db", &a.db}, {"--user", &a.user}})
        if (v->isEmpty()) return falha(std::string(nome) + " é obrigatório");
    // These two flags mean nothing without a journal to undo. The test comes before the mode
    // branches, so --folder with --undo-unsigned gets this message and not the folder's own.
    if (a.undoUnsigned && a.undo.isEmpty()) return falha("--undo-unsigned só vale com --undo DIARIO");
    if (a.undoLater && a.undo.isEmpty()) return falha("--undo-later só vale com --undo DIARIO");
    // The nightly folder: each workbook's name says its layout; nothing else of a run is asked.
    if (!a.folder.isEmpty()) {
        // A list of what is allowed, not of what is forbidden: an option added to the tables is
        // refused with --folder until it is named here. This also settles --folder together with
        // --undo, since --undo is not in the list.
        for (const QString& v : vistos)
            if (!QStringList{"--home", "--db", "--user", "--folder", "--json", "--lists", "--jobs"}.contains(v))
                return falha(v.left(200).toStdString() +
                             " não se aplica com --folder: cada planilha da pasta é calculada como --chain a calcula");
        // Returns before the workbook-or-list check, which would refuse this mode because neither
        // of them may be given with it.
        return {a, {}};
    }
    // The undo takes the journal's store and nothing of a run.
    if (!a.undo.isEmpty()) {
        // Works like the folder's list, from the names typed and not from the fields, so even an
        // option whose value equals its default is refused.
        for (const QString& v : vistos)
            if (!QStringList{"--home", "--db", "--user", "--undo", "--undo-unsigned", "--undo-later", "--json", "--lists"}
                     .contains(v))
                return falha(v.left(200).toStdString() + " não se aplica com --undo: o diário diz o que desfazer");
        return {a, {}};
    }
    if (a.chain) {
        // Passing this guarantees a workbook and no list, so a chain run also meets the one-of-two
        // check further down.
        if (std::string motivo = opcaoSemEfeitoNaCadeia(a); !motivo.empty()) return falha(motivo);
    } else {
        // A run at a single store: the options that choose or parallelize stores are refused
        // rather than ignored, and the store itself becomes mandatory.
        if (!a.stores.isEmpty()) return falha("--stores só vale com --chain");
        if (a.jobs) return falha("--jobs só vale com --chain");
        if (a.store.isEmpty()) return falha("--store é obrigatório (ou --chain, para as lojas da planilha)");
    }
    // The two isEmpty() results are equal both when neither option is given and when both are, so
    // one comparison refuses the two cases.
    if (a.workbook.isEmpty() == a.list.isEmpty()) return falha("dê --workbook ARQUIVO ou --list ARQUIVO, um dos dois");
    // Only the ending is tested, in either case, so "R.XLSX" passes.
    if (!a.report.isEmpty() && !a.report.endsWith(".xlsx", Qt::CaseInsensitive))
        return falha("--report precisa de um arquivo .xlsx");
    // Runs for chains as well. There, with --list and --import-only already refused, the rows that
    // can still match are --prices and the two that pair --no-calc with --forbid-negative or
    // --keep-higher.
    if (std::string motivo = opcaoSemEfeito(a); !motivo.empty()) return falha(motivo);
    return {a, {}};
}

} // namespace tarvelo
