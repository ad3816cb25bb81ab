/*
 * Keeps the number of outputs and decides when a change is passed on to the stream manager and
 * when the user is asked first. Rises go through `setNumberOfOutputs`; falls go through
 * `userDidRequestDecrease` and, if a warning is wanted, finish in `confirmDeletion`. Each
 * operation may be unset and is tested before it is called.
 */
#include "ui/outputs/OutputCount.h"

#include <QStringList>

namespace mivo::ui {

QString outputDeletionMessage(int count)
{
    return QStringLiteral("Are you sure you want to delete %1 output%2?")
        .arg(QString::number(count), count == 1 ? QString() : QStringLiteral("s"));
}

// Empty parts are skipped and a part must be a whole number to count: "15" gives (15, 0), and
// "15.x" does too.
std::pair<int, int> driverVersionNumbers(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    auto number = [&](int i) {
        if (i >= parts.size())
            return 0;
        bool ok = false;
        const int v = parts[i].toInt(&ok, 10);
        return ok ? v : 0;
    };
    return {number(0), number(1)};
}

bool blackmagicDriverNeedsWarning(const std::optional<QString>& version)
{
    if (!version)
        return false;
    const auto [major, minor] = driverVersionNumbers(*version);
    // 14.2.1 warns, while 14.3 and 15.0 do not. A text without readable numbers counts as 0.0 and
    // so warns.
    return major < 14 || (major == 14 && minor < 3);
}

void OutputCountModel::setNumberOfOutputs(int value)
{
    const int old = numberOfOutputs_;
    numberOfOutputs_ = value;
    // Only a rise asks the stream manager here; a fall has been applied already.
    if (value > old && ops_.updateStreamCountTo)
        ops_.updateStreamCountTo(value);
}

void OutputCountModel::choose(int value)
{
    // Choosing the current value lands here too and changes nothing, since it is no rise.
    if (value >= numberOfOutputs_)
        setNumberOfOutputs(value);
    else
        userDidRequestDecrease(value);
}

void OutputCountModel::increment()
{
    if (numberOfOutputs_ <= kMax - 1)
        setNumberOfOutputs(numberOfOutputs_ + 1);
}

void OutputCountModel::decrement()
{
    if (numberOfOutputs_ >= 2)
        userDidRequestDecrease(numberOfOutputs_ - 1);
}

void OutputCountModel::userDidRequestDecrease(int to)
{
    const int d = numberOfOutputs_ - to;
    if (d < 1)
        return;
    // Stored before asking, because `confirmDeletion` needs it later. Going from 5 to 3 stores 2,
    // and the count stays 5 until the answer.
    numberOfOutputsToBeDeleted_ = d;
    if (ops_.warnOnOutputDeletion && ops_.warnOnOutputDeletion()) {
        if (ops_.scheduleDeletionAlert)
            ops_.scheduleDeletionAlert();
        return;
    }
    // `setNumberOfOutputs` passes on rises only, so a fall must be sent to the manager separately.
    setNumberOfOutputs(to);
    if (ops_.updateStreamCountTo)
        ops_.updateStreamCountTo(to);
}

void OutputCountModel::confirmDeletion()
{
    // Counted from the present number, which may have changed since the question: with 2 to
    // delete, 6 outputs now become 4, and 1 output gives -1, which is dropped.
    const int target = numberOfOutputs_ - numberOfOutputsToBeDeleted_;
    if (target < 0 || numberOfOutputsToBeDeleted_ < 1)
        return;
    setNumberOfOutputs(target);
    if (ops_.updateStreamCountTo)
        ops_.updateStreamCountTo(target);
}

} // namespace mivo::ui
