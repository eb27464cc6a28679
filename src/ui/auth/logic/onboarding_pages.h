#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace lirano {

// One page of the first-start carousel.
struct OnboardingPage {
  QString picture; // resource path of the artwork
  QString title;
  QString body;
  QColor accent;       // title, active dot, glow, button start
  QColor accentSecond; // button end
};

// The four pages, in order.
const QList<OnboardingPage> &onboardingPages();

// What the main button does on a page: move to the next page, or finish.
enum class OnboardingAction { next, complete };

OnboardingAction onboardingAction(int pageIndex);
// "Далее" on every page but the last, "Поехали!" on the last.
QString onboardingButtonLabel(int pageIndex);

} // namespace lirano
