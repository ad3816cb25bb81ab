// The command catalogue: export of the command table as CSV.

#include "osc/MOSCManager.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

namespace mivo {

namespace {

QString quoted(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

QString firstWord(const MOSCCommandInfoPtr& info)
{
    if (!info || info->messages.isEmpty())
        return {};
    return info->messages.front();
}

} // namespace

QString MOSCManager::exportDirectory() const
{
    if (exportDirectory_)
        return *exportDirectory_;
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

void MOSCManager::exportCommandsToCSV()
{
    const QString folder = exportDirectory();
    if (folder.isEmpty()) {
        stdout_(QStringLiteral("Failed to export CSV: no Desktop folder"));
        return;
    }
    QString csv = QStringLiteral(
        "Messages,Type,Parent,Children,Getter,App, RequireHost,MinArgs,Title(e),Category(e),Syntax(e),Description(e)\n");
    for (const auto& info : allMessages_) {
        QString children;
        if (info->children) {
            QStringList words;
            for (const auto& child : *info->children)
                words.push_back(firstWord(child));
            children = words.join(QStringLiteral(", "));
        }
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
