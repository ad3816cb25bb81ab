/*
 * Turns the bytes of a command table into catalogue entries in three stages: decode as UTF-8,
 * split into records, then map each data record to an OSCCommand by column name. The bundled path
 * and the plain path both end in loadBytes, which itself needs no file. Failures come at two
 * levels: a whole-file problem fills `error` and leaves the commands empty, while a bad row is
 * logged, added to `skipped` and passed over. The reader carries its position, line number and
 * header width from record to record, so one instance serves one pass over one text.
 */
#include "CommandCSVLoader.h"

#include "core/Logging.h"
#include "EngineAdapter.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>

namespace mivo::oscbrowser {

namespace {

// Names must match exactly, case and "(e)" included, and absent ones are reported in this order.
// Columns that loadBytes looks up but that are not listed here, such as App or MinArgs, may be
// absent and then read as empty text.
const QString kRequiredColumns[] = {
    QStringLiteral("Messages"),  QStringLiteral("Type"),      QStringLiteral("Title(e)"),
    QStringLiteral("Category(e)"), QStringLiteral("Syntax(e)"), QStringLiteral("Description(e)"),
};

bool isBlank(const QStringList& fields)
{
    return std::all_of(fields.begin(), fields.end(), [](const QString& f) { return f.trimmed().isEmpty(); });
}

// Walks the text record by record. A record ends at a line feed (or CR LF)
// outside quotes; a lone carriage return outside quotes is dropped.
class StrictReader {
public:
    explicit StrictReader(const QString& text) : t_(text), n_(text.size()) {}

    std::vector<CSVRecord> records()
    {
        std::vector<CSVRecord> out;
        // Each pass moves pos_ forward, even after a broken record, so the loop ends. Text that
        // ends in a line feed gives no extra empty record, because pos_ then equals n_.
        while (pos_ < n_) {
            const qsizetype start = pos_;
            const int startLine = line_;
            CSVRecord record = readRecord();
            record.line = startLine;
            // Blank records skip the width check, so empty lines above the header do not set the
            // width and later ones are not reported as one-field records.
            if (!record.malformed && !isBlank(record.fields)) {
                // The first record is the header; every later one has as many fields.
                if (!width_)
                    width_ = record.fields.size();
                else if (record.fields.size() != *width_)
                    record.malformed = QStringLiteral("%1 %2 where the header has %3")
                                           .arg(QString::number(record.fields.size()),
                                                record.fields.size() == 1 ? "field" : "fields", QString::number(*width_));
            }
            if (record.malformed) {
                resumeAfterLineOf(start, startLine);
                out.push_back(std::move(record));
            } else if (!isBlank(record.fields)) {
                out.push_back(std::move(record));
            }
        }
        return out;
    }

private:
    enum class State { fieldStart, unquoted, quoted, afterQuote };

    bool lineFeedAt(qsizetype k) const
    {
        return t_.at(k) == QLatin1Char('\n') ||
               (t_.at(k) == QLatin1Char('\r') && k + 1 < n_ && t_.at(k + 1) == QLatin1Char('\n'));
    }
    void consumeLineFeed()
    {
        pos_ += t_.at(pos_) == QLatin1Char('\r') ? 2 : 1;
        ++line_;
    }

