#pragma once
// The operation window as the operations see it. The real window (ui/) and
// the tests' scripted views implement it. Every call comes on the main
// thread. A prompt's answer goes back through DynamicOperation::postAnswer.
#include <QString>

namespace pf {

// Operation answer codes: what a prompt answers. Every prompt site treats an
// answer below Do as skip.
namespace OperationAnswer {
constexpr int Skip = 1;    // skip this item
constexpr int SkipAll = 2; // skip this and every later item of the kind; also Stop
constexpr int Do = 3;      // replace, retry, delete
constexpr int DoAll = 4;   // do it, and for every later item of the kind
} // namespace OperationAnswer

// One prompt: the item on the first line, the problem on the second, a
// detail on the third. An empty function title means no function button.
struct OperationPrompt {
    QString itemLine;
    QString titleLine;
    QString explanation;
    QString functionTitle;
    QString skipTitle;
};

class OperationView {
public:
    enum class PauseButton { Shown, Hidden, Transparent };

    virtual ~OperationView() = default;

    virtual void setTitle(const QString &title) = 0;
    // The confirmation: caption and second line, buttons "Cancel" and "OK".
    virtual void showConfirmation(const QString &caption, const QString &targetLine) = 0;
    // Leaves the confirmation (or starts without one): the bar and the
    // details are shown, the buttons read "Pause" and "Stop".
    virtual void showRunning() = 0;
    virtual void setCaption(const QString &text) = 0;  // "Current"
    virtual void setItem(const QString &text) = 0;     // "ItemField"
    virtual void setTimeLeft(const QString &text) = 0; // "TimeField"
    virtual void setRemains(const QString &text) = 0;  // "Remains"
    virtual void initProgress(double maximum) = 0;
    virtual void setProgressValue(double value) = 0;
    virtual void setAnimating(bool on) = 0;
    virtual void setPauseButton(PauseButton mode) = 0;
    virtual void setPaused(bool paused) = 0; // "Continue" while paused, else "Pause"
    virtual void setIgnoreAll(bool on) = 0;  // the "ignore all errors" box
    // Shows the prompt; the worker waits for postAnswer afterwards.
    virtual void showPrompt(const OperationPrompt &prompt) = 0;
    virtual void hidePrompt() = 0;
    virtual void playCompletionSound() = 0;
    virtual void closeView() = 0;
    // The transfers on mounted file systems: no "ignore all errors" box,
    // the apply-to-all box keeps its state after an answer, and a prompt
    // widens the window by the length of its longest line.
    virtual void setTransferStyle() {}
};

} // namespace pf
