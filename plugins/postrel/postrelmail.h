#pragma once
// Postrel's work without widgets: the new message handed to the desktop's
// mail application through xdg-email, and the addresses of the contacts
// kept as vCard files. Any thread.
#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace pf::postrel {

// The mailto URI of a new message to the recipient (an address, or a name
// with the address in angle brackets; none when empty) with every path as
// an attachment. Every byte of a path travels percent-encoded, so any name
// (quotes, "$", ";", blanks, a newline) reaches the mail application as
// exactly one attachment.
QByteArray mailtoUri(const QString &recipient, const QStringList &paths);

// Hands the message to the desktop's mail application: xdg-email with the
// URI as its one argument (no shell). Returns once xdg-email has started.
Result<void> composeMessage(const QString &recipient, const QStringList &paths);

struct Contact {
    QString firstName;
    QString lastName;
    QStringList emails;
};

// $XDG_DATA_HOME/paneflux/Contacts.
QString contactsFolder();
// Every card of the folder's ".vcf" files, files in name order. A card's
// first and last name come from N (FN as the first name when it has no N),
// its addresses from every EMAIL in order.
std::vector<Contact> readContacts(const QString &folder);
// Parses the text of one ".vcf" file (unfolded lines, escapes).
std::vector<Contact> parseVCards(const QByteArray &text);
// The entries of the address list: for every person, for each address,
// "name <address>" where the name is the first name followed directly by
// the last name, or the bare address when both are empty.
QStringList addressEntries(const std::vector<Contact> &contacts);

} // namespace pf::postrel
