#pragma once
// The alert that asks the user about an unknown host key during an SFTP
// login: no title, ssh's question as plain text, "Yes" (default) and "No".
// Main thread only.
#include <QString>

class QMessageBox;

namespace pf {

class SshQuestionAlert {
public:
    // Makes the alert the SFTP sessions' question asker.
    static void install();
    // Shows the alert modally; true for Yes.
    static bool ask(const QString &prompt);
    // The alert while it is shown (tests press its buttons), else null.
    static QMessageBox *current();
};

} // namespace pf
