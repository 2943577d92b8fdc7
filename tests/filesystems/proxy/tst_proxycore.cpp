// FTP through proxies without a network: the HTTP requests for ftp:// URLs,
// the response head reader, the SOCKS5 messages and reply reader, and the
// HTML listing of a real squid page.
#include "pftest.h"

#include "filesystems/ftp/ftpparser.h"
#include "filesystems/proxy/httpproxy.h"
#include "filesystems/proxy/socks5.h"

using namespace pf;
using namespace pf::proxy;

// Checks byte-exact output of the proxy code and feeds its two incremental readers from memory, so
// no socket is opened. Qt Test runs the private slots; a slot ending in _data fills a table, and
// the slot of the same name then runs once per row, pulling columns with QFETCH. Column names and
// types in the two must match. The class has no fields, so the slots do not depend on each other's
// order. QVERIFY and QCOMPARE return from the slot on failure, which is why validity checks stand
// before the lines that dereference or index a result.
class TestProxyCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void percentEncoding_data()
    {
        QTest::addColumn<QByteArray>("in");
        // False is the userinfo form, where a slash must become %2F, true the path form, where
        // slashes separate directories and stay. The other characters shown are treated alike in
        // both.
        QTest::addColumn<bool>("keepSlash");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("unreserved") << QByteArray("Az09-._~") << false << QByteArray("Az09-._~");
        QTest::newRow("at") << QByteArray("a@b") << false << QByteArray("a%40b");
        QTest::newRow("colon") << QByteArray("a:b") << false << QByteArray("a%3Ab");
        QTest::newRow("slash in userinfo") << QByteArray("a/b") << false << QByteArray("a%2Fb");
        QTest::newRow("slash in path") << QByteArray("/a/b") << true << QByteArray("/a/b");
        QTest::newRow("query and fragment") << QByteArray("?#") << true << QByteArray("%3F%23");
        // A percent sign is itself encoded, so input is taken as raw text: passing an already
        // encoded string would encode it twice.
        QTest::newRow("percent") << QByteArray("100%") << true << QByteArray("100%25");
        QTest::newRow("blank") << QByteArray("my file") << true << QByteArray("my%20file");
        // Encoding works per byte, not per character: the two UTF-8 bytes of the accented letter
        // give two escapes, with uppercase hex digits.
        QTest::newRow("non-ASCII bytes") << QByteArray("caf\xc3\xa9") << true << QByteArray("caf%C3%A9");
    }
    void percentEncoding()
    {
        QFETCH(QByteArray, in);
        QFETCH(bool, keepSlash);
        QFETCH(QByteArray, out);
        QCOMPARE(percentEncode(in, keepSlash), out);
    }

    // The bytes of each kind of request, and what the logs get instead.
    void requests_data()
    {
        // The enum travels through the table as an int and is cast back to ProxyRequestKind in
        // requests().
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("noCache");
        QTest::addColumn<bool>("text");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("wire");
        // These two headers are common to all rows. The Authorization value is the Base64 of user,
        // colon and password, so the colon inside the password needs no escaping.
        const QByteArray ua = "User-Agent: Safari/1.1 (compatible; Paneflux; Linux)\r\n"
                               "Authorization: Basic bWU6cEBzczp3Lw==\r\n"; // me:p@ss:w/
        // Port 21 is the default and appears neither in the URL nor in Host; the next row uses
        // 2121 and expects it in both.
        QTest::newRow("listing") << int(ProxyRequestKind::Listing) << false << false << 21
                                 << "GET ftp://me@ftp.example.org/pub/my%20dir/ HTTP/1.0\r\n"
                                    "Host: ftp.example.org\r\n" + ua + "Connection: close\r\n\r\n";
        QTest::newRow("listing after a change") << int(ProxyRequestKind::Listing) << true << false << 2121
                                                << "GET ftp://me@ftp.example.org:2121/pub/my%20dir/ "
                                                   "HTTP/1.0\r\nHost: ftp.example.org:2121\r\n" + ua
                                                       + "Pragma: no-cache\r\nConnection: close\r\n\r\n";
        QTest::newRow("download") << int(ProxyRequestKind::Download) << true << false << 21
                                  << "GET ftp://me@ftp.example.org/pub/my%20dir/ HTTP/1.0\r\n"
                                     "Host: ftp.example.org\r\n" + ua + "Connection: close\r\n\r\n";
        QTest::newRow("upload binary") << int(ProxyRequestKind::Upload) << false << false << 21
                                       << "PUT ftp://me@ftp.example.org/pub/my%20dir/ HTTP/1.0\r\n"
                                          "Host: ftp.example.org\r\n" + ua
                                              + "Content-Type: application/octet-stream\r\nContent-Length: 1234\r\n"
                                                "Connection: close\r\n\r\n";
        // The text flag changes only the Content-Type, from application/octet-stream to text/html;
        // the length is sent either way.
        QTest::newRow("upload text") << int(ProxyRequestKind::Upload) << false << true << 21
                                     << "PUT ftp://me@ftp.example.org/pub/my%20dir/ HTTP/1.0\r\n"
                                        "Host: ftp.example.org\r\n" + ua
                                            + "Content-Type: text/html\r\nContent-Length: 1234\r\n"
                                              "Connection: close\r\n\r\n";
        QTest::newRow("delete") << int(ProxyRequestKind::Delete) << false << false << 21
                                << "DELETE ftp://me@ftp.example.org/pub/my%20dir/ HTTP/1.0\r\n"
                                   "Host: ftp.example.org\r\n" + ua + "Connection: close\r\n\r\n";
    }
    void requests()
    {
        QFETCH(int, kind);
        QFETCH(bool, noCache);
        QFETCH(bool, text);
        QFETCH(int, port);
        QFETCH(QByteArray, wire);
        ProxyRequestParams p;
        p.kind = ProxyRequestKind(kind);
        p.user = QStringLiteral("me");
        p.password = QStringLiteral("p@ss:w/");
        p.host = QStringLiteral("ftp.example.org");
        p.port = port;
        // Given unencoded; the blank has to come out as %20 in every row.
        p.path = "/pub/my dir/";
        p.noCache = noCache;
        p.textContent = text;
        // Set for every kind, but only the upload rows expect a Content-Length header, so the
        // other kinds must ignore it.
        p.contentLength = 1234;
        const auto r = buildProxyRequest(p);
        QVERIFY(r);
        QCOMPARE(r->wire, wire);
        // The password is in the header only, and the logs see it masked.
        QVERIFY(!r->wire.contains("p@ss") && !r->wire.contains("p%40ss"));
        // Wire and shown text must differ in the credentials alone. The replacement works on a
        // copy because replace() edits in place.
        QCOMPARE(r->shown.toUtf8(), QByteArray(wire).replace("bWU6cEBzczp3Lw==", "*****"));
    }

    void refusedRequests_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("path");
        // A line feed would end the request line early and let the rest of the path be read as a
        // line of its own, so the whole request is refused rather than encoded.
        QTest::newRow("LF in the path") << "me" << "pw" << "example.org" << QByteArray("/a\nDELETE /b");
        // Base64 would hide this CR on the wire, but the password is still refused.
        QTest::newRow("CR in the password") << "me" << "pw\rX" << "example.org" << QByteArray("/");
        QTest::newRow("LF in the user") << "me\n" << "pw" << "example.org" << QByteArray("/");
        // The explicit length 4 is needed: built from the literal alone, the array would stop at
        // the NUL and hold just "/a".
        QTest::newRow("NUL in the path") << "me" << "pw" << "example.org" << QByteArray("/a\0b", 4);
        // The host is placed in the URL after the user and an @, so an @ or a slash inside it
        // would move the border between userinfo, host and path.
        QTest::newRow("userinfo in the host") << "me" << "pw" << "evil.org@example.org" << QByteArray("/");
        QTest::newRow("path in the host") << "me" << "pw" << "example.org/x" << QByteArray("/");
    }
    void refusedRequests()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, host);
        QFETCH(QByteArray, path);
        // Kind and port keep their defaults; only the four text fields come from the row.
        ProxyRequestParams p;
        p.user = user;
        p.password = password;
        p.host = host;
        p.path = path;
        QVERIFY(!buildProxyRequest(p));
    }

    void hostForms()
    {
        ProxyRequestParams p;
        p.user = QStringLiteral("u");
        p.host = QStringLiteral("::1");
        p.port = 2121;
        p.path = "/";
        // An IPv6 literal needs brackets, since its own colons could not be told from the one
        // before the port. Only the start of the request is compared, so the later headers are not
        // checked here.
        QVERIFY(buildProxyRequest(p)->wire.startsWith("GET ftp://u@[::1]:2121/ HTTP/1.0\r\nHost: [::1]:2121\r\n"));
        // The same parameters are reused with a new host: a non-ASCII name goes out in its ASCII
        // (punycode) form, and port 21 drops the suffix again.
        p.host = QStringLiteral("bücher.example");
        p.port = 21;
        QVERIFY(buildProxyRequest(p)->wire.startsWith("GET ftp://u@xn--bcher-kva.example/ HTTP/1.0\r\n"));
    }

    // However the response head is cut into reads, the same head and the
    // same first body bytes come out.
    void headSplitAcrossReads()
    {
        const QByteArray response = "HTTP/1.1 200 Gatewaying\r\nServer: squid\r\nContent-Length: 11\r\n\r\nhello world";
        // The response is 73 bytes, 62 of them head. Pieces of 1 split the closing CR LF CR LF
        // over four reads; with pieces of 7 the ninth read covers bytes 56 to 62 and so carries
        // the end of the head plus the "h" of the body; 1000 delivers everything at once.
        for (int piece : {1, 2, 3, 7, 1000}) {
            HttpHeadReader r;
            QByteArray body;
            for (qsizetype i = 0; i < response.size(); i += piece) {
                r.feed(response.constData() + i, std::min<qsizetype>(piece, response.size() - i));
                // Called after every feed, before and after the head is complete. The sum must be
                // the body exactly, so each call may hand out only bytes not handed out before.
                body += r.takeBodyStart();
            }
            QCOMPARE(r.state(), HttpHeadReader::State::Done);
            QCOMPARE(r.status(), 200);
            QCOMPARE(r.statusLine(), QStringLiteral("HTTP/1.1 200 Gatewaying"));
            QCOMPARE(r.contentLength().value(), qint64(11));
            QCOMPARE(body, QByteArray("hello world"));
        }
    }

    void heads_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("status"); // -1: refused
        QTest::addColumn<qint64>("length"); // -1: none
        QTest::addColumn<bool>("chunked");
        QTest::newRow("202") << QByteArray("HTTP/1.0 202 Accepted\r\n\r\n") << 202 << qint64(-1) << false;
        QTest::newRow("203") << QByteArray("HTTP/1.0 203 Other\r\n\r\n") << 203 << qint64(-1) << false;
        QTest::newRow("no reason") << QByteArray("HTTP/1.0 404\r\n\r\n") << 404 << qint64(-1) << false;
        QTest::newRow("bare line feeds") << QByteArray("HTTP/1.0 200 OK\nContent-Length: 5\n\n") << 200 << qint64(5)
                                         << false;
        QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") << 200
                                 << qint64(-1) << true;
        // Header names match without regard to case, and a repeated length is accepted as long as
        // the values agree; the next row disagrees and is refused, because the end of the body
        // would be ambiguous.
        QTest::newRow("same length twice") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n")
                                           << 200 << qint64(5) << false;
        QTest::newRow("two lengths") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n")
                                     << -1 << qint64(-1) << false;
        QTest::newRow("negative length") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n") << -1
                                         << qint64(-1) << false;
        QTest::newRow("not HTTP") << QByteArray("220 FTP server ready\r\n\r\n") << -1 << qint64(-1) << false;
        QTest::newRow("letters for a code") << QByteArray("HTTP/1.0 2x0 OK\r\n\r\n") << -1 << qint64(-1) << false;
    }
    void heads()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        QFETCH(qint64, length);
        QFETCH(bool, chunked);
        HttpHeadReader r;
        r.feed(head.constData(), head.size());
        // For refused heads only the state and a non-empty error count; the length and chunked
        // columns of those rows are not compared.
        if (status < 0) {
            QCOMPARE(r.state(), HttpHeadReader::State::Failed);
            QVERIFY(!r.error().isEmpty());
            return;
        }
        QCOMPARE(r.state(), HttpHeadReader::State::Done);
        QCOMPARE(r.status(), status);
        QCOMPARE(r.contentLength().value_or(-1), length);
        QCOMPARE(r.chunked(), chunked);
    }

    void headIsBounded()
    {
        HttpHeadReader r;
        const QByteArray filler(4096, 'a');
        // Exactly 20 bytes, leaving a header line open. The filler holds no line feed, so the head
        // can never finish.
        r.feed("HTTP/1.0 200 OK\r\nX: ", 20);
        // At most 20 rounds of 4096 bytes, which with the opening makes 81,940: the reader must
        // give up by then. The cap also ends the loop if it never does.
        for (int i = 0; i < 20 && r.state() == HttpHeadReader::State::NeedMore; ++i)
            r.feed(filler.constData(), filler.size());
        QCOMPARE(r.state(), HttpHeadReader::State::Failed);
    }

    // ---- SOCKS5 -------------------------------------------------------------

    void socksRequests_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("bytes"); // empty: refused
        // Version 5, command, a zero byte, address type 1, four address bytes, then the port with
        // its high byte first: 0x0015 is 21.
        QTest::newRow("connect IPv4") << 1 << "127.0.0.1" << 21 << QByteArray::fromHex("05010001" "7f000001" "0015");
        // Type 3 carries a name after a one-byte length: 09 for "localhost". 0x0849 is 2121.
        QTest::newRow("connect name") << 1 << "localhost" << 2121
                                      << QByteArray::fromHex("05010003" "09") + "localhost" + QByteArray::fromHex("0849");
        // Nine letters but ten UTF-8 bytes, hence 0a. The expected literal is split after \xbc
        // because the following "c" would otherwise be read as another hex digit.
        QTest::newRow("non-ASCII name: UTF-8 byte count")
            << 1 << QStringLiteral("bücher.de") << 21
            << QByteArray::fromHex("05010003" "0a") + "b\xc3\xbc" "cher.de" + QByteArray::fromHex("0015");
        QTest::newRow("bind IPv4, port 0") << 2 << "10.1.2.3" << 0 << QByteArray::fromHex("05020001" "0a010203" "0000");
        QTest::newRow("bind name") << 2 << "ftp.example.org" << 0
                                   << QByteArray::fromHex("05020003" "0f") + "ftp.example.org" + QByteArray::fromHex("0000");
        // 255 is the largest value the length byte can hold; one more would wrap to 0, so the next
        // row must fail.
        QTest::newRow("255-byte name") << 1 << QString(255, QLatin1Char('a')) << 21
                                       << QByteArray::fromHex("05010003" "ff") + QByteArray(255, 'a')
                                              + QByteArray::fromHex("0015");
        QTest::newRow("256-byte name refused") << 1 << QString(256, QLatin1Char('a')) << 21 << QByteArray();
        // 128 characters, but 256 bytes in UTF-8: the limit has to be tested after encoding.
        QTest::newRow("128 two-byte letters refused") << 1 << QString(128, QChar(0xfc)) << 21 << QByteArray();
        QTest::newRow("empty name refused") << 1 << QString() << 21 << QByteArray();
    }
    void socksRequests()
    {
        QFETCH(int, command);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QByteArray, bytes);
        const auto r = socksRequest(SocksCommand(command), host, quint16(port));
        if (bytes.isEmpty()) {
            QVERIFY(!r);
            QVERIFY(!r.error().message.isEmpty());
        } else {
            QVERIFY(r);
            QCOMPARE(*r, bytes);
        }
    }

    void methodSelection()
    {
        // Version 5, one method offered, and that one is 00, no authentication.
        QCOMPARE(socksGreeting(), QByteArray::fromHex("050100"));
        QVERIFY(checkMethodSelection(QByteArray::fromHex("0500")));
        // Method 02 is username and password, which the greeting never offered; the error has to
        // mention the login so the user learns the cause.
        const auto loginOnly = checkMethodSelection(QByteArray::fromHex("0502"));
        QVERIFY(!loginOnly);
        QVERIFY(loginOnly.error().message.contains(QLatin1String("login")));
        // ff means the proxy accepts none of the offered methods; the line below has the wrong
        // version byte.
        QVERIFY(!checkMethodSelection(QByteArray::fromHex("05ff")));
        QVERIFY(!checkMethodSelection(QByteArray::fromHex("0400")));
    }

    // Each reply is read to its exact end: the byte after it is never asked for.
    void socksReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("port");
        QTest::newRow("IPv4") << QByteArray::fromHex("05000001" "7f000001" "1234") << true << 0x1234;
        QTest::newRow("name") << QByteArray::fromHex("05000003" "09") + "localhost" + QByteArray::fromHex("0015") << true
                              << 21;
        // A zero length is valid in a reply: the port follows at once, and 0x0016 is 22.
        QTest::newRow("empty name") << QByteArray::fromHex("05000003" "00" "0016") << true << 22;
        // Sixteen address bytes plus two for the port. Stopping short would leave the remainder to
        // be taken for FTP data.
        QTest::newRow("IPv6: all 18 bytes consumed")
            << QByteArray::fromHex("05000004" "00000000000000000000000000000001" "0808") << true << 0x0808;
        // Without a known type the address length is unknown, so the end of the reply cannot be
        // found and the reader must fail.
        QTest::newRow("unknown address type") << QByteArray::fromHex("05000009" "7f000001" "1234") << false << 0;
        QTest::newRow("refused") << QByteArray::fromHex("05050001" "00000000" "0000") << false << 0;
        QTest::newRow("not version 5") << QByteArray::fromHex("04000001" "7f000001" "1234") << false << 0;
    }
    void socksReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(int, port);
        // The FTP greeting follows on the same connection, so a byte read too many would be lost
        // to the FTP side.
        const QByteArray stream = reply + "220 FTP greeting\r\n";
        SocksReplyReader r;
        qsizetype used = 0;
        while (r.state() == SocksReplyReader::State::NeedMore) {
            const int n = r.needed();
            // Checked before feeding: a zero request would loop forever, and one past the reply
            // would eat into the greeting. The IPv4 row, for example, must add up to 10 bytes and
            // the "localhost" row to 16.
            QVERIFY(n > 0 && used + n <= reply.size());
            r.feed(stream.mid(used, n));
            used += n;
        }
        QCOMPARE(r.state() == SocksReplyReader::State::Done, ok);
        if (ok) {
            // Only successful replies must be consumed whole; a failing one may stop as soon as
            // the fault is known.
            QCOMPARE(used, reply.size());
            QCOMPARE(int(r.port()), port);
        } else {
            QVERIFY(!r.error().isEmpty());
        }
    }

    // ---- a real squid page ---------------------------------------------------------

    void squidListing()
    {
        QFile page(pftest::sourceDir() + QStringLiteral("/tests/filesystems/proxy/squid-listing.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        // The page is decoded as UTF-8 first, which the accented file name below relies on.
        auto entries = ftp::FTPParser::defaultParser().simpleParseListFromFTPString(QString::fromUtf8(page.readAll()),
                                                                                     ftp::SystemHTML);
        QStringList names;
        for (const auto &e : entries)
            names << e.name;
        // Also proves that there are four entries, which the indexes below need. The extra
        // parentheses keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(names, (QStringList{"a.txt", QStringLiteral("café.txt"), "sp ace.txt", "sub"}));
        QCOMPARE(entries[0].type, ftp::FTPListingEntry::File);
        QCOMPARE(entries[0].realSize, quint64(1024)); // the page says "1k"
        QCOMPARE(entries[0].date.time(), QTime(2, 47));
        QCOMPARE(entries[3].type, ftp::FTPListingEntry::Folder);
    }
};

// Q_OBJECT is used in a .cpp here, so the .moc include below must stay: it brings in the generated
// meta-object code, without which the class does not link.
PF_TEST_MAIN_CORE(TestProxyCore)
#include "tst_proxycore.moc"
