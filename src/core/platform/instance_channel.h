#pragma once

#include "core/async/clock.h"
#include "core/platform/os.h"
#include "core/platform/paths.h"
#include "core/util/json.h"

#include <QCoroTask>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace lirano {

// Where the one running program listens for its local control channel: a per-user name (a
// named pipe on Windows, a socket file in the user's runtime folder elsewhere) derived from the
// per-user data folder, so each user (and each LIRANO_DATA_DIR) has its own.
QString instanceChannelName(const Paths &paths, OsKind os = currentOs());
// The lock that makes one program per user; a crashed holder's lock is taken over.
QString instanceLockFile(const Paths &paths);

// The server side of the channel: one JSON object per line in, one per line out. Only the same
// user can connect (the socket's access option, and on Linux the peer's uid is checked too).
class InstanceChannel : public QObject {
  Q_OBJECT
public:
  using Handler = std::function<QCoro::Task<Json>(Json request)>;

  // What a start of the program found.
  enum class Claim {
    primary,    // this process holds the lock and listens
    handedOff,  // another instance runs and was told `request`
    unreachable // another instance holds the lock but did not answer
  };

  InstanceChannel(QString channelName, QString lockFile, QObject *parent = nullptr);
  ~InstanceChannel() override;

  // Takes the lock and listens, or (when a live instance holds it) sends it `handOff`. Blocks
  // for at most a few seconds: runs once, before any window exists.
  Claim claim(const Json &handOff);
  bool isListening() const;
  // Answers requests from now on; requests before a handler is set get {"ok": false}.
  void setHandler(Handler handler) { m_handler = std::move(handler); }

private:
  void onConnection();
  QCoro::Task<> serve(QLocalSocket *socket);
  bool peerIsSameUser(QLocalSocket *socket) const;

  QString m_name;
  QString m_lockPath;
  QLockFile m_lock;
  QLocalServer *m_server = nullptr;
  Handler m_handler;
};

// The channel's wire form: one JSON object per line. Encoding never fails (text that is not
// valid UTF-8 is replaced) and never puts a line break inside the object; decoding takes one
// received line (its line break may be there or not) and gives the object, or nothing for
// anything else.
QByteArray encodeChannelLine(const Json &message);
std::optional<Json> decodeChannelLine(const QByteArray &line);

// The client side: sends one request to the running program. Absent when no program answers
// (none runs, or it did not reply within `limit`).
QCoro::Task<std::optional<Json>> askRunningInstance(QString channelName, Json request,
                                                    Millis limit = Millis(15000));

} // namespace lirano
