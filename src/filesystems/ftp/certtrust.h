#pragma once
// Server certificates the system does not trust, trusted once by the user.
//
// A TLS handshake collects every verification fault of the server's chain
// (ftphost.cpp). Faults of trust alone (self-signed, unknown issuer) may be
// overridden: the user is shown the certificate (subject, issuer, validity,
// SHA-256 fingerprint) and may accept it for that host and port, which is
// written to a file of ours, "known_certificates", beside the settings
// ($XDG_CONFIG_HOME/paneflux). That certificate is accepted silently later;
// another one for the same host and port is refused as changed. Any other
// fault (expired, not yet valid, issued for another name, a bad signature)
// is refused with its own text and never asked about.
//
// File form: one line per certificate, "<host> <port> <sha256 hex>";
// lines starting with "#" are kept as comments. Written through a
// temporary file renamed over the old one (QSaveFile), mode 0600.
//
// Threads: any; the file is read and written under one process-wide lock.
#include "base/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

typedef struct x509_st X509;

namespace pf::ftp {

// What the user is shown of a certificate.
struct CertificateInfo {
    QString subject;
    QString issuer;
    QDateTime notBefore; // UTC; invalid when unreadable
    QDateTime notAfter;
    QByteArray sha256;   // the DER encoding's digest, 32 bytes
    QStringList names;   // DNS and IP names of subjectAltName, else the CN
    bool namesFromCommonName = false; // no subjectAltName: names holds the CN

    static CertificateInfo of(X509 *cert);
    // "AB:CD:…", 32 pairs.
    QString fingerprintText() const;
};

// Why a certificate did not verify; the first fault that is not one of
// trust decides.
enum class CertificateFault {
    None,        // verified against the system's store
    Untrusted,   // only: no trusted issuer (self-signed, unknown CA)
    Expired,
    NotYetValid,
    WrongName,   // issued for another host name or address
    Other,       // any other fault (text from OpenSSL)
};

// Classifies the OpenSSL verification error codes of one handshake.
CertificateFault classifyFaults(const QList<int> &verifyErrors, int *decisive = nullptr);

// The refusal text of a fault that is not asked about.
QString faultText(CertificateFault fault, int verifyError, const CertificateInfo &cert, const QString &host);

class KnownCertificates {
public:
    // $XDG_CONFIG_HOME/paneflux/known_certificates
    static QString defaultPath();
    explicit KnownCertificates(QString path = defaultPath()) : m_path(std::move(path)) {}
    QString path() const { return m_path; }

    // The accepted digest for host and port, or an empty array.
    QByteArray find(const QString &host, int port) const;
    // Adds (or replaces) the line of host and port.
    Result<void> remember(const QString &host, int port, const QByteArray &sha256) const;

private:
    QString m_path;
};

// The decision about a certificate whose only fault is trust, for a
// connection to host and port: a known certificate passes, a changed one
// is refused (why says so), an unknown one is asked about through the
// password prompt service and remembered when accepted. why: the refusal.
bool trustUnknownCertificate(const QString &host, int port, const CertificateInfo &cert, QString *why,
                             const KnownCertificates &store = KnownCertificates());

// The question the user is asked about an unknown certificate.
QString certificateQuestion(const QString &host, int port, const CertificateInfo &cert);

} // namespace pf::ftp
