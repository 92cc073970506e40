// korbal-report: the report engine without windows, for automation and
// tests. Binds one query per --sql option to the dossier folder, sets the
// report variables, loads the template and writes a PDF file and/or one
// page as a PNG image.

#include "reports/report_engine.h"
#include "reports/report_variables.h"
#include "sql/query.h"
#include "storage/errors.h"

#include <QGuiApplication>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* Usage =
    "usage : korbal-report MODELE --dossier DOSSIER [--sql \"JEU=INSTRUCTION\"]... [--var NOM=VALEUR]...\n"
    "                     [--pdf SORTIE.pdf] [--png-page N SORTIE.png] [--dpi N] [--codepage N]\n";

// An empty png means no image is wanted. pngPage is set together with it.
struct Options {
    std::string templatePath;
    std::string dossier;
    std::vector<std::pair<std::string, std::string>> statements;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string pdf;
    int pngPage = 0;
    std::string png;
    // These defaults apply when --dpi or --codepage is absent.
    int dpi = 150;
    int codePage = 850;
};

// This type is not derived from std::exception, so main catches it apart from the engine's errors.
struct UsageError {
    std::string text;
};

std::pair<std::string, std::string> splitPair(const std::string& option, const std::string& value)
{
    // The split is at the first '=', so the value may hold more, as in JEU=SELECT * FROM T WHERE
    // A='x=y'. An empty name is refused, while an empty value is accepted.
    const auto equal = value.find('=');
    if (equal == std::string::npos || equal == 0)
        throw UsageError{"option " + option + " : « NOM=VALEUR » attendu, reçu « " + value + " »"};
    return {value.substr(0, equal), value.substr(equal + 1)};
}

int number(const std::string& option, const std::string& value)
{
    int out = 0;
    const auto result = std::from_chars(value.data(), value.data() + value.size(), out);
    // The whole text must be a positive int. "0", "-1", "12px" and values past the int range are
    // all refused.
    if (result.ec != std::errc() || result.ptr != value.data() + value.size() || out <= 0)
        throw UsageError{"option " + option + " : nombre positif attendu, reçu « " + value + " »"};
    return out;
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each call consumes the next argument by advancing the loop index.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError{"option " + arg + " : valeur manquante"};
            return argv[++i];
        };
        if (arg == "--dossier")
            options.dossier = value();
        else if (arg == "--sql")
            options.statements.push_back(splitPair(arg, value()));
        else if (arg == "--var")
            options.variables.push_back(splitPair(arg, value()));
        else if (arg == "--pdf")
            options.pdf = value();
        else if (arg == "--png-page") {
            options.pngPage = number(arg, value());
            // --png-page takes two arguments, the page and the file, in that order.
            options.png = value();
        } else if (arg == "--dpi")
            options.dpi = number(arg, value());
        else if (arg == "--codepage")
            options.codePage = number(arg, value());
        else if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            // Help exits at once, before the required-option checks.
            std::exit(0);
        } else if (arg.starts_with("--") || !options.templatePath.empty())
            throw UsageError{"argument inconnu « " + arg + " »"};
        else
            options.templatePath = arg;
    }
    // After all arguments are read, these checks catch missing or inconsistent combinations.
    if (options.templatePath.empty())
        throw UsageError{"modèle manquant"};
    if (options.pdf.empty() && options.png.empty())
        throw UsageError{"--pdf ou --png-page attendu"};
    if (!options.statements.empty() && options.dossier.empty())
        throw UsageError{"--dossier attendu avec --sql"};
    return options;
}

int run(const Options& options)
{
    using namespace korbal;
    // Declared before the engine, so the bound queries are destroyed after it.
    std::vector<std::unique_ptr<TQuery>> queries;
    reports::ReportEngine engine;
    for (const auto& [name, statement] : options.statements) {
        auto query = std::make_unique<TQuery>();
        query->Name = name;
        query->SetDatabaseName(options.dossier);
        query->SetCodePage(options.codePage);
        query->SQL.SetText(statement);
        // Each query is opened before the engine is bound to it.
        query->Open();
        engine.bind(name, *query);
        queries.push_back(std::move(query));
    }
    for (const auto& [name, value] : options.variables)
        reports::ReportVariables::global().set(name, value);
    // The template is loaded only after every data set is bound and every variable is set.
    engine.loadFromFile(options.templatePath);
    if (!options.pdf.empty())
        engine.exportPdf(options.pdf);
    if (!options.png.empty()) {
        const int pages = engine.pageCount();
        // pngPage is at least 1 from number(), so only the upper bound is tested.
        if (options.pngPage > pages)
            throw reports::EReportError("La page " + std::to_string(options.pngPage) +
                                        " n'existe pas : l'état en a " + std::to_string(pages));
        const QImage image = engine.pageImage(options.pngPage, options.dpi);
        if (image.isNull() || !image.save(QString::fromStdString(options.png), "PNG"))
            throw reports::EReportError("Impossible d'écrire l'image « " + options.png + " »");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        // Arguments are parsed before any Qt object exists, so a usage error needs no display.
        options = parse(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "korbal-report : %s\n%s", e.text.c_str(), Usage);
        return 2;
    }
    // Pages are drawn without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is shown only the program name, never the tool's options.
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    try {
        return run(options);
    } catch (const korbal::KorbalError& e) {
        std::fprintf(stderr, "korbal-report : %s\n", e.what());
        return 1;
    }
}
