/*
 * Turns the argument list into a CommandLine in one left-to-right pass that ends at the first
 * error, and supplies the usage text. A repeated option overwrites the earlier value, while a
 * second URL is an error.
 */
#include "CommandLine.h"

namespace mivo {

// The error pointer may be null, and it is left untouched on success.
std::optional<CommandLine> parseCommandLine(const QStringList& args, QString* error)
{
    CommandLine cl;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--headless")) {
            cl.headless = true;
        } else if (a == QLatin1String("--scenario")) {
            if (i + 1 >= args.size()) {
                if (error)
                    *error = QStringLiteral("--scenario needs a file");
                return std::nullopt;
            }
            // The next argument is taken whatever it looks like, and the increment keeps the loop
            // from reading it again.
            cl.scenarioPath = args[++i];
        } else if (a.startsWith(QLatin1String("--scenario="))) {
            // Skips the 11 characters of "--scenario=", so "--scenario=a.json" gives "a.json".
            cl.scenarioPath = a.mid(11);
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            // Parsing goes on, so a later bad argument still returns an error.
            cl.help = true;
        } else if (a.startsWith(QLatin1Char('-'))) {
            // Qt's own options (-platform ...) are consumed by the application object first.
            if (error)
                *error = QStringLiteral("unknown option ") + a;
            return std::nullopt;
        } else if (cl.url.isEmpty()) {
            cl.url = a;
        } else {
            if (error)
                *error = QStringLiteral("only one URL may be given");
            return std::nullopt;
        }
    }
    return cl;
}

QString usageText()
{
    return QStringLiteral("usage: mivoiso [--headless] [--scenario FILE] [URL]\n"
                          "  --headless       run without windows (also when no display is available)\n"
                          "  --scenario FILE  drive the simulated meeting from a scenario file\n"
                          "  URL              a mivoisov3:, mivooscv5: or mivomtg: link to open\n");
}

} // namespace mivo
