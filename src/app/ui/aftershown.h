#pragma once
// Runs work once the window has been shown with its rows: after the
// listings have all come in and a list or table of the window has then been
// painted with rows in it (the work a start can leave for later waits for
// what the user is waiting for). Without such a paint it runs a short while
// after the listings came in (lists left empty) or after a longest wait (a
// window never exposed, a listing that takes long). Main thread only; it
// deletes itself after the work.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace pf {

class AfterShown : public QObject {
public:
    // listed: whether the window's listings have all come in. emptyWaitMs:
    // how long after they came in the work waits for rows to be painted.
    AfterShown(QWidget *window, std::function<bool()> listed, std::function<void()> work, int longestWaitMs = 1000,
               int emptyWaitMs = 100);
    ~AfterShown() override;

    bool eventFilter(QObject *o, QEvent *e) override;

private:
    static constexpr int kListingCheckMs = 10;

    bool showsRows(QObject *o) const;
    void check();
    void run();

    QPointer<QWidget> m_window;
    std::function<bool()> m_listed;
    std::function<void()> m_work;
    int m_emptyWaitMs;
    bool m_rowsPainted = false;
    bool m_checking = false;
    bool m_listedSeen = false;
};

} // namespace pf
