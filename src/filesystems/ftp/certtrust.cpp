/*
 * Turns an X509 certificate and OpenSSL's verification codes into plain Qt values and user texts,
 * and keeps a text file of accepted digests by host and port. classifyFaults reduces the codes of
 * a handshake to one fault and the code that decided it, and faultText puts that pair into words.
 * When the fault is Untrusted, trustUnknownCertificate looks in the store first and asks the user
 * only if it holds no entry. KnownCertificates holds nothing but a path: find and remember read
 * the file afresh under g_fileMutex, so a change is seen by the next call on any instance with
 * that path.
 */
#include "certtrust.h"

#include "filesystems/passwordprompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <mutex>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

Q_DECLARE_LOGGING_CATEGORY(lcFtpHost)

namespace pf::ftp {

namespace {

// remember holds it from its read to the commit; otherwise two calls could start from the same old
// text and the later one would drop the other's line.
std::mutex g_fileMutex; // one reader or writer of the file at a time

// The file is small; anything larger is not ours.
constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

// Prints through a memory BIO. Without ASN1_STRFLGS_ESC_MSB, bytes above 127 come out as UTF-8
// instead of backslash escapes, which is what fromUtf8 below expects.
QString nameText(const X509_NAME *name)
{
    if (!name)
        return QString();
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio)
        return QString();
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char *data = nullptr;
    // data points into the BIO's own buffer, so the text is copied before BIO_free.
    const long n = BIO_get_mem_data(bio, &data);
    const QString text = QString::fromUtf8(data, int(std::max(0L, n)));
    BIO_free(bio);
    return text;
}

// ASN1_TIME_to_tm takes null as the current time, so null is turned away first; it and an
// unreadable time give an invalid QDateTime, which dateText shows as "?".
QDateTime timeOf(const ASN1_TIME *t)
{
    tm parts{};
    if (!t || ASN1_TIME_to_tm(t, &parts) != 1)
        return QDateTime();
    // tm counts years from 1900 and months from 0: tm_year 125 with tm_mon 0 is January 2025.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

QString dateText(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")) : QStringLiteral("?");
}

// The form in which hosts are written and looked up: " FTP.Example.org " becomes
// "ftp.example.org". Lines of the file are compared as they stand, so they must already have this
// form.
QString hostKey(const QString &host)
{
    return host.trimmed().toLower();
}

// Codes that say only that no chain to a trusted issuer was found. A code added here becomes
// Untrusted, the one fault the user may override.
bool isTrustFault(int e)
{
    switch (e) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return true;
    default:
        return false;
    }
}

// A code with no case of its own and not listed in isTrustFault ends as Other, so an unfamiliar
// code is refused rather than asked about.
CertificateFault faultOf(int e)
{
    switch (e) {
    case X509_V_OK: return CertificateFault::None;
    case X509_V_ERR_CERT_HAS_EXPIRED: return CertificateFault::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID: return CertificateFault::NotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return CertificateFault::WrongName;
    default: return isTrustFault(e) ? CertificateFault::Untrusted : CertificateFault::Other;
    }
}

// One accepted certificate; readFile fills it only with a port that parsed as a number and a
// digest of 32 bytes.
struct Line {
    QString host;
    int port = 0;
    QByteArray sha256;
};

// The certificate lines of the file; comments and broken lines are kept in
// others so a rewrite loses nothing.
void readFile(const QString &path, QList<Line> *lines, QList<QByteArray> *others)
{
    QFile f(path);
    // A missing file leaves the lists empty, the normal state before a first certificate is
    // accepted.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFileSize)
        return;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QByteArray t = raw.trimmed();
        if (t.isEmpty())
            continue;
        // simplified() folds runs of blanks and tabs into one space, so columns aligned by hand
        // still split into three fields.
        const QList<QByteArray> parts = t.simplified().split(' ');
        bool ok = false;
        const int port = parts.size() == 3 ? parts.at(1).toInt(&ok) : 0;
        const QByteArray digest = parts.size() == 3 ? QByteArray::fromHex(parts.at(2)) : QByteArray();
        // The "#" test is needed although comments rarely parse: a disabled line such as "#host 21
        // <64 hex digits>" has three valid fields and would otherwise count as accepted.
        if (t.startsWith('#') || !ok || digest.size() != 32) {
            if (others)
                others->append(t);
            continue;
        }
        lines->append(Line{QString::fromUtf8(parts.at(0)), port, digest});
    }
}

} // namespace

