#pragma once

#include "ui/components/keyed_list_model.h"
#include "ui/subscription/logic/subscription_screen_logic.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace lirano {

class SessionSource;
class QmlPaymentScreen;

// Where a payment dialog's answer meets the flow waiting for it.
class PaymentAnswerGate : public QObject {
  Q_OBJECT
signals:
  void answered(const QVariant &answer);
};

// Everything the screen shows outside the two lists.
struct SubscriptionSnapshot {
  Q_GADGET
  Q_PROPERTY(bool showCurrentPlan MEMBER showCurrentPlan)
  Q_PROPERTY(bool planActive MEMBER planActive)
  Q_PROPERTY(QString planStatus MEMBER planStatus)
  Q_PROPERTY(QString planName MEMBER planName)
  Q_PROPERTY(QString devicesChip MEMBER devicesChip)
  Q_PROPERTY(QString daysChip MEMBER daysChip)
  Q_PROPERTY(QString email MEMBER email)
  Q_PROPERTY(QString expires MEMBER expires)
  Q_PROPERTY(QString referralBanner MEMBER referralBanner)
  Q_PROPERTY(QString permanentPromoBanner MEMBER permanentPromoBanner)
  Q_PROPERTY(QString limitedPromoBanner MEMBER limitedPromoBanner)
  Q_PROPERTY(QString totalBanner MEMBER totalBanner)
  Q_PROPERTY(QString totalParts MEMBER totalParts)
  Q_PROPERTY(bool showSkeleton MEMBER showSkeleton)
  Q_PROPERTY(QString devicesTitle MEMBER devicesTitle)
  Q_PROPERTY(bool noDevices MEMBER noDevices)
  Q_PROPERTY(bool showBindButton MEMBER showBindButton)
  Q_PROPERTY(bool binding MEMBER binding)
  Q_PROPERTY(bool showLoadError MEMBER showLoadError)
  Q_PROPERTY(QString loadError MEMBER loadError)
  Q_PROPERTY(QString promoResult MEMBER promoResult)
  Q_PROPERTY(bool promoApplying MEMBER promoApplying)
  Q_PROPERTY(QString promoError MEMBER promoError)
public:
  bool showCurrentPlan = false;
  bool planActive = false;
  QString planStatus, planName, devicesChip, daysChip, email, expires;
  QString referralBanner, permanentPromoBanner, limitedPromoBanner, totalBanner, totalParts;
  bool showSkeleton = false;
  QString devicesTitle;
  bool noDevices = true;
  bool showBindButton = false;
  bool binding = false;
  bool showLoadError = false;
  QString loadError;
  QString promoResult;
  bool promoApplying = false;
  QString promoError;
};

// The subscription tab: shows the subscription controller's record and the session's user,
// and runs the screen's intents (refresh, bind, unbind, promo code, payment). The payment
// flow's dialogs are asked for through signals and answered through the answer* intents.
class SubscriptionScreenModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(lirano::SubscriptionSnapshot state READ state NOTIFY changed)
  Q_PROPERTY(QAbstractListModel *plans READ plans CONSTANT)
  Q_PROPERTY(QAbstractListModel *devices READ devices CONSTANT)
  Q_PROPERTY(QVariantList deviceTypes READ deviceTypes CONSTANT)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
  Q_PROPERTY(int promoFieldClears READ promoFieldClears NOTIFY changed)
public:
  explicit SubscriptionScreenModel(QObject *parent = nullptr);
  ~SubscriptionScreenModel() override;

  SubscriptionSnapshot state() const { return m_snapshot; }
  QAbstractListModel *plans() { return &m_plans; }
  QAbstractListModel *devices() { return &m_devices; }
  QVariantList deviceTypes() const;
  bool refreshing() const { return m_refreshing; }
  int promoFieldClears() const;

  // Profile and plans together; the indicator stops when both end or after 10 s.
  Q_INVOKABLE void refresh();
  // After the type and name dialogs.
  Q_INVOKABLE void bind(const QString &customName, const QString &deviceType);
  // The confirmation's text for this device ("{device_name} будет отключено от VPN.").
  Q_INVOKABLE QString unbindQuestion(const QString &deviceId) const;
  Q_INVOKABLE void unbind(const QString &deviceId);
  Q_INVOKABLE void applyPromo(const QString &text);
  // A plan card's button: the payment flow for that plan.
  Q_INVOKABLE void pay(const QString &planCode);

  // The payment flow's dialogs: "stars"/"cancel"/"" (dismissed), "activate"/"skip"/"cancel"/"",
  // and true/false/undefined.
  Q_INVOKABLE void answerOrder(const QString &choice);
  Q_INVOKABLE void answerEmergency(const QString &choice);
  Q_INVOKABLE void answerStars(const QVariant &proceed);

  // Uses these parts instead of the engine's (UI tests).
  void useDeps(SubscriptionScreenDeps deps);
  PromoCodeSection *promoSection() const { return m_promo.get(); }

  void classBegin() override {}
  void componentComplete() override;

signals:
  void changed();
  void refreshingChanged();
  void snackBar(const QString &text, int durationMs);
  // The payment flow: one modal element at a time.
  void spinnerShown(bool shown);
  void orderRequested(const QVariantMap &order);
  void emergencyOfferRequested();
  void overlayShown(bool shown);
  void starsExplanationRequested();

private:
  friend class QmlPaymentScreen;
  void rebuild();
  QCoro::Task<> runRefresh();
  QCoro::Task<> runBind(QString customName, QString deviceType);
  QCoro::Task<> runPayment(Plan plan);

  std::optional<SubscriptionScreenDeps> m_deps;
  std::unique_ptr<PromoCodeSection> m_promo;
  std::shared_ptr<QmlPaymentScreen> m_paymentScreen;
  QPointer<SessionSource> m_session;
  Clock *m_clock = nullptr;
  // Keyed by "key": a card whose key stays is updated in place, so its delegate (and a running
  // fade) survives the change.
  KeyedListModel m_plans;
  KeyedListModel m_devices;
  SubscriptionSnapshot m_snapshot;
  bool m_refreshing = false;
  bool m_paying = false;
};

} // namespace lirano
