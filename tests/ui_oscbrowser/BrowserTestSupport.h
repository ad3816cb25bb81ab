/*
 * Stands in for the real command engine with a plain list of records in memory. allMessages hands
 * out each record with its shared pointer as the handle, and the flag methods go back through that
 * handle to the same record. Accepted flag writes and prepend changes each raise a revision
 * counter, which is what observers are attached to. The catalogue helper is separate and parses
 * rows given as text.
 */
#pragma once
// Pieces shared by the command browser's tests: an engine whose records and
// saves a test sets and counts, and catalogue text helpers.

#include "ui/oscbrowser/model/CommandBrowserViewModel.h"

#include <QByteArray>

#include <map>
#include <memory>
#include <vector>

namespace mivo::test {

// Records with their own enable flags; counts saves.
class RecordingEngine : public oscbrowser::CommandEngine {
public:
    struct Record {
        oscbrowser::EngineCommandType type;
        QStringList messages;
        std::vector<bool> enables;
    };
    std::vector<std::shared_ptr<Record>> records;
    int saves = 0;
    QString prepend;

    std::shared_ptr<Record> add(oscbrowser::EngineCommandType type, QStringList words)
    {
        // Flags and words share an index: three words give three flags, all true at first.
        auto r = std::make_shared<Record>(Record{type, words, std::vector<bool>(std::size_t(words.size()), true)});
        records.push_back(r);
        return r;
    }
    std::vector<oscbrowser::EngineCommandRecord> allMessages() const override
    {
        std::vector<oscbrowser::EngineCommandRecord> out;
        for (const auto& r : records)
            out.push_back({r->type, r->messages, r});
        return out;
    }
    std::optional<bool> enabledFlag(const oscbrowser::EngineCommandRecord& record, int index) const override
    {
        // The cast is unchecked, so the record must carry a handle made from a Record, as those
        // from allMessages do.
        auto* r = static_cast<Record*>(record.handle.get());
        // With two words, 0 and 1 are valid, while -1 and 2 give no value.
        if (index < 0 || std::size_t(index) >= r->enables.size())
            return std::nullopt;
        // Indexing a vector<bool> yields a proxy, hence the conversion to a plain bool.
        return bool(r->enables[std::size_t(index)]);
    }
    bool setEnabledFlag(const oscbrowser::EngineCommandRecord& record, int index, bool enabled) override
    {
        auto* r = static_cast<Record*>(record.handle.get());
        if (index < 0 || std::size_t(index) >= r->enables.size())
            return false;
        r->enables[std::size_t(index)] = enabled;
        // Raised even if the flag already had this value, so observers hear of each accepted
        // write; a refused index returns earlier and stays silent.
        revision.set(revision.get() + 1);
        return true;
    }
    void saveSettings() override { ++saves; }
    QString oscPrepend() const override { return prepend; }
    void setPrepend(QString p)
    {
        // Stored before the counter moves, so a listener that calls oscPrepend() reads the new
        // text.
        prepend = std::move(p);
        prependRevision.set(prependRevision.get() + 1);
    }
    Subscription observeEnables(std::function<void()> l) override
    {
        return revision.observe([l](const int&, const int&) { l(); });
    }
    Subscription observePrepend(std::function<void()> l) override
    {
        return prependRevision.observe([l](const int&, const int&) { l(); });
    }
    Observable<int> revision{0};
    Observable<int> prependRevision{0};
};

// The closing newline lets catalogue() append the rows directly.
inline const QByteArray kCatalogueHeader =
    "Messages,Type,Parent,Children,Getter,App, RequireHost,MinArgs,Title(e),Category(e),Syntax(e),Description(e)\n";

// A catalogue of the given rows (after the header) loaded from memory.
inline oscbrowser::CommandCatalogueLoad catalogue(const QByteArray& rows)
{
    return oscbrowser::CommandCSVLoader::loadBytes(kCatalogueHeader + rows, "test.csv");
}

} // namespace mivo::test
