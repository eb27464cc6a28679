// Devices, regions and keys: binding, region switches, temporary (fallback) keys, cascade
// relays and the one-hour emergency access.

#include "body_check.h"
#include "dev_api.h"
#include "dev_database.h"

#include <QUuid>

namespace lirano::dev {

namespace {
constexpr qint64 kHourMs = 3600LL * 1000;
// The LL in kHourMs keeps this arithmetic 64-bit: the 30 * kDayMs in emergencyAccess is
// 2,592,000,000, more than a 32-bit int holds.
constexpr qint64 kDayMs = 24 * kHourMs;
// Temporary keys live in their own table; their ids are shifted so that they never collide
// with device keys in "connection-health".
constexpr int kTempKeyIdBase = 100000;
// bindDevice answers 422 for a type outside this list, while a request without a type is stored as
// "computer".
const QStringList kDeviceTypes{"smartphone", "tablet", "computer", "laptop", "android_tv", "other"};
const QString kExpired = QStringLiteral("Подписка истекла. Продлите подписку.");
// Seeds the relay UUIDs in cascadeAnswer, so changing it changes the links of existing devices.
const QUuid kCascadeNamespace(QStringLiteral("{6f0c2a5e-8f7e-4c1b-9a43-3e2b1d5c7a90}"));

struct Relay {
  const char *id;
};
const Relay kRelays[] = {{"msk-1"}, {"spb-1"}};

// Returns nullopt both for an absent parameter and for a malformed one; only the second adds an
// error. Callers therefore have to look at e before treating nullopt as "not given". A present but
// empty value, as in "key_id=", fails toInt and counts as malformed.
std::optional<int> intQuery(const HttpRequestData &r, const QString &name, FieldErrors &e) {
  if (!r.query.hasQueryItem(name))
    return std::nullopt;
  bool ok = false;
  const int v = r.query.queryItemValue(name).toInt(&ok);
  if (!ok) {
    e.add(name, QStringLiteral("Должно быть целым числом"));
    return std::nullopt;
  }
  return v;
}

// A missing parameter and a blank one both come back as an empty string, so callers test isEmpty()
// for either case.
QString textQuery(const HttpRequestData &r, const QString &name) {
  return r.query.queryItemValue(name, QUrl::FullyDecoded).trimmed();
}
} // namespace

// Regions without an online server stay in the list with server_count 0.
HttpAnswer DevApi::regionsList(Context &) {
  QJsonArray list;
  auto q = m_db.exec(QStringLiteral(
      "SELECT r.id, r.name, r.code, r.flag_emoji, r.ping_host, "
      "(SELECT COUNT(*) FROM servers s WHERE s.region_code = r.code AND s.online = 1) "
      "FROM regions r ORDER BY r.sort, r.id"));
  while (q.next()) {
    QJsonObject o{{"id", q.value(0).toInt()},
                  {"name", q.value(1).toString()},
                  {"code", q.value(2).toString()},
                  {"flag_emoji", q.value(3).toString()},
                  {"server_count", q.value(5).toInt()}};
    // ping_host is left out when the column is NULL. The port is asked for per request because
    // "{self}" stands for wherever this server is listening now.
    if (!q.value(4).isNull()) {
      QString host = q.value(4).toString();
      host.replace(QStringLiteral("{self}"), QStringLiteral("127.0.0.1:%1").arg(m_port()));
      o.insert("ping_host", host);
    }
    list.append(o);
  }
  return HttpAnswer::ok(list);
}

HttpAnswer DevApi::devicesList(Context &ctx) {
  // One key per device, so "region" changes nothing; each device says where its key is.
  return HttpAnswer::ok(devicesJson(ctx.userId));
}

// Checks run from cheapest to most consequential: field errors, subscription, existing binding,
// device limit, and only then the writes. A refused request thus never releases the device from
// another account. emergencyAccess also calls this method with a body it builds itself.
HttpAnswer DevApi::bindDevice(Context &ctx) {
  FieldErrors e;
  const auto deviceId = e.text(ctx.body, QStringLiteral("device_id"));
  const auto deviceName = e.text(ctx.body, QStringLiteral("device_name"));
  const auto customName = e.text(ctx.body, QStringLiteral("custom_name"), false);
  const auto deviceType = e.text(ctx.body, QStringLiteral("device_type"), false);
  const auto platform = e.text(ctx.body, QStringLiteral("platform"), false);
  // Trimming serves only the blank test; the length check and the stored value use the text as
  // sent.
  if (deviceId && (deviceId->trimmed().isEmpty() || deviceId->size() > 128))
    e.add(QStringLiteral("device_id"), QStringLiteral("От 1 до 128 символов"));
  if (deviceType && !kDeviceTypes.contains(*deviceType))
    e.add(QStringLiteral("device_type"), QStringLiteral("Неизвестный тип устройства"));
  if (!e.empty())
    return e.answer();
  if (!subscriptionActive(ctx.userId))
    return HttpAnswer::detail(403, kExpired);

  // A blank or missing custom name becomes a typed null, which is stored as SQL NULL and which
  // deviceJson reports as JSON null instead of an empty string.
  const QVariant custom = customName && !customName->trimmed().isEmpty()
                              ? QVariant(customName->trimmed())
                              : QVariant(QMetaType::fromType<QString>());
  // Binding the same device again refreshes its names even though the answer is 400, and leaving
  // out custom_name clears the old one. This comes before the limit check, so an account with no
  // free slot can still rename a device.
  if (const int existing = deviceRowId(ctx.userId, *deviceId); existing > 0) {
    m_db.exec(QStringLiteral("UPDATE devices SET device_name = ?, custom_name = ? WHERE id = ?"),
              {*deviceName, custom, existing});
    return HttpAnswer::detail(400, QStringLiteral("Устройство уже привязано к этому аккаунту"));
  }
  const int count =
      m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM devices WHERE user_id = ?"), {ctx.userId})
          .toInt();
  // The limit is read from the user row, not from the plan: applyPlan copies it there. With 3
  // devices and a limit of 3, a fourth is refused.
  const int limit =
      m_db.scalar(QStringLiteral("SELECT max_devices FROM users WHERE id = ?"), {ctx.userId})
          .toInt();
  if (count >= limit)
    return HttpAnswer::detail(
        400, QStringLiteral("Достигнут максимум устройств для вашего тарифа (%1)").arg(limit));

  // A computer belongs to one account at a time: binding it here releases it elsewhere.
  auto other = m_db.exec(QStringLiteral("SELECT id FROM devices WHERE device_id = ?"), {*deviceId});
  while (other.next()) {
    // The key is removed before its device, because the key refers to the device row and is found
    // through its id.
    m_db.exec(QStringLiteral("DELETE FROM vpn_keys WHERE device_row_id = ?"), {other.value(0)});
    m_db.exec(QStringLiteral("DELETE FROM devices WHERE id = ?"), {other.value(0)});
  }
  const int rowId = int(m_db.insert(
      QStringLiteral("INSERT INTO devices(user_id, device_id, device_name, custom_name, "
                     "device_type, platform, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
      {ctx.userId, *deviceId, *deviceName, custom, deviceType.value_or(QStringLiteral("computer")),
       platform.value_or(QString()), nowMs()}));
  // The key starts in the first region that has a server online.
  auto regions = m_db.exec(QStringLiteral("SELECT code FROM regions ORDER BY sort, id"));
  // Takes regions in display order and stops at the first one where pickServer finds something. If
  // no server is online anywhere, the device is still bound but has no key, and deviceJson then
  // omits the key fields.
  while (regions.next()) {
    if (const int server = pickServer(regions.value(0).toString()); server > 0) {
      issueDeviceKey(rowId, server);
      break;
    }
  }
  // createUser leaves a referral pending; the invited user's first successful binding activates
  // it. The status filter turns later bindings into no-ops.
  m_db.exec(QStringLiteral("UPDATE referrals SET status = 'active' "
                           "WHERE referee_id = ? AND status = 'pending'"),
            {ctx.userId});
  return HttpAnswer::ok(devicesJson(ctx.userId));
}

// The path carries the client's device_id, not the row id. It is looked up among the caller's own
// devices, so a device of another account gives 404.
HttpAnswer DevApi::unbindDevice(Context &ctx) {
  const int rowId = deviceRowId(ctx.userId, ctx.params.value(0));
  if (rowId <= 0)
    return HttpAnswer::detail(404, QStringLiteral("Устройство не найдено"));
  m_db.exec(QStringLiteral("DELETE FROM vpn_keys WHERE device_row_id = ?"), {rowId});
  m_db.exec(QStringLiteral("DELETE FROM devices WHERE id = ?"), {rowId});
  return HttpAnswer::ok(
      QJsonObject{{"success", true}, {"message", QStringLiteral("Устройство отвязано")}});
}

// Parameters come from the query string, hence the "query" location in the errors. The existing
// key is touched only in the last step, after region, device and server have all been found.
HttpAnswer DevApi::switchRegion(Context &ctx) {
  FieldErrors e;
  const QString region = textQuery(ctx.request, QStringLiteral("region_code"));
  const QString deviceId = textQuery(ctx.request, QStringLiteral("device_id"));
  if (region.isEmpty())
    e.add(QStringLiteral("region_code"), QStringLiteral("Обязательное поле"));
  if (deviceId.isEmpty())
    e.add(QStringLiteral("device_id"), QStringLiteral("Обязательное поле"));
  if (!e.empty())
    return e.answer(QStringLiteral("query"));
  if (!subscriptionActive(ctx.userId))
    return HttpAnswer::detail(403, kExpired);
  if (!m_db.scalar(QStringLiteral("SELECT 1 FROM regions WHERE code = ?"), {region}).isValid())
    return HttpAnswer::detail(404, QStringLiteral("Регион не найден"));
  const int rowId = deviceRowId(ctx.userId, deviceId);
  if (rowId <= 0)
    return HttpAnswer::detail(404, QStringLiteral("Устройство не найдено"));
  // The load count includes this device's present key, so switching within one region can move it:
  // with one key on server 1 and none on server 2, server 2 is picked. On 503 the old key stays in
  // place.
  const int server = pickServer(region);
  if (server <= 0)
    return HttpAnswer::detail(503, QStringLiteral("В регионе нет доступных серверов"));
  return HttpAnswer::ok(keyJson(issueDeviceKey(rowId, server)));
}

// Hands out a key from temp_keys, separate from the device keys. Region and exclusions are hard
// filters; hosting_id is only a preference.
HttpAnswer DevApi::activateTemporary(Context &ctx) {
  FieldErrors e;
  const QString region = textQuery(ctx.request, QStringLiteral("region"));
  const QString excludeRegion = textQuery(ctx.request, QStringLiteral("exclude_region"));
  const auto hosting = intQuery(ctx.request, QStringLiteral("hosting_id"), e);
  QSet<int> excluded;
  const QString ids = textQuery(ctx.request, QStringLiteral("exclude_server_ids"));
  // Empty parts are skipped, so "3,,5" gives two ids. In "3,x" the failed conversion also inserts
  // 0, but the error ends the request before the set is used.
  for (const QString &part : ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    excluded.insert(part.trimmed().toInt(&ok));
    if (!ok)
      e.add(QStringLiteral("exclude_server_ids"), QStringLiteral("Ожидаются числа через запятую"));
  }
  if (!e.empty())
    return e.answer(QStringLiteral("query"));
  if (!subscriptionActive(ctx.userId))
    return HttpAnswer::detail(403, kExpired);

  // Online servers that fit; the asked hosting first, then the rest.
  int chosen = -1;
  // Holds the first server that passes the filters but has another hosting, for use when no server
  // has the requested one.
  int fallbackChoice = -1;
  auto q = m_db.exec(QStringLiteral("SELECT id, region_code, hosting_id FROM servers "
                                    "WHERE online = 1 ORDER BY id"));
  while (q.next()) {
    const int id = q.value(0).toInt();
    const QString code = q.value(1).toString();
    // An empty region or exclude_region switches its own test off. If both name the same region,
    // nothing passes.
    if (excluded.contains(id) || (!region.isEmpty() && code != region) ||
        (!excludeRegion.isEmpty() && code == excludeRegion))
      continue;
    // Without hosting_id the first fitting row wins. With hosting_id=2 and servers 1 (hosting 1)
    // and 2 (hosting 2), server 1 becomes the fallback and server 2 is chosen; with hosting_id=9
    // the loop runs out and server 1 is used.
    if (!hosting || q.value(2).toInt() == *hosting) {
      chosen = id;
      break;
    }
    if (fallbackChoice < 0)
      fallbackChoice = id;
  }
  if (chosen < 0)
    chosen = fallbackChoice;
  // This return comes before the delete below, so a failed request leaves the user's earlier
  // temporary key in place.
  if (chosen < 0) {
    // Nothing fits: an empty key, which the client reads as "no servers available".
    return HttpAnswer::ok(QJsonObject{{"id", 0},
                                      {"connection_key", ""},
                                      {"is_active", false},
                                      {"created_at", isoTime(nowMs())},
                                      {"region_code", QJsonValue::Null},
                                      {"hosting_id", QJsonValue::Null},
                                      {"detail", QStringLiteral("Нет доступных серверов")}});
  }
  // Keeps one temporary key per user, whichever device asked for it.
  m_db.exec(QStringLiteral("DELETE FROM temp_keys WHERE user_id = ?"), {ctx.userId});
  const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const qint64 now = nowMs();
  const int id = int(m_db.insert(QStringLiteral("INSERT INTO temp_keys(user_id, server_id, uuid, "
                                                "created_at) VALUES (?, ?, ?, ?)"),
                                 {ctx.userId, chosen, uuid, now}));
  auto s = m_db.exec(
      QStringLiteral("SELECT name, region_code, hosting_id, online FROM servers WHERE id = ?"),
      {chosen});
  // The query starts before its first row, so it has to be advanced once before the values are
  // read.
  s.next();
  // The row id is shifted on the way out: row 7 is reported as 100007, and connectionHealth
  // subtracts the base again.
  return HttpAnswer::ok(QJsonObject{{"id", kTempKeyIdBase + id},
                                    {"server_id", chosen},
                                    {"server_name", s.value(0).toString()},
                                    {"connection_key", vlessLink(chosen, uuid)},
                                    {"is_active", true},
                                    {"server_online", s.value(3).toInt()},
                                    {"created_at", isoTime(now)},
                                    {"region_code", s.value(1).toString()},
                                    {"hosting_id", s.value(2).toInt()},
                                    {"is_temporary", true}});
}

// Having no temporary key is not an error: the answer is still a success, with deactivated 0.
HttpAnswer DevApi::deactivateTemporary(Context &ctx) {
  // Counted first, because after the delete the number would be gone.
  const int count =
      m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM temp_keys WHERE user_id = ?"), {ctx.userId})
          .toInt();
  m_db.exec(QStringLiteral("DELETE FROM temp_keys WHERE user_id = ?"), {ctx.userId});
  return HttpAnswer::ok(QJsonObject{{"success", true}, {"deactivated", count}});
}

// Reports on a device key or a temporary key, telling them apart by the range of key_id alone.
HttpAnswer DevApi::connectionHealth(Context &ctx) {
  FieldErrors e;
  const auto keyId = intQuery(ctx.request, QStringLiteral("key_id"), e);
  // A malformed key_id has already been recorded by intQuery; the second test keeps it from also
  // being reported as missing.
  if (!keyId && e.empty())
    e.add(QStringLiteral("key_id"), QStringLiteral("Обязательное поле"));
  if (!e.empty())
    return e.answer(QStringLiteral("query"));
  QSqlQuery q;
  // 100007 is looked up as row 7 of temp_keys. Exactly 100000 would mean row 0, so it goes to the
  // device branch.
  if (*keyId > kTempKeyIdBase) {
    q = m_db.exec(QStringLiteral("SELECT t.server_id, s.online FROM temp_keys t "
                                 "JOIN servers s ON s.id = t.server_id "
                                 "WHERE t.id = ? AND t.user_id = ?"),
                  {*keyId - kTempKeyIdBase, ctx.userId});
  } else {
    // vpn_keys is tied to a user only through its device, so ownership is checked by the join. A
    // key of another user gives the same 404 as an unknown one.
    q = m_db.exec(QStringLiteral("SELECT k.server_id, s.online FROM vpn_keys k "
                                 "JOIN devices d ON d.id = k.device_row_id "
                                 "JOIN servers s ON s.id = k.server_id "
                                 "WHERE k.id = ? AND d.user_id = ?"),
                  {*keyId, ctx.userId});
  }
  if (!q.next())
    return HttpAnswer::detail(404, QStringLiteral("Ключ не найден"));
  // Health is just the server's online flag in the database; no connection is attempted.
  const bool online = q.value(1).toBool();
  return HttpAnswer::ok(QJsonObject{{"key_id", *keyId},
                                    {"server_id", q.value(0).toInt()},
                                    {"server_online", online ? 1 : 0},
                                    {"healthy", online},
                                    {"status", online ? "ok" : "server_offline"}});
}

// Shared by cascadeList and cascadeCreate. A device that is not ready gets a normal 200 with an
// empty countries array, so a client can ask again later.
HttpAnswer DevApi::cascadeAnswer(int rowId, bool ready, const QString &deviceId) const {
  QJsonArray countries;
  if (ready) {
    // This accepts regions whose servers are all offline; the pickServer test in the loop drops
    // those.
    auto q = m_db.exec(QStringLiteral("SELECT code, name, flag_emoji FROM regions r WHERE EXISTS "
                                      "(SELECT 1 FROM servers s WHERE s.region_code = r.code) "
                                      "ORDER BY sort, id"));
    while (q.next()) {
      const QString code = q.value(0).toString();
      const int server = pickServer(code);
      if (server <= 0)
        continue;
      QJsonArray relays;
      for (const auto &relay : kRelays) {
        // Relay "msk-1" with region code "de" gives "msk-1-de". The id also goes into the UUID, so
        // each relay and region pair has its own link.
        const QString relayId = QStringLiteral("%1-%2").arg(QString::fromLatin1(relay.id), code);
        // Stable per device and relay, so repeated lists give the same links.
        const QString uuid =
            QUuid::createUuidV5(kCascadeNamespace, QStringLiteral("%1/%2").arg(rowId).arg(relayId))
                .toString(QUuid::WithoutBraces);
        // The relay UUIDs are computed but not stored, so listing them adds no rows to vpn_keys
        // and does not shift the load that pickServer counts. All relays of a country share the
        // one server picked above.
        relays.append(QJsonObject{{"relay_id", relayId},
                                  {"relay_ip", "127.0.0.1"},
                                  {"port", int(m_port())},
                                  {"connection_key", vlessLink(server, uuid)}});
      }
      countries.append(QJsonObject{{"country", code},
                                   {"label", q.value(1).toString()},
                                   {"emoji", q.value(2).toString()},
                                   {"relays", relays}});
    }
  }
  return HttpAnswer::ok(QJsonObject{
      {"device_id", deviceId}, {"countries", countries}, {"fetched_at", isoTime(nowMs())}});
}

HttpAnswer DevApi::cascadeList(Context &ctx) {
  const QString deviceId = textQuery(ctx.request, QStringLiteral("device_id"));
  if (deviceId.isEmpty()) {
    FieldErrors e;
    e.add(QStringLiteral("device_id"), QStringLiteral("Обязательное поле"));
    return e.answer(QStringLiteral("query"));
  }
  // Reads the row directly instead of calling deviceRowId, since readiness also needs the flag and
  // the creation time. With a 30 second delay, a device bound at 10:00:00 is ready from 10:00:30,
  // or at once if cascadeCreate has set the flag.
  auto q = m_db.exec(QStringLiteral("SELECT id, cascade_created, created_at FROM devices "
                                    "WHERE user_id = ? AND device_id = ?"),
                     {ctx.userId, deviceId});
  if (!q.next())
    return HttpAnswer::detail(404, QStringLiteral("Устройство не найдено"));
  // Provisioning runs "in the background" after binding: keys show up once the delay is over.
  const bool ready =
      q.value(1).toBool() ||
      nowMs() >= q.value(2).toLongLong() + qint64(m_options.provisioningDelaySec) * 1000;
  return cascadeAnswer(q.value(0).toInt(), ready, deviceId);
}

// Skips the provisioning delay: it marks the device and answers with the relays straight away.
// Calling it again gives the same result.
HttpAnswer DevApi::cascadeCreate(Context &ctx) {
  FieldErrors e;
  const auto deviceId = e.text(ctx.body, QStringLiteral("device_id"));
  // The value is not used; the call is there so that a device_name that is not a string still
  // gives 422.
  e.text(ctx.body, QStringLiteral("device_name"), false);
  if (!e.empty())
    return e.answer();
  const int rowId = deviceRowId(ctx.userId, *deviceId);
  if (rowId <= 0)
    return HttpAnswer::detail(404, QStringLiteral("Устройство не найдено"));
  // The flag persists, so later cascadeList calls treat the device as ready whatever its age.
  m_db.exec(QStringLiteral("UPDATE devices SET cascade_created = 1 WHERE id = ?"), {rowId});
  return cascadeAnswer(rowId, true, *deviceId);
}

// Gives an account without an active subscription one hour of access, then tries to return a
// usable key for the calling device. The key is optional: success only means that the hour was
// granted.
HttpAnswer DevApi::emergencyAccess(Context &ctx) {
  FieldErrors e;
  const auto deviceId = e.text(ctx.body, QStringLiteral("device_id"), false);
  const auto deviceName = e.text(ctx.body, QStringLiteral("device_name"), false);
  e.text(ctx.body, QStringLiteral("platform"), false);
  if (!e.empty())
    return e.answer();
  // This is also true while an emergency hour is running, so a repeat within that hour gets this
  // answer and not the monthly one below.
  if (subscriptionActive(ctx.userId))
    return HttpAnswer::detail(400, QStringLiteral("Подписка активна, экстренный доступ не нужен"));
  const auto lastUse =
      m_db.scalar(QStringLiteral("SELECT emergency_used_at FROM users WHERE id = ?"), {ctx.userId});
  // Read once, so the stored expiry, the time of use and the answer all agree.
  const qint64 now = nowMs();
  // The "month" is a rolling 30 days from the last use, not a calendar month. NULL means never
  // used.
  if (!lastUse.isNull() && now - lastUse.toLongLong() < 30 * kDayMs)
    return HttpAnswer::detail(400,
                              QStringLiteral("Экстренный доступ уже использован в этом месяце"));

  // Must come before bindDevice, which refuses accounts without an active subscription. The expiry
  // is set outright instead of through applyPlan, and max_devices keeps its value.
  m_db.exec(QStringLiteral("UPDATE users SET plan_code = 'emergency', expires_at = ?, "
                           "emergency_used_at = ? WHERE id = ?"),
            {now + kHourMs, now, ctx.userId});
  QJsonObject answer{{"success", true},
                     {"message", QStringLiteral("VPN активирован на 1 час")},
                     {"expires_at", isoTime(now + kHourMs)}};
  if (deviceId && !deviceId->isEmpty()) {
    int rowId = deviceRowId(ctx.userId, *deviceId);
    if (rowId <= 0) {
      // Bind the computer on the spot when there is room, so it gets a key to pay with.
      QJsonObject bind{{"device_id", *deviceId},
                       {"device_name", deviceName.value_or(QStringLiteral("Windows PC"))},
                       {"device_type", "computer"},
                       {"platform", "windows"}};
      // Reuses the request and the user but swaps in the built body; the path parameters stay
      // empty because bindDevice reads none.
      Context inner{ctx.request, {}, ctx.userId, ctx.superuser, bind};
      // The answer is dropped on purpose: a full account is refused here, yet its hour stands. The
      // lookup that follows shows whether the binding worked.
      bindDevice(inner);
      rowId = deviceRowId(ctx.userId, *deviceId);
    }
    // If binding failed, rowId is -1 and no key is found. A device that was already bound keeps
    // its current key, as nothing is reissued here.
    const auto keyId =
        m_db.scalar(QStringLiteral("SELECT id FROM vpn_keys WHERE device_row_id = ?"), {rowId});
    if (keyId.isValid()) {
      const auto key = keyJson(keyId.toInt());
      answer.insert("connection_key", key.value("connection_key"));
      answer.insert("key_id", key.value("id"));
    }
  }
  return HttpAnswer::ok(answer);
}

} // namespace lirano::dev
