#pragma once
// The command catalogue's file format: comma-separated values with quotes
// that may hold commas and line breaks, a header row naming the columns,
// and the product filter of its "App" column.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace mivo {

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
