#pragma once
// The program's own picture of its visible widgets (written every 0.5 s to
// the file named by MIVO_WIDGET_TREE): where each control is on the screen,
// its class, name, text and state, so that a test under Xvfb clicks real
// controls without guessing their pixels.

#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace mivo::test {

// One widget as the program reports it.
struct Shown {
    QJsonObject o;
    QString text() const { return o.value(QStringLiteral("text")).toString(); }
    QString className() const { return o.value(QStringLiteral("class")).toString(); }
    QString window() const { return o.value(QStringLiteral("window")).toString(); }
    bool checked() const { return o.value(QStringLiteral("checked")).toBool(); }
    bool enabled() const { return o.value(QStringLiteral("enabled")).toBool(); }
    bool focused() const { return o.value(QStringLiteral("focus")).toBool(); }
    QRect rect() const
    {
        return {o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(), o.value(QStringLiteral("w")).toInt(),
                o.value(QStringLiteral("h")).toInt()};
    }
};

class Tree {
public:
    explicit Tree(QString path) : path_(std::move(path)) {}
    // Reads the program's latest picture of its widgets.
    bool read()
    {
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        if (!doc.isArray())
            return false;
        widgets_ = doc.array();
        return true;
    }
    // The first widget named `name` (and of `cls` when given) whose path holds `under`.
    std::optional<Shown> find(const QString& name, const QString& under = {}, const QString& cls = {}) const
    {
        for (const auto& v : widgets_) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("name")).toString() == name && o.value(QStringLiteral("path")).toString().contains(under) &&
                (cls.isEmpty() || o.value(QStringLiteral("class")).toString().endsWith(cls)))
                return Shown{o};
        }
        return std::nullopt;
    }
    // The widget that has the keyboard, if any window has it.
    std::optional<Shown> focused() const
    {
        for (const auto& v : widgets_)
            if (v.toObject().value(QStringLiteral("focus")).toBool())
                return Shown{v.toObject()};
        return std::nullopt;
    }
    // Every widget whose class name ends with `cls`, lying within `area` when
    // it is given, left to right and then top to bottom.
    std::vector<Shown> all(const QString& cls, const QRect& area = {}) const
    {
        std::vector<Shown> out;
        for (const auto& v : widgets_) {
            Shown s{v.toObject()};
            if (s.className().endsWith(cls) && (area.isEmpty() || area.contains(s.rect())))
                out.push_back(s);
        }
        std::stable_sort(out.begin(), out.end(), [](const Shown& a, const Shown& b) {
            return a.rect().top() != b.rect().top() ? a.rect().top() < b.rect().top() : a.rect().left() < b.rect().left();
        });
        return out;
    }
    // The first widget showing exactly `text` (in the window titled `window` when given).
    std::optional<Shown> withText(const QString& text, const QString& window = {}) const
    {
        for (const auto& v : widgets_) {
            Shown s{v.toObject()};
            if (s.text() == text && (window.isEmpty() || s.window() == window))
                return s;
        }
        return std::nullopt;
    }
    // Waits (real time) until `pred` holds for a fresh reading (read a few
    // times a second: the program writes it twice a second).
    bool waitFor(const std::function<bool(const Tree&)>& pred, std::chrono::seconds timeout)
    {
        return waitUntil(
            [&] {
                if (read() && pred(*this))
                    return true;
                QThread::msleep(100);
                return false;
            },
            timeout);
    }
    // Visible widgets under `under` whose text is cut short without a tooltip.
    QStringList clippedWithoutTooltip(const QString& under) const
    {
        QStringList out;
        for (const auto& v : widgets_) {
            const QJsonObject o = v.toObject();
            const QString path = o.value(QStringLiteral("path")).toString() + QLatin1Char('/') + o.value(QStringLiteral("name")).toString();
            if (!path.contains(under) || o.value(QStringLiteral("toolTip")).toString().size())
                continue;
            if (o.value(QStringLiteral("clipped")).toBool() ||
                (o.value(QStringLiteral("cut")).toBool() && !o.value(QStringLiteral("text")).toString().isEmpty()))
                out << o.value(QStringLiteral("class")).toString() + QStringLiteral(" '") + o.value(QStringLiteral("name")).toString() +
                           QStringLiteral("': ") + o.value(QStringLiteral("text")).toString();
        }
        return out;
    }

private:
    QString path_;
    QJsonArray widgets_;
};

} // namespace mivo::test