    CSVRecord readRecord()
    {
        CSVRecord r;
        QString field;
        State state = State::fieldStart;
        while (true) {
            if (pos_ >= n_) {
                // Only an open quote is an error at the end of the text. In the other states the
                // last field is stored even when empty, so a final "a," gives two fields.
                if (state == State::quoted)
                    r.malformed = QStringLiteral("a quote is never closed");
                r.fields.push_back(field);
                return r;
            }
            const QChar c = t_.at(pos_);
            switch (state) {
            case State::fieldStart:
                if (c == QLatin1Char('"')) {
                    state = State::quoted;
                    ++pos_;
                } else {
                    // The character is not consumed here but handled as unquoted on the next turn,
                    // so a comma or line end right after a comma yields an empty field.
                    state = State::unquoted;
                }
                break;
            // Both states end a field in the same way, and the order of the tests matters: comma,
            // line end and lone carriage return are accepted first, and what is left after a
            // closing quote is an error. A space before an opening quote makes the field unquoted,
            // so that quote is then refused.
            case State::unquoted:
            case State::afterQuote:
                if (c == QLatin1Char(',')) {
                    r.fields.push_back(std::exchange(field, QString()));
                    state = State::fieldStart;
                    ++pos_;
                } else if (lineFeedAt(pos_)) {
                    consumeLineFeed();
                    r.fields.push_back(field);
                    return r;
                } else if (c == QLatin1Char('\r')) {
                    ++pos_; // a lone carriage return outside quotes
                } else if (state == State::afterQuote) {
                    r.malformed = QStringLiteral("text after a closing quote");
                    return r;
                } else if (c == QLatin1Char('"')) {
                    r.malformed = QStringLiteral("a quote inside an unquoted field");
                    return r;
                } else {
                    field += c;
                    ++pos_;
                }
                break;
            case State::quoted:
                if (c == QLatin1Char('"')) {
                    // Looks one character ahead to tell a doubled quote from a closing one: "a""b"
                    // gives a"b. A quote that ends the text closes the field.
                    if (pos_ + 1 < n_ && t_.at(pos_ + 1) == QLatin1Char('"')) {
                        field += c;
                        pos_ += 2;
                    } else {
                        state = State::afterQuote;
                        ++pos_;
                    }
                } else {
                    // Line breaks stay in the field unchanged. Counting only the line feed counts
                    // CR LF once and keeps the start lines of later records right.
                    if (c == QLatin1Char('\n'))
                        ++line_;
                    field += c;
                    ++pos_;
                }
                break;
            }
        }
    }

    // After a broken record, reading starts again at the line after its first.
    void resumeAfterLineOf(qsizetype start, int startLine)
    {
        const qsizetype lf = t_.indexOf(QLatin1Char('\n'), start);
        pos_ = lf < 0 ? n_ : lf + 1;
        line_ = startLine + 1;
    }

    // A reference, not a copy: the text must outlive the reader. In parse() the reader is a
    // temporary of a single expression, so it does.
    const QString& t_;
    const qsizetype n_;
    qsizetype pos_ = 0;
    int line_ = 1;
    std::optional<qsizetype> width_;
};

// MinArgs: a decimal number truncated toward zero; a word or nothing gives 0.
// A number that is not finite (or beyond 64 bits) gives none.
std::optional<std::int64_t> minimumArguments(const QString& text)
{
    if (text.isEmpty())
        return 0;
    static const QRegularExpression special(QStringLiteral("^[+-]?(inf|infinity|nan)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    // Tested before the decimal pattern, which these words would fail and so become 0 instead of
    // none.
    if (special.match(text).hasMatch())
        return std::nullopt;
    if (!decimal.match(text).hasMatch())
        return 0;
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    // The bound is 2 to the power 63, the first value above the signed 64-bit range; casting it or
    // anything larger would be undefined. "2.9" gives 2, "-1.5" gives -1 and "1e30" gives none.
    if (!ok || !std::isfinite(v) || std::abs(v) >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(v));
}

} // namespace

std::vector<CSVRecord> CSVParser::parse(const QString& text) { return StrictReader(text).records(); }

QString CommandCSVError::description() const
{
    switch (kind) {
    case Kind::missingHeaders:
        return QStringLiteral("The command CSV is missing required columns: ") + missingColumns.join(QStringLiteral(", ")) +
               QLatin1Char('.');
    case Kind::missingResource:
        return QStringLiteral("allOscCommands.csv could not be found in the app bundle.");
    case Kind::invalidEncoding:
        return QStringLiteral("The command CSV is not valid UTF-8 text.");
    case Kind::fileUnreadable:
        return fileError;
    }
    return {};
}

CommandCatalogueLoad CommandCSVLoader::loadBundledCommands()
{
    // Tested first so that an absent resource is reported as missingResource; load() alone would
    // call it fileUnreadable.
    if (!QFile::exists(kBundledPath))
        return {{}, {}, CommandCSVError{CommandCSVError::Kind::missingResource, {}, {}}};
    return load(kBundledPath);
}

CommandCatalogueLoad CommandCSVLoader::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, {}, CommandCSVError{CommandCSVError::Kind::fileUnreadable, {}, file.errorString()}};
    return loadBytes(file.readAll(), QFileInfo(path).fileName());
}

CommandCatalogueLoad CommandCSVLoader::loadBytes(const QByteArray& bytes, const QString& fileName)
{
    CommandCatalogueLoad result;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoding runs when the result is converted to a QString, so this must come before
    // hasError() is asked.
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        result.error = CommandCSVError{CommandCSVError::Kind::invalidEncoding, {}, {}};
        return result;
    }
    const std::vector<CSVRecord> records = CSVParser::parse(text);
    // An empty or all-blank file gives no commands and no error, unlike one whose header lacks
    // columns.
    if (records.empty())
        return result;

