#include "participants/NameMatching.h"

#include "core/ServiceRegistry.h"

#include "osc/OscTypes.h"

#include <QHash>

#include <mutex>

namespace mivo {

QString mosc_asciiFoldedForNameMatch(const QString& name)
{
    // Transliteration is costly and the same few names are folded again at
    // every lookup: keep the results (bounded).
    static std::mutex mutex;
    static QHash<QString, QString> cache;
    static const bool registered = ServiceRegistry::registerStateReset("folded name cache", [] {
        std::lock_guard lock(mutex);
        cache.clear();
    });
    (void)registered;
    {
        std::lock_guard lock(mutex);
        if (const auto it = cache.constFind(name); it != cache.constEnd())
            return *it;
    }
    QString folded = mosc_asciiFoldedForOSCEncoding(name);
    std::lock_guard lock(mutex);
    if (cache.size() >= 4096)
        cache.clear();
    cache.insert(name, folded);
    return folded;
}

namespace {
inline char16_t lowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
} // namespace

bool asciiWildcardMatch(const QString& text, const QString& pattern)
{
    // Greedy match with one back-track point: linear in practice, never
    // exponential, whatever the number of stars.
    const qsizetype n = text.size();
    const qsizetype m = pattern.size();
    qsizetype t = 0, p = 0, starP = -1, starT = 0;
    while (t < n) {
        if (p < m) {
            const char16_t pc = pattern[p].unicode();
            if (pc == u'*') {
                starP = p++;
                starT = t;
                continue;
            }
            if (pc == u'?' || lowerAscii(pc) == lowerAscii(text[t].unicode())) {
                ++p;
                ++t;
                continue;
            }
        }
        if (starP < 0)
            return false;
        p = starP + 1;
        t = ++starT;
    }
    while (p < m && pattern[p] == u'*')
        ++p;
    return p == m;
}

bool mosc_matchesOSCUserName(const std::optional<QString>& candidate, const std::optional<QString>& pattern)
{
    if (!pattern || !candidate)
        return false;
    return asciiWildcardMatch(mosc_asciiFoldedForNameMatch(*candidate), mosc_asciiFoldedForNameMatch(*pattern));
}

} // namespace mivo
