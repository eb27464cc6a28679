#pragma once

#include "dev_server.h"
#include "http_exchange.h"

#include <functional>

namespace lirano::dev {

class DevDatabase;

// The backend's operations. Every handler runs synchronously against SQLite and returns the
// answer; DevServer decides when it goes out.
class DevApi {
public:
  static inline const QString kUploadPrefix = QStringLiteral("/upload");

  DevApi(DevDatabase &db, DevServerOptions &options, std::function<quint16()> port);

  HttpAnswer route(const HttpRequestData &request);

private:
  DevDatabase &m_db;
  DevServerOptions &m_options;
  std::function<quint16()> m_port;
};

} // namespace lirano::dev
