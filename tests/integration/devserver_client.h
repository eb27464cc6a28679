/*
 * Lets a test call the server as if HTTP were synchronous and look at a plain value afterwards.
 * The JSON verbs go through send() to the base address, while upload() builds a multipart request
 * for the upload address; both end in finish(), which waits and copies the reply out. signIn()
 * keeps the access token in the client, and later calls carry it as a bearer header, so the order
 * of calls decides which user a request speaks for.
 */
#pragma once

// A tiny HTTP client for the devserver tests: real requests over loopback, waited for with the
// event loop running (the server lives in the same thread).

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>

namespace lirano::test {

// Status stays 0 when no HTTP answer arrived. Qt also sets error for 4xx and 5xx answers, so a
// test that expects a refusal should look at status.
struct HttpResult {
  int status = 0;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QByteArray body;
  QByteArray contentType;

  // A body that is not JSON, or has an array at the top, gives an empty object instead of an
  // error.
  QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
  QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
  // Empty when "detail" is not a string, as with the 422 list that invalidField() reads.
  QString detail() const { return object().value("detail").toString(); }
  // Field named by the first 422 item: the last element of its "loc".
  QString invalidField() const {
    // {"detail":[{"loc":["body","email"]}]} gives "email". A missing step turns into an empty
    // value along the chain, so other answers give an empty string.
    const auto loc = object().value("detail").toArray().first().toObject().value("loc").toArray();
    return loc.isEmpty() ? QString() : loc.last().toString();
  }
};

class DevClient {
public:
  explicit DevClient(QString base, QString upload = {})
      : m_base(std::move(base)), m_upload(std::move(upload)) {}

  // Sent with each request except getUrl(); a test may set it to switch user or clear it to call
  // anonymously.
  QString token;

  // The tokens are kept, but leaving out the upload address clears the old one.
  void setBase(QString base, QString upload = {}) {
    m_base = std::move(base);
    m_upload = std::move(upload);
  }

  HttpResult get(const QString &path, const QUrlQuery &query = {}) {
    return send("GET", path, query, {});
  }
  // Without a body argument this still sends "{}", not an empty body.
  HttpResult post(const QString &path, const QJsonObject &body = {}, const QUrlQuery &query = {}) {
    return send("POST", path, query, QJsonDocument(body).toJson(QJsonDocument::Compact));
  }
  HttpResult put(const QString &path, const QJsonObject &body) {
    return send("PUT", path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact));
  }
  HttpResult del(const QString &path) { return send("DELETE", path, {}, {}); }
  // The bytes go out unchanged yet labelled as JSON, so a test can send malformed input.
  HttpResult postRaw(const QString &path, const QByteArray &body) {
    return send("POST", path, {}, body);
  }

  // Multipart image message to the upload endpoint, shaped as the app sends it.
  HttpResult upload(const QString &path, const QByteArray &image, const QString &fileName,
                    const QByteArray &mime, const QString &caption = {}) {
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    if (!caption.isEmpty()) {
      QHttpPart text;
      text.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"text\"");
      text.setBody(caption.toUtf8());
      multi->append(text);
    }
    // A null array leaves the image part out, while an empty but non-null one sends a zero-byte
    // file.
    if (!image.isNull()) {
      QHttpPart file;
      file.setHeader(QNetworkRequest::ContentDispositionHeader,
                     QStringLiteral("form-data; name=\"image\"; filename=\"%1\"").arg(fileName));
      file.setHeader(QNetworkRequest::ContentTypeHeader, mime);
      file.setBody(image);
      multi->append(file);
    }
    QNetworkRequest request(QUrl(m_upload + path));
    authorise(request);
    QNetworkReply *reply = m_nam.post(request, multi);
    // The parts must outlive the transfer; as a child of the reply they are freed with it in
    // finish().
    multi->setParent(reply);
    return finish(reply);
  }

  // Absolute address (for images under the upload endpoint).
  HttpResult getUrl(const QString &url) {
    QNetworkRequest request{QUrl(url)};
    return finish(m_nam.get(request));
  }

  // Registers and signs in; returns the user's id.
  int signUp(const QString &username, const QString &password = QStringLiteral("password1"),
             const QJsonObject &extra = {}) {
    QJsonObject body{{"username", username},
                     {"name", username},
                     {"email", username + QStringLiteral("@mail.test")},
                     {"password", password}};
    // Inserted last, so a key in extra replaces the default of the same name.
    for (auto it = extra.begin(); it != extra.end(); ++it)
      body.insert(it.key(), it.value());
    const auto reg = post(QStringLiteral("/auth/register"), body);
    if (reg.status != 201)
      return -1;
    // The id comes from the registration answer, but -1 is returned if the sign-in fails.
    return signIn(username, password) ? reg.object().value("user").toObject().value("id").toInt()
                                      : -1;
  }

  bool signIn(const QString &username, const QString &password) {
    const auto r = post(QStringLiteral("/auth/login"),
                        {{"username", username}, {"password", password}, {"client_type", "app"}});
    // Both tokens are overwritten before the status is looked at, so a failed sign-in leaves the
    // client signed out.
    token = r.object().value("access_token").toString();
    refreshToken = r.object().value("refresh_token").toString();
    return r.status == 200;
  }

  QString refreshToken;

private:
  void authorise(QNetworkRequest &request) const {
    if (!token.isEmpty())
      request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  }

  HttpResult send(const QByteArray &method, const QString &path, const QUrlQuery &query,
                  const QByteArray &body) {
    QUrl url(m_base + path);
    // Replaces any query written into the path, so parameters have to come through the query
    // argument.
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Accept", "application/json");
    authorise(request);
    return finish(m_nam.sendCustomRequest(request, method, body));
  }

  static HttpResult finish(QNetworkReply *reply) {
    // Waiting must keep the event loop turning, since the server answers from this same thread;
    // the limit is 20 seconds.
    const bool done = QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000);
    HttpResult r;
    if (!done) {
      reply->abort();
      // Set by hand so that a timeout can be told from the cancellation error abort() leaves on
      // the reply.
      r.error = QNetworkReply::TimeoutError;
    } else {
      r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      r.error = reply->error();
      r.body = reply->readAll();
      r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    }
    reply->deleteLater();
    return r;
  }

  QNetworkAccessManager m_nam;
  QString m_base;
  QString m_upload;
};

} // namespace lirano::test