// Copies everything out of cert, which stays the caller's; the name and time pointers taken here
// belong to it and are not freed. Null gives an empty info with invalid dates.
CertificateInfo CertificateInfo::of(X509 *cert)
{
    CertificateInfo info;
    if (!cert)
        return info;
    info.subject = nameText(X509_get_subject_name(cert));
    info.issuer = nameText(X509_get_issuer_name(cert));
    info.notBefore = timeOf(X509_get0_notBefore(cert));
    info.notAfter = timeOf(X509_get0_notAfter(cert));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // If hashing fails the digest stays empty: it then equals no stored digest, and remember
    // refuses it for its length.
    if (X509_digest(cert, EVP_sha256(), md, &len) == 1)
        info.sha256 = QByteArray(reinterpret_cast<const char *>(md), int(len));
    // Returns a newly allocated list that must be freed below, or null when the extension is
    // absent or cannot be decoded.
    auto *alt = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (alt) {
        for (int i = 0; i < sk_GENERAL_NAME_num(alt); ++i) {
            const GENERAL_NAME *g = sk_GENERAL_NAME_value(alt, i);
            if (g->type == GEN_DNS) {
                const ASN1_IA5STRING *s = g->d.dNSName;
                info.names << QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)),
                                                  ASN1_STRING_length(s));
            } else if (g->type == GEN_IPADD) {
                const ASN1_OCTET_STRING *s = g->d.iPAddress;
                const unsigned char *b = ASN1_STRING_get0_data(s);
                if (ASN1_STRING_length(s) == 4)
                    info.names << QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
            }
        }
        GENERAL_NAMES_free(alt);
    }
    // The Common Name is only a fallback for display; the flag lets faultText explain why a
    // matching CN did not help.
    if (info.names.isEmpty()) {
        char cn[256];
        if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn) > 0) {
            info.names << QString::fromUtf8(cn);
            info.namesFromCommonName = true;
        }
    }
    return info;
}

QString CertificateInfo::fingerprintText() const
{
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

// Returns at the first fault that is not one of trust, even after trust faults: self-signed
// followed by expired gives Expired. Untrusted therefore means that trust was the only kind of
// fault. decisive is left untouched when there is no fault.
CertificateFault classifyFaults(const QList<int> &verifyErrors, int *decisive)
{
    CertificateFault fault = CertificateFault::None;
    for (int e : verifyErrors) {
        const CertificateFault f = faultOf(e);
        if (f == CertificateFault::None)
            continue;
        if (f != CertificateFault::Untrusted) {
            if (decisive)
                *decisive = e;
            return f;
        }
        // Only the first trust code is kept: for 20 followed by 21, decisive stays 20.
        if (fault == CertificateFault::None && decisive)
            *decisive = e;
        fault = f;
    }
    return fault;
}

// verifyError should be the decisive code from classifyFaults; it is read only for Untrusted and
// Other, whose wording comes from OpenSSL.
QString faultText(CertificateFault fault, int verifyError, const CertificateInfo &cert, const QString &host)
{
    switch (fault) {
    case CertificateFault::None:
        return QString();
    case CertificateFault::Expired:
        return QStringLiteral("The server's certificate has expired: it was valid until %1.").arg(dateText(cert.notAfter));
    case CertificateFault::NotYetValid:
        return QStringLiteral("The server's certificate is not valid yet: it is valid from %1.")
            .arg(dateText(cert.notBefore));
    case CertificateFault::WrongName:
        // The host is never matched against the CN (RFC 6125): say so when
        // that is the only place the certificate names it.
        if (cert.namesFromCommonName && cert.names.contains(host.trimmed(), Qt::CaseInsensitive))
            return QStringLiteral("The server's certificate names %1 only in its Common Name (CN) and has no Subject "
                                  "Alternative Name; a host named only in the CN is not accepted.")
                .arg(host);
        if (cert.namesFromCommonName)
            return QStringLiteral("The server's certificate is issued for %1 (in its Common Name only), not for %2.")
                .arg(cert.names.join(QStringLiteral(", ")), host);
        // Both values go in through one arg call, so a "%2" inside a certificate's name is not
        // taken for a placeholder.
        return QStringLiteral("The server's certificate is issued for %1, not for %2.")
            .arg(cert.names.isEmpty() ? QStringLiteral("another name") : cert.names.join(QStringLiteral(", ")), host);
    case CertificateFault::Untrusted:
        return QStringLiteral("The server's certificate is not trusted: %1.")
            .arg(QString::fromLatin1(X509_verify_cert_error_string(verifyError)));
    case CertificateFault::Other:
        break;
    }
    return QStringLiteral("The server's certificate cannot be used: %1.")
        .arg(QString::fromLatin1(X509_verify_cert_error_string(verifyError)));
}

QString KnownCertificates::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/paneflux/known_certificates");
}

