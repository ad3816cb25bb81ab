// The command catalogue: the CSV reader, the import of the catalogue's
// texts into the registry, and the export of the command table.

#include "osc/MOSCCatalogue.h"
#include "osc/MOSCRegistry.h"

#include "core/Logging.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QStandardPaths>

namespace mivo {

namespace {

// Doubles inner quotes, the form that parseCSV reads back: a"b becomes "a""b".
QString quoted(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// A null command, such as an absent parent or getter, gives an empty string, which the export
// writes as an empty quoted field.
QString firstWord(const MOSCCommandInfoPtr& info)
{
    if (!info || info->messages.isEmpty())
        return {};
    return info->messages.front();
}

// Besides CR and LF this accepts vertical tab, form feed, next line and the Unicode line and
// paragraph separators. parseCSV asks only outside quotes.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0a:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

// Reads the text in one pass, with a single flag for being inside quotes; commas and line breaks
// separate only while it is off. An unclosed quote therefore takes the rest of the text into one
// field.
std::vector<QStringList> parseCSV(const QString& text)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    const qsizetype n = text.size();
    for (qsizetype k = 0; k < n; ++k) {
        const QChar c = text.at(k);
        if (c == QLatin1Char('"')) {
            // In "a""b" the first quote turns the flag on, the second and third together add one
            // quote character, and the last turns the flag off, leaving a"b.
            if (quoted && k + 1 < n && text.at(k + 1) == QLatin1Char('"')) {
                field += QLatin1Char('"');
                ++k;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && c == QLatin1Char(',')) {
            row.push_back(field);
            field.clear();
        } else if (!quoted && isLineBreak(c)) {
            if (c == QLatin1Char('\r') && k + 1 < n && text.at(k + 1) == QLatin1Char('\n'))
                ++k; // CR LF is one line break
            row.push_back(field);
            field.clear();
            rows.push_back(row);
            row.clear();
        } else {
            field += c;
            // Inside quotes CR LF stays as it is, both characters.
        }
    }
    // The last field has no separator after it, so it is stored here. A text that ends in a line
    // break thus gets a final row with one empty field, which the import skips as blank.
    row.push_back(field);
    rows.push_back(row);
    return rows;
}

// Makes a missing cell and a blank one the same to the caller: both give nullopt.
std::optional<QString> cleanCSVValue(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    const QString t = value->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// The cell holds codes separated by white space, compared whole and without regard to case: "abc
// iso" matches, "ISO2" does not. A blank cell applies to any product.
bool OSCCommandApp::includesCurrentProduct(const QString& app)
{
    const QString t = app.trimmed();
    if (t.isEmpty())
        return true;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString& code : t.split(space, Qt::SkipEmptyParts))
        if (code.compare(QLatin1String("ISO"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

MOSCCatalogue::MOSCCatalogue(MOSCRegistry& registry, std::function<void(const QString&)> standardOutput)
    : registry_(registry), stdout_(std::move(standardOutput))
{
}

// Returns an error text on failure and nullopt on success. The file is read, decoded and parsed
// before the registry is touched, so a file that cannot be read or is not UTF-8 leaves the
// registry as it was.
std::optional<QString> MOSCCatalogue::importOSCCommands(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QStringLiteral("%1 is not UTF-8 text").arg(path);
    const std::vector<QStringList> rows = parseCSV(text);
    if (rows.empty())
        return QStringLiteral("missingHeader");

    QStringList header;
    // A byte order mark left in a header cell would keep the lookup by name from finding that
    // column.
    for (QString cell : rows.front())
        header.push_back(cell.remove(QChar(0xfeff)).trimmed());

    // (type, word) of every registered word that some row described.
    QSet<QString> described;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        if (std::all_of(row.begin(), row.end(), [](const QString& c) { return c.isEmpty(); }))
            continue;
        QHash<QString, QString> cells;
        // Cells are found by header name, so the order of the columns does not matter. When a name
        // occurs twice the first column wins, and a row shorter than the header simply lacks the
        // later cells.
        for (qsizetype k = 0; k < header.size() && k < row.size(); ++k)
            if (!header[k].isEmpty() && !cells.contains(header[k]))
                cells.insert(header[k], row[k]);
        auto cell = [&](const char* name) -> std::optional<QString> {
            const auto it = cells.constFind(QLatin1String(name));
            return it == cells.constEnd() ? std::nullopt : std::optional<QString>(*it);
        };
        const auto messagesCell = cell("Messages");
        if (!messagesCell)
            continue;
        // Only the first word of the cell identifies the row: "one, two" is looked up as "one".
        const QStringList parts = messagesCell->split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QString word = parts.isEmpty() ? QString() : parts.front().trimmed();
        const auto typeCell = cell("Type");
        const auto type = typeCell ? commandTypeFromText(*typeCell) : std::nullopt;
        if (!type)
            continue;
        if (!OSCCommandApp::includesCurrentProduct(cell("App").value_or(QString())))
            continue;
        bool matched = false;
        // The loop does not stop at a match, so a word shared by several commands of the same type
        // fills in each of them.
        for (const auto& info : registry_.allMessages()) {
            if (info->type != *type)
                continue;
            const qsizetype i = info->messages.indexOf(word);
            if (i < 0)
                continue;
            matched = true;
            described.insert(MOSCRegistry::disabledCommandEntry(*type, word));
            // Titles and descriptions run parallel to messages, so the lists are padded until
            // index i exists. With one title and i = 2, two empty strings are added.
            while (info->titles.size() <= i)
                info->titles.push_back(QString());
            while (info->descriptions.size() <= i)
                info->descriptions.push_back(QString());
            info->titles[i] = cleanCSVValue(cell("Title(e)")).value_or(QString());
            // Syntax and category belong to the command, not to the word. When several rows match
            // words of one command, the last row in the file decides both.
            info->args = cleanCSVValue(cell("Syntax(e)")).value_or(QString());
            info->descriptions[i] = cleanCSVValue(cell("Description(e)")).value_or(QString());
            info->category = cell("Category(e)").value_or(QString());
        }
        if (!matched)
            logOSCMessage(1, QStringLiteral("No internal definition for ") + word);
    }

    // Rebuilt on each import. An entry is made from type and word together, so a row for the same
    // word under another type does not count, and an entry shared by several commands is listed
    // once.
    commandsWithoutCatalogueRow_.clear();
    for (const auto& info : registry_.allMessages())
        for (const QString& w : info->messages)
            if (const QString entry = MOSCRegistry::disabledCommandEntry(info->type, w); !described.contains(entry) &&
                                                                           !commandsWithoutCatalogueRow_.contains(entry))
                commandsWithoutCatalogueRow_.push_back(entry);
    if (!commandsWithoutCatalogueRow_.isEmpty())
        logMessage(2, QStringLiteral("OSC catalogue has no row for: ") + commandsWithoutCatalogueRow_.join(QStringLiteral(", ")));

    // Reached only after a complete import; the error returns above skip it.
    registry_.applyPersistedCommandEnables();
    return std::nullopt;
}

QString MOSCCatalogue::exportDirectory() const
{
    if (exportDirectory_)
        return *exportDirectory_;
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

// Writes one row per word, not per command. A command with three words gives three rows with the
// same parent, children, getter and syntax, but each with its own title and description.
void MOSCCatalogue::exportCommandsToCSV()
{
    const QString folder = exportDirectory();
    if (folder.isEmpty()) {
        stdout_(QStringLiteral("Failed to export CSV: no Desktop folder"));
        return;
    }
    QString csv = QString::fromLatin1(kCatalogueHeader) + QLatin1Char('\n');
    for (const auto& info : registry_.allMessages()) {
        QString children;
        if (info->children) {
            QStringList words;
            for (const auto& child : *info->children)
                words.push_back(firstWord(child));
            children = words.join(QStringLiteral(", "));
        }
        // Titles and descriptions may be shorter than messages; value(k) then gives an empty
        // string where indexing would go out of range.
        for (qsizetype k = 0; k < info->messages.size(); ++k) {
            const QStringList fields = {
                quoted(info->messages[k]),
                quoted(text(info->type)),
                quoted(firstWord(info->parentInfo())),
                quoted(children),
                quoted(firstWord(info->getterInfo())),
                QStringLiteral("ISO"),
                quoted(requireHostModeText(info->requireCoHost)),
                QString::number(info->minArgCount.value_or(0)),
                quoted(info->titles.value(k)),
                quoted(info->category),
                quoted(info->args),
                quoted(info->descriptions.value(k)),
            };
            csv += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
        }
    }
    const QString path = QDir(folder).filePath(QStringLiteral("export.csv"));
    QDir().mkpath(folder);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an earlier export.csv intact. A failed write also makes commit fail, which is
    // why the result of write is not checked separately.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        stdout_(QStringLiteral("Failed to export CSV: ") + file.errorString());
        return;
    }
    file.write(csv.toUtf8());
    if (!file.commit()) {
        stdout_(QStringLiteral("Failed to export CSV: ") + file.errorString());
        return;
    }
    stdout_(QStringLiteral("CSV exported to: ") + path);
}

} // namespace mivo
