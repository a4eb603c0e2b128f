/*
 * Serves canned HTTP responses on the loopback interface for tests. onNewConnection wires each
 * accepted socket to handle, which gathers bytes in a socket property until the blank line that
 * ends the request head, records the request target, and asks answer for the Response of the route
 * registered for that exact path. While answer runs, m_head holds the raw head so a handler can
 * call requestHeader. The reply is then written at once or after delayMs, the socket is closed,
 * and requestServed is emitted.
 */
#include "httptestserver.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// The QTcpServer is parented to this object, so it is destroyed with it.
HttpTestServer::HttpTestServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
}

bool HttpTestServer::start(quint16 port)
{
    // A false result means listening failed, for example because a fixed port is already in use.
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 HttpTestServer::port() const
{
    return m_server->serverPort();
}

QString HttpTestServer::url(const QString &pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery);
}

void HttpTestServer::route(const QString &path, Handler handler)
{
    // Registering a path again replaces its earlier handler.
    m_routes.insert(path, std::move(handler));
}

int HttpTestServer::hits(const QString &pathAndQuery) const
{
    // Only exact matches are counted, so "/a" and "/a?x=1" are counted separately.
    return int(m_requests.count(pathAndQuery));
}

QHash<QString, int> HttpTestServer::hitCounts() const
{
    QHash<QString, int> counts;
    for (const QString &request : m_requests)
        ++counts[request];
    return counts;
}

void HttpTestServer::onNewConnection()
{
    // Drains every pending connection, since one newConnection signal may stand for several.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handle(socket); });
    }
}

void HttpTestServer::handle(QTcpSocket *socket)
{
    // Once answered, later reads on this socket are ignored, so each connection gets one reply.
    if (socket->property("answered").toBool())
        return;
    // A request head may arrive over several readyRead signals, so the bytes are kept on the
    // socket between calls.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n"))
        return; // the request head is not complete yet
    socket->setProperty("answered", true);

    // A line such as "GET /a?b=1 HTTP/1.1" splits into method, target and version; value(1) yields
    // an empty array when there is no second part.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray target = requestLine.value(1);
    // The host prefix lets QUrl separate the path from the query for routing, while the recorded
    // string keeps the query.
    const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(target));
    const QString pathAndQuery = QString::fromLatin1(target);
    m_requests.append(pathAndQuery);

    // m_head is set only while the handler runs, so requestHeader sees this request's head and
    // nothing outside it.
    m_head = head;
    const Response response = answer(url);
    m_head.clear();
    QByteArray reply = "HTTP/1.0 " + QByteArray::number(response.status) + " OK\r\n";
    reply += "Content-Type: " + response.contentType + "\r\n";
    reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (!response.cacheControl.isEmpty())
        reply += "Cache-Control: " + response.cacheControl + "\r\n";
    reply += "Connection: close\r\n";
    for (const auto &header : response.headers)
        reply += header.first + ": " + header.second + "\r\n";
    reply += "\r\n" + response.body;

    // If the socket is deleted before a delayed send fires, the guard is null and nothing is
    // written or emitted.
    QPointer<QTcpSocket> guard(socket);
    auto send = [this, guard, reply, pathAndQuery] {
        if (!guard)
            return;
        guard->write(reply);
        guard->disconnectFromHost();
        emit requestServed(pathAndQuery);
    };
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, send);
    else
        send();
}

QByteArray HttpTestServer::requestHeader(const QByteArray &name) const
{
    // Matching is case-insensitive and the first match wins: asking for "Accept" on the line
    // "accept: text/html\r" yields "text/html", with trimmed removing the "\r".
    const QByteArray wanted = name.toLower() + ':';
    for (const QByteArray &line : m_head.split('\n')) {
        if (line.toLower().startsWith(wanted))
            return line.mid(wanted.size()).trimmed();
    }
    return {};
}

HttpTestServer::Response HttpTestServer::answer(const QUrl &url) const
{
    // Only the path is looked up, so "/a?x=1" is answered by the "/a" handler.
    const auto it = m_routes.constFind(url.path());
    if (it != m_routes.cend())
        return it.value()(url);
    Response notFound;
    notFound.status = 404;
    notFound.body = "<html><body>not found</body></html>";
    return notFound;
}
