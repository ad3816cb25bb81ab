#pragma once
// mivoiso [--headless] [--scenario FILE] [URL]

#include <QString>
#include <QStringList>

#include <optional>

namespace mivo {

struct CommandLine {
    bool headless = false;
    QString scenarioPath;
    QString url; // a mivoisov3:, mivooscv5: or mivomtg: link to open
    bool help = false;
};

// Parses the arguments after the program name. On a usage error returns
// nothing and fills `error`.
std::optional<CommandLine> parseCommandLine(const QStringList& args, QString* error);

QString usageText();

} // namespace mivo
