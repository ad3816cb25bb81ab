#pragma once
// The command catalogue: the shipped CSV file whose rows give every
// registered command its title, category, syntax and description (imported
// at start-up, after the registrations), and the export of the command table
// as "export.csv". Also its file format: comma-separated values with quotes
// that may hold commas and line breaks, a header row naming the columns,
// and the product filter of its "App" column. Main thread only.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace mivo {

class MOSCRegistry;

class MOSCCatalogue {
public:
    // `standardOutput` receives the export's result line.
    MOSCCatalogue(MOSCRegistry& registry, std::function<void(const QString&)> standardOutput);

    // Reads the catalogue (the program's resource unless a path is given)
    // into the registry's descriptive fields, then applies the stored enables.
    // Returns the error when the file cannot be read or has no rows.
    std::optional<QString> importOSCCommands(const QString& path = QStringLiteral(":/allOscCommands.csv"));
    // Registered words that the last import found no row for, as "<type text>|<word>".
    const QStringList& commandsWithoutCatalogueRow() const { return commandsWithoutCatalogueRow_; }
    // Writes the command table as "export.csv" into the export folder.
    void exportCommandsToCSV();
    // The folder of "export.csv": the Desktop unless set (tests, fuzzing).
    void setExportDirectory(std::optional<QString> directory) { exportDirectory_ = std::move(directory); }
    QString exportDirectory() const;

private:
    MOSCRegistry& registry_;
    std::function<void(const QString&)> stdout_;
    QStringList commandsWithoutCatalogueRow_;
    std::optional<QString> exportDirectory_;
};

// Rows of fields. Never fails: every text gives at least one row of one field.
// Quotes toggle the quoted state wherever they stand ("" inside quotes is one
// quote); a line break is LF, VT, FF, CR, CR LF, U+0085, U+2028 or U+2029.
std::vector<QStringList> parseCSV(const QString& text);

// Trimmed of white space and line breaks; empty becomes none.
std::optional<QString> cleanCSVValue(const std::optional<QString>& value);

struct OSCCommandApp {
    // Empty, or one of the white-space separated codes is "ISO" (any case).
    static bool includesCurrentProduct(const QString& app);
};

// The header line of the catalogue as the engine writes it.
inline const char* kCatalogueHeader =
    "Messages,Type,Parent,Children,Getter,App, RequireHost,MinArgs,Title(e),Category(e),Syntax(e),Description(e)";

} // namespace mivo
