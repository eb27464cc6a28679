#include "dev_api.h"

#include "dev_database.h"

namespace lirano::dev {

DevApi::DevApi(DevDatabase &db, DevServerOptions &options, std::function<quint16()> port)
    : m_db(db), m_options(options), m_port(std::move(port)) {}

HttpAnswer DevApi::route(const HttpRequestData &) {
  return HttpAnswer::detail(404, QStringLiteral("Not Found"));
}

} // namespace lirano::dev
