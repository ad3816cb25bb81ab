// The glyphs of participants' state, and the second colour of the
// two-layer ones; and every symbol name the views ask for draws a glyph of
// its own, not the square an unknown name gets.

#include "ShellTestSupport.h"

#include "ui/shell/Symbols.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>
#include <optional>

using namespace mivo::ui;

namespace {

// Pixels of the glyph close to `c`.
int pixelsNear(const QPixmap& pm, const QColor& c)
{
    const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qAlpha(p) > 200 && std::abs(qRed(p) - c.red()) < 30 && std::abs(qGreen(p) - c.green()) < 30 &&
                 std::abs(qBlue(p) - c.blue()) < 30;
        }
    return n;
}

// ---------------------------------------------------------------- the names views ask for

// A source file read once: its string literals, and its text with comments
// and literals blanked out (so a name quoted in a comment is no request, and
// a parenthesis inside a literal does not count).
struct SourceText {
    QString path;
    QString code;
    struct Literal {
        qsizetype at;
        QString text;
    };
    std::vector<Literal> literals;
};

SourceText readSource(const QString& path)
{
    QFile f(path);
    SourceText out{path, {}, {}};
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QString text = QString::fromUtf8(f.readAll());
    out.code = text;
    enum { code, line, block, string, character } state = code;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        switch (state) {
        case code:
            if (ch == u'/' && next == u'/') {
                state = line;
            } else if (ch == u'/' && next == u'*') {
                state = block;
            } else if (ch == u'"' && i > 0 && text[i - 1] == u'R') { // R"(...)", without a delimiter here
                const qsizetype end = text.indexOf(QStringLiteral(")\""), i);
                const qsizetype last = end < 0 ? text.size() - 1 : end + 1;
                out.literals.push_back({i + 2, text.mid(i + 2, std::max<qsizetype>(0, end - i - 2))});
                for (qsizetype k = i; k <= last; ++k)
                    out.code[k] = text[k] == u'\n' ? u'\n' : u' ';
                i = last;
                continue;
            } else if (ch == u'"') {
                state = string, start = i + 1;
            } else if (ch == u'\'') {
                state = character;
            }
            break;
        case line:
            if (ch == u'\n')
                state = code;
            break;
        case block:
            if (ch == u'*' && next == u'/') {
                out.code[i] = out.code[i + 1] = u' ';
                state = code;
                ++i;
                continue;
            }
            break;
        case string:
        case character:
            if (ch == u'\\') {
                out.code[i] = u' ';
                ++i;
            } else if (ch == (state == string ? u'"' : u'\'')) {
                if (state == string)
                    out.literals.push_back({start, text.mid(start, i - start)});
                state = code;
                continue;
            }
            break;
        }
        if (state != code && ch != u'\n' && i < out.code.size())
            out.code[i] = u' ';
    }
    return out;
}

std::vector<SourceText> readSources(const QStringList& folders)
{
    std::vector<SourceText> out;
    const QString root = QStringLiteral(MIVO_SOURCE_DIR "/");
    for (const QString& folder : folders) {
        QDirIterator it(root + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The glyph tables hold the names; they ask for none.
            if (!QFileInfo(path).fileName().contains(QLatin1String("Symbol")))
                out.push_back(readSource(path));
        }
    }
    return out;
}

// Where the bracket opened at `open` closes, in literal-free code.
qsizetype closingOf(const QString& code, qsizetype open)
{
    const QChar o = code[open];
    const QChar c = o == u'(' ? u')' : u'}';
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        depth += code[i] == o ? 1 : code[i] == c ? -1 : 0;
        if (depth == 0)
            return i;
    }
    return code.size();
}

// A literal that reads as a symbol name: lower-case words joined by dots,
// with the "system:" or "app:" a stream's input mode puts before it.
std::optional<QString> symbolShaped(const QString& literal)
{
    static const QRegularExpression shape(QStringLiteral("^(?:system:|app:)?([a-z][a-z0-9]*(?:\\.[a-z0-9]+)*)$"));
    const auto m = shape.match(literal);
    return m.hasMatch() ? std::optional(m.captured(1)) : std::nullopt;
}

// Dotted names that are not symbols: files the program writes, bus names.
bool isFileOrBusName(const QString& name)
{
    static const QSet<QString> files = {QStringLiteral("csv"), QStringLiteral("json"), QStringLiteral("txt"),
                                        QStringLiteral("png"), QStringLiteral("miso"), QStringLiteral("mosc")};
    static const QSet<QString> buses = {QStringLiteral("org"), QStringLiteral("com")};
    return files.contains(name.section(u'.', -1)) || buses.contains(name.section(u'.', 0, 0));
}

