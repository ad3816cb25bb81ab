#pragma once
// The archive of an output object: its kind, destination, name, resolution
// and committed picture, in the library's versioned JSON. Reading is
// defensive: a damaged archive gives a default output and a reason, never
// a crash and never an object of a type the archive did not come from.

#include "misolib/StreamOutput.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace mivo {

inline const QString kOutputArchiveType = QStringLiteral("MISOLibStreamOutput");
inline constexpr int kOutputArchiveVersion = 1;

QByteArray archiveOutput(const MISOLibStreamOutput& output, const QJsonObject& destination);

struct UnarchivedOutput {
    MISOLibStreamOutputPtr output; // never null
    bool damaged = false;          // true: `output` is a default output
    QString error;                 // why, or what was left at its default
};

UnarchivedOutput unarchiveOutput(const QByteArray& bytes);
// The Base64 text the stream store keeps under "outputStream".
UnarchivedOutput unarchiveOutputBase64(const QString& text);

} // namespace mivo
