#pragma once
// A tool runner's feedback that shows nothing: error prompts and alerts are
// recorded ("title: message" for alerts) and prompts answer 1.
#include "filesystems/archivetools/toolrun.h"

#include <QStringList>

namespace pftest {

struct RecordingToolFeedback : pf::ToolFeedback {
    QStringList alerts;
    void openProgress(const QString &, std::function<void()>) override {}
    void setCurrentString(const QString &) override {}
    void setPercentString(const QString &) override {}
    void setComplimentString(const QString &) override {}
    void setMaxValue(double) override {}
    void setValue(double) override {}
    void closeProgress() override {}
    int displayError(const QString &text) override
    {
        alerts << text;
        return 1;
    }
    void alert(const QString &title, const QString &message) override { alerts << title + ": " + message; }
};

} // namespace pftest