// The first matching line wins. An empty result can only mean that nothing is stored, since
// readFile accepts no digest but one of 32 bytes.
QByteArray KnownCertificates::find(const QString &host, int port) const
{
    std::lock_guard lock(g_fileMutex);
    QList<Line> lines;
    readFile(m_path, &lines, nullptr);
    const QString key = hostKey(host);
    for (const Line &l : lines)
        if (l.host == key && l.port == port)
            return l.sha256;
    return QByteArray();
}

Result<void> KnownCertificates::remember(const QString &host, int port, const QByteArray &sha256) const
{
    const QString key = hostKey(host);
    // A space or newline in the host would break the three-field line: "my host" would be read
    // back as four fields and land in others.
    if (key.isEmpty() || key.contains(QLatin1Char(' ')) || key.contains(QLatin1Char('\n')) || sha256.size() != 32)
        return makeError(-1, QStringLiteral("The certificate cannot be remembered for \"%1\".").arg(host));
    std::lock_guard lock(g_fileMutex);
    QList<Line> lines;
    QList<QByteArray> others;
    readFile(m_path, &lines, &others);
    QByteArray out;
    // The heading is read back as a "#" line into others, so later rewrites keep it and do not add
    // a second one.
    if (others.isEmpty())
        out += "# Server certificates accepted in Paneflux: host, port, SHA-256 of the certificate.\n";
    for (const QByteArray &o : others)
        out += o + '\n';
    // Drops every line for this host and port, duplicates included, before the new one is
    // appended, so exactly one remains.
    for (const Line &l : lines)
        if (!(l.host == key && l.port == port))
            out += l.host.toUtf8() + ' ' + QByteArray::number(l.port) + ' ' + l.sha256.toHex() + '\n';
    out += key.toUtf8() + ' ' + QByteArray::number(port) + ' ' + sha256.toHex() + '\n';

    // QSaveFile does not create folders; if this fails, the open below reports it.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return makeError(-1, QStringLiteral("Cannot write %1: %2").arg(m_path, f.errorString()));
    // Set before the content is written, so the renamed file has the narrow mode from the start.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(out);
    // QSaveFile remembers a failed write and then refuses to commit, so this one check covers
    // f.write too; on failure the old file stays in place.
    if (!f.commit())
        return makeError(-1, QStringLiteral("Cannot write %1: %2").arg(m_path, f.errorString()));
    return success();
}

QString certificateQuestion(const QString &host, int port, const CertificateInfo &cert)
{
    return QStringLiteral("The certificate of the server \"%1\" (port %2) is not trusted by this computer: it is "
                          "self-signed or its issuer is unknown.\n\n"
                          "Subject: %3\nIssuer: %4\nValid from %5 to %6\nSHA-256 fingerprint:\n%7\n\n"
                          "Accept it only if you know it is your server's certificate (compare the fingerprint). "
                          "Once accepted it is remembered for this server and port, and a different certificate "
                          "there is refused.")
        .arg(host)
        .arg(port)
        .arg(cert.subject, cert.issuer, dateText(cert.notBefore), dateText(cert.notAfter), cert.fingerprintText());
}

// Call it only when classifyFaults gave Untrusted, since neither dates nor host name are checked
// here. The file lock is not held while the user is asked, so other threads can use the store
// meanwhile. why is set only on refusal.
bool trustUnknownCertificate(const QString &host, int port, const CertificateInfo &cert, QString *why,
                             const KnownCertificates &store)
{
    const QByteArray known = store.find(host, port);
    // A stored entry settles the matter either way: a differing certificate is refused without a
    // question, so it cannot be accepted by a hasty click.
    if (!known.isEmpty()) {
        if (known == cert.sha256)
            return true;
        if (why)
            *why = QStringLiteral("The server's certificate has changed: it differs from the one accepted before for "
                                  "\"%1\" (port %2). This can mean that someone is intercepting the connection (an "
                                  "attack), or that the server got a new certificate. The connection was refused. "
                                  "The accepted certificate is kept in %3; remove its line there only if you know "
                                  "why it changed. SHA-256 fingerprint now: %4")
                       .arg(host)
                       .arg(port)
                       .arg(store.path(), cert.fingerprintText());
        return false;
    }
    // A refusal is not stored, so the next connection asks again.
    if (!PaswDilog::requestCertificateTrust(certificateQuestion(host, port, cert))) {
        if (why)
            *why = QStringLiteral("The server's certificate is not trusted (self-signed or from an unknown issuer), "
                                  "and it was not accepted.");
        return false;
    }
    if (const Result<void> r = store.remember(host, port, cert.sha256); !r) {
        // Accepted for this connection; the next one asks again.
        qCWarning(lcFtpHost).noquote() << r.error().message;
    }
    return true;
}

} // namespace pf::ftp
