#pragma once
// The events sheet: the events the signed-in user hosts and attends, the
// sessions of the event chosen, and a "Join" per session. Every opening is
// a new sheet with a new model, so the events are fetched afresh; every
// event chosen gets a new session view with its own model. A fetch that
// fails says so instead of showing an account without events. Joining asks
// the meeting service through the model and closes the sheet once the
// request is on its way; its failure reaches the window's alert.

#include <QDialog>
#include <QWidget>

#include <memory>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace mivo {
class MivoEventsViewModel;
}

namespace mivo::ui {

// The sessions of one event.
class MivoEventsSessionView : public QWidget {
    Q_OBJECT
public:
    MivoEventsSessionView(const QString& eventId, QWidget* parent = nullptr);
    ~MivoEventsSessionView() override;
    MivoEventsViewModel& model() const { return *model_; }
    const QString& eventId() const { return eventId_; }
    QLabel* emptyNotice() const { return empty_; }
    QProgressBar* progress() const { return progress_; }
    // The session rows' Join buttons, in the model's order.
    std::vector<QPushButton*> joinButtons() const;

signals:
    // A session's join request returned (whatever its outcome).
    void joinReturned();

private:
    void rebuildRows();

    QString eventId_;
    std::unique_ptr<MivoEventsViewModel> model_;
    QProgressBar* progress_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

class MivoEventsView : public QDialog {
    Q_OBJECT
public:
    static constexpr int kNavigationWidth = 600;
    static constexpr int kNavigationHeight = 300;
    static constexpr int kSidebarWidth = 200;

    explicit MivoEventsView(QWidget* parent);
    ~MivoEventsView() override;

    MivoEventsViewModel& model() const { return *model_; }
    QListWidget* eventList() const { return list_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* noEventsNotice() const { return noEvents_; }
    QLabel* errorNotice() const { return error_; }
    QWidget* navigation() const { return navigation_; }
    // The session view of the event chosen, or null.
    MivoEventsSessionView* sessionView() const { return sessions_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void rebuildList();
    void chooseEvent(const QString& eventId);
    void refreshLayers();

    std::unique_ptr<MivoEventsViewModel> model_;
    QProgressBar* progress_ = nullptr;
    QLabel* noEvents_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* navigation_ = nullptr;
    QListWidget* list_ = nullptr;
    QWidget* detail_ = nullptr;
    MivoEventsSessionView* sessions_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool fetched_ = false;
    bool refilling_ = false;
};

} // namespace mivo::ui
