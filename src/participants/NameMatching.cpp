#include "participants/NameMatching.h"

#include "core/ServiceRegistry.h"
#include "core/TextLimits.h"

#include "osc/OscTypes.h"

#include <QHash>

#include <mutex>

namespace mivo {

namespace {
std::mutex g_foldedMutex;
QHash<QString, QString> g_folded;
std::size_t g_foldedBytes = 0;
} // namespace

QString mosc_asciiFoldedForNameMatch(const QString& name)
{
    // Transliteration is costly and the same few names are folded again at
    // every lookup: keep the results. Only texts as long as a real name are
    // kept, and at most kFoldedNamesKept of them: the patterns a controller
    // sends, however many and however long, cannot grow the cache.
    if (name.size() > kLongestMeetingName)
        return mosc_asciiFoldedForOSCEncoding(name);
    static const bool registered = ServiceRegistry::registerStateReset("folded name cache", [] {
        std::lock_guard lock(g_foldedMutex);
        g_folded.clear();
        g_foldedBytes = 0;
    });
    (void)registered;
    {
        std::lock_guard lock(g_foldedMutex);
        if (const auto it = g_folded.constFind(name); it != g_folded.constEnd())
            return *it;
    }
    QString folded = mosc_asciiFoldedForOSCEncoding(name);
    std::lock_guard lock(g_foldedMutex);
    if (g_folded.size() >= kFoldedNamesKept) {
        g_folded.clear();
        g_foldedBytes = 0;
    }
    if (!g_folded.contains(name)) {
        g_foldedBytes += std::size_t(name.size() + folded.size()) * sizeof(QChar);
        g_folded.insert(name, folded);
    }
    return folded;
}

std::size_t foldedNameCacheBytes()
{
    std::lock_guard lock(g_foldedMutex);
    return g_foldedBytes;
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
