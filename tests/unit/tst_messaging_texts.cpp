// Texts of the messaging screens, the chat's cache form and its image rules.

#include "features/support/support_chat_cache.h"
#include "features/support/support_chat_state.h"
#include "features/support/support_image.h"
#include "ui/messaging/logic/messaging_texts.h"

#include <QBuffer>
#include <QImageReader>
#include <QtTest>

using namespace lirano;

namespace {

// Gives a local time, as no zone is passed. The default hour is noon, so a date given alone stays
// clear of midnight.
QDateTime at(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// A positive id gets user 7; zero and negative ids, used below for entries that exist only
// locally, get user 0. The status is left at the type's default, and tests that need another one
// set it afterwards.
SupportMessage message(qint64 id, const QString &text, const QDateTime &time) {
  SupportMessage m;
  m.id = id;
  m.userId = id > 0 ? 7 : 0;
  m.sender = QStringLiteral("user");
  m.text = text;
  m.createdAt = time;
  return m;
}

// Encodes a one-colour picture in memory. With alpha the pixels are fully transparent black, so
// code that merely drops the alpha channel would produce black, and only painting over a white
// ground gives white.
QByteArray encodedImage(const QSize &size, const char *format, bool alpha = false) {
  QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  image.fill(alpha ? QColor(0, 0, 0, 0) : QColor(Qt::red));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

} // namespace

// Checks free functions and static helpers on fixed inputs. Where a text depends on the present,
// the test passes its own "now", so results do not change with the day of the run.
class TestMessagingTexts : public QObject {
  Q_OBJECT

private slots:
  void chatTimesAndHeaders() {
    // Half past midnight separates calendar days from elapsed time: 23:59 on the 9th is only 31
    // minutes earlier, yet it must read as yesterday.
    const QDateTime now = at(2026, 3, 10, 0, 30);
    QCOMPARE(chatBubbleTime(at(2026, 3, 5, 9, 5)), QStringLiteral("09:05"));
    QCOMPARE(chatDateHeader(at(2026, 3, 10, 0, 1), now), QStringLiteral("Сегодня"));
    QCOMPARE(chatDateHeader(at(2026, 3, 9, 23, 59), now), QStringLiteral("Вчера"));
    // Two calendar days back the wording gives way to a date, with no leading zero on the day but
    // one on the month.
    QCOMPARE(chatDateHeader(at(2026, 3, 8, 23, 59), now), QStringLiteral("8.03.2026"));
    QCOMPARE(chatDateHeader(at(2025, 12, 31), now), QStringLiteral("31.12.2025"));

    // A header is due for the first message and whenever the date differs from the previous
    // message's. Twenty-two hours within one day need none, two minutes across New Year do, and so
    // does the same day and month a year later.
    QVERIFY(chatNeedsDateHeader(std::nullopt, at(2026, 3, 5)));
    QVERIFY(!chatNeedsDateHeader(at(2026, 3, 5, 1), at(2026, 3, 5, 23)));
    QVERIFY(chatNeedsDateHeader(at(2025, 12, 31, 23, 59), at(2026, 1, 1, 0, 1)));
    QVERIFY(chatNeedsDateHeader(at(2025, 3, 5), at(2026, 3, 5)));

    // The first argument selects the administrator's view, where the user's name wins and the
    // number is the fallback for an empty name.
    QCOMPARE(chatTitle(false, std::nullopt, {}), QStringLiteral("Поддержка"));
    QCOMPARE(chatTitle(true, 42, {}), QStringLiteral("User #42"));
    QCOMPARE(chatTitle(true, 42, QStringLiteral("ivan")), QStringLiteral("ivan"));
  }

  void relativeTimes_data() {
    QTest::addColumn<qint64>("ageSeconds");
    QTest::addColumn<QString>("text");
    // A negative age is a time ahead of the clock, as when two machines' clocks disagree; it reads
    // as "now" and not as a negative count.
    QTest::newRow("future") << qint64(-3600) << QStringLiteral("сейчас");
    QTest::newRow("59 s") << qint64(59) << QStringLiteral("сейчас");
    QTest::newRow("60 s") << qint64(60) << QStringLiteral("1 мин");
    // Units round down: 3599 seconds are still 59 minutes, and in the rows below one second short
    // of a day is 23 hours and one second short of a week is 6 days.
    QTest::newRow("59 min") << qint64(59 * 60 + 59) << QStringLiteral("59 мин");
    QTest::newRow("61 min") << qint64(61 * 60) << QStringLiteral("1 ч");
    QTest::newRow("23 h") << qint64(23 * 3600 + 3599) << QStringLiteral("23 ч");
    QTest::newRow("6 d") << qint64(6 * 86400 + 86399) << QStringLiteral("6 дн");
    // Past a week the text becomes a date without the year: eight days before 10 March is 2 March.
    QTest::newRow("8 d") << qint64(8 * 86400) << QStringLiteral("2.03");
  }
  void relativeTimes() {
    QFETCH(qint64, ageSeconds);
    QFETCH(QString, text);
    const QDateTime now = at(2026, 3, 10, 12);
    // Subtracting the age puts the -3600 row one hour after now.
    QCOMPARE(relativeTimeText(now.addSecs(-ageSeconds), now), text);
  }

  // Links in a message: http and https only, closing punctuation left out, found by any
  // character inside them.
  void chatLinks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("link");
    // The prefix takes 12 characters, so index 12 is the link's first letter and index 3 lies in
    // the plain text. The final full stop is not part of the link, so a click on it finds nothing.
    const QString help = QStringLiteral("Инструкция: https://example.org/help?a=1&b=2.");
    QTest::newRow("inside") << help << 20 << "https://example.org/help?a=1&b=2";
    QTest::newRow("first character") << help << 12 << "https://example.org/help?a=1&b=2";
    QTest::newRow("closing dot") << help << int(help.size() - 1) << "";
    QTest::newRow("before") << help << 3 << "";
    // The closing bracket after the address is dropped just like a full stop.
    QTest::newRow("in brackets") << "(см. http://example.org/x)" << 10 << "http://example.org/x";
    QTest::newRow("upper case scheme") << "HTTPS://Example.org" << 0 << "HTTPS://Example.org";
    // Index 22 falls inside the second address, which starts at 19, so the search cannot stop at
    // the first match.
    QTest::newRow("second of two")
        << "http://a.example b http://b.example" << 22 << "http://b.example";
    QTest::newRow("other scheme") << "file:///etc/passwd" << 5 << "";
    // The quote and angle bracket end the address, so pasted markup does not leak into the link.
    QTest::newRow("markup stops it")
        << "<a href=\"http://x.example\">x</a>" << 12 << "http://x.example";
  }
  void chatLinks() {
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(QString, link);
    QCOMPARE(chatLinkAt(text, position), link);
  }
  void openableLinks() {
    QVERIFY(isOpenableChatLink(QStringLiteral("https://example.org/help")));
    QVERIFY(isOpenableChatLink(QStringLiteral("http://example.org")));
    for (const char *refused : {"javascript:alert(1)", "file:///etc/passwd", "https://",
                                "ftp://x.org", "tg://resolve?domain=x", ""})
      QVERIFY2(!isOpenableChatLink(QString::fromLatin1(refused)), refused);
  }

  void adminChatRows() {
    // The letter is upper-cased, and an empty name gives a question mark so that the avatar is
    // never blank.
    QCOMPARE(adminChatAvatarLetter(QStringLiteral("User")), QStringLiteral("U"));
    QCOMPARE(adminChatAvatarLetter(QStringLiteral("ivan")), QStringLiteral("I"));
    QCOMPARE(adminChatAvatarLetter(QString()), QStringLiteral("?"));
    // Only the administrator's own last message gets the "you" prefix. With no text and no sender
    // the preview stays empty, without a lone prefix.
    QCOMPARE(adminChatPreview(QStringLiteral("Готово"), QStringLiteral("admin")),
             QStringLiteral("Вы: Готово"));
    QCOMPARE(adminChatPreview(QStringLiteral("Помогите"), QStringLiteral("user")),
             QStringLiteral("Помогите"));
    QCOMPARE(adminChatPreview(QString(), QString()), QString());
    // Two digits are the limit of the badge: 99 is shown as it is, 100 becomes 99+.
    QCOMPARE(unreadBadgeText(99), QStringLiteral("99"));
    QCOMPARE(unreadBadgeText(100), QStringLiteral("99+"));
  }

  // Each row gives a title, the accent and icon names of its kind, and the title as shown. Kind
  // and shown text come from separate functions, so a change to the recognised signs has to keep
  // both in step.
  void noticeKinds_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("accent");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("shown");
    // The sign, its selector and the blank after it must all go from the shown title; removing the
    // sign alone would leave a stray character in front.
    const QString warn = QString::fromUtf8("\xE2\x9A\xA0\xEF\xB8\x8F");
    // clang-format off
    QTest::newRow("warning with selector")
        << warn + QStringLiteral(" Подписка заканчивается") << "orange"
        << "warning"
        << "Подписка заканчивается";
    // This title fits two rules and the earlier one has to win, so reordering the rules would
    // change its colour and icon.
    QTest::newRow("row 1 before row 3") << QStringLiteral("❌ Истекает завтра") << "red"
                                        << "error_outline"
                                        << "Истекает завтра";
    // With no sign in front the word alone decides the kind, and the title is shown unchanged.
    QTest::newRow("expired word") << QStringLiteral("Подписка истекла") << "red"
                                  << "error_outline"
                                  << "Подписка истекла";
    QTest::newRow("tomorrow") << QStringLiteral("🔴 Последний день") << "deepOrange"
                              << "clock"
                              << "Последний день";
    QTest::newRow("payment") << QStringLiteral("✅ Оплата прошла") << "green"
                             << "check_circle"
                             << "Оплата прошла";
    QTest::newRow("updated") << QStringLiteral("🔄 Серверы обновлены") << "lightBlue"
                             << "sync"
                             << "Серверы обновлены";
    // A sign that no rule knows gives the default kind and stays in the title, since it is part of
    // the sender's text.
    QTest::newRow("other emoji kept") << QStringLiteral("🎉 Новости") << "blue"
                                      << "campaign"
                                      << "🎉 Новости";
    // The lower-case word matches no rule and falls to the default kind.
    QTest::newRow("case-sensitive") << QStringLiteral("оплата") << "blue" << "campaign" << "оплата";
    // clang-format on
  }
  void noticeKinds() {
    QFETCH(QString, title);
    QFETCH(QString, accent);
    QFETCH(QString, icon);
    QFETCH(QString, shown);
    const NoticeKind kind = noticeKind(title);
    QCOMPARE(noticeAccentName(kind), accent);
    QCOMPARE(noticeIconName(kind), icon);
    QCOMPARE(noticeTitleText(title), shown);
  }

