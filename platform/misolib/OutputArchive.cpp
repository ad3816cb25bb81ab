/*
 * Saves an output as a typed, versioned archive and builds it again from one. Restoring checks the
 * envelope first, then the basic fields, then lets the output's kind make the output, and last
 * applies resolution and picture. Failures up to the making of the output give a substitute marked
 * `damaged`; later ones only leave notes in `error`.
 */
#include "misolib/OutputArchive.h"

#include "misolib/Archive.h"
#include "misolib/OutputDefaults.h"
#include "misolib/OutputKinds.h"
#include "misolib/StreamOutput.h"

#include <QStringList>

namespace mivo {

QByteArray archiveOutput(const MISOLibStreamOutput& output, const QJsonObject& destination)
{
    QJsonObject o;
    o.insert(QStringLiteral("kind"), output.kindId());
    o.insert(QStringLiteral("class"), output.destination().className());
    o.insert(QStringLiteral("name"), output.name());
    o.insert(QStringLiteral("deviceName"), output.deviceName());
    // Passed in by the caller and stored as it is; on restoring, the `unarchive` function of the
    // same kind gets it back.
    o.insert(QStringLiteral("destination"), destination);
    o.insert(QStringLiteral("resolution"), output.model().resolution.get().toArchiveObject());
    o.insert(QStringLiteral("picture"), output.picture().toArchiveObject());
    return makeArchive(kOutputArchiveType, kOutputArchiveVersion, o);
}

UnarchivedOutput unarchiveOutput(const QByteArray& bytes)
{
    UnarchivedOutput result;
    // Even a failed restore hands back a newly created output, with the reason in `error`.
    auto fallback = [&](const QString& why) {
        result.output = MISOLibStreamOutput::create();
        result.damaged = true;
        result.error = why;
        return result;
    };
    QString error;
    auto opened = openArchive(bytes, &error);
    if (!opened)
        return fallback(error);
    if (opened->type != kOutputArchiveType)
        return fallback(QStringLiteral("the archive holds a %1, not an output").arg(opened->type.left(128)));
    // Older versions are let through, so the reads below have to cope with whatever those wrote.
    if (opened->version > kOutputArchiveVersion)
        return fallback(QStringLiteral("the output archive has version %1; this program reads up to version %2")
                            .arg(QString::number(opened->version), QString::number(kOutputArchiveVersion)));
    ArchiveReader r(opened->object);
    const QString kind = r.text(QStringLiteral("kind"), true, {}, 64);
    const QString name = r.text(QStringLiteral("name"), false, {}, 512);
    const QJsonObject destination = r.object(QStringLiteral("destination"), false).value_or(QJsonObject());
    // One check covers the three reads above, before any of their values is used.
    if (!r.ok())
        return fallback(QStringLiteral("damaged output archive: %1").arg(r.error()));

    QStringList notes;
    MISOLibStreamOutputPtr output;
    // The generic kind is made directly, without a lookup among the registered kinds, and its
    // destination object is not used.
    if (kind == QLatin1String(MISOLibStreamOutput::kGenericKind)) {
        output = MISOLibStreamOutput::initWithName(name);
    } else {
        const MISOLibOutputKind* k = MISOLibOutputDefaults::current()->kind(kind);
        if (!k || !k->unarchive)
            return fallback(QStringLiteral("outputs of kind \"%1\" are not known here").arg(kind.left(64)));
        QString why;
        output = k->unarchive(destination, name, &why);
        if (!output)
            return fallback(QStringLiteral("the %1 output could not be restored: %2").arg(k->name, why));
    }

    // From here on the output exists, so a bad resolution costs only a note and the output keeps
    // the one it has.
    const QJsonValue res = opened->object.value(QStringLiteral("resolution"));
    if (res.isObject()) {
        QString why;
        if (auto parsed = MISOLibStreamResolution::fromArchiveObject(res.toObject(), &why); parsed && parsed->isUsable())
            output->model().resolution.set(*parsed);
        else
            notes.append(why.isEmpty() ? QStringLiteral("resolution: not a usable format") : why);
    }
    const QJsonValue pic = opened->object.value(QStringLiteral("picture"));
    if (pic.isObject())
        output->setPicture(MISOLibPictureSettings::fromArchiveObject(pic.toObject(), &notes));
    result.output = output;
    // A restored output can carry text here too, so test `damaged`, not `error`, to learn whether
    // restoring failed.
    result.error = notes.join(QStringLiteral("; "));
    return result;
}

UnarchivedOutput unarchiveOutputBase64(const QString& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without an error, to no bytes, so it needs its own test to get this
    // message.
    if (!decoded || text.isEmpty()) {
        UnarchivedOutput result;
        result.output = MISOLibStreamOutput::create();
        result.damaged = true;
        result.error = QStringLiteral("the output archive is not Base64 text");
        return result;
    }
    return unarchiveOutput(*decoded);
}

} // namespace mivo