    auto skip = [&](int line, const QString& reason) {
        logMessage(2, QStringLiteral("[CommandBrowser] %1 line %2 skipped: %3").arg(fileName, QString::number(line), reason));
        result.skipped.push_back({line, reason});
    };

    const CSVRecord& headerRecord = records.front();
    QHash<QString, qsizetype> column;
    if (headerRecord.malformed) {
        // `column` stays empty in this case, so the check below finds every required name missing
        // and the load fails with missingHeaders.
        skip(headerRecord.line, *headerRecord.malformed);
    } else {
        for (qsizetype k = 0; k < headerRecord.fields.size(); ++k) {
            QString name = headerRecord.fields[k];
            // trimmed() does not remove a byte order mark, and one left in place would keep the
            // name from matching.
            name.remove(QChar(0xfeff));
            name = name.trimmed();
            // Of two columns with the same name, the first one counts.
            if (!name.isEmpty() && !column.contains(name))
                column.insert(name, k);
        }
    }
    QStringList missing;
    for (const QString& name : kRequiredColumns)
        if (!column.contains(name))
            missing.push_back(name);
    if (!missing.isEmpty()) {
        result.skipped.clear();
        result.error = CommandCSVError{CommandCSVError::Kind::missingHeaders, missing, {}};
        return result;
    }

    for (std::size_t r = 1; r < records.size(); ++r) {
        const CSVRecord& record = records[r];
        if (record.malformed) {
            skip(record.line, *record.malformed);
            continue;
        }
        auto value = [&](const QString& name) {
            const auto it = column.constFind(name);
            return it == column.constEnd() ? QString() : record.fields.value(*it).trimmed();
        };
        OSCCommand c;
        c.message = value(QStringLiteral("Messages"));
        if (c.message.isEmpty()) {
            skip(record.line, QStringLiteral("no command word"));
            continue;
        }
        const QString type = value(QStringLiteral("Type"));
        // The engine exports its list messages with a type of their own; they are outgoing messages.
        const auto direction = type == QLatin1String("Outgoing Array Command") ? std::optional(CommandDirection::outgoing)
                                                                                : commandDirectionFromText(type);
        if (!direction) {
            skip(record.line, QStringLiteral("unknown Type \"%1\"").arg(type));
            continue;
        }
        c.direction = *direction;
        // Tested before MinArgs, so a row of another product with a bad MinArgs goes unlogged, but
        // after the command word and Type, whose faults are logged for any product.
        if (!includesCurrentProduct(value(QStringLiteral("App"))))
            continue;
        const auto minArgs = minimumArguments(value(QStringLiteral("MinArgs")));
        if (!minArgs) {
            skip(record.line,
                 QStringLiteral("MinArgs \"%1\" is not a finite number").arg(value(QStringLiteral("MinArgs"))));
            continue;
        }
        c.minimumArguments = *minArgs;
        // Counts records, not accepted rows: the first data record gets 2, and a skipped row
        // leaves a gap without shifting later ids. In a file without blank lines or line breaks
        // inside fields, the id equals the line number.
        c.id = static_cast<std::int64_t>(r - 1) + 2;
        c.parent = value(QStringLiteral("Parent"));
        c.children = value(QStringLiteral("Children"));
        c.getter = value(QStringLiteral("Getter"));
        c.hostRequirement = value(QStringLiteral("RequireHost"));
        c.title = value(QStringLiteral("Title(e)"));
        c.category = value(QStringLiteral("Category(e)"));
        c.syntax = value(QStringLiteral("Syntax(e)"));
        c.commandDescription = value(QStringLiteral("Description(e)"));
        result.commands.push_back(std::move(c));
    }
    return result;
}

} // namespace mivo::oscbrowser