  // Local entries come back from the cache as failed with their picture; server entries as sent;
  // times keep their hour; a broken cache is ignored whole.
  void cacheKeepsUnsentEntriesAsFailed() {
    const QDateTime local = at(2026, 3, 5, 9, 5);
    // The server entry carries a UTC time and the local ones a local time. The first is compared
    // as a moment, the second by the hour its bubble shows, so the cache has to preserve both.
    SupportMessage server = message(5, QStringLiteral("Привет"), local.toUTC());
    server.isRead = true;
    server.imageUrl = QStringLiteral("/images/a.jpg");
    SupportMessage sending = message(-100, QStringLiteral("Жду"), local);
    // One local entry is still sending and the other has failed; both must come back as failed, in
    // their old places in the list.
    sending.status = MessageStatus::sending;
    sending.localImageData = QStringLiteral("AAAA");
    SupportMessage failed = message(-101, QStringLiteral("Ещё"), local);
    failed.status = MessageStatus::failed;

    const auto back = SupportChatCache::decode(SupportChatCache::encode({server, sending, failed}));
    QVERIFY(back);
    QCOMPARE(back->size(), 3);
    QCOMPARE(back->at(0).status, MessageStatus::sent);
    QCOMPARE(back->at(0).imageUrl, server.imageUrl);
    QVERIFY(back->at(0).isRead);
    QVERIFY(!back->at(0).localImageData);
    QCOMPARE(back->at(1).status, MessageStatus::failed);
    QCOMPARE(back->at(1).localImageData, QStringLiteral("AAAA"));
    QCOMPARE(back->at(2).status, MessageStatus::failed);
    QCOMPARE(chatBubbleTime(back->at(1).createdAt), QStringLiteral("09:05"));
    QCOMPARE(back->at(0).createdAt, server.createdAt);

    // Text that is no JSON and an entry with a text id both give no list at all, so callers never
    // see part of a cache.
    QVERIFY(!SupportChatCache::decode(QStringLiteral("{not json")));
    QVERIFY(!SupportChatCache::decode(QStringLiteral("[{\"id\": \"x\"}]")));
  }

