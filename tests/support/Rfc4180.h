#pragma once
// A strict RFC 4180 reader for tests: records separated by CRLF or LF,
// fields by commas; a quoted field may hold commas, line breaks and doubled
// quotes. A malformed text (a quote inside an unquoted field, text after a
// closing quote, an unterminated quote) gives no records and `error` set.

#include <QString>
#include <QStringList>

#include <vector>

namespace mivo::test {

inline std::vector<QStringList> readRfc4180(const QString& text, QString* error = nullptr)
{
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false, inQuotes = false, afterQuote = false;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::vector<QStringList>{};
    };
    auto endField = [&] {
        record << field;
        field.clear();
        quoted = afterQuote = false;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    inQuotes = false;
                    afterQuote = true;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            endField();
        } else if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))) {
            if (c == QLatin1Char('\r'))
                ++i;
            endField();
            records.push_back(record);
            record.clear();
        } else if (c == QLatin1Char('\r')) {
            return fail(QStringLiteral("bare CR outside quotes at %1").arg(i));
        } else if (c == QLatin1Char('"')) {
            if (!field.isEmpty() || quoted)
                return fail(QStringLiteral("quote inside an unquoted field at %1").arg(i));
            quoted = inQuotes = true;
        } else {
            if (afterQuote)
                return fail(QStringLiteral("text after a closing quote at %1").arg(i));
            field += c;
        }
    }
    if (inQuotes)
        return fail(QStringLiteral("unterminated quote"));
    if (!field.isEmpty() || quoted || !record.isEmpty()) {
        endField();
        records.push_back(record);
    }
    return records;
}

} // namespace mivo::test
