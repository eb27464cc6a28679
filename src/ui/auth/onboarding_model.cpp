#include "onboarding_model.h"

#include "ui/auth/logic/onboarding_pages.h"

namespace lirano {

namespace {
const OnboardingPage *pageAt(int page) {
  const auto &pages = onboardingPages();
  return page >= 0 && page < pages.size() ? &pages[page] : nullptr;
}
} // namespace

int OnboardingModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(onboardingPages().size());
}

QVariant OnboardingModel::data(const QModelIndex &index, int role) const {
  const OnboardingPage *page = pageAt(index.row());
  if (!page)
    return {};
  switch (role) {
  case PictureRole:
    return QStringLiteral("qrc:/") + page->picture;
  case TitleRole:
    return page->title;
  case BodyRole:
    return page->body;
  case AccentRole:
    return page->accent;
  case AccentSecondRole:
    return page->accentSecond;
  }
  return {};
}

QHash<int, QByteArray> OnboardingModel::roleNames() const {
  return {{PictureRole, "picture"},
          {TitleRole, "title"},
          {BodyRole, "body"},
          {AccentRole, "accent"},
          {AccentSecondRole, "accentSecond"}};
}

QString OnboardingModel::buttonLabel(int page) const {
  return onboardingButtonLabel(page);
}

OnboardingModel::Action OnboardingModel::action(int page) const {
  return onboardingAction(page) == OnboardingAction::complete ? Action::Complete : Action::Next;
}

QColor OnboardingModel::accent(int page) const {
  const OnboardingPage *p = pageAt(page);
  return p ? p->accent : QColor();
}

QColor OnboardingModel::accentSecond(int page) const {
  const OnboardingPage *p = pageAt(page);
  return p ? p->accentSecond : QColor();
}

} // namespace lirano
