#pragma once

// The app's QML modules are static; an executable includes this once to load them.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Lirano_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Lirano_SessionPlugin)
Q_IMPORT_QML_PLUGIN(Lirano_AuthPlugin)
Q_IMPORT_QML_PLUGIN(Lirano_SetupPlugin)
Q_IMPORT_QML_PLUGIN(Lirano_HomePlugin)
Q_IMPORT_QML_PLUGIN(Lirano_SubscriptionPlugin)
Q_IMPORT_QML_PLUGIN(Lirano_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Lirano_ProfilePlugin)
Q_IMPORT_QML_PLUGIN(Lirano_MessagingPlugin)
Q_IMPORT_QML_PLUGIN(Lirano_ShellPlugin)
