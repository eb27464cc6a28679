#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QtQml/qqmlregistration.h>

namespace lirano {

// The onboarding pages for the carousel, and what its main button says and does.
class OnboardingModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
public:
  enum Role { PictureRole = Qt::UserRole + 1, TitleRole, BodyRole, AccentRole, AccentSecondRole };
  enum class Action { Next, Complete };
  Q_ENUM(Action)

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  Q_INVOKABLE QString buttonLabel(int page) const;
  Q_INVOKABLE lirano::OnboardingModel::Action action(int page) const;
  Q_INVOKABLE QColor accent(int page) const;
  Q_INVOKABLE QColor accentSecond(int page) const;
};

} // namespace lirano