// Every symbol name the views ask a glyph for, with the first place that asks:
// - symbol-shaped literals given to a glyph lookup, or to a function or view
//   that takes a symbol (declared with a string parameter named symbol,
//   customSymbol or icon);
// - those in the body of a function that names one (…Symbol, …SymbolName,
//   …IconName, …Image, …ImageIcon);
// - and every dotted symbol-shaped literal, wherever it stands (struct
//   fields, tables).
// The views live in src/ui (the glyph tables, files named …Symbol…, are
// left out); the models in src/meeting/control and
// src/streams name the exit button's, the microphone's and camera's and the
// input modes' symbols.
std::map<QString, QString> symbolNamesAskedFor()
{
    const auto sources = readSources({QStringLiteral("src/ui"), QStringLiteral("src/meeting/control"),
                                      QStringLiteral("src/streams")});
    QSet<QString> takers = {QStringLiteral("symbolIcon"), QStringLiteral("symbolPixmap"),
                            QStringLiteral("paletteSymbolPixmap"), QStringLiteral("cachedSymbolPixmap"),
                            QStringLiteral("cachedSymbol")};
    static const QRegularExpression takerDeclaration(
        QStringLiteral("\\b(\\w+)\\s*\\([^;{}()]*QString\\s*&?\\s*(?:symbol|customSymbol|icon)\\b"));
    for (const auto& source : sources)
        for (auto it = takerDeclaration.globalMatch(source.code); it.hasNext();)
            takers.insert(it.next().captured(1));

    std::map<QString, QString> asked;
    const auto ask = [&](const SourceText& source, const SourceText::Literal& literal) {
        if (const auto name = symbolShaped(literal.text))
            asked.try_emplace(*name, source.path.mid(qsizetype(sizeof(MIVO_SOURCE_DIR))) + QLatin1Char(':') +
                                         QString::number(QStringView(source.code).left(literal.at).count(u'\n') + 1));
    };
    const auto askWithin = [&](const SourceText& source, qsizetype from, qsizetype to) {
        for (const auto& literal : source.literals)
            if (literal.at > from && literal.at < to)
                ask(source, literal);
    };
    static const QRegularExpression call(QStringLiteral("\\b(\\w+)\\s*\\("));
    static const QRegularExpression naming(
        QStringLiteral("\\b\\w*(?:Symbol|SymbolName|IconName|Image|ImageIcon)\\s*\\([^;{}()]*\\)\\s*(?:const\\s*)?\\{"));
    for (const auto& source : sources) {
        for (auto it = call.globalMatch(source.code); it.hasNext();) {
            const auto m = it.next();
            if (takers.contains(m.captured(1)))
                askWithin(source, m.capturedEnd() - 1, closingOf(source.code, m.capturedEnd() - 1));
        }
        for (auto it = naming.globalMatch(source.code); it.hasNext();) {
            const auto m = it.next();
            askWithin(source, m.capturedEnd() - 1, closingOf(source.code, m.capturedEnd() - 1));
        }
        for (const auto& literal : source.literals)
            if (const auto name = symbolShaped(literal.text); name && name->contains(u'.') && !isFileOrBusName(*name))
                ask(source, literal);
    }
    return asked;
}

} // namespace

// A view that asks for a name no glyph table holds paints an empty rounded
// square where its icon belongs (the join sheet's passcode eye once did).
TEST(Symbols, EveryNameTheViewsAskForDrawsItsOwnGlyph)
{
    const QImage unknown = symbolPixmap(QStringLiteral("no such symbol"), 20, Qt::white).toImage();
    const auto asked = symbolNamesAskedFor();
    // The scan finds the names in each of the ways views ask for them.
    for (const char* name : {"eye.slash", "gearshape", "audio", "trash", "xmark.octagon", "mic.slash.outline",
                             "person.crop.square.fill", "waveform.badge.minus", "display"})
        EXPECT_TRUE(asked.count(QString::fromLatin1(name))) << name << " was not found asked for";
    for (const auto& [name, where] : asked) {
        EXPECT_TRUE(hasSymbol(name)) << where.toStdString() << " asks for \"" << name.toStdString()
                                     << "\", which no glyph table holds";
        const QPixmap drawn = symbolPixmap(name, 20, Qt::white);
        EXPECT_NE(drawn.toImage(), unknown) << name.toStdString() << " draws the unknown square";
        EXPECT_GT(pixelsNear(drawn, Qt::white), 8) << name.toStdString() << " draws nothing";
    }
}

TEST(Symbols, ParticipantStateGlyphs)
{
    const QColor red(255, 69, 58);
    struct Case {
        const char* name;
        bool twoLayers;
    };
    const Case cases[] = {{"crown", false},          {"hand.raised", false},         {"hand.raised.fill", false},
                          {"magnifyingglass", false}, {"mic.outline", false},         {"mic.slash.outline", true},
                          {"camera.outline", false},  {"camera.slash.outline", true}};
    for (const auto& c : cases) {
        EXPECT_TRUE(hasSymbol(QString::fromLatin1(c.name))) << c.name;
        const QPixmap pm = paletteSymbolPixmap(QString::fromLatin1(c.name), 20, Qt::white, red, 2.0);
        EXPECT_GT(pixelsNear(pm, Qt::white), 20) << c.name << ": the first layer in the primary colour";
        EXPECT_EQ(pixelsNear(pm, red) > 10, c.twoLayers) << c.name << ": a red second layer only on the slashed glyphs";
        // One colour for both layers in the plain form.
        EXPECT_EQ(pixelsNear(symbolPixmap(QString::fromLatin1(c.name), 20, Qt::white), red), 0) << c.name;
    }
    // The filled hand is solid where the outline is hollow.
    EXPECT_GT(pixelsNear(symbolPixmap("hand.raised.fill", 20, Qt::white), Qt::white),
              pixelsNear(symbolPixmap("hand.raised", 20, Qt::white), Qt::white) * 3 / 2);
    // The cached form draws the same glyph.
    EXPECT_EQ(cachedSymbolPixmap("mic.slash.outline", 20, Qt::white, 2.0, red).toImage(),
              paletteSymbolPixmap("mic.slash.outline", 20, Qt::white, red, 2.0).toImage());
}
