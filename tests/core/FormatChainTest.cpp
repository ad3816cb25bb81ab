// A chained QString::arg reads what the first argument put in as a format:
// a participant or output named "Cam %2" would take the next argument's
// place. One call with every argument fills each place once, whatever the
// texts hold. This scan refuses new chains.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QStringList>

namespace {

// Files whose chains are still to be made single calls: the list only shrinks.
const QStringList& filesWithChainsLeft()
{
    static const QStringList files = {};
    return files;
}

// Where the `.arg(` call at `from` ends (after its closing parenthesis); literals skipped.
qsizetype endOfArgCall(const QString& text, qsizetype from)
{
    int depth = 1;
    QChar quote;
    qsizetype i = from + 5;
    for (; i < text.size() && depth > 0; ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        }
    }
    return i;
}

// "file:line" of every `.arg(...)` followed by another `.arg(` under the folders.
QStringList argChains(const QStringList& folders)
{
    const QString root = QStringLiteral(MIVO_SOURCE_DIR);
    QStringList out;
    for (const QString& folder : folders) {
        QDirIterator it(root + QLatin1Char('/') + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            const QLatin1String call(".arg(");
            for (qsizetype at = text.indexOf(call); at >= 0; at = text.indexOf(call, at + 1)) {
                qsizetype next = endOfArgCall(text, at);
                while (next < text.size() && text[next].isSpace())
                    ++next;
                if (QStringView(text).mid(next).startsWith(call))
                    out << path.mid(root.size() + 1) + QLatin1Char(':') +
                               QString::number(QStringView(text).left(at).count(QLatin1Char('\n')) + 1);
            }
        }
    }
    return out;
}

} // namespace

TEST(FormatChains, NoArgCallIsChainedToAnother)
{
    QStringList refused;
    QStringList stillChained;
    for (const QString& where : argChains({QStringLiteral("src"), QStringLiteral("platform")})) {
        const QString file = where.section(QLatin1Char(':'), 0, 0);
        if (filesWithChainsLeft().contains(file))
            stillChained << file;
        else
            refused << where;
    }
    EXPECT_TRUE(refused.isEmpty()) << "make these one .arg(a, b, ...) call:\n" << refused.join(QLatin1Char('\n')).toStdString();
    for (const QString& file : filesWithChainsLeft())
        EXPECT_TRUE(stillChained.contains(file)) << file.toStdString() << " has no chain left: take it off the list";
}
