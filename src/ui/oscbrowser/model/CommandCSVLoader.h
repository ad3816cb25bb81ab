#pragma once
// Reads the command catalogue (allOscCommands.csv) into catalogue entries.
//
// The file is quoted CSV: a field that starts with a double quote runs to the
// matching closing quote ("" inside is one quote) and may hold commas and
// line breaks. A record that breaks those rules (a quote inside an unquoted
// field, text after a closing quote, a quote never closed), or whose field
// count differs from the header's, costs that record alone: it is logged
// with the line it starts on and skipped, and reading resumes unquoted at
// the line after that one, so one stray quote cannot swallow the rest of
// the file. Rows with an unknown Type, without a command word or with a
// MinArgs that is not a finite number are logged and skipped as well; rows
// of another product (the App column) are left out silently.

#include "OSCCommand.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace mivo::oscbrowser {

// One record of the file: its fields, the line it starts on (from 1) and,
// when it breaks the quoting rules, why.
struct CSVRecord {
    QStringList fields;
    int line = 0;
    std::optional<QString> malformed;
};

class CSVParser {
public:
    // Records in file order; records whose fields are all blank are dropped.
    // The first record is the header: a later one with another number of
    // fields is malformed.
    static std::vector<CSVRecord> parse(const QString& text);
};

// The loader's own failures; `description()` is the text the browser shows.
struct CommandCSVError {
    enum class Kind { missingHeaders, missingResource, invalidEncoding, fileUnreadable };
    Kind kind;
    QStringList missingColumns; // missingHeaders: in the order of the required columns
    QString fileError;          // fileUnreadable: the platform's text

    QString description() const;
    bool operator==(const CommandCSVError&) const = default;
};

// A data row that was not turned into an entry and was logged.
struct SkippedCatalogueRow {
    int line = 0;
    QString reason;
    bool operator==(const SkippedCatalogueRow&) const = default;
};

struct CommandCatalogueLoad {
    std::vector<OSCCommand> commands;
    std::vector<SkippedCatalogueRow> skipped;
    std::optional<CommandCSVError> error; // set: no entries at all
};

class CommandCSVLoader {
public:
    // The catalogue among the program's resources.
    static inline const QString kBundledPath = QStringLiteral(":/allOscCommands.csv");
    static CommandCatalogueLoad loadBundledCommands();
    static CommandCatalogueLoad load(const QString& path);
    // The whole file's bytes; `fileName` names it in log lines.
    static CommandCatalogueLoad loadBytes(const QByteArray& bytes, const QString& fileName);
};

} // namespace mivo::oscbrowser