  void mergeKeepsLocalEntriesAtTheEnd() {
    const QDateTime t = at(2026, 3, 5);
    // Local entries stand between the server's, and all times are equal, so neither the old
    // positions nor the times can explain the expected order.
    const QList<SupportMessage> current{message(1, "a", t), message(-5, "local", t),
                                        message(2, "b", t), message(-6, "local2", t)};
    const QList<SupportMessage> server{message(1, "a", t), message(2, "b", t), message(3, "c", t)};
    const auto merged = SupportChatState::merge(server, current);
    QList<qint64> ids;
    for (const auto &m : merged)
      ids << m.id;
    // The server's list comes first in its own order, without doubling 1 and 2, followed by the
    // local entries in the order they had: -5, then -6.
    QCOMPARE(ids, (QList<qint64>{1, 2, 3, -5, -6}));
  }

  void imageAddresses_data() {
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("imageUrl");
    QTest::addColumn<QString>("expected"); // empty: refused
    const QString up = QStringLiteral("https://upload.example.org/upload");
    // clang-format off
    QTest::newRow("path") << up << "/images/a.jpg" << up + "/images/a.jpg";
    // The join must yield one slash, not two.
    QTest::newRow("trailing slash") << up + "/" << "/images/a.jpg" << up + "/images/a.jpg";
    QTest::newRow("absolute") << up << "https://evil.example/x.jpg" << "";
    QTest::newRow("scheme-relative") << up << "//evil.example/x.jpg" << "";
    QTest::newRow("no slash") << up << "images/a.jpg" << "";
    // Plain joining would turn the endpoint's host into user info and make the part after the @
    // the real host.
    QTest::newRow("user info") << "https://upload.example.org" << "@evil.example/x.jpg" << "";
    // Here plain joining would keep the host but change the port.
    QTest::newRow("port change") << "https://upload.example.org" << ":8443/x.jpg" << "";
    // Some URL parsers read a backslash as a slash, which would make this scheme-relative like the
    // row above.
    QTest::newRow("back-slash") << up << "/\\evil.example/x.jpg" << "";
    // The dot segments would leave the endpoint's own path while staying on its host.
    QTest::newRow("climbs out") << up << "/../admin/x" << "";
    // clang-format on
  }
  void imageAddresses() {
    QFETCH(QString, endpoint);
    QFETCH(QString, imageUrl);
    QFETCH(QString, expected);
    const auto url = SupportImage::resolve(endpoint, imageUrl);
    // A refused address has no value and is compared as an empty string.
    QCOMPARE(url ? url->toString() : QString(), expected);
  }

