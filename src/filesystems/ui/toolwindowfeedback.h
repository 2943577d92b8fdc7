#pragma once
// What an archiver run shows in the application: the progress window with
// its Stop button, the error prompt with the tool's text (a sheet on the
// progress window; "Compression error", or the title given, such as
// "Decompression error" for an extract run) and plain alerts. Main thread
// only.
#include "filesystems/archivetools/toolrun.h"
#include "operations/ui/ksprogresswindow.h"

#include <QPointer>
#include <memory>

namespace pf {

class ToolWindowFeedback final : public ToolFeedback {
public:
    ToolWindowFeedback();
    explicit ToolWindowFeedback(const QString &errorTitle);
    ~ToolWindowFeedback() override;

    void openProgress(const QString &title, std::function<void()> stop) override;
    void setCurrentString(const QString &text) override;
    void setPercentString(const QString &text) override;
    void setComplimentString(const QString &text) override;
    void setMaxValue(double value) override;
    void setValue(double value) override;
    void closeProgress() override;
    int displayError(const QString &text) override;
    void alert(const QString &title, const QString &message) override;

    KSProgressWindow *progressWindow() const { return m_window; }

private:
    struct StopTarget;
    QPointer<KSProgressWindow> m_window;
    std::unique_ptr<StopTarget> m_stop;
    QString m_errorTitle;
};

} // namespace pf
