/*
 * Turns syntax text into argument descriptors in three steps: find each brace group, split it at
 * the commas that start a new typed argument, then read kinds, captions and the optional mark from
 * each piece. arguments() puts a process-wide cache in front of parse(), guarded by a mutex that
 * is not held while parsing. Two threads may therefore parse the same text at once; both get equal
 * lists and the later insert replaces the earlier. The kind texts and caption lookup used by the
 * descriptors are here as well.
 */
#include "CommandSyntaxParser.h"

#include "core/ServiceRegistry.h"

#include <QCache>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

namespace mivo::oscbrowser {

namespace {

// Compiled once per process; immutable afterwards, so any thread may match.
struct Expressions {
    static QRegularExpression make(const char* pattern, bool ignoreCase)
    {
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (ignoreCase)
            options |= QRegularExpression::CaseInsensitiveOption;
        QRegularExpression re(QString::fromUtf8(pattern), options);
        Q_ASSERT_X(re.isValid(), "CommandSyntaxParser", pattern);
        // Compiles the pattern now, so the cost does not fall on a later match.
        re.optimize();
        return re;
    }
    // Matches innermost groups only, and needs at least one character, so "{}" yields no argument.
    const QRegularExpression brace = make(R"(\{([^{}]+)\})", false);
    // A comma separates arguments only when a type word follows: "int x, y, str name" splits into
    // "int x, y" and "str name". The lookahead leaves the type word in the next piece.
    const QRegularExpression typedCommaSplit =
        make(R"(,\s*(?=(?:(?:optional)\s+)?(?:str(?:ing)?|int|float|bool|any)\b))", true);
    const QRegularExpression orAlternative = make(R"(\s+OR\s+)", true);
    const QRegularExpression optionalParen = make(R"(\(\s*optional\s*\))", true);
    const QRegularExpression typeToken = make(R"(\b(optional|str|string|int|float|bool|boolean|any)\b)", true);
};

const Expressions& expressions()
{
    static const Expressions e;
    return e;
}

// Unbounded in spirit: the catalogue has a few hundred syntax texts; the
// bound only keeps a runaway caller from growing it without end.
constexpr int kCacheEntries = 4096;

// The mutex is needed for lookups too, because QCache::object() updates the order of recent use.
struct Cache {
    QMutex mutex;
    QCache<QString, OSCArgumentList> entries{kCacheEntries};
};

Cache& cache()
{
    static Cache c;
    // Initialising a static makes the registration run once, on the first use of the cache. The
    // lambda needs no capture because `c` is static.
    static const bool reset = ServiceRegistry::registerStateReset("command syntax cache", [] {
        QMutexLocker lock(&c.mutex);
        c.entries.clear();
    });
    (void)reset;
    return c;
}

// The type words of a text, in kind order.
std::vector<OSCArgumentKind> typeWords(const QString& text)
{
    // Slots follow the order of kAllArgumentKinds, which the loop below relies on; reordering one
    // without the other would report wrong kinds. Flags also fold repeated words into one.
    bool found[5] = {};
    QString piece;
    auto take = [&] {
        if (piece == QLatin1String("str") || piece == QLatin1String("string"))
            found[0] = true;
        else if (piece == QLatin1String("int"))
            found[1] = true;
        else if (piece == QLatin1String("float"))
            found[2] = true;
        else if (piece == QLatin1String("bool") || piece == QLatin1String("boolean"))
            found[3] = true;
        else if (piece == QLatin1String("any"))
            found[4] = true;
        piece.clear();
    };
    for (const QChar c : text.toLower()) {
        // Whole words are compared, so "integer" or "int32" does not count as "int".
        if (c.isLetterOrNumber() || c.isMark())
            piece += c;
        else
            take();
    }
    // The last word has no separator after it and would be lost without this call.
    take();
    std::vector<OSCArgumentKind> out;
    for (std::size_t k = 0; k < kAllArgumentKinds.size(); ++k)
        if (found[k])
            out.push_back(kAllArgumentKinds[k]);
    return out;
}

QStringList splitTypedCommaArguments(const QString& group)
{
    QStringList out;
    qsizetype from = 0;
    auto it = expressions().typedCommaSplit.globalMatch(group);
    while (it.hasNext()) {
        const auto m = it.next();
        out.push_back(group.mid(from, m.capturedStart() - from).trimmed());
        from = m.capturedEnd();
    }
    out.push_back(group.mid(from).trimmed());
    // A leading comma leaves an empty first piece. Dropping it here means the index in an
    // argument's id counts real arguments only.
    out.removeAll(QString());
    return out;
}

// Example: "int galleryIndex OR str userName" gives the kinds string and integer, in kind order,
// the label "galleryIndex" from the first alternative, and the captions "userName" for string and
// "galleryIndex" for integer.
OSCArgumentDescriptor makeDescriptor(const QString& id, const QString& content)
{
    OSCArgumentDescriptor d;
    d.id = id;
    d.raw = content;
    d.isOptional = content.toLower().contains(QLatin1String("optional"));
    d.supportedKinds = typeWords(content);
    // An argument without a type word is taken as a string, which keeps supportedKinds from being
    // empty.
    if (d.supportedKinds.empty())
        d.supportedKinds = {OSCArgumentKind::string};
    QString alternatives = content;
    alternatives.replace(expressions().orAlternative, QStringLiteral(" | "));
    const QStringList pieces = alternatives.split(QLatin1Char('|'));
    d.label = CommandSyntaxParser::cleanedLabel(pieces.value(0));
    // A kind named in several alternatives keeps the caption of the last one.
    for (const QString& piece : pieces)
        for (OSCArgumentKind kind : typeWords(piece))
            d.labelsByKind[kind] = CommandSyntaxParser::cleanedLabel(piece);
    // Covers the assumed string kind of an untyped argument, which no piece named.
    for (OSCArgumentKind kind : d.supportedKinds)
        if (!d.labelsByKind.contains(kind))
            d.labelsByKind[kind] = d.label;
    return d;
}

} // namespace

QString rawValue(OSCArgumentKind kind)
{
    switch (kind) {
    case OSCArgumentKind::string:
        return QStringLiteral("T");
    case OSCArgumentKind::integer:
        return QStringLiteral("#");
    case OSCArgumentKind::floatingPoint:
        return QStringLiteral("0.0");
    case OSCArgumentKind::boolean:
        return QStringLiteral("B");
    case OSCArgumentKind::any:
        return QString(QChar(0x2022));
    }
    return {};
}

// Inverse of rawValue, so the symbols must stay distinct. The match is exact.
std::optional<OSCArgumentKind> argumentKindFromText(const QString& text)
{
    for (OSCArgumentKind k : kAllArgumentKinds)
        if (rawValue(k) == text)
            return k;
    return std::nullopt;
}

QString kindName(OSCArgumentKind kind)
{
    switch (kind) {
    case OSCArgumentKind::string:
        return QStringLiteral("String");
    case OSCArgumentKind::integer:
        return QStringLiteral("Integer");
    case OSCArgumentKind::floatingPoint:
        return QStringLiteral("Float");
    case OSCArgumentKind::boolean:
        return QStringLiteral("Boolean");
    case OSCArgumentKind::any:
        return QStringLiteral("Any");
    }
    return {};
}

// For display only: "ABC" and "T/F" differ from the rawValue symbols and are not understood by
// argumentKindFromText.
QString kindBadge(OSCArgumentKind kind)
{
    switch (kind) {
    case OSCArgumentKind::string:
        return QStringLiteral("ABC");
    case OSCArgumentKind::integer:
        return QStringLiteral("#");
    case OSCArgumentKind::floatingPoint:
        return QStringLiteral("0.0");
    case OSCArgumentKind::boolean:
        return QStringLiteral("T/F");
    case OSCArgumentKind::any:
        return QString(QChar(0x2022));
    }
    return {};
}

QString OSCArgumentDescriptor::labelFor(OSCArgumentKind kind) const
{
    const auto it = labelsByKind.find(kind);
    return it != labelsByKind.end() ? it->second : label;
}

// Example: "int volume (0-100)" loses its type word, is cut at "(" and gives "volume"; "int 0.5"
// leaves only a number and gives "value".
QString CommandSyntaxParser::cleanedLabel(const QString& text)
{
    QString t = text;
    // Must come before the type words go. Otherwise "(optional) str name" would become "() name",
    // be cut at "(" and end as "value".
    t.remove(expressions().optionalParen);
    t.remove(expressions().typeToken);
    t = t.trimmed();
    for (const char* separator : {"=", "(", " OR ", " or ", ">"}) {
        const qsizetype at = t.indexOf(QLatin1String(separator));
        if (at >= 0)
            t.truncate(at);
    }
    t = t.trimmed();
    const bool onlyNumbers = std::all_of(t.begin(), t.end(), [](QChar c) {
        return c.isNumber() || c.isSpace() || c == QLatin1Char('.');
    });
    return t.isEmpty() || onlyNumbers ? QStringLiteral("value") : t;
}

OSCArgumentList CommandSyntaxParser::parse(const QString& syntax)
{
    OSCArgumentList out;
    auto it = expressions().brace.globalMatch(syntax);
    while (it.hasNext()) {
        const auto m = it.next();
        const QStringList pieces = splitTypedCommaArguments(m.captured(1).trimmed());
        // In "/x {int a} {str b}" the ids are "3-0" and "11-0". They depend on the text alone, so
        // values stored under an id still fit after the text is parsed again.
        for (qsizetype j = 0; j < pieces.size(); ++j)
            out.push_back(makeDescriptor(QStringLiteral("%1-%2").arg(QString::number(m.capturedStart()),
                                                                     QString::number(j)), pieces[j]));
    }
    return out;
}

OSCArgumentList CommandSyntaxParser::arguments(const QString& syntax)
{
    Cache& c = cache();
    {
        QMutexLocker lock(&c.mutex);
        // Copied while the lock is held, since another thread's insert could evict and delete the
        // entry afterwards.
        if (const OSCArgumentList* hit = c.entries.object(syntax))
            return *hit;
    }
    OSCArgumentList parsed = parse(syntax);
    QMutexLocker lock(&c.mutex);
    // The cache owns the new list and may delete it at any later insert, so the caller gets the
    // separate `parsed`.
    c.entries.insert(syntax, new OSCArgumentList(parsed));
    return parsed;
}

int CommandSyntaxParser::cachedCount()
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    return int(c.entries.count());
}

} // namespace mivo::oscbrowser