  void dataImagesDecodeInMemory() {
    const QString b64 = QString::fromLatin1(encodedImage({4, 4}, "PNG").toBase64());
    const auto source = SupportImage::dataSource(QStringLiteral("data:image/png;base64,") + b64);
    QVERIFY(source);
    // The payload must pass through unaltered, while text that is not base64 gives no source.
    QVERIFY(source->endsWith(b64));
    QVERIFY(!SupportImage::dataSource(QStringLiteral("data:image/png;base64,%%%")));
  }

  // What goes out is always a JPEG within 1280 by 1280, whatever was picked.
  void preparedImagesAreJpegWithinBounds() {
    // The bound applies to the longer side: 3000 by 1000 is limited by its width, 1000 by 2560 by
    // its height, and 800 by 600 already fits.
    for (const auto &[size, format, alpha] :
         {std::tuple{QSize(3000, 1000), "PNG", true}, std::tuple{QSize(800, 600), "JPEG", false},
          std::tuple{QSize(1000, 2560), "PNG", false}}) {
      const auto jpeg = SupportImage::prepare(encodedImage(size, format, alpha));
      QVERIFY(jpeg);
      QVERIFY(jpeg->startsWith("\xFF\xD8\xFF"));
      QBuffer buffer;
      buffer.setData(*jpeg);
      QImageReader reader(&buffer);
      const QImage back = reader.read();
      QVERIFY(back.width() <= 1280 && back.height() <= 1280);
      // The wide picture must land exactly on the bound and not be shrunk further; sources at most
      // 1280 wide pass by the last term.
      QVERIFY(back.width() == 1280 || back.height() == 1280 || size.width() <= 1280);
      // The limit is 240 and not 255 because JPEG is lossy and white may come back slightly off.
      if (alpha) // transparency turns white, not black
        QVERIFY(qGray(back.pixel(10, 10)) > 240);
    }
    QVERIFY(!SupportImage::prepare(QByteArray("not an image")));
    // Both kinds of path separator are cut on any platform. The base name keeps its case, while
    // the ending becomes jpg because the prepared bytes are always JPEG.
    QCOMPARE(SupportImage::uploadName(QStringLiteral("C:\\Users\\me\\Shot.PNG")),
             QStringLiteral("Shot.jpg"));
    QCOMPARE(SupportImage::uploadName(QStringLiteral("/home/me/photo.jpeg")),
             QStringLiteral("photo.jpg"));
  }
};

QTEST_MAIN(TestMessagingTexts)
#include "tst_messaging_texts.moc"
