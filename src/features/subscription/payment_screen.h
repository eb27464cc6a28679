#pragma once

#include "core/async/clock.h"
#include "features/subscription/payment_values.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace lirano {

// The order dialog's answer ("stars" or "cancel"); none when dismissed by tapping outside.
enum class OrderChoice { stars, cancel };
// The emergency offer's answer.
enum class EmergencyChoice { activate, skip, cancel };
// How a link is opened: with the system's default handler, or explicitly in an external
// application (the browser).
enum class UrlTarget { systemDefault, externalApplication };

// What the payment flow needs of the subscription screen. One modal element at a time: the
// spinner, the order dialog, the emergency offer, the overlay, the Stars explanation. The
// spinner and the overlay cannot be dismissed; the three dialogs can, which answers none.
class PaymentScreen {
public:
  virtual ~PaymentScreen() = default;

  // The subscription screen is still on display; the flow stops silently once it is not.
  virtual bool isShown() const = 0;

  virtual void showSpinner() = 0;
  virtual void closeSpinner() = 0;
  // Title, plan line, total line, price lines; "Оплата Звёздами Telegram" answers stars.
  virtual QCoro::Task<std::optional<OrderChoice>> askOrder(OrderSummary order) = 0;
  // "⏰ VPN на 1 час" with "Отмена", "Пропустить" and "Активировать на 1 час".
  virtual QCoro::Task<std::optional<EmergencyChoice>> askEmergencyOffer() = 0;
  // The full-screen "Активация VPN на 1 час..." overlay.
  virtual void showOverlay() = 0;
  virtual void closeOverlay() = 0;
  virtual void showSnackBar(QString text, Millis duration) = 0;
  // "Telegram Звёзды": true for "Перейти к оплате", false for "Назад", none when dismissed.
  virtual QCoro::Task<std::optional<bool>> askStarsExplanation() = 0;
  // False when the link could not be opened; may also throw.
  virtual bool openUrl(const QUrl &url, UrlTarget target) = 0;
};

} // namespace lirano
